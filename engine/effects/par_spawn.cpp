// The spawn of one particle. Every start value is drawn from the engine's
// one random sequence in a fixed order: another order gives other particles
// from the same seed, so the steps below keep it.
#include "engine/effects/par_particle.h"
#include "engine/effects/par_particle_maths.h"
#include "engine/foundation/mth_scalar.h"
#include "trov/core/trov_float_cast.h"

using namespace par_detail;

namespace {

// Fills one particle record with its start state, from a generator, the running system and an
// optional parent. The local matrix is built first and joined with the emitter into the world
// matrix, which then places the point, turns the direction and steps the previous world position
// back. The random numbers drawn per axis for the velocity serve again for the acceleration. Some
// draws depend on a flag or on an angle set being present, so changing a generator's flags can
// also shift the values drawn after that point.
f32 Uniform()
{
    return MTH_fn_fRandomRange(0.0f, 1.0f);
}

// The low 17 bits of the next state.
f32 Draw17()
{
    // Gives whole numbers from 0 to 131071, all of them exact in single precision.
    return f32(MTH_fn_ulRandomStep() & 0x1FFFFu);
}

// Key 0 of a packed view: its first floats.
const f32* FirstKey(const PAR_st_Generator* g, u32 ulView)
{
    // A view without keys reads as zeros, so callers index the first floats without a test of
    // their own. The array is static because its address leaves the function.
    static const f32 s_afNone[8] = {};
    const PAR_st_CurveView& v = g->m_ast_Views[ulView];
    return v.m_ulCount && v.m_pKeys ? static_cast<const f32*>(v.m_pKeys) : s_afNone;
}

f32 Factor(const PAR_st_LodLevel& stMod, u32 ulFactor)
{
    // Zero flags mean that no level of detail applies, and the stored factors are then ignored.
    // PAR_fn_vSelectLod relies on this: it clears the flags and leaves old factors in place.
    return stMod.m_ulFlags ? stMod.m_af_Factor[ulFactor] : 1.0f;
}

// The level factors: emission, size, velocity, alpha, colour, lifetime.
constexpr u32 kFactorSize = 1, kFactorVelocity = 2, kFactorColour = 4, kFactorLife = 5;

// m_fSizeRandom from the start speed: 0 at the top of the range, 1 at the bottom.
f32 SizeFromSpeed(const PAR_st_Generator* g, const PAR_st_ParticleState& S, const f32 afV[3])
{
    // Works on speeds without sign: each axis range is turned into a range of magnitudes, the
    // place of the actual speed in it is found, and the three places are averaged.
    f32 f;
    if (g->m_ulFlags & PAR_C_ulPerAxisRandom) {
        const f32* pfA = FirstKey(g, PAR_e_ViewVelocityA);
        const f32* pfB = FirstKey(g, PAR_e_ViewVelocityB);
        f32 fSum = 0.0f;
        for (u32 k = 0; k < 3; ++k) {
            f32 a = pfA[k], b = pfB[k];
            if (b < a) {
                const f32 c = a;
                a = b;
                b = c;
            }
            // A range across zero has its slowest speed at 0 and its fastest at the farther end:
            // -2 to 5 becomes 0 to 5, so a speed of 2.5 counts as 0.5.
            if (a < 0.0f && b > 0.0f) {
                b = b > -a ? b : -a;
                a = 0.0f;
            } else if (b < 0.0f) {
                // A wholly negative range is mirrored: -6 to -2 becomes 2 to 6, and a velocity of
                // -3 then counts as (3 - 2) / 4 = 0.25.
                const f32 c = -b;
                b = -a;
                a = c;
            }
            // An axis with a fixed speed has no width to divide by and adds 0, as if it were at
            // the bottom of its range.
            fSum += a == b ? 0.0f : (MTH_fn_fAbs(afV[k]) - a) / (b - a);
        }
        f = 1.0f - fSum * 0.33333f;
    } else {
        // With one random number shared by the axes, that number is already the place in the
        // range. A draw of 0.75 leaves 0.25, squared to 0.0625.
        f = 1.0f - S.m_afAxisRandom[0];
    }
    return f * f;
}

}  // namespace

