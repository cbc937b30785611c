/*
 * Turns an object's collision zones, bones and terrain patches into the matrices, volumes and
 * shapes that body placement needs. Zone-list lookups go through one getter that answers null for
 * anything absent, and both zone and zone-set matrices take their bone placement from the same
 * bone function. The matrix functions write the identity before they look anything up, so a failed
 * lookup still leaves a usable result. Matrices hold their translation in row 3, and a product
 * applies its left factor first. No state is kept here; the patch function reads the current world
 * and the physics call table.
 */
#include "engine/world/col_body_poses.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/col_zone_shapes.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_pose.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world.h"

#include <cmath>

namespace {

// The turn of a lying capsule: slightly short of a half turn, as the
// stored shapes were made with it.
constexpr f32 kLyingCapsuleTurn = -3.141516f;

}  // namespace

const COL_st_Zone* COL_fn_pstGetListZone(const GAO_st_GameObject* o, u8 ucZone)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulZoneList) || !o->m_pstExtended)
        return nullptr;
    const COL_st_ZoneList* pList = o->m_pstExtended->m_pstZoneList;
    if (!pList || ucZone >= pList->m_uwZoneCount || !pList->m_ppZones)
        return nullptr;
    // The stored entry may itself be null; callers treat that like a missing zone.
    return static_cast<const COL_st_Zone*>(pList->m_ppZones[ucZone]);
}

