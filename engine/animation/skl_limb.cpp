#include "engine/animation/skl_limb.h"

#include "engine/animation/skl_controller_bones.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_pointing.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

#include <cmath>
#include <new>

namespace {

constexpr f32 kShortSegment = 0.001f;
constexpr f32 kNull = 0.0001f;
constexpr u8 kWholeMatrixSet = SKL_C_ucBoneModified | SKL_C_ucBoneRotationSet | SKL_C_ucBonePositionSet;
constexpr u32 kNoRow = 3;

// The row kept when the end bone's rows are re-orthogonalised, by the low
// four end bits (0 and 1 take no row from the target and are never rebuilt).
constexpr u32 kKeptRow[16] = {kNoRow, kNoRow, 0, kNoRow, 1, kNoRow, 0, kNoRow, 2, 2, kNoRow, kNoRow, 1, 1, 0, 0};

MTH_st_Vector3 Position(const MTH_st_Matrix& m) { return MTH_fn_stGetRow(&m, 3); }

MTH_st_Vector3 Sub(const MTH_st_Vector3& a, const MTH_st_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MTH_st_Vector3 AddScaled(const MTH_st_Vector3& a, const MTH_st_Vector3& b, f32 s)
{
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

void RowLengths(const MTH_st_Matrix& m, f32* pfOut)
{
    for (int r = 0; r < 3; ++r)
        pfOut[r] = std::sqrt(MTH_fn_fRowSqrLength(&m, r));
}

// The whole row carries its length, as the matrix blend does: scaling only
// the diagonal element would shear every turned row.
void ScaleRows(MTH_st_Matrix* m, const f32* pfLengths)
{
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            m->m[r][k] *= pfLengths[r];
}

// Turns row ulRow of m toward d, carrying the other two rows.
bool Aim(MTH_st_Matrix* m, u32 ulRow, const MTH_st_Vector3& d)
{
    return SKL_fn_bAlignAxis(m->m[ulRow], &d, m->m[(ulRow + 1) % 3], m->m[(ulRow + 2) % 3]);
}

MTH_st_Vector3 Direction(f32* pRow) { return MTH_st_Vector3{pRow[0], pRow[1], pRow[2]}; }

}  // namespace

// ---------------------------------------------------------------- shared steps

void SKL_fn_vWorldToModel(const SKL_st_PoseCache* c, const MTH_st_Matrix* pstWorld, MTH_st_Matrix* pstModel)
{
    // Relative to the owner, then its turn undone: the inverse placement
    // without its scale, as the look-at takes its points.
    MTH_st_Matrix inverse = c->m_stInverseObjectRotation;
    if (c->m_pstObject) {
        MTH_st_Matrix owner;
        GAO_fn_vGetWorldMatrix(&owner, c->m_pstObject);
        const MTH_st_Vector3 p = Position(owner);
        MTH_st_Vector3 q;
        MTH_fn_vTransformVector(&inverse, &p, &q);
        inverse.m[3][0] = -q.x, inverse.m[3][1] = -q.y, inverse.m[3][2] = -q.z;
    }
    MTH_fn_vMulAffine(pstWorld, &inverse, pstModel);
}

bool SKL_fn_bClampLimbReach(SKL_st_PoseCache* c, const SKL_cl_LimbController* pLimb, MTH_st_Matrix* pstT,
                            MTH_st_Vector3* pstPull)
{
    *pstPull = MTH_st_Vector3{0, 0, 0};
    if (!pLimb->bBonesInCache(c))
        return false;
    const MTH_st_Vector3 u = Position(c->m_astModel[pLimb->m_ucUpperBone]);
    const MTH_st_Vector3 m = Position(c->m_astModel[pLimb->m_ucMiddleBone]);
    const MTH_st_Vector3 e = Position(c->m_astModel[pLimb->m_ucEndBone]);
    MTH_st_Vector3 um = Sub(m, u), me = Sub(e, m), ut = Sub(Position(*pstT), u);
    const f32 a = MTH_fn_fNorm(&um), b = MTH_fn_fNorm(&me), d = MTH_fn_fNorm(&ut);
    f32 fTo;
    if (d > a + b)
        fTo = a + b;
    else if (d < std::fabs(a - b))
        fTo = std::fabs(a - b);
    else
        return false;
    // A target on the upper bone gives no line to move it along; the solve
    // refuses it.
    if (!(d > 0.0f))
        return false;
    // Pushed out on the target's own side: the folded limb reaches every
    // direction, so there is no reason to send the end across the joint.
    const MTH_st_Vector3 t = AddScaled(u, ut, fTo / d);
    const bool bBeyond = d > a + b;
    if (bBeyond)
        *pstPull = Sub(t, Position(*pstT));
    MTH_fn_vSetRow(pstT, 3, &t);
    return bBeyond;
}

bool SKL_fn_bOrthogonalizeAround(MTH_st_Vector3* rows, u32 k)
{
    if (k > 2)
        return false;
    MTH_st_Vector3 kept = rows[k];
    if (!(MTH_fn_fNorm(&kept) >= kNull))
        return false;
    MTH_fn_vNormalize(&kept);
    // Rows (k, i, j) in cyclic order, so i = j x k and j = k x i.
    const u32 i = (k + 1) % 3, j = (k + 2) % 3;
    MTH_st_Vector3 fromJ, fromI;
    MTH_fn_vCross(&rows[j], &kept, &fromJ);  // a new row i
    MTH_fn_vCross(&kept, &rows[i], &fromI);  // a new row j
    MTH_st_Vector3 ri, rj;
    if (MTH_fn_fSqrNorm(&fromJ) >= MTH_fn_fSqrNorm(&fromI)) {
        if (!(MTH_fn_fNorm(&fromJ) >= kNull))
            return false;
        ri = fromJ;
        MTH_fn_vNormalize(&ri);
        MTH_fn_vCross(&kept, &ri, &rj);
    } else {
        if (!(MTH_fn_fNorm(&fromI) >= kNull))
            return false;
        rj = fromI;
        MTH_fn_vNormalize(&rj);
        MTH_fn_vCross(&rj, &kept, &ri);
    }
    rows[k] = kept, rows[i] = ri, rows[j] = rj;
    return true;
}

bool SKL_fn_bSolveLimb(SKL_st_PoseCache* c, SKL_cl_LimbController* L, const MTH_st_Matrix* pstT)
{
    const u8 iu = L->m_ucUpperBone, im = L->m_ucMiddleBone, ie = L->m_ucEndBone;
    if (!L->bBonesInCache(c))
        return false;
    // Worked on copies: a solve that stops half way leaves the pose as it was.
    MTH_st_Matrix U = c->m_astModel[iu], M = c->m_astModel[im], E = c->m_astModel[ie];
    const MTH_st_Vector3 u0 = Position(U), m0 = Position(M), e0 = Position(E), t = Position(*pstT);
    MTH_st_Vector3 um = Sub(m0, u0), me = Sub(e0, m0), ut = Sub(t, u0);
    const f32 a = MTH_fn_fNorm(&um), b = MTH_fn_fNorm(&me), d = MTH_fn_fNorm(&ut);
    if (a <= kShortSegment || b <= kShortSegment)
        return false;
    f32 afU[3], afM[3], afE[3];
    RowLengths(U, afU);
    RowLengths(M, afM);
    RowLengths(E, afE);

    // The bend: toward the middle joint across the upper-to-end line, or a
    // pole of the target across the upper-to-target line; mode 3 names no
    // pole and keeps the last direction.
    MTH_st_Vector3 bend{0, 0, 0}, line = ut;
    if (L->m_ucLimbBits & SKL_cl_LimbController::C_ucBendInPose) {
        bend = um;
        line = Sub(e0, u0);
    } else {
        switch (L->ulAxisMode()) {
        case 0: bend = MTH_fn_stGetRow(pstT, 1); break;
        case 1: bend = MTH_fn_stGetRow(pstT, 0), bend = MTH_st_Vector3{-bend.x, -bend.y, -bend.z}; break;
        case 2: bend = MTH_fn_stGetRow(pstT, 0); break;
        default: break;
        }
    }
    const f32 fLine = MTH_fn_fSqrNorm(&line);
    if (fLine > 0.0f)
        bend = AddScaled(bend, line, -MTH_fn_fDotProduct(&bend, &line) / fLine);
    if (MTH_fn_fNorm(&bend) >= kNull) {
        MTH_fn_vNormalize(&bend);
        L->m_stBendDirection = bend;
    } else {
        bend = L->m_stBendDirection;
    }

    // The frame (u, bend, normal) of the bend plane.
    if (!(d >= kNull))
        return false;
    MTH_st_Vector3 u = ut, normal;
    MTH_fn_vNormalize(&u);
    MTH_fn_vCross(&u, &bend, &normal);
    if (!(MTH_fn_fNorm(&normal) >= kNull))
        return false;
    MTH_fn_vNormalize(&normal);
    MTH_fn_vCross(&normal, &u, &bend);

    f32 fCos = (d * d + a * a - b * b) / (2.0f * d * a);
    fCos = fCos > 1.0f ? 1.0f : (fCos < -1.0f ? -1.0f : fCos);
    const f32 fSin = std::sqrt(1.0f - fCos * fCos);
    const MTH_st_Vector3 mp = AddScaled(AddScaled(u0, u, a * fCos), bend, a * fSin);
    MTH_fn_vSetRow(&M, 3, &mp);

    MTH_st_Vector3 endPosition;
    bool bAimed;
    switch (L->ulAxisMode()) {
    case 0:
        bAimed = Aim(&M, 0, Sub(t, mp)) && Aim(&U, 0, Sub(mp, u0));
        endPosition = AddScaled(mp, Direction(M.m[0]), b);
        break;
    case 1:
        bAimed = Aim(&M, 2, Sub(mp, t)) && Aim(&U, 2, Sub(mp, u0));
        endPosition = AddScaled(mp, Direction(M.m[2]), -b);
        break;
    case 2:
        bAimed = Aim(&M, 2, Sub(t, mp)) && Aim(&U, 2, Sub(mp, u0));
        endPosition = AddScaled(mp, Direction(M.m[2]), b);
        break;
    default:
        bAimed = Aim(&M, 0, Sub(u0, mp)) && Aim(&E, 0, Sub(mp, t));
        endPosition = AddScaled(mp, Direction(E.m[0]), -b);
        break;
    }
    if (!bAimed)
        return false;
    ScaleRows(&U, afU);
    ScaleRows(&M, afM);

    // The end bone: rows from the target where the end bits say, else its
    // own; rebuilt around the kept row; lengths of the target (bit 0) or its
    // own.
    const u32 ulBits = L->m_ucEndBits & 0xF;
    MTH_st_Vector3 rows[3];
    f32 afT[3];
    RowLengths(*pstT, afT);
    for (int r = 0; r < 3; ++r)
        rows[r] = (ulBits & (2u << r)) ? MTH_fn_stGetRow(pstT, r) : MTH_fn_stGetRow(&E, r);
    if (kKeptRow[ulBits] != kNoRow)
        SKL_fn_bOrthogonalizeAround(rows, kKeptRow[ulBits]);
    const f32* pfLengths = (ulBits & 1) ? afT : afE;
    for (int r = 0; r < 3; ++r) {
        if (MTH_fn_fNorm(&rows[r]) >= kNull)
            MTH_fn_vNormalize(&rows[r]);
        MTH_fn_vScaleVector(&rows[r], pfLengths[r], &rows[r]);
    }
    MTH_fn_pstMatrixFromAxes(&endPosition, &rows[2], &E, &rows[0], &rows[1]);

    c->m_astModel[iu] = U, c->m_astModel[im] = M, c->m_astModel[ie] = E;
    c->m_aucBoneFlags[iu] |= kWholeMatrixSet;
    c->m_aucBoneFlags[im] |= kWholeMatrixSet;
    c->m_aucBoneFlags[ie] |= kWholeMatrixSet;
    MTH_st_Matrix owner;
    MTH_fn_vSetIdentity(&owner);
    if (c->m_pstObject)
        GAO_fn_vGetWorldMatrix(&owner, c->m_pstObject);
    MTH_fn_vMulAffine(&E, &owner, &L->m_stEndWorld);
    return true;
}

// ---------------------------------------------------------------- the controller

SKL_cl_LimbController::SKL_cl_LimbController()
{
    MTH_fn_vSetIdentity(&m_stTarget);
    MTH_fn_vSetIdentity(&m_stEndWorld);
}

SKL_cl_LimbController::~SKL_cl_LimbController()
{
    vDropTargetObject();
}

void SKL_cl_LimbController::vDropTargetObject()
{
    GAO_st_GameObject* o = m_pTargetObject;
    m_pTargetObject = nullptr;
    if (o && !(m_ucLimbBits & C_ucTargetIsOwner))
        GAO_fn_lRelease(o, 0);
    m_ucLimbBits &= u8(~C_ucTargetIsOwner);
}

bool SKL_cl_LimbController::bBonesInCache(const SKL_st_PoseCache* c) const
{
    return SKL_fn_bBoneInCache(c, m_ucUpperBone) && SKL_fn_bBoneInCache(c, m_ucMiddleBone) &&
           SKL_fn_bBoneInCache(c, m_ucEndBone);
}

void SKL_cl_LimbController::vSetBones(u8 ucUpper, u8 ucMiddle, u8 ucEnd)
{
    m_ucUpperBone = ucUpper;
    m_ucMiddleBone = ucMiddle;
    m_ucEndBone = ucEnd;
}

void SKL_cl_LimbController::vSetTargetMatrix(const MTH_st_Matrix* pstTarget)
{
    if (!pstTarget)
        return;
    m_stTarget = *pstTarget;
    vDropTargetObject();
}

void SKL_cl_LimbController::vSetTargetObject(GAO_st_GameObject* o, u8 ucBone, bool bIsOwner)
{
    // Taken before the old one goes, so setting the same object again never
    // drops its last hold.
    // One whose count is full is not aimed at: the target stays as it was.
    if (o && !bIsOwner && !GAO_fn_bHoldObject(o))
        return;
    vDropTargetObject();
    m_pTargetObject = o;
    m_ucTargetObjectBone = ucBone;
    if (o && bIsOwner)
        m_ucLimbBits |= C_ucTargetIsOwner;
}

void SKL_cl_LimbController::vSetSolveMode(bool bBendInPose, u32 ulAxisMode, u32 ulEndBits)
{
    m_ucLimbBits = u8((m_ucLimbBits & ~(C_ucBendInPose | C_ucAxisModeMask)) | (bBendInPose ? C_ucBendInPose : 0) |
                      ((ulAxisMode & 0x3) << C_ulAxisModeShift));
    m_ucEndBits = u8((m_ucEndBits & 0xF0) | (ulEndBits & 0xF));
}

void SKL_cl_LimbController::vUpdateWeight(f32 fDt)
{
    SKL_cl_JointController::vUpdateWeight(fDt);
    vEnableWhileActive();
}

void SKL_cl_LimbController::vSetTargetWeight(f32 fTarget, f32 fTime)
{
    vSetTargetWeightEnabling(fTarget, fTime);
}

void SKL_cl_LimbController::vMarkBones(SKL_st_PoseCache* c)
{
    for (u8 b : {m_ucUpperBone, m_ucMiddleBone, m_ucEndBone})
        SKL_fn_vMarkBone(c, b);
}

u32 SKL_cl_LimbController::ulListBones(u8* pucBones, u32 ulRoom) const
{
    return SKL_fn_ulListBones(pucBones, ulRoom, {m_ucUpperBone, m_ucMiddleBone, m_ucEndBone});
}

void SKL_cl_LimbController::vTargetInModel(SKL_st_PoseCache* c, MTH_st_Matrix* pstT)
{
    // The placement for bone 255, and for a bone the object does not have.
    if (m_pTargetObject && (m_ucTargetObjectBone == SKL_C_ucNoBone ||
                            !SKL_fn_bBoneWorldMatrix(m_pTargetObject, m_ucTargetObjectBone, &m_stTarget)))
        GAO_fn_vGetWorldMatrix(&m_stTarget, m_pTargetObject);
    SKL_fn_vWorldToModel(c, &m_stTarget, pstT);
    if ((m_ucLimbBits & C_ucBlendTarget) && m_fWeight < 1.0f && SKL_fn_bBoneInCache(c, m_ucEndBone)) {
        const MTH_st_Matrix target = *pstT;
        SKL_fn_vBlendMatrices(&c->m_astModel[m_ucEndBone], &target, m_fWeight, pstT);
    }
}

void SKL_cl_LimbController::vApply(SKL_st_PoseCache* c)
{
    if (!bBonesInCache(c))
        return;
    // The end bone brings its ancestors along; the three need not be a chain.
    const u8 aucBones[3] = {m_ucUpperBone, m_ucMiddleBone, m_ucEndBone};
    SKL_fn_vGetBoneModelMatrices(c, aucBones, 3);
    MTH_st_Matrix T;
    vTargetInModel(c, &T);
    MTH_st_Vector3 pull;
    SKL_fn_bClampLimbReach(c, this, &T, &pull);
    SKL_fn_bSolveLimb(c, this, &T);
}

SKL_cl_JointController* SKL_fn_pCreateLimbController() { return new (std::nothrow) SKL_cl_LimbController; }
