// The upper-body controller's gaze: the look stage (eyes, head and chest
// toward up to three targets or idly ahead), glances, blinks, and the lids
// and face bones following the eyes.
#include "engine/animation/skl_upper_body.h"
#include "engine/animation/skl_upper_body_pass.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/mth_scalar.h"

#include <cmath>
#include <initializer_list>

using namespace SKL_Body;

namespace {

constexpr f32 kNear = 0.0001f;
constexpr f32 kSettled = 0.001f;
constexpr MTH_st_Vector3 kY = {0, 1, 0}, kZ = {0, 0, 1};
// The lid spring is critically damped at a fixed stiffness.
constexpr f32 kLidStiffness = 30.0f, kLidDamping = 10.954452f;

// One sequence serves the whole process: glances, blinks and other callers of SKL_fn_fRandom share
// it, so repeating a seeded run needs the same calls in the same order.
MTH_st_RandomState s_stRandom = {0, false};


// The cast through u32 drops the high half and the sign, so the value stays below 2^32.
u64 MonotonicLow32() { return u64(u32(ENG_fn_llQueryCounter())); }

void SetSpring(SKL_st_AngleSpring* s, f32 fStiffness) { SKL_fn_vSetCriticalSpring(&s->m_fStiffness, &s->m_fDamping, fStiffness); }

MTH_st_Quaternion Blend(const MTH_st_Quaternion& a, const MTH_st_Quaternion& b, f32 t)
{
    MTH_st_Quaternion r;
    SKL_fn_vQuatBlend(&a, &b, t, &r);
    return r;
}

}  // namespace

f32 SKL_fn_fRandom() { return MTH_fn_fRandomRangeState(&s_stRandom, &MonotonicLow32, 0.0f, 1.0f); }

void SKL_fn_vSeedRandom(u32 ulSeed) { s_stRandom = MTH_st_RandomState{ulSeed, true}; }

// Spreads the mean by 0.6 to 1.4 before clamping: a mean of 2 gives 1.2 to 2.8 seconds, 0 gives
// 0.1, and 10 gives 5 whatever the draw.
f32 SKL_fn_fBodyInterval(f32 fMean) { return Clamp(fMean * (0.6f + 0.8f * SKL_fn_fRandom()), 0.1f, 5.0f); }

