// Bone chains turned towards a target (SKL_fn_lSolveChain), one bone of the
// chain at a time about its allowed axes.
#include "engine/animation/skl_pose_cache.h"
#include "engine/animation/skl_requests.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"

namespace {

// Row 3, the translation, is left alone, so scaling a bone does not move it.
void ScaleRows(MTH_st_Matrix* m, const MTH_st_Vector3& s)
{
    const f32 k[3] = {s.x, s.y, s.z};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            m->m[r][c] *= k[r];
}

}  // namespace

// Works on copies in the module's scratch slots and writes the palette only in the last loop.
// Every refusal returns 0 before that, with the pose untouched.
s32 SKL_fn_lSolveChain(GAO_st_GameObject* o, u8 ucCount, const u8* pucBones, const u16* puwAxes,
                       const MTH_st_Vector3* pstDirections, const MTH_st_Vector3* pstPositions, u8 ucFlags,
                       const SKL_st_BoneRequest* pstTemplate)
{
    const GAO_st_Visual* v = o && (o->m_ulIdentityFlags & GAO_C_ulVisual) ? o->m_pstVisual : nullptr;
    const GDRV_st_Skeleton* k = v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
    const GAO_st_MatrixPalette* pal = v ? (v->m_pstPalette ? v->m_pstPalette : v->m_pstExternalPalette) : nullptr;
    if (!k || !k->m_astBones || !pal || !pal->m_pstBoneMatrices || !pstTemplate)
        return 0;
    // The scratch holds one slot per bone: a larger skeleton is refused
    // whole rather than posed in part.
    if (k->m_ucBoneCount > SKL_C_ulScratchSlots || pal->m_ucBoneCount < k->m_ucBoneCount)
        return 0;
    // The arrays are needed only when there are entries. A count of zero still runs the conversion
    // to model space and back, and returns 1.
    if (ucCount && (!pucBones || !puwAxes || !pstDirections || !pstPositions))
        return 0;
    const u32 n = k->m_ucBoneCount;
    const GDRV_st_Bone* B = k->m_astBones;
    MTH_st_Matrix* P = pal->m_pstBoneMatrices;
    SKL_st_ScratchSlot* S = SKL_fn_pstGetSkeletonModule()->m_astSlots;
    const bool bCarry = ucFlags & SKL_C_ucChainCarry;
    const u8 ucMode = ucFlags & SKL_C_ucChainModeBits;
    // A parent counts only when its index is below the bone's own, so one ascending pass finds
    // each parent already finished. Bone 5 with parent 7 is treated as a root.
    auto parentOf = [&](u32 b) -> u32 {
        const u8 p = B[b].m_ucParent;
        return p != SKL_C_ucNoBone && p < b ? p : SKL_C_ucNoBone;
    };

    if (bCarry) {
        for (u32 b = 0; b < n; ++b)
            S[b].m_ucListed = S[b].m_ucInverse = 0;
        for (u32 i = 0; i < ucCount; ++i)
            if (pucBones[i] < n)
                S[pucBones[i]].m_ucListed = 1;
    }
    // Takes the scale out of each row and keeps it aside, so the turns work on unit axes. A row of
    // length 2 is halved here and doubled again in the last loop. A zero row is not divided and
    // stays zero.
    for (u32 b = 0; b < n; ++b) {
        S[b].m_ucBone = u8(b);
        SKL_fn_vModelFromPalette(&B[b], &P[b], &S[b].m_stModel);
        f32 l[3];
        for (u32 r = 0; r < 3; ++r) {
            const MTH_st_Vector3 row = MTH_fn_stGetRow(&S[b].m_stModel, int(r));
            l[r] = MTH_fn_fNorm(&row);
            if (l[r] > 0.0f && (l[r] - 1.0f > 1e-6f || 1.0f - l[r] > 1e-6f))
                for (u32 c = 0; c < 3; ++c)
                    S[b].m_stModel.m[r][c] /= l[r];
        }
        S[b].m_stRowLengths = {l[0], l[1], l[2]};
    }
    // The offsets to the parents must be taken before the chain turns, while both matrices still
    // hold the incoming pose. Each parent is inverted once, however many children share it.
    if (bCarry)
        for (u32 b = 0; b < n; ++b) {
            const u32 p = parentOf(b);
            if (S[b].m_ucListed || p == SKL_C_ucNoBone)
                continue;
            if (!S[p].m_ucInverse) {
                MTH_fn_pInvertOrthoMatrix(&S[p].m_stModel, &S[p].m_stFrame);
                S[p].m_ucInverse = 1;
            }
            MTH_fn_vMulAffine(&S[b].m_stModel, &S[p].m_stFrame, &S[b].m_stRelative);
        }

    MTH_st_Matrix stReference;
    const MTH_st_Matrix* pstReference = nullptr;
    const MTH_st_Matrix* pstWorld = GAO_fn_pstGetMatrix(o);
    // World positions are brought into model space through the inverse of the object's matrix.
    // Without a matrix they are used as they stand.
    if (ucMode == SKL_C_ucSpaceWorld && pstWorld) {
        MTH_fn_vInvert4x4(pstWorld, &stReference);
        pstReference = &stReference;
    }
    // The template's own function wins over its operation code. When neither gives one, no bone is
    // turned, but the palette is still rewritten.
    SKL_tdpfn_vJointOperation pfn =
        pstTemplate->m_pfnOperation ? pstTemplate->m_pfnOperation : SKL_fn_pfnJointOperation(pstTemplate->m_ucOperation);
    for (u32 i = 0; i < ucCount && pfn; ++i) {
        const u32 b = pucBones[i];
        if (b >= n || B[b].m_ucByte2 != SKL_C_ucChainBoneType)
            continue;
        MTH_st_Matrix& M = S[b].m_stModel;
        MTH_st_Matrix F = M;
        // F is the bone's matrix in the axes this entry allows, with the requested position as its
        // translation. The operation changes F, which is then turned back into the bone's own
        // axes.
        SKL_fn_vToJointFrame(&F, &M, puwAxes[i]);
        MTH_st_Vector3 t = pstPositions[i];
        if (pstReference)
            MTH_fn_vTransformPoint(pstReference, &pstPositions[i], &t);
        MTH_fn_vSetRow(&F, 3, &t);
        // Each bone gets a fresh copy of the template, so nothing the operation writes into the
        // request reaches the next bone.
        SKL_st_BoneRequest r = *pstTemplate;
        r.m_stFirst = pstDirections[i];
        r.m_fSpeed = 0.0f;
        pfn(&r, &F, nullptr, pstReference);
        SKL_fn_vFromJointFrame(&F, &M, puwAxes[i]);
        M.m[3][0] = F.m[3][0], M.m[3][1] = F.m[3][1], M.m[3][2] = F.m[3][2];
        const u32 p = parentOf(b);
        // The result is relative to the parent here, so it is multiplied by the parent's current
        // matrix. A listed parent must therefore come before its child in the list, or the child
        // is placed by the parent's old pose. The copy keeps the input apart from the output.
        if (ucMode == SKL_C_ucSpaceParent && p != SKL_C_ucNoBone) {
            const MTH_st_Matrix local = M;
            MTH_fn_vMulAffine(&local, &S[p].m_stModel, &M);
        }
    }
    // Bones outside the list follow their parents with the offset stored earlier. Ascending order
    // lets a turn reach grandchildren, since each parent is final before its children read it.
    if (bCarry)
        for (u32 b = 0; b < n; ++b) {
            const u32 p = parentOf(b);
            if (!S[b].m_ucListed && p != SKL_C_ucNoBone)
                MTH_fn_vMulAffine(&S[b].m_stRelative, &S[p].m_stModel, &S[b].m_stModel);
        }
    for (u32 b = 0; b < n; ++b) {
        if (!(ucFlags & SKL_C_ucChainKeepUnit))
            ScaleRows(&S[b].m_stModel, S[b].m_stRowLengths);
        SKL_fn_vPaletteFromModel(&B[b], &S[b].m_stModel, &P[b]);
    }
    return 1;
}
