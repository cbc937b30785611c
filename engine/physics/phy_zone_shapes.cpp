/*
 * Ties physics bodies to the zones and bones of a game object. The attach mode in a body's entry
 * picks what the body follows, and the same mode decides where its pose is written back. A zone's
 * sizes and rest matrix, or a stored mesh, become a shape record, and a zone's shape is placed
 * relative to the object or to the body's actor. Matrices act on row vectors: the left factor of a
 * product applies first, and row 3 holds the translation.
 */
#include "engine/physics/phy_zone_shapes.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_convert.h"
#include "engine/physics/phy_world.h"
#include "engine/world/col_body_poses.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_pose.h"
#include "engine/world/gao_store.h"

#include <algorithm>
#include <cmath>

namespace {

bool Degenerate(const MTH_st_Matrix& m)
{
    for (int r = 0; r < 3; ++r) {
        const f32 fLargest = std::max({std::fabs(m.m[r][0]), std::fabs(m.m[r][1]), std::fabs(m.m[r][2])});
        if (fLargest > 0.1f)
            return false;
    }
    return true;
}

// The pose of the body's actor; false when it has none.
bool BodyPose(const PHY_st_BodyRecord* pBody, MTH_st_Matrix* pOut)
{
    if (!pBody->m_pActor)
        return false;
    PHY_fn_vToEngine(pBody->m_pActor->getGlobalPose(), pOut);
    return true;
}

// The physics weighs a shape by its volume: one that no float holds gives it
// a mass that is not a number (an infinite volume at any density), and the
// body's place follows. Such a zone, or one whose sizes are not finite, makes
// no shape: a shape cut down to some size the data never gave would collide
// where nothing is.
bool Weighable(f32 fVolume)
{
    // False for infinity and for NaN alike. A sphere of radius 1e13 shows the case: its cube is
    // 1e39, past the float limit of about 3.4e38, so the volume becomes infinite although the
    // radius is finite.
    return std::isfinite(fVolume);
}

constexpr f32 kPi = 3.14159265f;

}  // namespace

void COL_fn_vGetZoneAttachMatrix(MTH_st_Matrix* pOut, const PHY_st_BodyEntry* pEntry, const GAO_st_GameObject* pObject)
{
    if (!pOut)
        return;
    MTH_st_Matrix stObject;
    GAO_fn_vGetPlacementMatrix(pObject, &stObject);
    // Unit rows drop the object's scale, so a part's offset below is turned and moved by the
    // object but not stretched.
    MTH_fn_vNormalizeRows(&stObject);
    const u8 ucMode = pEntry ? COL_fn_ucAttachMode(pEntry) : COL_C_ucAttachPlacement;
    if (ucMode == COL_C_ucAttachBone || ucMode == COL_C_ucAttachZone) {
        MTH_st_Matrix stPart;
        if (ucMode == COL_C_ucAttachBone) {
            COL_fn_lGetBoneMatrix(pObject, &stPart, pEntry->m_ucAttachIndex, true);
        } else {
            COL_fn_lGetZoneMatrix(pObject, pEntry->m_ucAttachIndex, &stPart, true);
            // A collapsed matrix has no axes worth orthonormalising; with identity in their place
            // the body takes the object's orientation at the zone's position.
            if (Degenerate(stPart)) {
                const MTH_st_Vector3 t{stPart.m[3][0], stPart.m[3][1], stPart.m[3][2]};
                MTH_fn_vSetIdentity(&stPart);
                MTH_fn_vSetRow(&stPart, 3, &t);
            }
        }
        MTH_fn_vMulAffine(&stPart, &stObject, pOut);
    } else {
        *pOut = stObject;
    }
    if (ucMode != COL_C_ucAttachPlacement)
        MTH_fn_vOrthonormalize(pOut);
}

s32 COL_fn_lApplyBodyPose(const MTH_st_Matrix* pBody, GAO_st_GameObject* pObject, const PHY_st_BodyEntry* pEntry)
{
    if (!pBody || !pObject || !pEntry || (pEntry->m_ucFlags & 0x80))
        return 0;
    MTH_st_Matrix stPose = *pBody;
    u8 ucBone = GDRV_C_ucNoBone;
    switch (COL_fn_ucAttachMode(pEntry)) {
    case COL_C_ucAttachPlacement: break;
    case COL_C_ucAttachBone: ucBone = pEntry->m_ucAttachIndex; break;
    case COL_C_ucAttachZone: {
        MTH_st_Matrix stOffset;
        COL_fn_vGetZoneBodyOffset(&stOffset, pEntry->m_ucAttachIndex, &ucBone, pObject);
        MTH_fn_vMulAffine(&stOffset, pBody, &stPose);
        break;
    }
    default: return 0;
    }
    if (ucBone != GDRV_C_ucNoBone)
        return GAO_fn_lSetBoneMatrix(pObject, &stPose, ucBone);
    if (GAO_fn_pstGetMatrix(pObject)) {
        GAO_fn_vSetMatrixKeepScale(pObject, &stPose);
        return 1;
    }
    // Without a matrix the object is given a position alone, so the body's rotation is dropped.
    const MTH_st_Vector3 p{stPose.m[3][0], stPose.m[3][1], stPose.m[3][2]};
    GAO_fn_vSetGlobalPosition(pObject, &p);
    return 1;
}

