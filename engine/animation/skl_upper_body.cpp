/*
 * Turns spine, neck, head, face and arm bones on top of the sampled animation, so a body bends and
 * looks toward points. vApply reads the bones into entries of rotation and position, then steps
 * the limit, bend, look and root springs. If one of the last three is active, it solves the chain
 * upward from the spine base and writes the matrices back to the cache. Springs, look states and
 * the last solved pose persist between passes. bSetBones must succeed first, and vUpdateWeight
 * stores the frame time vApply steps with.
 */
#include "engine/animation/skl_upper_body.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/animation/skl_upper_body_pass.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_float_cast.h"

#include <cmath>
#include <initializer_list>
#include <new>

using namespace SKL_Body;

static_assert(SKL_C_ulFaceData == GDRV_C_ulGeometryAngles, "the face data is the geometry's angle table");

namespace {

constexpr f32 kNear = 0.0001f;
// Rest rotation of the spine base: a turn of -90 degrees about Y, so that
// from it upward a bone's X axis runs along the spine.
constexpr MTH_st_Quaternion kSpineRest = {0, -0.7071068f, 0, 0.7071068f};
constexpr MTH_st_Vector3 kX = {1, 0, 0}, kY = {0, 1, 0}, kZ = {0, 0, 1};

const MTH_st_Quaternion& RestOf(u32 ulEntry) { return ulEntry == 2 ? kSpineRest : kIdentity; }
const MTH_st_Vector3& AxisOf(u32 ulEntry) { return ulEntry < 2 ? kZ : (ulEntry < 9 ? kX : kY); }

// Bend joint of a head-chain entry (entry 10 shares joint 6, entry 3 and
// entry 7 have none: false, *pulJoint untouched).
bool JointOf(u32 ulEntry, u32* pulJoint)
{
    for (u32 j = 0; j < SKL_C_ulBendJoints; ++j)
        if (kJointEntry[j] == ulEntry) {
            *pulJoint = j;
            return true;
        }
    if (ulEntry != 10)
        return false;
    *pulJoint = 6;
    return true;
}

bool SameRotation(const MTH_st_Quaternion& a, const MTH_st_Quaternion& b)
{
    const MTH_st_Quaternion nb{-b.x, -b.y, -b.z, -b.w};
    return SKL_fn_bQuatNear(&a, &b) || SKL_fn_bQuatNear(&a, &nb);
}

// The limit of one axis of the swing-twist split: a part turning further
// than the limit is brought back onto it about its own axis.
MTH_st_Quaternion LimitPart(MTH_st_Quaternion u, f32 fLimit)
{
    // The w of a rotation is the cosine of half its angle, so a smaller |w| means a wider turn. A
    // limit of 1.0 rad gives c = 0.878: a part turned 1.6 rad has w = 0.697 and is cut back, one
    // turned 0.8 rad has 0.921 and passes.
    const f32 c = std::cos(fLimit * 0.5f);
    if (!(std::fabs(u.w) < c))
        return u;
    const f32 fRoot = std::sqrt(Clamp(1.0f - u.w * u.w, 0.0f, 1.0f));
    if (std::fabs(c - 1.0f) <= kNear || fRoot < kNear)
        return kIdentity;
    const f32 s = std::sin(fLimit * 0.5f) / fRoot;
    MTH_st_Quaternion r{u.x * s, u.y * s, u.z * s, c};
    MTH_fn_vQuatNormalize(&r, &r);
    return r;
}

SKL_st_BodyPoseEntry EntryFromMatrix(const MTH_st_Matrix& m)
{
    MTH_st_Matrix r;
    MTH_fn_vGetRotationPart(&m, &r);
    SKL_st_BodyPoseEntry e;
    MTH_fn_vMatrixToQuaternion(&r, &e.m_stRotation);
    e.m_stPosition = MTH_fn_stGetRow(&m, 3);
    return e;
}

// Entries from..to of a pose composed from their parents and the local pose.
void Compose(SKL_st_BodyPoseEntry* pastPose, const SKL_st_BodyPoseEntry* pastLocal, u32 ulFrom, u32 ulTo)
{
    // The parent is read from pastPose, so a turn already solved there carries down to its
    // children. A parent outside the range must therefore be final before the call, and one inside
    // it must have the lower number.
    for (u32 e = ulFrom; e <= ulTo; ++e) {
        const u8 p = kParent[e];
        if (p == kNone) {
            pastPose[e] = pastLocal[e];
            continue;
        }
        const SKL_st_BodyPoseEntry& P = pastPose[p];
        pastPose[e].m_stRotation = Mul(P.m_stRotation, pastLocal[e].m_stRotation);
        pastPose[e].m_stPosition = Add(P.m_stPosition, Turn(P.m_stRotation, pastLocal[e].m_stPosition));
    }
}


void SetSpring(SKL_st_AngleSpring* s, f32 fStiffness) { SKL_fn_vSetCriticalSpring(&s->m_fStiffness, &s->m_fDamping, fStiffness); }

}  // namespace