// Fills the look turns in p.m_astLook and returns whether they are to be used. Wanted angles pass
// through overflow sharing, springs and joint limits, in that order. Directions come from the
// unsolved pose M, positions from the solved pose S. The early return leaves springs and glance
// timer where they were.
bool SKL_cl_BodySolverController::bLook(Pass& p)
{
    const f32* P = m_stParams.m_af;
    const f32* F = p.m_pfFace;
    const f32 w = m_fWeight;
    MTH_st_Quaternion* L = p.m_astLook;
    for (u32 e = 0; e < SKL_C_ulHeadChain; ++e)
        L[e] = kIdentity;
    const bool bIdle = m_aucSwitch[C_ucIdleLook] != 0;
    if (!bLookActive() && !bIdle)
        return false;

    const SKL_st_BodyPoseEntry* M = p.m_astModel;
    const SKL_st_BodyPoseEntry* S = m_astSolvedPose;
    const MTH_st_Vector3 fB = HorizontalForward(M[2].m_stRotation), fC = HorizontalForward(M[5].m_stRotation),
                         fH = HorizontalForward(M[8].m_stRotation);
    // The twist already in the pose, chest against spine base and head against chest. It counts
    // toward the joint limits below, so a pose that is already twisted leaves less room for the
    // look.
    const f32 tCB = A(fC, fB), tHC = A(fH, fC);
    MTH_st_Vector3 pt[SKL_C_ulLookTargets];
    for (u32 i = 0; i < SKL_C_ulLookTargets; ++i)
        pt[i] = ToModel(p.m_stObjectRotation, p.m_stObjectPosition, m_astLookPoint[i]);
    const bool bSame01 = MTH_fn_bVectorsNear(&m_astLookPoint[0], &m_astLookPoint[1], kNear);
    const bool bSameAll = bSame01 && MTH_fn_bVectorsNear(&m_astLookPoint[1], &m_astLookPoint[2], kNear);
    const bool b0 = bTargetActive(0), b1 = bTargetActive(1), b2 = bTargetActive(2);

    // The gaze point, moved by the glance offset in proportion to its
    // distance.
    MTH_st_Vector3 G;
    if (b0) {
        G = pt[0];
    } else {
        // Without a first target the gaze rests 6 units ahead of bone 10, level with it.
        const MTH_st_Vector3 f = HorizontalForward(M[10].m_stRotation);
        G = MTH_st_Vector3{S[10].m_stPosition.x + 6 * f.x, S[10].m_stPosition.y + 6 * f.y, S[10].m_stPosition.z + 6 * f.z};
    }
    vGlance(p.m_fH);
    {
        // The offset is perpendicular to the horizontal direction from the model origin and scales
        // with d / 3, so the glance keeps its angle at any distance. For G = (0, 6, 1) and an
        // offset of (0.1, 0.05), G becomes (0.2, 6, 1.1). Near the origin the direction falls back
        // to +y and the offset shrinks with d.
        MTH_st_Vector3 g{G.x, G.y, 0};
        const f32 d = MTH_fn_fNorm(&g);
        const f32 gx = d < kNear ? 0.0f : g.x / d, gy = d < kNear ? 1.0f : g.y / d;
        const f32 ox = m_stGlanceOffset.x, oy = m_stGlanceOffset.y;
        G.x += gy * ox * d / 3.0f;
        G.y -= gx * ox * d / 3.0f;
        G.z += oy * d / 3.0f;
    }

    // Eyes; a gaze point on an eye keeps that eye's turn.
    if (b0 || bIdle) {
        const f32 g0 = w * Clamp(P[6], 0.0f, 1.0f);
        for (u32 e : {10u, 9u}) {
            const MTH_st_Vector3 forward = Turn(M[e].m_stRotation, kY), to = Sub(G, S[e].m_stPosition);
            if (MTH_fn_fNorm(&to) >= kNear) {
                MTH_st_Quaternion h;
                SKL_fn_vHalfwayQuat(&forward, &to, &h);
                m_astEyeTurn[e - 9] = Blend(kIdentity, h, g0);
            }
            L[e] = m_astEyeTurn[e - 9];
        }
    } else {
        m_astEyeTurn[0] = m_astEyeTurn[1] = kIdentity;
    }

    // Head: turn and pitch toward its point; a point on the head or
    // straight above it keeps the last targets.
    f32& yawT = m_afLevelTarget[0];
    f32& pitchT = m_afLevelTarget[1];
    MTH_st_Vector3 dh = fH;
    if (b1 || bIdle) {
        const MTH_st_Vector3 d = Sub(b1 && !bSame01 ? pt[1] : G, S[8].m_stPosition);
        MTH_st_Vector3 h = d;
        if (Horizontal(&h)) {
            dh = h;
            const f32 fYaw = A(dh, fH);
            // Pitch is measured after the yaw: the part of d along the side axis is removed,
            // leaving the angle in the vertical plane the head will face. A point as far above the
            // head as it is away gives 45 degrees whatever its bearing.
            const MTH_st_Vector3 fTurned = Turn(Rot(kUp, fYaw), fH);
            MTH_st_Vector3 side, dv;
            MTH_fn_vCross(&fTurned, &kUp, &side);
            MTH_fn_vNormalize(&side);
            MTH_fn_vAddScaledVector(&d, &side, -MTH_fn_fDotProduct(&d, &side), &dv);
            MTH_fn_vNormalize(&dv);
            const f32 fPitch = MTH_fn_fSignedAngle(&side, &dv, &fTurned);
            const f32 g1 = w * Clamp(P[7], 0.0f, 1.0f);
            // Weight and gain scale the angle itself: weight 0.5 and gain 0.8 turn the head 24
            // degrees toward a point 60 degrees aside.
            yawT = g1 * fYaw;
            pitchT = g1 * fPitch;
        }
    } else {
        // Zero targets let the springs below carry the head back to the pose instead of snapping
        // it.
        yawT = pitchT = 0.0f;
    }

    // Chest: the spine base and the chest turn toward its point, each
    // keeping its last target for a point on it or straight above it.
    f32& baseT = m_afLevelTarget[2];
    f32& chestT = m_afLevelTarget[3];
    if (b2) {
        // When all three points coincide the chest uses G, and so shares the glance offset.
        const MTH_st_Vector3& P2 = bSameAll ? G : pt[2];
        MTH_st_Vector3 db = Sub(P2, S[2].m_stPosition), dc = Sub(P2, S[5].m_stPosition);
        if (Horizontal(&db))
            baseT = A(db, fB) * Clamp(P[9], 0.0f, 1.0f) * w;
        if (Horizontal(&dc))
            chestT = A(dc, fC) * Clamp(P[8], 0.0f, 1.0f) * w;
    } else {
        baseT = chestT = 0.0f;
    }

    // What the head cannot turn passes to the chest, and what the chest
    // cannot to the spine base.
    const f32 limH = (F[11] + F[12]) * P[32], limC = (F[9] + F[10]) * P[30];
    // v is the head's angle against the chest once both have turned. If v is 90 degrees and the
    // soft limit returns 60, the other 30 are added to the chest. The chest's sum against the
    // spine base is then treated the same way, so the head must come first.
    const f32 v = yawT + tHC - chestT;
    const f32 chestA = chestT + (v - SKL_fn_fSoftLimit(v, 0.8f * limH, limH));
    const f32 u = chestA + tCB - baseT;
    const f32 baseA = baseT + (u - SKL_fn_fSoftLimit(u, 0.9f * limC, limC));

    SKL_st_AngleSpring* s = m_astLookSpring;
    // Stiffness is set again on each pass, so changes to the parameters or the scale act at once;
    // yaw and pitch of the head share parameter 25.
    SetSpring(&s[0], P[21] * m_fStiffnessScale);
    SetSpring(&s[1], P[23] * m_fStiffnessScale);
    SetSpring(&s[2], P[25] * m_fStiffnessScale);
    SetSpring(&s[3], P[25] * m_fStiffnessScale);
    SKL_fn_vStepSpring(&s[0], baseA, p.m_fH);
    SKL_fn_vStepSpring(&s[1], chestA, p.m_fH);
    SKL_fn_vStepSpring(&s[2], yawT, p.m_fH);
    const f32 fLeft = A(dh, Turn(Rot(kUp, s[2].m_fValue), fH));
    SKL_fn_vStepSpring(&s[3], fLeft > 0.8f * (F[11] + F[12]) ? 0.0f : pitchT, p.m_fH);
    const f32 sB = s[0].m_fValue, sC = s[1].m_fValue, sH = s[2].m_fValue, sP = s[3].m_fValue;
    const SKL_st_AngleSpring* lim = m_astLimitSpring;
    const f32 LB = lim[1].m_fValue, LC = lim[2].m_fValue + lim[3].m_fValue, LH = lim[4].m_fValue + lim[5].m_fValue;
    const f32 LP = lim[SKL_C_ulBendJoints + 5].m_fValue;
    // The springs move at their own rates, so their values can break a limit that the targets
    // kept. This pass runs from the spine base up, each joint measured against the limited one
    // below, and here the excess is cut, not passed on. With no pose twist, vC = 10, sH = 90 and a
    // soft limit returning 60, z2 is 80 and vH becomes 70.
    const f32 vB = SKL_fn_fSoftLimit(sB, 0.95f * LB, LB);
    const f32 z1 = tCB + sC - vB;
    const f32 vC = sC - (z1 - SKL_fn_fSoftLimit(z1, 0.9f * LC, LC));
    const f32 z2 = tHC + sH - vC;
    const f32 vH = sH - (z2 - SKL_fn_fSoftLimit(z2, 0.8f * LH, LH));
    const f32 vP = SKL_fn_fSoftLimit(sP, 0.9f * LP, LP);

    // A held target lets go once the turn it caused has settled.
    if (m_aucLookHold[0] && SKL_fn_bQuatNear(&L[9], &kIdentity) && SKL_fn_bQuatNear(&L[10], &kIdentity)) {
        m_aucLookHold[0] = 0;
        m_stGlanceOffset = MTH_st_Vector3{0, 0, 0};
        m_fGlanceCountdown = 0.0f;
    }
    if (m_aucLookHold[1] && std::fabs(vH) < kSettled && std::fabs(vP) < kSettled)
        m_aucLookHold[1] = 0;
    if (m_aucLookHold[2] && std::fabs(vB) < kSettled && std::fabs(vC) < kSettled)
        m_aucLookHold[2] = 0;
    // Asked again because the holds may just have been cleared.
    if (!bLookActive() && !bIdle)
        return false;

    // Each turn is measured from the pose in model space, not from the joint below, so vC already
    // includes what the spine base does. The joints between are blends of their neighbours' turns.
    L[2] = Rot(kUp, vB);
    L[5] = Rot(kUp, vC);
    L[4] = Blend(L[2], L[5], 0.5f);
    MTH_st_Vector3 kH;
    MTH_fn_vCross(&fH, &kUp, &kH);
    // The pitch acts first and the yaw second. kH is the side axis of the head before its yaw, so
    // the reverse order would tilt the head sideways.
    L[8] = Mul(Rot(kUp, vH), Rot(kH, vP));
    L[6] = Blend(L[5], L[8], 0.33333334f);
    L[7] = Blend(L[5], L[8], 0.6666667f);
    return true;
}

