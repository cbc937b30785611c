#pragma once
// The object lists store: lists of the AI objects of a world that run a
// given model, made for AI code by engine functions. Lists made during a
// frame take entries from 0 upward and point into a pool of 1,000 objects
// that every AI frame reuses from its start; copies kept beyond the frame
// take entries from 99 downward and own their objects. At most 100 lists
// exist; a list stops when the pool is full.
#include "trov/core/trov_types.h"

struct AI_st_Model;
struct AI_st_ObjectAI;
struct GAO_st_GameObject;
struct WOR_st_World;

constexpr u32 AI_C_ulListPoolSize = 1000;
constexpr u32 AI_C_ulObjectLists = 100;

// A list of the objects of the world's active, never-active and inactive
// tables that have identity flag 0x1000, all the bits of the identity mask
// (0: any) and run the model somewhere in a slot's parent chain (null: any
// model). Answers the list, or -1 when 100 lists exist.
s32 AI_fn_lMakeObjectList(WOR_st_World* pWorld, const AI_st_Model* pModel, u32 ulIdentityMask);
// A kept copy of a list; -1 when the list does not exist or 100 lists do.
s32 AI_fn_lKeepObjectList(s32 lList);
void AI_fn_vFreeObjectList(s32 lList);
// Objects of a list (0 for a list that does not exist).
u32 AI_fn_ulGetObjectListCount(s32 lList);
GAO_st_GameObject* AI_fn_pstGetObjectListItem(s32 lList, u32 ulIndex);
// Takes the objects of a freed block out of every list.
void AI_fn_vForgetBlockInLists(const AI_st_ObjectAI* pBlock);
// Each AI frame: the pool is reused from its start, so the frame's lists go.
void AI_fn_vResetFrameObjectLists();
// World change: every list goes.
void AI_fn_vResetObjectLists();
