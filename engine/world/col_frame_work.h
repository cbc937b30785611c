#pragma once
// The broad phase's per-frame work (frame task Sweep & Prune).
#include "trov/core/trov_types.h"

struct COL_st_BroadPhase;

// The engine's sweep-and-prune broad phase, made by the collision module's
// init and destroyed by its close; null outside them.
COL_st_BroadPhase* COL_fn_pstGetBroadPhase();
// Purges dead end points when due, then, when a box changed, re-sorts the
// three axis lists and reports the pairs that begin or stop overlapping.
void COL_fn_vUpdateBroadPhase(COL_st_BroadPhase* pBroadPhase);
