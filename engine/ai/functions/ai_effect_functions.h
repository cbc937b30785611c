#pragma once
// The engine functions through which AI code drives the visual effects of
// the current object: its effect list (elements by number, the low 8 bits of
// the cell, below the element count), its dust emitter with the tree of
// particle systems below it, the renderer's pooled effects, the time of
// day's lightning and sky flash settings, and the effect settings of the
// current world's viewports.
//
// A system path is an AI array of bytes: each byte b names child b - 1 of
// the system reached so far (0 and bytes above 16 name child 0); the walk
// makes each child exist on the way, an empty path names the dust emitter's
// root system, and a path names nothing when the object has no dust block
// or a system on the way has no instance. Functions on a path that names
// nothing do nothing, or answer "finished" or 0.0.
#include "engine/ai/ai_array_handle.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct MAT_st_Material;
struct MTH_st_Matrix;
struct MTH_st_Vector3;
struct SKL_st_ConstraintCallback;

// ---- the effect list
u8 AI_fn_ucFxGetElementCount();
// The element's offset is its matrix's translation, its direction the
// matrix's second row (a unit vector).
void AI_fn_vFxSetElementVector(u32 ulElement, const MTH_st_Vector3* pV);
void AI_fn_stFxGetElementVector(MTH_st_Vector3* pOut, u32 ulElement);
void AI_fn_vFxSetElementDirection(u32 ulElement, const MTH_st_Vector3* pV);
void AI_fn_stFxGetElementDirection(MTH_st_Vector3* pOut, u32 ulElement);
void AI_fn_vFxStartAll();
void AI_fn_vFxMarkElement(u32 ulElement);
void AI_fn_vFxSetListFlag(bool bOn);
void AI_fn_vFxSetElementFlag(u32 ulElement, bool bOn);
// Stops every running element; answers how many it stopped.
s32 AI_fn_lFxStopAll();
void AI_fn_vFxStopElement(u32 ulElement);
bool AI_fn_bFxIsListIdle();
bool AI_fn_bFxIsElementDone(u32 ulElement);
bool AI_fn_bFxAreAllRunning();
bool AI_fn_bFxIsElementRunning(u32 ulElement);
bool AI_fn_bFxAreGeneratorsIdle();
bool AI_fn_bFxIsGeneratorIdle(u32 ulElement);
bool AI_fn_bFxGetListFlag();
bool AI_fn_bFxGetElementFlag(u32 ulElement);
bool AI_fn_bFxIsListEmpty();
bool AI_fn_bFxIsTrail(u32 ulElement);
u8 AI_fn_ucFxToggleByMask(u32 ulBit);

