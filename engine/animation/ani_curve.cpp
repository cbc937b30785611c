/*
 * Reads key-frame curves straight from their bytes: Hermite keys of varying size, fixed-size keys
 * that carry a frame number, one sample per frame, or a single constant. A caller moves its byte
 * cursor with ANI_fn_vSeekKey, then hands it to a sampler, which blends the key there with the
 * next one. Per-frame formats find their sample from the time alone. Curve reads go through Data,
 * so an offset past the block yields zero, while the two public packed decoders take a bare
 * pointer. The caller owns the cursor, the only thing carried from call to call.
 */
#include "engine/animation/ani_curve.h"

#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_bytes.h"

#include <cmath>

// The samplers run for every channel of every playing animation: their small
// steps are kept inline.
#define ANI_INLINE [[gnu::always_inline]] inline

namespace {

// The data of one block with every read bounded by its length: a field that
// does not lie wholly inside the data reads as 0. Curve data comes from a
// file, and neither the cursor nor a key's size class is trusted.
struct Data {
    const u8* p;
    u32 len;

    explicit Data(const ANI_st_Curve* pstCurve) : p(ANI_fn_pucCurveData(pstCurve)), len(pstCurve->m_uwLength) {}

    // The length is compared by subtraction because off + size could wrap a u32. With len 12, off
    // 10 and size 4, the 2 bytes left are fewer than 4 and the read is refused.
    bool Fits(u32 off, u32 size) const { return off <= len && size <= len - off; }
    u8 U8(u32 off) const { return off < len ? p[off] : 0; }
    u16 U16(u32 off) const { return Fits(off, 2) ? Trov::ReadU16Le(p + off) : 0; }
    f32 F(u32 off) const { return Fits(off, 4) ? Trov::ReadF32Le(p + off) : 0.0f; }
};

// Sizes of the fixed-size keys and samples by format; 0 where the size is not
// fixed or the format has none.
constexpr u8 kStep[ANI_C_eCurveFormatCount] = {0, 4, 12, 16, 0, 0, 0, 8, 16, 8, 8};

// ---- Hermite keys

struct HermiteKey {
    u8 ucHeader;
    u16 uwFrame;
    f32 fValue;
};

// The frame sits at byte 1 and the value at byte 3, both unaligned, so they are read bytewise
// rather than through a struct overlay.
ANI_INLINE HermiteKey ReadHermite(const Data& d, u32 off)
{
    return {d.U8(off), d.U16(off + 1), d.F(off + 3)};
}

// Size class 0 to 3 gives 7, 11, 15 or 19 bytes. A header of 0x04 has class 1, so its key takes 11
// bytes.
ANI_INLINE u32 HermiteSize(u8 ucHeader)
{
    return 7u + 4u * ((ucHeader >> 2) & 3u);
}

u8 OutMode(u8 ucHeader)
{
    return (ucHeader >> 4) & 3u;
}
u8 InMode(u8 ucHeader)
{
    return (ucHeader >> 6) & 3u;
}

// The stored tangents: the in tangent at 7 when the in mode is 0, the out
// tangent after it (or at 7 without a stored in tangent).
f32 StoredIn(const Data& d, u32 off)
{
    return d.F(off + 7);
}
f32 StoredOut(const Data& d, u32 off, u8 ucHeader)
{
    return d.F(off + (InMode(ucHeader) == ANI_C_ucTangentStored ? 11u : 7u));
}

// Evaluates the segment between the cursor's key and the next one. Past the last key the value is
// held. The cursor must already stand on the segment that contains t, since no search is made
// here.
f32 SampleHermite(const ANI_st_Curve* pstCurve, const Data& d, u16 uwCursor, f32 t)
{
    // Time zero takes the first key's value whatever the cursor says.
    if (t == 0.0f)
        return ReadHermite(d, 0).fValue;
    const HermiteKey k0 = ReadHermite(d, uwCursor);
    const u16 uwNext = ANI_fn_uwNextKey(pstCurve, uwCursor);
    if (uwNext == ANI_C_uwNoKey)
        return k0.fValue;
    const HermiteKey k1 = ReadHermite(d, uwNext);
    const f32 fD = k1.fValue - k0.fValue;
    const f32 fDelta = f32(k1.uwFrame) - f32(k0.uwFrame);
    const f32 fSlope = fD / fDelta;
    const u8 ucOut = OutMode(k0.ucHeader);
    const u8 ucIn = InMode(k1.ucHeader);
    // Two linear ends need no cubic. Keys of 2 at frame 10 and 6 at frame 20 give 2 + 5 * 4 / 10 =
    // 4 at t = 15.
    if (ucOut == ANI_C_ucTangentLinear && ucIn == ANI_C_ucTangentLinear)
        return k0.fValue + (t - f32(k0.uwFrame)) * fD / fDelta;

    f32 m0 = 0.0f;
    switch (ucOut) {
    case ANI_C_ucTangentStored:
        m0 = StoredOut(d, uwCursor, k0.ucHeader);
        break;
    case ANI_C_ucTangentFlat:
        break;
    case ANI_C_ucTangentLinear:
        m0 = fSlope;
        break;
    default: {
        // The mode has two bits, so only the smooth mode lands here. It takes the slope of the
        // chord from the previous key to the next one, which needs a neighbour on the far side.
        // The first key has none and uses the slope of its own segment.
        const u16 uwPrev = ANI_fn_uwPrevKey(pstCurve, uwCursor);
        if (uwPrev == ANI_C_uwNoKey) {
            m0 = fSlope;
        } else {
            const HermiteKey kp = ReadHermite(d, uwPrev);
            m0 = (k1.fValue - kp.fValue) / (f32(k1.uwFrame) - f32(kp.uwFrame));
        }
        break;
    }
    }
    f32 m1 = 0.0f;
    switch (ucIn) {
    case ANI_C_ucTangentStored:
        m1 = StoredIn(d, uwNext);
        break;
    case ANI_C_ucTangentFlat:
        break;
    case ANI_C_ucTangentLinear:
        m1 = -fSlope;
        break;
    default: {
        // The same chord seen from the segment's end, running from k0 to the key after k1.
        const u16 uwAfter = ANI_fn_uwNextKey(pstCurve, uwNext);
        if (uwAfter == ANI_C_uwNoKey) {
            m1 = -fSlope;
        } else {
            const HermiteKey kn = ReadHermite(d, uwAfter);
            m1 = (kn.fValue - k0.fValue) / (f32(kn.uwFrame) - f32(k0.uwFrame));
        }
        break;
    }
    }
    // s runs from 0 at k0 to 1 at k1. The cubic gives k0 at s = 0 and k0 + fD at s = 1 whatever
    // the tangents are, so neighbouring segments always meet. With both tangents 0 and fD = 4, s =
    // 0.5 adds 0.5 * 0.5 * (12 - 4) = 2, half the step.
    const f32 s = (t - f32(k0.uwFrame)) / fDelta;
    return k0.fValue + s * (m0 + s * ((3.0f * fD - 2.0f * m0 - m1) + s * (m0 + m1 - 2.0f * fD)));
}

// Moves the cursor from where the last call left it, so steady playback costs a step or two.
// Forward steps use the key's own size class and backward steps the stored class of the previous
// key. Each step covers at least 7 bytes, so both loops end.
void SeekHermite(const ANI_st_Curve* pstCurve, const Data& d, u16* puwCursor, s32 lFrame)
{
    u16 uwCursor = *puwCursor;
    // A cursor that names no key restarts from the first one.
    if (!d.Fits(uwCursor, 7))
        uwCursor = 0;
    s32 lKeyFrame = d.U16(uwCursor + 1u);
    if (lKeyFrame < lFrame) {
        // Stops on the last key whose frame is not above lFrame, or on the first exact hit. With
        // keys at 0, 10 and 20, frame 15 ends on the key at 10.
        for (;;) {
            const u16 uwNext = ANI_fn_uwNextKey(pstCurve, uwCursor);
            if (uwNext == ANI_C_uwNoKey || s32(d.U16(uwNext + 1u)) > lFrame)
                break;
            uwCursor = uwNext;
            if (s32(d.U16(uwCursor + 1u)) == lFrame)
                break;
        }
    } else if (lKeyFrame > lFrame) {
        // A frame before the first key leaves the cursor on the first key, because the walk back
        // has nowhere further to go.
        while (lKeyFrame > lFrame) {
            const u16 uwPrev = ANI_fn_uwPrevKey(pstCurve, uwCursor);
            if (uwPrev == ANI_C_uwNoKey)
                break;
            uwCursor = uwPrev;
            lKeyFrame = d.U16(uwCursor + 1u);
        }
    }
    *puwCursor = uwCursor;
}

// ---- fixed-size keys (7, 8 and 9)

ANI_INLINE s32 KeyFrame(const Data& d, u16 uwFormat, u32 off)
{
    // A packed key keeps its frame in the top 11 bits of its first word, so frames run from 0 to
    // 2047. The other keyed formats start with a plain u16.
    if (uwFormat == ANI_C_eCurvePackedKeys)
        return d.Fits(off, 4) ? s32(Trov::ReadU32Le(d.p + off) >> 21) : 0;
    return d.U16(off);
}

// Fixed-size counterpart of SeekHermite. Keys are equally long, so the cursor steps by kStep in
// both directions. With 8-byte keys at frames 0, 10 and 20, frame 15 ends at offset 8.
void SeekFixed(const Data& d, u16 uwFormat, u16* puwCursor, s32 lFrame)
{
    const u32 ulSize = kStep[uwFormat];
    u32 ulCursor = *puwCursor;
    if (!d.Fits(ulCursor, ulSize))
        ulCursor = 0;
    // Still no fit at offset 0 means the data does not hold even one whole key.
    if (!d.Fits(ulCursor, ulSize)) {
        *puwCursor = 0;
        return;
    }
    s32 lKeyFrame = KeyFrame(d, uwFormat, ulCursor);
    if (lKeyFrame < lFrame) {
        // The next key must lie wholly inside the data before its frame counts. Otherwise a
        // cut-off key would read as frame 0 and be stepped onto.
        while (d.Fits(ulCursor + ulSize, ulSize) && KeyFrame(d, uwFormat, ulCursor + ulSize) <= lFrame)
            ulCursor += ulSize;
    } else {
        while (lKeyFrame > lFrame && ulCursor >= ulSize) {
            ulCursor -= ulSize;
            lKeyFrame = KeyFrame(d, uwFormat, ulCursor);
        }
    }
    *puwCursor = u16(ulCursor);
}

// ---- uniform samples: the sample index and the fraction towards the next,
// both kept inside the data (a time before the first sample gives the first,
// one at or past the last gives the last).

struct Uniform {
    u32 ulIndex;
    f32 fFraction;
    bool bLast;
};

// Turns a time into a sample index and a fraction. Of 5 samples, t = 2.25 gives index 2 and
// fraction 0.25, and t = 4 or more gives index 4 with bLast set. Callers must not read the
// following sample when bLast is set.
ANI_INLINE Uniform Locate(f32 t, u32 ulCount)
{
    if (ulCount == 0)
        return {0, 0.0f, true};
    const u32 ulLast = ulCount - 1;
    // Written as a negated test so that a NaN time also takes the first sample instead of reaching
    // the integer cast.
    if (!(t > 0.0f))
        return {0, 0.0f, ulLast == 0};
    if (t >= f32(ulLast))
        return {ulLast, 0.0f, true};
    // Here t is above 0 and below the last index, so the cast stays in range and sample i + 1
    // exists.
    const u32 i = u32(t);
    return {i, t - f32(i), false};
}

// ---- rotations

struct Quat {
    f32 v[4];
};

ANI_INLINE Quat Load4(const Data& d, u32 off)
{
    return {{d.F(off), d.F(off + 4), d.F(off + 8), d.F(off + 12)}};
}

// The three stored components keep their order and fill the slots around the missing one. With
// ulIndex 1, a goes to slot 0, b to slot 2 and c to slot 3.
ANI_INLINE void Place(f32 fMissing, f32 a, f32 b, f32 c, u32 ulIndex, MTH_st_Quaternion* pstOut)
{
    switch (ulIndex) {
    case 0:
        *pstOut = {fMissing, a, b, c};
        break;
    case 1:
        *pstOut = {a, fMissing, b, c};
        break;
    case 2:
        *pstOut = {a, b, fMissing, c};
        break;
    default:
        *pstOut = {a, b, c, fMissing};
        break;
    }
}

// A unit quaternion's squares add up to 1, so the fourth component follows from the other three.
// It is taken as positive, which loses nothing because q and -q are the same rotation. Three
// components near 0.707 would leave 1 - 1.5, so the rest is held at 0 to keep the root from giving
// NaN.
ANI_INLINE void Rebuild(u32 ulIndex, f32 a, f32 b, f32 c, MTH_st_Quaternion* pstOut)
{
    const f32 fRest = 1.0f - (a * a + b * b + c * c);
    Place(std::sqrt(fRest > 0.0f ? fRest : 0.0f), a, b, c, ulIndex, pstOut);
}

// Components are stored as sign and magnitude, not two's complement. A 16-bit magnitude of 65535
// becomes about 0.7071.
ANI_INLINE f32 Signed(u32 ulMagnitude, u32 ulSign, f32 fScale)
{
    const f32 f = f32(ulMagnitude) * fScale;
    return ulSign ? -f : f;
}

// The two words are filled completely: 11 bits of frame, 2 bits for the missing component's index
// and three components of 17 bits.
ANI_INLINE void DecodeKeyedWords(u32 w0, u32 w1, u16* puwFrame, MTH_st_Quaternion* pstOut)
{
    *puwFrame = u16(w0 >> 21);
    const f32 a = Signed((w0 >> 2) & 0xFFFFu, (w0 >> 18) & 1u, ANI_C_fPackedKeyScale);
    // This component straddles the words: its sign and top bit end w0, and its low 15 bits begin
    // w1.
    const f32 b = Signed(((w0 & 1u) << 15) | (w1 >> 17), (w0 >> 1) & 1u, ANI_C_fPackedKeyScale);
    const f32 c = Signed(w1 & 0xFFFFu, (w1 >> 16) & 1u, ANI_C_fPackedKeyScale);
    Rebuild((w0 >> 19) & 3u, a, b, c, pstOut);
}

// Same scheme without a frame, which leaves 20 bits per component. The top two bits of w0 are not
// read.
ANI_INLINE void DecodePackedWords(u32 w0, u32 w1, MTH_st_Quaternion* pstOut)
{
    const f32 a = Signed((w0 >> 8) & 0x7FFFFu, (w0 >> 27) & 1u, ANI_C_fPackedFrameScale);
    // The straddling component again: the sign and top 7 bits come from w0, the low 12 bits from
    // w1.
    const f32 b = Signed(((w0 & 0x7Fu) << 12) | (w1 >> 20), (w0 >> 7) & 1u, ANI_C_fPackedFrameScale);
    const f32 c = Signed(w1 & 0x7FFFFu, (w1 >> 19) & 1u, ANI_C_fPackedFrameScale);
    Rebuild((w0 >> 28) & 3u, a, b, c, pstOut);
}

// A key or sample that does not lie wholly inside the data decodes as zeros.
ANI_INLINE Quat DecodeKeyed(const Data& d, u32 off, u16* puwFrame)
{
    MTH_st_Quaternion q;
    // Two zero words rebuild to 1 in the first slot and 0 elsewhere, still a unit quaternion, so
    // Blend can normalise it.
    const bool bIn = d.Fits(off, 8);
    DecodeKeyedWords(bIn ? Trov::ReadU32Le(d.p + off) : 0, bIn ? Trov::ReadU32Le(d.p + off + 4) : 0, puwFrame, &q);
    return {{q.x, q.y, q.z, q.w}};
}

ANI_INLINE Quat DecodePacked(const Data& d, u32 off)
{
    MTH_st_Quaternion q;
    const bool bIn = d.Fits(off, 8);
    DecodePackedWords(bIn ? Trov::ReadU32Le(d.p + off) : 0, bIn ? Trov::ReadU32Le(d.p + off + 4) : 0, &q);
    return {{q.x, q.y, q.z, q.w}};
}

// Shortest-arc linear blend of q0 towards q1, normalised.
ANI_INLINE void Blend(Quat q0, const Quat& q1, f32 u, MTH_st_Quaternion* pstOut)
{
    // A dot product at or below 0 means the two quaternions lie on opposite halves of the sphere.
    // Negating q0 keeps its rotation but makes the blend take the short way round.
    const f32 fDot = q0.v[0] * q1.v[0] + q0.v[1] * q1.v[1] + q0.v[2] * q1.v[2] + q0.v[3] * q1.v[3];
    if (fDot <= 0.0f)
        for (f32& f : q0.v)
            f = -f;
    f32 q[4];
    for (u32 i = 0; i < 4; ++i)
        q[i] = q0.v[i] + (q1.v[i] - q0.v[i]) * u;
    // A linear blend cuts inside the unit sphere: halfway between two perpendicular quaternions
    // the length is only 0.707. Scaling restores unit length, which ANI_fn_vQuatToRotationRows
    // relies on.
    const f32 fScale = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    *pstOut = {q[0] * fScale, q[1] * fScale, q[2] * fScale, q[3] * fScale};
}

}  // namespace

