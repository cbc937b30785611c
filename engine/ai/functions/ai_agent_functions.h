#pragma once
// Engine functions of a walking agent, on the AI context's current object:
// its position, its character controller and its path requests.
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct PHY_st_Controller;

// Id 258: the object's position (the translation of a matrix placement);
// the zero vector for an object without a placement.
void AI_fn_vObjGetPosition(MTH_st_Vector3* pOut);

// Id 2377: a capsule controller at the object's position, of width size.x
// and height size.z + size.x, with the step offset (0 becomes 0.1) and the
// slope limit; its creation is queued and the record kept in the physics
// component. Null, and nothing made, for an object without a component or
// when every controller record is taken.
PHY_st_Controller* AI_fn_pPhysCreateController(const MTH_st_Vector3* pSize, f32 fStepOffset, f32 fSlopeLimit);
// Id 2399: the controller moves by v (metres per second) in motion mode 1;
// nothing without a controller.
void AI_fn_vPhysMoveMode1(const MTH_st_Vector3* pV);

// Id 2437: queues a path request from one point to another for the
// navigation block of the object whose AI runs (the first cell is unused);
// nothing without a block.
void AI_fn_vNavQueueMove(u32 ulUnused, const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo);
// Id 2438: the found path's point positions as a new array of vectors; the
// block's request and path are dropped (path state idle). -1 when the path
// holds no point (a search still running is left alone) or no array can be
// made.
AI_st_ArrayHandle AI_fn_hNavTakePath();
// Id 2439: the block's path state: 0 searching, 1 found, 2 idle (also
// without a block).
s32 AI_fn_lNavGetPathState();
