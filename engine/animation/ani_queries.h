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
struct ANI_st_Animation;
struct ANI_st_PlayState;
struct ANI_st_SetPlayer;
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

// Where the two limb targets of an animation start: the positions of the
// limb tracks (vector kind, ids 3 and 4) at time 0 and their offsets to the
// plants behind and ahead (limb 3 behind, ahead, limb 4 behind, ahead), all
// seen from the root at time 0. A limb the animation lacks stays zero.
void ANI_fn_vGetLimbTargets(MTH_st_Vector3* pstLimb4, MTH_st_Vector3* pstLimb3, ANI_st_Animation* pstAnimation,
                            MTH_st_Vector3 astOffsets[4]);

// ---- cursor players: a play state whose binding holds one entry, for the
// first track of a kind and id, so a query moves only the cursors it reads.
// Makes the play state in the slot when empty and binds the matching track
// (no channels when the animation has none), then resets. The slot stays
// empty when the play state could not be made.
void ANI_fn_vStartTrackCursor(ANI_st_Animation* pstAnimation, ANI_st_PlayState** ppstSlot, u8 ucKind, u32 ulId,
                              bool bAtEnd);
// Time to the first or the last frame; the cursors cleared, and sought to
// the last frame at the end.
void ANI_fn_vResetTrackCursor(ANI_st_Animation* pstAnimation, ANI_st_PlayState* pstState, u8 ucKind, u32 ulId,
                              bool bAtEnd);
// The time step of a play state (no timeline, root motion or actor flags),
// then the cursors sought. True when the step ended inside the animation;
// otherwise what is left of the step stays in *pfStep.
bool ANI_fn_bAdvanceTrackCursor(ANI_st_PlayState* pstState, ANI_st_Animation* pstAnimation, f32* pfStep, u8 ucKind,
                                u32 ulId);
// Walks the segment chain of an item as its set player does, with a cursor
// player: false, with the step left, when the chain ended.
bool ANI_fn_bAdvanceSetRootCursor(ANI_st_SetPlayer* pstPlayer, ANI_st_AnimSet* pstSet, f32* pfStep, u8 ucKind,
                                  u32 ulId);

// The static AI weight set: the standard layout, every weight w.
extern ANI_st_MaskSet ANI_g_stAiSlotWeights;
void ANI_fn_vResetAiWeights(f32 fWeight);
// The bone weight of a bone of the object's skeleton and of all its
// descendants; a bone past the skeleton changes nothing.
void ANI_fn_vSetAiBoneSubtreeWeight(GAO_st_GameObject* pstObject, u32 ulBone, f32 fWeight);
// The same on any mask set (the module's working set for AI mask edits).
void ANI_fn_vSetMaskBoneSubtree(ANI_st_MaskSet* pstSet, GAO_st_GameObject* pstObject, u32 ulBone, f32 fWeight);
