#include "engine/animation/skl_spine.h"

#include "engine/animation/skl_controller_bones.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"

#include <cmath>
#include <new>

namespace {

constexpr f32 kHalfPi = 1.5707964f;
constexpr f32 kQuarterPi = 0.7853982f;
constexpr MTH_st_Vector3 kUp{0, 0, 1};
constexpr u8 kRotationSet = SKL_C_ucBoneModified | SKL_C_ucBoneRotationSet;

f32 Clamp(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The bone's Y row without its height, normalised; false when it points
// straight up or down.
bool HorizontalForward(const MTH_st_Matrix& m, MTH_st_Vector3* pstOut)
{
    MTH_st_Vector3 f{m.m[1][0], m.m[1][1], 0.0f};
    if (!(MTH_fn_fNorm(&f) > 1e-6f))
        return false;
    MTH_fn_vNormalize(&f);
    *pstOut = f;
    return true;
}

f32 TurnAboutUp(const MTH_st_Vector3& from, const MTH_st_Vector3& to) { return MTH_fn_fSignedAngle(&kUp, &from, &to); }

// The parent of a bone in the cache, 255 at a root (a parent index at or
// after the bone counts as none, as the cache counts it).
u8 ParentOf(const SKL_st_PoseCache* c, u8 b)
{
    const u8 p = c->m_pstBones[b].m_ucParent;
    return p < b ? p : SKL_C_ucNoBone;
}

// Turns every bone from s up to t (t excluded) about Z, the angle going from
// g0 at s toward g1 in steps of (g0 - g1) / n, n the bones from s to t.
void RotateChain(SKL_st_PoseCache* c, u8 s, u8 t, f32 g0, f32 g1)
{
    u32 n = 0;
    for (u8 b = s; b != SKL_C_ucNoBone; b = ParentOf(c, b)) {
        ++n;
        if (b == t)
            break;
    }
    const f32 fStep = (g0 - g1) / f32(n);
    f32 g = g0;
    for (u8 b = s; b != SKL_C_ucNoBone && b != t; b = ParentOf(c, b)) {
        SKL_fn_pstGetBoneModelMatrix(c, b);
        MTH_fn_vPostRotateZ(&c->m_astModel[b], g);
        c->m_aucBoneFlags[b] |= kRotationSet;
        g -= fStep;
    }
}

}  // namespace

// ---------------------------------------------------------------- shared steps

void SKL_fn_vStepSpring(SKL_st_AngleSpring* s, f32 g, f32 h)
{
    if (!(h > 0.0f))
        h = 0.00001f;
    const f32 k = s->m_fStiffness > 0.0f ? s->m_fStiffness : 0.0f;
    const f32 d = s->m_fDamping > 0.0f ? s->m_fDamping : 0.0f;
    const f32 x = s->m_fValue;
    const f32 x1 = x + s->m_fVelocity * (1.0f - std::fmin(d, 1.0f / h) * h) * h;
    const f32 x2 = x1 + (g - x1) * std::fmin(k, 1.0f / (h * h)) * h * h;
    s->m_fValue = x2;
    s->m_fVelocity = (x2 - x) / h;
}

f32 SKL_fn_fSoftLimit(f32 a, f32 b, f32 m)
{
    const f32 fAbs = std::fabs(a);
    if (fAbs <= b)
        return a;
    const f32 r = m - b;
    // A ceiling at or below the knee leaves no room to approach: the knee
    // holds (a negative one holds at 0).
    if (!(r > 0.0f))
        return b > 0.0f ? std::copysign(b, a) : 0.0f;
    const f32 e = fAbs - b;
    return std::copysign(b + r * (1.0f - 1.0f / (e / r + 1.0f)), a);
}

// ---------------------------------------------------------------- spine turn

SKL_cl_SpineTurnController::SKL_cl_SpineTurnController()
{
    for (SKL_st_AngleSpring& s : m_astSpring)
        s = SKL_st_AngleSpring{0.0f, 0.3f, 0.0f, 0.0f};
    m_astSpring[C_ulLimitSpring].m_fValue = kQuarterPi;
}

void SKL_cl_SpineTurnController::vSetBones(u8 ucTop, u8 ucMid, u8 ucEnd)
{
    m_ucTopBone = ucTop;
    m_ucMidBone = ucMid;
    m_ucEndBone = ucEnd;
}

void SKL_cl_SpineTurnController::vSetHeading(const MTH_st_Vector3* pstHeading)
{
    if (!pstHeading)
        return;
    m_stHeading = *pstHeading;
    m_ulHeadingInModel = 1;
}

void SKL_cl_SpineTurnController::vSetShares(f32 fTop, f32 fMid, f32 fEndGain)
{
    m_fTopShare = fTop;
    m_fMidShare = fMid;
    m_fEndGain = fEndGain;
}

void SKL_cl_SpineTurnController::vSetStiffness(const f32* pfStiffness)
{
    for (u32 i = 0; i < C_ulSprings; ++i) {
        m_astSpring[i].m_fStiffness = pfStiffness[i];
        // A negative stiffness counts as 0 in the step; so does its damping.
        m_astSpring[i].m_fDamping = std::sqrt(pfStiffness[i] > 0.0f ? pfStiffness[i] : 0.0f) * 1.6f;
    }
}

void SKL_cl_SpineTurnController::vUpdateWeight(f32 fDt)
{
    SKL_cl_JointController::vUpdateWeight(fDt);
    vEnableFromWeight();
    m_fFrameTime = fDt;
}

void SKL_cl_SpineTurnController::vMarkBones(SKL_st_PoseCache* c)
{
    if (!SKL_fn_bBoneInCache(c, m_ucEndBone))
        return;
    for (u8 b = m_ucEndBone; b != SKL_C_ucNoBone; b = ParentOf(c, b)) {
        SKL_fn_vMarkBone(c, b);
        if (b == m_ucTopBone)
            break;
    }
    SKL_fn_vMarkBone(c, m_ucTopBone);
}

u32 SKL_cl_SpineTurnController::ulListBones(u8* pucBones, u32 ulRoom) const
{
    return SKL_fn_ulListBones(pucBones, ulRoom, {m_ucTopBone, m_ucMidBone, m_ucEndBone});
}

void SKL_cl_SpineTurnController::vApply(SKL_st_PoseCache* c)
{
    if (!SKL_fn_bBoneInCache(c, m_ucTopBone) || !SKL_fn_bBoneInCache(c, m_ucMidBone) ||
        !SKL_fn_bBoneInCache(c, m_ucEndBone))
        return;
    const f32 h = m_fFrameTime;
    SKL_fn_pstGetBoneModelMatrix(c, m_ucTopBone);
    SKL_fn_pstGetBoneModelMatrix(c, m_ucMidBone);
    SKL_fn_pstGetBoneModelMatrix(c, m_ucEndBone);
    // A bone facing straight up or down has no turn about the up axis.
    MTH_st_Vector3 fT, fM, fE;
    if (!HorizontalForward(c->m_astModel[m_ucTopBone], &fT) || !HorizontalForward(c->m_astModel[m_ucMidBone], &fM) ||
        !HorizontalForward(c->m_astModel[m_ucEndBone], &fE))
        return;
    const f32 b = TurnAboutUp(fM, fT), a = TurnAboutUp(fE, fM);

    MTH_st_Vector3 heading = m_stHeading;
    if (!m_ulHeadingInModel)
        MTH_fn_vTransformVector(&c->m_stInverseObjectRotation, &m_stHeading, &heading);
    heading.z = 0.0f;
    if (MTH_fn_fVectorMaxAbs(&heading) <= 0.000001f)
        return;
    MTH_fn_vNormalize(&heading);
    const f32 u = TurnAboutUp(heading, fM);

    // Each joint's goal: the end joint takes the turn, the middle its share
    // and what the end cannot carry beyond a quarter turn, the top likewise
    // beyond an eighth.
    const f32 gE = (u - a) * m_fEndGain;
    const f32 w = gE + a - m_fMidShare * u;
    const f32 gM = (w - Clamp(w, -kHalfPi, kHalfPi)) + m_fMidShare * u;
    const f32 t = m_fTopShare * (u + b);
    const f32 A = gM + b - t;
    const f32 gT = (A - Clamp(A, -kQuarterPi, kQuarterPi)) + t;

    SKL_fn_vStepSpring(&m_astSpring[C_ulTopSpring], gT, h);
    SKL_fn_vStepSpring(&m_astSpring[C_ulMidSpring], gM, h);
    SKL_fn_vStepSpring(&m_astSpring[C_ulEndSpring], gE, h);
    SKL_fn_vStepSpring(&m_astSpring[C_ulLimitSpring], m_fTopLimit, h);
    const f32 xT = m_astSpring[C_ulTopSpring].m_fValue, xM = m_astSpring[C_ulMidSpring].m_fValue;
    const f32 xE = m_astSpring[C_ulEndSpring].m_fValue, xL = m_astSpring[C_ulLimitSpring].m_fValue;

    const f32 P = SKL_fn_fSoftLimit(xT, 0.95f * xL, xL);
    const f32 eT = xT - P;
    const f32 Mj = xM + b - xT;
    const f32 eM = Mj - SKL_fn_fSoftLimit(Mj, 0.70685834f, kQuarterPi);
    const f32 Ej = xE + a - xM;
    const f32 eE = Ej - SKL_fn_fSoftLimit(Ej, 1.2566371f, kHalfPi);
    const f32 fMidAngle = xM - eM - eT;
    const f32 fEndAngle = xE - eE - eM - eT;

    RotateChain(c, m_ucEndBone, m_ucMidBone, fEndAngle, fMidAngle);
    RotateChain(c, m_ucMidBone, m_ucTopBone, fMidAngle, P);
    if (std::fabs(P) >= 0.0001f) {
        MTH_fn_vPostRotateZ(&c->m_astModel[m_ucTopBone], P);
        c->m_aucBoneFlags[m_ucTopBone] |= kRotationSet;
    }
    // Children's positions are not consolidated until the next write-back.
    c->m_aucBoneFlags[0] |= SKL_C_ucCacheRotated;
}

// ---------------------------------------------------------------- twist share

void SKL_cl_TwistShareController::vSetBones(u8 ucBone, u8 ucReference, u8 ucTarget)
{
    m_ucBone = ucBone;
    m_ucReferenceBone = ucReference;
    m_ucTargetBone = ucTarget;
}

void SKL_cl_TwistShareController::vSetTwist(u32 ulAxis, f32 fKeep)
{
    m_ucAxis = u8(ulAxis > 255 ? 255 : ulAxis);
    m_fKeep = fKeep;
}

void SKL_cl_TwistShareController::vMarkBones(SKL_st_PoseCache* c)
{
    SKL_fn_vMarkBone(c, m_ucBone);
    SKL_fn_vMarkBone(c, m_ucReferenceBone);
    SKL_fn_vMarkBone(c, m_ucTargetBone);
}

u32 SKL_cl_TwistShareController::ulListBones(u8* pucBones, u32 ulRoom) const
{
    return SKL_fn_ulListBones(pucBones, ulRoom, {m_ucBone, m_ucReferenceBone, m_ucTargetBone});
}

// The weight is not read: the share acts fully while selected.
void SKL_cl_TwistShareController::vApply(SKL_st_PoseCache* c)
{
    if (m_ucAxis > 2 || !SKL_fn_bBoneInCache(c, m_ucBone) || !SKL_fn_bBoneInCache(c, m_ucReferenceBone) ||
        !SKL_fn_bBoneInCache(c, m_ucTargetBone))
        return;
    SKL_fn_pstGetBoneModelMatrix(c, m_ucBone);
    SKL_fn_pstGetBoneModelMatrix(c, m_ucReferenceBone);
    SKL_fn_pstGetBoneModelMatrix(c, m_ucTargetBone);
    const u32 i0 = m_ucAxis, i1 = (i0 + 1) % 3, i2 = (i0 + 2) % 3;
    const MTH_st_Matrix& R = c->m_astModel[m_ucReferenceBone];
    const MTH_st_Vector3 r0 = MTH_fn_stGetRow(&R, 0), r1 = MTH_fn_stGetRow(&R, 1), r2 = MTH_fn_stGetRow(&R, 2);
    // The target's A1 axis in the reference's frame.
    const MTH_st_Vector3 tA1 = MTH_fn_stGetRow(&c->m_astModel[m_ucTargetBone], int(i1));
    MTH_st_Vector3 v{MTH_fn_fDotProduct(&tA1, &r0), MTH_fn_fDotProduct(&tA1, &r1), MTH_fn_fDotProduct(&tA1, &r2)};
    if (!(MTH_fn_fNorm(&v) > 1e-6f))
        return;
    MTH_fn_vNormalize(&v);
    MTH_st_Vector3 axis{0, 0, 0}, unitA1{0, 0, 0};
    *MTH_fn_pComponent(&axis, s32(i0)) = 1.0f;
    *MTH_fn_pComponent(&unitA1, s32(i1)) = 1.0f;
    const f32 theta = MTH_fn_fSignedAngle(&axis, &v, &unitA1) * (1.0f - m_fKeep);

    MTH_st_Matrix& m = c->m_astModel[m_ucBone];
    const MTH_st_Vector3 a0 = MTH_fn_stGetRow(&R, int(i0));
    const MTH_st_Vector3 rA1 = MTH_fn_stGetRow(&R, int(i1)), rA2 = MTH_fn_stGetRow(&R, int(i2));
    MTH_st_Vector3 a1{std::cos(theta) * rA1.x + std::sin(theta) * rA2.x,
                      std::cos(theta) * rA1.y + std::sin(theta) * rA2.y,
                      std::cos(theta) * rA1.z + std::sin(theta) * rA2.z};
    MTH_st_Vector3 n0 = a0, a2;
    MTH_fn_vCross(&n0, &a1, &a2);
    MTH_fn_vNormalize(&n0);
    MTH_fn_vNormalize(&a1);
    MTH_fn_vNormalize(&a2);
    MTH_fn_vSetRow(&m, int(i0), &n0);
    MTH_fn_vSetRow(&m, int(i1), &a1);
    MTH_fn_vSetRow(&m, int(i2), &a2);
    // Not flagged modified: the turn reaches the palette only when an
    // ancestor of the bone is written back in the same pass.
    c->m_aucBoneFlags[m_ucBone] |= SKL_C_ucBoneRotationSet | SKL_C_ucBoneSampled;
}

// ---------------------------------------------------------------- makers

SKL_cl_JointController* SKL_fn_pCreateSpineTurnController() { return new (std::nothrow) SKL_cl_SpineTurnController; }
SKL_cl_JointController* SKL_fn_pCreateTwistShareController() { return new (std::nothrow) SKL_cl_TwistShareController; }