// ---------------------------------------------------------------- key walks

u16 ANI_fn_uwNextKey(const ANI_st_Curve* pstCurve, u16 uwOffset)
{
    // Gives an offset only, without promising that a whole key lies there. Callers check the fit
    // or read through Data.
    const Data d(pstCurve);
    u32 ulStep;
    switch (pstCurve->m_uwFormat) {
    case ANI_C_eCurveHermite:
        ulStep = HermiteSize(d.U8(uwOffset));
        break;
    case ANI_C_eCurveScalarFrames:
    case ANI_C_eCurveVectorFrames:
    case ANI_C_eCurveRotationFrames:
    case ANI_C_eCurveScalarKeys:
    case ANI_C_eCurveVectorKeys:
    case ANI_C_eCurvePackedKeys:
    case ANI_C_eCurvePackedFrames:
        ulStep = kStep[pstCurve->m_uwFormat];
        break;
    default:
        return 0;
    }
    // Added as u32 so that the sum cannot wrap past 65535 and send a walk back to the start.
    const u32 ulNext = u32(uwOffset) + ulStep;
    return ulNext >= d.len ? ANI_C_uwNoKey : u16(ulNext);
}

u16 ANI_fn_uwPrevKey(const ANI_st_Curve* pstCurve, u16 uwOffset)
{
    const Data d(pstCurve);
    // The low two header bits hold the size class of the key before this one. Offset 0 always
    // answers ANI_C_uwNoKey, since a step back is at least 7 bytes.
    const u32 ulBack = 7u + 4u * (d.U8(uwOffset) & 3u);
    return ulBack > uwOffset ? ANI_C_uwNoKey : u16(uwOffset - ulBack);
}

