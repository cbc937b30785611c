#pragma once
// The per-frame update of one actor, as the animation workers run it: the
// time the actor has not consumed, scaled by its rate; the choice between
// full and reduced evaluation; the bone LOD; followers taking their
// leader's root; the graph evaluated into the worker's context and the pose
// finalised.
//
// Followers never evaluate: they draw with their leader's palette, so an
// evaluation of their own would write into the leader's.
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_ActorAccess;
struct ANI_st_EvalContext;
struct ANI_st_GraphEval;
struct GAO_st_GameObject;

// Asked by Animation (begin) for every candidate that is not a group leader:
// adds the frame time to the pending time, and answers whether the actor is
// updated this frame (it is when a camera is within ten metres for each
// frame elapsed since its last update, times its interval scale).
bool ANI_fn_bIsActorDue(ANI_st_Actor* pstActor, GAO_st_GameObject* pstObject, f32 fDt, u8 ucFrameCounter);
// Frames since the stamp as a byte: a counter equal to the stamp gives 255.
u8 ANI_fn_ucElapsedFrames(u8 ucFrameCounter, u8 ucStamp);

void ANI_fn_vUpdateActor(ANI_st_Actor* pstActor, f32 fDt, ANI_st_GraphEval* pstRecord, GAO_st_GameObject* pstObject);

// The bones too small to matter at the object's apparent size go into the
// actor's LOD set; the LOD count covers up to the last bone left out of it.
void ANI_fn_vUpdateBoneLod(const ANI_st_ActorAccess* pstAccess, ANI_st_Actor* pstActor);
// Index of the highest clear bit at or below the position in a 128-bit set,
// -1 when all are set.
s32 ANI_fn_lFindHighestClearBit(s32 lPosition, const u32* pulBits);
void ANI_fn_vBindContext(ANI_st_ActorAccess* pstAccess, ANI_st_EvalContext* pstContext);
// A group follower: its group is led by another object.
bool ANI_fn_bIsFollower(const ANI_st_Actor* pstActor, const GAO_st_GameObject* pstObject);
