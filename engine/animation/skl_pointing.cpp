/*
 * Turns bones of a pose cache toward a target, or gives them another bone's orientation. Each
 * controller marks the bones it needs in one step; in another, vApply asks the cache for their
 * model matrices, rewrites the rotation rows in place and flags the bone as changed. Aim and
 * look-at share one routine that swings a chosen row onto a direction and rebuilds the other two;
 * look-at first mixes two targets and may clamp the direction in the parent's frame. Those two
 * leave unit rows, while the orientation copy puts the bone's own row scale back.
 */
#include "engine/animation/skl_pointing.h"

#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

#include <cmath>
#include <initializer_list>
#include <new>

namespace {

constexpr f32 kShortRow = 0.0001f;
constexpr u8 kRotationSet = SKL_C_ucBoneModified | SKL_C_ucBoneRotationSet;

MTH_st_Vector3 Row(const f32* p) { return MTH_st_Vector3{p[0], p[1], p[2]}; }
void SetRow(f32* p, const MTH_st_Vector3& v) { p[0] = v.x, p[1] = v.y, p[2] = v.z; }
MTH_st_Vector3 Position(const MTH_st_Matrix& m) { return MTH_fn_stGetRow(&m, 3); }

bool InCache(const SKL_st_PoseCache* c, u8 ucBone) { return ucBone < c->m_ulBoneCount; }

void Mark(SKL_st_PoseCache* c, u8 ucBone)
{
    if (InCache(c, ucBone))
        c->m_aucBoneFlags[ucBone] |= SKL_C_ucBoneNeeded;
}

u32 ListBones(u8* pucBones, u32 ulRoom, std::initializer_list<u8> bones)
{
    u32 n = 0;
    // What does not fit is left out, and the count returned is the number written: two bones into
    // room for one give 1.
    for (u8 b : bones)
        if (n < ulRoom)
            pucBones[n++] = b;
    return n;
}

// The rows (a, b, c) of a model matrix for an axis code: (X, Y, Z), (Y, Z, X)
// or (Z, X, Y), so that c x a = b and a x b = c.
void AxisRows(MTH_st_Matrix* m, u32 ulAxis, f32** a, f32** b, f32** c)
{
    *a = m->m[ulAxis];
    *b = m->m[(ulAxis + 1) % 3];
    *c = m->m[(ulAxis + 2) % 3];
}

}  // namespace

// ---------------------------------------------------------------- shared operations

bool SKL_fn_bBoneWorldMatrix(GAO_st_GameObject* o, u8 ucBone, MTH_st_Matrix* pstOut)
{
    // The object must not be null. On a false return pstOut is left unwritten, so the caller needs
    // its own fallback.
    const GAO_st_Visual* v = (o->m_ulIdentityFlags & GAO_C_ulVisual) ? o->m_pstVisual : nullptr;
    const GDRV_st_Skeleton* k = v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
    const GAO_st_MatrixPalette* p = v ? (v->m_pstPalette ? v->m_pstPalette : v->m_pstExternalPalette) : nullptr;
    if (!k || !p || !p->m_pstBoneMatrices || ucBone >= k->m_ucBoneCount || ucBone >= p->m_ucBoneCount)
        return false;
    MTH_st_Matrix model, placement;
    SKL_fn_vModelFromPalette(&k->m_astBones[ucBone], &p->m_pstBoneMatrices[ucBone], &model);
    GAO_fn_vGetWorldMatrix(&placement, o);
    MTH_fn_vMulAffine(&model, &placement, pstOut);
    return true;
}

