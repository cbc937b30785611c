#pragma once
// Effect lists of world objects: a loaded template (resource type 19672) of
// emitters, lights, motion trackers and segment trails, each placed by its
// own local matrix relative to the object; copied per object with the
// template shared, started automatically, on request or by one of 32
// events, stopped, refreshed from the template on reset, and bounded for
// the object's box. The records are PAR_st_EffectList and its elements
// (engine/world/wor_module_records.h), which the world and the animation
// read.
#include "engine/foundation/mth_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GEO_st_Box;
class LOA_st_LoadBuffer;
struct MTH_st_Quaternion;
struct REN_st_DisplaySubRecord;
struct REN_st_ElementInfo;
struct REN_st_EffectElement;
struct REN_st_EffectListEntry;

constexpr u16 PAR_C_uwTypeEffectList = 19672;
constexpr u32 PAR_C_ulLastEffectListVersion = 7;
constexpr u32 PAR_C_ulEffectEvents = 32;
// The particles a list's emitters hold together: as many as one emitter can.
// Each emitter is updated and drawn over its whole capacity, so a list of
// 255 full emitters would cost 255 times that for the bytes of a few
// hundred; an emitter past the budget takes what is left of it.
constexpr u32 PAR_C_ulListParticleBudget = 65535;

// ---- resources (par_effect_list_reader.cpp)
// Load callback of type 19672: the counted shell of a list read from the
// entry; null for an empty entry, a version above 7 or a record cut short
// (every element made so far freed).
void* PAR_fn_pstLoadEffectList(s32 lIndex, void* pData, u32, u32);
// The list of the load buffer (its elements read with the list's version).
PAR_st_EffectList* PAR_fn_pstReadEffectList(LOA_st_LoadBuffer* pBuffer);
void PAR_fn_vReleaseEffectListRef(PAR_st_EffectListRef* pstRef);
// One more holder; false when its count is full, the holder then going
// without it.
bool PAR_fn_bHoldEffectListRef(PAR_st_EffectListRef* pstRef);
// Set on this thread while a list is first read whole to see that every
// element holds: the element readers then ask the loader for nothing, so
// that no request is left pointing into elements freed with a refused list.
extern thread_local bool PAR_g_bReadWithoutRequests;
// The object's reference to its effect-list resource, from the next key of
// the entry's reference table, loaded into its list's template.
bool PAR_fn_bReadEffectListRef(GAO_st_GameObject* pObject);
// The matrix of a version-3 element: the default turned so that its second
// row is the direction, at the position.
void PAR_fn_vMatrixFromDirection(MTH_st_Matrix* pstOut, const MTH_st_Vector3* pstPosition,
                                 const MTH_st_Vector3* pstDirection);

// ---- lists (par_effect_list.cpp)
// One block: the header, the renderer's view and ulCount default elements.
PAR_st_EffectList* PAR_fn_pstCreateEffectList(u32 ulCount);
void PAR_fn_vFreeEffectList(PAR_st_EffectList* pList);
void PAR_fn_vFreeEffectElements(PAR_st_EffectList* pList);
void PAR_fn_vCopyEffectList(PAR_st_EffectList* pDestination, const PAR_st_EffectList* pSource);
PAR_st_EffectList* PAR_fn_pstCloneEffectList(PAR_st_EffectList* pSource);
void PAR_fn_vSetEffectListTransform(const MTH_st_Matrix* pMatrix, PAR_st_EffectList* pList);
void PAR_fn_vSetEffectListTransformPlain(const MTH_st_Vector3* pPosition, PAR_st_EffectList* pList);
void PAR_fn_vUpdateEffectListBounds(PAR_st_EffectList* pList);
// The emitters' and lights' box; without any, the stored bounds.
bool PAR_fn_bEffectListBounds(const PAR_st_EffectList* pList, GEO_st_Box* pBox);
void PAR_fn_vUpdateEffectList(PAR_st_EffectList* pList, f32 fDt);
void PAR_fn_vStartEffectList(PAR_st_EffectList* pList, u8 bStart);
// Event n (0 to 31; others are ignored) of the kind-1 elements; the number
// of elements it started or stopped.
s8 PAR_fn_cEffectEvent(PAR_st_EffectList* pList, u32 ulEvent);
bool PAR_fn_bEffectListIdle(const PAR_st_EffectList* pList);
bool PAR_fn_bEffectListAllFlagged(const PAR_st_EffectList* pList);
void PAR_fn_vRestoreEffectListBuffers(PAR_st_EffectList* pList);
void PAR_fn_vReleaseEffectListBuffers(PAR_st_EffectList* pList);
void PAR_fn_vReleaseParticleVertexData(PAR_st_EffectList* pList);
// Refreshes element i from the template's element of that index.
void PAR_fn_vRefreshEffectElement(PAR_st_EffectList* pList, u32 ulElement);

