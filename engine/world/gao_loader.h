#pragma once
// The game-object resource (type 7215) and the two small component records
// read with it: the deflector and the group of children.
//
// Record, little-endian, read field by field: u32 header (importance in bits
// 30-31, configuration exclusions in bits 0-29), u32 identity flags I (0x1
// added with 0x2 or 0x4), u16 state flags, u8 flag byte 3, the template
// reference, then the blocks that I and the normalised flags N announce, in
// a fixed order of 34 steps (see gao_loader.cpp). Blocks of the subsystems
// above the world are read through GAO_st_LoadCalls.
//
// The entry is walked whole before anything is made or requested: an entry
// cut short, a count that names more bytes or references than are left, or
// a block whose reader is not there is refused (no object, nothing kept).
#include "engine/foundation/big_key_manager.h"
#include "trov/core/trov_types.h"

struct AI_st_ObjectAI;
struct ENV_st_Environment;
struct GAO_st_Deflector;
struct GAO_st_EnvironmentHolder;
struct GAO_st_GameObject;
struct GAO_st_Group;
struct LGT_st_Light;
struct NAV_st_NavBlock;
struct PHY_st_Component;

// The readers of the blocks the subsystems above the world own; the engine's
// start-up fills the table. A read entry reads the block at the load
// buffer's cursor; its skip moves past the same bytes and references. An
// entry left null makes every object carrying that block unreadable, which
// is refused rather than misread.
struct GAO_st_LoadCalls {
    // Dynamics (no stream bytes): the record made from a physics description
    // or link record key (null when none results), and an empty record.
    PHY_st_Component* (*m_pfnLoadDynamics)(BIG_Key, void*) = nullptr;
    PHY_st_Component* (*m_pfnNewEmptyDynamics)() = nullptr;
    // Animation actor block (read also for an object whose actor could not
    // be made: the reader consumes it whole).
    bool (*m_pfnReadActor)(GAO_st_GameObject*) = nullptr;
    void (*m_pfnSkipActor)(LOA_st_LoadBuffer*) = nullptr;
    // Light block: the light module's skip, which answers the record's
    // version, false for a record it cannot pass over (the read is the
    // object's light block).
    bool (*m_pfnSkipLight)(LOA_st_LoadBuffer*, u32* pulVersion) = nullptr;
    void (*m_pfnCompleteLight)(LGT_st_Light*) = nullptr;
    // AI block.
    AI_st_ObjectAI* (*m_pfnReadAI)() = nullptr;
    void (*m_pfnSkipAI)(LOA_st_LoadBuffer*) = nullptr;
    // Navigation block.
    NAV_st_NavBlock* (*m_pfnLoadNavBlock)(LOA_st_LoadBuffer*) = nullptr;
    void (*m_pfnReadNavBlock)(LOA_st_LoadBuffer*, NAV_st_NavBlock*) = nullptr;
    void (*m_pfnSkipNavBlock)(LOA_st_LoadBuffer*) = nullptr;
    // Sound component block.
    bool (*m_pfnReadSound)(GAO_st_GameObject*) = nullptr;
    void (*m_pfnSkipSound)(LOA_st_LoadBuffer*) = nullptr;
    // Dust emitter block (instances read it into nothing).
    bool (*m_pfnReadDust)(GAO_st_GameObject*) = nullptr;
    void (*m_pfnSkipDust)(LOA_st_LoadBuffer*) = nullptr;
    // Effect list block.
    bool (*m_pfnReadEffectList)(GAO_st_GameObject*) = nullptr;
    void (*m_pfnSkipEffectList)(LOA_st_LoadBuffer*) = nullptr;
    // Environment settings of an environment holder: both answer the
    // settings' version.
    u8 (*m_pfnReadEnvironmentSettings)(ENV_st_Environment*) = nullptr;
    u8 (*m_pfnSkipEnvironmentSettings)(LOA_st_LoadBuffer*) = nullptr;
    // The environment block of identity 0x4000000 (the camera's lens).
    bool (*m_pfnReadEnvironmentBlock)(GAO_st_GameObject*) = nullptr;
    void (*m_pfnSkipEnvironmentBlock)(LOA_st_LoadBuffer*) = nullptr;
    // The engine option "ImportanceLevel" (0 to 3); null: 3, every object.
    const s32* m_plImportanceLevel = nullptr;
};
// Puts in the readers (null: none).
void GAO_fn_vSetLoadCalls(const GAO_st_LoadCalls* pCalls);
// The readers in effect.
const GAO_st_LoadCalls& GAO_fn_stLoadCalls();

// The load callback of type 7215: the object with reference count 0, or
// null when the entry cannot be opened or read whole, the importance or
// configuration test leaves it out, state bit 15 is set, no object can be
// made or its light block fails.
void* GAO_fn_pstLoadGameObject(s32 lIndex, void* pData, u32, u32);

// Step 13 for an object with own data: with flag byte 3 bit 0x2 the key, a
// collision mesh list, is loaded into the object's zone-set block; otherwise
// the zone set goes and identity flag 0x20 with it.
void GAO_fn_vLoadZoneSetReference(GAO_st_GameObject* pObject, s32 lIndex, BIG_Key ulKey);

// An environment holder at the load buffer's cursor: its settings (through
// the environment module, which answers their version), with a mode above 1
// the reference of its object, loaded into the holder when it has none, and
// with settings of version 5 and above its on byte. Settings that nothing can
// read or pass over mark the buffer overrun: nothing after them could be
// found.
void GAO_fn_vReadEnvironmentHolder(GAO_st_EnvironmentHolder* pHolder, u32 ulMode);

// The deflector record: read at the load buffer's cursor (a first byte of 3
// or more gives the version, byte - 2, and the kind in the next byte).
void GAO_fn_vReadDeflectorRecord(GAO_st_Deflector* pDeflector);
// How long the deflector's strength runs before it repeats or stops: the
// smaller of its two parts' end times, a part of mode 2 (a curve) never
// ending (1e20) and a part of an unknown mode ending at once (0).
f32 GAO_fn_fDeflectorTimeOut(const GAO_st_Deflector* pDeflector);

// The group record at the load buffer's cursor: u16 child count, u8 shape
// count, u8 tag; the group key is the next reference, then one reference per
// child (game objects are loaded with a reference, other links skipped) and
// per navigation shape. Null when the counts name more references than are
// left or no memory is left.
GAO_st_Group* GAO_fn_pstReadGroup();