bool SKL_fn_bAlignAxis(f32* pfA, const MTH_st_Vector3* pstD, f32* pfB, f32* pfC)
{
    // The work is done on copies, so a false return leaves the caller's rows untouched.
    MTH_st_Vector3 a = Row(pfA), b = Row(pfB), c = Row(pfC), d = *pstD;
    if (MTH_fn_fNorm(&a) < kShortRow || MTH_fn_fNorm(&b) < kShortRow || MTH_fn_fNorm(&c) < kShortRow)
        return false;
    // A target on the bone itself gives no direction to turn to.
    if (!(MTH_fn_fNorm(&d) >= kShortRow))
        return false;
    MTH_st_Quaternion q;
    MTH_fn_vRotationBetween(&d, &a, &q);
    a = d;
    MTH_fn_vQuatRotateVector(&b, &q);
    MTH_fn_vQuatRotateVector(&c, &q);
    // Row a stays on the new direction while b is rebuilt as c x a and c as a x b. This removes
    // any skew, and the normalising below takes the scale off all three rows.
    MTH_fn_vCross(&c, &a, &b);
    MTH_fn_vCross(&a, &b, &c);
    MTH_fn_vNormalize(&a);
    MTH_fn_vNormalize(&b);
    MTH_fn_vNormalize(&c);
    SetRow(pfA, a);
    SetRow(pfB, b);
    SetRow(pfC, c);
    return true;
}

