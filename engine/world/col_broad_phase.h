#pragma once
// The sweep-and-prune broad phase: one record for the whole program (made by
// the collision module's init, see col_module.h) that keeps the world box of
// every registered object, three sorted lists of box end points and a
// triangular bit matrix saying, per pair of entries, on which axes their
// intervals overlap. The frame task Sweep & Prune re-sorts the lists
// incrementally; pairs that begin or stop overlapping on all three axes are
// reported to the overlap lists of the objects that keep one (identity
// 0x80000).
//
// No lock: registrations, removals and box updates come from the thread that
// changes the object, and the frame graph keeps the sort apart from them.
#include "engine/foundation/geo_types.h"
#include "engine/world/col_frame_work.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

constexpr u32 COL_C_ulBroadPhaseEntries = 4096;
constexpr u32 COL_C_ulSapEndpoints = 2 * COL_C_ulBroadPhaseEntries;
constexpr u16 COL_C_uwDeadEndpoint = 0xFFFF;
// Axis bits of a pair; all three set: the boxes overlap.
constexpr u32 COL_C_ulPairOverlaps = 7;

struct COL_st_BroadPhaseEntry {
    GEO_st_Box m_stBox;
    u8 m_ucUsed;
    u8 m_ucNotify;   // identity bit 0x80000 of the object
    u16 m_uwObject;  // the object's index in the game-object store
};

// Code: entry index x 2, + 1 for the maximum; COL_C_uwDeadEndpoint once the
// entry was removed (until the next purge).
struct COL_st_SapEndpoint {
    u16 m_uwCode;
    f32 m_fValue;
};

struct COL_st_BroadPhase {
    COL_st_BroadPhaseEntry m_astEntries[COL_C_ulBroadPhaseEntries];
    COL_st_SapEndpoint m_aastEndpoints[3][COL_C_ulSapEndpoints];  // X, Y, Z
    u32 m_ulHighWater;  // one more than the highest entry index in use
    u32 m_ulNextFree;   // lowest entry index not in use
    u32 m_ulDirty;
    u32 m_ulEndpointCount;  // per list, dead end points included
    u32 m_ulScratchCapacity;
    u8* m_pucScratch;  // one byte per entry index
    u8* m_pucPairs;
    u32 m_ulPairBytes;
    f32 m_fGrowth;
    u32 m_ulFramesSincePurge;
    u32 m_ulPurgesSinceCompaction;
    u32 m_ulRemovalsSincePurge;
};

// A new, empty broad phase (null when it cannot be allocated), and its end.
COL_st_BroadPhase* COL_fn_pstNewBroadPhase();
void COL_fn_vDestroyBroadPhase(COL_st_BroadPhase* pBroadPhase);

// True when the broad phase holds entries (its high-water mark is above 0).
bool COL_fn_bBroadPhaseHasEntries(const COL_st_BroadPhase* pBroadPhase);
// True when a registered box changed since the last sort.
bool COL_fn_bIsBroadPhaseDirty(const COL_st_BroadPhase* pBroadPhase);
// Marks the broad phase for a sort (after boxes of registered entries were
// changed directly).
void COL_fn_vSetBroadPhaseDirty(COL_st_BroadPhase* pBroadPhase);
// Registers the object (identity 0x200, state 0x0008 clear, index -1 in its
// bounds record); the entry index goes into the bounds record. Beyond 4,096
// entries the object is ignored and keeps -1.
void COL_fn_vAddToBroadPhase(COL_st_BroadPhase* pBroadPhase, GAO_st_GameObject* pObject);
// Removes the object's entry and sets its index back to -1; false when the
// object was not registered (nothing changes then).
bool COL_fn_bRemoveFromBroadPhase(COL_st_BroadPhase* pBroadPhase, GAO_st_GameObject* pObject);
// Copies the object's world box into entry lIndex of the engine's broad
// phase, refreshes the notify flag and marks the broad phase dirty.
void COL_fn_vUpdateBroadPhaseEntry(s32 lIndex, GAO_st_GameObject* pObject);
// Calls pfn with the object of every other entry whose pair with entry
// lIndex overlaps on all three axes.
void COL_fn_vForEachOverlap(COL_st_BroadPhase* pBroadPhase, s32 lIndex,
                            void (*pfn)(GAO_st_GameObject* pOther, void* pContext), void* pContext);
// The three axis bits of the pair of two entry indices (0 for an index
// pair the matrix does not hold).
u32 COL_fn_ulGetPairBits(const COL_st_BroadPhase* pBroadPhase, u32 ulA, u32 ulB);
