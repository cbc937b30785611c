// Emission of a particle system: starting, the per-update step by rate or
// burst, the choice of a pool slot and the emission point of each shape.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/effects/env_environment.h"
#include "engine/effects/par_live_bits.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/foundation/mth_vector.h"
#include "trov/core/trov_float_cast.h"

using namespace par_detail;

namespace {

// The product of a time and this value, cut to an integer, numbers the step that time falls in, so
// a frame's boundaries are the difference of two such numbers.
constexpr f32 kStepsPerSecond = 33.333336f;  // rate emission runs in 0.03 s steps
// The elapsed time credited to the first emission, when there is no earlier one to measure from.
constexpr f32 kRateStep = 0.03f;

// True for a system whose importance lies above the current level; such a system neither starts
// nor emits.
bool AboveImportance(const PAR_st_Generator* g)
{
    // Both sides are widened to 64 bits so that a negative level compares as negative instead of
    // wrapping to a huge unsigned value.
    return s64(g->m_ulImportance) > s64(ENV_g_lImportanceLevel);
}

// Counts above 5 follow the ParticleEffectNumber option, never below 5.
f32 ScaleByOption(f32 f)
{
    // With a factor of 0.5, 20 becomes 10 and 8 becomes 4, which is raised to 5; a value of 5 or
    // less passes through unchanged.
    if (f > 5.0f) {
        f *= PAR_g_fParticleCountFactor;
        if (f < 5.0f)
            f = 5.0f;
    }
    return f;
}

// Emits one burst, held to the pool's capacity. The result counts the particles asked for; a full
// pool without the recycle flag still turns them away in PAR_fn_vEmitParticle.
u32 EmitBurst(PAR_cl_ParticleSystemInstance* s, const MTH_st_Matrix* pstPlacement, f32 fTime,
              const PAR_st_Vector4* pstOffset)
{
    const u32 n = PAR_fn_ulEmissionRoom(s, PAR_fn_ulBurstCount(s));
    for (u32 i = 0; i < n; ++i)
        PAR_fn_vEmitParticle(s, pstOffset, pstPlacement, fTime, nullptr, s->m_fSizeScale, s->m_fAlphaScale, 1.0f);
    // Both marks are set even when the count came out as 0, so PAR_fn_ulEmitStep does not try an
    // empty burst again on each update.
    s->m_fLastEmitTime = fTime;
    s->m_bHasEmitted = 1;
    return n;
}

// Zero counts as positive, so the result is never 0 and a magnitude multiplied by it is kept.
f32 Sign(f32 r)
{
    return r < 0.0f ? -1.0f : 1.0f;
}

// The plane of shapes 0 and 2: U from the axis with its largest component
// moved one place on, V across both.
void ShapeBasis(const PAR_cl_ParticleSystemInstance* s, MTH_st_Vector3* pstU, MTH_st_Vector3* pstV)
{
    MTH_st_Vector3 stAxis{s->m_st_ShapeAxis[0], s->m_st_ShapeAxis[1], s->m_st_ShapeAxis[2]};
    // A null axis cannot be normalized, so z stands in for it.
    if (MTH_fn_bIsNullVector(&stAxis))
        stAxis = MTH_st_Vector3{0.0f, 0.0f, 1.0f};
    else
        MTH_fn_vNormalize(&stAxis);
    f32 af[3] = {stAxis.x, stAxis.y, stAxis.z};
    // Finds the largest component by magnitude; on a tie the earlier one stays. For the axis (0,
    // 0, 1) that is z, its neighbour is x, and the swap gives U = (1, 0, 0), with V then along y.
    u32 i = 0;
    for (u32 k = 1; k < 3; ++k)
        if (std::fabs(af[k]) > std::fabs(af[i]))
            i = k;
    const u32 j = (i + 1) % 3;
    const f32 f = af[i];
    af[i] = af[j];
    af[j] = f;
    MTH_st_Vector3 U{af[0], af[1], af[2]};
    // Equal components survive the swap unchanged, which would leave U parallel to the axis and
    // the cross product null. Negating one parts them: the normalized (1, 1, 1) gives U = (0.577,
    // -0.577, 0.577), and the dot product falls from 1 to a third.
    if (MTH_fn_fDotProduct(&U, &stAxis) >= 0.999f) {
        af[j] = -af[j];
        U = MTH_st_Vector3{af[0], af[1], af[2]};
    }
    MTH_st_Vector3 V;
    MTH_fn_vCross(&U, &stAxis, &V);
    MTH_fn_vNormalizeOrZero(&V);
    *pstU = U;
    *pstV = V;
}

// A random angle from 0 up to just under a full turn, made from the low 17 bits of a random step.
f32 Angle17()
{
    return f32(MTH_fn_ulRandomStep() & 0x1FFFFu) * (6.28318531f / 131072.0f);
}

}  // namespace