u16 ANI_fn_uwKeyCount(const ANI_st_Curve* pstCurve)
{
    const u32 ulLength = pstCurve->m_uwLength;
    switch (pstCurve->m_uwFormat) {
    case ANI_C_eCurveHermite: {
        if (ulLength == 0)
            return 0;
        u32 ulCount = 0;
        // Hermite keys differ in size, so the only way to count them is to walk them.
        for (u16 uwOffset = 0; uwOffset != ANI_C_uwNoKey; uwOffset = ANI_fn_uwNextKey(pstCurve, uwOffset))
            ++ulCount;
        return u16(ulCount);
    }
    case ANI_C_eCurveScalarConstant:
    case ANI_C_eCurveVectorConstant:
    case ANI_C_eCurveRotationConstant:
        return 1;
    default:
        // The range check must precede the kStep lookup. The formats whose step is 0 have returned
        // above, so the division is never by zero. A cut-off key at the end is not counted: 28
        // bytes of 16-byte keys are 1 key.
        if (pstCurve->m_uwFormat >= ANI_C_eCurveFormatCount)
            return 0;
        return u16(ulLength / kStep[pstCurve->m_uwFormat]);
    }
}

void ANI_fn_vSeekKey(const ANI_st_Curve* pstCurve, u16* puwCursor, s32 lFrame)
{
    const Data d(pstCurve);
    switch (pstCurve->m_uwFormat) {
    case ANI_C_eCurveHermite:
        SeekHermite(pstCurve, d, puwCursor, lFrame);
        break;
    case ANI_C_eCurveScalarFrames:
    case ANI_C_eCurveVectorFrames:
    case ANI_C_eCurveRotationFrames:
    case ANI_C_eCurvePackedFrames: {
        // The samplers find the sample from the time; the cursor only keeps
        // the frame's offset, clamped to what a u16 holds.
        const s64 llOffset = s64(kStep[pstCurve->m_uwFormat]) * (lFrame < 0 ? 0 : lFrame);
        *puwCursor = llOffset > 0xFFFF ? u16(0xFFFF) : u16(llOffset);
        break;
    }
    case ANI_C_eCurveScalarConstant:
    case ANI_C_eCurveVectorConstant:
    case ANI_C_eCurveRotationConstant:
        *puwCursor = 0;
        break;
    case ANI_C_eCurveScalarKeys:
    case ANI_C_eCurveVectorKeys:
    case ANI_C_eCurvePackedKeys:
        SeekFixed(d, pstCurve->m_uwFormat, puwCursor, lFrame);
        break;
    // An unknown format leaves the cursor as it was.
    default:
        break;
    }
}

