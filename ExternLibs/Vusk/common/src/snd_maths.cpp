/*
 * Does the arithmetic of positional sound: 16.16 fixed-point reals, float vectors, fast logarithms
 * and powers, and the formulas that turn source and listener positions into volume, pitch and pan.
 * For volume, a roll-off is filled from a shared default, checked, then applied to the distance
 * through the fast logarithm. Pitch and pan both start from source minus listener and its
 * approximate length. The default roll-off and the speed of sound are shared state that the
 * setters change for later calls, and a default is stored only once it has passed the roll-off
 * check.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "trov/core/trov_float_cast.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The fields are saturation, maximum, fade start and fade end. A -1 switches a distance off, and a
// -2 in a caller's record asks for the default's value.
constexpr _RollOffParam kBuiltInRollOff = {0.5f, -1.0f, -1.0f, -1.0f};
constexpr f32 kDefaultField = -2.0f;
constexpr f32 kNone = -1.0f;

_RollOffParam g_stDefaultRollOff = kBuiltInRollOff;
// Zero means Doppler is off: SND_fn_fDopplerPitch then returns 1 without using the speed.
s32 g_lSpeedOfSound = 340;

// Negating in unsigned arithmetic also covers the most negative value, whose magnitude 0x80000000
// has no signed form.
u32 Magnitude(SndReal a)
{
    return a < 0 ? 0u - static_cast<u32>(a) : static_cast<u32>(a);
}

SndReal ClampToReal(f64 d)
{
    return Trov::FloatToInt<SndReal>(d, 0);
}

u32 FloatBits(f32 f)
{
    u32 ul;
    std::memcpy(&ul, &f, sizeof ul);
    return ul;
}

f32 BitsFloat(u32 ul)
{
    f32 f;
    std::memcpy(&f, &ul, sizeof f);
    return f;
}

_SND_tdstVectorFloat Sub(const _SND_tdstVectorFloat& a, const _SND_tdstVectorFloat& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

}  // namespace

// ---- sound reals ----

SndReal SND_fn_rMulRealRealSnd(SndReal a, SndReal b)
{
    // The product is built from 16-bit halves of the magnitudes and the sign is put back last, so
    // the result truncates toward zero for either sign. 1.5 (0x18000) times -2.0 gives 0x20000 +
    // 0x10000 = 0x30000, then -3.0. A product too large for 32 bits wraps; it does not saturate.
    const u32 ulA = Magnitude(a), ulB = Magnitude(b);
    const u64 ullAh = ulA >> 16, ullAl = ulA & 0xFFFF, ullBh = ulB >> 16, ullBl = ulB & 0xFFFF;
    const u64 ullProduct = ((ullAh * ullBh) << 16) + ullAh * ullBl + ullAl * ullBh + ((ullAl * ullBl) >> 16);
    const u32 ulLow = static_cast<u32>(ullProduct);
    return static_cast<SndReal>((a < 0) != (b < 0) ? 0u - ulLow : ulLow);
}

s32 SND_fn_lFramesOfTimeSnd(SndReal rTime, u32 ulRate)
{
    // Half a second (0x8000) at a rate of 48000 gives 24000 frames. The product is at most 2^63,
    // so it fits the unsigned 64-bit step, and the count is then held to the signed 32-bit range.
    const s64 llMagnitude = static_cast<s64>((u64(Magnitude(rTime)) * ulRate) >> 16);
    const s64 llFrames = rTime < 0 ? -llMagnitude : llMagnitude;
    return llFrames > 0x7FFFFFFF ? 0x7FFFFFFF : llFrames < -0x7FFFFFFF - 1 ? -0x7FFFFFFF - 1 : static_cast<s32>(llFrames);
}

SndReal SND_fn_rMulRealRealQuickSnd(SndReal a, SndReal b)
{
    // Dropping 8 bits from each factor first leaves the product in 16.16 without a final shift.
    // The cost is precision: a positive factor below 1/256 counts as zero.
    return static_cast<SndReal>(static_cast<u32>(static_cast<s64>(a >> 8) * static_cast<s64>(b >> 8)));
}

SndReal SND_fn_rDivRealRealSnd(SndReal a, SndReal b)
{
    if (b == 0)
        return 0;
    return ClampToReal(static_cast<f64>(a) / static_cast<f64>(b) * 65536.0);
}

SndReal SND_fn_rDivRealRealQuickSnd(SndReal a, SndReal b)
{
    // The size of the dividend decides where precision is given up. Below 0.5 the full scale goes
    // in before the division; below 128 the scale is split, so 3.0 / 2.0 is 196608 * 256 / 512 =
    // 98304, or 1.5. Larger dividends are divided first and scaled after, which loses the fraction
    // of the raw quotient. A divisor that is zero, or becomes zero after its shift, gives 0.
    const u32 ulA = Magnitude(a);
    const s64 llB8 = b >> 8;
    if (ulA < 0x8000)
        return b ? static_cast<SndReal>(static_cast<s64>(a) * 65536 / b) : 0;
    if (ulA < 0x800000)
        return llB8 ? static_cast<SndReal>(static_cast<s64>(a) * 256 / llB8) : 0;
    if (Magnitude(b) <= 32768)
        return b ? static_cast<SndReal>(static_cast<u32>((static_cast<s64>(a) / b) * 65536)) : 0;
    return llB8 ? static_cast<SndReal>(static_cast<u32>((static_cast<s64>(a) / llB8) * 256)) : 0;
}

// The most negative real has no positive counterpart and comes back unchanged.
SndReal SND_fn_rAbsRealSnd(SndReal a)
{
    return static_cast<SndReal>(Magnitude(a));
}

SndRealTwin SND_fn_rtSndRealToSndRealTwin(SndReal a, SndReal b)
{
    // Each real is cut to 8.8 and a takes the upper half: 1.5 and -1.0 pack to 0x0180FF00. Values
    // outside -128 to just under 128 lose their high bits.
    return ((static_cast<u32>(a >> 8) & 0xFFFF) << 16) | (static_cast<u32>(b >> 8) & 0xFFFF);
}

void SND_fn_vSndRealTwinToSndReal(SndRealTwin t, SndReal* pA, SndReal* pB)
{
    // The cast to s16 restores the sign before scaling back, so 0xFF00 becomes -1.0 again. Either
    // output may be null.
    if (pA)
        *pA = static_cast<SndReal>(static_cast<s16>(t >> 16)) * 256;
    if (pB)
        *pB = static_cast<SndReal>(static_cast<s16>(t & 0xFFFF)) * 256;
}

SndReal SND_fn_rConvertFloatTimeToRealTime(f32 fTime)
{
    // -1 and -2 are markers, not times, and map to their own constants.
    // SND_fn_fConvertRealTimeToFloatTime turns them back the same way.
    if (fTime == -1.0f)
        return SND_C_rTimeMinusOne;
    if (fTime == -2.0f)
        return SND_C_rTimeMinusTwo;
    return ClampToReal(static_cast<f64>(fTime) * 65536.0);
}

f32 SND_fn_fConvertRealTimeToFloatTime(SndReal rTime)
{
    if (rTime == SND_C_rTimeMinusOne)
        return -1.0f;
    if (rTime == SND_C_rTimeMinusTwo)
        return -2.0f;
    return static_cast<f32>(rTime) / 65536.0f;
}

// ---- vectors ----

SndReal SND_fn_rNormeVectorSnd(const _SndVector* pV)
{
    // The result is the squared length, with no root taken: (3, 4, 0) gives 25.0. Shifting each
    // part by 8 makes the squares come out in 16.16.
    const s64 x = pV->x >> 8, y = pV->y >> 8, z = pV->z >> 8;
    return static_cast<SndReal>(static_cast<u32>(x * x + y * y + z * z));
}

f32 SND_fn_fScalaireVectorSnd(const _SND_tdstVectorFloat* pA, const _SND_tdstVectorFloat* pB)
{
    return pA->x * pB->x + pA->y * pB->y + pA->z * pB->z;
}

void SND_fn_vProduitVectorSnd(const _SND_tdstVectorFloat* pA, const _SND_tdstVectorFloat* pB,
                              _SND_tdstVectorFloat* pOut)
{
    // Both inputs are copied first, so pOut may be the same vector as pA or pB.
    const _SND_tdstVectorFloat a = *pA, b = *pB;
    *pOut = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

f32 SND_fn_fPseudoNormeVectorSnd(const _SND_tdstVectorFloat* pV)
{
    const f32 fX = std::fabs(pV->x), fY = std::fabs(pV->y), fZ = std::fabs(pV->z);
    // fmax and fmin drop a NaN operand: a NaN component would make the
    // distance that of the other two, and a source at an unknown place
    // would play as if at the listener.
    if (std::isnan(fX) || std::isnan(fY) || std::isnan(fZ))
        return std::numeric_limits<f32>::quiet_NaN();
    // The larger part plus half the smaller stands in for a square root, once for x and y and
    // again with z. (3, 4, 0) gives 5.5 where the true length is 5. It is exact along an axis and
    // does not fall below the true length apart from rounding.
    const f32 fM = std::fmax(fX, fY) + 0.5f * std::fmin(fX, fY);
    return std::fmax(fM, fZ) + 0.5f * std::fmin(fM, fZ);
}

// ---- bit-level approximations ----

f32 SND_fn_fLog2Fast(f32 x)
{
    // Read as an integer and scaled by 2^-23, a positive float's bits are its exponent plus a
    // linear fraction; the parabola below corrects the fraction. For 8 the result is exactly 3,
    // for 3 it is 1.5 + 0.0867 = 1.5867 against a true 1.5850. The argument must be positive and
    // finite.
    const f32 y = static_cast<f32>(FloatBits(x)) * (1.0f / 8388608.0f) - 127.0f;
    const f32 f = y - std::floor(y);
    return y + (f - f * f) * 0.346607f;
}

f32 SND_fn_fLog10Fast(f32 x)
{
    return SND_fn_fLog2Fast(x) * 0.30103f;
}

f32 SND_fn_fPow2Fast(f32 x)
{
    const f32 f = x - std::floor(x);
    // This reverses SND_fn_fLog2Fast by building the bit pattern of the answer: 1.5 gives about
    // 2.830 against a true 2.828.
    const f32 fBits = (x + 127.0f - (f - f * f) * 0.33971f) * 8388608.0f;
    // Outside the float range the answer saturates at 0 or infinity.
    if (!(fBits > 0.0f))
        return 0.0f;
    // 2139095040 is 0x7F800000, the bit pattern of infinity; anything from there up would be read
    // as infinity or NaN.
    if (fBits >= 2139095040.0f)
        return std::numeric_limits<f32>::infinity();
    return BitsFloat(static_cast<u32>(fBits));
}

f32 SND_fn_fPow10Fast(f32 x)
{
    return SND_fn_fPow2Fast(x * 3.321928f);
}

// ---- roll-off ----

namespace {

// Each -2 field takes the base's value.
_RollOffParam FilledFrom(const _RollOffParam& st, const _RollOffParam& stBase)
{
    const auto take = [](f32 f, f32 fBase) { return f == kDefaultField ? fBase : f; };
    return {take(st.fDistSatur, stBase.fDistSatur), take(st.fDistMax, stBase.fDistMax),
            take(st.fFadeStart, stBase.fFadeStart), take(st.fFadeEnd, stBase.fFadeEnd)};
}

// What a project's roll-off becomes as the default: its -2 fields are the
// built-in's, and a saturation beyond the maximum drops the maximum.
_RollOffParam AsDefault(const _RollOffParam& stRollOff)
{
    // The gaps are filled from the built-in values and not from the current default, so the result
    // does not depend on earlier calls. {1, -2, -2, -2} becomes {1, -1, -1, -1}.
    _RollOffParam st = stRollOff;
    if (st.fDistSatur == kDefaultField)
        st.fDistSatur = kBuiltInRollOff.fDistSatur;
    if (st.fDistMax == kDefaultField || st.fDistSatur > st.fDistMax)
        st.fDistMax = kNone;
    if (st.fFadeStart == kDefaultField)
        st.fFadeStart = kNone;
    if (st.fFadeEnd == kDefaultField)
        st.fFadeEnd = kNone;
    return st;
}

}  // namespace

// Returns null for a usable roll-off, otherwise a literal the caller must not free. The first
// failed test decides the message, and -2 fields must already have been filled in.
const char* SND_fn_szRollOffFault(const _RollOffParam* pRollOff)
{
    const f32 fS = pRollOff->fDistSatur;
    const f32 fB = pRollOff->fDistMax;
    const f32 fT = pRollOff->fFadeStart;
    const f32 fI = pRollOff->fFadeEnd;
    // Every comparison below is false for a NaN, which would pass them all.
    if (!std::isfinite(fS) || !std::isfinite(fB) || !std::isfinite(fT) || !std::isfinite(fI))
        return "RollOff's distances must be finite numbers.";
    if (fI != kNone && fT != kNone && fT > fI)
        return "RollOff's DistInaudible must be greater than TransitLinear.";
    if (fS == kNone)
        return "RollOff's DistSatur cannot be disabled.";
    if (fS <= 0.0f)
        return "RollOff's DistSatur must be greater than 0.0";
    if (fB != kNone && fS > fB)
        return "RollOff's BackGround must be greater than Saturation";
    if ((fT == kNone) != (fI == kNone))
        return "RollOff's Transition and inaudible distances are not in phase.";
    // Equal fade distances pass the earlier test but are refused here, because
    // SND_fn_fDistanceToVolumeEx divides by their difference.
    if (fT != kNone && (fT >= fI || fT < fS))
        return "RollOff's distances must respect: Saturation Distance < TransitToLinear Distance < Inaudible "
               "distance.";
    return nullptr;
}

const char* SND_fn_szHoldRollOff(const _RollOffParam* pRollOff, _RollOffParam* pOut)
{
    // Filling into a local first lets pOut be the caller's own record. On a fault pOut still
    // receives a usable roll-off, the default, next to the message.
    const _RollOffParam st = FilledFrom(*pRollOff, g_stDefaultRollOff);
    const char* szFault = SND_fn_szRollOffFault(&st);
    *pOut = szFault ? g_stDefaultRollOff : st;
    return szFault;
}

const char* SND_fn_szDefaultRollOffFault(const _RollOffParam* pRollOff)
{
    const _RollOffParam st = AsDefault(*pRollOff);
    return SND_fn_szRollOffFault(&st);
}

void SND_fn_vSetDefaultRollOff(const _RollOffParam* pRollOff)
{
    if (!pRollOff)
        return;
    const _RollOffParam st = AsDefault(*pRollOff);
    // A faulty record brings back the built-in roll-off; the previous default is not kept. Null,
    // by contrast, changes nothing.
    g_stDefaultRollOff = SND_fn_szRollOffFault(&st) ? kBuiltInRollOff : st;
}

void SND_fn_vResetDefaultRollOff() { g_stDefaultRollOff = kBuiltInRollOff; }

void SND_fn_vGetDefaultRollOff(_RollOffParam* pOut)
{
    if (pOut)
        *pOut = g_stDefaultRollOff;
}

f32 SND_fn_fDistanceToVolume(f32 fDistance)
{
    return SND_fn_fDistanceToVolumeEx(fDistance, nullptr);
}

f32 SND_fn_fDistanceToVolumeEx(f32 fDistance, const _RollOffParam* pRollOff)
{
    // Whoever took the roll-off has said what was wrong with it; here a
    // refused one is only replaced by the default.
    _RollOffParam st = g_stDefaultRollOff;
    if (pRollOff)
        SND_fn_szHoldRollOff(pRollOff, &st);

    // The fast logarithm reads a NaN's bits as a huge level.
    if (!std::isfinite(fDistance) || fDistance < 0.0f)
        return SND_C_fSilenceDb;
    f32 d = fDistance;
    // Past the maximum the level stops falling, because the distance is held there before the fade
    // is looked at.
    if (st.fDistMax != kNone && d > st.fDistMax)
        d = st.fDistMax;
    const f32 fS = st.fDistSatur;
    if (d < fS)
        return 0.0f;
    const f32 fA = st.fFadeStart, fB = st.fFadeEnd;
    f32 fLevel;
    if (fA == kNone || fB == kNone || d < fA) {
        // This is 20 * log10(saturation / distance), about 6 dB less for each doubling. With a
        // saturation of 0.5, distance 1 gives -6.02 dB.
        fLevel = SND_fn_fLog2Fast(fS / d) * 0.30103f * 20.0f;
    } else {
        if (d >= fB)
            return SND_C_fSilenceDb;
        // The linear level falls in a straight line from its value at A to 0 at B.
        const f32 fO = SND_fn_fPow10Fast((SND_fn_fLog10Fast(fS / fA) * 20.0f) / 20.0f);
        // The slope is negative, since A lies before B. With saturation 1, A = 10 and B = 20, the
        // linear level at A is about 0.1 and the slope -0.01, so distance 15 gives 0.05, about -26
        // dB.
        const f32 fK = fO / (fA - fB);
        fLevel = 20.0f * SND_fn_fLog10Fast(d * fK + (fO - fK * fA));
    }
    // The approximations may stray a little past the saturation's 0 dB.
    if (!(fLevel >= SND_C_fSilenceDb))
        return SND_C_fSilenceDb;
    return fLevel > 0.0f ? 0.0f : fLevel;
}

// ---- Doppler ----

void SND_fn_vSetDopplerFactor(SndReal rFactor)
{
    if (rFactor == 0) {
        g_lSpeedOfSound = 0;
        return;
    }
    // A larger factor means slower sound and a stronger effect: 2.0 gives 170.
    const s64 llSpeed = static_cast<s64>(340) * 65536 / rFactor;
    g_lSpeedOfSound = static_cast<s32>(llSpeed > 0x7FFFFFFF ? 0x7FFFFFFF : llSpeed < -0x7FFFFFFF ? -0x7FFFFFFF : llSpeed);
}

SndReal SND_fn_rGetDopplerFactor()
{
    if (g_lSpeedOfSound == 0)
        return 0;
    // The factor is worked out from the whole-number speed, so it may differ from the one set: 3.0
    // is stored as 113 and reads back as about 3.009.
    return static_cast<SndReal>(static_cast<s64>(340) * 65536 / g_lSpeedOfSound);
}

f32 SND_fn_fDopplerPitch(const _SND_tdstVectorFloat* pSourcePosition, const _SND_tdstVectorFloat* pSourceVelocity,
                         const _SND_tdstVectorFloat* pListenerPosition,
                         const _SND_tdstVectorFloat* pListenerVelocity)
{
    if (g_lSpeedOfSound == 0)
        return 1.0f;
    const _SND_tdstVectorFloat a = Sub(*pSourcePosition, *pListenerPosition);
    const f32 n = SND_fn_fPseudoNormeVectorSnd(&a);
    if (std::fabs(n) < 0.0001f)
        return 1.0f;
    // The speed is multiplied by the distance because the two dot products below carry that factor
    // too, so it cancels in the ratio. A source 10 away that recedes at 34 gives (3400 - 340) /
    // 3400 = 0.9 before the limits are applied.
    const f32 o = static_cast<f32>(g_lSpeedOfSound) * n;
    const f32 r = SND_fn_fScalaireVectorSnd(pSourceVelocity, &a);
    const f32 s = SND_fn_fScalaireVectorSnd(pListenerVelocity, &a);
    // A NaN or infinite position or velocity (inf times 0 too) gives no
    // ratio: the source keeps its own pitch.
    if (!std::isfinite(o) || !std::isfinite(r) || !std::isfinite(s))
        return 1.0f;
    // Moving along the line at the speed of sound or faster has no usable ratio; this also keeps
    // the divisor below positive.
    if (o <= r || o <= s)
        return 1.0f;
    const f32 fRatio = (o - r) / (o - s);
    if (!std::isfinite(fRatio))
        return 1.0f;
    return fRatio < SND_C_fPitchMin ? SND_C_fPitchMin : fRatio > SND_C_fPitchMax ? SND_C_fPitchMax : fRatio;
}

// ---- placement ----

namespace {

// 0 .. 128 along an axis: 0 where the source lies against it, 128 where it
// lies along it, 64 at the listener; fSign -1 turns the axis round.
u8 PlaceAlong(const _SND_tdstVectorFloat* pSource, const _SND_tdstVectorFloat* pListener,
              const _SND_tdstVectorFloat* pAxis, f32 fSign)
{
    const _SND_tdstVectorFloat a = Sub(*pSource, *pListener);
    const f32 n = SND_fn_fPseudoNormeVectorSnd(&a);
    const f32 s = fSign * SND_fn_fScalaireVectorSnd(&a, pAxis);
    // At the listener there is no direction, so the answer is the centre. Testing here also keeps
    // a zero or NaN out of the division and the cast.
    if (std::fabs(n * 2.0f) < 0.00001f || !std::isfinite(n) || !std::isfinite(s))
        return 64;
    if (s <= -n)
        return 0;
    if (s >= n)
        return 128;
    // A source at (1, 1, 0) from the listener, placed along x, has length 1.5 and projection 1,
    // giving 64 + 42.67, cut to 106.
    const f32 f = 64.0f + 64.0f * s / n;
    if (!(f > 0.0f))
        return 0;
    return f >= 128.0f ? 128 : static_cast<u8>(f);
}

}  // namespace

u8 SND_fn_ucPositionToPan(const _SND_tdstVectorFloat* pSource, const _SND_tdstVectorFloat* pListener,
                          const _SND_tdstVectorFloat*, const _SND_tdstVectorFloat* pSide)
{
    return PlaceAlong(pSource, pListener, pSide, 1.0f);
}

// In front is 0, behind 128: the pan along the front vector turned round.
u8 SND_fn_ucPositionToDolby(const _SND_tdstVectorFloat* pSource, const _SND_tdstVectorFloat* pListener,
                            const _SND_tdstVectorFloat* pFront)
{
    return PlaceAlong(pSource, pListener, pFront, -1.0f);
}

// Moves the previous angle to the new one by the shorter way and keeps the result in 0 to 719, so
// crossing 0 does not jump a full turn. From 350 to 10 the step is +20 and the result 370; from 10
// to 350 it is -20 and the result 710. lSoundAngle is expected in 0 to 359.
s32 SND_fn_lSoundAngleToDolbyAngle(s32 lPrevious, s32 lSoundAngle)
{
    s32 lPreviousMod = lPrevious % 360;
    if (lPreviousMod < 0)
        lPreviousMod += 360;
    const s32 d = std::abs(lSoundAngle - lPreviousMod);
    s32 lStep;
    if (d > 180)
        lStep = lPreviousMod < lSoundAngle ? d - 360 : 360 - d;
    else
        lStep = lSoundAngle < lPreviousMod ? -d : d;
    s32 lResult = (lPrevious + lStep) % 720;
    if (lResult < 0)
        lResult += 720;
    return lResult;
}
