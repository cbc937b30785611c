// Emission of the effect-list particles: where (the four shapes), how fast,
// how many per update within the burst windows, and the packing of each new
// record's start values and variations into the bytes the shaders unpack.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effects/par_emitter_instance.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_scalar.h"
#include "trov/core/trov_float_cast.h"

namespace {

constexpr f32 kPi = 3.14159265f;
constexpr f32 kSizeScale = 327.67f;  // 32767 = 100.0
// PAR_fn_lRandom17 answers 0 to 131071, and this is the last value of its lower half. A draw <= it
// is an exact even chance; a draw < it falls one value short of that.
constexpr s32 kHalf17 = 0xFFFF;

f32 Random(f32 a, f32 b)
{
    return MTH_fn_fRandomRange(a, b);
}

// A float into the integer whose low bits a record keeps, as it always was;
// NaN and values past an int's range, which damaged data brings, become 0
// and the range's ends instead of a conversion with no defined answer.
s32 ToInt(f32 f)
{
    return Trov::FloatToInt<s32>(f, 0);
}

// A value in [-1, 1] into a byte as the shaders read it back.
u8 PackSigned(f32 f)
{
    // Maps -1 to 0 and 1 to 255. Input outside [-1, 1] is not clamped: the cast keeps the low
    // eight bits, so the value wraps. Callers therefore divide by the largest variation the byte
    // can carry.
    return u8(ToInt((f + 1.0f) * 0.5f * 255.0f));
}

MTH_st_Vector3 Row(const MTH_st_Matrix& m, u32 r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

f32 Length(const MTH_st_Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

MTH_st_Vector3 Scaled(const MTH_st_Vector3& v, f32 f)
{
    return {v.x * f, v.y * f, v.z * f};
}

MTH_st_Vector3 Cross(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

MTH_st_Vector3 Normalised(const MTH_st_Vector3& v)
{
    const f32 f = Length(v);
    // A zero vector comes back unchanged instead of being divided by zero, so callers that need a
    // direction must handle that case themselves.
    return f > 0.0f ? Scaled(v, 1.0f / f) : v;
}

// At 327.67 steps per unit, the 16 bits reach 65535, a size of about 200. A base of 2 with a
// variance of 0.5 packs to somewhere between about 491 and 819.
u16 PackSize(f32 fBase, f32 fVariance)
{
    // NaN gives 0 here and a size past the packed range is held at its top.
    return Trov::FloatToInt<u16>((fBase + Random(-fVariance, fVariance)) * kSizeScale, 0);
}

// Unused key slots copy the used ones: [first, middle 1, middle 2, last].
template <class T>
void FillSlots(T* p, u8 ucCount)
{
    // Two keys sit in slots 0 and 3, so [a, -, -, b] becomes [a, a, a, b]; three keys use slots 0,
    // 1 and 3. With one key or none, all four slots end up equal to the first.
    if (ucCount <= 1)
        p[3] = p[0];
    if (ucCount < 3)
        p[1] = p[0];
    // Comes after slot 1 is settled, since with fewer than three keys slot 1 is itself a copy made
    // just above.
    if (ucCount < 4)
        p[2] = p[1];
}

// The start values every kind shares; size-y keys for the records that have them.
void InitCommon(const MTH_st_Vector3* v, const MTH_st_Vector3* p, const PAR_st_EmitterInstance* e,
                PAR_st_EmitterParticle* r, u16* puwSizeYKeys)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    r->m_vPos[0] = p->x;
    r->m_vPos[1] = p->y;
    r->m_vPos[2] = p->z;
    r->m_vVel[0] = v->x;
    r->m_vVel[1] = v->y;
    r->m_vVel[2] = v->z;
    r->m_fAge = 0.0f;
    const f32 fLife = d->m_fLifetimeVar;
    // Dividing by 60 makes the byte span 60 either way, which PAR_fn_fEmitterParticleLife
    // multiplies back. A drawn delta of 3 gives 1.05 x 127.5, byte 133, and reads back as about
    // 2.8.
    r->m_aucNoise[PAR_C_ulNoiseLife] = PackSigned(Random(-fLife, fLife) * e->m_fLifeVariance / 60.0f);
    for (u32 a = 0; a < 3; ++a) {
        const f32 fAmp = d->m_af_WindNoise[a];
        // The index is reversed so that x lands in byte 2 and z in byte 0, as PAR_C_ulIndexNoise
        // expects. The divisor 30 matches the factor in PAR_fn_fUnpackNoise.
        r->m_aucNoise[2 - a] = PackSigned(Random(-fAmp, fAmp) / 30.0f);
    }
    // 4.233333 is 127/30, so a variance of 30 just fills the signed byte.
    r->m_cRadialDelta = s8(ToInt(Random(-d->m_fRadialAccelVar, d->m_fRadialAccelVar) * 4.233333f));
    // Both bytes hold key times scaled from 0..1. The second is the later middle time itself, not
    // its distance from the first.
    r->m_ucColorStart = u8(ToInt(d->m_af_ColorKeyTimes[1] * 255.0f));
    r->m_ucColorRange = u8(ToInt(d->m_af_ColorKeyTimes[2] * 255.0f));
    r->m_ucPhase = (d->m_ulFlagsA & PAR_C_ulEmitterRandomPhase) ? u8(s32(PAR_fn_fRandomUpTo(255.0f))) : 0;
    for (u32 k = 0; k < 4; ++k) {
        u32 aulChannel[4];  // red, green, blue, alpha
        for (u32 c = 0; c < 4; ++c) {
            // Rows 0 to 3 of the table are the channels' values and rows 4 to 7 their variances.
            // Each channel of each key draws its own variation, so the hue can shift as well as
            // the brightness.
            const f32 fVar = d->m_af_ColorKeys[4 + c][k];
            // The clamp keeps each channel within 0 to 255. A larger value would spill into its
            // neighbour when the four are shifted together below.
            const f32 f = std::clamp(d->m_af_ColorKeys[c][k] + Random(-fVar, fVar), 0.0f, 1.0f);
            aulChannel[c] = u32(ToInt(f * 255.0f));
        }
        r->m_aulColorKeys[k] = aulChannel[3] << 24 | aulChannel[0] << 16 | aulChannel[1] << 8 | aulChannel[2];
        r->m_auwSizeXKeys[k] = PackSize(d->m_af_SizeX[k], d->m_af_SizeXVar[k]);
    }
    // Runs after the loop because square particles copy the x keys made there. Both axes are
    // filled by the same key count, which keeps them in step. Compact sprite records have no y
    // keys and pass null.
    if (puwSizeYKeys) {
        PAR_fn_vInitSizeYKeys(e, puwSizeYKeys, r->m_auwSizeXKeys);
        FillSlots(puwSizeYKeys, d->m_ucSizeKeyCount);
    }
    FillSlots(r->m_aulColorKeys, d->m_ucColorKeyCount);
    FillSlots(r->m_auwSizeXKeys, d->m_ucSizeKeyCount);
}

}  // namespace

f32 PAR_fn_fUnpackNoise(u8 ucByte)
{
    // The extra 1/255 is half a byte step and makes up for the fraction lost in packing: byte 127
    // gives 0, byte 0 about -29.88 and byte 255 about 30.12.
    return (f32(ucByte) * 2.0f / 255.0f - 1.0f + 1.0f / 255.0f) * 30.0f;
}

f32 PAR_fn_fEmitterParticleLife(const PAR_st_EmitterDesc* d, const PAR_st_EmitterParticle* r)
{
    return (f32(r->m_aucNoise[PAR_C_ulNoiseLife]) * 2.0f / 255.0f - 1.0f + 1.0f / 255.0f) * 60.0f + d->m_fLifetime;
}

PAR_st_KeySegment PAR_fn_stEmitterKeySegment(f32 fT1, f32 fT2, f32 fLife, f32 fAge)
{
    // An age equal to a middle time belongs to the later segment. With ages from 0 up, a first or
    // second segment of zero length is therefore never returned.
    if (fAge < fT1)
        return {0, 0.0f, fT1};
    if (fAge < fT2)
        return {1, fT1, fT2};
    return {2, fT2, fLife};
}

// Square particles copy x rather than drawing again, because a second random variation would make
// the two sides differ.
void PAR_fn_vInitSizeYKeys(const PAR_st_EmitterInstance* e, u16 auwSizeY[4], const u16 auwSizeX[4])
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    for (u32 k = 0; k < 4; ++k)
        auwSizeY[k] = (d->m_ulFlagsA & PAR_C_ulEmitterSquare) ? auwSizeX[k] : PackSize(d->m_af_SizeY[k], d->m_af_SizeYVar[k]);
}

void PAR_fn_vInitSpriteRecord(const MTH_st_Vector3* v, const MTH_st_Vector3* p, const PAR_st_EmitterInstance* e,
                              PAR_st_EmitterParticle* r)
{
    InitCommon(v, p, e, r, nullptr);
}

void PAR_fn_vInitQuadRecord(const MTH_st_Vector3* v, const MTH_st_Vector3* p, const PAR_st_EmitterInstance* e,
                            PAR_st_EmitterQuadParticle* r)
{
    InitCommon(v, p, e, r, r->m_auwSizeYKeys);
}

void PAR_fn_vInitSpinRecord(const MTH_st_Vector3* v, const MTH_st_Vector3* p, const PAR_st_EmitterInstance* e,
                            PAR_st_EmitterSpinParticle* r)
{
    InitCommon(v, p, e, r, r->m_auwSizeYKeys);
    // The identity rotation, which a mesh without the spin flag keeps, since
    // PAR_fn_vInitParticleSpin is not called for it.
    r->m_stOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
}

void PAR_fn_vInitParticleSpin(const PAR_st_EmitterInstance* e, PAR_st_EmitterSpinParticle* r)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    r->m_stOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    if (d->m_ulFlagsA & PAR_C_ulEmitterRandomRotation) {
        const f32 fAngle = Random(-kPi, kPi);
        MTH_st_Vector3 stAxis = {0.0f, 1.0f, 0.0f};
        // Axis 2 turns about z, 3 and anything above 4 about a random axis, and the remaining
        // values (0, 1 and 4) keep the y axis set above.
        if (d->m_ucRotationAxis == 2) {
            stAxis = {0.0f, 0.0f, 1.0f};
        } else if (d->m_ucRotationAxis == 3 || d->m_ucRotationAxis > 4) {
            const f32 x = Random(-1.0f, 1.0f), y = Random(-1.0f, 1.0f), z = Random(-1.0f, 1.0f);
            stAxis = Normalised({x, y, z});
        }
        MTH_fn_vQuatFromAxisAngle(&r->m_stOrientation, &stAxis, fAngle);
    }
    // 25.4 is 127/5, so a variance of 5 fills the signed byte; the spin keys below use 127/30 in
    // the same way.
    r->m_cSpinDampingDelta = s8(ToInt(Random(-d->m_fSpinDampingVar, d->m_fSpinDampingVar) * 25.4f));
    for (u32 k = 0; k < 4; ++k)
        r->m_acSpinKeyDelta[k] = s8(ToInt(Random(-d->m_af_SpinKeyVar[k], d->m_af_SpinKeyVar[k]) * 4.2333331f));
}