PHY_st_ShapeRecord* COL_fn_pCreateZoneShape(PHY_st_BodyRecord* pBody, GAO_st_GameObject* pObject, u8 ucZone)
{
    const COL_st_Zone* z = COL_fn_pstGetListZone(pObject, ucZone);
    if (!z)
        return nullptr;
    // The shape's pose: the zone's rest matrix relative to the object, or,
    // on a body, its world placement relative to the body's actor.
    MTH_st_Matrix stPose;
    COL_fn_lGetZoneMatrix(pObject, ucZone, &stPose, false);
    MTH_st_Matrix stActor;
    // From rest pose to world, then back through the actor's inverse. With no rotation, an object
    // at x 10, a zone 1 further along and an actor at x 10.5 give world x 11 and a shape at 0.5 on
    // the actor.
    if (pBody && BodyPose(pBody, &stActor)) {
        MTH_st_Matrix stObject;
        MTH_st_Matrix stWorld;
        MTH_st_Matrix stInverse;
        GAO_fn_vGetPlacementMatrix(pObject, &stObject);
        MTH_fn_vMulAffine(&stPose, &stObject, &stWorld);
        MTH_fn_pInvertOrthoMatrix(&stActor, &stInverse);
        MTH_fn_vMulAffine(&stWorld, &stInverse, &stPose);
    }
    const f32 s = GAO_fn_fGetMatrixScale(pObject);
    const f32* a = z->m_stShape.m_af;
    PHY_st_ShapeRecord* r = nullptr;
    switch (z->m_ucShapeType) {
    case COL_C_ucZoneSphere: {
        const f32 fRadius = a[3] * s;
        if (!Weighable(4.0f / 3.0f * kPi * fRadius * fRadius * fRadius))
            return nullptr;
        r = PHY_fn_pCreateSphereShape(pObject, fRadius, pBody, &stPose);
        break;
    }
    case COL_C_ucZoneBoxMinMax:
    case COL_C_ucZoneOrientedBox: {
        const bool bMinMax = z->m_ucShapeType == COL_C_ucZoneBoxMinMax;
        // Both box kinds end as half extents. At scale 2 a minimum of -1 and a maximum of 3 give
        // (3 + 1) * 0.5 * 2 = 4, and an oriented box storing 2 gives 4 as well.
        const MTH_st_Vector3 stHalf = bMinMax ? MTH_st_Vector3{(a[3] - a[0]) * 0.5f * s, (a[4] - a[1]) * 0.5f * s,
                                                               (a[5] - a[2]) * 0.5f * s}
                                              : MTH_st_Vector3{a[0] * s, a[1] * s, a[2] * s};
        if (!Weighable(8.0f * stHalf.x * stHalf.y * stHalf.z))
            return nullptr;
        r = PHY_fn_pCreateBoxShape(pObject, &stHalf, pBody, &stPose);
        break;
    }
    case COL_C_ucZoneCapsule: {
        const f32 dx = a[3] - a[0], dy = a[4] - a[1], dz = a[5] - a[2];
        // The distance between the two end points, without the round caps: the volume below adds
        // those as one whole sphere. Ends 2 apart with radius 0.5 at scale 1 make a capsule 3
        // long.
        const f32 fHeight = std::sqrt(dx * dx + dy * dy + dz * dz) * s;
        const f32 fRadius = a[6] * s;
        if (!Weighable(kPi * fRadius * fRadius * fHeight + 4.0f / 3.0f * kPi * fRadius * fRadius * fRadius))
            return nullptr;
        r = (z->m_uwFlags & COL_C_uwZoneLyingCapsule) ? PHY_fn_pCreateCapsuleShapeZ(pObject, fRadius, fHeight, pBody, &stPose)
                                                       : PHY_fn_pCreateCapsuleShape(pObject, fRadius, fHeight, pBody, &stPose);
        break;
    }
    default:  // points and boxes by corners make no shape
        return nullptr;
    }
    if (r) {
        PHY_fn_vApplyZoneSettings(z, r);
        r->m_ucZoneListIndex = ucZone;
    }
    return r;
}

PHY_st_ShapeRecord* COL_fn_pCreateZoneSetShape(PHY_st_BodyRecord* pBody, GAO_st_GameObject* pObject, u8 ucZone)
{
    const u32 ulCount = GAO_fn_ulZoneSetMeshCount(pObject);
    // With a single mesh, zone 5 gets mesh 0, yet the record below keeps 5, the index that was
    // asked for.
    COL_st_CollisionMesh* pMesh = GAO_fn_pstGetZoneSetMesh(pObject, ulCount == 1 ? 0 : ucZone);
    PHY_st_ShapeRecord* r = PHY_fn_pCreateMeshShape(pObject, pBody, pMesh);
    if (r)
        r->m_ucZoneSetIndex = ucZone;
    return r;
}