void SKL_cl_BodySolverController::vGlance(f32 h)
{
    // The countdown restarts from a fresh interval rather than carrying the remainder, so a long
    // step yields one new glance, not several. Offsets span plus or minus parameters 16 and 17: a
    // draw of 0.75 with parameter 16 at 0.2 gives 0.1.
    m_fGlanceCountdown -= h;
    if (m_fGlanceCountdown >= 0.0f)
        return;
    const f32* P = m_stParams.m_af;
    m_fGlanceCountdown = SKL_fn_fBodyInterval(P[15]);
    const f32 r1 = SKL_fn_fRandom(), r2 = SKL_fn_fRandom();
    m_stGlanceOffset = MTH_st_Vector3{(2.0f * r1 - 1.0f) * P[16], (2.0f * r2 - 1.0f) * P[17], 0.0f};
}

// Waiting, closing over parameter 18 seconds, opening over parameter 19,
// then waiting a new random interval.
void SKL_cl_BodySolverController::vBlink(f32 h)
{
    f32* V = m_afFaceValue;
    if (!m_aucSwitch[C_ucBlinking]) {
        // The lids are opened once, when blinking is switched off in mid-blink; after that the
        // face values are left alone here.
        if (m_ulBlinkState != C_ulBlinkWaiting) {
            m_ulBlinkState = C_ulBlinkWaiting;
            m_fBlinkClosed = 0.0f;
            V[0] = V[1] = V[2] = V[3] = 0.0f;
        }
        return;
    }
    const f32* P = m_stParams.m_af;
    // The countdown also runs on while the lids move, which does no harm because the end of the
    // blink overwrites it.
    m_fBlinkCountdown -= h;
    switch (m_ulBlinkState) {
    case C_ulBlinkWaiting:
        m_fBlinkClosed = 0.0f;
        if (!(m_fBlinkCountdown > 0.0f))
            m_ulBlinkState = C_ulBlinkClosing;
        break;
    case C_ulBlinkClosing:
        // With parameter 18 at 0.1 and steps of 0.02 the lids close in about five steps. The clamp
        // at 1 absorbs any overshoot.
        m_fBlinkClosed += h / P[18];
        if (m_fBlinkClosed >= 1.0f)
            m_fBlinkClosed = 1.0f, m_ulBlinkState = C_ulBlinkOpening;
        break;
    default:
        m_fBlinkClosed -= h / P[19];
        if (m_fBlinkClosed < 0.0f) {
            m_fBlinkClosed = 0.0f;
            m_ulBlinkState = C_ulBlinkWaiting;
            m_fBlinkCountdown = SKL_fn_fBodyInterval(P[14]);
        }
        break;
    }
    const f32* F = m_pFaceData->m_af;
    V[0] = V[2] = m_fBlinkClosed * F[0];
    V[1] = V[3] = m_fBlinkClosed * F[1];
}

