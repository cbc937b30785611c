/*
 * Converts volumes between dB, linear level and percent, and supplies the pan law, the Dolby
 * coefficients and the fade curves. Everything is read from one set of tables, computed on first
 * use and constant afterwards. Reals are 16.16 fixed point. A conversion searches descending
 * breakpoints for its segment and evaluates a straight line there with the same fixed-point
 * multiply that built it. A fade chains these steps: curve to dB, dB to linear level, a mix of the
 * two ends, then percent back to dB.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"

#include "trov/core/trov_float_cast.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Breakpoints 0.734375 dB apart (-48128 as 16.16).
constexpr SndReal kBreakpointStep = -48128;
// The same step as kBreakpointStep. The slopes are computed from this one and the breakpoints from
// the other, so both must change together.
constexpr f64 kBreakpointStepDb = -0.734375;
// The level tables' own scale: 2^24 is full level.
constexpr f64 kLevelScale = 16777216.0;

// One straight piece of a conversion: the real product of slope and input, plus the offset. The
// units depend on the table it belongs to.
struct Segment {
    s32 m_lSlope;
    s32 m_lOffset;
};

// A row of a fade curve given only by its levels at some indexes.
struct CurveRow {
    u32 m_ulIndex;
    f64 m_dDb;
};

// Monotone cubic (Fritsch-Carlson) through the rows, at every index 0..127:
// the curve meets each row and never overshoots between them.
void InterpolateRows(const std::vector<CurveRow>& rows, f64* pdOut)
{
    // Needs at least two rows with strictly rising indexes, as each distance is a divisor. Only
    // indexes from the first row to the last are written, so the rows must run from 0 to 127 to
    // fill a curve.
    const size_t n = rows.size();
    std::vector<f64> h(n - 1), delta(n - 1), m(n);
    for (size_t k = 0; k + 1 < n; ++k) {
        h[k] = static_cast<f64>(rows[k + 1].m_ulIndex) - rows[k].m_ulIndex;
        delta[k] = (rows[k + 1].m_dDb - rows[k].m_dDb) / h[k];
    }
    // Slope at an outer row, estimated from the two nearest intervals, the closest first. It
    // becomes zero when it points against the first interval and is held to three times that
    // interval's slope where the direction changes, which prevents overshoot.
    auto end = [](f64 h0, f64 h1, f64 d0, f64 d1) {
        f64 s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (s * d0 <= 0)
            return 0.0;
        if (d0 * d1 < 0 && std::fabs(s) > 3 * std::fabs(d0))
            return 3 * d0;
        return s;
    };
    if (n == 2) {
        m[0] = m[1] = delta[0];
    } else {
        m[0] = end(h[0], h[1], delta[0], delta[1]);
        m[n - 1] = end(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
        for (size_t k = 1; k + 1 < n; ++k) {
            // A flat stretch or a turning point gets a zero slope. This keeps curve 4 at -96 dB
            // over its first three rows.
            if (delta[k - 1] * delta[k] <= 0) {
                m[k] = 0;
                continue;
            }
            // Harmonic mean weighted by the distances, which leans to the gentler side: slopes 1
            // and 3 at equal spacing give 1.5, not 2.
            const f64 w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
            m[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
        }
    }
    for (size_t k = 0; k + 1 < n; ++k) {
        // Both ends are included, so an inner row is written twice. The formula gives the row's
        // own value at t = 1 and at t = 0, so the two writes agree.
        for (u32 i = rows[k].m_ulIndex; i <= rows[k + 1].m_ulIndex; ++i) {
            const f64 t = (i - rows[k].m_ulIndex) / h[k];
            const f64 t2 = t * t, t3 = t2 * t;
            pdOut[i] = (2 * t3 - 3 * t2 + 1) * rows[k].m_dDb + (t3 - 2 * t2 + t) * h[k] * m[k] +
                       (-2 * t3 + 3 * t2) * rows[k + 1].m_dDb + (t3 - t2) * h[k] * m[k + 1];
        }
    }
}

// The factor k of k * log10(i / 128) that passes closest to the rows (least
// squares).
f64 FitLogFactor(const std::vector<CurveRow>& rows)
{
    // For a line through the origin the best factor is the sum of x * y over the sum of x * x. The
    // single row {64, -4.00} would give -4 / -0.30103, about 13.29. Index 0 must not appear,
    // having no logarithm.
    f64 dXY = 0, dXX = 0;
    for (const CurveRow& row : rows) {
        const f64 x = std::log10(row.m_ulIndex / 128.0);
        dXY += x * row.m_dDb;
        dXX += x * x;
    }
    return dXY / dXX;
}

SndReal ToReal(f64 d)
{
    return static_cast<SndReal>(std::llround(d * 65536.0));
}

// All tables are filled by the constructor. The builders must not call a converter that reads
// Tables(), because the static object is still being initialised at that point.
struct LevelTables {
    SndReal m_arLevelBreakpoints[SND_C_ulLevelBreakpoints];
    Segment m_astLevelSegments[SND_C_ulLevelBreakpoints];
    SndReal m_arPercentBreakpoints[SND_C_ulLevelBreakpoints];
    Segment m_astPercentSegments[SND_C_ulLevelBreakpoints];
    SndReal m_arPanLaw[SND_C_ulPanLawEntries];
    f32 m_afDolbyLt[SND_C_ulDolbyAngles];
    f32 m_afDolbyRt[SND_C_ulDolbyAngles];
    SndReal m_arFadeCurves[SND_C_ulFadeCurves][SND_C_ulFadeCurveLevels];

    LevelTables()
    {
        BuildLevels();
        BuildPanLaw();
        BuildDolby();
        BuildFadeCurves();
    }

    void BuildLevels()
    {
        auto level = [](u32 i) { return kLevelScale * std::pow(10.0, i * kBreakpointStepDb / 20.0); };
        for (u32 i = 0; i < SND_C_ulLevelBreakpoints; ++i) {
            const f64 d0 = i * kBreakpointStepDb, d1 = (i + 1) * kBreakpointStepDb;
            m_arLevelBreakpoints[i] = kBreakpointStep * static_cast<s32>(i);
            // dB -> level: the slope is in level units per dB.
            const f64 dSlope = (level(i + 1) - level(i)) / (d1 - d0);
            Segment& stLevel = m_astLevelSegments[i];
            stLevel.m_lSlope = static_cast<s32>(std::llround(dSlope));
            // Computed with the readers' own multiply, so its rounding cancels and a breakpoint
            // converts to exactly its rounded level. The first segment's offset is therefore 2^24,
            // the level of 0 dB.
            stLevel.m_lOffset = static_cast<s32>(
                std::llround(level(i) - static_cast<f64>(SND_fn_rMulRealRealSnd(stLevel.m_lSlope, m_arLevelBreakpoints[i]))));
            // percent -> dB: the slope is dB per percent as a sound real.
            const f64 p0 = 100.0 * level(i) / kLevelScale, p1 = 100.0 * level(i + 1) / kLevelScale;
            // These breakpoints descend from 100 percent just as the dB ones descend from 0, so
            // FindSegment serves both tables.
            m_arPercentBreakpoints[i] = ToReal(p0);
            Segment& stPercent = m_astPercentSegments[i];
            stPercent.m_lSlope = ToReal((d1 - d0) / (p1 - p0));
            stPercent.m_lOffset =
                m_arLevelBreakpoints[i] - SND_fn_rMulRealRealSnd(stPercent.m_lSlope, m_arPercentBreakpoints[i]);
        }
    }

    void BuildPanLaw()
    {
        // Pan 0 has no logarithm, so it gets a fixed -100 dB.
        m_arPanLaw[0] = -100 * SND_C_rOne;
        for (u32 i = 1; i < SND_C_ulPanLawEntries; ++i) {
            // Rounded to hundredths of a dB: entry 32 is 20 * log10(0.5), which becomes -6.02.
            // From 64 upwards the side stays at 0 dB.
            const f64 dDb = i <= 64 ? std::round(2000.0 * std::log10(i / 64.0)) / 100.0 : 0.0;
            m_arPanLaw[i] = static_cast<SndReal>(dDb * 65536.0);
        }
    }

    void BuildDolby()
    {
        // The upper half of the angles is kept negated; the readers negate
        // it back, so both coefficients run on without a jump.
        for (u32 a = 0; a < SND_C_ulDolbyAngles; ++a) {
            // Entries are half a degree apart and start at 45 degrees: entry 0 gives 0.7071 for
            // both sides, entry 90 gives 0 and 1. The sign turns at entry 360, and the two readers
            // must use the same limit.
            const f64 dRadians = (45.0 + a / 2.0) * std::numbers::pi / 180.0;
            const f64 dSign = a < 360 ? 1.0 : -1.0;
            m_afDolbyLt[a] = static_cast<f32>(dSign * std::cos(dRadians));
            m_afDolbyRt[a] = static_cast<f32>(dSign * std::sin(dRadians));
        }
    }

    void BuildFadeCurves()
    {
        f64 adDb[SND_C_ulFadeCurves][SND_C_ulFadeCurveLevels];
        // The rows fix only the steepness of curves 6 and 7, with factors of about 13.3 and 16.6.
        // The curves themselves stay logarithmic and need not meet the rows.
        const f64 dFit6 = FitLogFactor({{1, -28.03}, {32, -8.01}, {64, -4.00}, {127, -0.05}});
        const f64 dFit7 = FitLogFactor({{1, -35.02}, {32, -10.01}, {64, -5.00}, {127, -0.06}});
        for (u32 i = 0; i < SND_C_ulFadeCurveLevels; ++i) {
            // Index 0 has no logarithm and is set to -96 dB in the curves that use dLog. Curves 0
            // and 1 count from i + 1 instead, so they need no special case and reach 0 dB at index
            // 127.
            const f64 dLog = i ? std::log10(i / 128.0) : 0.0;
            adDb[0][i] = 20.0 * std::log10((i + 1) / 128.0);
            adDb[1][i] = -96.0 + 0.75 * (i + 1);
            adDb[2][i] = i ? 30.0 * dLog : -96.0;
            adDb[3][i] = i ? 40.0 * dLog : -96.0;
            adDb[5][i] = i ? 10.0 * dLog : -96.0;
            adDb[6][i] = i ? dFit6 * dLog : -96.0;
            adDb[7][i] = i ? dFit7 * dLog : -96.0;
        }
        InterpolateRows({{0, -96}, {1, -96}, {2, -96}, {8, -69.18}, {32, -35.32}, {64, -17.66}, {96, -7.23}, {127, 0}},
                        adDb[4]);
        InterpolateRows(
            {{0, -96}, {1, -57.49}, {16, -28.55}, {32, -17.87}, {64, -5.91}, {96, -1.12}, {127, -0.01}}, adDb[8]);
        InterpolateRows({{0, -96}, {1, -65.62}, {16, -34.04}, {32, -20.81}, {64, -5.88}, {96, -0.77}, {127, 0}},
                        adDb[9]);
        InterpolateRows({{0, -96}, {1, -32.74}, {32, -7.18}, {64, -6.02}, {96, -5.00}, {127, -0.20}}, adDb[10]);
        InterpolateRows({{0, -96}, {1, -28.44}, {32, -6.30}, {64, -6.02}, {96, -5.75}, {127, -0.34}}, adDb[11]);
        for (u32 c = 0; c < SND_C_ulFadeCurves; ++c)
            for (u32 i = 0; i < SND_C_ulFadeCurveLevels; ++i)
                m_arFadeCurves[c][i] = ToReal(adDb[c][i] < -96.0 ? -96.0 : adDb[c][i]);
    }
};

const LevelTables& Tables()
{
    // A local static is built once, on the first call, and the language guards that against
    // several threads arriving together.
    static const LevelTables s_tables;
    return s_tables;
}

// The last of the descending breakpoints that is not below the value (the
// first one for values above it, the last one for values below them all).
u32 FindSegment(const SndReal* prBreakpoints, SndReal rValue)
{
    // The middle is rounded up so that ulLow = ulMid always advances; rounded down, a range of two
    // would loop for ever. A value of -1.0 dB lies between -0.734 and -1.469 and gives segment 1.
    u32 ulLow = 0, ulHigh = SND_C_ulLevelBreakpoints - 1;
    while (ulLow < ulHigh) {
        const u32 ulMid = (ulLow + ulHigh + 1) / 2;
        if (prBreakpoints[ulMid] >= rValue)
            ulLow = ulMid;
        else
            ulHigh = ulMid - 1;
    }
    return ulLow;
}

s32 DbToTableLevel(SndReal rDb)
{
    const LevelTables& t = Tables();
    const Segment& st = t.m_astLevelSegments[FindSegment(t.m_arLevelBreakpoints, rDb)];
    // Values outside the breakpoints follow the first or last line onwards, so the sum is made
    // wide and held between zero and the largest s32.
    const s64 llLevel = static_cast<s64>(SND_fn_rMulRealRealSnd(st.m_lSlope, rDb)) + st.m_lOffset;
    return llLevel < 0 ? 0 : llLevel > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<s32>(llLevel);
}

}  // namespace

s32 SND_fn_lDbToLevel(SndReal rDb, u32 ulBits)
{
    const s32 lLevel = DbToTableLevel(rDb);
    if (ulBits >= 25)
        return lLevel;
    // Full level is 2^24, which takes 25 bits. At 16 bits the shift is 9 and 0 dB gives 32768; a
    // width of 0 is treated as 1.
    return lLevel >> (25 - (ulBits ? ulBits : 1));
}

s32 SND_fn_lDbToReal(SndReal rDb)
{
    // Brings full level from 2^24 down to 65536, which is 1.0 as a real.
    return DbToTableLevel(rDb) >> 8;
}

SndReal SND_fn_rPercentToDb(SndReal rPercent)
{
    const LevelTables& t = Tables();
    const Segment& st = t.m_astPercentSegments[FindSegment(t.m_arPercentBreakpoints, rPercent)];
    // 100 percent gives exactly 0 dB and more than that gives positive dB. Small percentages
    // follow the last line and are held at silence.
    const s64 llDb = static_cast<s64>(SND_fn_rMulRealRealSnd(st.m_lSlope, rPercent)) + st.m_lOffset;
    return llDb < SND_C_rSilenceDb ? SND_C_rSilenceDb : llDb > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SndReal>(llDb);
}

void SND_fn_vClampVolumeDb(f32* pfDb)
{
    if (pfDb)
        *pfDb = Trov::ClampFloat(*pfDb, SND_C_fSilenceDb, 0.0f, SND_C_fSilenceDb);
}

SndReal SND_fn_rVolumeDbToReal(f32 fDb, f32 fMaxDb)
{
    // The ceiling is limited first: a negative one becomes 0 dB, which keeps the bounds of the
    // next clamp in order.
    fMaxDb = Trov::ClampFloat(fMaxDb, 0.0f, -SND_C_fSilenceDb, 0.0f);
    return static_cast<SndReal>(Trov::ClampFloat(fDb, SND_C_fSilenceDb, fMaxDb, SND_C_fSilenceDb) * 65536.0f);
}

SndReal SND_fn_rClampVolumeReal(SndReal rDb)
{
    return rDb < SND_C_rSilenceDb ? SND_C_rSilenceDb : rDb > 0 ? 0 : rDb;
}

SndReal SND_fn_rGetPanLaw(u32 ulPan)
{
    return Tables().m_arPanLaw[ulPan < SND_C_ulPanLawEntries ? ulPan : SND_C_ulPanLawEntries - 1];
}

void SND_fn_vVolPanToVolLR(SndReal rVolume, u8 ucPan, SndReal* pLeft, SndReal* pRight)
{
    // The right side reads the law at the pan and the left side at its mirror, so 64 leaves both
    // at 0 dB and 32 lowers the right by 6.02 dB alone. Without the cap, 128 - ulPan would wrap
    // for larger pans.
    const u32 ulPan = ucPan > 128 ? 128 : ucPan;
    auto side = [rVolume](SndReal rLaw) {
        const s64 ll = static_cast<s64>(rVolume) + rLaw;
        return ll < SND_C_rSilenceDb ? SND_C_rSilenceDb : ll > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SndReal>(ll);
    };
    if (pRight)
        *pRight = side(SND_fn_rGetPanLaw(ulPan));
    if (pLeft)
        *pLeft = side(SND_fn_rGetPanLaw(128 - ulPan));
}

namespace {

u32 DolbyIndex(s32 lAngle)
{
    // The remainder keeps the sign of the angle, so a negative one is moved up by a full turn: -1
    // gives the last entry.
    s32 l = lAngle % static_cast<s32>(SND_C_ulDolbyAngles);
    return static_cast<u32>(l < 0 ? l + static_cast<s32>(SND_C_ulDolbyAngles) : l);
}

}  // namespace

f32 SND_fn_fGetDolbyLtCoef(s32 lAngle)
{
    const u32 a = DolbyIndex(lAngle);
    return a < 360 ? Tables().m_afDolbyLt[a] : -Tables().m_afDolbyLt[a];
}

f32 SND_fn_fGetDolbyRtCoef(s32 lAngle)
{
    const u32 a = DolbyIndex(lAngle);
    return a < 360 ? Tables().m_afDolbyRt[a] : -Tables().m_afDolbyRt[a];
}

SndReal SND_fn_lGetFadeCurveValue(SndReal rPosition, u32 ulCurve)
{
    if (ulCurve >= SND_C_ulFadeCurves)
        return SND_C_rSilenceDb;
    // A position from 0 to 1.0 becomes an index by dropping nine bits: 0.5 is 32768 and gives 64.
    // Exactly 1.0 would give 128, past the last index, so it is caught first.
    const u32 ulIndex = rPosition >= SND_C_rOne ? 127 : rPosition < 0 ? 0 : static_cast<u32>(rPosition) >> 9;
    return Tables().m_arFadeCurves[ulCurve][ulIndex];
}

SndReal SND_fn_rInterpolateFade(SndReal rPosition, u32 ulCurve, SndReal rFrom, SndReal rTo)
{
    // Equal ends skip the way through the tables, whose rounding could shift the volume slightly.
    if (rFrom == rTo)
        return rTo;
    const bool bRising = rFrom < rTo;
    // Held to the fade's span before it is turned round: one minus a position
    // far below zero does not fit a real.
    rPosition = rPosition < 0 ? 0 : rPosition > SND_C_rOne ? SND_C_rOne : rPosition;
    // A falling fade reads the curve backwards and builds up from its quieter end, so it mirrors
    // the rising one.
    const SndReal rCurveDb = SND_fn_lGetFadeCurveValue(bRising ? rPosition : SND_C_rOne - rPosition, ulCurve);
    const s64 e = SND_fn_lDbToReal(rCurveDb), f = SND_fn_lDbToReal(rFrom), t = SND_fn_lDbToReal(rTo);
    // The ends are mixed as linear levels, not in dB. Rising from level 0 to 65536 with a curve
    // level of 32768 gives 32768, which is 50 percent below.
    s64 llLevel = bRising ? f + SND_fn_rMulRealRealSnd(static_cast<SndReal>(e), static_cast<SndReal>(t - f))
                          : t + SND_fn_rMulRealRealSnd(static_cast<SndReal>(e), static_cast<SndReal>(f - t));
    llLevel = llLevel < 0 ? 0 : llLevel > SND_C_rOne ? SND_C_rOne : llLevel;
    return SND_fn_rPercentToDb(static_cast<SndReal>(llLevel * 100));
}