// ---------------------------------------------------------------- samplers

f32 ANI_fn_fSampleScalar(const ANI_st_Curve* pstCurve, u16 uwCursor, f32 fTime)
{
    const Data d(pstCurve);
    switch (pstCurve->m_uwFormat) {
    case ANI_C_eCurveHermite:
        return SampleHermite(pstCurve, d, uwCursor, fTime);
    case ANI_C_eCurveScalarFrames: {
        const Uniform u = Locate(fTime, d.len / 4);
        const f32 s0 = d.F(4 * u.ulIndex);
        if (u.bLast)
            return s0;
        return s0 + (d.F(4 * u.ulIndex + 4) - s0) * u.fFraction;
    }
    case ANI_C_eCurveScalarConstant:
        return d.F(0);
    case ANI_C_eCurveScalarKeys: {
        const u32 ulCursor = uwCursor;
        const f32 y0 = d.F(ulCursor + 4);
        // The last key (or one without a whole key after it) holds its value.
        if (ulCursor + 8 >= d.len || !d.Fits(ulCursor + 8, 8))
            return y0;
        const f32 f0 = d.U16(ulCursor);
        const f32 f1 = d.U16(ulCursor + 8);
        // Keys of 2 at frame 10 and 6 at frame 20 give 2 + 0.1 * 4 * 5 = 4 at time 15.
        return y0 + (1.0f / (f1 - f0)) * (d.F(ulCursor + 12) - y0) * (fTime - f0);
    }
    default:
        return 0.0f;
    }
}

