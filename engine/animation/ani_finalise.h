#pragma once
// Pose finalisation: the end of each actor update. The blended result pose
// becomes what the rest of the engine reads: the actor's root fields,
// velocities, marker matrices and channel vectors; the bone model matrices
// kept in the pose; the visual's transposed bone palette, element matrices,
// element visibilities and morph channels; the object's attached effects;
// and the bone dynamics step.
//
// Skeleton records come from files: a parent index at or above a bone's own
// index is taken for a root, and nothing is indexed past the bone count or
// the palette's size.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct ANI_st_EvalContext;
struct ANI_st_MorphList;
struct GAO_st_Visual;
struct MTH_st_Quaternion;
struct PAR_st_AttachedEffect;
struct PAR_st_EffectList;

void ANI_fn_vFinalisePose(ANI_st_EvalContext* pstContext);
void ANI_fn_vWriteRootAndMarkers(ANI_st_EvalContext* pstContext);
void ANI_fn_vBuildBoneMatrices(ANI_st_EvalContext* pstContext, const MTH_st_Matrix* pstRoot);
void ANI_fn_vApplySecondaryMotion(ANI_st_EvalContext* pstContext);
void ANI_fn_vWriteVisualElements(ANI_st_EvalContext* pstContext);
// Element i's visibility byte from a weight: the whole part of w x 255,
// held to 0..255.
void ANI_fn_vSetElementVisibility(u32 ulElement, GAO_st_Visual* pstVisual, f32 fWeight);
void ANI_fn_vUpdateAttachedEffects(ANI_st_EvalContext* pstContext);

// One weighted morph pair from a list entry (target c, run e, value f): the
// two targets and the weight in units of 1/8192, held to +-32767 so that a
// weight of 4 or more does not wrap. False when the weight is 0 (dropped).
bool ANI_fn_bMorphPair(u8 ucTarget, u8 ucRun, f32 fValue, u8* pucLow, u8* pucHigh, s16* pwWeight);

// The effect module's calls that attached effects are started, stopped and
// placed through (element i of a list; its matrix is the effect module's);
// the effects module fills them when it connects. Without them nothing
// starts or moves.
struct ANI_st_EffectCalls {
    bool (*m_pfnSetEffectActive)(u8 ucActive, PAR_st_AttachedEffect* pstEntry);
    void (*m_pfnTrimTrailSegments)(PAR_st_AttachedEffect* pstEntry);
    void (*m_pfnPlaceAt)(PAR_st_EffectList* pList, u32 ulElement, const MTH_st_Vector3* pstPosition);
    void (*m_pfnPlaceByMatrix)(PAR_st_EffectList* pList, u32 ulElement, const MTH_st_Matrix* pstMatrix);
    // Turns the element's template direction by the rotation.
    void (*m_pfnTurn)(PAR_st_EffectList* pList, u32 ulElement, const MTH_st_Quaternion* pstTurn);
    void (*m_pfnScale)(PAR_st_EffectList* pList, u32 ulElement, const MTH_st_Vector3* pstScale);
    // An emitter makes no more particles; it stays active until its last dies.
    void (*m_pfnStopEmitting)(PAR_st_EffectList* pList, u32 ulElement);
};
// The calls in use (the animation's attachment controller places through them).
const ANI_st_EffectCalls& ANI_fn_stEffectCalls();
// Null restores the calls that do nothing.
void ANI_fn_vSetEffectCalls(const ANI_st_EffectCalls* pstCalls);
