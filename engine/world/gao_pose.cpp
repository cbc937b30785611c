/*
 * Turns a game object's placement into a matrix and writes world poses back onto objects and their
 * bones. Reading starts from the identity and fills in what the object has. Writing a bone goes
 * one of two ways, chosen by the actor: as requests through a file-local function pointer, or as a
 * direct palette write that uses the placement and skeleton readers here. The pointer must be set
 * before bones of actor objects can be posed.
 */
#include "engine/world/gao_pose.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

namespace {

GAO_tdpfn_bQueueBoneRequest s_pfnQueueBoneRequest = nullptr;

constexpr u8 kRequestTwoAxes = 1;
constexpr u8 kRequestSetPosition = 16;

}  // namespace

void GAO_fn_vGetPlacementMatrix(const GAO_st_GameObject* o, MTH_st_Matrix* pOut)
{
    MTH_fn_vSetIdentity(pOut);
    if (!o || !o->m_pPlacement || !(o->m_ulIdentityFlags & GAO_C_ulPlacement))
        return;
    if (const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o)) {
        *pOut = *m;
        return;
    }
    // With no matrix to read, the placement is taken as a bare position, so only the translation
    // row changes and the rotation part stays identity.
    const MTH_st_Vector3& p = static_cast<const GAO_st_PositionPlacement*>(o->m_pPlacement)->m_stPosition;
    pOut->m[3][0] = p.x;
    pOut->m[3][1] = p.y;
    pOut->m[3][2] = p.z;
}

const GDRV_st_Skeleton* GAO_fn_pstGetSkeleton(const GAO_st_GameObject* o)
{
    const GAO_st_Visual* v = o && (o->m_ulIdentityFlags & GAO_C_ulVisual) ? o->m_pstVisual : nullptr;
    return v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
}

void GAO_fn_vSetMatrixKeepScale(GAO_st_GameObject* pObject, const MTH_st_Matrix* pMatrix)
{
    MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject);
    if (!m || !pMatrix)
        return;
    // Taken before the assignment, which replaces the whole matrix; the old scale is then put back
    // onto the new one.
    MTH_st_Vector3 stScale;
    GAO_fn_vGetScale(pObject, &stScale);
    *m = *pMatrix;
    GAO_fn_pstSetScale(pObject, stScale.x, stScale.y, stScale.z);
}

s32 GAO_fn_lSetBoneMatrix(GAO_st_GameObject* pObject, const MTH_st_Matrix* pMatrix, u8 ucBone)
{
    if (!pObject || !pMatrix)
        return 0;
    if ((pObject->m_ulIdentityFlags & GAO_C_ulActor) && pObject->m_pstActor) {
        if (!s_pfnQueueBoneRequest)
            return 0;
        const MTH_st_Vector3 y{pMatrix->m[1][0], pMatrix->m[1][1], pMatrix->m[1][2]};
        const MTH_st_Vector3 z{pMatrix->m[2][0], pMatrix->m[2][1], pMatrix->m[2][2]};
        const MTH_st_Vector3 t{pMatrix->m[3][0], pMatrix->m[3][1], pMatrix->m[3][2]};
        // Two separate statements, so the position is still requested when the turn is refused;
        // answering 1 needs both accepted.
        const bool bTurned = s_pfnQueueBoneRequest(pObject, kRequestTwoAxes, ucBone, &y, &z);
        const bool bPlaced = s_pfnQueueBoneRequest(pObject, kRequestSetPosition, ucBone, &t, nullptr);
        return bTurned && bPlaced ? 1 : 0;
    }
    // No actor: the palette entry is written directly, as the animation
    // would write it (the bone's inverse rest matrix times its pose in the
    // object's space, transposed).
    const GDRV_st_Skeleton* pSkeleton = GAO_fn_pstGetSkeleton(pObject);
    GAO_st_Visual* v = pObject->m_pstVisual;
    GAO_st_MatrixPalette* pPalette = v ? (v->m_pstExternalPalette ? v->m_pstExternalPalette : v->m_pstPalette) : nullptr;
    if (!pSkeleton || ucBone >= pSkeleton->m_ucBoneCount || !pPalette || !pPalette->m_pstBoneMatrices ||
        ucBone >= pPalette->m_ucBoneCount)
        return 0;
    MTH_st_Matrix stObject;
    MTH_st_Matrix stInverse;
    MTH_st_Matrix stModel;
    GAO_fn_vGetPlacementMatrix(pObject, &stObject);
    // The inverse used next is for orthonormal rows, so scale is stripped first; multiplying by it
    // then takes the world matrix into object space.
    MTH_fn_vNormalizeRows(&stObject);
    MTH_fn_pInvertOrthoMatrix(&stObject, &stInverse);
    MTH_fn_vMulAffine(pMatrix, &stInverse, &stModel);
    MTH_fn_vMulMatrixTransposed(&pSkeleton->m_astBones[ucBone].m_stSecond, &stModel,
                                &pPalette->m_pstBoneMatrices[ucBone]);
    return 1;
}

void GAO_fn_vSetBoneRequestQueue(GAO_tdpfn_bQueueBoneRequest pfnQueue)
{
    s_pfnQueueBoneRequest = pfnQueue;
}