// ---------------------------------------------------------------- shared operations

const SKL_st_BodyParams SKL_g_stDefaultBodyParams = {{
    0, 0, 0, 0, 0, 0,                          // bend amount, tilt shares, root share, side, heading
    1.0f, 1.0f, 0.35f, 0.25f,                  // look gains, spine-base share
    1.0f, 1.0f, 1.0f, 1.0f,                    // lid and face gains
    1.5f, 3.0f, 1.0f, 0.2f, 0.05f, 0.1f,       // blink and glance timing and ranges
    8, 15, 20, 25, 35, 100, 1000,              // joint stiffness
    1, 1, 1, 1, 1, 1, 1,                       // 27-33: carried, turn-limit gains at 30 and 32
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // twist and swing limit gains
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        // turn, side bend, forward bend
}};

MTH_st_Quaternion SKL_fn_stQuatMul(const MTH_st_Quaternion& a, const MTH_st_Quaternion& b)
{
    MTH_st_Quaternion r;
    MTH_fn_vStoreQuat(&r, MTH_fn_vQuatMultiplySSE(MTH_fn_vLoadQuat(&a), MTH_fn_vLoadQuat(&b)));
    return r;
}

void SKL_fn_vQuatBlend(const MTH_st_Quaternion* pstA, const MTH_st_Quaternion* pstB, f32 t, MTH_st_Quaternion* pstOut)
{
    MTH_st_Quaternion a = *pstA;
    const MTH_st_Quaternion& b = *pstB;
    // Both signs of a quaternion are one rotation; flipping a when the dot product is not positive
    // blends along the short way. At t = 0 the result may thus be -a, which SKL_fn_bQuatNear does
    // not match with a.
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w <= 0.0f)
        a = MTH_st_Quaternion{-a.x, -a.y, -a.z, -a.w};
    const __m128 q = _mm_set_ps(a.w + (b.w - a.w) * t, a.z + (b.z - a.z) * t, a.y + (b.y - a.y) * t,
                                a.x + (b.x - a.x) * t);
    // Opposite rotations blended half way meet at nothing to normalise.
    if (_mm_cvtss_f32(MTH_fn_vDot4(q, q)) < 1e-12f) {
        *pstOut = b;
        return;
    }
    MTH_fn_vStoreQuat(pstOut, MTH_fn_vQuatNormalizeSSE(q));
}

bool SKL_fn_bQuatNear(const MTH_st_Quaternion* a, const MTH_st_Quaternion* b)
{
    return std::fabs(a->x - b->x) <= kNear && std::fabs(a->y - b->y) <= kNear && std::fabs(a->z - b->z) <= kNear &&
           std::fabs(a->w - b->w) <= kNear;
}

// Gets the shortest turn from u to v without trigonometry: the cross product and |u||v| + dot
// stand in the ratio of sine to cosine of half the angle. Unit vectors at a right angle give 1 and
// 1, normalised to 0.707 each, a 90 degree turn. Zero or exactly opposite vectors leave no length
// and yield the identity.
void SKL_fn_vHalfwayQuat(const MTH_st_Vector3* u, const MTH_st_Vector3* v, MTH_st_Quaternion* pstOut)
{
    MTH_st_Vector3 c;
    MTH_fn_vCross(u, v, &c);
    MTH_st_Quaternion q{c.x, c.y, c.z, MTH_fn_fNorm(u) * MTH_fn_fNorm(v) + MTH_fn_fDotProduct(u, v)};
    const f32 l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(l > 1e-12f)) {
        *pstOut = kIdentity;
        return;
    }
    *pstOut = MTH_st_Quaternion{q.x / l, q.y / l, q.z / l, q.w / l};
}

