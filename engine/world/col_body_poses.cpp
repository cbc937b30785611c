#include "engine/world/col_body_poses.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/col_zone_shapes.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_pose.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_module_calls.h"

#include <algorithm>
#include <cmath>

namespace {

// The turn of a lying capsule: slightly short of a half turn, as the
// stored shapes were made with it.
constexpr f32 kLyingCapsuleTurn = -3.141516f;

const COL_st_Zone* ZoneOf(const GAO_st_GameObject* o, u8 ucZone)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulZoneList) || !o->m_pstExtended)
        return nullptr;
    const COL_st_ZoneList* pList = o->m_pstExtended->m_pstZoneList;
    if (!pList || ucZone >= pList->m_uwZoneCount || !pList->m_ppZones)
        return nullptr;
    return static_cast<const COL_st_Zone*>(pList->m_ppZones[ucZone]);
}

bool Degenerate(const MTH_st_Matrix& m)
{
    for (int r = 0; r < 3; ++r) {
        const f32 fLargest = std::max({std::fabs(m.m[r][0]), std::fabs(m.m[r][1]), std::fabs(m.m[r][2])});
        if (fLargest > 0.1f)
            return false;
    }
    return true;
}

}  // namespace

void COL_fn_vGetZoneAttachMatrix(MTH_st_Matrix* pOut, const PHY_st_BodyEntry* pEntry, const GAO_st_GameObject* pObject)
{
    if (!pOut)
        return;
    MTH_st_Matrix stObject;
    GAO_fn_vGetPlacementMatrix(pObject, &stObject);
    MTH_fn_vNormalizeRows(&stObject);
    const u8 ucMode = pEntry ? COL_fn_ucAttachMode(pEntry) : COL_C_ucAttachPlacement;
    if (ucMode == COL_C_ucAttachBone || ucMode == COL_C_ucAttachZone) {
        MTH_st_Matrix stPart;
        if (ucMode == COL_C_ucAttachBone) {
            COL_fn_lGetBoneMatrix(pObject, &stPart, pEntry->m_ucAttachIndex, true);
        } else {
            COL_fn_lGetZoneMatrix(pObject, pEntry->m_ucAttachIndex, &stPart, true);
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
    const MTH_st_Vector3 p{stPose.m[3][0], stPose.m[3][1], stPose.m[3][2]};
    GAO_fn_vSetGlobalPosition(pObject, &p);
    return 1;
}

void COL_fn_vGetZoneBodyOffset(MTH_st_Matrix* pOut, u8 ucZone, u8* pucBone, const GAO_st_GameObject* pObject)
{
    MTH_fn_vSetIdentity(pOut);
    if (pucBone)
        *pucBone = GDRV_C_ucNoBone;
    const COL_st_Zone* z = ZoneOf(pObject, ucZone);
    if (!z)
        return;
    MTH_st_Matrix stLocal;
    COL_fn_vGetZoneLocalMatrix(z, &stLocal);
    stLocal.m[0][3] = stLocal.m[1][3] = stLocal.m[2][3] = 0.0f;
    stLocal.m[3][3] = 1.0f;
    MTH_fn_pInvertOrthoMatrix(&stLocal, pOut);
    const bool bOnBone = (z->m_uwFlags & COL_C_uwZoneOnBone) != 0;
    if (bOnBone && z->m_ucShapeType == COL_C_ucZoneCapsule) {
        // Capsule bodies stand along Y; a bone's capsule lies along its X.
        MTH_st_Matrix stTurn;
        MTH_fn_vSetIdentity(&stTurn);
        stTurn.m[0][0] = 0.0f;
        stTurn.m[0][1] = -1.0f;
        stTurn.m[1][0] = 1.0f;
        stTurn.m[1][1] = 0.0f;
        const MTH_st_Matrix stInverse = *pOut;
        MTH_fn_vMulAffine(&stInverse, &stTurn, pOut);
    }
    const f32 s = GAO_fn_fGetMatrixScale(pObject);
    for (int c = 0; c < 3; ++c)
        pOut->m[3][c] *= s;
    if (pucBone && bOnBone)
        *pucBone = COL_fn_ucZoneBone(z);
}

f32 COL_fn_fZoneVolume(const COL_st_Zone* z)
{
    if (!z)
        return 0.0f;
    const f32* f = z->m_stShape.m_af;
    constexpr f32 kPi = 3.14159265f;
    switch (z->m_ucShapeType) {
    case COL_C_ucZoneSphere: return 4.0f / 3.0f * kPi * f[3] * f[3] * f[3];
    case COL_C_ucZoneBoxMinMax: return std::fabs((f[3] - f[0]) * (f[4] - f[1]) * (f[5] - f[2]));
    case COL_C_ucZoneOrientedBox: return f[0] * f[1] * f[2];
    case COL_C_ucZoneCapsule: {
        const f32 dx = f[3] - f[0], dy = f[4] - f[1], dz = f[5] - f[2];
        const f32 r = f[6];
        return kPi * r * r * (std::sqrt(dx * dx + dy * dy + dz * dz) + 4.0f / 3.0f * r);
    }
    default: return 0.0f;
    }
}

s32 COL_fn_lGetBoneMatrix(const GAO_st_GameObject* pObject, MTH_st_Matrix* pOut, u8 ucBone, bool bPosed)
{
    if (!pOut)
        return 0;
    MTH_fn_vSetIdentity(pOut);
    const GDRV_st_Skeleton* pSkeleton = GAO_fn_pstGetSkeleton(pObject);
    if (!pSkeleton || ucBone >= pSkeleton->m_ucBoneCount)
        return 0;
    if (bPosed && GAO_fn_bGetBoneMatrix(pOut, pObject->m_pstVisual, ucBone))
        return 1;
    *pOut = pSkeleton->m_astBones[ucBone].m_stModel;
    return 1;
}

s32 COL_fn_lGetZoneSetMatrix(const GAO_st_GameObject*, u8, MTH_st_Matrix* pOut)
{
    if (pOut)
        MTH_fn_vSetIdentity(pOut);
    return 0;
}

s32 COL_fn_lGetZoneMatrix(const GAO_st_GameObject* pObject, u8 ucZone, MTH_st_Matrix* pOut, bool bPosed)
{
    if (!pOut)
        return 0;
    MTH_fn_vSetIdentity(pOut);
    const COL_st_Zone* z = ZoneOf(pObject, ucZone);
    if (!z)
        return 0;
    MTH_st_Matrix stLocal;
    COL_fn_vGetZoneLocalMatrix(z, &stLocal);
    if (z->m_uwFlags & COL_C_uwZoneOnBone) {
        const u8 ucBone = COL_fn_ucZoneBone(z);
        MTH_st_Matrix stBone;
        COL_fn_lGetBoneMatrix(pObject, &stBone, ucBone, bPosed);
        MTH_fn_vMulAffine(&stLocal, &stBone, pOut);
    } else {
        *pOut = stLocal;
        pOut->m[0][3] = pOut->m[1][3] = pOut->m[2][3] = 0.0f;
        pOut->m[3][3] = 1.0f;
    }
    if (z->m_ucShapeType == COL_C_ucZoneCapsule && (z->m_uwFlags & COL_C_uwZoneLyingCapsule))
        MTH_fn_vPreRotateX(pOut, kLyingCapsuleTurn);
    return 1;
}

PHY_st_ShapeRecord* COL_fn_pCreateZoneShape(PHY_st_BodyRecord* pBody, GAO_st_GameObject* pObject, u8 ucZone)
{
    const COL_st_Zone* z = ZoneOf(pObject, ucZone);
    if (!z)
        return nullptr;
    const WOR_st_PhysicsCalls& c = WOR_g_stPhysicsCalls;
    // The shape's pose: the zone's rest matrix relative to the object, or,
    // on a body, its world placement relative to the body's actor.
    MTH_st_Matrix stPose;
    COL_fn_lGetZoneMatrix(pObject, ucZone, &stPose, false);
    MTH_st_Matrix stActor;
    if (pBody && c.m_pfnGetBodyPose(pBody, &stActor)) {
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
    case COL_C_ucZoneSphere:
        r = c.m_pfnCreateSphereShape(pObject, a[3] * s, pBody, &stPose);
        break;
    case COL_C_ucZoneBoxMinMax: {
        const MTH_st_Vector3 stHalf{(a[3] - a[0]) * 0.5f * s, (a[4] - a[1]) * 0.5f * s, (a[5] - a[2]) * 0.5f * s};
        r = c.m_pfnCreateBoxShape(pObject, &stHalf, pBody, &stPose);
        break;
    }
    case COL_C_ucZoneOrientedBox: {
        const MTH_st_Vector3 stHalf{a[0] * s, a[1] * s, a[2] * s};
        r = c.m_pfnCreateBoxShape(pObject, &stHalf, pBody, &stPose);
        break;
    }
    case COL_C_ucZoneCapsule: {
        const f32 dx = a[3] - a[0], dy = a[4] - a[1], dz = a[5] - a[2];
        const f32 fHeight = std::sqrt(dx * dx + dy * dy + dz * dz) * s;
        r = (z->m_uwFlags & COL_C_uwZoneLyingCapsule) ? c.m_pfnCreateLyingCapsuleShape(pObject, a[6] * s, fHeight, pBody, &stPose)
                                                       : c.m_pfnCreateCapsuleShape(pObject, a[6] * s, fHeight, pBody, &stPose);
        break;
    }
    default:  // points and boxes by corners make no shape
        return nullptr;
    }
    if (r)
        c.m_pfnTakeZoneShape(r, z, ucZone);
    return r;
}

PHY_st_ShapeRecord* COL_fn_pCreateZoneSetShape(PHY_st_BodyRecord*, GAO_st_GameObject*, u8, u8) { return nullptr; }

PHY_st_ShapeRecord* COL_fn_pCreatePatchShape(GAO_st_GameObject*) { return nullptr; }