void PAR_fn_vSpawnParticle(PAR_st_Particle* p, const MTH_st_Matrix* pstEmitter, const PAR_st_Vector4* pstOrigin,
                           const MTH_st_Vector3* pstPoint, f32 fSpawnTime, const PAR_st_Generator* g,
                           const PAR_cl_ParticleSystemInstance* poSystem, PAR_st_Particle* pstParent, f32 fSizeScale,
                           f32 fAlphaScale, f32 fVelocityScale)
{
    // These three may be null, and nothing is then drawn or written. The emitter, origin and point
    // are read without a test and must be given; the parent may be null.
    if (!g || !poSystem || !p)
        return;
    PAR_st_ParticleState& S = p->m_stState;
    // 1, 2.
    PAR_fn_vClearParticle(p);
    p->m_uwBounceCount = 0;
    // Flag bits not named here survive from the record's earlier contents, so a fresh record must
    // start zeroed. The initialising bit stays set until the last step swaps it for the new bit.
    p->m_ucFlags = u8((p->m_ucFlags & ~PAR_C_ucParticleStopped) | PAR_C_ucParticleAlive | PAR_C_ucParticleSpawned |
                      PAR_C_ucParticleInitialising);
    MTH_fn_vSetIdentity(&S.m_stLocal);
    p->m_pstParent = pstParent;
    S.m_fSizeScale = fSizeScale;
    S.m_fAlphaScale = fAlphaScale;
    // The particle takes its own copy of the level, so a later level choice by the system does not
    // change the factors stored here.
    p->m_stModulation = poSystem->m_st_Lod;
    const PAR_st_LodLevel& stMod = p->m_stModulation;
    // 3, 4.
    p->m_fCyclePeriod =
        (g->m_ulFlags2 & PAR_C_ulNoFrameCycle) ? 1e13f : MTH_fn_fRandomRange(g->m_fFramePeriodMin, g->m_fFramePeriodMax);
    S.m_stSpawnEmitter = *pstEmitter;
    // 5. The start orientation.
    if (g->m_ulAngleSetCount && g->m_pst_AngleSets) {
        // The conversion drops the fraction, giving an index from 0 to the count less one. For a
        // count of 3 the small subtraction is lost in single precision, so a draw at the very top
        // would give 3; the next test turns that into 0.
        u32 ulSet = u32(MTH_fn_fRandomRange(0.0f, f32(g->m_ulAngleSetCount) - 0.0000001f));
        if (ulSet >= g->m_ulAngleSetCount)
            ulSet = 0;
        const PAR_st_AngleSet* pstSet = g->m_pst_AngleSets[ulSet];
        if (pstSet) {
            // Three separate statements fix the order x, y, z. Written as arguments of one call,
            // the draws could be evaluated in any order and the same seed could give other angles.
            const f32 x = MTH_fn_fRandomRange(pstSet->m_fXMin, pstSet->m_fXMax);
            const f32 y = MTH_fn_fRandomRange(pstSet->m_fYMin, pstSet->m_fYMax);
            const f32 z = MTH_fn_fRandomRange(pstSet->m_fZMin, pstSet->m_fZMax);
            MTH_fn_vMatrixFromEuler(&S.m_stLocal, x * 0.0174532924f, y * 0.0174532924f, z * 0.0174532924f);
        }
    }
    // 6. The origin, turned by the start orientation unless asked not to.
    const MTH_st_Vector3 stOrigin = Xyz(*pstOrigin);
    const MTH_st_Vector3 stTurned =
        (g->m_ulFlags & PAR_C_ulOriginUnrotated) ? stOrigin : Rotate(S.m_stLocal, stOrigin);
    // The translation goes into row 3 before the world matrix is formed, so the world matrix
    // includes the origin.
    MTH_fn_vSetRow(&S.m_stLocal, 3, &stTurned);
    // 7, 8.
    const PAR_st_Vector4 stPoint{pstPoint->x, pstPoint->y, pstPoint->z, 1.0f};
    S.m_vLocalPos = S.m_vWorldPos = S.m_vSpawnPos = stPoint;
    if (g->m_ulFlags2 & PAR_C_ulCarryLight) {
        S.m_pstLight = PAR_g_pstParticleLight;
        S.m_pstLightPlacement = PAR_g_pstParticleLightPlacement;
    }
    // 9, 10.
    MTH_fn_vMulMatrix4x4(&S.m_stLocal, &S.m_stSpawnEmitter, &S.m_stWorld);
    if (g->m_ulFlags & PAR_C_ulKeepSpawnEmitter)
        S.m_stWorldTransposed = Transposed(S.m_stWorld);
    // The local position keeps the shape point as given; the world position is that point carried
    // through the finished world matrix.
    SetXyz(&S.m_vWorldPos, TransformPoint(S.m_stWorld, *pstPoint));
    // 11.
    if (g->m_ulFlags & PAR_C_ulPerAxisRandom) {
        for (f32& f : S.m_afAxisRandom)
            f = Uniform();
    } else {
        // One draw for all axes puts the velocity on the straight line between the two bounds;
        // three draws spread it through the whole box.
        const f32 f = Uniform();
        S.m_afAxisRandom[0] = S.m_afAxisRandom[1] = S.m_afAxisRandom[2] = f;
    }
    // 12. The start velocity.
    f32 fFactor = (g->m_ulFlags & PAR_C_ulPhysics) ? fVelocityScale : 1.0f;
    fFactor *= Factor(stMod, kFactorVelocity);
    f32 afV[3];
    // The range comes from the system and not from the generator's keys, so it can differ between
    // systems that play one generator. With bounds 2 and 6, a random number of 0.25 and a factor
    // of 0.5, the result is (2 + 4 * 0.25) * 0.5 = 1.5.
    for (u32 k = 0; k < 3; ++k)
        afV[k] = (poSystem->m_st_VelocityMin[k] +
                  (poSystem->m_st_VelocityMax[k] - poSystem->m_st_VelocityMin[k]) * S.m_afAxisRandom[k]) *
                 fFactor;
    S.m_vVelocity = S.m_vBaseVelocity = PAR_st_Vector4{afV[0], afV[1], afV[2], 0.0f};
    // 13, 14.
    S.m_fSizeRandom = (g->m_ulFlags & PAR_C_ulSizeFromSpeed) ? SizeFromSpeed(g, S, afV) : Uniform();
    const f32* pfSizeA = FirstKey(g, PAR_e_ViewSizeA);
    const f32* pfSizeB = FirstKey(g, PAR_e_ViewSizeB);
    const f32 fSizeFactor = S.m_fSizeScale * Factor(stMod, kFactorSize);
    S.m_fSizeX = Lerp(pfSizeA[0], pfSizeB[0], S.m_fSizeRandom) * fSizeFactor;
    S.m_fSizeY = Lerp(pfSizeA[1], pfSizeB[1], S.m_fSizeRandom) * fSizeFactor;
    // 15. The colour; alpha comes with the first update.
    S.m_fColorRandom = Uniform();
    // Intensity and colour use the same random number, so a particle takes matching points of both
    // ranges. A colour override replaces the colours below but not this intensity.
    const f32 fIntensity = Lerp(FirstKey(g, PAR_e_ViewIntensityA)[0], FirstKey(g, PAR_e_ViewIntensityB)[0],
                                S.m_fColorRandom) *
                           Factor(stMod, kFactorColour);
    const f32* pfA = poSystem->m_bColorOverride ? poSystem->m_st_ColorOverrideA : FirstKey(g, PAR_e_ViewColorA);
    const f32* pfB = poSystem->m_bColorOverride ? poSystem->m_st_ColorOverrideB : FirstKey(g, PAR_e_ViewColorB);
    S.m_vColor = PAR_st_Vector4{Lerp(pfA[0], pfB[0], S.m_fColorRandom) * fIntensity,
                                Lerp(pfA[1], pfB[1], S.m_fColorRandom) * fIntensity,
                                Lerp(pfA[2], pfB[2], S.m_fColorRandom) * fIntensity, 0.0f};
    // 16. The mode word and the direction.
    p->m_ulModeWord = g->m_ulModeWord;
    if (p->m_ulModeWord == PAR_C_ulModeFollowParent) {
        if (pstParent) {
            const MTH_st_Vector3 d =
                Sub(Xyz(pstParent->m_stState.m_vWorldPos), Xyz(pstParent->m_stState.m_vPrevWorldPos));
            // A parent that has not moved gives no direction to normalise, so the vector is left
            // as it was.
            if (!MTH_fn_bIsNullVector(&d)) {
                MTH_st_Vector3 n;
                MTH_fn_vNormalizeTo(&d, &n);
                SetXyz(&S.m_vDirection, n);
            }
        } else {
            // Without a parent to follow, the particle's own mode word changes; the generator's
            // stays as it is.
            p->m_ulModeWord = PAR_C_ulModeDirection;
        }
    } else {
        const f32* pfD = FirstKey(g, PAR_e_ViewDirection);
        SetXyz(&S.m_vDirection, Rotate(S.m_stWorld, MTH_st_Vector3{pfD[0], pfD[1], pfD[2]}));
    }
    // 17.
    const f32* pfAccA = FirstKey(g, PAR_e_ViewAccelA);
    const f32* pfAccB = FirstKey(g, PAR_e_ViewAccelB);
    // No new draw is made: an axis that took a high place in the velocity range takes the same
    // place in the acceleration range.
    S.m_vAcceleration = PAR_st_Vector4{Lerp(pfAccA[0], pfAccB[0], S.m_afAxisRandom[0]),
                                       Lerp(pfAccA[1], pfAccB[1], S.m_afAxisRandom[1]),
                                       Lerp(pfAccA[2], pfAccB[2], S.m_afAxisRandom[2]), 0.0f};
    // 18. Spin; the start angle's degree factor is the engine's, not the exact one.
    S.m_fSpinRandom = Uniform();
    S.m_fSpinSpeed = Lerp(FirstKey(g, PAR_e_ViewSpinA)[0], FirstKey(g, PAR_e_ViewSpinB)[0], S.m_fSpinRandom);
    S.m_fSpinAngle = 0.0f;
    // The last factor is the degree factor divided by 131071, the largest draw. From 0 to 90
    // degrees the largest draw therefore gives about 1.5708 radians, the end of the range.
    S.m_fStartAngle = g->m_fStartAngleMin * 0.0174527783f +
                      (g->m_fStartAngleMax - g->m_fStartAngleMin) * Draw17() * 1.3315514e-7f;
    S.m_fSpinCentreX = MTH_fn_fRandomRange(g->m_fSpinCentreMinX, g->m_fSpinCentreMaxX);
    S.m_fSpinCentreY = MTH_fn_fRandomRange(g->m_fSpinCentreMinY, g->m_fSpinCentreMaxY);
    // 19.
    if ((g->m_ulFlags & PAR_C_ulCollide) && Uniform() < g->m_fCollideChance)
        p->m_ucFlags |= PAR_C_ucParticleCollides;
    // 20. The frame byte.
    if (p->m_fCyclePeriod > 0.0f)
        p->m_ucFrameByte =
            (g->m_ulFlags & PAR_C_ulRandomStartFrame)
                ? Trov::FloatToInt<u8>(MTH_fn_fRandomRange(0.0f, f32(g->m_ucFrameCount)))
                : u8(0);
    else
        // The largest draw times the factor rounds to 256 in single precision:
        // the byte holds at 255.
        p->m_ucFrameByte = Trov::FloatToInt<u8>(Draw17() * 0.0019531399f);
    // 21, 22.
    S.m_fLifeTime =
        MTH_fn_fRandomRange(g->m_fLifeMin, g->m_fLifeMax) * poSystem->m_fLifeScale * Factor(stMod, kFactorLife);
    // The age starts at minus the delay: a drawn delay of 0.5 s gives an age of -0.5.
    p->m_fAge = -MTH_fn_fRandomRange(g->m_fDelayMin, g->m_fDelayMax);
    S.m_fDt = 0.016f;
    p->m_fSpawnTime = fSpawnTime;
    S.m_fEmitRandom = Uniform();
    for (u32 i = 0; i < g->m_ulChildSlots && i < PAR_C_ulChildSlots; ++i)
        S.m_afEmitAccumulator[i] = 0.0f;
    // 23. The previous positions one 0.016 s step back along the start motion.
    const MTH_st_Vector3 stBase = Xyz(S.m_vBaseVelocity);
    const bool bMoving = MTH_fn_fAbs(stBase.x) >= 1e-9f || MTH_fn_fAbs(stBase.y) >= 1e-9f ||
                         MTH_fn_fAbs(stBase.z) >= 1e-9f;
    // A physics particle that moves steps back along its velocity. Otherwise the acceleration
    // vector takes the velocity's place in the same formula.
    const MTH_st_Vector3 s = ((g->m_ulFlags & PAR_C_ulPhysics) && bMoving) ? stBase : Xyz(S.m_vAcceleration);
    const MTH_st_Vector3 d = Scale(s, 0.016f);
    S.m_vPrevLocalPos = S.m_vLocalPos;
    SetXyz(&S.m_vPrevLocalPos, Sub(Xyz(S.m_vLocalPos), d));
    S.m_vPrevWorldPos = S.m_vWorldPos;
    // The step is in local axes, so it is turned by the world matrix before it is taken off the
    // world position. A velocity of 10 along x puts the previous local position 0.16 behind.
    SetXyz(&S.m_vPrevWorldPos, Sub(Xyz(S.m_vWorldPos), Rotate(S.m_stWorld, d)));
    // 24.
    p->m_ucFlags = u8((p->m_ucFlags & ~PAR_C_ucParticleInitialising) | PAR_C_ucParticleNew);
}