// w is the swing, the shortest turn taking the axis a to where q takes it. Conj(w) times q then
// leaves a in place, so it is the twist about a. If q turns a to its exact opposite, w comes out
// as the identity and the whole turn is limited as twist.
void SKL_fn_vSwingTwistLimit(const MTH_st_Vector3* a, const MTH_st_Quaternion* q, f32 fSwing, f32 fTwist,
                             MTH_st_Quaternion* pstOut)
{
    const MTH_st_Vector3 v = Turn(*q, *a);
    MTH_st_Quaternion w;
    SKL_fn_vHalfwayQuat(a, &v, &w);
    const MTH_st_Quaternion u = LimitPart(Mul(Conj(w), *q), fTwist);
    *pstOut = Mul(LimitPart(w, fSwing), u);
}

// Takes the parent P and the rest rotation R off G, limits what is left and puts both back. P must
// be the parent's final rotation, or the limits apply to the wrong angle.
void SKL_fn_vLimitJoint(const MTH_st_Quaternion* P, MTH_st_Quaternion* G, const MTH_st_Quaternion* R,
                        const MTH_st_Vector3* pstAxis, f32 fSwing, f32 fTwist)
{
    const MTH_st_Quaternion rel = Mul(Conj(*R), Conj(*P), *G);
    MTH_st_Quaternion limited;
    SKL_fn_vSwingTwistLimit(pstAxis, &rel, fSwing, fTwist, &limited);
    *G = Mul(*P, *R, limited);
}

void SKL_fn_vSpreadBend(MTH_st_Quaternion* c, SKL_te_BendSpread eSpread, const MTH_st_Quaternion* q, f32 x)
{
    // x is a position along the joints, and a bend is split between the two nearest. Forward and
    // side bends step through joints 0 to 6 one by one; a turn uses joints 1, 3 and 5 below x = 5,
    // then 5 and 6. A turn at x = 2 gives e = 0.5, so joints 1 and 3 take half each.
    u32 j0 = 0, k = 1, xm = 6;
    // Joint 6's part of a side bend is dropped, not passed on: at x = 5.5 joint 5 gets half and
    // the rest is left out.
    int iExcluded = eSpread == SKL_C_ucSpreadSide ? 6 : -1;
    if (eSpread == SKL_C_ucSpreadTurn) {
        if (x < 5.0f)
            j0 = 1, k = 2, xm = 5;
        else
            j0 = 5, k = 1, xm = 6;
    }
    x = Trov::ClampFloat(x, f32(j0), f32(xm), f32(j0));
    const f32 e = (x - f32(j0)) / f32(k);
    const f32 n = std::floor(e), r = e - n;
    const u32 a = j0 + k * u32(n);
    auto give = [&](u32 j, f32 fWeight) {
        if (j >= SKL_C_ulBendJoints || int(j) == iExcluded)
            return;
        MTH_st_Quaternion share;
        SKL_fn_vQuatBlend(&kIdentity, q, fWeight, &share);
        c[j] = Mul(share, c[j]);
    };
    if (r < 1.0f)
        give(a, 1.0f - r);
    if (r > 0.0f)
        give(a + k, r);
}

// ---------------------------------------------------------------- controller

SKL_cl_BodySolverController::SKL_cl_BodySolverController() : m_stParams(SKL_g_stDefaultBodyParams)
{
    for (u8& b : m_aucBone)
        b = kNone;
    m_ulSide = u32(Trov::FloatToInt<s32>(m_stParams.m_af[4], 0));
    const SKL_st_AngleSpring stAtRest = {0.0f, 0.3f, 0.0f, 0.0f};
    for (SKL_st_AngleSpring& s : m_astLimitSpring)
        s = stAtRest;
    for (SKL_st_AngleSpring& s : m_astLookSpring)
        s = stAtRest;
    m_stRootSpring = m_stLidSpring = stAtRest;
    for (SKL_st_BodyPoseEntry& e : m_astSolvedPose)
        e = SKL_st_BodyPoseEntry{kIdentity, {0, 0, 0}};
}

bool SKL_cl_BodySolverController::bSetBones(const GAO_st_GameObject* pstObject, const u32* pulKeys, bool bRaw)
{
    bool bAll = pulKeys != nullptr;
    for (u32 i = 0; i < SKL_C_ulBodyBoneKeys; ++i) {
        // The key order differs from the entry order: keys 0-14 fill entries 2-16, keys 15-18 the
        // legs at 25-28, and keys from 19 on go to entry 17 and up. Entries 0 and 1 are roots
        // without a bone.
        const u32 e = i < 15 ? 2 + i : (i < 19 ? 25 + (i - 15) : 17 + (i - 19));
        m_aucBone[e] = pulKeys ? SKL_fn_ucControllerBone(pstObject, pulKeys[i], bRaw) : kNone;
        bAll = bAll && m_aucBone[e] != kNone;
    }
    // One missing bone disables the whole controller, since the solver reads the cache through all
    // of them. A null key list clears the bones with the same effect.
    m_ucValid = bAll ? 1 : 0;
    return bAll;
}