void ANI_fn_vSampleVector(const ANI_st_Curve* pstCurve, u16 uwCursor, f32 fTime, MTH_st_Vector3* pstOut)
{
    const Data d(pstCurve);
    switch (pstCurve->m_uwFormat) {
    case ANI_C_eCurveVectorFrames: {
        const Uniform u = Locate(fTime, d.len / 12);
        const u32 ulOff = 12 * u.ulIndex;
        MTH_st_Vector3 p0 = {d.F(ulOff), d.F(ulOff + 4), d.F(ulOff + 8)};
        if (!u.bLast) {
            p0.x += (d.F(ulOff + 12) - p0.x) * u.fFraction;
            p0.y += (d.F(ulOff + 16) - p0.y) * u.fFraction;
            p0.z += (d.F(ulOff + 20) - p0.z) * u.fFraction;
        }
        *pstOut = p0;
        break;
    }
    case ANI_C_eCurveVectorConstant:
        *pstOut = {d.F(0), d.F(4), d.F(8)};
        break;
    case ANI_C_eCurveVectorKeys: {
        const u32 ulCursor = uwCursor;
        MTH_st_Vector3 y0 = {d.F(ulCursor + 4), d.F(ulCursor + 8), d.F(ulCursor + 12)};
        if (ulCursor + 16 < d.len && d.Fits(ulCursor + 16, 16)) {
            // One weight serves all three components. It is worked out before y0 is changed in
            // place.
            const u16 uwSpan = u16(d.U16(ulCursor + 16) - d.U16(ulCursor));
            const f32 fU = (fTime - f32(d.U16(ulCursor))) * (1.0f / f32(uwSpan));
            y0.x += (d.F(ulCursor + 20) - y0.x) * fU;
            y0.y += (d.F(ulCursor + 24) - y0.y) * fU;
            y0.z += (d.F(ulCursor + 28) - y0.z) * fU;
        }
        *pstOut = y0;
        break;
    }
    default:
        break;
    }
}

