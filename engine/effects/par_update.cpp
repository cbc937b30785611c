// One frame of a live particle: ageing and end of life, the over-life curves,
// motion by curves or by physics with the force sources, collision with
// bounce, stop and stick, the carried light, child emission, spin, settling
// and the owner's bounds.
#include <cmath>
#include <xmmintrin.h>

#include "engine/effects/lgt_light.h"
#include "engine/effects/par_particle.h"
#include "engine/effects/par_particle_maths.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_float_cast.h"

using namespace par_detail;

namespace {

// Longest step one update takes: a 0.5 s frame ages and moves a particle by 0.1 s only, which
// bounds the segment tested for collision and the rates integrated over it.
constexpr f32 kMaxStep = 0.1f;
constexpr f32 kTurn = 6.283f;  // the engine's turn, not exactly 2 pi
constexpr f32 kMaxSettle = 10.0f;
// Indices into the level's m_af_Factor; entry 0 is not read here.
constexpr u32 kFactorSize = 1, kFactorVelocity = 2, kFactorAlpha = 3, kFactorColour = 4;

// A level with no flags leaves its factors unread, and 1.0 then changes nothing in the products
// that use it.
f32 Factor(const PAR_st_LodLevel& stMod, u32 ulFactor)
{
    return stMod.m_ulFlags ? stMod.m_af_Factor[ulFactor] : 1.0f;
}

// The reciprocal square root refined by one Newton step.
MTH_st_Vector3 NewtonNormalized(const MTH_st_Vector3& v)
{
    // The vector must not be zero: the estimate would be infinite and the refinement NaN, so
    // callers rule that out first. For a squared length of 4, an estimate of 0.4999 becomes
    // 0.49999997 after the step.
    const f32 x = MTH_fn_fSqrNorm(&v);
    const f32 y0 = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    const f32 y = y0 + y0 * (0.5f - 0.5f * x * y0 * y0);
    return Scale(v, y);
}

// Every axis has its own weight, so a particle can sit near curve a in x and near curve b in z.
// The fourth component comes out 0.
PAR_st_Vector4 LerpVec(const PAR_st_Vector4& a, const PAR_st_Vector4& b, const f32 afW[3])
{
    return PAR_st_Vector4{Lerp(a.x, b.x, afW[0]), Lerp(a.y, b.y, afW[1]), Lerp(a.z, b.z, afW[2]), 0.0f};
}

// The two curves of a pair must be neighbours in the view enumeration, since the second is found
// as ulViewA + 1.
PAR_st_Vector4 EvalVec3Pair(const PAR_st_Generator* g, u32 ulViewA, f32 t, const f32 afW[3])
{
    PAR_st_Vector4 a, b;
    PAR_fn_vEvalVec3View(&g->m_ast_Views[ulViewA], t, &a);
    PAR_fn_vEvalVec3View(&g->m_ast_Views[ulViewA + 1], t, &b);
    return LerpVec(a, b, afW);
}

// The sum of the force sources acting on a particle at the world position.
MTH_st_Vector3 ForceAt(const PAR_st_Generator* g, const MTH_st_Vector3& stPos)
{
    MTH_st_Vector3 F{0.0f, 0.0f, 0.0f};
    // The counter may exceed the table, so the loop is held to the table's size.
    const u32 ulCount = PAR_g_ulDeflectorCount < PAR_C_ulMaxDeflectors ? PAR_g_ulDeflectorCount : PAR_C_ulMaxDeflectors;
    for (u32 i = 0; i < ulCount; ++i) {
        const GAO_st_Deflector* pst = PAR_g_apstDeflectors[i];
        if (!pst || !pst->m_stFields.m_pstPlacement)
            continue;
        const GAO_st_DeflectorFields& f = pst->m_stFields;
        // The mask keeps the shift within 32 bits: group 33 tests the same bit as group 1.
        if (!(g->m_ulForceMask & (1u << (f.m_ulGroup & 31u))))
            continue;
        const MTH_st_Vector3 stAt = MTH_fn_stGetRow(f.m_pstPlacement, 3);
        const MTH_st_Vector3 stAxis = MTH_fn_stGetRow(f.m_pstPlacement, 1);
        const MTH_st_Vector3 d = Sub(stPos, stAt);
        const f32 fSq = MTH_fn_fSqrNorm(&d);
        // Exactly at the source there is no direction to push along, and 1 / r would divide by
        // zero. The skip comes before the kind is looked at, so kind 2 adds nothing there either.
        if (fSq == 0.0f)
            continue;
        const f32 r = std::sqrt(fSq);
        const MTH_st_Vector3 n = Scale(d, 1.0f / r);
        // A span of 0 would divide by zero: the source then acts fully
        // inside its distance and not at all beyond it.
        const f32 fSpan = f.m_fMaxDistance - f.m_fMinDistance;
        // s is 0 up to the minimum distance and 1 from the maximum on. With distances 2 and 6, a
        // particle at 3 gets s = 0.25, so kinds 0 and 1 push with 0.75 of the strength.
        f32 s = fSpan > 0.0f ? (r - f.m_fMinDistance) / fSpan : (r < f.m_fMinDistance ? 0.0f : 1.0f);
        s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
        const f32 fStrength = f.m_fStrength * g->m_fForceWeight;
        switch (f.m_ucKind) {
        case 0:
            // n points away from the source, so a positive strength repels and a negative one
            // attracts.
            F = Add(F, Scale(n, (1.0f - s) * fStrength));
            break;
        case 1:
            // As kind 0, but only where the direction from the source lies inside the cone around
            // its axis. The axis row is used as it stands, so the product is a cosine only while
            // that row has unit length.
            if (1.0f - s > 0.0f && MTH_fn_fDotProduct(&n, &stAxis) > f.m_fConeCos)
                F = Add(F, Scale(n, (1.0f - s) * fStrength));
            break;
        case 2:
            // A uniform push along the axis: s is not used, so the distance limits have no effect
            // on this kind.
            F = Add(F, Scale(NormalizedOrZero(stAxis), fStrength));
            break;
        default:
            break;
        }
    }
    return F;
}

// Step 16: the segment of this step against the physics world. True on a hit.
bool Collide(PAR_st_Particle* p, const PAR_st_Generator* g, f32 dt)
{
    PAR_st_ParticleState& S = p->m_stState;
    const MTH_st_Vector3 stStart = Xyz(S.m_vPrevWorldPos);
    const MTH_st_Vector3 u = NormalizedOrZero(Sub(Xyz(S.m_vWorldPos), stStart));
    // The segment runs past the particle's centre so that its edge meets the surface first: an
    // extension of 0.5 with a size of 2 looks 1 unit ahead.
    const MTH_st_Vector3 stEnd = Add(Xyz(S.m_vWorldPos), Scale(u, g->m_fCollideExtend * S.m_fSizeX));
    MTH_st_Vector3 stHit, N;
    if (!PAR_g_pfnRayCast || !PAR_g_pfnRayCast(&stStart, &stEnd, &stHit, &N))
        return false;
    // The caller tests the count against the maximum before calling, so with a maximum of 3 the
    // third hit is the last one to come here, and it is the one that stops the particle when the
    // flag asks for it.
    ++p->m_uwBounceCount;
    if (p->m_uwBounceCount >= g->m_ulMaxBounces && (g->m_ulFlags & PAR_C_ulStopAtLastBounce)) {
        p->m_ucFlags |= PAR_C_ucParticleStopped;
        S.m_fSpinSpeed = 0.0f;
        if (g->m_ulFlags2 & PAR_C_ulStick) {
            // The particle goes back to the start of its step, and the previous position is put
            // one normal behind it. The difference of the two is then N rather than zero, and
            // child emission takes its direction from that difference.
            S.m_vWorldPos = S.m_vPrevWorldPos;
            SetXyz(&S.m_vPrevWorldPos, Sub(Xyz(S.m_vPrevWorldPos), N));
            p->m_vStickNormal = N;
            p->m_fSettleAngle = 0.0f;
            p->m_fSettleSpeed = 0.0f;
            p->m_bStuck = 1;
        }
        if (g->m_ulFlags2 & PAR_C_ulSpinResetWhenStopped)
            S.m_fSpinAngle = 0.0f;
    }
    // The response: this step undone, its world velocity reflected.
    const MTH_st_Vector3 stStep = Sub(Xyz(S.m_vWorldPos), Xyz(S.m_vPrevWorldPos));
    // Taken from the world positions, so the emitter's own movement is part of the impact
    // velocity. A zero step gives zero instead of a division by zero.
    const MTH_st_Vector3 v = dt > 0.0f ? Scale(stStep, 1.0f / dt) : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    const bool bSticks = (p->m_ucFlags & PAR_C_ucParticleStopped) && (g->m_ulFlags2 & PAR_C_ulStick);
    // A sticking particle was already put back above, and its previous position now lies behind
    // the surface: copying that here would sink it by one normal.
    if (!bSticks)
        S.m_vWorldPos = S.m_vPrevWorldPos;
    // Takes back what the caller added, so it must run while m_vVelocity still holds the velocity
    // of this step, before the bounce replaces it.
    SetXyz(&S.m_vLocalPos, Sub(Xyz(S.m_vLocalPos), Scale(Xyz(S.m_vVelocity), dt)));
    const MTH_st_Vector3 vn = Scale(N, MTH_fn_fDotProduct(&v, &N));
    const MTH_st_Vector3 vt = Sub(v, vn);
    // The part along the surface is kept in one proportion, the part into it is turned round in
    // another. With v = (3, -4, 0), N = (0, 1, 0), a tangent factor of 0.5 and a normal factor of
    // 0.25, w = (1.5, 1, 0).
    MTH_st_Vector3 w = Sub(Scale(vt, g->m_fBounceTangent), Scale(vn, g->m_fBounceNormal));
    // The jitter lies in the surface plane, so it changes the heading but not the speed away from
    // the surface.
    if (g->m_fBounceJitter > 0.0f) {
        const f32 r1 = MTH_fn_fRandomBetween(-1.0f, 1.0f);
        const f32 r2 = MTH_fn_fRandomBetween(-1.0f, 1.0f);
        MTH_st_Vector3 T1, T2;
        PAR_fn_vPerpendiculars(&N, &T1, &T2);
        w = Add(w, Scale(Add(Scale(T1, r1), Scale(T2, r2)), g->m_fBounceJitter));
    }
    S.m_stWorldTransposed = Transposed(S.m_stWorld);
    SetXyz(&S.m_vVelocity, Rotate(S.m_stWorldTransposed, w));
    // The physics step rebuilds the velocity from base, acceleration and force parts. The whole
    // bounce goes into the base and the others restart from zero; otherwise the fall gathered
    // before the impact would be added again in the next update.
    S.m_vBaseVelocity = S.m_vVelocity;
    S.m_vAccelVelocity = S.m_vForceVelocity = PAR_st_Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    return true;
}

// Step 17: the carried light takes the particle's place, colour and ranges.
void MoveLight(const PAR_st_ParticleState& S)
{
    // The placement moves even when there is no light record; the caller has checked that the
    // placement exists.
    const MTH_st_Vector3 stPos = Xyz(S.m_vWorldPos);
    MTH_fn_vSetRow(S.m_pstLightPlacement, 3, &stPos);
    LGT_st_Light* pstLight = S.m_pstLight;
    if (!pstLight)
        return;
    LGT_fn_vScaleLightColour(pstLight, S.m_vColor.x, S.m_vColor.y, S.m_vColor.z);
    // Each range is held 0.005 clear of the other, start first against the old end, then end
    // against the new start. With ranges 1 to 2 and sizes 3 and 4, this update gives 1.995 to 4
    // and the next gives 3 to 4.
    pstLight->m_fRangeStart = S.m_fSizeX >= pstLight->m_fRangeEnd ? pstLight->m_fRangeEnd - 0.005f : S.m_fSizeX;
    pstLight->m_fRangeEnd = pstLight->m_fRangeStart >= S.m_fSizeY ? pstLight->m_fRangeStart + 0.005f : S.m_fSizeY;
}

// fBlend is the particle's own random, so it keeps the same place between the two rate curves all
// its life.
f32 BlendRate(const PAR_st_ChildSlot& stSlot, f32 fTime, f32 fBlend)
{
    return Lerp(PAR_fn_fEvalCurveScalar(&stSlot.m_st_RateA, fTime), PAR_fn_fEvalCurveScalar(&stSlot.m_st_RateB, fTime),
                fBlend);
}

// Step 18: what each child slot is owed this update, and its emission.
void EmitChildren(PAR_st_Particle* p, const PAR_cl_ParticleSystemInstance* poSystem,
                  const PAR_cl_ParticleSystemInstance* poOwner, const PAR_st_Generator* g, const MTH_st_Matrix& E,
                  f32 t, f32 dt)
{
    PAR_st_ParticleState& S = p->m_stState;
    // The displacement left after the collision: zero after a plain bounce, whose step was undone,
    // and the surface normal for a particle that has just stuck.
    const MTH_st_Vector3 m = Sub(Xyz(S.m_vWorldPos), Xyz(S.m_vPrevWorldPos));
    MTH_st_Matrix stInverse;
    bool bInverse = false;
    // The inverse is worked out at first use and kept for the rest of the call, so a particle that
    // needs none pays for none.
    auto Inverse = [&]() -> const MTH_st_Matrix& {
        if (!bInverse) {
            MTH_fn_vInvert4x4(&E, &stInverse);
            bInverse = true;
        }
        return stInverse;
    };
    // A particle that did not move has no heading to normalize, so the z axis turned by the
    // inverse emitter matrix serves instead.
    const MTH_st_Vector3 stDir =
        IsExactlyZero(m) ? Rotate(Inverse(), MTH_st_Vector3{0.0f, 0.0f, 1.0f}) : NewtonNormalized(m);
    MTH_st_Matrix stFrame;
    MTH_fn_vSetIdentity(&stFrame);
    MTH_st_Vector3 T1, T2;
    PAR_fn_vPerpendiculars(&stDir, &T1, &T2);
    MTH_fn_pMatrixFromRows(&stFrame, &T1, &T2, &stDir);

    // The done flag is set only after the loop, so every bounce slot can fire on the same bounce
    // rather than the first one shutting out the rest.
    bool bBounceShot = false;
    const u32 ulSlots = g->m_ulChildSlots < PAR_C_ulChildSlots ? g->m_ulChildSlots : PAR_C_ulChildSlots;
    for (u32 i = 0; i < ulSlots; ++i) {
        const PAR_st_ChildSlot& stSlot = g->m_ast_Children[i];
        if (!stSlot.m_pst_Child || (stSlot.m_ulFlags & PAR_C_ulChildOff))
            continue;
        // The accumulator belongs to the particle and the slot, and carries fractions of a child
        // from one update to the next.
        f32& fOwed = S.m_afEmitAccumulator[i];
        f32 A = 0.0f;
        if (stSlot.m_ulFlags & PAR_C_ulChildOnBounce) {
            if (p->m_uwBounceCount != 0 && !(p->m_ucFlags & PAR_C_ucParticleOneShotDone)) {
                // The curve's value at time 0 is a number of children here, not a rate, so it is
                // not multiplied by dt.
                A = BlendRate(stSlot, 0.0f, S.m_fEmitRandom);
                fOwed += A > 0.0f ? A : 0.0f;
                bBounceShot = true;
            }
        } else if (stSlot.m_ulFlags & PAR_C_ulChildOnce) {
            // The time is a fraction of the life. As t stays below 1 here, a slot at 1 fires when
            // one more step would end the life: with a life of 2 s and a step of 0.1 s, at age
            // 1.95.
            const f32 T = stSlot.m_fTime;
            bool bFire;
            if (T == 0.0f && (p->m_ucFlags & PAR_C_ucParticleNew))
                bFire = true;
            else
                bFire = !(p->m_ucFlags & PAR_C_ucParticleOneShotDone) &&
                        ((p->m_fAge + dt >= S.m_fLifeTime && T == 1.0f) || t >= T);
            if (bFire) {
                A = BlendRate(stSlot, 0.0f, S.m_fEmitRandom);
                fOwed += A > 0.0f ? A : 0.0f;
                p->m_ucFlags |= PAR_C_ucParticleOneShotDone;
            }
        } else {
            // A rate of 30 per second at steps of 0.016 s adds 0.48 each time: 0.48, 0.96, then
            // 1.44 emits one child and leaves 0.44. Negative rates add nothing.
            const f32 fRate = BlendRate(stSlot, t, S.m_fEmitRandom);
            fOwed += (fRate > 0.0f ? fRate : 0.0f) * dt;
            A = fOwed;
        }
        // What is owed comes from the slot's curves: NaN owes nothing, and a
        // huge or infinite amount makes at most the child's pool. Nothing is
        // emitted while the child reference or its system is missing; what
        // was owed is still taken.
        const u32 ulOwed = Trov::FloatToInt<u32>(A, 0u);
        PAR_st_GeneratorRef* pstRef = poOwner->m_apst_Children[i];
        PAR_cl_ParticleSystemInstance* poChild = pstRef ? pstRef->m_po_System : nullptr;
        const u32 n = poChild ? PAR_fn_ulEmissionRoom(poChild, ulOwed) : 0;
        // The full amount goes, not just n: children that found no room are dropped instead of
        // piling up for a later burst.
        fOwed -= f32(ulOwed);
        for (u32 k = 0; k < n; ++k) {
            const f32 fSize = (stSlot.m_ulFlags & PAR_C_ulChildSize) ? S.m_fSizeX : poOwner->m_fSizeScale;
            const f32 fAlpha = (stSlot.m_ulFlags & PAR_C_ulChildAlpha) ? S.m_vColor.w : poOwner->m_fAlphaScale;
            const MTH_st_Vector3 stVelocity = Xyz(S.m_vVelocity);
            const f32 fSpeed =
                (stSlot.m_ulFlags & PAR_C_ulChildSpeed) ? MTH_fn_fNorm(&stVelocity) * stSlot.m_fSpeedScale : 1.0f;
            if (stSlot.m_pst_Child->m_ulFlags & PAR_C_ulKeepSpawnEmitter) {
                // A random point between this position and the previous one, so that several
                // children of one step spread along the path instead of sitting in one spot. The
                // frame carries the position, and its third row is the heading.
                const f32 r = MTH_fn_fRandomBetween(0.0f, 1.0f);
                const MTH_st_Vector3 stAt = Add(Xyz(S.m_vWorldPos), Scale(Scale(m, -1.0f), r));
                MTH_fn_vSetRow(&stFrame, 3, &stAt);
                PAR_fn_vEmitParticle(poChild, nullptr, &stFrame, poSystem->m_fTime, p, fSize, fAlpha, fSpeed);
            } else {
                // This child gets its place in the space of E, so the world position goes through
                // the inverse first.
                const MTH_st_Vector3 stLocal = TransformPoint(Inverse(), Xyz(S.m_vWorldPos));
                const PAR_st_Vector4 stAt{stLocal.x, stLocal.y, stLocal.z, 1.0f};
                PAR_fn_vEmitParticle(poChild, &stAt, &E, poSystem->m_fTime, p, fSize, fAlpha, fSpeed);
            }
        }
    }
    if (bBounceShot)
        p->m_ucFlags |= PAR_C_ucParticleOneShotDone;
}

void GrowBounds(const PAR_st_Particle* p, const PAR_st_Generator* g, PAR_cl_ParticleSystemInstance* poOwner)
{
    if (!poOwner)
        return;
    const PAR_st_ParticleState& S = p->m_stState;
    // The pivot's farther side counts: a pivot of 0.2 reaches 0.8 of the size, so a width of 10
    // gives 8.
    const f32 fPx = g->m_fPivotX > 1.0f - g->m_fPivotX ? g->m_fPivotX : 1.0f - g->m_fPivotX;
    const f32 fPy = g->m_fPivotY > 1.0f - g->m_fPivotY ? g->m_fPivotY : 1.0f - g->m_fPivotY;
    const f32 fRx = S.m_fSizeX * fPx, fRy = S.m_fSizeY * fPy;
    const f32 r = fRx > fRy ? fRx : fRy;
    const f32 af[3] = {S.m_vWorldPos.x, S.m_vWorldPos.y, S.m_vWorldPos.z};
    // Three minima followed by three maxima. They are only widened here, so they cover the
    // particles updated since they were last reset.
    f32* pfBounds = poOwner->m_st_Bounds;
    for (u32 k = 0; k < 3; ++k) {
        if (af[k] - r < pfBounds[k])
            pfBounds[k] = af[k] - r;
        if (af[k] + r > pfBounds[3 + k])
            pfBounds[3 + k] = af[k] + r;
    }
}

}  // namespace

