// The time of day as lights see it: the day-key search shared by every
// curve, a light's state from its day keys (the sun moves and changes
// colour), and the lightning flashes scripts switch on.
#include "engine/effects/env_environment.h"

#include <cmath>

#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_colour.h"

// Turns a day fraction into a light's colour, intensity, direction and ranges.
// ENV_fn_vSetTimeOfDay stores the fraction and the hour, then searches the light's key mask for
// the keys around that moment. It applies one key through LGT_fn_vApplyDayKey or blends two,
// unless a lightning flash takes over a sun light for the call. The key searches for lights read
// the stored fraction, so it must be set before they run. RefreshFrameColour follows each colour
// change, because the shader colour is derived from it.
f32 ENV_fDayFraction = 0.0f;
f32 ENV_fHour = 0.0f;
bool ENV_bLightningOn = false;
s32 ENV_lFlashFrames = 0;
// 1 outside a flash; during one, the random strength the light was given.
f32 ENV_fFlashValue = 1.0f;
f32 ENV_afViewParams[3] = {0.0f, 1000.0f, 100.0f};
ENV_st_SkyFlash ENV_stSkyFlash{};

namespace {

// Slot i lies at day fraction i / 15.
constexpr f32 kSlotFraction = 0.06666667f;  // 1 / 15
constexpr s32 kLastSlot = static_cast<s32>(ENV_C_ulCurveKeys) - 1;
constexpr f32 kFlashLow = 60.0f;
constexpr f32 kFlashHigh = 200.0f;

f32 Clamped(f32 x)
{
    // NaN goes to 0 as well: no slot index is made of it.
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

s32 Slot(f32 x)
{
    // Truncates, so 0.5 gives 7 and only a full 1.0 reaches 15.
    return static_cast<s32>(Clamped(x) * 15.0f);
}

MTH_st_Matrix* Placement(LGT_st_Light* pLight)
{
    // May be null; callers then leave the direction alone.
    return static_cast<MTH_st_Matrix*>(pLight->m_pPlacement);
}

void RefreshFrameColour(LGT_st_Light* pLight)
{
    // Animation intensity scales the three colour parts only; the fourth is copied as it is.
    for (u32 i = 0; i < 3; ++i)
        pLight->m_afShaderColour[i] = pLight->m_afColor[i] * pLight->m_fAnimIntensity;
    pLight->m_afShaderColour[3] = pLight->m_afColor[3];
}

// A flash frame: the light burns white at a random strength and shines
// straight down its flash direction.
void Flash(LGT_st_Light* pLight)
{
    const f32 v = MTH_fn_fRandomRange(kFlashLow, kFlashHigh);
    // The strength goes straight into the colour, with no further multiplication by the intensity.
    pLight->m_afColor[0] = pLight->m_afColor[1] = pLight->m_afColor[2] = v;
    pLight->m_fIntensity = v;
    pLight->m_afColor[3] = 1.0f;
    ENV_fFlashValue = v;
    RefreshFrameColour(pLight);
    if (MTH_st_Matrix* m = Placement(pLight)) {
        m->m[1][0] = 1.0f;
        m->m[1][1] = 0.0f;
        m->m[1][2] = -1.0f;
        MTH_fn_vOrthonormalize(m);
    }
}

f32 Lerp(f32 a, f32 b, f32 t)
{
    return a + (b - a) * t;
}

}  // namespace

s8 ENV_fn_cGetEnvironmentKey(u32 ulMask, f32 fDayFraction)
{
    // Includes the current slot and does not wrap past the start of the day. With keys 0, 5 and 10
    // and fraction 0.5 (slot 7), this finds 5 and the next-key search finds 10.
    for (s32 i = Slot(fDayFraction); i >= 0; --i)
        if (ulMask & (1u << i))
            return static_cast<s8>(i);
    return -1;
}

s8 ENV_fn_cGetNextEnvironmentKey(u32 ulMask, f32 fDayFraction)
{
    for (s32 i = Slot(fDayFraction) + 1; i <= kLastSlot; ++i)
        if (ulMask & (1u << i))
            return static_cast<s8>(i);
    return -1;
}

f32 ENV_fn_fKeyWeight(s32 lPrevious, s32 lNext, f32 fDayFraction)
{
    const f32 fP = static_cast<f32>(lPrevious) * kSlotFraction, fQ = static_cast<f32>(lNext) * kSlotFraction;
    // Keys 3 and 9 lie at 0.2 and 0.6, so fraction 0.4 weighs 0.5. The two keys must differ, or
    // the division is by zero.
    return (Clamped(fDayFraction) - fP) / (fQ - fP);
}

s32 LGT_fn_lPrevDayKey(const LGT_st_Light* pLight)
{
    return ENV_fn_cGetEnvironmentKey(pLight->m_ulDayKeyMask, ENV_fDayFraction);
}

s32 LGT_fn_lNextDayKey(const LGT_st_Light* pLight)
{
    return ENV_fn_cGetNextEnvironmentKey(pLight->m_ulDayKeyMask, ENV_fDayFraction);
}

void LGT_fn_vApplyDayKey(s32 lKey, LGT_st_Light* pLight)
{
    // Also absorbs the -1 that the key searches return for no key.
    if (!pLight || lKey < 0 || lKey > kLastSlot)
        return;
    const LGT_st_LightDayKey& k = pLight->m_astDayKey[lKey];
    pLight->m_ulColor = REN_fn_ulPackColorArgb(0, &k.m_afColour);
    pLight->m_fIntensity = k.m_fIntensity;
    // m_afColor holds colour times intensity, the same form the blend in ENV_fn_vSetTimeOfDay
    // produces.
    for (u32 i = 0; i < 3; ++i)
        pLight->m_afColor[i] = k.m_afColour[i] * k.m_fIntensity;
    pLight->m_afColor[3] = k.m_afColour[3];
    if (MTH_st_Matrix* m = Placement(pLight)) {
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c)
                m->m[r][c] = k.m_stOrientation.m[r][c];
        MTH_fn_vOrthonormalize(m);
    }
    pLight->m_fRangeEnd = k.m_fRangeEnd;
    pLight->m_fRangeStart = k.m_fRangeStart;
    pLight->m_fBoundsRange = k.m_fBoundsRange;
    RefreshFrameColour(pLight);
}

