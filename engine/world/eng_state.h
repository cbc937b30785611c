#pragma once
// The engine state record: the single record of the engine's world
// management (the loaded worlds, the first world to load, the key list of
// world groups, the game material list, the world-change request fields and
// the update match table). It is a resource of type 9673 loaded from the
// fixed key 0x02000000 at start-up, else a default record.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct ENG_st_GameMaterialList;
struct ENG_st_Setting;

constexpr u16 ENG_C_uwTypeEngineState = 9673;
constexpr u16 ENG_C_uwTypeKeyList = 22252;
constexpr u32 ENG_C_ulWorldListSlots = 64;
constexpr u32 ENG_C_ulKeyListKeys = 64;
constexpr u32 ENG_C_ulStateValues = 10;

// Flags.
constexpr u32 ENG_C_ulStreamedTextures = 0x10;

// The key list (type 22252): up to 64 world keys, all -1 until read; the
// slot of a world's key is its shader group and its bit in the world-slot
// sets of included-world lists. The count is the number of entries read.
struct ENG_st_KeyList {
    u16 m_uwRefCount;
    u16 m_uwCount;
    u32 m_aulKeys[ENG_C_ulKeyListKeys];
};

// Request kinds.
enum : u32 {
    ENG_C_ulRequestNone = 0,
    ENG_C_ulRequestLoad = 1,
    ENG_C_ulRequestInclude = 2,
    ENG_C_ulRequestRemove = 3,
    ENG_C_ulRequestFree = 4,
    ENG_C_ulRequestSwitch = 5,
    ENG_C_ulRequestReinit = 6,
};

// Defaults in brackets (a zeroed record otherwise).
struct ENG_st_EngineState {
    u32 m_ulMaterialListKey;  // [-1]
    ENG_st_GameMaterialList* m_pMaterialList;  // [null]
    u32 m_ulFirstWorldKey;    // [-1]
    u32 m_ulPreloadedKey;     // [-1]
    u32 m_ulFurtherKey;       // [-1]
    u32 m_ulFlags;            // [0] ENG_C_ulStreamedTextures
    u16 m_uwValueCount;  // how many values the file gave; no reader asks it
    u16 m_auwValues[ENG_C_ulStateValues];
    f32 m_fLoadReportCountdown;
    u32 m_aulWords[2];
    u32 m_ulFinishedCount;
    u32 m_ulWord;  // [-1]

    // The world list: finished worlds at the bottom, pending ones pushed
    // from slot 63 downward; the pending start index is 64 when none.
    WOR_st_World* m_apstWorlds[ENG_C_ulWorldListSlots];
    u32 m_ulPendingStart;  // [64]

    // World-change requests.
    WOR_st_World* m_pstSwitchTarget;
    WOR_st_World* m_pstLoadingWorld;
    WOR_st_World* m_pstFreeTarget;
    WOR_st_World* m_pstIncludeTarget;
    WOR_st_World* m_pstIncludeInProgress;
    WOR_st_World* m_pstRemoveTarget;
    u32 m_ulRemovePhase;
    WOR_st_World* m_pstReinitWorld;
    u32 m_ulReinitArgument;
    u8 m_ucReinitFlag;
    u32 m_ulRequestKind;
    u8 m_ucLoading;
    u8 m_ucFreeCurrentOnSwitch;
    u8 m_ucSwitchOption;

    // Update match table.
    u8 m_ucMatchMade;     // [0]
    u8 m_ucMatchEnabled;  // [1]
    void* m_pMatchInstances;
    u32 m_ulMatchInstanceCount;
    void* m_pMatchShares;
    u32 m_ulMatchShareCount;

    ENG_st_KeyList* m_pstKeyList;  // [null]

    // Instances the last match table matched with their templates.
    u32 m_ulSharedInstances;

    // A stored game object whose header names every bit of the mask is left
    // out ([0]: no configuration chosen, nothing is left out).
    u32 m_ulConfigurationMask;

    // The game settings (eng_settings.h): entries may be null; the record
    // does not own them.
    ENG_st_Setting** m_ppstSettings;  // [null]
    u16 m_uwSettingCount;             // [0]
};

// Calls fn(WOR_st_World*) with each listed world: the finished part (slots
// below the finished count) and the pending part (the pending start to the
// last slot), nulls passed over. Slots outside both parts may still name a
// world that has gone and are never read.
template <class Fn>
void ENG_fn_vForEachListedWorld(const ENG_st_EngineState* pState, Fn&& fn)
{
    if (!pState)
        return;
    const u32 ulFinished =
        pState->m_ulFinishedCount < ENG_C_ulWorldListSlots ? pState->m_ulFinishedCount : ENG_C_ulWorldListSlots;
    const u32 ulPendingStart = pState->m_ulPendingStart < ulFinished ? ulFinished : pState->m_ulPendingStart;
    for (u32 i = 0; i < ulFinished; ++i)
        if (WOR_st_World* pWorld = pState->m_apstWorlds[i])
            fn(pWorld);
    for (u32 i = ulPendingStart; i < ENG_C_ulWorldListSlots; ++i)
        if (WOR_st_World* pWorld = pState->m_apstWorlds[i])
            fn(pWorld);
}

// Asks the loader for the entry at lIndex; with no loader the slot is
// emptied and the request refused (false). uwExpected: the type pData is
// meant for (LOA_cl_Loader::bLoadIndex); 0 any.
bool ENG_fn_bLoadIndex(s32 lIndex, u8 bAddRef, void* pData, void** ppSlot, u16 uwExpected = 0);
// An entry loaded into a world record (its object table, navigation-shape
// list or settings): such an object is part of the world, not counted, and a
// request that adds a reference to it is refused.
bool ENG_fn_bIsWorldPart(s32 lIndex);

// The engine state record; null while none exists.
ENG_st_EngineState* ENG_fn_pstGetEngineState();
void ENG_fn_vSetEngineState(ENG_st_EngineState* pState);

// A new record with the default values.
ENG_st_EngineState* ENG_fn_pstDefaultEngineState();
// Load callback of type 9673. Fewer than 3 references end the program with
// the message "The game is missing critical data so it cannot startup."
// and exit code 2.
void* ENG_fn_pstLoadEngineState(s32 lIndex, void* pData, void* pArg2, void* pArg3);
// Load callback of type 22252: the entry's references, else 64 u32 keys from
// the stream (refused when fewer bytes stand there).
void* ENG_fn_pstLoadKeyList(s32 lIndex, void* pData, void* pArg2, void* pArg3);
// Releases the match table, the material list, the worlds of the world list,
// the key list, and the record (also from the loader's object map).
void ENG_fn_vReleaseEngineState(ENG_st_EngineState* pState);
// Drops one reference of the key list; at zero forgets and frees it.
void ENG_fn_vReleaseKeyList(ENG_st_KeyList* pList);

// Module init of the engine state: the loaders of types 9673, 22252, 7604 and
// 7596 and the worlds' loading-finished callback. Loading at start-up: the record of
// key 0x02000000 when the key table holds a type-9673 resource, else the
// default record.
void ENG_fn_vInitEngineState();
void ENG_fn_vLoadEngineState();
// Module init of the world loaders: types 24050, 7660, 23596 and 24035.
void ENG_fn_vInitWorldLoaders();
// Game-object store module init and close.
void ENG_fn_vInitGameObjectStore();
void ENG_fn_vCloseGameObjectStore();
