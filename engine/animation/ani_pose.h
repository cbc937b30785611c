#pragma once
// The pose an actor's animations are evaluated into, the per-worker
// evaluation context that holds two of them, and the application of one
// animation's tracks: each track kind decodes its channels, sampled at the
// play state's time, into one slot of the scratch pose.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_ActorAccess;
struct ANI_st_Animation;
struct ANI_st_EvalContext;
struct ANI_st_MaskSet;
struct ANI_st_PlayState;
struct ANI_st_Track;
struct GDRV_st_Bone;
struct GAO_st_GameObject;

constexpr u32 ANI_C_ulPoseBones = 128;
constexpr u32 ANI_C_ulPoseMorphLists = 64;
constexpr u32 ANI_C_ulPoseAttachments = 64;
constexpr u32 ANI_C_ulPoseElements = 32;
constexpr u32 ANI_C_ulPoseMarkers = 8;
constexpr u32 ANI_C_ulPoseVectors = 12;
constexpr u32 ANI_C_ulMorphEntries = 12;
constexpr u8 ANI_C_ucNoTarget = 160;  // binding target of kinds 5, 7 and 8: none

// Pose flags.
enum : u32 {
    ANI_C_ulPoseAnimationBit = 0x1,   // bit 0 of the applied animations' flag byte
    ANI_C_ulPoseElementDriven = 0x2,
    ANI_C_ulPoseElementWeight = 0x4,  // an element weight is below 1
    ANI_C_ulPoseMorphs = 0x8,         // a morph list is not empty
};

struct ANI_st_RootSlot {
    MTH_st_Vector3 m_stTranslation;
    u32 m_ulFlags;                    // bit 0 translation, bit 1 rotation
    MTH_st_Quaternion m_stRotation;
    MTH_st_Quaternion m_stMotionRotation;  // the step's root motion
    MTH_st_Vector3 m_stMotionTranslation;
};

struct ANI_st_BoneSlot {
    MTH_st_Vector3 m_stScale;
    u32 m_ulFlags;                    // bit 0 translation, bit 1 rotation, bit 2 scale
    MTH_st_Quaternion m_stRotation;
    MTH_st_Vector3 m_stTranslation;
    f32 m_fOne;                       // 1.0, so the translation copies as a row of four
    MTH_st_Matrix m_stModel;
};

struct ANI_st_MorphList {
    u8 m_ucCount;                     // at most 12
    u8 m_aucTargets[ANI_C_ulMorphEntries];  // descending
    u8 m_aucRuns[ANI_C_ulMorphEntries];
    f32 m_afValues[ANI_C_ulMorphEntries];
};

struct ANI_st_AttachmentSlot {
    u32 m_ulFlags;                    // bit 0 on, 1 position, 2 rotation, 3 second vector
    MTH_st_Vector3 m_stPosition;
    MTH_st_Quaternion m_stRotation;
    MTH_st_Vector3 m_stSecond;
};

struct ANI_st_ElementSlot {
    MTH_st_Vector3 m_stPosition;
    u32 m_ulFlags;                    // bit 0 driven, 1 position, 2 rotation, 3 scale
    MTH_st_Quaternion m_stRotation;
    MTH_st_Vector3 m_stScale;
    f32 m_fWeight;                    // 1.0 after a reset
};

struct ANI_st_MarkerSlot {
    MTH_st_Vector3 m_stTranslation;
    u32 m_ulFlags;                    // bit 0 translation, 1 rotation, 2 driven
    MTH_st_Quaternion m_stRotation;
    f32 m_fWeight;
};

struct ANI_st_VectorSlot {
    MTH_st_Vector3 m_stVector;
    u32 m_ulFlags;                    // bit 0 set
};

struct ANI_st_Pose {
    u32 m_ulFlags;
    ANI_st_RootSlot m_stRoot;
    ANI_st_BoneSlot m_astBones[ANI_C_ulPoseBones];
    ANI_st_MorphList m_astMorphs[ANI_C_ulPoseMorphLists];
    ANI_st_AttachmentSlot m_astAttachments[ANI_C_ulPoseAttachments];
    ANI_st_ElementSlot m_astElements[ANI_C_ulPoseElements];
    ANI_st_MarkerSlot m_astMarkers[ANI_C_ulPoseMarkers];
    ANI_st_VectorSlot m_astVectors[ANI_C_ulPoseVectors];
};

// The slot flags cleared, morph lists emptied, bone trailing floats and
// element weights 1.0; nothing else touched. Answers the pose.
ANI_st_Pose* ANI_fn_pResetPoseContext(ANI_st_Pose* pstPose);

// What a track application reads of the play state: its time in frames and
// the binding, one entry per track: {byte channel count n, byte target,
// n x u16 key cursor}.
struct ANI_st_TrackBinding {
    f32 m_fTime;
    const u8* m_pucBinding;
    u32 m_ulBindingBytes;
};

// The evaluation of one actor's animations on one worker.
void ANI_fn_vApplyTracks(const ANI_st_TrackBinding* pstPlay, ANI_st_EvalContext* pstContext, ANI_st_Pose* pstPose,
                         ANI_st_Animation* pstAnimation);