// Limits a request to the capacity of the pool, not to its free slots, so one call cannot loop for
// longer than a pool's worth. A null system or a capacity of 0 or less gives 0.
u32 PAR_fn_ulEmissionRoom(const PAR_cl_ParticleSystemInstance* s, u32 ulWanted)
{
    const u32 ulRoom = s && s->m_lCapacity > 0 ? u32(s->m_lCapacity) : 0;
    return ulWanted < ulRoom ? ulWanted : ulRoom;
}

// Draws a burst size between the two bounds, then applies the level of detail and last the
// particle option.
u32 PAR_fn_ulBurstCount(const PAR_cl_ParticleSystemInstance* s)
{
    const f32 r = MTH_fn_fRandomRange(0.0f, 1.0f);
    // The bounds are written directly by callers: a minimum above the
    // maximum would wrap to billions of particles, so the maximum is taken
    // as at least the minimum.
    const u32 ulMin = s->m_ulBurstMin;
    const u32 ulMax = s->m_ulBurstMax > ulMin ? s->m_ulBurstMax : ulMin;
    // The added 0.9999 gives the maximum the same chance as the other values: with bounds 3 and 5
    // the draw spans 0 to 2.9999, which is cut to 0, 1 or 2.
    f32 n = f32(ulMin + Trov::FloatToInt<u32>((f32(ulMax - ulMin) + 0.9999f) * r));
    // Detail scaling comes first and has no lower limit, so it can bring a burst below 5; the
    // option then leaves such a burst alone.
    if (s->m_st_Lod.m_ulFlags)
        n = std::trunc(n * s->m_st_Lod.m_af_Factor[0]);
    if (n > 5.0f)
        n = std::trunc(ScaleByOption(n));
    return Trov::FloatToInt<u32>(n, 0);
}

// Starts a system and, through recursion, its used children at the same placement and time. A
// system refused here does not start its children either.
void PAR_fn_vStartSystem(PAR_cl_ParticleSystemInstance* s, const MTH_st_Matrix* pstPlacement, f32 fTime,
                         const PAR_st_Vector4* pstOffset)
{
    PAR_st_Generator* g = s ? s->m_pst_Generator : nullptr;
    if (!g || PAR_fn_cGetDrawState(g) == 2 || AboveImportance(g))
        return;
    // Only a system that is already emitting is cleared. Zero times and a clear emitted mark make
    // the next step treat it as one that has never emitted.
    if (s->m_bEmitting && (g->m_ulFlags & PAR_C_ulClearOnRestart)) {
        PAR_fn_vKillParticles(s);
        s->m_fLastEmitTime = s->m_fRateTime = 0.0f;
        s->m_bHasEmitted = 0;
    }
    // A burst goes out at the start itself and on each further start; the mark it sets keeps
    // PAR_fn_ulEmitStep from repeating it.
    if ((g->m_ulFlags & PAR_C_ulEmitMask) == PAR_C_ulEmitBurst)
        EmitBurst(s, pstPlacement, fTime, pstOffset);
    s->m_bEmitting = 1;
    PAR_fn_vCountChildSlots(g);
    ForUsedChildren(s, g, pstOffset, [&](PAR_cl_ParticleSystemInstance* c, const PAR_st_Vector4& v) {
        PAR_fn_vStartSystem(c, pstPlacement, fTime, &v);
    });
}

