/*
 * Edits a skeleton's pose in model space by unpacking the draw palette into working matrices and
 * packing the results back. The order is begin, mark the needed bones, sample, let the controllers
 * change model matrices, then write. Flag bytes in the cache link these steps: sampling follows
 * the needed bit down the hierarchy, while the lookups and the write-back follow the modified bit.
 * The passes run in rising bone index and rely on a parent having a lower index than its child, so
 * one sweep reaches a whole subtree.
 */
#include "engine/animation/skl_pose_cache.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"

namespace {

MTH_st_Matrix Identity()
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    return m;
}

}  // namespace

void SKL_fn_vModelFromPalette(const GDRV_st_Bone* pstBone, const MTH_st_Matrix* pstEntry, MTH_st_Matrix* pstModel)
{
    MTH_st_Matrix t;
    MTH_fn_vTransposeMatrix(pstEntry, &t);
    // The entry, transposed back, is the inverse bind followed by the model matrix, so putting the
    // bind matrix in front cancels the inverse and leaves the model.
    MTH_fn_vMulAffine(&pstBone->m_stModel, &t, pstModel);
}

void SKL_fn_vPaletteFromModel(const GDRV_st_Bone* pstBone, const MTH_st_Matrix* pstModel, MTH_st_Matrix* pstEntry)
{
    MTH_fn_vMulMatrixTransposed(&pstBone->m_stSecond, pstModel, pstEntry);
}

void SKL_fn_vMarkPoseMoved(GAO_st_GameObject* pstObject)
{
    if (pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulDynamics) && pstObject->m_pstDynamics &&
        pstObject->m_pstDynamics->m_ucKind == 0)
        pstObject->m_pstDynamics->m_stInstances.m_ucPoseDirty = 1;
}

SKL_st_PoseCache* SKL_fn_pstBeginPoseCache(GAO_st_GameObject* pstObject, SKL_st_PoseCache* c)
{
    c->m_pstObject = pstObject;
    GAO_st_Visual* v = pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulVisual) ? pstObject->m_pstVisual : nullptr;
    c->m_pstVisual = v;
    c->m_pstSkeleton = v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
    c->m_pstBones = c->m_pstSkeleton ? c->m_pstSkeleton->m_astBones : nullptr;
    // The visual's own palette when it has one, else the one it draws with.
    GAO_st_MatrixPalette* p = v ? (v->m_pstPalette ? v->m_pstPalette : v->m_pstExternalPalette) : nullptr;
    c->m_pstPalette = p ? p->m_pstBoneMatrices : nullptr;
    // The count is the smaller of skeleton and palette, for example 40 for 60 bones over 40
    // entries. A missing skeleton, bone array or palette gives 0, which makes the later loops do
    // nothing.
    u32 n = c->m_pstSkeleton && c->m_pstBones ? c->m_pstSkeleton->m_ucBoneCount : 0;
    if (!c->m_pstPalette)
        n = 0;
    else if (p->m_ucBoneCount < n)
        n = p->m_ucBoneCount;
    c->m_ulBoneCount = n;
    // Only the flags are reset. The matrix arrays keep whatever they held, so a bone's matrices
    // mean nothing until sampling has filled them.
    for (u8& f : c->m_aucBoneFlags)
        f = 0;
    const MTH_st_Matrix* m = pstObject ? GAO_fn_pstGetMatrix(pstObject) : nullptr;
    c->m_pstObjectMatrix = m;
    c->m_stInverseObjectRotation = Identity();
    if (m) {
        MTH_st_Matrix r = *m;
        r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
        MTH_fn_vNormalizeRows(&r);
        // A singular placement leaves the identity (the inverse's own rule).
        MTH_fn_vInvert3x3(&c->m_stInverseObjectRotation, &r);
    }
    return c;
}

void SKL_fn_vSamplePoseCache(SKL_st_PoseCache* c)
{
    u8* f = c->m_aucBoneFlags;
    for (u32 i = 0; i < c->m_ulBoneCount; ++i) {
        const u8 p = c->m_pstBones[i].m_ucParent;
        // Parents precede children; a parent index at or after the bone
        // cannot have been placed and makes the bone a root.
        const bool bRoot = p == SKL_C_ucNoBone || p >= i;
        // A bone is taken when it is needed or its parent was taken. With bone 3 needed, child 7
        // and grandchild 9 follow in the same sweep.
        if (!(f[i] & SKL_C_ucBoneNeeded) && (bRoot || !(f[p] & SKL_C_ucBoneSampled)))
            continue;
        f[i] |= SKL_C_ucBoneSampled;
        SKL_fn_vModelFromPalette(&c->m_pstBones[i], &c->m_pstPalette[i], &c->m_astModel[i]);
        if (bRoot) {
            c->m_astLocal[i] = Identity();
            continue;
        }
        if (!(f[p] & SKL_C_ucBoneInverse)) {
            // A parent outside the sampled set is unpacked just for its inverse. It stays
            // unmarked, since the sampled bit would draw its remaining children into the set.
            if (!(f[p] & SKL_C_ucBoneSampled))
                SKL_fn_vModelFromPalette(&c->m_pstBones[p], &c->m_pstPalette[p], &c->m_astModel[p]);
            MTH_fn_pInvertOrthoMatrix(&c->m_astModel[p], &c->m_astInverseModel[p]);
            f[p] |= SKL_C_ucBoneInverse;
        }
        MTH_fn_vMulAffine(&c->m_astModel[i], &c->m_astInverseModel[p], &c->m_astLocal[i]);
    }
}