// Gives a point in the emitter's own space; the caller moves it into place with the instance
// matrix.
void PAR_fn_vRandomShapePoint(const PAR_st_EmitterInstance* e, MTH_st_Vector3* pst)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    // The extents change meaning with the shape. The box takes them as half sizes along z, x and
    // y; the disc and the spheres take e1 and e2 as the two limits of the radius, and the disc
    // takes e3 as its height.
    const f32 e1 = d->m_fExtentZ, e2 = d->m_fExtentX, e3 = d->m_fExtentY, f = d->m_fInnerFraction;
    switch (d->m_ucShape) {
    case PAR_e_ShapeBoxShell: {
        u32 ulShell;  // 0 x, 1 y, 2 z
        // Picks the axis whose outer layer the point lies in. With all extents above zero, x gets
        // about half the points, z about a quarter and y the rest. An axis of zero extent is
        // passed over, with x as the last resort.
        if (e2 > 0.0f && PAR_fn_lRandom17() < kHalf17)
            ulShell = 0;
        else if (e1 > 0.0f && PAR_fn_lRandom17() < kHalf17)
            ulShell = 2;
        else
            ulShell = e3 == 0.0f ? 0 : 1;
        // Only the chosen axis starts at the inner fraction: with f = 0.8 and e2 = 10, x lies in 8
        // to 10 while y and z run from 0.
        const f32 x = Random(ulShell == 0 ? f * e2 : 0.0f, e2);
        const f32 y = Random(ulShell == 1 ? f * e3 : 0.0f, e3);
        const f32 z = Random(ulShell == 2 ? f * e1 : 0.0f, e1);
        *pst = {x, y, z};
        // The point so far lies in the positive octant; an independent even chance per axis
        // mirrors it over all eight.
        for (f32* pf : {&pst->x, &pst->y, &pst->z})
            if (PAR_fn_lRandom17() <= kHalf17)
                *pf = -*pf;
        return;
    }
    case PAR_e_ShapeDisc: {
        const f32 r = Random(e1, e2);
        const f32 a = Random(-1.0f, 1.0f), b = Random(-1.0f, 1.0f);
        // The height runs from the disc's plane to one side of it and is not centred.
        const f32 y = Random(0.0f, e3);
        const f32 fLen = std::sqrt(a * a + b * b);
        // A draw at the exact centre has no direction, so it stays on the axis instead of dividing
        // by zero.
        const f32 fScale = fLen > 0.0f ? r / fLen : 0.0f;
        *pst = {a * fScale, y, b * fScale};
        return;
    }
    // Takes both sphere shapes and any unknown shape value. The half sphere folds y upward before
    // normalising.
    default: {
        const f32 x = Random(-1.0f, 1.0f);
        f32 y = Random(-1.0f, 1.0f);
        const f32 z = Random(-1.0f, 1.0f);
        if (d->m_ucShape == PAR_e_ShapeHalfSphere)
            y = std::fabs(y);
        *pst = Scaled(Normalised({x, y, z}), Random(e1, e2));
        return;
    }
    }
}