// Reads the closure and lid values that vBlink leaves, so within a step it has to run after
// vBlink.
void SKL_cl_BodySolverController::vLidFollow(const Pass& p)
{
    const f32* P = m_stParams.m_af;
    const f32* F = p.m_pfFace;
    const SKL_st_BodyPoseEntry* S = m_astSolvedPose;
    // The eye's vertical gaze: the angle, about the eye's unlooked up axis,
    // from its unlooked forward to its solved one.
    const MTH_st_Quaternion qE = Mul(S[8].m_stRotation, p.m_astLocal[10].m_stRotation);
    const MTH_st_Vector3 f0 = Turn(qE, kY);
    MTH_st_Vector3 up0 = Turn(qE, kZ), fE = Turn(S[10].m_stRotation, kY);
    MTH_fn_vNormalize(&up0);
    MTH_fn_vAddScaledVector(&fE, &up0, -MTH_fn_fDotProduct(&fE, &up0), &fE);
    const f32 m = MTH_fn_fNorm(&fE) >= kNear ? MTH_fn_fSignedAngle(&up0, &f0, MTH_fn_vNormalize(&fE)) : 0.0f;
    const f32 l = F[20];
    // The angle as a share of the limit, from -1 to 1 for a positive limit: with l = 0.4, an angle
    // of 0.1 gives 0.25 and one of 1 gives 1. A limit near zero gives 0 rather than a division by
    // it.
    const f32 d = std::fabs(l) < kNear ? 0.0f : std::fmax(std::fmin(m, l), -l) / l;

    f32 vb, va, c = 0.0f;
    if (d > 0.0f) {
        vb = F[3] * d, va = F[5] * d;
        // A glance offset counts as looking, so idle gaze can drive the extra face values too.
        const bool bLooking = bTargetActive(0) || bTargetActive(1) || bTargetActive(2) ||
                              m_stGlanceOffset.x != 0.0f || m_stGlanceOffset.y != 0.0f;
        if (bLooking)
            c = F[6] * d;
    } else {
        vb = F[2] * d, va = F[4] * d;
    }
    m_stLidSpring.m_fStiffness = kLidStiffness;
    m_stLidSpring.m_fDamping = kLidDamping;
    // Stepped even while the face extras are off, so switching them on picks up a current value.
    SKL_fn_vStepSpring(&m_stLidSpring, c, p.m_fH);

    f32* V = m_afFaceValue;
    if (m_aucSwitch[C_ucLidsFollow]) {
        // Closure f blends from the gaze-driven lid to the blink's value, so a full blink closes
        // the lid wherever the eye looks. With W * va = 0.2, V[0] = 0.5 and f = 0.5 the result is
        // 0.35. At f = 0 the old V drops out, so nothing accumulates between steps.
        const f32 f = m_fBlinkClosed, W = P[10], U = P[11];
        V[0] = W * va + f * (V[0] - W * va);
        V[1] = W * vb + f * (V[1] - W * vb);
        V[2] = U * va + f * (V[2] - U * va);
        V[3] = U * vb + f * (V[3] - U * vb);
    }
    if (m_aucSwitch[C_ucFaceExtras]) {
        V[4] = P[12] * m_stLidSpring.m_fValue;
        V[5] = P[13] * m_stLidSpring.m_fValue;
    }
}