// Rebuilds from m_astLocal, so the bone and those between it and the modified ancestor must have
// been sampled. On false the model matrix is left as it was.
bool SKL_fn_pstGetBoneModelMatrix(SKL_st_PoseCache* c, u8 b)
{
    // Each step goes to a parent of lower index, so the walk ends.
    if (b == SKL_C_ucNoBone || b >= c->m_ulBoneCount)
        return false;
    // A modified bone's own matrix is taken as it stands, even if an ancestor changed too; the
    // write-back reconciles the two.
    if (c->m_aucBoneFlags[b] & SKL_C_ucBoneModified)
        return true;
    const u8 p = c->m_pstBones[b].m_ucParent;
    if (p == SKL_C_ucNoBone || p >= b)
        return false;
    if ((c->m_aucBoneFlags[p] & SKL_C_ucBoneModified) || SKL_fn_pstGetBoneModelMatrix(c, p)) {
        MTH_fn_vMulAffine(&c->m_astLocal[b], &c->m_astModel[p], &c->m_astModel[b]);
        return true;
    }
    return false;
}

namespace {

enum : u8 { kNotAsked = 0, kUnchanged = 1, kUpdated = 2 };

// The walk of SKL_fn_pstGetBoneModelMatrix, each bone's answer kept for the
// other bones of the batch.
bool UpdateOnce(SKL_st_PoseCache* c, u8 b, u8* pucAnswer)
{
    if (b == SKL_C_ucNoBone || b >= c->m_ulBoneCount)
        return false;
    // Answers hold only while no flag or matrix is edited between bones. If 12 and 14 share parent
    // 10, the second walk stops at 10.
    if (pucAnswer[b] != kNotAsked)
        return pucAnswer[b] == kUpdated;
    bool bUpdated = (c->m_aucBoneFlags[b] & SKL_C_ucBoneModified) != 0;
    const u8 p = c->m_pstBones[b].m_ucParent;
    if (!bUpdated && p != SKL_C_ucNoBone && p < b &&
        ((c->m_aucBoneFlags[p] & SKL_C_ucBoneModified) || UpdateOnce(c, p, pucAnswer))) {
        MTH_fn_vMulAffine(&c->m_astLocal[b], &c->m_astModel[p], &c->m_astModel[b]);
        bUpdated = true;
    }
    pucAnswer[b] = bUpdated ? kUpdated : kUnchanged;
    return bUpdated;
}

}  // namespace

void SKL_fn_vGetBoneModelMatrices(SKL_st_PoseCache* c, const u8* pucBones, u32 ulCount)
{
    u8 aucAnswer[SKL_C_ulCacheBones] = {};
    for (u32 i = 0; i < ulCount; ++i)
        UpdateOnce(c, pucBones[i], aucAnswer);
}

void SKL_fn_vWritePoseCache(SKL_st_PoseCache* c)
{
    u8* f = c->m_aucBoneFlags;
    bool bWritten = false;
    for (u32 i = 0; i < c->m_ulBoneCount; ++i) {
        const u8 p = c->m_pstBones[i].m_ucParent;
        const bool bRoot = p == SKL_C_ucNoBone || p >= i;
        if (!(f[i] & SKL_C_ucBoneModified) && (bRoot || !(f[p] & SKL_C_ucBoneModified)))
            continue;
        // Passing the bit on makes this bone's children, which come later, be rewritten as well.
        f[i] |= SKL_C_ucBoneModified;
        if (!bRoot) {
            MTH_st_Matrix& m = c->m_astModel[i];
            // Decides which half of the edited matrix survives. A non-root bone that is modified
            // but has neither set bit, or was not marked needed, is replaced by its local pose
            // under the parent's final matrix.
            const u8 ucSet = (f[i] & SKL_C_ucBoneNeeded) ? f[i] & (SKL_C_ucBoneRotationSet | SKL_C_ucBonePositionSet) : 0;
            if (ucSet != (SKL_C_ucBoneRotationSet | SKL_C_ucBonePositionSet)) {
                MTH_st_Matrix follow;
                MTH_fn_vMulAffine(&c->m_astLocal[i], &c->m_astModel[p], &follow);
                if (ucSet == SKL_C_ucBoneRotationSet) {
                    // The rotation stays; the position follows the parent.
                    m.m[3][0] = follow.m[3][0], m.m[3][1] = follow.m[3][1], m.m[3][2] = follow.m[3][2];
                } else if (ucSet == SKL_C_ucBonePositionSet) {
                    follow.m[3][0] = m.m[3][0], follow.m[3][1] = m.m[3][1], follow.m[3][2] = m.m[3][2];
                    m = follow;
                } else {
                    m = follow;
                }
            }
        }
        SKL_fn_vPaletteFromModel(&c->m_pstBones[i], &c->m_astModel[i], &c->m_pstPalette[i]);
        bWritten = true;
    }
    if (bWritten)
        SKL_fn_vMarkPoseMoved(c->m_pstObject);
    f[0] &= SKL_C_ucCacheRotated;
}
