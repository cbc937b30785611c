#pragma once
// The object sound table: the game objects that sound plays on, with the
// position, velocity and orientation of each as the frame's tracking step
// last saw them, the few tracked objects (the first is the listener) and a
// copy of the keyed positions. The sound engine's callbacks read it from its
// own threads, so the object map and the information entries are guarded by
// the table's lock; the tracked records and the keyed copy are written only
// by the frame's own work and read without it.
#include <mutex>

#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct SND_st_Micro;

constexpr u32 SND_C_ulTrackedObjects = 3;
// The information entries the pool holds; a registration beyond them is
// refused.
constexpr u32 SND_C_ulSoundInfoPool = 256;
// Set in an entry's flags while its parameter copy is valid.
constexpr u8 SND_C_ucInfoParametersCopied = 0x2;
constexpr u8 SND_C_ucNoSurface = 0xFF;

// Wave-marker events of an entry, turned into the component's event flags
// by the tracking step.
enum : u8 {
    SND_C_ucMarkerEventNone = 0,
    SND_C_ucMarkerEventPause = 1,
    SND_C_ucMarkerEventResume = 2,
    SND_C_ucMarkerEventStartBlink = 3,
    SND_C_ucMarkerEventStopBlink = 4,
};

struct SND_st_TrackedObject {
    GAO_st_GameObject* m_pstObject;
    MTH_st_Vector3 m_stPosition;
    MTH_st_Vector3 m_stVelocity;
    MTH_st_Matrix m_stOrientation;
    s32 m_lId;
};

struct SND_st_ObjectSoundInfo {
    GAO_st_GameObject* m_pstObject;
    MTH_st_Vector3 m_stPosition;
    MTH_st_Vector3 m_stVelocity;
    MTH_st_Matrix m_stOrientation;
    u32 m_ulValue;     // given at registration: 0 from plays, 1 from body plays
    u32 m_ulInUse;     // 1 while the entry is taken
    u32 m_ulNextFree;  // the next free index while the entry is free
    SND_st_ObjectSoundParameters m_stParameters;  // the object's block as last copied
    u8 m_ucSurface;    // SND_C_ucNoSurface until the physics answers one
    u8 m_ucEvent;      // SND_C_ucMarkerEvent...
    u8 m_ucFlags;      // SND_C_ucInfoParametersCopied
};

// An object of the map and its entry.
struct SND_st_ObjectSoundPair {
    GAO_st_GameObject* m_pstObject;
    SND_st_ObjectSoundInfo* m_pstInfo;
};

// A keyed position as the sound engine's user bus asks for it.
struct SND_st_KeyedPosition {
    u32 m_ulKey;
    MTH_st_Vector3 m_stPosition;
};

struct SND_st_ObjectSoundTable {
    std::mutex m_oLock;
    ENG_st_Array m_stMap;  // SND_st_ObjectSoundPair
    bool m_bMapSorted;
    ENG_st_Array m_stKeyedPositions;  // SND_st_KeyedPosition
    u32 m_ulTrackedCount;
    SND_st_TrackedObject m_astTracked[SND_C_ulTrackedObjects];
    SND_st_Micro* m_hListener;
    // The entry pool: SND_C_ulSoundInfoPool entries, the free ones linked in
    // ascending order from m_ulFirstFree; m_ulNeverUsed is the first entry
    // never taken.
    SND_st_ObjectSoundInfo* m_pstPool;
    u32 m_ulPoolInUse;
    u32 m_ulFirstFree;
    u32 m_ulNeverUsed;
};

// The one table; null outside the sound module's life.
extern SND_st_ObjectSoundTable* g_pstObjectSoundTable;

// An empty table with its map reserved for 32 pairs; null when memory runs
// out. Destroying returns every entry and frees everything.
SND_st_ObjectSoundTable* SND_fn_pstCreateObjectSoundTable();
void SND_fn_vDestroyObjectSoundTable(SND_st_ObjectSoundTable* pTable);
// A world reset: no tracked records, no keyed positions.
void SND_fn_vResetObjectSoundTable(SND_st_ObjectSoundTable* pTable);

// The caller holds the table's lock for the rest. An entry from the pool,
// zero-filled with m_ulInUse 1: the lowest freed index, else the next never
// used; null when all SND_C_ulSoundInfoPool are taken.
SND_st_ObjectSoundInfo* SND_fn_pstNewSoundInfo(SND_st_ObjectSoundTable* pTable);
void SND_fn_vFreeSoundInfo(SND_st_ObjectSoundTable* pTable, SND_st_ObjectSoundInfo* pInfo);
// Adds a pair (the map is unsorted until the next sort); false when memory
// runs out. Removing drops the object's pair, leaving its entry alone.
bool SND_fn_bAddObjectSoundPair(SND_st_ObjectSoundTable* pTable, GAO_st_GameObject* pObject,
                                SND_st_ObjectSoundInfo* pInfo);
void SND_fn_vRemoveObjectSoundPair(SND_st_ObjectSoundTable* pTable, const GAO_st_GameObject* pObject);
// Orders the map by object address; lookups then search it by halves.
void SND_fn_vSortObjectSoundMap(SND_st_ObjectSoundTable* pTable);
// The object's entry; null when the map has none.
SND_st_ObjectSoundInfo* SND_fn_pstFindObjectSoundInfo(const SND_st_ObjectSoundTable* pTable,
                                                      const GAO_st_GameObject* pObject);