// ---- elements (par_effect_elements.cpp)
void PAR_fn_vInitEffectElement(PAR_st_AttachedEffect* pstElement);
void PAR_fn_vFreeEffectElement(PAR_st_AttachedEffect* pstElement);
void PAR_fn_vCopyEffectElement(PAR_st_AttachedEffect* pstDestination, const PAR_st_AttachedEffect* pstSource);
// Sets the element's matrix with unit rows and keeps their lengths as its scales.
void PAR_fn_vSetEffectElementMatrix(PAR_st_AttachedEffect* pstElement, const MTH_st_Matrix* pstMatrix);
// The element's world position from its translation and the object's placement.
MTH_st_Vector3 PAR_fn_stEffectElementPosition(const PAR_st_AttachedEffect* pstElement);
void PAR_fn_vPlaceEffectElement(PAR_st_EffectList* pList, PAR_st_AttachedEffect* pstElement);
bool PAR_fn_bStartStopElement(u8 bStart, PAR_st_AttachedEffect* pstElement);
bool PAR_fn_bEffectElementDone(const PAR_st_AttachedEffect* pstElement);
// An active trail element's trail stops emitting and drops its empty blocks.
void PAR_fn_vTrimTrailSegments(PAR_st_AttachedEffect* pstElement);
// The animation's placements of element i: by position, by matrix, by a
// turn of its template direction and by scale; and the stop of an emitter
// that leaves its live particles to die (active until none is left).
void PAR_fn_vPlaceElementAt(PAR_st_EffectList* pList, u32 ulElement, const MTH_st_Vector3* pstPosition);
void PAR_fn_vPlaceElementByMatrix(PAR_st_EffectList* pList, u32 ulElement, const MTH_st_Matrix* pstMatrix);
void PAR_fn_vTurnElement(PAR_st_EffectList* pList, u32 ulElement, const MTH_st_Quaternion* pstTurn);
void PAR_fn_vScaleElement(PAR_st_EffectList* pList, u32 ulElement, const MTH_st_Vector3* pstScale);
void PAR_fn_vStopEmitting(PAR_st_EffectList* pList, u32 ulElement);

// ---- the renderer's view (par_effect_list.cpp)
REN_st_DisplaySubRecord* PAR_fn_pstGetDisplaySubRecord(const GAO_st_GameObject* pObject);
// Brings the renderer's element array in step with the elements.
void PAR_fn_vSyncEffectListDisplay(PAR_st_EffectList* pList);
// The display sub-record of a list (kept in step with its elements).
REN_st_DisplaySubRecord* PAR_fn_pstListDisplay(const PAR_st_EffectList* pList);
void PAR_fn_vDescribeEffectElement(const REN_st_EffectElement* pstElement, REN_st_ElementInfo* pstInfo);
// The renderer's world transform for a kind-1 element's particles.
void PAR_fn_vSetEmitterDrawTransform(const REN_st_EffectListEntry* pstEntry);