void PAR_fn_vSpreadInCone(const PAR_st_EmitterInstance* e, MTH_st_Vector3* pst)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    // Here the radial speed fields act as the cone's opening angle in radians, unlike in
    // PAR_fn_vEmitVelocity, where they are a speed.
    const f32 c = d->m_fRadialSpeed + Random(-d->m_fRadialSpeedVar, d->m_fRadialSpeedVar);
    if (c == 0.0f)
        return;
    const MTH_st_Vector3 stD = *pst;
    MTH_st_Vector3 stA = {0.0f, 0.0f, 1.0f};
    // A direction along z has no usable cross product with z, and the side vectors below would
    // collapse to zero; x serves as the reference instead.
    if (Length(Cross(stA, stD)) <= 1e-6f)
        stA = {1.0f, 0.0f, 0.0f};
    const MTH_st_Vector3 stU = Normalised(Cross(stD, stA));
    const MTH_st_Vector3 stV = Normalised(Cross(stD, stU));
    // The tilt is spread evenly from 0 to c: with c = 0.5, a draw of 65535 tilts by about 0.25.
    // The angle fPhi then turns it around the original direction.
    const f32 fTheta = f32(PAR_fn_lRandom17()) * c / 131071.0f;
    const f32 fPhi = Random(-kPi, kPi);
    const f32 s = std::sin(fTheta), cp = std::cos(fPhi), sp = std::sin(fPhi), ct = std::cos(fTheta);
    *pst = {s * (cp * stU.x + sp * stV.x) + ct * stD.x, s * (cp * stU.y + sp * stV.y) + ct * stD.y,
            s * (cp * stU.z + sp * stV.z) + ct * stD.z};
}