u32 SKL_cl_BodySolverController::ulListBones(u8* pucBones, u32 ulRoom) const
{
    u32 n = 0;
    for (u32 e = 2; e < SKL_C_ulBodyBones && n < ulRoom; ++e)
        pucBones[n++] = m_aucBone[e];
    return n;
}

// The four leg bones are read for the body targets, so they are sampled
// with the solved bones.
void SKL_cl_BodySolverController::vMarkBones(SKL_st_PoseCache* c)
{
    if (!m_ucValid)
        return;
    for (u32 e = 2; e < SKL_C_ulBodyBones; ++e)
        if (m_aucBone[e] < c->m_ulBoneCount)
            c->m_aucBoneFlags[m_aucBone[e]] |= SKL_C_ucBoneNeeded;
}

bool SKL_cl_BodySolverController::bTargetActive(u32 i) const
{
    return m_aulLookState[i] == 1 && m_stParams.m_af[6 + i] * m_fWeight > 0.0f;
}

bool SKL_cl_BodySolverController::bLookActive() const
{
    for (u32 i = 0; i < SKL_C_ulLookTargets; ++i)
        if (bTargetActive(i) || m_aucLookHold[i])
            return true;
    return false;
}

void SKL_cl_BodySolverController::vUpdateWeight(f32 fDt)
{
    // The base class step comes first because the enabled flag is decided from the weight it
    // leaves. vApply is given no time, so the frame time is kept for its springs.
    SKL_cl_JointController::vUpdateWeight(fDt);
    m_fFrameTime = fDt;
    const bool b = m_fWeight > 0.0f || bLookActive();
    m_ucFlags = b ? u8(m_ucFlags | C_ucEnabled) : u8(m_ucFlags & ~C_ucEnabled);
}

void SKL_cl_BodySolverController::vSetLookTarget(u32 ulTarget, const MTH_st_Vector3* pstPoint)
{
    if (!m_ucValid || !pstPoint || ulTarget > SKL_C_ulLookTargets)
        return;
    for (u32 i = 0; i < SKL_C_ulLookTargets; ++i)
        if (i == ulTarget || ulTarget == SKL_C_ulLookTargets) {
            m_astLookPoint[i] = *pstPoint;
            m_aucLookHold[i] = 0;
            m_aulLookState[i] = 1;
        }
}

void SKL_cl_BodySolverController::vReleaseLookTarget(u32 ulTarget, u8 ucHold)
{
    if (!m_ucValid || ulTarget > SKL_C_ulLookTargets)
        return;
    for (u32 i = 0; i < SKL_C_ulLookTargets; ++i)
        if ((i == ulTarget || ulTarget == SKL_C_ulLookTargets) && m_aulLookState[i] == 1) {
            m_aucLookHold[i] = ucHold;
            m_aulLookState[i] = 0;
        }
}

// Only when all three targets name one point: a point 30 degrees or more
// to one side of the object's forward sets the side by the sign of the
// angle. A point straight above the object has no side and keeps it.
void SKL_cl_BodySolverController::vChooseSide(const Pass& p)
{
    for (u32 i = 0; i < SKL_C_ulLookTargets; ++i)
        if (m_aulLookState[i] != 1)
            return;
    const MTH_st_Vector3& t = m_astLookPoint[0];
    for (u32 i = 1; i < SKL_C_ulLookTargets; ++i)
        if (!MTH_fn_bVectorsNear(&t, &m_astLookPoint[i], kNear))
            return;
    MTH_st_Vector3 d = Sub(t, p.m_stObjectPosition);
    if (MTH_fn_fVectorMaxAbs(&d) <= kNear || !Horizontal(&d))
        return;
    const f32 fAngle = A(d, Turn(p.m_stObjectRotation, kY));
    // Between -30 and 30 degrees the old side stays, so a point wandering about straight ahead
    // does not flip the pose: +40 gives side 0, a move to -10 keeps it, and -35 gives side 1.
    if (std::fabs(fAngle) >= 0.5235988f)
        m_ulSide = fAngle > 0.0f ? 0 : 1;
}

