#pragma once
// The play state of one playing animation: its time in frames, the binding of
// its tracks to the object's bones, slots and elements, and the sequence that
// plays the animation's timeline along. A time step clamps the time to the
// animation, moves the key cursors, moves or jumps the timeline and measures
// the root motion of the step. The set player chains the segments of an
// animation set (type 1140) by their next links and repeat counts.
#include "engine/animation/ani_pose.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct ANI_st_AnimSet;
struct ANI_st_Animation;
struct ANI_st_EvalContext;
struct ANI_st_Track;
struct GAO_st_GameObject;

struct alignas(16) ANI_st_PlayState {
    f32 m_fTime;             // frames, 0 to frame count - 1
    u32 m_ulTrackCount;      // the animation's, at the last start
    s32 m_lSequence;         // the timeline's sequence, -1 when none
    u8* m_pucBinding;        // {channel count n, target, n x u16 cursor} per track
    u8* m_pucBindingEnd;     // end of the binding's allocation
};

// The segment play list of a graph node or overlay entry.
struct ANI_st_SetPlayer {
    u8 m_ucEntry;            // current entry, 255 at binding
    u8 m_ucRepeats;
    u8 m_ucReserved;  // cleared at binding; nothing reads it
    ANI_st_PlayState* m_pstPlayState;
};

// Root-motion record of one step: a rotation quaternion (identity at the
// start of the step) then a translation (zero at the start).
struct ANI_st_RootMotion {
    MTH_st_Quaternion m_stRotation;
    MTH_st_Vector3 m_stTranslation;
    f32 m_fPad;
};
void ANI_fn_vClearRootMotion(ANI_st_RootMotion* pstMotion);

struct ANI_st_RootTransform {
    MTH_st_Vector3 m_stTranslation;
    MTH_st_Quaternion m_stRotation;
};

// Step flags of ANI_fn_bAdvancePlayState.
enum : u32 {
    ANI_C_ulStepRoot = 0x01,      // root-track cursors; with 0x02 and a record: measure root motion
    ANI_C_ulStepMotion = 0x02,
    ANI_C_ulStepAllTracks = 0x04, // every track (else only the first) and the marker cursors
    ANI_C_ulStepBody = 0x08,      // bone, morph, element and attachment cursors, in full evaluation only
    ANI_C_ulStepTimeline = 0x10,
    ANI_C_ulStepVectors = 0x20,
    ANI_C_ulStepAll = 0x3F,
};
// Binding target of a track kind that names nothing.
constexpr u8 ANI_C_ucNoBindingTarget = 160;

// Starts the animation on the play state (made in the slot when empty):
// timeline sequence, binding, then a reset. Answers 1, or 0 when the play
// state could not be made.
s32 ANI_fn_lStartAnimation(ANI_st_PlayState** ppstSlot, ANI_st_Animation* pstAnimation, GAO_st_GameObject* pstObject,
                           bool bAtEnd, bool bDriveTimeline);
s32 ANI_fn_lResetPlayState(ANI_st_Animation* pstAnimation, ANI_st_PlayState* pstState, GAO_st_GameObject* pstObject,
                           bool bAtEnd, bool bDriveTimeline);
// True when the step ended inside the animation; false when it reached an
// end, with what is left of the step in *pfStep.
bool ANI_fn_bAdvancePlayState(ANI_st_Animation* pstAnimation, ANI_st_PlayState* pstState, GAO_st_GameObject* pstObject,
                              f32* pfStep, f32 fWeight, ANI_st_RootMotion* pstMotion, u32 ulFlags);
// The time step alone: true when it ended inside the animation; at an end
// the time stops there and what is left of the step stays in *pfStep.
bool ANI_fn_bStepPlayTime(const ANI_st_Animation* pstAnimation, ANI_st_PlayState* pstState, f32* pfStep);
// Moves every channel cursor of a binding entry to the key of a whole frame.
void ANI_fn_vSeekBindingEntry(ANI_st_Track* pstTrack, u8* pucEntry, s32 lFrame);
// Removes its sequence, frees its binding and itself; null does nothing.
void ANI_fn_vReleasePlayState(ANI_st_PlayState* pstState);
// Sizes (growing only) and clears the binding, writing each entry's count.
// False when it could not grow.
bool ANI_fn_bSizeBinding(ANI_st_Animation* pstAnimation, ANI_st_PlayState* pstState);
void ANI_fn_vBindAnimation(ANI_st_PlayState* pstState, ANI_st_Animation* pstAnimation, GAO_st_GameObject* pstObject);
// The view of the play state that the track application reads.
ANI_st_TrackBinding ANI_fn_stTrackBinding(const ANI_st_PlayState* pstState);

// Translation and rotation of a root track at a time (frames); no pose is
// touched. Cursors: the track's binding entry cursors.
void ANI_fn_vSampleRootTransform(const u8* pucEntry, u32 ulEntryBytes, ANI_st_Track* pstTrack, f32 fTime,
                                 ANI_st_RootTransform* pstOut);
void ANI_fn_vAccumulateRootMotion(const ANI_st_RootTransform* pstStart, ANI_st_RootMotion* pstMotion,
                                  const ANI_st_RootTransform* pstEnd);
// a := a ⊗ b (Hamilton product, a the left factor).
void ANI_fn_vQuatMulInPlace(MTH_st_Quaternion* pstA, const MTH_st_Quaternion* pstB);

// The set player: the first (or at end the last) entry, started or reset.
void ANI_fn_vStartSetPlayer(bool bAtEnd, bool bDriveTimeline, ANI_st_AnimSet* pstSet, GAO_st_GameObject* pstObject,
                            ANI_st_SetPlayer* pstPlayer);
// Advances through the entries; false, with the step left, when the chain
// ended (or the set has no entries or no length).
bool ANI_fn_bAdvanceSetPlayer(ANI_st_AnimSet* pstSet, GAO_st_GameObject* pstObject, ANI_st_SetPlayer* pstPlayer,
                              f32* pfStep, f32 fWeight, ANI_st_RootMotion* pstMotion, u32 ulStepFlags);
