/*
 * Poses two limbs together with the body bone they hang from. Each of the three controllers builds
 * one model-space target per limb, shifts the body, and hands both limbs to the reach clamp and
 * two-bone solve of the single limb. The limb pair and the balance pair share one last step, which
 * also draws the body toward targets out of reach and fades that shift out over later frames. The
 * pelvis pair instead takes its goals from the actor's body targets, lowers the pelvis itself and
 * solves each limb alone. All of them read model matrices straight from the pose cache, so
 * bBonesReady has to succeed first.
 */
#include "engine/animation/skl_limb_pair.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_controller_bones.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_pointing.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/animation/skl_upper_body.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

#include <cmath>
#include <new>

namespace {

constexpr u8 kWholeMatrixSet = SKL_C_ucBoneModified | SKL_C_ucBoneRotationSet | SKL_C_ucBonePositionSet;
// The narrower sets are for bones where just one part of the matrix was written, such as a pelvis
// that turns but does not move.
constexpr u8 kRotationSet = SKL_C_ucBoneModified | SKL_C_ucBoneRotationSet;
constexpr u8 kPositionSet = SKL_C_ucBoneModified | SKL_C_ucBonePositionSet;
constexpr MTH_st_Quaternion kIdentity = {0, 0, 0, 1};

MTH_st_Vector3 Position(const MTH_st_Matrix& m) { return MTH_fn_stGetRow(&m, 3); }
void SetPosition(MTH_st_Matrix* m, const MTH_st_Vector3& v) { MTH_fn_vSetRow(m, 3, &v); }
MTH_st_Vector3 Sub(const MTH_st_Vector3& a, const MTH_st_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MTH_st_Vector3 Add(const MTH_st_Vector3& a, const MTH_st_Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MTH_st_Vector3 Scale(const MTH_st_Vector3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
MTH_st_Vector3 Lerp(const MTH_st_Vector3& a, const MTH_st_Vector3& b, f32 t) { return Add(a, Scale(Sub(b, a), t)); }
f32 Length(const MTH_st_Vector3& v) { return MTH_fn_fNorm(&v); }
MTH_st_Vector3 Turn(const MTH_st_Quaternion& q, MTH_st_Vector3 v)
{
    MTH_fn_vQuatRotateVector(&v, &q);
    return v;
}

void RowLengths(const MTH_st_Matrix& m, f32* pf)
{
    for (int r = 0; r < 3; ++r)
        pf[r] = std::sqrt(MTH_fn_fRowSqrLength(&m, r));
}

// A quaternion carries no scale, so callers measure the rows with RowLengths first and hand the
// lengths back through FromRotation.
MTH_st_Quaternion RotationOf(const MTH_st_Matrix& m)
{
    MTH_st_Matrix r;
    MTH_fn_vGetRotationPart(&m, &r);
    MTH_st_Quaternion q;
    MTH_fn_vMatrixToQuaternion(&r, &q);
    return q;
}

// The rotation q at p, each row scaled by its length from pfLengths.
MTH_st_Matrix FromRotation(const MTH_st_Quaternion& q, const MTH_st_Vector3& p, const f32* pfLengths)
{
    MTH_st_Matrix m;
    MTH_fn_vQuatToMatrix(&m, &q, true);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            m.m[r][k] *= pfLengths[r];
    SetPosition(&m, p);
    return m;
}

// A point brought to within d of a centre.
MTH_st_Vector3 ClampDistance(const MTH_st_Vector3& p, const MTH_st_Vector3& centre, f32 d)
{
    const MTH_st_Vector3 v = Sub(p, centre);
    // A point 10 away with d = 4 is scaled by 0.4 and lands 4 away on the same line. The test on l
    // keeps a point on the centre from dividing by zero.
    const f32 l = Length(v);
    return l > d && l > 0.0f ? Add(centre, Scale(v, d / l)) : p;
}

// Turns the segment from the pivot to f, and the orientation q with it, a
// share of the way toward the direction from the pivot to the goal.
void AimSegment(const MTH_st_Vector3& pivot, MTH_st_Vector3* f, MTH_st_Quaternion* q, const MTH_st_Vector3& goal,
                f32 fShare)
{
    // Just the direction to the goal counts. The turn keeps the segment's length, so even with a
    // full share f ends on the line to the goal, and on the goal itself only if the distances
    // agree.
    const MTH_st_Vector3 from = Sub(*f, pivot), to = Sub(goal, pivot);
    MTH_st_Quaternion h, r;
    SKL_fn_vHalfwayQuat(&from, &to, &h);
    SKL_fn_vQuatBlend(&kIdentity, &h, fShare, &r);
    *f = Add(pivot, Turn(r, from));
    *q = SKL_fn_stQuatMul(r, *q);
}

// The circle where the spheres around a (radius ra) and b (radius rb) meet;
// false when they do not.
bool SphereCircle(const MTH_st_Vector3& a, f32 ra, const MTH_st_Vector3& b, f32 rb, MTH_st_Vector3* pstCentre,
                  MTH_st_Vector3* pstNormal, f32* pfRadius)
{
    const MTH_st_Vector3 ab = Sub(b, a);
    const f32 d = Length(ab);
    // Refuses coincident centres, spheres too far apart and one sphere inside the other. The
    // negated comparison also turns away a NaN distance.
    if (!(d > 0.0f) || d > ra + rb || d < std::fabs(ra - rb))
        return false;
    // t is the distance from a, along the line to b, at which the circle's plane lies. Radii 5 and
    // 5 with centres 6 apart give t = (36 + 25 - 25) / 12 = 3 and a circle of radius 4. For
    // spheres that barely touch, rounding can push the difference below zero, hence the fmax
    // before the root.
    const f32 t = (d * d + ra * ra - rb * rb) / (2.0f * d);
    *pstNormal = Scale(ab, 1.0f / d);
    *pstCentre = Add(a, Scale(*pstNormal, t));
    *pfRadius = std::sqrt(std::fmax(ra * ra - t * t, 0.0f));
    return true;
}

// The circle's point nearest to p; p itself when p lies on its axis.
MTH_st_Vector3 ClosestOnCircle(const MTH_st_Vector3& centre, const MTH_st_Vector3& normal, f32 fRadius,
                               const MTH_st_Vector3& p)
{
    MTH_st_Vector3 v = Sub(p, centre);
    // Taking off the part along the normal drops p into the circle's plane. This needs a normal of
    // unit length, as SphereCircle delivers.
    v = Sub(v, Scale(normal, MTH_fn_fDotProduct(&v, &normal)));
    const f32 l = Length(v);
    return l > 0.0f ? Add(centre, Scale(v, fRadius / l)) : p;
}

ANI_st_Actor* ActorOf(const SKL_st_PoseCache* c)
{
    const GAO_st_GameObject* o = c->m_pstObject;
    // Without the actor flag the answer is null, and the pelvis pair then leaves the pose alone.
    return o && (o->m_ulIdentityFlags & GAO_C_ulActor) ? o->m_pstActor : nullptr;
}

}  // namespace

// The height h needs, keeping its x and y, for g to lie within fReach. Inside reach it is h's own
// height. Otherwise Pythagoras gives it: reach 5 with 3 of horizontal distance puts h 4 above g.
// When the horizontal distance alone uses up the reach, no height is enough and g's height, the
// closest one, is returned. The result can lie above h when h starts far below g.
f32 SKL_fn_fReachHeight(const MTH_st_Vector3* h, const MTH_st_Vector3* g, f32 fReach)
{
    const MTH_st_Vector3 d = Sub(*g, *h);
    if (Length(d) <= fReach)
        return h->z;
    const f32 fHorizontal = std::sqrt(d.x * d.x + d.y * d.y);
    return fHorizontal < fReach ? g->z + std::sqrt(fReach * fReach - fHorizontal * fHorizontal) : g->z;
}

// ---------------------------------------------------------------- shared base

SKL_cl_LimbPairBase::SKL_cl_LimbPairBase() = default;

void SKL_cl_LimbPairBase::vUpdateWeight(f32 fDt)
{
    m_stLimbA.vUpdateWeight(fDt);
    m_stLimbB.vUpdateWeight(fDt);
    SKL_cl_JointController::vUpdateWeight(fDt);
    // The value runs toward 0 here between frames, while bReachAndSolve sets it and reads it. The
    // pointer is null for a pair that has no correction.
    if (Correction* k = m_pstCorrection)
        SKL_fn_vStepWeight(&k->m_fTime, k->m_fTarget, &k->m_fValue, fDt);
    vEnableWhileActive();
}

void SKL_cl_LimbPairBase::vSetTargetWeight(f32 fTarget, f32 fTime) { vSetTargetWeightEnabling(fTarget, fTime); }

// The same nine bones that ulListBones reports; a bone added to one belongs in the other.
void SKL_cl_LimbPairBase::vMarkBones(SKL_st_PoseCache* c)
{
    SKL_fn_vMarkBone(c, m_ucBodyBone);
    SKL_fn_vMarkBone(c, m_aucExtraBone[0]);
    SKL_fn_vMarkBone(c, m_aucExtraBone[1]);
    m_stLimbA.vMarkBones(c);
    m_stLimbB.vMarkBones(c);
}

u32 SKL_cl_LimbPairBase::ulListBones(u8* pucBones, u32 ulRoom) const
{
    const SKL_cl_LimbController &a = m_stLimbA, &b = m_stLimbB;
    return SKL_fn_ulListBones(pucBones, ulRoom,
                              {m_ucBodyBone, m_aucExtraBone[0], m_aucExtraBone[1], a.m_ucUpperBone, a.m_ucMiddleBone,
                               a.m_ucEndBone, b.m_ucUpperBone, b.m_ucMiddleBone, b.m_ucEndBone});
}

void SKL_cl_LimbPairBase::vSetLimbBones(u32 ulLimb, u8 ucUpper, u8 ucMiddle, u8 ucEnd)
{
    SKL_cl_LimbController* l = pLimb(ulLimb);
    l->vSetBones(ucUpper, ucMiddle, ucEnd);
    // The limb pair blends its held targets by the limb's weight in its own vApply. The limb's
    // vTargetInModel, which reads this bit, takes no part in that.
    l->m_ucLimbBits &= u8(~SKL_cl_LimbController::C_ucBlendTarget);
}

void SKL_cl_LimbPairBase::vSetCorrectionFade(f32 fTime)
{
    // Starts a fade of whatever shift m_stBody still holds: full on the first frame in reach, then
    // down to nothing over fTime. The same time serves later frames that go out of reach.
    if (Correction* k = m_pstCorrection) {
        k->m_fFade = fTime;
        k->m_fValue = 1.0f;
        k->m_fTarget = 0.0f;
        k->m_fTime = fTime;
    }
}

// Must succeed before anything reads m_astModel. The extra bones are not covered, so the
// controllers that use them check and fetch them on their own.
bool SKL_cl_LimbPairBase::bBonesReady(SKL_st_PoseCache* c)
{
    if (!SKL_fn_bBoneInCache(c, m_ucBodyBone) || !m_stLimbA.bBonesInCache(c) || !m_stLimbB.bBonesInCache(c))
        return false;
    const u8 aucBones[7] = {m_ucBodyBone,          m_stLimbA.m_ucUpperBone, m_stLimbA.m_ucMiddleBone,
                            m_stLimbA.m_ucEndBone, m_stLimbB.m_ucUpperBone, m_stLimbB.m_ucMiddleBone,
                            m_stLimbB.m_ucEndBone};
    SKL_fn_vGetBoneModelMatrices(c, aucBones, 7);
    return true;
}

// Moves the body and both limbs as one rigid piece in model space. The seven bones have to be
// distinct, since a shared one would move twice. No flags are set here: the solve flags the limb
// bones and bReachAndSolve the body.
void SKL_cl_LimbPairBase::vMoveBody(SKL_st_PoseCache* c, const MTH_st_Vector3& d)
{
    auto move = [&](u8 b) { SetPosition(&c->m_astModel[b], Add(Position(c->m_astModel[b]), d)); };
    move(m_ucBodyBone);
    for (const SKL_cl_LimbController* l : {&m_stLimbA, &m_stLimbB})
        for (u8 b : {l->m_ucUpperBone, l->m_ucMiddleBone, l->m_ucEndBone})
            move(b);
}

bool SKL_cl_LimbPairBase::bReachAndSolve(SKL_st_PoseCache* c, MTH_st_Matrix* T, Correction* k)
{
    // The clamp works on copies because T must keep the unclamped targets for a second clamp once
    // the body has moved.
    MTH_st_Matrix clamped[2] = {T[0], T[1]};
    MTH_st_Vector3 pull[2];
    // Both limbs are clamped, whatever the first answers.
    const bool bOutA = SKL_fn_bClampLimbReach(c, &m_stLimbA, &clamped[0], &pull[0]);
    const bool bOutB = SKL_fn_bClampLimbReach(c, &m_stLimbB, &clamped[1], &pull[1]);
    const bool bOut = bOutA || bOutB;
    // The first clamp was measured from the old upper bones. Starting over from T lets a limb use
    // the reach the shift has gained instead of stopping at the shortened target.
    auto reachAgain = [&] {
        clamped[0] = T[0], clamped[1] = T[1];
        SKL_fn_bClampLimbReach(c, &m_stLimbA, &clamped[0], &pull[0]);
        SKL_fn_bClampLimbReach(c, &m_stLimbB, &clamped[1], &pull[1]);
    };
    // A target out of reach draws the body toward it; the correction then
    // fades out over its time.
    if (bOut) {
        // A pull points from the target back to the limb, so its negative carries the body toward
        // the target: 0.1 too far below gives a pull of 0.1 up and a body shift of 0.1 down. The
        // two pulls are added, not averaged. A target that is too close is pushed out without a
        // pull and never gets here.
        k->m_stBody = Add(pull[0], pull[1]);
        vMoveBody(c, Scale(k->m_stBody, -1.0f));
        reachAgain();
        k->m_fTarget = 0.0f;
        k->m_fTime = k->m_fFade;
        // With no fade time the value stays 0, so the shift ends on the first frame back in reach.
        // Otherwise that frame continues from the stored shift: a value of 0.25 applies a quarter
        // of it.
        k->m_fValue = k->m_fFade > 0.0f ? 1.0f : 0.0f;
    } else if (k->m_fValue > 0.0f) {
        vMoveBody(c, Scale(k->m_stBody, -k->m_fValue));
        reachAgain();
    }
    // Limb A is not tried when B fails, and B keeps its solved pose when A fails. The false answer
    // also stops the limb pair from updating its followed bits, so the start of a follow is
    // repeated next frame.
    if (!SKL_fn_bSolveLimb(c, &m_stLimbB, &clamped[1]) || !SKL_fn_bSolveLimb(c, &m_stLimbA, &clamped[0]))
        return false;
    c->m_aucBoneFlags[m_ucBodyBone] |= kWholeMatrixSet;
    return true;
}

// ---------------------------------------------------------------- limb pair

SKL_cl_LimbPairController::SKL_cl_LimbPairController() { m_pstCorrection = &m_stCorrection; }

void SKL_cl_LimbPairController::vSetFollow(bool bFollowA, bool bFollowB, f32 fHeightA, f32 fHeightB)
{
    m_ucPairBits = u8((m_ucPairBits & ~(C_ucFollowA | C_ucFollowB)) | (bFollowA ? C_ucFollowA : 0) |
                      (bFollowB ? C_ucFollowB : 0));
    m_fHeightA = fHeightA;
    m_fHeightB = fHeightB;
}

void SKL_cl_LimbPairController::vApply(SKL_st_PoseCache* c)
{
    if (!bBonesReady(c))
        return;
    const MTH_st_Matrix* pstPlacement = c->m_pstObjectMatrix;
    // m_fValue is left as it is: with a zero m_stBody, whatever remains of it moves nothing.
    if (m_ucPairBits & C_ucResetCorrection) {
        m_stCorrection.m_stBody = MTH_st_Vector3{0, 0, 0};
        m_stCorrection.m_fFade = 0.0f;
        m_ucPairBits &= u8(~C_ucResetCorrection);
    }
    m_fObjectHeight = pstPlacement ? pstPlacement->m[3][2] : 0.0f;

    // Each limb's target: its raised end in the world, held while it
    // follows and blended in and out by the limb's weight.
    MTH_st_Matrix T[2];
    const f32 afHeight[2] = {m_fHeightA, m_fHeightB};
    for (u32 i = 0; i < 2; ++i) {
        SKL_cl_LimbController* l = pLimb(i);
        MTH_st_Matrix raised = c->m_astModel[l->m_ucEndBone];
        if (pstPlacement)
            MTH_fn_vMulAffine(&c->m_astModel[l->m_ucEndBone], pstPlacement, &raised);
        // The height is added in the world, after the placement, so it lifts straight up however
        // the object is tilted.
        raised.m[3][2] += afHeight[i];
        // Relies on the bit layout: limb B's bits lie two above limb A's, and each followed bit
        // one above its follow bit.
        const u8 ucFollow = u8(C_ucFollowA << (2 * i)), ucFollowed = u8(C_ucFollowedA << (2 * i));
        // The target is captured only on the change from not following to following, which keeps
        // the end fixed in the world while the object moves on. Release keeps the captured matrix
        // and just lowers the weight. With m_fFadeOutTime at 0.4 the hold eases in over 0.2 and
        // out over 0.4.
        if ((m_ucPairBits & ucFollow) && !(m_ucPairBits & ucFollowed)) {
            l->vSetTargetWeight(1.0f, 0.5f * m_fFadeOutTime);
            l->vSetTargetMatrix(&raised);
        } else if (!(m_ucPairBits & ucFollow) && (m_ucPairBits & ucFollowed)) {
            l->vSetTargetWeight(0.0f, m_fFadeOutTime);
        }
        MTH_st_Matrix world = raised;
        if (l->m_fWeight >= 1.0f)
            world = l->m_stTarget;
        else if (l->m_fWeight > 0.0f)
            SKL_fn_vBlendMatrices(&raised, &l->m_stTarget, l->m_fWeight, &world);
        SKL_fn_vWorldToModel(c, &world, &T[i]);
    }
    // The body rises by the mean of both heights: 0.2 and 0 give 0.1. This has to follow the loop,
    // which reads the end bones that vMoveBody shifts as well.
    vMoveBody(c, MTH_st_Vector3{0, 0, 0.5f * (m_fHeightA + m_fHeightB)});
    if (!bReachAndSolve(c, T, &m_stCorrection))
        return;
    // Only a solved frame records the follow state, by copying each follow bit into the bit above
    // it.
    m_ucPairBits = u8((m_ucPairBits & ~(C_ucFollowedA | C_ucFollowedB)) | ((m_ucPairBits & C_ucFollowA) << 1) |
                      ((m_ucPairBits & C_ucFollowB) << 1));
}

// ---------------------------------------------------------------- balance pair

SKL_cl_BalanceLimbPairController::SKL_cl_BalanceLimbPairController() { m_pstCorrection = &m_stCorrection; }

void SKL_cl_BalanceLimbPairController::vSet(u8 ucBodyBone, const MTH_st_Vector3* pstDirection, f32 fRestDistance,
                                            bool bOverFeet)
{
    m_ucBodyBone = ucBodyBone;
    // A null direction keeps the gains set before.
    if (pstDirection)
        m_stBalanceDirection = *pstDirection;
    m_fRestDistance = fRestDistance;
    m_ucBalanceBits = u8(bOverFeet ? (m_ucBalanceBits | C_ucOverFeet) : (m_ucBalanceBits & ~C_ucOverFeet));
}

void SKL_cl_BalanceLimbPairController::vSetExtraLimb(u32 ulLimb, u8 ucExtra, u8 ucUpper, u8 ucMiddle, u8 ucEnd)
{
    m_aucExtraBone[ulLimb ? 1 : 0] = ucExtra;
    pLimb(ulLimb)->vSetBones(ucUpper, ucMiddle, ucEnd);
    // With end bits 0 the end bone takes no row and no length from the target, so the target's
    // position alone counts. Axis mode 3 aims the middle and end bones back along the segments and
    // leaves the upper bone's rows alone.
    pLimb(ulLimb)->vSetSolveMode(pLimb(ulLimb)->m_ucLimbBits & SKL_cl_LimbController::C_ucBendInPose, 3, 0);
}

void SKL_cl_BalanceLimbPairController::vApply(SKL_st_PoseCache* c)
{
    if (!bBonesReady(c) || !SKL_fn_bBoneInCache(c, m_aucExtraBone[0]) || !SKL_fn_bBoneInCache(c, m_aucExtraBone[1]))
        return;
    if (m_ucBalanceBits & C_ucResetCorrection) {
        m_stCorrection.m_stBody = MTH_st_Vector3{0, 0, 0};
        m_stCorrection.m_fFade = 0.0f;
        m_ucBalanceBits &= u8(~C_ucResetCorrection);
    }
    MTH_st_Matrix T[2];
    for (u32 i = 0; i < 2; ++i) {
        SKL_fn_pstGetBoneModelMatrix(c, m_aucExtraBone[i]);
        // The extra bones' matrices are copied as targets before the body moves; they are not
        // among the bones vMoveBody shifts.
        T[i] = c->m_astModel[m_aucExtraBone[i]];
    }
    // The spring toward the balance point: (g2, g1, g0) are the direction
    // gains in field order.
    const MTH_st_Matrix& body = c->m_astModel[m_ucBodyBone];
    const MTH_st_Vector3 b = Position(body);
    const MTH_st_Vector3 m = Scale(Add(Position(T[0]), Position(T[1])), 0.5f);
    const f32 g2 = m_stBalanceDirection.x, g1 = m_stBalanceDirection.y, g0 = m_stBalanceDirection.z;
    MTH_st_Vector3 shift;
    // Works in the body's own frame, so the shift follows its tilt. The midpoint's distance from
    // the body's x axis is held against the rest distance: l.y = 0.3 and l.z = 0.4 with a rest of
    // 0.4 and g0 = 1 give 0.1 too much and a shift of -0.1 along x.
    if (m_ucBalanceBits & C_ucOverFeet) {
        MTH_st_Matrix inverse;
        MTH_fn_pInvertOrthoMatrix(&body, &inverse);
        MTH_st_Vector3 l;
        MTH_fn_vTransformPoint(&inverse, &m, &l);
        const MTH_st_Vector3 s{-(std::sqrt(l.y * l.y + l.z * l.z) - m_fRestDistance) * g0, -g1 * l.y, -g2 * l.z};
        MTH_fn_vTransformVector(&body, &s, &shift);
    } else {
        // Works in the model's horizontal plane. The offset from body to midpoint is split along
        // the line between the upper bones (gain g2) and across it (gain g1), while its length
        // against the rest distance drives the height (g0). In the plane a negative gain moves the
        // body toward the midpoint, a positive one away from it.
        const MTH_st_Vector3 o{m.x - b.x, m.y - b.y, 0};
        MTH_st_Vector3 a = Sub(Position(c->m_astModel[m_stLimbB.m_ucUpperBone]), Position(c->m_astModel[m_stLimbA.m_ucUpperBone]));
        a.z = 0;
        const f32 la = Length(a);
        // Upper bones exactly above one another give no horizontal line, so the model's x axis
        // stands in.
        a = la > 0.0f ? Scale(a, 1.0f / la) : MTH_st_Vector3{1, 0, 0};
        const MTH_st_Vector3 n{-a.y, a.x, 0};
        const f32 oa = MTH_fn_fDotProduct(&o, &a), on = MTH_fn_fDotProduct(&o, &n);
        shift = MTH_st_Vector3{-g2 * oa * a.x - g1 * on * n.x, -g2 * oa * a.y - g1 * on * n.y,
                               -(Length(o) - m_fRestDistance) * g0};
    }
    shift = Scale(shift, m_fBalanceGain * (m_fWeight < 1.0f ? m_fWeight : 1.0f));
    // The pelvis and the hips hanging from it move; the feet stay on their
    // targets.
    vMoveBody(c, shift);
    bReachAndSolve(c, T, &m_stCorrection);
}

// ---------------------------------------------------------------- pelvis pair

void SKL_cl_PelvisLimbPairController::vSetBones(u8 ucBody, u8 ucUpperA, u8 ucMiddleA, u8 ucEndA, u8 ucExtraA,
                                                u8 ucUpperB, u8 ucMiddleB, u8 ucEndB, u8 ucExtraB)
{
    m_ucBodyBone = ucBody;
    m_stLimbA.vSetBones(ucUpperA, ucMiddleA, ucEndA);
    m_stLimbB.vSetBones(ucUpperB, ucMiddleB, ucEndB);
    m_aucExtraBone[0] = ucExtraA;
    m_aucExtraBone[1] = ucExtraB;
}

void SKL_cl_PelvisLimbPairController::vSetExtraLimb(u32 ulLimb, u8 ucExtra, u8 ucUpper, u8 ucMiddle, u8 ucEnd)
{
    m_aucExtraBone[ulLimb ? 1 : 0] = ucExtra;
    pLimb(ulLimb)->vSetBones(ucUpper, ucMiddle, ucEnd);
    // vSetBones leaves the solve modes alone; this call makes the limb follow its target's
    // position only, as end bits 0 take no orientation from it.
    pLimb(ulLimb)->vSetSolveMode(pLimb(ulLimb)->m_ucLimbBits & SKL_cl_LimbController::C_ucBendInPose, 3, 0);
}

void SKL_cl_PelvisLimbPairController::vApply(SKL_st_PoseCache* c)
{
    ANI_st_Actor* a = ActorOf(c);
    if (!a || !bBonesReady(c) || !SKL_fn_bBoneInCache(c, m_aucExtraBone[0]) ||
        !SKL_fn_bBoneInCache(c, m_aucExtraBone[1]))
        return;
    // Slot 0 holds the position wanted for the centre of mass and slot 1 the pelvis orientation.
    // Slots 2 and 4 belong to the end bones of limbs A and B, slots 3 and 5 to their contact
    // bones.
    const SKL_st_BodyTarget* bt = a->m_astBodyTargets;
    MTH_st_Matrix& pelvis = c->m_astModel[m_ucBodyBone];

    // The pelvis turns toward its orientation target, carrying the centre of
    // mass with it.
    MTH_st_Vector3 centre = a->m_astChannelVector[9];
    if (bt[1].m_fOrientationWeight > 0.0f) {
        MTH_st_Matrix inverse;
        // The centre is expressed in the old pelvis frame before the pelvis is overwritten, then
        // brought back through the new one, so it swings round with the bone.
        MTH_fn_pInvertOrthoMatrix(&pelvis, &inverse);
        MTH_st_Vector3 local;
        MTH_fn_vTransformPoint(&inverse, &centre, &local);
        f32 afLengths[3];
        RowLengths(pelvis, afLengths);
        const MTH_st_Quaternion from = RotationOf(pelvis);
        MTH_st_Quaternion q;
        SKL_fn_vQuatBlend(&from, &bt[1].m_stOrientation, bt[1].m_fOrientationWeight, &q);
        pelvis = FromRotation(q, Position(pelvis), afLengths);
        MTH_fn_vTransformPoint(&pelvis, &local, &centre);
        c->m_aucBoneFlags[m_ucBodyBone] |= kRotationSet;
    }
    if (bt[0].m_fPositionWeight > 0.0f) {
        // The pelvis moves by what the centre lacks, so at full weight the centre of mass, not the
        // pelvis, lands on the target.
        SetPosition(&pelvis, Add(Position(pelvis), Scale(Sub(bt[0].m_stPosition, centre), bt[0].m_fPositionWeight)));
        c->m_aucBoneFlags[m_ucBodyBone] |= kPositionSet;
    }

    // The pelvis lowers so that both feet can reach their goals.
    f32 fDrop = 0.0f;
    bool bFirst = true;
    for (u32 i = 0; i < 2; ++i) {
        const SKL_cl_LimbController* l = pLimb(i);
        const u8 aucBones[4] = {l->m_ucUpperBone, l->m_ucMiddleBone, l->m_ucEndBone, m_aucExtraBone[i]};
        SKL_fn_vGetBoneModelMatrices(c, aucBones, 4);
        const MTH_st_Vector3 h = Position(c->m_astModel[l->m_ucUpperBone]), m = Position(c->m_astModel[l->m_ucMiddleBone]),
                             e = Position(c->m_astModel[l->m_ucEndBone]), x = Position(c->m_astModel[m_aucExtraBone[i]]);
        // Using 97% of the summed lengths keeps a slight bend in the limb. The present distance is
        // the lower bound, so a limb already straighter than that does not pull the pelvis down:
        // segments summing to 1.0 give 0.97, but a contact standing at 0.98 gives 0.98.
        const f32 fReach = std::fmax(0.97f * (Length(Sub(m, h)) + Length(Sub(e, m)) + Length(Sub(x, e))), Length(Sub(x, h)));
        const SKL_st_BodyTarget& foot = bt[3 + 2 * i];
        // At weight 0 the goal is the contact's present position, which is within fReach by the
        // bound above, so that limb asks for no change.
        const MTH_st_Vector3 goal = Lerp(x, foot.m_stPosition, foot.m_fPositionWeight);
        const f32 d = SKL_fn_fReachHeight(&h, &goal, fReach) - h.z;
        // The lower demand wins: -0.05 and 0 give -0.05. bFirst lets a positive value through, so
        // the pelvis rises only when both limbs ask for it.
        fDrop = bFirst || d < fDrop ? d : fDrop;
        bFirst = false;
    }
    if (fDrop != 0.0f) {
        pelvis.m[3][2] += fDrop;
        c->m_aucBoneFlags[m_ucBodyBone] |= kPositionSet;
    }

    for (u32 i = 0; i < 2; ++i) {
        SKL_cl_LimbController* l = pLimb(i);
        const u8 ucExtra = m_aucExtraBone[i];
        const u8 aucBones[4] = {l->m_ucUpperBone, l->m_ucMiddleBone, l->m_ucEndBone, ucExtra};
        SKL_fn_vGetBoneModelMatrices(c, aucBones, 4);
        const SKL_st_BodyTarget& e2 = bt[2 + 2 * i];
        const SKL_st_BodyTarget& e3 = bt[3 + 2 * i];
        const MTH_st_Matrix& E = c->m_astModel[l->m_ucEndBone];
        const MTH_st_Vector3 hip = Position(c->m_astModel[l->m_ucUpperBone]);
        const f32 L = Length(Sub(Position(c->m_astModel[l->m_ucMiddleBone]), hip)) +
                      Length(Sub(Position(E), Position(c->m_astModel[l->m_ucMiddleBone])));
        // The contact's local translation is used as its offset from the end bone and turned by
        // the end bone's rotation, so the contact has to be a direct child of the end bone.
        const MTH_st_Vector3 offset = MTH_fn_stGetRow(&c->m_astLocal[ucExtra], 3);
        const f32 fOffset = Length(offset);
        // G is where the end bone can go, within the two segments' length of the hip; C is where
        // the contact can go, one offset further. The fallbacks to E are not used below, as each
        // goal is read only when its weight is above 0.
        const MTH_st_Vector3 G = e2.m_fPositionWeight != 0.0f ? ClampDistance(e2.m_stPosition, hip, L) : Position(E);
        const MTH_st_Vector3 C =
            e3.m_fPositionWeight != 0.0f ? ClampDistance(e3.m_stPosition, hip, L + fOffset) : Position(E);
        const f32 w2 = e2.m_fPositionWeight, w3 = e3.m_fPositionWeight;

        MTH_st_Vector3 f = Position(E);
        MTH_st_Quaternion q = RotationOf(E);
        SKL_fn_vQuatBlend(&q, &e2.m_stOrientation, e2.m_fOrientationWeight, &q);
        if (w2 > 0.0f) {
            f = Lerp(f, G, w2);
            if (w3 > 0.0f) {
                // The contact offset turns toward the contact goal.
                const MTH_st_Vector3 tip = Add(f, Turn(q, offset));
                // Only the turn in q is wanted here; the swung tip itself is dropped and worked
                // out again from q below.
                MTH_st_Vector3 moved = tip;
                AimSegment(f, &moved, &q, C, w3);
            }
        }
        if (w3 > 0.0f) {
            const MTH_st_Vector3 f0 = f;
            const MTH_st_Quaternion q0 = q;
            MTH_st_Vector3 p = Add(f, Turn(q, offset));
            // The end bone and contact first shift together toward C. If the end bone has a goal
            // too, it then turns about the contact to face G, which leaves the contact where it
            // is.
            const MTH_st_Vector3 d = Scale(Sub(C, p), w3);
            f = Add(f, d), p = Add(p, d);
            if (w2 > 0.0f)
                AimSegment(p, &f, &q, G, 1.0f);
            // The limb cannot stretch that far. The end bone is turned about the contact onto the
            // nearest point that is both L from the hip and one offset from the contact. If no
            // such point exists it stays, and the clamp before the solve pulls it in.
            if (Length(Sub(f, hip)) > L) {
                MTH_st_Vector3 centre2, normal;
                f32 r;
                if (SphereCircle(hip, L, p, fOffset, &centre2, &normal, &r)) {
                    const MTH_st_Vector3 onCircle = ClosestOnCircle(centre2, normal, r, f);
                    AimSegment(p, &f, &q, onCircle, 1.0f);
                }
            }
            SKL_fn_vQuatBlend(&q0, &q, w3, &q);
            // Blends from the state before the contact step, so w3 counts twice for the shift: at
            // 0.5, with no turn in between, the foot covers a quarter of the way to C.
            f = Lerp(f0, f, w3);
        }
        f32 afLengths[3];
        RowLengths(E, afLengths);
        MTH_st_Matrix T = FromRotation(q, f, afLengths);
        MTH_st_Vector3 pull;
        // The pull is ignored, as the pelvis has already been lowered for both limbs and must not
        // move between the two solves.
        SKL_fn_bClampLimbReach(c, l, &T, &pull);
        SKL_fn_bSolveLimb(c, l, &T);
        // The contact bone's own turn toward its target: flagged itself, or
        // the write-back would rebuild it from its parent.
        if (e3.m_fOrientationWeight > 0.0f) {
            MTH_st_Matrix& X = c->m_astModel[ucExtra];
            f32 afX[3];
            RowLengths(X, afX);
            const MTH_st_Quaternion from = RotationOf(X);
            MTH_st_Quaternion qx;
            SKL_fn_vQuatBlend(&from, &e3.m_stOrientation, e3.m_fOrientationWeight, &qx);
            X = FromRotation(qx, Position(X), afX);
            // Flags the rotation alone: the solve does not touch this bone, so the position in X
            // still dates from before it.
            c->m_aucBoneFlags[ucExtra] |= kRotationSet;
            c->m_aucBoneFlags[l->m_ucEndBone] |= kRotationSet;
        }
    }
}

// ---------------------------------------------------------------- makers

SKL_cl_JointController* SKL_fn_pCreateLimbPairController() { return new (std::nothrow) SKL_cl_LimbPairController; }
// Like the other makers, answers null instead of throwing when memory runs out.
SKL_cl_JointController* SKL_fn_pCreateBalanceLimbPairController()
{
    return new (std::nothrow) SKL_cl_BalanceLimbPairController;
}
SKL_cl_JointController* SKL_fn_pCreatePelvisLimbPairController()
{
    return new (std::nothrow) SKL_cl_PelvisLimbPairController;
}