void SKL_cl_BodySolverController::vLimitSprings(const Pass& p)
{
    // Must run before bBend, which reads these springs as limits. Slot i holds joint i's twist
    // limit and slot SKL_C_ulBendJoints + i its swing limit; each is a gain from the parameters
    // times a value from the face data.
    const f32* P = m_stParams.m_af;
    for (u32 i = 0; i < SKL_C_ulBendJoints; ++i) {
        const f32 fStiffness = P[20 + i] * m_fStiffnessScale;
        SKL_st_AngleSpring* pstTwist = &m_astLimitSpring[i];
        SKL_st_AngleSpring* pstSwing = &m_astLimitSpring[SKL_C_ulBendJoints + i];
        const f32 fTwist = P[34 + i] * p.m_pfFace[7 + i], fSwing = P[41 + i] * p.m_pfFace[14 + i];
        SetSpring(pstTwist, fStiffness);
        SetSpring(pstSwing, fStiffness);
        // Until a pass has written a pose, the limits jump to their targets. Springs starting at 0
        // would lock the joints at first and free them slowly.
        if (!m_ucStarted) {
            pstTwist->m_fValue = fTwist, pstTwist->m_fVelocity = 0.0f;
            pstSwing->m_fValue = fSwing, pstSwing->m_fVelocity = 0.0f;
            continue;
        }
        SKL_fn_vStepSpring(pstTwist, fTwist, p.m_fH);
        SKL_fn_vStepSpring(pstSwing, fSwing, p.m_fH);
    }
}