void PAR_fn_vPerpendiculars(const MTH_st_Vector3* n, MTH_st_Vector3* pstT1, MTH_st_Vector3* pstT2)
{
    // Close to the z axis the cross product with z shrinks towards zero and would normalize badly,
    // so x is used there. n must have unit length: the limit is compared with its z directly, and
    // the second cross product is not normalized.
    if (MTH_fn_fAbs(n->z) <= 0.9995f) {
        *pstT1 = NewtonNormalized(Cross(*n, MTH_st_Vector3{0.0f, 0.0f, 1.0f}));
        *pstT2 = Cross(*n, *pstT1);
    } else {
        *pstT2 = NewtonNormalized(Cross(*n, MTH_st_Vector3{1.0f, 0.0f, 0.0f}));
        *pstT1 = Cross(*n, *pstT2);
    }
}

// The order of the steps matters: the matrices and the life come before the curves, the curves
// before the motion, and the collision before the light and the children, because it may undo the
// move they are placed by.
void PAR_fn_vUpdateParticle(PAR_st_Particle* p, PAR_cl_ParticleSystemInstance* poSystem, const PAR_st_Vector4* pstOrigin,
                            const PAR_st_Generator* pstAlphaGenerator)
{
    if (!p || !(p->m_ucFlags & PAR_C_ucParticleAlive) || !poSystem || !poSystem->m_pst_CurGenerator)
        return;
    const PAR_st_Generator* g = poSystem->m_pst_CurGenerator;
    PAR_cl_ParticleSystemInstance* poOwner = poSystem->m_po_Owner;
    PAR_st_ParticleState& S = p->m_stState;
    // 1, 2.
    p->m_stModulation = poSystem->m_st_Lod;
    const PAR_st_LodLevel& stMod = p->m_stModulation;
    p->m_bMesh = g->m_pst_Mesh != nullptr;
    p->m_bStuck = (p->m_ucFlags & PAR_C_ucParticleStopped) && (g->m_ulFlags2 & PAR_C_ulStick);
    ++PAR_g_ulParticleUpdates;
    const f32 dt = poSystem->m_fDeltaTime < kMaxStep ? poSystem->m_fDeltaTime : kMaxStep;
    // The age can start below zero as a delay: from -0.5 it takes 0.5 s of updates before the
    // particle begins to move.
    p->m_fAge += dt;
    S.m_fDt = dt;
    // 3. Paused or still in the spawn delay: only the bounds.
    if (REN_g_bWorldPaused || p->m_fAge < 0.0f) {
        GrowBounds(p, g, poOwner);
        // Leaving here keeps the new flag set, so child slots timed at 0 still fire in the first
        // update after the delay.
        return;
    }
    // 4. The emitter matrix.
    MTH_st_Matrix E;
    // With a kept emitter the world matrix is not rebuilt, so the particle ignores later emitter
    // movement; otherwise it is carried along with the emitter every update.
    if (g->m_ulFlags & PAR_C_ulKeepSpawnEmitter) {
        E = S.m_stSpawnEmitter;
    } else {
        if (poSystem->m_pst_Matrix)
            E = *poSystem->m_pst_Matrix;
        else
            MTH_fn_vSetIdentity(&E);
        MTH_fn_vMulMatrix4x4(&S.m_stLocal, &E, &S.m_stWorld);
    }
    // 5. The end of life: loop, die, or respawn in place.
    if (p->m_fAge >= S.m_fLifeTime) {
        if (g->m_ulFlags2 & PAR_C_ulEndlessLife) {
            // The overshoot is dropped: age 2.03 in a life of 2 restarts at 0.00001, not at 0.03.
            p->m_fAge = 0.00001f;
        } else if (!poOwner) {
            p->m_ucFlags &= u8(~PAR_C_ucParticleAlive);
            return;
        } else if ((g->m_ulFlags & PAR_C_ulRespawn) && !poSystem->m_bPaused) {
            // Copied out first, because the spawn call gets the same particle to fill in again.
            const MTH_st_Vector3 stAt = Xyz(S.m_vSpawnPos);
            PAR_fn_vSpawnParticle(p, &E, pstOrigin, &stAt, poSystem->m_fTime, g, poOwner, p->m_pstParent,
                                  poOwner->m_fSizeScale, poOwner->m_fAlphaScale, 1.0f);
            p->m_fAge = 0.00001f;
            if (poOwner->m_pst_OwnerRef)
                PAR_fn_vForgetParticleInTree(poOwner->m_pst_OwnerRef, p);
        } else {
            // Children were given this particle as their parent when emitted, so the tree is told
            // before the particle is marked dead.
            if (poOwner->m_pst_OwnerRef)
                PAR_fn_vForgetParticleInTree(poOwner->m_pst_OwnerRef, p);
            p->m_ucFlags &= u8(~PAR_C_ucParticleAlive);
            return;
        }
    }
    // 6 to 9. The over-life curves.
    const f32 t = p->m_fAge / S.m_fLifeTime;
    PAR_st_Vector4 a, b;
    PAR_fn_vEvalVec2View(&g->m_ast_Views[PAR_e_ViewSizeA], t, &a);
    PAR_fn_vEvalVec2View(&g->m_ast_Views[PAR_e_ViewSizeB], t, &b);
    const f32 fSizeFactor = S.m_fSizeScale * Factor(stMod, kFactorSize);
    // One random serves both axes, so width and height move between their curves together. With
    // curves at 1 and 3 and a random of 0.25 the width is 1.5 before the factor.
    S.m_fSizeX = Lerp(a.x, b.x, S.m_fSizeRandom) * fSizeFactor;
    S.m_fSizeY = Lerp(a.y, b.y, S.m_fSizeRandom) * fSizeFactor;
    // An override leaves red, green and blue as they were; alpha is still worked out below, and
    // replaces the w written in this block.
    if (!poSystem->m_bColorOverride) {
        const f32 fIntensity = Lerp(PAR_fn_fEvalScalarView(&g->m_ast_Views[PAR_e_ViewIntensityA], t),
                                    PAR_fn_fEvalScalarView(&g->m_ast_Views[PAR_e_ViewIntensityB], t), S.m_fColorRandom);
        const f32 fScale = fIntensity * Factor(stMod, kFactorColour);
        PAR_fn_vEvalColorView(&g->m_ast_Views[PAR_e_ViewColorA], t, &a);
        PAR_fn_vEvalColorView(&g->m_ast_Views[PAR_e_ViewColorB], t, &b);
        S.m_vColor = PAR_st_Vector4{Lerp(a.x, b.x, S.m_fColorRandom) * fScale, Lerp(a.y, b.y, S.m_fColorRandom) * fScale,
                                    Lerp(a.z, b.z, S.m_fColorRandom) * fScale, Lerp(a.w, b.w, S.m_fColorRandom) * fScale};
    }
    const PAR_st_Generator* pstAlpha = pstAlphaGenerator ? pstAlphaGenerator : g;
    S.m_vColor.w = Lerp(PAR_fn_fEvalScalarView(&pstAlpha->m_ast_Views[PAR_e_ViewAlphaA], t),
                        PAR_fn_fEvalScalarView(&pstAlpha->m_ast_Views[PAR_e_ViewAlphaB], t), S.m_fColorRandom) *
                   S.m_fAlphaScale * (poOwner ? poOwner->m_fAlphaMul : 1.0f) * Factor(stMod, kFactorAlpha);

    // A stopped particle keeps its size, colour and alpha curves, but skips the motion, collision,
    // light, children and spin.
    if (!(p->m_ucFlags & PAR_C_ucParticleStopped)) {
        // 11, 12. Motion.
        S.m_vPrevWorldPos = S.m_vWorldPos;
        S.m_vPrevLocalPos = S.m_vLocalPos;
        if (g->m_ulFlags & PAR_C_ulPhysics) {
            S.m_vAcceleration = EvalVec3Pair(g, PAR_e_ViewAccelA, t, S.m_afAxisRandom);
            // Without the flag the curve is in world axes and is turned into the particle's local
            // ones. A kept emitter has an unchanging world matrix, so its stored transpose is
            // reused.
            if (!(g->m_ulFlags & PAR_C_ulAccelInEmitterSpace)) {
                if (!(g->m_ulFlags & PAR_C_ulKeepSpawnEmitter))
                    S.m_stWorldTransposed = Transposed(S.m_stWorld);
                SetXyz(&S.m_vAcceleration, Rotate(S.m_stWorldTransposed, Xyz(S.m_vAcceleration)));
            }
            // The drag applies once per update, whatever its step.
            f32 k = 1.0f - g->m_fDrag;
            // Only the base velocity is dragged, not what acceleration has built up. The clamp
            // makes a drag above 1 stop it rather than reverse it.
            k = k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k);
            SetXyz(&S.m_vBaseVelocity, Scale(Xyz(S.m_vBaseVelocity), k));
            SetXyz(&S.m_vAccelVelocity, Add(Xyz(S.m_vAccelVelocity), Scale(Xyz(S.m_vAcceleration), dt)));
            SetXyz(&S.m_vVelocity, Add(Xyz(S.m_vAccelVelocity), Xyz(S.m_vBaseVelocity)));
            if (g->m_ulFlags2 & PAR_C_ulForces) {
                // Sampled at the position before this step's move. The force velocity is kept in
                // world axes, like the sources, and turned into local ones only when added.
                const MTH_st_Vector3 F = ForceAt(g, Xyz(S.m_vWorldPos));
                SetXyz(&S.m_vForceVelocity,
                       Add(Scale(Xyz(S.m_vForceVelocity), 1.0f - g->m_fForceDamping), Scale(F, dt)));
                S.m_stWorldTransposed = Transposed(S.m_stWorld);
                SetXyz(&S.m_vVelocity,
                       Add(Xyz(S.m_vVelocity), Rotate(S.m_stWorldTransposed, Xyz(S.m_vForceVelocity))));
            }
        } else {
            S.m_vVelocity = EvalVec3Pair(g, PAR_e_ViewVelocityA, t, S.m_afAxisRandom);
        }
        // 13 to 15.
        SetXyz(&S.m_vVelocity, Scale(Xyz(S.m_vVelocity), Factor(stMod, kFactorVelocity)));
        SetXyz(&S.m_vLocalPos, Add(Xyz(S.m_vLocalPos), Scale(Xyz(S.m_vVelocity), dt)));
        // The world position is derived afresh from the local one, so the step that the collision
        // tests also contains the emitter's movement.
        SetXyz(&S.m_vWorldPos, TransformPoint(S.m_stWorld, Xyz(S.m_vLocalPos)));
        if (p->m_ulModeWord == PAR_C_ulModeDirectionCurve) {
            PAR_st_Vector4 d;
            PAR_fn_vEvalVec3View(&g->m_ast_Views[PAR_e_ViewDirection], t, &d);
            SetXyz(&S.m_vDirection, Rotate(S.m_stWorld, Xyz(d)));
        }
        S.m_fSpinSpeed = Lerp(PAR_fn_fEvalScalarView(&g->m_ast_Views[PAR_e_ViewSpinA], t),
                              PAR_fn_fEvalScalarView(&g->m_ast_Views[PAR_e_ViewSpinB], t), S.m_fSpinRandom);
        // 16 to 18.
        bool bHit = false;
        // No level flags means no restriction; otherwise the level must allow collision. Once the
        // bounces are used up, a particle that was not stopped passes through the world.
        if ((!stMod.m_ulFlags || (stMod.m_ulFlags & PAR_C_ulLodCollide)) && (p->m_ucFlags & PAR_C_ucParticleCollides) &&
            p->m_uwBounceCount < g->m_ulMaxBounces)
            bHit = Collide(p, g, dt);
        if (S.m_pstLightPlacement)
            MoveLight(S);
        if (g->m_ulChildSlots && poOwner)
            EmitChildren(p, poSystem, poOwner, g, E, t, dt);
        // 19. Spin, optionally by the motion across the screen.
        f32 fSpinFactor = 1.0f;
        if ((g->m_ulFlags2 & PAR_C_ulScreenSide) && (g->m_ulFlags2 & PAR_C_ulSpinFromScreenMotion) &&
            REN_g_pstRendererState) {
            const MTH_st_Vector3 v = NormalizedOrZero(
                Rotate(REN_g_pstRendererState->m_mView, Sub(Xyz(S.m_vWorldPos), Xyz(S.m_vPrevWorldPos))));
            // The sideways share of the motion in view space: 1 for a move straight across the
            // screen, 0 for one towards the viewer or for no move at all.
            fSpinFactor = MTH_fn_fAbs(v.x);
        }
        // The spin speed is in turns per second: 0.5 over a step of 0.1 s adds about 0.314
        // radians.
        S.m_fSpinAngle += fSpinFactor * S.m_fSpinSpeed * S.m_fDt * kTurn;
        // 21 (after the settling, which a moving particle skips).
        if (bHit && p->m_uwBounceCount >= g->m_ulMaxBounces && (g->m_ulFlags & PAR_C_ulLifeEndsAtLastBounce))
            p->m_fAge = S.m_fLifeTime;
    }
    // 20. A stuck particle settles towards the surface.
    if ((p->m_ucFlags & PAR_C_ucParticleStopped) && (g->m_ulFlags2 & PAR_C_ulStick) && p->m_fSettleAngle < kMaxSettle) {
        // Speed grows before the angle does: with an acceleration of 100 and steps of 0.1 s the
        // angle goes 1, 3, 6, 10, and at the limit the test above ends the settling.
        p->m_fSettleSpeed += g->m_fSettleAccel * dt;
        p->m_fSettleAngle += p->m_fSettleSpeed * dt;
        if (p->m_fSettleAngle > kMaxSettle)
            p->m_fSettleAngle = kMaxSettle;
    }
    // Cleared last, since child emission above still reads it.
    p->m_ucFlags &= u8(~PAR_C_ucParticleNew);
    // 22.
    GrowBounds(p, g, poOwner);
}