// Advances the emission of this system alone, without its children, and returns how many particles
// were asked for. The system must not be null.
u32 PAR_fn_ulEmitStep(PAR_cl_ParticleSystemInstance* s, const MTH_st_Matrix* pstPlacement, f32 fTime, f32 fDt,
                      const PAR_st_Vector4* pstOffset)
{
    PAR_st_Generator* g = s->m_pst_Generator;
    if (!g || PAR_fn_cGetDrawState(g) == 2 || !s->m_bEmitting || s->m_bPaused || AboveImportance(g))
        return 0;
    const u32 ulMode = g->m_ulFlags & PAR_C_ulEmitMask;
    if (ulMode == 0)
        return 0;
    // Makes the burst only while nothing has been emitted; a single particle emitted directly also
    // sets the mark and so suppresses it.
    if (ulMode == PAR_C_ulEmitBurst)
        return s->m_bHasEmitted ? 0 : EmitBurst(s, pstPlacement, fTime, pstOffset);
    const bool bLevel = s->m_st_Lod.m_ulFlags != 0;
    // Each end held to an int first and the difference taken wider: a NaN
    // time crosses no boundary and a huge one no longer overflows.
    // A NaN or infinite frame leaves the sum where it was: added in, it
    // would cross no boundary in any later frame.
    const f32 fNext = Trov::ClampFloat(s->m_fRateTime + fDt, -FLT_MAX, FLT_MAX, s->m_fRateTime);
    // With 0.02 s summed and a frame of 0.05 s, the step numbers go from 0 to 2, so two boundaries
    // are crossed.
    const s64 llBoundaries = s64(Trov::FloatToInt<s32>(fNext * kStepsPerSecond)) -
                             s64(Trov::FloatToInt<s32>(s->m_fRateTime * kStepsPerSecond));
    s->m_fRateTime = fNext;
    // A huge frame crosses billions of boundaries, but one step makes at
    // most a pool of particles, and a boundary that makes none is followed
    // by none that does: its rate and elapsed time stay the same.
    const u32 ulRoom = PAR_fn_ulEmissionRoom(s, ~0u);
    u32 ulBudget = ulRoom;
    for (s64 b = 0; b < llBoundaries; ++b) {
        f32 fRate;
        // The rate that fills the pool once per mean lifetime: a capacity of 100 and lives of 1 to
        // 3 s give 50 a second. Lifetimes near zero give no emission instead of a division by
        // zero.
        if (ulMode == PAR_C_ulEmitFromCapacity) {
            const f32 fScale = s->m_fLifeScale * (bLevel ? s->m_st_Lod.m_af_Factor[5] : 1.0f);
            const f32 L = (g->m_fLifeMin + g->m_fLifeMax) * fScale * 0.5f;
            fRate = L < 0.01f ? 0.0f : f32(s->m_lCapacity) / L;
        } else {
            fRate = f32(g->m_ulRate);
        }
        if (bLevel)
            fRate *= s->m_st_Lod.m_af_Factor[0];
        fRate = ScaleByOption(fRate);
        f32 fElapsed;
        // A last emission time of 0 means none yet. The first boundary then counts as one step: at
        // a rate of 50 that is 1.5, so one particle.
        if (s->m_fLastEmitTime == 0.0f) {
            fElapsed = kRateStep;
            s->m_fLastEmitTime = fTime;
        } else {
            fElapsed = fTime - s->m_fLastEmitTime;
        }
        // When time has run backwards nothing is due until it passes the last emission again.
        if (fElapsed < 0.0f)
            fElapsed = 0.0f;
        // When nothing is due the last emission time stays, so the elapsed time grows until it is
        // worth a particle: at 10 a second, 0.09 s gives none and 0.12 s gives one.
        const u32 ulDue = Trov::FloatToInt<u32>(fElapsed * fRate);
        if (!ulDue)
            break;
        const u32 n = std::min(ulDue, ulBudget);
        ulBudget -= n;
        for (u32 i = 0; i < n; ++i)
            PAR_fn_vEmitParticle(s, pstOffset, pstPlacement, fTime, nullptr, s->m_fSizeScale, s->m_fAlphaScale, 1.0f);
        // Further boundaries of the same frame now normally see no elapsed time and end the loop,
        // so a long frame is paid for once.
        s->m_fLastEmitTime = fTime;
        s->m_bHasEmitted = 1;
        if (!ulBudget)
            break;
    }
    return ulRoom - ulBudget;
}

