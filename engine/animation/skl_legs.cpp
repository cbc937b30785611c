/*
 * Keeps standing feet at fixed plant points and leads lifted ones from the last plant to the next
 * stride point, then shifts and leans the pelvis to suit. Each vApply reads the actor's animated
 * vector tracks and runs three steps for both legs: plant, orientation, reach. The pelvis is then
 * derived from the two reach results, and everything is written as weighted targets into the
 * actor's body targets. Leg state persists between updates, and the current and previous phase
 * decide which leg stands, swings or has just landed.
 */
#include "engine/animation/skl_legs.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_controller_bones.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/animation/skl_upper_body.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_float_cast.h"

#include <cmath>
#include <new>

namespace {

constexpr f32 kPi = 3.14159265f;
constexpr f32 kQuarterPi = 0.7853982f;
constexpr MTH_st_Vector3 kUp{0, 0, 1};
constexpr MTH_st_Quaternion kIdentity{0, 0, 0, 1};
// All three flags must be set on the actor, or vApply leaves the targets alone.
constexpr u16 kLegTracks = ANI_C_uwActorVectorTrack0 | ANI_C_uwActorVectorTrack3 | ANI_C_uwActorVectorTrack4;

using V3 = MTH_st_Vector3;

V3 Add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Scale(const V3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
V3 Lerp(const V3& a, const V3& b, f32 t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; }
f32 Length(const V3& v) { return MTH_fn_fNorm(&v); }
f32 Whole(f32 f) { return std::floor(f); }
// Never negative: -0.25 gives 0.75, because the floor is -1.
f32 Fraction(f32 f) { return f - std::floor(f); }

// Normalised, or zero for a vector shorter than 0.0001.
V3 Unit(const V3& v)
{
    const f32 l = Length(v);
    return l < 0.0001f ? V3{0, 0, 0} : Scale(v, 1.0f / l);
}

bool IsZero(const V3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

MTH_st_Quaternion Mul(const MTH_st_Quaternion& a, const MTH_st_Quaternion& b)  // a ⊗ b, b first
{
    MTH_st_Quaternion r;
    MTH_fn_vQuatMultiply(&b, &a, &r);
    return r;
}
MTH_st_Quaternion Conj(const MTH_st_Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

MTH_st_Quaternion Halfway(const V3& u, const V3& v)
{
    MTH_st_Quaternion q;
    SKL_fn_vHalfwayQuat(&u, &v, &q);
    return q;
}

V3 Rotate(const MTH_st_Quaternion& q, V3 v)
{
    MTH_fn_vQuatRotateVector(&v, &q);
    return v;
}

// The turn about the up axis from u to v; 0 when either is zero.
f32 TurnAboutUp(const V3& u, const V3& v)
{
    if (IsZero(u) || IsZero(v))
        return 0.0f;
    return MTH_fn_fSignedAngle(&kUp, &u, &v);
}

// Both callers check that the bone is in the cache first and otherwise use the identity.
MTH_st_Quaternion BoneQuaternion(SKL_st_PoseCache* c, u8 b)
{
    MTH_st_Matrix m, r;
    SKL_fn_vReadBoneModel(c, b, &m);
    MTH_fn_vGetRotationPart(&m, &r);
    MTH_st_Quaternion q;
    MTH_fn_vMatrixToQuaternion(&r, &q);
    return q;
}

// A leg's track vectors: foot point, second point, swing start, swing end.
struct Tracks {
    V3 f, s, s5, s6;
};

// What the plant step hands the reach step: the foot target and the
// plant-side and stride-side offsets.
struct Placed {
    V3 F, D1, D2;
};

void UpdateLegPlant(SKL_st_LegState* legs, u32 i, f32 c, f32 b, Tracks* T, Placed* O)
{
    SKL_st_LegState& L = legs[i];
    // Last update's stride point is saved before being overwritten; a landing that was stepped
    // over takes it as its plant.
    const V3 oldStride = L.m_stStride;
    L.m_stStride = Add(Add(L.m_stGround, T->f), T->s6);
    if (SKL_fn_bLegSupports(c, i)) {
        if (L.m_fPlanted < 1.0f) {
            // Just landed.
            L.m_stPreviousPlant = L.m_stPlant;
            // A value of 1 keeps this block from running again while the foot stands, so the plant
            // stays put although ground and track move on.
            L.m_fPlanted = 1.0f;
            L.m_fLifted = 0.0f;
            L.m_fPlantWeight = 1.0f;
            L.m_stPlant = Add(L.m_stGround, T->f);
            L.m_stPlantOrientation = L.m_stGroundTilt;
            legs[1 - i].m_fPlantWeight = 0.0f;
        }
        const f32 n = Whole(c);
        // This is the quarter in which leg i stands alone: 3 or 7 for leg 0, 1 or 5 for leg 1. Its
        // plant weight eases out along a smooth curve, 0.84 at a fraction of 0.25 and 0.5 at 0.5;
        // the minimum keeps it from rising again.
        if (n == f32(2 * (1 - i) + 1) || n == f32(2 * (1 - i) + 5)) {
            const f32 f = Fraction(c);
            L.m_fPlantWeight = std::fmin(L.m_fPlantWeight, 1.0f - (3 * f * f - 2 * f * f * f));
        }
        O->F = L.m_stPlant;
        const bool e5 = MTH_fn_fSqrNorm(&T->s5) < 0.0001f, e6 = MTH_fn_fSqrNorm(&T->s6) < 0.0001f;
        if (e5 && !e6) {
            L.m_fLifted = 1.0f;
            O->D1 = Sub(L.m_stStride, O->F), O->D2 = V3{0, 0, 0};
        } else if (e6 && !e5) {
            L.m_fLifted = 0.0f;
            O->D1 = V3{0, 0, 0}, O->D2 = Sub(L.m_stPreviousPlant, O->F);
        } else {
            L.m_fLifted = 1.0f;
            // With both or neither of the swing vectors present there is no usable swing, so they
            // are cleared for LegReach too, which then keeps its stored segment ratio.
            T->s5 = T->s6 = V3{0, 0, 0};
            O->D1 = O->D2 = V3{0, 0, 0};
        }
        return;
    }
    // The phase at which this leg's support begins. A phase step that jumps over the whole support
    // never enters the branch above, so the landing is made up here, with no ground tilt.
    const f32 t = Whole(c) < 4 ? (i == 0 ? 2.0f : 0.0f) : (i == 0 ? 7.0f : 5.0f);
    if (b >= 0.0f && c >= 0.0f && SKL_fn_bPhaseCrossed(t, b, c)) {
        L.m_stPreviousPlant = L.m_stPlant;
        L.m_stPlant = oldStride;
        L.m_stPlantOrientation = kIdentity;
    }
    f32 d;
    // No swing line to measure on: the foot counts as at the plant in the first half of the
    // quarter and at the stride point in the second.
    if (MTH_fn_fVectorMaxAbs(&T->s5) <= 0.001f && MTH_fn_fVectorMaxAbs(&T->s6) <= 0.001f) {
        d = Fraction(c) < 0.5f ? 1.0f : 0.0f;
    } else {
        // Projects the foot onto the line between swing end (0) and swing start (1). With s5 =
        // (0,-0.3,0) and s6 = (0,0.1,0), d is 0.04 / 0.16 = 0.25, so the target lies a quarter of
        // the way from the stride point back to the plant.
        const V3 se = Sub(T->s5, T->s6);
        const f32 l2 = MTH_fn_fSqrNorm(&se);
        d = l2 < 0.000001f ? 0.0f : std::fmin(1.0f, -MTH_fn_fDotProduct(&T->s6, &se) / l2);
    }
    L.m_fPlantWeight = 0.0f;
    L.m_fPlanted = L.m_fLifted = d;
    O->F = Lerp(L.m_stStride, L.m_stPlant, d);
    O->D1 = Sub(L.m_stPlant, O->F);
    O->D2 = Sub(L.m_stStride, O->F);
}

void LegOrientationTargets(SKL_st_PoseCache* c, SKL_st_LegState* L)
{
    const MTH_st_Quaternion& P = L->m_stPlantOrientation;
    for (int k = 0; k < 2; ++k) {
        const u8 b = k ? L->m_ucFootBone : L->m_ucContactBone;
        MTH_st_Quaternion q = kIdentity, limited;
        if (SKL_fn_bBoneInCache(c, b))
            q = BoneQuaternion(c, b);
        // The plant's turn seen from the bone's own axes. Uncut, q times this equals the plant
        // turn applied after the pose; the limit holds the foot within 45 degrees of its animated
        // orientation.
        const MTH_st_Quaternion local = Mul(Mul(Conj(q), P), q);
        SKL_fn_vLimitQuaternionAngle(&local, &limited);
        (k ? L->m_stFootOrientation : L->m_stContactOrientation) = Mul(q, limited);
    }
    L->m_fOrientationWeight = L->m_fPlantWeight;
}

// The ratio, kept within [0, 1], stored only when its divisor is usable.
void StoreRatio(f32* pf, f32 fNum, f32 fDiv)
{
    // A tiny divisor leaves the earlier ratio standing, which is 1 from the constructor on.
    if (fDiv < 0.0001f)
        return;
    const f32 r = fNum / fDiv;
    *pf = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
}

// Carries the animated leg over to the placed points by comparing two triangles: swing start,
// swing end and other foot in the animation, against Q0, Q1 and the other foot's target. Each side
// gives a direction change and a length ratio of at most 1. If both triangles agree, the animated
// shape comes through unchanged.
void LegReach(SKL_st_LegState* L, const Tracks& T, const V3& otherFoot, const Placed& O, const V3& otherTarget)
{
    const V3 S0 = Add(T.f, T.s5), S1 = Add(T.f, T.s6);
    const V3 d0 = Unit(Sub(otherFoot, S0)), d1 = Unit(Sub(otherFoot, S1)), dA = Unit(Sub(T.s6, T.s5));
    const V3 Q0 = Add(O.F, O.D1), Q1 = Add(O.F, O.D2);
    const V3 g0 = Unit(Sub(otherTarget, Q0)), g1 = Unit(Sub(otherTarget, Q1)), gA = Unit(Sub(O.D2, O.D1));
    StoreRatio(&L->m_afReach[0], Length(Sub(Q1, Q0)), Length(Sub(S1, S0)));
    StoreRatio(&L->m_afReach[1], Length(Sub(otherTarget, Q1)), Length(Sub(otherFoot, S1)));
    StoreRatio(&L->m_afReach[2], Length(Sub(otherTarget, Q0)), Length(Sub(otherFoot, S0)));
    const f32 rA = L->m_afReach[0], r1 = L->m_afReach[1], r0 = L->m_afReach[2];

    const f32 a = TurnAboutUp(Scale(d1, -1), Scale(d0, -1));
    f32 t = TurnAboutUp(Scale(g1, -1), Scale(g0, -1));
    // The placed turn must go the same way round as the animated one. With a = 0.5 and t = -0.2, t
    // becomes about 6.08, the long way round.
    if ((a > 0.0f && t <= 0.0f) || (a < 0.0f && t >= 0.0f))
        t = std::copysign(2.0f * kPi - std::fabs(t), a);
    const f32 U = SKL_fn_fLegTurnRamp(a, t);

    const MTH_st_Quaternion HA = Halfway(dA, gA), H0 = Halfway(d0, g0), H1 = Halfway(d1, g1);
    const f32 Y = L->m_fLifted;
    // c1 and c2 follow the swing line, c3 and c4 the lines to the other foot; U blends from the
    // first pair to the second. Within each, Y moves the anchor from the swing end Q1 to the swing
    // start Q0.
    const V3 c1 = Lerp(Add(Q1, Scale(Rotate(HA, Sub(T.s, T.s6)), rA)), Add(Q0, Scale(Rotate(HA, Sub(T.s, T.s5)), rA)), Y);
    const V3 c2 = Lerp(Sub(Q1, Scale(Rotate(HA, T.s6), rA)), Sub(Q0, Scale(Rotate(HA, T.s5), rA)), Y);
    const V3 c3 = Lerp(Add(Q1, Scale(Rotate(H1, Sub(T.s, T.s6)), r1)), Add(Q0, Scale(Rotate(H0, Sub(T.s, T.s5)), r0)), Y);
    const V3 c4 = Lerp(Sub(Q1, Scale(Rotate(H1, T.s6), r1)), Sub(Q0, Scale(Rotate(H0, T.s5), r0)), Y);
    L->m_stFootTarget = Lerp(c1, c3, U);
    L->m_stReachPoint = Lerp(c2, c4, U);
    L->m_fFootWeight = 1.0f;
}

// The quad around two points on the ground: forward of each by 0.1, behind
// by 0.2.
void Quad(const V3& a, const V3& b, V3* q)
{
    // The corners run round the outline, as SKL_fn_vQuadWeights needs, and in the same order for
    // every quad, so weights from one can be applied to another.
    q[0] = {a.x, a.y + 0.1f, 0}, q[1] = {a.x, a.y - 0.2f, 0};
    q[2] = {b.x, b.y - 0.2f, 0}, q[3] = {b.x, b.y + 0.1f, 0};
}

V3 Weighted(const V3* q, const f32* w)
{
    V3 s{0, 0, 0};
    for (int i = 0; i < 4; ++i)
        s = Add(s, Scale(q[i], w[i]));
    return s;
}

void SetTarget(SKL_st_BodyTarget* e, const V3& p, f32 fPositionWeight, const MTH_st_Quaternion& q, f32 fOrientationWeight)
{
    e->m_stPosition = p;
    e->m_fPositionWeight = fPositionWeight;
    e->m_stOrientation = q;
    e->m_fOrientationWeight = fOrientationWeight;
}

}  // namespace

// ---------------------------------------------------------------- shared steps

bool SKL_fn_bLegSupports(f32 fPhase, u32 ulLeg)
{
    if (!(fPhase >= 0.0f))
        return false;
    // Below 4 both legs support in even quarters; from 4 to 8 neither does. In odd quarters one
    // leg stands: leg 1 in 1 and 5, leg 0 in 3 and 7. For example 5 gives k = 3 and leg 1. From 8
    // on there is no support.
    const s32 n = Trov::FloatToInt<s32>(fPhase, 0);
    const s32 k = 2 * (n / 4) + n % 2;
    if (k == 0)
        return true;
    if (k == 1 || k == 3)
        return ulLeg == u32(1 - (n / 2) % 2);
    return false;
}

// Tells whether t lies after b and no later than c on a cycle of four quarters, so phase 7 counts
// as 3. With b = 1.8 and c = 2.1, t = 2 is crossed.
bool SKL_fn_bPhaseCrossed(f32 t, f32 b, f32 c)
{
    auto Quarter = [](f32 f) { return Trov::FloatToInt<s32>(std::fmod(Whole(f), 4.0f) + 4.0f, 0) % 4; };
    const s32 qt = Quarter(t), qb = Quarter(b), qc = Quarter(c);
    const f32 ft = Fraction(t), fb = Fraction(b), fc = Fraction(c);
    if (qb == qc) {
        // Within one quarter; a move backwards went round the whole cycle.
        if (fc < fb)
            return true;
        return qt == qb && fb < ft && ft <= fc;
    }
    if (qt == qc && ft <= fc)
        return true;
    if (qt == qb && ft > fb)
        return true;
    // The quarters lying wholly between b and c; those of b and c themselves were tested above.
    for (s32 q = (qb + 1) % 4; q != qc; q = (q + 1) % 4)
        if (q == qt)
            return true;
    return false;
}

void SKL_fn_vLimitQuaternionAngle(const MTH_st_Quaternion* pstQ, MTH_st_Quaternion* pstOut)
{
    // q and -q are the same rotation; the angle is measured on the short way.
    MTH_st_Quaternion q = *pstQ;
    if (q.w < 0.0f)
        q = MTH_st_Quaternion{-q.x, -q.y, -q.z, -q.w};
    // Close to no turn the axis is ill-defined, so the input is passed on as it is.
    if (!(q.w < 1.0f && 1.0f - q.w > 0.0001f)) {
        *pstOut = *pstQ;
        return;
    }
    V3 axis;
    f32 fAngle;
    MTH_fn_vQuatToAxisAngle(&q, &axis, &fAngle);
    fAngle = fAngle > kQuarterPi ? kQuarterPi : (fAngle < -kQuarterPi ? -kQuarterPi : fAngle);
    MTH_fn_vNormalize(&axis);
    MTH_fn_vQuatFromAxisAngle(pstOut, &axis, fAngle);
}

f32 SKL_fn_fLegTurnRamp(f32 a, f32 t)
{
    // No reference turn to compare with: the ramp's upper bound.
    if (a == 0.0f)
        return 1.0f;
    // A ratio of 0.7 gives 0, 1 gives 0.5, and 1.3 or more gives 1.
    const f32 u = (std::fabs(t) / std::fabs(a) - 0.7f) * 1.6666666f;
    return u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
}

// Mean value coordinates in the ground plane: weights summing to 1 that rebuild p from the
// corners. In the centre of a square each is 0.25; outside the quad some can be negative, which
// vApply has to handle.
void SKL_fn_vQuadWeights(const MTH_st_Vector3* q, const MTH_st_Vector3* p, f32* w)
{
    V3 s[4];
    f32 r[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = V3{q[i].x - p->x, q[i].y - p->y, 0};
        r[i] = Length(s[i]);
        // On a corner: that corner alone.
        if (r[i] < 1e-6f) {
            for (int k = 0; k < 4; ++k)
                w[k] = k == i ? 1.0f : 0.0f;
            return;
        }
    }
    // tan(half the angle) each edge subtends at p.
    f32 tangent[4];
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const f32 cross = s[i].x * s[j].y - s[i].y * s[j].x;
        // Nears zero when the edge's ends lie on opposite sides of p, where the tangent would grow
        // without bound.
        const f32 denominator = r[i] * r[j] + s[i].x * s[j].x + s[i].y * s[j].y;
        // On an edge: the two ends by their distances.
        if (denominator < 1e-6f * r[i] * r[j]) {
            for (int k = 0; k < 4; ++k)
                w[k] = 0.0f;
            // The nearer end weighs more: at distances 1 and 3 the weights are 0.75 and 0.25.
            w[i] = r[j] / (r[i] + r[j]);
            w[j] = r[i] / (r[i] + r[j]);
            return;
        }
        tangent[i] = cross / denominator;
    }
    f32 sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        w[i] = (tangent[(i + 3) % 4] + tangent[i]) / r[i];
        sum += w[i];
    }
    for (int i = 0; i < 4; ++i)
        w[i] = sum != 0.0f ? w[i] / sum : 0.25f;
}

// ---------------------------------------------------------------- the controller

SKL_cl_LegPlacementController::SKL_cl_LegPlacementController()
{
    for (SKL_st_LegState& L : m_astLeg) {
        L = SKL_st_LegState{};
        // Zero would be a real bone index, an invalid rotation and a collapsed reach, so these
        // fields get their own neutral values.
        L.m_ucContactBone = L.m_ucFootBone = SKL_C_ucNoBone;
        L.m_stPlantOrientation = L.m_stGroundTilt = kIdentity;
        L.m_stContactOrientation = L.m_stFootOrientation = kIdentity;
        L.m_afReach[0] = L.m_afReach[1] = L.m_afReach[2] = 1.0f;
    }
}

// Call this before the install, which is when the bones are checked against the skeleton.
void SKL_cl_LegPlacementController::vSetBones(u8 ucPelvis, u8 ucContact0, u8 ucFoot0, u8 ucContact1, u8 ucFoot1)
{
    m_ucPelvisBone = ucPelvis;
    m_astLeg[0].m_ucContactBone = ucContact0, m_astLeg[0].m_ucFootBone = ucFoot0;
    m_astLeg[1].m_ucContactBone = ucContact1, m_astLeg[1].m_ucFootBone = ucFoot1;
}

u32 SKL_cl_LegPlacementController::ulListBones(u8* pucBones, u32 ulRoom) const
{
    return SKL_fn_ulListBones(pucBones, ulRoom,
                              {m_ucPelvisBone, m_astLeg[0].m_ucContactBone, m_astLeg[0].m_ucFootBone,
                               m_astLeg[1].m_ucContactBone, m_astLeg[1].m_ucFootBone});
}

// The point feeds the stride at every update, but the tilt reaches the foot only when the leg next
// lands. A normal too short to use means level ground.
void SKL_cl_LegPlacementController::vSetGround(u32 ulLeg, const MTH_st_Vector3* n, const MTH_st_Vector3* pstPoint)
{
    if (ulLeg > 1 || !n || !pstPoint)
        return;
    SKL_st_LegState& L = m_astLeg[ulLeg];
    L.m_stGround = *pstPoint;
    const V3 unit = Unit(*n);
    const MTH_st_Quaternion tilt = IsZero(unit) ? kIdentity : Halfway(kUp, unit);
    SKL_fn_vLimitQuaternionAngle(&tilt, &L.m_stGroundTilt);
}

void SKL_cl_LegPlacementController::vGetGround(u32 ulLeg, MTH_st_Vector3* pstPoint) const
{
    if (ulLeg <= 1 && pstPoint)
        *pstPoint = m_astLeg[ulLeg].m_stGround;
}

// Moves only the current plant; the previous one and the standing or swinging state stay as they
// are.
void SKL_cl_LegPlacementController::vSetPlant(u32 ulLeg, const MTH_st_Vector3* pstPoint)
{
    if (ulLeg > 1 || !pstPoint)
        return;
    m_astLeg[ulLeg].m_stPlant = *pstPoint;
    m_astLeg[ulLeg].m_stPlantOrientation = kIdentity;
}

// Re-expresses the stored plants after their frame of reference has moved by the translation and
// turned by fTurn, so the feet hold their place instead of being carried along.
void SKL_cl_LegPlacementController::vMovePlants(const MTH_st_Vector3* pstTranslation, f32 fTurn)
{
    if (!pstTranslation)
        return;
    MTH_st_Quaternion back;
    MTH_fn_vQuatFromAxisAngle(&back, &kUp, -fTurn);
    for (SKL_st_LegState& L : m_astLeg) {
        L.m_stPlant = Rotate(back, Sub(L.m_stPlant, *pstTranslation));
        L.m_stPreviousPlant = Rotate(back, Sub(L.m_stPreviousPlant, *pstTranslation));
        L.m_stPlantOrientation = Mul(back, L.m_stPlantOrientation);
    }
}

void SKL_cl_LegPlacementController::vUpdateWeight(f32 fDt)
{
    SKL_cl_JointController::vUpdateWeight(fDt);
    // Must follow the step, so that the flag reflects the new weight when the pass reads it.
    vEnableFromWeight();
}

void SKL_cl_LegPlacementController::vApply(SKL_st_PoseCache* c)
{
    ANI_st_Actor* a = c->m_pstObject && (c->m_pstObject->m_ulIdentityFlags & GAO_C_ulActor)
                          ? c->m_pstObject->m_pstActor
                          : nullptr;
    if (!a || (a->m_uwFlags & kLegTracks) != kLegTracks)
        return;
    for (const SKL_st_LegState& L : m_astLeg)
        SKL_fn_pstGetBoneModelMatrix(c, L.m_ucContactBone);
    const V3* cv = a->m_astChannelVector;
    // The tracks are not stored per leg: the foot points are 3 and 4, the second points 1 and 2,
    // the swing pairs 5, 6 and 7, 8.
    Tracks T[2] = {{cv[3], cv[1], cv[5], cv[6]}, {cv[4], cv[2], cv[7], cv[8]}};
    const V3 root = cv[0];

    Placed O[2];
    // Each step finishes for both legs before the next begins: a landing clears the other leg's
    // plant weight, which the orientation step reads, and the reach step needs the other leg's
    // target.
    for (u32 i = 0; i < 2; ++i)
        UpdateLegPlant(m_astLeg, i, m_fPhase, m_fPreviousPhase, &T[i], &O[i]);
    for (SKL_st_LegState& L : m_astLeg)
        LegOrientationTargets(c, &L);
    for (u32 i = 0; i < 2; ++i)
        LegReach(&m_astLeg[i], T[i], T[1 - i].f, O[i], O[1 - i].F);

    // The pelvis over the feet: the root offset's weights in the quad around
    // the animated feet, applied to the quad around the placed ones.
    V3 feet[4], placed[4], reach[4];
    Quad(T[0].f, T[1].f, feet);
    Quad(m_astLeg[0].m_stFootTarget, m_astLeg[1].m_stFootTarget, placed);
    Quad(m_astLeg[0].m_stReachPoint, m_astLeg[1].m_stReachPoint, reach);
    f32 w[4];
    SKL_fn_vQuadWeights(feet, &root, w);
    bool bNegative = false;
    // A root outside the quad gives negative weights. They are cut to 0 and the rest rescaled:
    // 0.5, 0.7, -0.2, 0 becomes about 0.42, 0.58, 0, 0.
    for (int k = 0; k < 3; ++k)
        if (w[k] < 0.0f)
            w[k] = 0.0f, bNegative = true;
    if (bNegative || w[3] < 0.0f) {
        w[3] = w[3] < 0.0f ? 0.0f : w[3];
        const f32 sum = w[0] + w[1] + w[2] + w[3];
        for (f32& x : w)
            x = sum > 0.0f ? x / sum : 0.25f;
    }
    // What the weights cannot rebuild, including the whole height, since the quads lie at z = 0.
    // Adding it back means that unmoved feet return the root exactly.
    const V3 r = Sub(root, Weighted(feet, w));
    const V3 pelvis = Add(Weighted(placed, w), r);
    // Sideways this leaves the gap between the foot targets and the reach points. A gap of 0.1 at
    // a pelvis height of 1 leans the pelvis by about 5.7 degrees.
    V3 lean = Sub(Sub(pelvis, Weighted(reach, w)), r);
    lean.z = pelvis.z;
    MTH_st_Quaternion qPelvis = kIdentity;
    if (SKL_fn_bBoneInCache(c, m_ucPelvisBone))
        qPelvis = BoneQuaternion(c, m_ucPelvisBone);
    const MTH_st_Quaternion pelvisOrientation = Mul(Halfway(V3{0, 0, root.z}, lean), qPelvis);

    const f32 fW = m_fWeight;
    SKL_st_BodyTarget* e = a->m_astBodyTargets;
    // Entry 0 takes the pelvis position and 1 its orientation, then each leg has two: foot
    // orientation, and contact orientation with position. Every weight is scaled by the
    // controller's own, so the placement fades as a whole.
    e[0].m_stPosition = pelvis;
    e[0].m_fPositionWeight = fW;
    SetTarget(&e[1], V3{0, 0, 0}, 0.0f, pelvisOrientation, fW);
    for (u32 i = 0; i < 2; ++i) {
        const SKL_st_LegState& L = m_astLeg[i];
        const f32 fOrientation = L.m_fOrientationWeight * fW;
        SetTarget(&e[2 + 2 * i], V3{0, 0, 0}, 0.0f, L.m_stFootOrientation, fOrientation);
        SetTarget(&e[3 + 2 * i], L.m_stFootTarget, L.m_fFootWeight * fW, L.m_stContactOrientation, fOrientation);
    }
    // Only now, since both legs compared against the old value above.
    m_fPreviousPhase = m_fPhase;
    c->m_aucBoneFlags[0] |= SKL_C_ucCacheRotated;
}

SKL_cl_JointController* SKL_fn_pCreateLegPlacementController()
{
    return new (std::nothrow) SKL_cl_LegPlacementController;
}