void ENV_fn_vSetTimeOfDay(f32 fDayFraction, LGT_st_Light* pLight, f32 fStartHour, f32 fEndHour)
{
    ENV_fDayFraction = Clamped(fDayFraction);
    f32 fHour = fStartHour + (fEndHour - fStartHour) * fDayFraction;
    if (std::isfinite(fHour)) {
        // Hours may run past midnight: 18 to 30 at fraction 0.75 gives 27, stored as 3. fmod keeps
        // the sign, so -2 needs the added 24 to become 22.
        fHour = std::fmod(fHour, 24.0f);
        if (fHour < 0.0f)
            fHour += 24.0f;
    } else {
        fHour = 0.0f;
    }
    ENV_fHour = fHour;
    if (!pLight)
        return;
    const s32 p = LGT_fn_lPrevDayKey(pLight), q = LGT_fn_lNextDayKey(pLight);

    if (pLight->m_uwFlags & LGT_C_uwSun) {
        if (ENV_bLightningOn && ENV_lFlashFrames != 0) {
            // The last count ends the flash instead of showing one: starting from 3, two calls
            // flash and the third falls through to the day keys.
            if (ENV_lFlashFrames-- > 1) {
                Flash(pLight);
                return;
            }
        }
        ENV_fFlashValue = 1.0f;
    }

    // Before the first key the light already takes that key's state; a light without keys keeps
    // what it has.
    if (p < 0) {
        if (q >= 0)
            LGT_fn_vApplyDayKey(q, pLight);
        return;
    }
    // The hold flag sits on the later key: the earlier one then stays in full until the later slot
    // is reached. After the last key, that key stays.
    if (q < 0 || (pLight->m_astDayKey[q].m_ulFlags & LGT_C_ulDayKeyHold)) {
        LGT_fn_vApplyDayKey(p, pLight);
        return;
    }
    const LGT_st_LightDayKey& a = pLight->m_astDayKey[p];
    const LGT_st_LightDayKey& b = pLight->m_astDayKey[q];
    const f32 t = ENV_fn_fKeyWeight(p, q, ENV_fDayFraction);
    // Colour and intensity are blended apart and then multiplied. Colours 1 and 0.5 with
    // intensities 2 and 4 give 0.75 x 3 = 2.25 halfway, where blending the products would give 2.
    const f32 fIntensity = Lerp(a.m_fIntensity, b.m_fIntensity, t);
    pLight->m_fIntensity = fIntensity;
    for (u32 i = 0; i < 3; ++i)
        pLight->m_afColor[i] = Lerp(a.m_afColour[i], b.m_afColour[i], t) * fIntensity;
    pLight->m_afColor[3] = Lerp(a.m_afColour[3], b.m_afColour[3], t);
    if (MTH_st_Matrix* m = Placement(pLight)) {
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c)
                m->m[r][c] = Lerp(a.m_stOrientation.m[r][c], b.m_stOrientation.m[r][c], t);
        // Blending two rotations element by element leaves axes that are neither unit length nor
        // perpendicular, so they are restored here.
        MTH_fn_vOrthonormalize(m);
    }
    pLight->m_fRangeEnd = Lerp(a.m_fRangeEnd, b.m_fRangeEnd, t);
    pLight->m_fRangeStart = Lerp(a.m_fRangeStart, b.m_fRangeStart, t);
    pLight->m_fBoundsRange = Lerp(a.m_fBoundsRange, b.m_fBoundsRange, t);
    RefreshFrameColour(pLight);
}
