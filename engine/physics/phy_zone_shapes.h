#pragma once
// Bodies and shapes meet an object's zones and skeleton: the matrix a body
// follows by its entry's attach mode, the write of a body's pose back to the
// object, and the shapes made from zones.
//
// These keep their collision names but sit with physics, their only caller:
// they make physics shapes and read physics bodies, which the collision
// module below could reach only through a table physics would fill. The
// zone and bone matrices they build on stay with collision
// (col_body_poses.h), the object's pose with the game object (gao_pose.h).
#include "engine/foundation/mth_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct PHY_st_BodyRecord;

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
// The shape record made from zone ucZone of the object's zone list, posed by
// the zone's rest matrix relative to the object (on a body: relative to the
// body's actor), its sizes times the object's scale: a sphere, a box by
// minimum and maximum or an oriented box, a capsule (lying or upright by the
// zone's flag); it takes the zone's material and filter words and remembers
// the zone's index. Null for points, boxes by corners and missing zones.
PHY_st_ShapeRecord* COL_fn_pCreateZoneShape(PHY_st_BodyRecord* pBody, GAO_st_GameObject* pObject, u8 ucZone);
// The triangle-mesh (or convex) shape made from mesh ucZone of the object's
// stored zone set (a set of one mesh gives it for any index), remembering
// the index; null without the mesh or its cooked form.
PHY_st_ShapeRecord* COL_fn_pCreateZoneSetShape(PHY_st_BodyRecord* pBody, GAO_st_GameObject* pObject, u8 ucZone);
