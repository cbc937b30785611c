#pragma once
// Object-query engine functions: the AI side of the AI core's object lists.
// A query collects, once, the AI objects of the current world that run a
// model (or a model derived from it) and have the identity bits asked for;
// AI code walks it with a cursor. A plain query lives for the AI frame; a
// copy keeps its objects until released.
//
// A query collects what fits the core's pool of 1,000 objects and stops
// there; a query or copy finding no free slot of the 100 answers -1. Slots
// that name no live query read as empty.
#include "trov/core/trov_types.h"

struct AI_st_Model;
struct GAO_st_GameObject;

s32 AI_fn_sObjQueryByModel(const AI_st_Model* pModel, u32 ulIdentityMask);  // 2200
s32 AI_fn_sObjQueryCopy(s32 lSlot);                                         // 2206
void AI_fn_vObjQueryRelease(s32 lSlot);                                     // 2201
void AI_fn_vObjQueryRewind(s32 lSlot);                                      // 2203
GAO_st_GameObject* AI_fn_poObjQueryGet(s32 lSlot);                          // 2202
// Id 2204: moves past the cursor's object and any null entries; answers the
// slot's walking record (null for a slot out of range).
void* AI_fn_pObjQueryNext(s32 lSlot);
bool AI_fn_bObjQueryAtEnd(s32 lSlot);                                       // 2205
