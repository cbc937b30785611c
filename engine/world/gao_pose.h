#pragma once
// An object's pose as a matrix: its placement read as one, the skeleton its
// visual carries, and the writes of a world pose that bodies make (the
// object's matrix keeping its scale, a bone's world matrix).
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GDRV_st_Skeleton;

// The placement as a matrix: the object's matrix, or the identity moved to
// its position (the identity without a placement or an object).
void GAO_fn_vGetPlacementMatrix(const GAO_st_GameObject* pObject, MTH_st_Matrix* pOut);
// The skeleton of the object's visual's geometry; null without one.
const GDRV_st_Skeleton* GAO_fn_pstGetSkeleton(const GAO_st_GameObject* pObject);
// The object's matrix becomes the given one with the object's scale as it
// was (objects with a matrix only).
void GAO_fn_vSetMatrixKeepScale(GAO_st_GameObject* pObject, const MTH_st_Matrix* pMatrix);
// A bone of the object takes a world matrix: through the animation's bone
// requests when the object has an actor (its second and third rows, then its
// translation), else straight into the visual's palette when it is posed.
// 1 when done.
s32 GAO_fn_lSetBoneMatrix(GAO_st_GameObject* pObject, const MTH_st_Matrix* pMatrix, u8 ucBone);
// The animation's queue of bone requests, which the animation module puts
// in when it connects itself: kind 1 orients the bone by its second and third rows (first, second),
// kind 16 places it at a position (first); in world space. False when
// nothing was queued (and while none is put in).
using GAO_tdpfn_bQueueBoneRequest = bool (*)(GAO_st_GameObject* pObject, u8 ucKind, u8 ucBone,
                                             const MTH_st_Vector3* pFirst, const MTH_st_Vector3* pSecond);
void GAO_fn_vSetBoneRequestQueue(GAO_tdpfn_bQueueBoneRequest pfnQueue);