// The point must already be transformed by the instance matrix, because the centre is taken from
// that matrix's row 3.
void PAR_fn_vEmitVelocity(const MTH_st_Vector3* p, const PAR_st_EmitterInstance* e, MTH_st_Vector3* pstOut)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    const MTH_st_Vector3 stAxis = Row(e->m_stMatrix, 1), stCentre = Row(e->m_stMatrix, 3);
    const f32 s = d->m_fSpeed + Random(-d->m_fSpeedVar, d->m_fSpeedVar);
    if (d->m_ucShape >= PAR_e_ShapeSphere && d->m_ucShape <= PAR_e_ShapeDisc) {
        const f32 rs = d->m_fRadialSpeed + Random(-d->m_fRadialSpeedVar, d->m_fRadialSpeedVar);
        MTH_st_Vector3 stD = {p->x - stCentre.x, p->y - stCentre.y, p->z - stCentre.z};
        if (d->m_ucShape == PAR_e_ShapeDisc) {
            // Removes the part along the axis, so a disc pushes outward in its own plane whatever
            // the point's height. With the axis (0, 1, 0), an offset of (3, 2, 4) becomes (3, 0,
            // 4), then (0.6, 0, 0.8).
            const f32 fAlong = stD.x * stAxis.x + stD.y * stAxis.y + stD.z * stAxis.z;
            stD = {stD.x - stAxis.x * fAlong, stD.y - stAxis.y * fAlong, stD.z - stAxis.z * fAlong};
        }
        stD = Length(stD) > 0.0f ? Normalised(stD) : stAxis;
        *pstOut = {stD.x * rs + stAxis.x * s, stD.y * rs + stAxis.y * s, stD.z * rs + stAxis.z * s};
        return;
    }
    MTH_st_Vector3 stDir = stAxis;
    PAR_fn_vSpreadInCone(e, &stDir);
    *pstOut = Scaled(stDir, s);
}

