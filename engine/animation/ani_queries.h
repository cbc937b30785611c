#pragma once
// What AI code asks of an animation without playing it: how far its root
// moves or turns between two times, the root transform at one time against
// another; and the static weight set that AI-driven requests use.
//
// Times are in frames from the start of an item's segment chain (a segment
// repeated r times spans r x (its frames - 1)). A query reads the root track
// (the first track, when it is of the root kind) with cursors of its own and
// touches no actor, worker or play state: it runs on the AI thread while the
// workers may be evaluating.
#include "engine/animation/ani_module.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_AnimSet;
struct GAO_st_GameObject;

// Root translation and rotation of an item at a time: zero and the identity
// where the segment reached has no root track. False when the chain ends
// before the time or the item is null.
bool ANI_fn_bSampleSetRoot(ANI_st_AnimSet* pstSet, f32 fTime, MTH_st_Vector3* pstTranslation,
                           MTH_st_Quaternion* pstRotation);
// The root's move from time a to time b, in the root's frame at a; unless
// local, then carried through the object's placement. Zero when the index
// names no item of the actor.
void ANI_fn_vGetRootOffset(u16 uwIndex, ANI_st_Actor* pstActor, GAO_st_GameObject* pstObject, MTH_st_Vector3* pstOut,
                           f32 fTimeA, f32 fTimeB, bool bLocal);
// The Euler angles (x, y, z) of the root's turn from a to b; zero when the
// index names no item.
void ANI_fn_vGetRootTurn(u16 uwIndex, ANI_st_Actor* pstActor, MTH_st_Vector3* pstAngles, f32 fTimeA, f32 fTimeB);
// With T(t) the root transform at t x (length - 1) frames: T(u) x T(v)^-1.
// Answers whether the sample at u succeeded (the identity when not).
bool ANI_fn_bGetRootTransformBetween(MTH_st_Matrix* pstOut, ANI_st_AnimSet* pstSet, f32 fU, f32 fV);

// The static AI weight set: the standard layout, every weight w.
extern ANI_st_MaskSet ANI_g_stAiSlotWeights;
void ANI_fn_vResetAiWeights(f32 fWeight);
// The bone weight of a bone of the object's skeleton and of all its
// descendants; a bone past the skeleton changes nothing.
void ANI_fn_vSetAiBoneSubtreeWeight(GAO_st_GameObject* pstObject, u32 ulBone, f32 fWeight);