// With M the identity, plane 0 and limits 0.8 to 1, the vector (3, 4, 0) has in-plane length 5 and
// cosine 0.6. The cosine is raised to 0.8 and the sine becomes 0.6, giving (4, 3, 0). True is
// returned only when a limit acted.
bool SKL_fn_bClampCone(u32 ulPlane, const MTH_st_Matrix* M, MTH_st_Vector3* v, f32 fMinCos, f32 fMaxCos)
{
    if (ulPlane > 2)
        return false;
    const MTH_st_Vector3 r0 = MTH_fn_stGetRow(M, 0), r1 = MTH_fn_stGetRow(M, 1), r2 = MTH_fn_stGetRow(M, 2);
    f32 xyz[3] = {MTH_fn_fDotProduct(v, &r0), MTH_fn_fDotProduct(v, &r1), MTH_fn_fDotProduct(v, &r2)};
    // The measured component and the other one of the plane's pair.
    static constexpr int kPair[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    f32& fMeasured = xyz[kPair[ulPlane][0]];
    f32& fOther = xyz[kPair[ulPlane][1]];
    // Only the plane's pair is measured and changed; the third component passes through as it was.
    const f32 fLength = std::sqrt(fMeasured * fMeasured + fOther * fOther);
    // Straight across the plane the angle is undefined: nothing to clamp.
    if (!(fLength > 0.0f))
        return false;
    f32 fCos = fMeasured / fLength;
    if (fCos >= fMinCos && fCos <= fMaxCos)
        return false;
    fCos = fCos < fMinCos ? fMinCos : fMaxCos;
    // A limit outside -1 to 1 would make the value under the next square root negative.
    fCos = fCos > 1.0f ? 1.0f : (fCos < -1.0f ? -1.0f : fCos);
    const f32 fSin = std::sqrt(1.0f - fCos * fCos);
    fMeasured = fLength * fCos;
    // The other component keeps its sign, so the vector stops at the limit on the side it came
    // from; zero goes to the positive side.
    fOther = fOther < 0.0f ? -fLength * fSin : fLength * fSin;
    for (int i = 0; i < 3; ++i)
        (&v->x)[i] = xyz[0] * M->m[0][i] + xyz[1] * M->m[1][i] + xyz[2] * M->m[2][i];
    return true;
}

void SKL_fn_vBlendMatrices(const MTH_st_Matrix* A, const MTH_st_Matrix* B, f32 t, MTH_st_Matrix* pstOut)
{
    MTH_st_Matrix ra, rb;
    MTH_fn_vGetRotationPart(A, &ra);
    MTH_fn_vGetRotationPart(B, &rb);
    MTH_st_Quaternion qa, qb, rel;
    MTH_fn_vMatrixToQuaternion(&ra, &qa);
    MTH_fn_vMatrixToQuaternion(&rb, &qb);
    // The turn that takes A's orientation to B's, a fraction t of it applied
    // after A's: t = 0 is A, t = 1 is B.
    const MTH_st_Quaternion qaInverse{-qa.x, -qa.y, -qa.z, qa.w};
    // Negating x, y and z gives the inverse only for a unit quaternion, hence the need to start
    // from pure rotations.
    MTH_fn_vQuatMultiply(&qb, &qaInverse, &rel);
    MTH_st_Quaternion q = qa;
    MTH_fn_vQuatApplyPartial(&q, &rel, &t);
    // The result is built in a local, so pstOut may be the same matrix as A or B, which are read
    // until the loop below ends.
    MTH_st_Matrix out;
    MTH_fn_vQuatToMatrix(&out, &q, true);
    MTH_fn_vOrthonormalize(&out);
    for (int r = 0; r < 3; ++r) {
        // Row scales are mixed linearly, apart from the turn: lengths 1 and 3 at t = 0.25 give
        // 1.5.
        const f32 fScale = std::sqrt(MTH_fn_fRowSqrLength(A, r)) * (1.0f - t) + std::sqrt(MTH_fn_fRowSqrLength(B, r)) * t;
        // The whole row carries its scale: scaling only the diagonal element
        // would shear any turned row.
        for (int c = 0; c < 3; ++c)
            out.m[r][c] *= fScale;
        out.m[r][3] = 0.0f;
        out.m[3][r] = A->m[3][r] * (1.0f - t) + B->m[3][r] * t;
    }
    out.m[3][3] = 1.0f;
    *pstOut = out;
}

// ---------------------------------------------------------------- aim

void SKL_cl_AimController::vSet(u8 ucBone, u8 ucTargetBone, u32 ulAxisCode)
{
    m_ucBone = ucBone;
    m_ucTargetBone = ucTargetBone;
    // The low two bits choose the aimed row; a value of 3 there makes vApply do nothing.
    m_ucAxisBits = u8(ulAxisCode & 0x7);
}

void SKL_cl_AimController::vMarkBones(SKL_st_PoseCache* c)
{
    Mark(c, m_ucBone);
    Mark(c, m_ucTargetBone);
}

u32 SKL_cl_AimController::ulListBones(u8* pucBones, u32 ulRoom) const
{
    return ListBones(pucBones, ulRoom, {m_ucBone, m_ucTargetBone});
}

// The weight is not read: an aim acts fully while it is selected.
void SKL_cl_AimController::vApply(SKL_st_PoseCache* c)
{
    const u32 ulAxis = m_ucAxisBits & 0x3;
    if (ulAxis == 3 || !InCache(c, m_ucBone) || !InCache(c, m_ucTargetBone))
        return;
    // The returned pointers are not needed; the calls come first because the matrices are read
    // straight from m_astModel below.
    SKL_fn_pstGetBoneModelMatrix(c, m_ucBone);
    SKL_fn_pstGetBoneModelMatrix(c, m_ucTargetBone);
    MTH_st_Matrix& m = c->m_astModel[m_ucBone];
    const MTH_st_Vector3 from = Position(m), to = Position(c->m_astModel[m_ucTargetBone]);
    MTH_st_Vector3 d;
    MTH_fn_vSubVector(&to, &from, &d);
    // The negated test also turns away a NaN length, which a plain less-than would let through.
    if (!(MTH_fn_fNorm(&d) >= kShortRow))
        return;
    MTH_fn_vNormalize(&d);
    if (m_ucAxisBits & C_ucAwayFromTarget)
        d = MTH_st_Vector3{-d.x, -d.y, -d.z};
    f32 *a, *b, *cc;
    AxisRows(&m, ulAxis, &a, &b, &cc);
    // The row pointers lead into the cache's own matrix, so the bone is turned in place; the flags
    // are set only if the turn happened.
    if (SKL_fn_bAlignAxis(a, &d, b, cc))
        c->m_aucBoneFlags[m_ucBone] |= kRotationSet;
}

// ---------------------------------------------------------------- look-at

SKL_cl_LookAtController::~SKL_cl_LookAtController()
{
    vDropTarget(0);
    vDropTarget(1);
}

void SKL_cl_LookAtController::vDropTarget(u32 i)
{
    // Target 1 uses the bit next to target 0's. An owner target was taken without a hold, so it is
    // not released either.
    const u8 ucOwnerBit = u8(C_ucTarget0IsOwner << i);
    GAO_st_GameObject* o = m_apTargetObject[i];
    m_apTargetObject[i] = nullptr;
    if (o && !(m_ucLookBits & ucOwnerBit))
        GAO_fn_lRelease(o, 0);
    m_ucLookBits &= u8(~ucOwnerBit);
}

void SKL_cl_LookAtController::vSetBoneAndAxes(u8 ucBone, u32 ulLookAxis, u32 ulSecondAxis)
{
    m_ucBone = ucBone;
    // Bits 0 and 1 hold the look axis, bits 2 and 3 the second; the upper four bits are kept. Axes
    // 0 and 2 give a low half of 8.
    m_ucLookBits = u8((m_ucLookBits & 0xF0) | (ulLookAxis & 0x3) | ((ulSecondAxis & 0x3) << 2));
}

void SKL_cl_LookAtController::vSetTargetPoint(u32 i, const MTH_st_Vector3* pstPoint, bool bDetach)
{
    if (i > 1 || !pstPoint)
        return;
    // Without bDetach an existing object stays the target and the point becomes an offset in that
    // object's space, used only when no target bone is found.
    if (bDetach || !m_apTargetObject[i])
        vDropTarget(i);
    m_astTargetPoint[i] = *pstPoint;
}

void SKL_cl_LookAtController::vSetTargetObject(u32 i, GAO_st_GameObject* o, u8 ucBone, bool bIsOwner)
{
    if (i > 1)
        return;
    // Taken before the old one goes, so setting the same object again never
    // drops its last hold.
    // One whose count is full is not looked at: the target stays as it was.
    if (o && !bIsOwner && !GAO_fn_bHoldObject(o))
        return;
    // The old target goes before the new owner bit is set, because dropping clears that bit.
    vDropTarget(i);
    if (!o) {
        // Passing no object for either target suspends the whole controller; giving an object to
        // either one lifts this again.
        m_ucFlags |= C_ucSuspended;
        return;
    }
    m_apTargetObject[i] = o;
    if (bIsOwner)
        m_ucLookBits |= u8(C_ucTarget0IsOwner << i);
    m_aucTargetBone[i] = ucBone;
    m_astTargetPoint[i] = MTH_st_Vector3{0, 0, 0};
    m_ucFlags &= u8(~C_ucSuspended);
}

void SKL_cl_LookAtController::vSetMix(f32 fTarget, f32 fTime)
{
    m_fMixTarget = fTarget;
    m_fMixTime = fTime;
    // The mix is target 0's share. With zero time it jumps at once instead of waiting for
    // vUpdateWeight to step it.
    if (fTime == 0.0f)
        m_fMix = fTarget;
}

void SKL_cl_LookAtController::vSetClamp(u32 ulClamp, u32 ulPlane, f32 fMinCos, f32 fMaxCos)
{
    if (ulClamp > 1)
        return;
    // Each clamp has two bits: clamp 1 with plane 2 stores 8. Planes above 3 become 3, which
    // vApply takes as no clamp.
    const u32 ulShift = ulClamp * 2;
    m_ucClampPlanes = u8((m_ucClampPlanes & ~(0x3u << ulShift)) | ((ulPlane > 3 ? 3u : ulPlane) << ulShift));
    (ulClamp ? m_fClamp2Min : m_fClamp1Min) = fMinCos;
    (ulClamp ? m_fClamp2Max : m_fClamp1Max) = fMaxCos;
}

bool SKL_cl_LookAtController::bClampActed(u32 ulClamp) const
{
    // The answer dates from the last vApply that got as far as the clamps; an early return there
    // leaves older bits standing.
    return ulClamp < 2 && (m_ucLookBits & u8(C_ucClamp1Acted << ulClamp));
}

void SKL_cl_LookAtController::vUpdateWeight(f32 fDt)
{
    SKL_cl_JointController::vUpdateWeight(fDt);
    SKL_fn_vStepWeight(&m_fMixTime, m_fMixTarget, &m_fMix, fDt);
    vEnableFromWeight();
}

void SKL_cl_LookAtController::vMarkBones(SKL_st_PoseCache* c)
{
    if (!InCache(c, m_ucBone))
        return;
    Mark(c, m_ucBone);
    // The parent is marked because its model matrix is the frame the clamps measure in.
    Mark(c, c->m_pstBones[m_ucBone].m_ucParent);
}

u32 SKL_cl_LookAtController::ulListBones(u8* pucBones, u32 ulRoom) const
{
    return ListBones(pucBones, ulRoom, {m_ucBone});
}

MTH_st_Vector3 SKL_cl_LookAtController::stTargetInModel(const SKL_st_PoseCache* c, u32 i) const
{
    MTH_st_Vector3 w = m_astTargetPoint[i];
    if (GAO_st_GameObject* o = m_apTargetObject[i]) {
        // A bone the target does not have looks at its placement.
        MTH_st_Matrix bone;
        if (m_aucTargetBone[i] != SKL_C_ucNoBone && SKL_fn_bBoneWorldMatrix(o, m_aucTargetBone[i], &bone)) {
            w = Position(bone);
        } else {
            MTH_st_Matrix placement;
            GAO_fn_vGetWorldMatrix(&placement, o);
            MTH_fn_vTransformPoint(&placement, &m_astTargetPoint[i], &w);
        }
    }
    // Into the owner's model space: relative to the owner, then its turn
    // taken off. Without the first step every owner away from the origin
    // would look past its target.
    MTH_st_Matrix owner;
    GAO_fn_vGetWorldMatrix(&owner, c->m_pstObject);
    const MTH_st_Vector3 ownerPosition = Position(owner);
    MTH_st_Vector3 rel, model;
    MTH_fn_vSubVector(&w, &ownerPosition, &rel);
    MTH_fn_vTransformVector(&c->m_stInverseObjectRotation, &rel, &model);
    return model;
}

void SKL_cl_LookAtController::vApply(SKL_st_PoseCache* c)
{
    // The second axis only has to be valid and differ from the look axis; AxisRows derives the
    // other two rows from the look axis.
    const u32 ulLook = m_ucLookBits & 0x3, ulSecond = (m_ucLookBits >> 2) & 0x3;
    if (ulLook == 3 || ulSecond == 3 || ulLook == ulSecond || !InCache(c, m_ucBone) || !c->m_pstObject)
        return;
    SKL_fn_pstGetBoneModelMatrix(c, m_ucBone);
    MTH_st_Matrix& m = c->m_astModel[m_ucBone];
    const MTH_st_Vector3 t0 = stTargetInModel(c, 0), t1 = stTargetInModel(c, 1), from = Position(m);
    // A mix of 0.25 places the point a quarter of the way from target 1 to target 0.
    const MTH_st_Vector3 p{t1.x * (1.0f - m_fMix) + t0.x * m_fMix, t1.y * (1.0f - m_fMix) + t0.y * m_fMix,
                           t1.z * (1.0f - m_fMix) + t0.z * m_fMix};
    MTH_st_Vector3 d;
    MTH_fn_vSubVector(&p, &from, &d);
    if (!(MTH_fn_fNorm(&d) >= kShortRow))
        return;
    MTH_fn_vNormalize(&d);

    // The clamps work in the parent's frame; a root measures in model space.
    MTH_st_Matrix frame;
    MTH_fn_vSetIdentity(&frame);
    const u8 ucParent = c->m_pstBones[m_ucBone].m_ucParent;
    if (InCache(c, ucParent)) {
        SKL_fn_pstGetBoneModelMatrix(c, ucParent);
        frame = c->m_astModel[ucParent];
    }
    m_ucLookBits &= u8(~(C_ucClamp1Acted | C_ucClamp2Acted));
    const u32 ulPlane1 = m_ucClampPlanes & 0x3, ulPlane2 = (m_ucClampPlanes >> 2) & 0x3;
    if (ulPlane1 < 3 && SKL_fn_bClampCone(ulPlane1, &frame, &d, m_fClamp1Min, m_fClamp1Max))
        m_ucLookBits |= C_ucClamp1Acted;
    // The second clamp works on the direction the first one left, so their order matters when both
    // act.
    if (ulPlane2 < 3 && SKL_fn_bClampCone(ulPlane2, &frame, &d, m_fClamp2Min, m_fClamp2Max))
        m_ucLookBits |= C_ucClamp2Acted;

    f32 *a, *b, *cc;
    AxisRows(&m, ulLook, &a, &b, &cc);
    const f32 w = m_fWeight;
    // The row is blended linearly toward d, and SKL_fn_bAlignAxis makes it unit length: (1, 0, 0)
    // toward (0, 1, 0) at 0.5 ends at 45 degrees. Opposite unit directions at 0.5 cancel to zero,
    // and the bone is left as it was.
    const MTH_st_Vector3 dw{a[0] + (d.x - a[0]) * w, a[1] + (d.y - a[1]) * w, a[2] + (d.z - a[2]) * w};
    if (SKL_fn_bAlignAxis(a, &dw, b, cc))
        c->m_aucBoneFlags[m_ucBone] |= kRotationSet;
}

// ---------------------------------------------------------------- orientation copy

void SKL_cl_OrientationCopyController::vSet(u8 ucBone, u8 ucSourceBone)
{
    m_ucBone = ucBone;
    m_ucSourceBone = ucSourceBone;
}

void SKL_cl_OrientationCopyController::vMarkBones(SKL_st_PoseCache* c)
{
    Mark(c, m_ucBone);
    Mark(c, m_ucSourceBone);
}

u32 SKL_cl_OrientationCopyController::ulListBones(u8* pucBones, u32 ulRoom) const
{
    return ListBones(pucBones, ulRoom, {m_ucBone, m_ucSourceBone});
}

void SKL_cl_OrientationCopyController::vApply(SKL_st_PoseCache* c)
{
    if (!InCache(c, m_ucBone) || !InCache(c, m_ucSourceBone))
        return;
    SKL_fn_pstGetBoneModelMatrix(c, m_ucBone);
    SKL_fn_pstGetBoneModelMatrix(c, m_ucSourceBone);
    MTH_st_Matrix& m = c->m_astModel[m_ucBone];
    // Row lengths are read before the rows are overwritten: at full weight, a bone row of length 2
    // with source row (0, 1, 0) ends as (0, 2, 0).
    f32 afScale[3];
    for (int r = 0; r < 3; ++r)
        afScale[r] = std::sqrt(MTH_fn_fRowSqrLength(&m, r));
    MTH_st_Matrix own, source, R;
    MTH_fn_vGetRotationPart(&m, &own);
    MTH_fn_vGetRotationPart(&c->m_astModel[m_ucSourceBone], &source);
    // Below full weight the two turns are blended, with 0 giving the bone's own; from 1 upward the
    // source is taken exactly. The translation in R is not copied, so the bone's position stays.
    if (m_fWeight < 1.0f)
        SKL_fn_vBlendMatrices(&own, &source, m_fWeight, &R);
    else
        R = source;
    // The bone keeps its own scale on each row; only its turn changes.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            m.m[r][k] = R.m[r][k] * afScale[r];
    c->m_aucBoneFlags[m_ucBone] |= kRotationSet;
}

// ---------------------------------------------------------------- makers

SKL_cl_JointController* SKL_fn_pCreateAimController() { return new (std::nothrow) SKL_cl_AimController; }
// The nothrow form yields null when memory runs out, so the caller must test the result.
SKL_cl_JointController* SKL_fn_pCreateLookAtController() { return new (std::nothrow) SKL_cl_LookAtController; }
SKL_cl_JointController* SKL_fn_pCreateOrientationCopyController()
{
    return new (std::nothrow) SKL_cl_OrientationCopyController;
}