namespace {
// Kept per thread, so updates on different threads do not use up each other's allowance.
thread_local u32 t_ulStartsLeft = ~0u;
}  // namespace

void PAR_fn_vSetStartAllowance(u32 ulStarts)
{
    t_ulStartsLeft = ulStarts;
}

void PAR_fn_vEmitEffectParticles(PAR_st_EmitterInstance* e)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    // Emission is only declared over once the last particle is gone; until then the emitting flag
    // stays set.
    auto stopWhenEmpty = [e] {
        if (e->m_uwLiveCount == 0) {
            e->m_uwFlags &= u16(~PAR_C_uwEmitting);
            e->m_uwBudget = 0;
        }
    };
    // A kind without a record layout has nothing to emit into.
    if (e->m_ucKind < PAR_e_KindSprites || e->m_ucKind > PAR_e_KindSpinSprites)
        return;
    if (e->m_uwBudget == 0) {
        stopWhenEmpty();
        return;
    }
    // A capacity of 0, which a failed allocation leaves behind, also ends here, before the null
    // buffer could be written.
    if (e->m_uwLiveCount >= e->m_uwCapacity)
        return;
    if (e->m_fWindowStart > e->m_fTime) {
        // Time spent waiting for the window must not count, or the opening would release it all as
        // one burst.
        e->m_fEmitTime = 0.0f;
        return;
    }
    if (e->m_fTime > e->m_fWindowEnd) {
        // Stepping by the longer of the two keeps windows from overlapping: a period of 2 and a
        // duration of 0.5 give 0 to 0.5, then 2 to 2.5. One call moves on by one window at most.
        e->m_fWindowStart += std::max(d->m_fBurstPeriod, d->m_fBurstDuration);
        e->m_fWindowEnd = e->m_fWindowStart + d->m_fBurstDuration;
        if (e->m_fWindowStart > e->m_fTime) {
            e->m_fEmitTime = 0.0f;
            return;
        }
    }
    // The due count is taken as a float, bounded by the room left, before it
    // becomes an integer: a NaN or huge rate emits nothing or fills the room.
    const f32 fDue = d->m_fEmissionRate * e->m_fRateScale * e->m_fEmitTime;
    const s32 lRoom = s32(e->m_uwCapacity) - s32(e->m_uwLiveCount);
    s32 lCount = fDue >= f32(lRoom) ? lRoom : fDue > 0.0f ? s32(fDue) : 0;
    // With nothing due, the time is kept, so a slow rate can still build up to a whole particle.
    // Once something is due, the fraction is dropped: 1.5 due starts one.
    if (lCount > 0)
        e->m_fEmitTime = 0.0f;
    // What the list's update has left to start; the rest of a burst is not
    // carried over (the emission time restarts as it always did).
    if (u32(lCount) > t_ulStartsLeft)
        lCount = s32(t_ulStartsLeft);
    // The unbounded value must not be counted down, or it would turn into a real limit. The whole
    // count is charged here, even if the budget ends the loop early.
    if (t_ulStartsLeft != ~0u)
        t_ulStartsLeft -= u32(lCount);
    const u32 ulStride = PAR_fn_ulEmitterRecordSize(e);
    for (s32 i = 0; i < lCount; ++i) {
        // Continuous emitters leave their budget untouched. For the others, a spent budget ends
        // the loop, and later calls finish the emitter through the zero-budget check above.
        if (!d->m_bContinuous && --e->m_uwBudget == 0) {
            stopWhenEmpty();
            return;
        }
        MTH_st_Vector3 stLocal, stPoint, stVelocity;
        PAR_fn_vRandomShapePoint(e, &stLocal);
        MTH_fn_vTransformPoint(&e->m_stMatrix, &stLocal, &stPoint);
        PAR_fn_vEmitVelocity(&stPoint, e, &stVelocity);
        // Appends right after the live records; the count was bounded by the room left, so this
        // stays inside the buffer.
        void* pRecord = static_cast<u8*>(e->m_pParticles) + u32(e->m_uwLiveCount) * ulStride;
        // The buffer is not filled when made: fields a kind leaves unset
        // (the spin deltas of an unspun mesh, the paddings) start at zero.
        std::memset(pRecord, 0, ulStride);
        if (e->m_ucKind == PAR_e_KindSprites) {
            // Uses the same test as PAR_fn_ulEmitterRecordSize. The two must agree, or a quad
            // record would be written over a stride meant for the smaller one.
            if (PAR_fn_bEmitterUsesSpriteRecords(d))
                PAR_fn_vInitSpriteRecord(&stVelocity, &stPoint, e, static_cast<PAR_st_EmitterParticle*>(pRecord));
            else
                PAR_fn_vInitQuadRecord(&stVelocity, &stPoint, e, static_cast<PAR_st_EmitterQuadParticle*>(pRecord));
        } else {
            auto* pstSpin = static_cast<PAR_st_EmitterSpinParticle*>(pRecord);
            PAR_fn_vInitSpinRecord(&stVelocity, &stPoint, e, pstSpin);
            if (e->m_ucKind == PAR_e_KindSpinSprites || (d->m_ulFlagsB & PAR_C_ulEmitterSpin))
                PAR_fn_vInitParticleSpin(e, pstSpin);
        }
        // Raised last, so a record counts as live only once it is complete.
        ++e->m_uwLiveCount;
    }
}