void ANI_fn_vSampleRotation(const ANI_st_Curve* pstCurve, u16 uwCursor, f32 fTime, MTH_st_Quaternion* pstOut)
{
    const Data d(pstCurve);
    Quat q0;
    Quat q1;
    f32 u;
    switch (pstCurve->m_uwFormat) {
    // The constant is handed out as stored, without the normalising that the other formats get
    // from Blend.
    case ANI_C_eCurveRotationConstant:
        *pstOut = {d.F(0), d.F(4), d.F(8), d.F(12)};
        return;
    case ANI_C_eCurveRotationFrames: {
        const Uniform l = Locate(fTime, d.len / 16);
        q0 = Load4(d, 16 * l.ulIndex);
        // On the last sample both ends are equal and the fraction is 0, so the blend only
        // normalises.
        q1 = l.bLast ? q0 : Load4(d, 16 * l.ulIndex + 16);
        u = l.fFraction;
        break;
    }
    case ANI_C_eCurvePackedFrames: {
        const Uniform l = Locate(fTime, d.len / 8);
        q0 = DecodePacked(d, 8 * l.ulIndex);
        q1 = l.bLast ? q0 : DecodePacked(d, 8 * l.ulIndex + 8);
        u = l.fFraction;
        break;
    }
    case ANI_C_eCurvePackedKeys: {
        const u32 ulCursor = uwCursor;
        u16 uwFrameA = 0;
        q0 = DecodeKeyed(d, ulCursor, &uwFrameA);
        if (ulCursor + 8 < d.len && d.Fits(ulCursor + 8, 8)) {
            u16 uwFrameB = 0;
            q1 = DecodeKeyed(d, ulCursor + 8, &uwFrameB);
            // The frames come out of the decoded keys, so no separate read is needed to place
            // fTime between them.
            u = (fTime - f32(uwFrameA)) / f32(u16(uwFrameB - uwFrameA));
        } else {
            q1 = q0;
            u = 0.0f;
        }
        break;
    }
    // Must return rather than fall through to Blend, because q0, q1 and u are not set on this
    // path.
    default:
        return;
    }
    Blend(q0, q1, u, pstOut);
}

