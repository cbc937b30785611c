#pragma once
// The texture-streaming engine functions: the settings AI code tunes on the
// graphics layer's texture manager and the purge of ids left unbound. Every
// one does nothing (a getter answers 0) while the manager does not exist.
#include "trov/core/trov_types.h"

// Id 2570: the mode the current world's super-texture record runs in once
// every id is back in list 0 (1: its full cell update).
void AI_fn_vTexStreamSetDistanceUpdate(s32 lValue);
// Ids 2572, 2573: frames after its last bind after which a purge drops an id.
void AI_fn_vTexStreamSetAgeLimit(u32 ulFrames);
u32 AI_fn_ulTexStreamGetAgeLimit();
// Ids 2580, 2581: whether binding a material's texture stamps its id.
void AI_fn_vTexStreamSetStampOnBind(u32 ulOn);
u8 AI_fn_ucTexStreamGetStampOnBind();
// Ids 2576, 2577, 2588, 2589, 2574, 2575: values kept for AI code only.
void AI_fn_vTexStreamSetValueB(s32 lValue);
s32 AI_fn_lTexStreamGetValueB();
void AI_fn_vTexStreamSetValueC(s32 lValue);
s32 AI_fn_lTexStreamGetValueC();
void AI_fn_vTexStreamSetAIWord(s32 lValue);
s32 AI_fn_lTexStreamGetAIWord();
// Id 2583: ids of the batch list older than the age limit go to list 0.
void AI_fn_vTexStreamPurge();
