#pragma once
// What physics asks of an object's zones and skeleton when it places bodies
// and shapes: the object's placement, its zone-list zones, zone volumes, bone
// and zone matrices and a zone's body offset, and the writes of a pose to the
// object or one of its bones. Physics builds its attach matrices, pose
// write-backs and zone shapes on these (phy_zone_shapes.h).
//
// No zone-set mesh or terrain patch makes a shape yet.
#include "engine/foundation/mth_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct COL_st_Zone;
struct GAO_st_GameObject;

// Attach modes: bits 2-3 of a body entry's flags.
constexpr u8 COL_C_ucAttachPlacement = 0;
constexpr u8 COL_C_ucAttachBone = 1;
constexpr u8 COL_C_ucAttachZone = 2;
inline u8 COL_fn_ucAttachMode(const PHY_st_BodyEntry* pEntry) { return (pEntry->m_ucFlags >> 2) & 3; }

// The object's placement as a matrix: its matrix, or the identity moved to
// its position (the identity without a placement).
void COL_fn_vGetPlacementMatrix(const GAO_st_GameObject* pObject, MTH_st_Matrix* pOut);
// Zone ucZone of the object's zone list; null without one.
const COL_st_Zone* COL_fn_pstGetListZone(const GAO_st_GameObject* pObject, u8 ucZone);
// The inverse of zone ucZone's rest matrix (a bone-attached capsule turned
// a quarter about Z), its translation times the object's uniform scale; the
// zone's bone (255 when it is on none). The identity and 255 without such a
// zone.
void COL_fn_vGetZoneBodyOffset(MTH_st_Matrix* pOut, u8 ucZone, u8* pucBone, const GAO_st_GameObject* pObject);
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
using COL_tdpfn_bQueueBoneRequest = bool (*)(GAO_st_GameObject* pObject, u8 ucKind, u8 ucBone,
                                             const MTH_st_Vector3* pFirst, const MTH_st_Vector3* pSecond);
void COL_fn_vSetBoneRequestQueue(COL_tdpfn_bQueueBoneRequest pfnQueue);
// Volume of a zone by its shape kind: sphere 4/3 pi r^3, box from its
// corners, oriented box from its sizes, capsule pi r^2 (length + 4/3 r);
// other kinds 0.
f32 COL_fn_fZoneVolume(const COL_st_Zone* pZone);
// Bone and zone matrices; 1 when the object has that bone or zone. A bone's
// matrix is in the object's space: posed (bPosed, with a palette) or its
// rest matrix; the identity for a bone the visual's skeleton lacks.
s32 COL_fn_lGetBoneMatrix(const GAO_st_GameObject* pObject, MTH_st_Matrix* pOut, u8 ucBone, bool bPosed);
s32 COL_fn_lGetZoneSetMatrix(const GAO_st_GameObject* pObject, u8 ucZone, MTH_st_Matrix* pOut);
// The matrix of zone ucZone of the object's zone list relative to the object:
// its local matrix, placed by its bone's matrix when it is bound to one,
// fourth column (0, 0, 0, 1); a lying capsule is then turned by -3.141516
// about X. The identity and 0 without such a zone.
s32 COL_fn_lGetZoneMatrix(const GAO_st_GameObject* pObject, u8 ucZone, MTH_st_Matrix* pOut, bool bPosed);
// The shapes of a zone-set zone or a terrain patch; null while not built.
PHY_st_ShapeRecord* COL_fn_pCreateZoneSetShape(PHY_st_BodyRecord* pBody, GAO_st_GameObject* pObject, u8 ucZone,
                                               u8 ucBone);
PHY_st_ShapeRecord* COL_fn_pCreatePatchShape(GAO_st_GameObject* pObject);