f32 ANI_fn_fScalarAtKey(const ANI_st_Curve* pstCurve, u16 uwCursor)
{
    const Data d(pstCurve);
    switch (pstCurve->m_uwFormat) {
    case ANI_C_eCurveHermite:
        return ReadHermite(d, uwCursor).fValue;
    case ANI_C_eCurveScalarFrames:
        // ANI_fn_vSeekKey may clamp the cursor to 65535, which is no multiple of 4. Rounding down
        // gives 65532, where no whole float fits in data of u16 length, so the answer is 0.
        return d.F(uwCursor & ~3u);
    case ANI_C_eCurveScalarConstant:
        return d.F(0);
    case ANI_C_eCurveScalarKeys:
        return d.F(u32(uwCursor) + 4);
    default:
        return 0.0f;
    }
}

void ANI_fn_vVectorAtKey(const ANI_st_Curve* pstCurve, u16 uwOffset, MTH_st_Vector3* pstOut)
{
    const Data d(pstCurve);
    u32 ulOff;
    switch (pstCurve->m_uwFormat) {
    case ANI_C_eCurveVectorKeys:
        ulOff = u32(uwOffset) + 4;
        break;
    case ANI_C_eCurveVectorConstant:
        ulOff = 0;
        break;
    case ANI_C_eCurveVectorFrames:
        // For this format the offset counts floats, not bytes: sample 5 starts at float 15, which
        // is byte 60.
        ulOff = 4 * u32(uwOffset);
        break;
    default:
        return;
    }
    *pstOut = {d.F(ulOff), d.F(ulOff + 4), d.F(ulOff + 8)};
}