// Emits one particle into a free slot, or over an old one when the pool is full and may recycle.
// The pool is allocated by the first particle that needs it.
void PAR_fn_vEmitParticle(PAR_cl_ParticleSystemInstance* s, const PAR_st_Vector4* pstOffset,
                          const MTH_st_Matrix* pstPlacement, f32 fTime, PAR_st_Particle* pstParent, f32 fSizeScale,
                          f32 fAlphaScale, f32 fSpeed)
{
    if (!s || !pstPlacement)
        return;
    // Set before the checks below, so even a particle that is then refused marks the system as
    // having emitted.
    s->m_bHasEmitted = 1;
    PAR_st_Generator* g = s->m_pst_Generator;
    if (!g || s->m_lCapacity == 0 || PAR_fn_cGetDrawState(g) == 2 || AboveImportance(g))
        return;
    if (!s->m_pst_Particles)
        PAR_fn_vAllocParticles(s);
    // Tested again because the allocation can leave the system without a pool.
    if (!s->m_pst_Particles)
        return;
    MTH_st_Vector3 stPoint;
    PAR_fn_vRandomEmitPosition(s, &stPoint);
    PAR_st_Vector4 stOrigin{s->m_st_Offset[0], s->m_st_Offset[1], s->m_st_Offset[2], s->m_st_Offset[3]};
    // The caller's offset adds to the system's own in x, y and z; the fourth component stays the
    // system's.
    if (pstOffset) {
        stOrigin.x += pstOffset->x;
        stOrigin.y += pstOffset->y;
        stOrigin.z += pstOffset->z;
    }
    const s32 lCapacity = s->m_lCapacity;
    s32 lSlot = -1;
    bool bNew = true;
    if (g->m_ulFlags2 & PAR_C_ulOrderedPool) {
        // Keep the live records packed in their order from slot 0.
        s32 n = 0;
        // The target slot n never passes i, so a copy cannot overwrite a live record still to be
        // moved: live slots 1 and 3 end up in 0 and 1.
        for (s32 i = 0; i < lCapacity; ++i) {
            if (!IsLive(s->m_pul_LiveBits, i))
                continue;
            if (i != n) {
                PAR_fn_vCopyParticle(&s->m_pst_Particles[n], &s->m_pst_Particles[i]);
                SetLive(s->m_pul_LiveBits, i, false);
                SetLive(s->m_pul_LiveBits, n, true);
            }
            ++n;
        }
        if (n == lCapacity) {
            if (!(g->m_ulFlags & PAR_C_ulRecycle))
                return;
            // A full ordered pool drops its first record and moves the rest down one, which frees
            // the last slot. The live bits stay set throughout, so neither they nor the count need
            // a change.
            for (s32 i = 1; i < lCapacity; ++i)
                PAR_fn_vCopyParticle(&s->m_pst_Particles[i - 1], &s->m_pst_Particles[i]);
            lSlot = lCapacity - 1;
            bNew = false;
        } else {
            lSlot = n;
        }
    } else if (s->m_lLiveCount >= lCapacity) {
        if (!(g->m_ulFlags & PAR_C_ulRecycle))
            return;
        // Picks the live particle with the earliest spawn time, the lowest slot on a tie.
        for (s32 i = 0; i < lCapacity; ++i)
            if (IsLive(s->m_pul_LiveBits, i) &&
                (lSlot < 0 || s->m_pst_Particles[i].m_fSpawnTime < s->m_pst_Particles[lSlot].m_fSpawnTime))
                lSlot = i;
        // The replaced particle is already in the live count, which must not grow again.
        bNew = false;
    } else {
        for (s32 i = 0; i < lCapacity && lSlot < 0; ++i)
            if (!IsLive(s->m_pul_LiveBits, i))
                lSlot = i;
    }
    // Reached without a slot when the live count and the live bits disagree; -1 must not be used
    // as an index.
    if (lSlot < 0)
        return;
    PAR_fn_vSpawnParticle(&s->m_pst_Particles[lSlot], pstPlacement, &stOrigin, &stPoint, fTime, g, s, pstParent,
                          fSizeScale, fAlphaScale, fSpeed);
    SetLive(s->m_pul_LiveBits, lSlot, true);
    if (bNew)
        ++s->m_lLiveCount;
}