bool SKL_cl_BodySolverController::bBend(Pass& p)
{
    const f32* P = m_stParams.m_af;
    const f32 X = m_fWeight * P[0];
    MTH_st_Quaternion c[SKL_C_ulBendJoints];
    for (MTH_st_Quaternion& q : c)
        q = kIdentity;
    // Below the tolerance no new bend is built and c stays identity, but m_ucBendActive keeps the
    // code below running until the springs have carried the old bend back.
    if (std::fabs(X) >= kNear) {
        m_ucBendActive = 1;
        // Mirrors the side bend and the turn when the current side differs from parameter 4; the
        // forward bend f takes no sign.
        const f32 s = s32(m_ulSide) == Trov::FloatToInt<s32>(P[4], 0) ? 1.0f : -1.0f;
        const f32 fc = std::cos(P[5]), fs = std::sin(P[5]);
        const MTH_st_Vector3 B0{fc, fs, 0}, B1{-fs, fc, 0}, B2{0, 0, 1};
        const f32 f = P[56] * X, b = P[52] * s * X, t = P[48] * s * X;
        struct Bend {
            SKL_te_BendSpread spread;
            MTH_st_Vector3 axis;
            f32 angle, position, secondShare, secondPosition;
        } const parts[3] = {{SKL_C_ucSpreadForward, B0, f, P[57], P[59], P[58]},
                            {SKL_C_ucSpreadSide, B1, b, P[53], P[55], P[54]},
                            {SKL_C_ucSpreadTurn, B2, t, P[49], P[51], P[50]}};
        // Each bend goes in whole at its first position. The second share adds a fraction of it
        // elsewhere: an angle of 0.4 with a share of -0.5 puts -0.2 at the second position.
        for (const Bend& q : parts) {
            const MTH_st_Quaternion r = Rot(q.axis, q.angle);
            SKL_fn_vSpreadBend(c, q.spread, &r, q.position);
        }
        // Second parts: those with a positive share in forward, side, turn
        // order, then the negative ones in turn, side, forward order.
        for (int i = 0; i < 3; ++i)
            if (parts[i].secondShare > 0.0f) {
                const MTH_st_Quaternion r = Rot(parts[i].axis, parts[i].secondShare * parts[i].angle);
                SKL_fn_vSpreadBend(c, parts[i].spread, &r, parts[i].secondPosition);
            }
        for (int i = 2; i >= 0; --i)
            if (parts[i].secondShare < 0.0f) {
                const MTH_st_Quaternion r = Rot(parts[i].axis, parts[i].secondShare * parts[i].angle);
                SKL_fn_vSpreadBend(c, parts[i].spread, &r, parts[i].secondPosition);
            }
        // From joint 2 on the rotations are relative to the spine's rest frame, so the model-axis
        // turns are re-expressed in it. There the up axis Z is the bone's X: a turn about model Z
        // becomes one about X, along the spine.
        for (u32 j = 2; j < SKL_C_ulBendJoints; ++j)
            c[j] = Mul(Conj(kSpineRest), c[j], kSpineRest);
        c[0] = Mul(Rot(B1, P[1] * s * X), Rot(B0, P[2] * X));
    }
    if (!m_ucBendActive)
        return false;

    // The bent head chain: each joint's chain rotation applied to its local
    // rotation, limited about its axis, then composed into model space.
    SKL_st_BodyPoseEntry astLocal[SKL_C_ulHeadChain], astBent[SKL_C_ulHeadChain];
    for (u32 e = 0; e < SKL_C_ulHeadChain; ++e)
        astLocal[e] = p.m_astLocal[e];
    for (u32 e = 1; e < SKL_C_ulHeadChain; ++e) {
        u32 j = 0;
        if (!JointOf(e, &j))
            continue;
        const MTH_st_Quaternion& R = RestOf(e);
        // The bend multiplies on the left, so it turns in the parent's frame, while the limit is
        // measured from the rest rotation R. p.m_astLocal stays unbent, because vApply composes
        // from it later.
        const MTH_st_Quaternion q = Mul(c[j], astLocal[e].m_stRotation);
        const MTH_st_Quaternion rel = Mul(Conj(R), q);
        MTH_st_Quaternion limited;
        SKL_fn_vSwingTwistLimit(&AxisOf(e), &rel, m_astLimitSpring[SKL_C_ulBendJoints + j].m_fValue,
                                m_astLimitSpring[j].m_fValue, &limited);
        astLocal[e].m_stRotation = Mul(R, limited);
    }
    Compose(astBent, astLocal, 0, SKL_C_ulHeadChain - 1);

    for (u32 j = 0; j < SKL_C_ulBendJoints; ++j) {
        SKL_st_QuatSpring& s = m_astEntrySpring[kJointEntry[j]];
        SKL_fn_vSetCriticalSpring(&s.m_fStiffness, &s.m_fDamping, P[20 + j] * m_fStiffnessScale);
    }
    // Entries 7 and 10 borrow from a neighbour; with the default stiffness of 0 their springs
    // would never start to move.
    m_astEntrySpring[7].m_fStiffness = m_astEntrySpring[6].m_fStiffness;
    m_astEntrySpring[7].m_fDamping = m_astEntrySpring[6].m_fDamping;
    m_astEntrySpring[10].m_fStiffness = m_astEntrySpring[9].m_fStiffness;
    m_astEntrySpring[10].m_fDamping = m_astEntrySpring[9].m_fDamping;
    bool bSettled = true;
    for (u32 e : {1u, 2u, 4u, 5u, 6u, 8u, 9u, 7u, 10u}) {
        // The spring follows only the difference between the animated and the bent rotation, in
        // the bone's own frame. The animation itself is therefore not delayed, and solve in vApply
        // can append the value on the right.
        const MTH_st_Quaternion target = Mul(Conj(p.m_astModel[e].m_stRotation), astBent[e].m_stRotation);
        SKL_fn_vQuatSpring(&m_astEntrySpring[e], &target, p.m_fH);
        bSettled = bSettled && SKL_fn_bQuatNear(&m_astEntrySpring[e].m_stValue, &kIdentity);
    }
    // Ends the bend once these springs are back near identity; a bend amount still above the
    // tolerance sets the flag again next pass.
    if (bSettled)
        m_ucBendActive = 0;
    return m_ucBendActive != 0;
}

// The tilt root's smoothed bend tilts the actor's root offset, and the root
// spring may lower it.
bool SKL_cl_BodySolverController::bRootSpring(Pass& p)
{
    const f32* P = m_stParams.m_af;
    SetSpring(&m_stRootSpring, P[20] * m_fStiffnessScale);
    SKL_fn_vStepSpring(&m_stRootSpring, P[3] * P[0], p.m_fH);
    if (!p.m_pstActor)
        return false;
    MTH_st_Vector3& o = p.m_pstActor->m_astChannelVector[0];
    MTH_st_Vector3 t = Turn(m_astEntrySpring[1].m_stValue, o);
    // In spite of its name this is an upper bound for the tilted z: with o.z = 0.9 and the spring
    // at -0.1, t.z may be at most 0.8. A tilt that already goes lower is left alone.
    const f32 fLowest = o.z + m_stRootSpring.m_fValue;
    if (t.z > fLowest)
        t.z = fLowest;
    const bool bMoved = !MTH_fn_bVectorsNear(&t, &o, kNear);
    o = t;
    return bMoved;
}