// ---------------------------------------------------------------- packed rotations

void ANI_fn_vDecodeKeyedRotation(const u8* pucKey, u16* puwFrame, MTH_st_Quaternion* pstOut)
{
    // No length is known here: the caller must supply 8 readable bytes.
    DecodeKeyedWords(Trov::ReadU32Le(pucKey), Trov::ReadU32Le(pucKey + 4), puwFrame, pstOut);
}

void ANI_fn_vDecodePackedRotation(const u8* pucSample, MTH_st_Quaternion* pstOut)
{
    DecodePackedWords(Trov::ReadU32Le(pucSample), Trov::ReadU32Le(pucSample + 4), pstOut);
}

// Written for row vectors: each row is where an axis ends up. A quarter turn about z (z = w =
// 0.7071) makes row 0 equal to (0, 1, 0). The input must have unit length. Since row 3 is left
// alone, a caller must fill in the translation row itself.
void ANI_fn_vQuatToRotationRows(const MTH_st_Quaternion* pstQuat, MTH_st_Matrix* pstOut)
{
    const f32 x = pstQuat->x, y = pstQuat->y, z = pstQuat->z, w = pstQuat->w;
    f32(&m)[4][4] = pstOut->m;
    m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m[0][1] = 2.0f * (x * y + z * w);
    m[0][2] = 2.0f * (x * z - y * w);
    m[0][3] = 0.0f;
    m[1][0] = 2.0f * (x * y - z * w);
    m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m[1][2] = 2.0f * (y * z + x * w);
    m[1][3] = 0.0f;
    m[2][0] = 2.0f * (x * z + y * w);
    m[2][1] = 2.0f * (y * z - x * w);
    m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    m[2][3] = 0.0f;
}