// Picks a random point of the system's shape around its own origin; the offsets are left to the
// caller.
void PAR_fn_vRandomEmitPosition(const PAR_cl_ParticleSystemInstance* s, MTH_st_Vector3* pstOut)
{
    const f32* pfMin = s->m_st_ExtentMin;
    const f32* pfMax = s->m_st_ExtentMax;
    switch (s->m_ulShape) {
    case 0: {
        MTH_st_Vector3 U, V;
        ShapeBasis(s, &U, &V);
        // Points lie in a rectangular frame. One side, chosen evenly, runs over its full width
        // while the other keeps to its band: with extents 1 to 4 and 2 to 3 and k = 0, a lies
        // within -4 to 4 and b is 2 to 3 away from the centre line.
        const s32 k = s32(MTH_fn_fRandomRange(0.0f, 1.9999999f));
        const f32 fSignA = Sign(MTH_fn_fRandomRange(-1.0f, 1.0f));
        f32 a = fSignA * MTH_fn_fRandomRange(pfMin[0], pfMax[0]);
        if (k == 0)
            a = fSignA * MTH_fn_fRandomRange(0.0f, pfMin[0] > pfMax[0] ? pfMin[0] : pfMax[0]);
        const f32 fSignB = Sign(MTH_fn_fRandomRange(-1.0f, 1.0f));
        f32 b = fSignB * MTH_fn_fRandomRange(pfMin[1], pfMax[1]);
        if (k == 1)
            b = fSignB * MTH_fn_fRandomRange(0.0f, pfMin[1] > pfMax[1] ? pfMin[1] : pfMax[1]);
        *pstOut = MTH_st_Vector3{U.x * a + V.x * b, U.y * a + V.y * b, U.z * a + V.z * b};
        return;
    }
    case 2: {
        MTH_st_Vector3 U, V;
        ShapeBasis(s, &U, &V);
        const f32 fAngle = MTH_fn_fRandomRange(0.0f, 6.283f);
        // The radius is drawn evenly, not the area, so points lie denser towards the inner edge.
        const f32 r = MTH_fn_fRandomRange(s->m_fRadiusMin, s->m_fRadiusMax);
        const f32 fs = r * MTH_fn_fSin(fAngle), fc = r * MTH_fn_fCos(fAngle);
        *pstOut = MTH_st_Vector3{U.x * fs + V.x * fc, U.y * fs + V.y * fc, U.z * fs + V.z * fc};
        return;
    }
    case 3: {
        const f32 a = Angle17(), b = Angle17(), c = Angle17();
        const f32 ca = MTH_fn_fCos(a), sa = MTH_fn_fSin(a), cb = MTH_fn_fCos(b), sb = MTH_fn_fSin(b);
        const f32 cc = MTH_fn_fCos(c), sc = MTH_fn_fSin(c);
        // The squares of these components sum to 1 for whatever angles are drawn, so r alone sets
        // the distance from the centre.
        const MTH_st_Vector3 d{ca * cb, sc * sb * ca + cc * sa, sc * sa - cc * sb * ca};
        const f32 r = s->m_fRadiusMin +
                      (s->m_fRadiusMax - s->m_fRadiusMin) * f32(MTH_fn_ulRandomStep() & 0x1FFFFu) / 131072.0f;
        *pstOut = MTH_st_Vector3{d.x * r, d.y * r, d.z * r};
        return;
    }
    default: {
        f32 af[3];
        for (u32 k = 0; k < 3; ++k) {
            // Each coordinate gets its own sign and magnitude. With a minimum of 1 and a maximum
            // of 2 it falls in -2 to -1 or 1 to 2, leaving the middle empty; a minimum of 0 fills
            // the box.
            const f32 fSign = Sign(MTH_fn_fRandomRange(-1.0f, 1.0f));
            af[k] = fSign * MTH_fn_fRandomRange(pfMin[k], pfMax[k]);
        }
        *pstOut = MTH_st_Vector3{af[0], af[1], af[2]};
        return;
    }
    }
}
