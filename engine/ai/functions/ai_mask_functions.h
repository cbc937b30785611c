#pragma once
// AI code edits the animation module's bone-weight mask sets through the
// module's working set: it loads a set into it (512), changes weights and
// stores it back (513). Set i is set min(i, the block's highest index).
// Weight groups of the working set: W0 (464, 466), W2 (475, 476), the eight
// G8 weights (1335-1337), the twelve G12a weights (3100, 3101) and the 128
// bone weights (516-520). Before the module starts they do nothing and
// answer 0.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

void AI_fn_vMaskSetGlobalWeight(f32 fWeight);
f32 AI_fn_fMaskGetGlobalWeight();
void AI_fn_vMaskSetWeight2(f32 fWeight);
f32 AI_fn_fMaskGetWeight2();
void AI_fn_vMaskBeginEdit(u32 ulSet);
// Stores the working set and sets its weights back to 1.0.
void AI_fn_vMaskEndEdit();
void AI_fn_vMaskReset();
void AI_fn_vMaskFill(f32 fWeight);
void AI_fn_vMaskSetAllBones(f32 fWeight);
void AI_fn_vMaskSetBone(u32 ulBone, f32 fWeight);
f32 AI_fn_fMaskGetBone(u32 ulBone);
// The bone, its parent and so on up to the root, in the current object's
// skeleton; nothing without a skeleton.
void AI_fn_vMaskSetBoneChain(u32 ulBone, f32 fWeight);
// The bone and all its descendants; nothing for a bone past the skeleton.
void AI_fn_vMaskSetBoneTree(u32 ulBone, f32 fWeight);
void AI_fn_vMaskSetAllG8(f32 fWeight);
void AI_fn_vMaskSetG8(u32 ulN, f32 fWeight);
f32 AI_fn_fMaskGetG8(u32 ulN);
// All twelve G12a weights.
void AI_fn_vMaskSetAllG12(f32 fWeight);
void AI_fn_vMaskSetG12(u32 ulN, f32 fWeight);

// ---- the current object's zone list (identity 0x800)
// Zone indices are the cell's low 8 bits. Without a zone list, or for an
// index at or past the count or an empty slot, the functions answer their
// none value (false, 0, 255, 0.0, the zero vector).
bool AI_fn_bZoneExists(u32 ulZone);
u8 AI_fn_ucZoneGetKind(u32 ulZone);
// Code n (clamped to 7) of the zone's surface.
u16 AI_fn_uwZoneGetValue(u32 ulZone, u32 ulN);
// Sphere and capsule radius; 0.0 for other kinds.
f32 AI_fn_fZoneGetRadius(u32 ulZone);
// Distance between a capsule's ends; 0.0 for other kinds.
f32 AI_fn_fZoneGetLength(u32 ulZone);
// The shape's centre, through the zone bone's matrix for a zone on a bone.
void AI_fn_stZoneGetCentre(MTH_st_Vector3* pstOut, u32 ulZone);
// The first zone after index after (a signed 16-bit cell, -1 starts at
// zone 0) whose id is the value's low byte; 255 when none.
u8 AI_fn_ucZoneFindByValue(u32 ulValue, u32 ulAfter);
// The first zone from index first on that contains the point, taken into
// the object's axes: a sphere including its surface, a box (min and max
// corners) strictly inside, an oriented box strictly inside its edges, a
// capsule including its surface. 255 when none.
u8 AI_fn_ucZoneFindPoint(const MTH_st_Vector3* pstPoint, u32 ulFirst);
u8 AI_fn_ucZoneGetCount();
// The first zone after index after whose bone or second bone is the value.
u8 AI_fn_ucZoneFindByBone(u32 ulBone, u32 ulAfter);
// The zone bone of a zone on one bone or two, else 255.
u8 AI_fn_ucZoneGetBone(u32 ulZone);
// The second bone of a zone on two bones, else 255.
u8 AI_fn_ucZoneGetGroup(u32 ulZone);
// Box: maximum minus minimum corner; oriented box: twice its half extents;
// other kinds write nothing.
void AI_fn_stZoneGetSize(u32 ulZone, MTH_st_Vector3* pstOut);
// The zone's frame: space 2 its shape's own frame, space 1 on the object
// (through the zone bone's matrix for a zone on a bone), space 0 in the
// world; a capsule's frame moved to its first end. Other spaces write
// nothing.
void AI_fn_stZoneGetMatrix(MTH_st_Matrix* pstOut, u32 ulZone, u32 ulSpace);
