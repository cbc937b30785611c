#pragma once
// The sweep-and-prune broad phase as the game-object code meets it: objects
// with bounds register their world box there, keep it current, and ask it
// which entries overlap theirs.
//
// Not built yet: COL_fn_pstGetBroadPhase answers null, so callers skip every
// step below; the bodies hold nothing for an absent broad phase.
#include "engine/world/col_frame_work.h"

struct GAO_st_GameObject;

// True when the broad phase holds entries.
bool COL_fn_bBroadPhaseHasEntries(const COL_st_BroadPhase* pBroadPhase);
// True when its axis lists must be brought up to date before pairs are read.
bool COL_fn_bIsBroadPhaseDirty(const COL_st_BroadPhase* pBroadPhase);
// Registers the object's bounds record (identity 0x200, state 0x0008 clear,
// no index yet); stores the entry index in the record.
void COL_fn_vAddToBroadPhase(COL_st_BroadPhase* pBroadPhase, GAO_st_GameObject* pObject);
// Removes the object's entry and sets the record's index back to -1.
bool COL_fn_bRemoveFromBroadPhase(COL_st_BroadPhase* pBroadPhase, GAO_st_GameObject* pObject);
// Copies the object's world box into its entry; nothing for index -1.
void COL_fn_vUpdateBroadPhaseEntry(s32 lIndex, GAO_st_GameObject* pObject);
// Calls pfn with the object of every other entry whose pair with entry
// lIndex overlaps on all three axes.
void COL_fn_vForEachOverlap(COL_st_BroadPhase* pBroadPhase, s32 lIndex,
                            void (*pfn)(GAO_st_GameObject* pOther, void* pContext), void* pContext);
