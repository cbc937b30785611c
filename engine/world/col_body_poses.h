#pragma once
// What the physics layer asks of an object's zones and skeleton when it
// places bodies and shapes: the matrix a body follows by its entry's attach
// mode, the write of a body's pose back to the object, zone volumes, bone and
// zone matrices, and the shapes made from zones.
//
// The object's placement, its zone-list zones and its visual's skeleton are
// served here; no zone-set mesh or terrain patch makes a shape yet.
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

// The matrix a body follows, orthonormalised: the placement for modes 0 and
// 3 (identity without one); mode 1 the bone's matrix (the entry's index)
// times it, mode 2 the zone's; a zone matrix whose every rotation row has no
// component above 0.1 keeps only its translation.
void COL_fn_vGetZoneAttachMatrix(MTH_st_Matrix* pOut, const PHY_st_BodyEntry* pEntry, const GAO_st_GameObject* pObject);
// Writes a body's pose to the object by the entry's attach mode: nothing with
// entry bit 7; mode 0 the object's matrix, keeping its scale (a position
// keeps only the translation); mode 1 the bone of the entry's index; mode 2
// the pose times the zone's body offset, to the zone's bone when it has
// one, else to the object. 1 when written.
s32 COL_fn_lApplyBodyPose(const MTH_st_Matrix* pBody, GAO_st_GameObject* pObject, const PHY_st_BodyEntry* pEntry);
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
s32 COL_fn_lGetZoneSetMatrix(const GAO_st_GameObject* pObject, u8 ucZone, MTH_st_Matrix* pOut);
// The matrix of zone ucZone of the object's zone list relative to the object:
// its local matrix, placed by its bone's matrix when it is bound to one,
// fourth column (0, 0, 0, 1); a lying capsule is then turned by -3.141516
// about X. The identity and 0 without such a zone.
s32 COL_fn_lGetZoneMatrix(const GAO_st_GameObject* pObject, u8 ucZone, MTH_st_Matrix* pOut, bool bPosed);
// The shape record made from zone ucZone of the object's zone list, posed by
// the zone's rest matrix relative to the object (on a body: relative to the
// body's actor), its sizes times the object's scale: a sphere, a box by
// minimum and maximum or an oriented box, a capsule (lying or upright by the
// zone's flag); it takes the zone's material and filter words and remembers
// the zone's index. Null for points, boxes by corners and missing zones.
// The shapes of a zone-set zone or a terrain patch; null while not built.
PHY_st_ShapeRecord* COL_fn_pCreateZoneShape(PHY_st_BodyRecord* pBody, GAO_st_GameObject* pObject, u8 ucZone);
PHY_st_ShapeRecord* COL_fn_pCreateZoneSetShape(PHY_st_BodyRecord* pBody, GAO_st_GameObject* pObject, u8 ucZone,
                                               u8 ucBone);
PHY_st_ShapeRecord* COL_fn_pCreatePatchShape(GAO_st_GameObject* pObject);
