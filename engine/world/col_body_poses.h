#pragma once
// What physics asks of an object's zones and skeleton when it places bodies
// and shapes: its zone-list zones, zone volumes, bone and zone matrices and a
// zone's body offset. Physics builds its attach matrices, pose write-backs
// and zone shapes on these and on the object's pose (gao_pose.h;
// phy_zone_shapes.h).
//
// A terrain patch's shape is the heightfield of its tile, which physics
// makes.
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

// Zone ucZone of the object's zone list; null without one.
const COL_st_Zone* COL_fn_pstGetListZone(const GAO_st_GameObject* pObject, u8 ucZone);
// The inverse of zone ucZone's rest matrix (a bone-attached capsule turned
// a quarter about Z), its translation times the object's uniform scale; the
// zone's bone (255 when it is on none). The identity and 255 without such a
// zone.
void COL_fn_vGetZoneBodyOffset(MTH_st_Matrix* pOut, u8 ucZone, u8* pucBone, const GAO_st_GameObject* pObject);
// Volume of a zone by its shape kind: sphere 4/3 pi r^3, box from its
// corners, oriented box from its sizes, capsule pi r^2 (length + 4/3 r);
// other kinds 0.
f32 COL_fn_fZoneVolume(const COL_st_Zone* pZone);
// Bone and zone matrices; 1 when the object has that bone or zone. A bone's
// matrix is in the object's space: posed (bPosed, with a palette) or its
// rest matrix; the identity for a bone the visual's skeleton lacks.
s32 COL_fn_lGetBoneMatrix(const GAO_st_GameObject* pObject, MTH_st_Matrix* pOut, u8 ucBone, bool bPosed);
// Mesh ucZone of the object's stored zone set: its bone's posed matrix when
// it names one (its optional byte), else its second stored matrix.
s32 COL_fn_lGetZoneSetMatrix(const GAO_st_GameObject* pObject, u8 ucZone, MTH_st_Matrix* pOut);
// The matrix of zone ucZone of the object's zone list relative to the object:
// its local matrix, placed by its bone's matrix when it is bound to one,
// fourth column (0, 0, 0, 1); a lying capsule is then turned by -3.141516
// about X. The identity and 0 without such a zone.
s32 COL_fn_lGetZoneMatrix(const GAO_st_GameObject* pObject, u8 ucZone, MTH_st_Matrix* pOut, bool bPosed);
// The shape of a terrain patch of the current world (null for an object
// that is none); a zone-set mesh's shape is physics' (phy_zone_shapes.h).
PHY_st_ShapeRecord* COL_fn_pCreatePatchShape(GAO_st_GameObject* pObject);