// Scratch pose reset, tracks, the step's root motion (pfRootMotion: a
// rotation quaternion then a translation, or null), root-relative in full
// evaluation, then the blend into the result pose.
void ANI_fn_vApplyAnimation(ANI_st_EvalContext* pstContext, const ANI_st_TrackBinding* pstPlay,
                            ANI_st_Animation* pstAnimation, const ANI_st_MaskSet* pstWeights, const f32* pfRootMotion);
// Blends the scratch pose into the result pose by the slot weights (null:
// nothing is blended). Bones blend as offsets from their rest pose; a result
// slot takes its neutral value the first time an animation drives it.
void ANI_fn_vBlendPose(ANI_st_EvalContext* pstContext, const ANI_st_MaskSet* pstWeights);
// The result pose reset for a new evaluation: its element weights are sums
// of the applied animations' weighted element weights, so they start at 0.
void ANI_fn_vStartResultPose(ANI_st_Pose* pstPose);
// Per slot kind.
void ANI_fn_vBlendRoot(ANI_st_RootSlot* pstResult, const ANI_st_RootSlot* pstScratch, f32 fWeight, f32 fScaledDt);
void ANI_fn_vBlendBone(const GDRV_st_Bone* pstBone, ANI_st_BoneSlot* pstResult, const ANI_st_BoneSlot* pstScratch,
                       f32 fWeight);
void ANI_fn_vMergeMorphList(ANI_st_MorphList* pstResult, const ANI_st_MorphList* pstScratch, f32 fWeight);
void ANI_fn_vBlendElement(ANI_st_ElementSlot* pstResult, const ANI_st_ElementSlot* pstScratch, f32 fWeight);
void ANI_fn_vBlendMarker(ANI_st_MarkerSlot* pstResult, const ANI_st_MarkerSlot* pstScratch, f32 fWeight);
void ANI_fn_vBlendAttachment(ANI_st_AttachmentSlot* pstResult, const ANI_st_AttachmentSlot* pstScratch, f32 fWeight);
void ANI_fn_vBlendOffsetVector(ANI_st_VectorSlot* pstResult, const ANI_st_VectorSlot* pstScratch, f32 fWeight,
                               const MTH_st_Vector3* pstReference);
// Chooses the four-wide path (true, where the machine has one) or the plain
// scalar path of the pose blend and the palette build; answers whether the
// four-wide path is now in use. Both give the same pose.
bool ANI_fn_bUsePoseVectors(bool bVectors);
bool ANI_fn_bPoseVectorsInUse();
// After every animation of the evaluation: each marker rotation of the result
// pose whose accumulated weight w is not 1 turns towards the identity by 1 - w.
void ANI_fn_vWeightMarkers(ANI_st_EvalContext* pstContext);
bool ANI_fn_bBoneSkipped(u32 ulBone, const ANI_st_Actor* pstActor);
void ANI_fn_vMakeRootRelative(const GDRV_st_Bone* pstBones, ANI_st_Pose* pstPose, u32 ulBones, u32 ulAttachments,
                              u32 ulElements);

// ---- decoders: the track's channels at time t (frames), with the key
// cursors of its binding entry (one u16 per channel, ulCursors of them).
struct ANI_st_TrackInput {
    ANI_st_Track* m_pstTrack;
    f32 m_fTime;
    const u8* m_pucCursors;  // unaligned u16 values
    u32 m_ulCursors;
};
void ANI_fn_vDecodeRootTrack(const ANI_st_TrackInput* pstIn, ANI_st_RootSlot* pstSlot, ANI_st_EvalContext* pstContext);
// pstRest: the bone's rest translation (null: zero).
void ANI_fn_vDecodeBoneTrack(const ANI_st_TrackInput* pstIn, ANI_st_BoneSlot* pstSlot, const MTH_st_Vector3* pstRest);
void ANI_fn_vDecodeMorphTrack(const ANI_st_TrackInput* pstIn, ANI_st_MorphList* pstList);
// Answers whether an element weight ended below 1.
bool ANI_fn_bDecodeElementWeights(const ANI_st_TrackInput* pstIn, ANI_st_ElementSlot* pstSlots);
void ANI_fn_vDecodeAttachmentTrack(const ANI_st_TrackInput* pstIn, ANI_st_AttachmentSlot* pstSlot,
                                   const ANI_st_EvalContext* pstContext);
void ANI_fn_vDecodeElementTrack(const ANI_st_TrackInput* pstIn, ANI_st_ElementSlot* pstSlot,
                                const ANI_st_EvalContext* pstContext);
void ANI_fn_vDecodeMarkerTrack(const ANI_st_TrackInput* pstIn, ANI_st_MarkerSlot* pstSlot);
void ANI_fn_vDecodeVectorTrack(const ANI_st_TrackInput* pstIn, ANI_st_VectorSlot* pstSlot);
// Slot a: the position; b and c: the offsets to the plants behind and ahead.
void ANI_fn_vDecodeLimbTrack(const ANI_st_TrackInput* pstIn, ANI_st_VectorSlot* pstA, ANI_st_VectorSlot* pstB,
                             ANI_st_VectorSlot* pstC);
// Inserts (target, run, value) in descending target order; a full list
// (12 entries) drops it.
void ANI_fn_vInsertMorphEntry(ANI_st_MorphList* pstList, u8 ucTarget, u8 ucRun, f32 fValue);