// ---- the dust emitter
// A dust trigger raises the trigger count, records the object, triggers its
// dust effect at its placement and updates the chosen system there.
u32 AI_fn_ulDustTriggerCount();
GAO_st_GameObject* AI_fn_pstLastDustObject();
bool AI_fn_bDustIsFinished();
void AI_fn_vDustTrigger();
u8 AI_fn_ucDustCountChildren();
void AI_fn_vDustTriggerChild(u32 ulChild);
bool AI_fn_bDustIsChildFinished(u32 ulChild);
// Runs the system ahead by the time from a random emission point; answers
// the time run, 0.0 without a dust block or template.
f32 AI_fn_fDustPrewarm(f32 fTime);
f32 AI_fn_fDustPrewarmChild(u32 ulChild, f32 fTime);
bool AI_fn_bDustPathFinished(AI_st_ArrayHandle hPath);
void AI_fn_vDustTriggerPath(AI_st_ArrayHandle hPath);
// The two directions are the system's velocity range.
void AI_fn_vDustSetDirections(AI_st_ArrayHandle hPath, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
// Scalar parameters 1 and 2 are the burst range, 3 to 5 the size, life and
// alpha scales, 6 the alpha multiplier; the scales and the multiplier take
// the cell's bits as a float.
void AI_fn_vDustSetParams12(AI_st_ArrayHandle hPath, s32 lP1, s32 lP2);
void AI_fn_vDustSetParam3(AI_st_ArrayHandle hPath, f32 fP3);
void AI_fn_vDustSetParam4(AI_st_ArrayHandle hPath, f32 fP4);
void AI_fn_vDustSetParam5(AI_st_ArrayHandle hPath, f32 fP5);
void AI_fn_vDustSetParam6(AI_st_ArrayHandle hPath, f32 fP6);
void AI_fn_vDustSetParam6All(f32 fP6);
// Emitter shapes: 0 and 1 take two vectors, 2 and 3 a radius range whose
// minimum is lowered to the maximum when above it.
void AI_fn_vDustSetShape0(AI_st_ArrayHandle hPath, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
void AI_fn_vDustSetShape1(AI_st_ArrayHandle hPath, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
void AI_fn_vDustSetRange2(AI_st_ArrayHandle hPath, f32 fMin, f32 fMax);
void AI_fn_vDustSetRange3(AI_st_ArrayHandle hPath, f32 fMin, f32 fMax);
// The box pair is the system's bounds (minimum, maximum).
void AI_fn_vDustSetBoxMin(AI_st_ArrayHandle hPath, const MTH_st_Vector3* pV);
void AI_fn_vDustSetBox(AI_st_ArrayHandle hPath, const MTH_st_Vector3* pMin, const MTH_st_Vector3* pMax);
void AI_fn_vDustClearParticles(AI_st_ArrayHandle hPath);
// The root (an empty path) passes it on to its children.
void AI_fn_vDustSetEmitting(AI_st_ArrayHandle hPath, bool bOn);
// Colours 0xAARRGGBB: red, green and blue / 255 times the intensity, alpha
// / 255; the override goes on.
void AI_fn_vDustSetColours(AI_st_ArrayHandle hPath, u32 ulStart, u32 ulEnd, f32 fStartIntensity,
                           f32 fEndIntensity);

// ---- the renderer's pooled effects
// A burst of a kind: count, material, transform, size and parameter vectors.
s32 AI_fn_lFxBuildPooledEffect(u32 ulKind, u32 ulCount, MAT_st_Material* pstMaterial, const MTH_st_Matrix* pTransform,
                               const MTH_st_Vector3* pSize, const MTH_st_Vector3* pParameters);
// The element and mode the next queued requests use.
void AI_fn_vFxSetPoolSettings(u32 ulElement, u32 ulMode);
// Dropped for an object whose first flag byte has 0x18, or once the frame's
// 128 requests are taken.
void AI_fn_vFxQueuePooledEffect(u32 ulKind, u32 ulCount, MAT_st_Material* pstMaterial, const MTH_st_Vector3* pFirst,
                                const MTH_st_Vector3* pSecond);
// The time of day's lightning: on only when asked with both values
// non-zero, which the sky flash settings keep with the second flag and
// strength 1; otherwise the values and the second flag are cleared.
void AI_fn_vFxSetFlash(bool bOn, s32 lA, s32 lB);
// The sky flash settings' third pair: a, and b only when a is not 0.
void AI_fn_vFxSetFlashPair(s32 lA, s32 lB);
// The pooled effects' light source: the object's light with its placement
// when it has a light and a matrix placement; otherwise none.
void AI_fn_vFxSetLightObject(const GAO_st_GameObject* pstObject);
// The flash direction is the wind that carries the pooled rain streaks;
// null changes nothing.
void AI_fn_vFxSetFlashDirection(const MTH_st_Vector3* pstWind);
void AI_fn_vFxSetFlashFlag(s32 lValue);
// The sky flash's countdown starts (four flashes).
void AI_fn_vFxFlash();

// ---- viewport effect settings (an index that names no viewport of the
// current world changes nothing)
void AI_fn_vFxSetViewportByte(u32 ulViewport, s32 lValue);
void AI_fn_vFxSetViewportFlag10(u32 ulViewport, bool bOn);
// The refresh word the renderer clears once it has drawn the viewport.
void AI_fn_vFxMarkViewport(u32 ulViewport);
// The three depth-of-field distances (focus, near and far range), given as
// whole numbers, and the view flag that has the view use them.
void AI_fn_vFxSetViewportTint(u32 ulViewport, bool bOn, s32 lFocus, s32 lNear, s32 lFar);

// ---- the bone-constraint callbacks (at most 16)
void AI_fn_vFxAddConstraintCallback(SKL_st_ConstraintCallback* pstCallback);
void AI_fn_vFxRemoveConstraintCallback(SKL_st_ConstraintCallback* pstCallback);
bool AI_fn_bFxTestConstraints(s32 lKind, const MTH_st_Vector3* pPoint, f32 fValue);
