#pragma once
// The broad phase's per-frame work (frame task Sweep & Prune).
#include "trov/core/trov_types.h"

struct COL_st_BroadPhase;

// The engine's sweep-and-prune broad phase; null when none exists.
COL_st_BroadPhase* COL_fn_pstGetBroadPhase();
// Brings the three sorted axis lists and the pair bits up to date.
void COL_fn_vUpdateBroadPhase(COL_st_BroadPhase* pBroadPhase);