void SKL_cl_BodySolverController::vApply(SKL_st_PoseCache* c)
{
    if (!m_ucValid || !c->m_pstVisual || !c->m_pstVisual->m_pGeometry || !c->m_pstSkeleton)
        return;
    for (u32 e = 2; e < SKL_C_ulBodyBones; ++e)
        if (m_aucBone[e] >= c->m_ulBoneCount)
            return;
    Pass p;
    GAO_st_GameObject* o = c->m_pstObject;
    p.m_pstActor = o && (o->m_ulIdentityFlags & GAO_C_ulActor) ? o->m_pstActor : nullptr;
    m_pFaceData = reinterpret_cast<const SKL_st_FaceData*>(c->m_pstVisual->m_pGeometry->m_afAngles);
    p.m_pfFace = m_pFaceData->m_af;
    p.m_fH = m_fFrameTime;
    const SKL_st_BodyPoseEntry placement = c->m_pstObjectMatrix ? EntryFromMatrix(*c->m_pstObjectMatrix)
                                                                : SKL_st_BodyPoseEntry{kIdentity, {0, 0, 0}};
    p.m_stObjectRotation = placement.m_stRotation;
    p.m_stObjectPosition = placement.m_stPosition;

    // The poses: roots at the origin, the bones from the cache; each local
    // entry relative to its entry parent.
    p.m_astModel[0] = p.m_astModel[1] = SKL_st_BodyPoseEntry{kIdentity, {0, 0, 0}};
    SKL_fn_vGetBoneModelMatrices(c, &m_aucBone[2], SKL_C_ulBodyEntries - 2);
    for (u32 e = 2; e < SKL_C_ulBodyEntries; ++e)
        p.m_astModel[e] = EntryFromMatrix(c->m_astModel[m_aucBone[e]]);
    for (u32 e = 0; e < SKL_C_ulBodyEntries; ++e) {
        const u8 q = kParent[e];
        if (q == kNone) {
            p.m_astLocal[e] = p.m_astModel[e];
            continue;
        }
        const MTH_st_Quaternion inv = Conj(p.m_astModel[q].m_stRotation);
        p.m_astLocal[e].m_stRotation = Mul(inv, p.m_astModel[e].m_stRotation);
        p.m_astLocal[e].m_stPosition = Turn(inv, Sub(p.m_astModel[e].m_stPosition, p.m_astModel[q].m_stPosition));
    }
    if (!m_ucStarted)
        for (u32 e = 0; e < SKL_C_ulBodyEntries; ++e)
            m_astSolvedPose[e] = p.m_astModel[e];

    vChooseSide(p);
    vLimitSprings(p);
    // Each result gets its own variable because all three must run: a chain of || would stop at
    // the first true one and leave later springs unstepped. bRootSpring follows bBend, whose
    // spring for entry 1 it reads.
    const bool bBent = bBend(p);
    const bool bLooked = bLook(p);
    const bool bRoot = bRootSpring(p);
    if (!bBent && !bLooked && !bRoot)
        return;

    SKL_st_BodyPoseEntry* S = m_astSolvedPose;
    // Until here the array held the pose of the last pass that wrote one. The animated pose
    // replaces it, so the chain keeps its animation when only the root moved.
    if (m_ucStarted)
        for (u32 e = 0; e < SKL_C_ulBodyEntries; ++e)
            S[e] = p.m_astModel[e];
    bool bMoved = bRoot;
    const MTH_st_Quaternion* L = p.m_astLook;
    auto solve = [&](u32 e, u32 ulSpring) {
        return Mul(L[e], p.m_astModel[e].m_stRotation, m_astEntrySpring[ulSpring].m_stValue);
    };
    auto limit = [&](u32 e, u32 ulParent, MTH_st_Quaternion G) {
        u32 j = 0;
        if (!JointOf(e, &j))
            return G;  // an entry without a joint has no limits
        SKL_fn_vLimitJoint(&S[ulParent].m_stRotation, &G, &RestOf(e), &AxisOf(e),
                           m_astLimitSpring[SKL_C_ulBendJoints + j].m_fValue, m_astLimitSpring[j].m_fValue);
        return G;
    };
    if (bBent || bLooked) {
        // Positions depend on turned parents, so an entry is composed and given its solved
        // rotation before the next is touched. ulNext picks up entries passed over: going from 2
        // to 4 composes 3 and 4, so entry 3 rides along unsolved.
        u32 ulNext = 2;
        for (u32 e : {2u, 4u, 5u, 6u, 8u}) {
            if (e == 8) {
                // The upper neck turns with the head's spring, unlimited.
                Compose(S, p.m_astLocal, ulNext, 7);
                S[7].m_stRotation = solve(7, 8);
                ulNext = 8;
            }
            Compose(S, p.m_astLocal, ulNext, e);
            ulNext = e + 1;
            S[e].m_stRotation = limit(e, kParent[e], solve(e, e));
            // Only entries 2, 4 and 5 count as a moved body; turning the neck or head alone leaves
            // the leg targets off.
            if (e <= 5 && !SameRotation(S[e].m_stRotation, p.m_astModel[e].m_stRotation))
                bMoved = true;
        }
        Compose(S, p.m_astLocal, 9, 10);
        for (u32 e : {9u, 10u})
            S[e].m_stRotation = limit(e, 8, solve(e, e));
    }
    vBlink(p.m_fH);
    vLidFollow(p);

    // Lids and face bones turn about their own Y axes.
    static constexpr u8 kFaceEntry[6] = {12, 11, 14, 13, 15, 16};
    for (u32 i = 0; i < 6; ++i) {
        MTH_st_Quaternion& q = p.m_astLocal[kFaceEntry[i]].m_stRotation;
        q = Mul(q, Rot(kY, m_afFaceValue[i]));
    }
    Compose(S, p.m_astLocal, 11, 24);

    // The arms follow three quarters of the chest's turn.
    MTH_st_Quaternion T;
    SKL_fn_vQuatBlend(&kIdentity, &L[5], 0.75f, &T);
    for (u32 ulUpper : {18u, 22u}) {
        const u32 ulHand = ulUpper + 2;
        const MTH_st_Vector3 base = p.m_astModel[2].m_stPosition;
        const MTH_st_Vector3 target =
            Sub(Add(Turn(T, Sub(p.m_astModel[ulHand].m_stPosition, base)), base), S[ulUpper].m_stPosition);
        const MTH_st_Vector3 current = Sub(S[ulHand].m_stPosition, S[ulUpper].m_stPosition);
        MTH_st_Quaternion h;
        // Only directions count here: the whole arm swings rigidly toward the target, the elbow
        // keeps its bend, and the hand may stop short of the point or pass it.
        SKL_fn_vHalfwayQuat(&current, &target, &h);
        S[ulUpper].m_stRotation = Mul(h, S[ulUpper].m_stRotation);
        Compose(S, p.m_astLocal, ulUpper + 1, ulHand);
    }
    m_stHeadForward = Turn(S[8].m_stRotation, kY);

    for (u32 e = 2; e < SKL_C_ulBodyEntries; ++e) {
        const u8 b = m_aucBone[e];
        MTH_st_Matrix& m = c->m_astModel[b];
        MTH_fn_vQuatToMatrix(&m, &S[e].m_stRotation, true);
        MTH_fn_vSetRow(&m, 3, &S[e].m_stPosition);
        c->m_aucBoneFlags[b] |= SKL_C_ucBoneModified | SKL_C_ucBoneRotationSet;
    }

    if (ANI_st_Actor* a = p.m_pstActor) {
        if (bMoved)
            SKL_fn_vGetBoneModelMatrices(c, &m_aucBone[25], 4);
        for (u32 i = 0; i < 4; ++i) {
            // Targets 2-5 match the leg entries 25-28. When the body moved they get the leg pose
            // at full weight; otherwise both weights drop to 0, which switches off what an earlier
            // pass set.
            SKL_st_BodyTarget& t = a->m_astBodyTargets[2 + i];
            if (bMoved) {
                const u8 b = m_aucBone[25 + i];
                const SKL_st_BodyPoseEntry leg = EntryFromMatrix(c->m_astModel[b]);
                t.m_stPosition = leg.m_stPosition;
                t.m_stOrientation = leg.m_stRotation;
                t.m_fPositionWeight = t.m_fOrientationWeight = 1.0f;
            } else {
                t.m_fPositionWeight = t.m_fOrientationWeight = 0.0f;
            }
        }
        if (bMoved)
            a->m_astBodyTargets[0].m_fPositionWeight = 1.0f;
    }
    c->m_aucBoneFlags[0] |= SKL_C_ucCacheRotated;
    // Set only after a pose was written; from then on the limits glide instead of jumping.
    m_ucStarted = 1;
}

SKL_cl_JointController* SKL_fn_pCreateBodySolverController() { return new (std::nothrow) SKL_cl_BodySolverController; }