// Inverts the zone's rest placement, so it maps from the zone's parent space into the zone's own.
// pOut must point to a matrix; pucBone may be null.
void COL_fn_vGetZoneBodyOffset(MTH_st_Matrix* pOut, u8 ucZone, u8* pucBone, const GAO_st_GameObject* pObject)
{
    MTH_fn_vSetIdentity(pOut);
    if (pucBone)
        *pucBone = GDRV_C_ucNoBone;
    const COL_st_Zone* z = COL_fn_pstGetListZone(pObject, ucZone);
    if (!z)
        return;
    MTH_st_Matrix stLocal;
    COL_fn_vGetZoneLocalMatrix(z, &stLocal);
    // The fourth column is reset to (0, 0, 0, 1) so that the inversion works on a plain affine
    // matrix.
    stLocal.m[0][3] = stLocal.m[1][3] = stLocal.m[2][3] = 0.0f;
    stLocal.m[3][3] = 1.0f;
    MTH_fn_pInvertOrthoMatrix(&stLocal, pOut);
    const bool bOnBone = (z->m_uwFlags & COL_C_uwZoneOnBone) != 0;
    if (bOnBone && z->m_ucShapeType == COL_C_ucZoneCapsule) {
        // Capsule bodies stand along Y; a bone's capsule lies along its X.
        MTH_st_Matrix stTurn;
        MTH_fn_vSetIdentity(&stTurn);
        // Row 0 sends X to -Y and row 1 sends Y to X, which stands the capsule's axis along Y.
        stTurn.m[0][0] = 0.0f;
        stTurn.m[0][1] = -1.0f;
        stTurn.m[1][0] = 1.0f;
        stTurn.m[1][1] = 0.0f;
        // The copy keeps the product's source apart from its destination.
        const MTH_st_Matrix stInverse = *pOut;
        MTH_fn_vMulAffine(&stInverse, &stTurn, pOut);
    }
    // Only the translation is scaled, so the axes keep their length: an offset of (0, 2, 0) at
    // scale 1.5 becomes (0, 3, 0).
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
    // The absolute value keeps the volume positive when corners are swapped on an axis; (0, 0, 0)
    // to (2, 3, 4) gives 24.
    case COL_C_ucZoneBoxMinMax: return std::fabs((f[3] - f[0]) * (f[4] - f[1]) * (f[5] - f[2]));
    case COL_C_ucZoneOrientedBox: return f[0] * f[1] * f[2];
    case COL_C_ucZoneCapsule: {
        const f32 dx = f[3] - f[0], dy = f[4] - f[1], dz = f[5] - f[2];
        const f32 r = f[6];
        // A cylinder between the two end points plus two half spheres: ends 3 apart with radius 1
        // give pi x (3 + 4/3), about 13.6.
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
    // When no posed matrix can be had, control falls through to the rest matrix, which overwrites
    // the whole output.
    if (bPosed && GAO_fn_bGetBoneMatrix(pOut, pObject->m_pstVisual, ucBone))
        return 1;
    *pOut = pSkeleton->m_astBones[ucBone].m_stModel;
    return 1;
}

s32 COL_fn_lGetZoneSetMatrix(const GAO_st_GameObject* pObject, u8 ucZone, MTH_st_Matrix* pOut)
{
    if (!pOut)
        return 0;
    MTH_fn_vSetIdentity(pOut);
    const COL_st_CollisionMesh* pMesh = GAO_fn_pstGetZoneSetMesh(pObject, ucZone);
    if (!pMesh)
        return 0;
    // A mesh that names a bone follows the bone's pose; others keep the
    // placement they were stored with.
    if (pMesh->m_ucOptional != GDRV_C_ucNoBone)
        COL_fn_lGetBoneMatrix(pObject, pOut, pMesh->m_ucOptional, true);
    else
        *pOut = pMesh->m_astMatrices[1];
    // The bone lookup's result is not passed on: a mesh naming a bone the skeleton lacks yields
    // the identity and still 1.
    return 1;
}

s32 COL_fn_lGetZoneMatrix(const GAO_st_GameObject* pObject, u8 ucZone, MTH_st_Matrix* pOut, bool bPosed)
{
    if (!pOut)
        return 0;
    MTH_fn_vSetIdentity(pOut);
    const COL_st_Zone* z = COL_fn_pstGetListZone(pObject, ucZone);
    if (!z)
        return 0;
    MTH_st_Matrix stLocal;
    COL_fn_vGetZoneLocalMatrix(z, &stLocal);
    if (z->m_uwFlags & COL_C_uwZoneOnBone) {
        const u8 ucBone = COL_fn_ucZoneBone(z);
        MTH_st_Matrix stBone;
        COL_fn_lGetBoneMatrix(pObject, &stBone, ucBone, bPosed);
        // Local first, then bone: the zone is placed within the bone and carried along by it. For
        // a missing bone stBone is the identity, leaving the zone at its local placement.
        MTH_fn_vMulAffine(&stLocal, &stBone, pOut);
    } else {
        *pOut = stLocal;
        pOut->m[0][3] = pOut->m[1][3] = pOut->m[2][3] = 0.0f;
        pOut->m[3][3] = 1.0f;
    }
    // Done last, on the finished matrix, so it covers zones with and without a bone.
    if (z->m_ucShapeType == COL_C_ucZoneCapsule && (z->m_uwFlags & COL_C_uwZoneLyingCapsule))
        MTH_fn_vPreRotateX(pOut, kLyingCapsuleTurn);
    return 1;
}

PHY_st_ShapeRecord* COL_fn_pCreatePatchShape(GAO_st_GameObject* pObject)
{
    // The patch's place in the current world's patch grid (n x n, index
    // column + row x n) names its tile.
    const WOR_st_World* w = WOR_g_CurrentWorld;
    if (!w || !pObject)
        return nullptr;
    const ENG_st_Array& a = w->m_stTerrainPatches;
    const u32 n = static_cast<u32>(std::lround(std::sqrt(static_cast<f64>(a.m_ulCount))));
    // With 9 patches n is 3, so index 7 is column 1, row 2. Testing n keeps the remainder and
    // division from a zero divisor.
    for (u32 k = 0; n && k < a.m_ulCount; ++k)
        if (ENG_fn_pArrayData<GAO_st_GameObject*>(&a)[k] == pObject)
            return WOR_g_stPhysicsCalls.m_pfnCreatePatchShape(pObject, k % n, k / n);
    return nullptr;
}
