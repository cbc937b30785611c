/*
 * Checks the level conversions, pan law, Dolby coefficients and fade curves against decibel
 * figures worked out in floating point. Real and Db carry values into and out of the library's
 * fixed-point reals, where 65536 stands for 1.0, and CurveAt turns a row number into a fade
 * position. The tests share no state and need no setup, so they can run in any order. Tolerances
 * allow for fixed-point rounding, while limits and clamps are compared exactly.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Scales by 65536 and lets the cast drop the rest towards zero: -6.0206 becomes -394566.
constexpr SndReal Real(f64 d)
{
    return static_cast<SndReal>(d * 65536.0);
}

f64 Db(SndReal r)
{
    return r / 65536.0;
}

TEST(SND_Levels, DecibelsToLevelToPercentAndBackStayWithinAHundredthOfADecibelOrSo)
{
    for (f64 dDb = 0.0; dDb >= -90.0; dDb -= 0.25) {
        // The second argument n puts 0 dB at 2^(n-1): 25 gives 2^24 here, and 17 gives 65536 in
        // the next test.
        const s32 lLevel = SND_fn_lDbToLevel(Real(dDb), 25);  // 2^24 is full level
        // Full level 2^24 times 100 / 256 is 6553600, which is 100.0 as a real.
        const SndReal rPercent = static_cast<SndReal>(std::llround(lLevel * 100.0 / 256.0));
        // Rounding costs most at the quiet end: at -90 dB the percentage is only about 207 units,
        // so half a unit is already about 0.02 dB.
        EXPECT_NEAR(Db(SND_fn_rPercentToDb(rPercent)), dDb, 0.05) << dDb;
    }
}

TEST(SND_Levels, LevelsAtTheirScales)
{
    EXPECT_NEAR(SND_fn_lDbToLevel(0, 17), 65536, 2);
    EXPECT_NEAR(SND_fn_lDbToReal(0), 65536, 2);
    // -6.0206 dB is a factor of one half, hence 32768.
    EXPECT_NEAR(SND_fn_lDbToReal(Real(-6.0206)), 32768, 40);
    EXPECT_NEAR(SND_fn_lDbToReal(Real(-20.0)), 6554, 10);
    // -200 dB is far less than one unit of 1/65536, so the result must be exactly zero.
    EXPECT_EQ(SND_fn_lDbToReal(Real(-200.0)), 0);
}

TEST(SND_Levels, PercentToDecibelsNeverFallsBelowSilence)
{
    // A positive percentage p is 20 * log10(p / 100) dB, so 50 gives -6.02. Zero and negative
    // input have no logarithm and must give exactly -96, hence their zero tolerance.
    const struct {
        f64 dPercent, dDb, dTolerance;
    } cases[] = {{100.0, 0.0, 0.01}, {50.0, -6.02, 0.01}, {10.0, -20.0, 0.01}, {0.0, -96.0, 0.0}, {-5.0, -96.0, 0.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(Db(SND_fn_rPercentToDb(Real(c.dPercent))), c.dDb, c.dTolerance) << c.dPercent;
}

TEST(SND_Levels, ThePanLawSendsTheCentreToBothSidesAndAnEdgeToOne)
{
    // A side keeps the full volume until the pan passes the centre, 64, away from it. At pan 32
    // the right side gets 32/64, or -6.02 dB, on top of -10: -16.02.
    const struct {
        u8 ucPan;
        f64 dLeft, dRight;
    } cases[] = {{64, -10.0, -10.0}, {0, -10.0, -96.0}, {128, -96.0, -10.0}, {32, -10.0, -16.02}};
    for (const auto& c : cases) {
        // Starting at 1, a hair above 0 dB, makes an output that was not written fail its row.
        SndReal rLeft = 1, rRight = 1;
        SND_fn_vVolPanToVolLR(Real(-10.0), c.ucPan, &rLeft, &rRight);
        EXPECT_NEAR(Db(rLeft), c.dLeft, 0.001) << int(c.ucPan);
        EXPECT_NEAR(Db(rRight), c.dRight, 0.001) << int(c.ucPan);
    }
    // The law itself goes down to -100 dB, yet the sides above stop at -96, so the floor belongs
    // to the volume calculation and not to the law.
    EXPECT_EQ(SND_fn_rGetPanLaw(0), Real(-100.0));
}

TEST(SND_Levels, DolbyCoefficientsRunOnAcrossTheWholeCircle)
{
    EXPECT_NEAR(SND_fn_fGetDolbyLtCoef(0), 0.70711f, 1e-4f);
    EXPECT_NEAR(SND_fn_fGetDolbyRtCoef(0), 0.70711f, 1e-4f);
    EXPECT_NEAR(SND_fn_fGetDolbyLtCoef(90), 0.0f, 1e-4f);
    EXPECT_NEAR(SND_fn_fGetDolbyRtCoef(90), 1.0f, 1e-4f);
    // A sine of half the angle moves by at most about 0.0087 per degree, so a bound of 0.01 leaves
    // no room for a jump. Running to 720 also crosses 360.
    for (s32 a = 1; a < 720; ++a) {
        EXPECT_NEAR(SND_fn_fGetDolbyLtCoef(a), SND_fn_fGetDolbyLtCoef(a - 1), 0.01f) << a;
        EXPECT_NEAR(SND_fn_fGetDolbyRtCoef(a), SND_fn_fGetDolbyRtCoef(a - 1), 0.01f) << a;
    }
}

// Shifting by 9 makes one row 512/65536, or 1/128 of the fade: row 64 is position 0.5 and row 127
// is just short of 1.0.
SndReal CurveAt(u32 ulCurve, u32 ulIndex)
{
    return SND_fn_lGetFadeCurveValue(static_cast<SndReal>(ulIndex << 9), ulCurve);
}

TEST(SND_FadeCurves, EachCurvePassesItsRows)
{
    // Several curves can be recomputed by hand. Curve 0 follows 20 * log10((i + 1) / 128), so row
    // 63 is -6.02; curve 1 climbs 0.75 dB a row from -95.25. Curves 2, 3 and 5 follow i / 128 to
    // the power 1.5, 2 and 0.5, so row 64 gives -9.03, -12.04 and -3.01.
    const struct {
        u32 ulCurve, ulIndex;
        f64 dDb;
    } rows[] = {
        {0, 0, -42.14}, {0, 63, -6.02}, {0, 127, 0.0},
        {1, 0, -95.25}, {1, 127, 0.0},
        {2, 0, -96.0}, {2, 64, -9.03}, {2, 1, -63.22},
        {3, 0, -96.0}, {3, 64, -12.04}, {3, 1, -84.29},
        {4, 0, -96.0}, {4, 2, -96.0}, {4, 8, -69.18}, {4, 32, -35.32}, {4, 64, -17.66}, {4, 96, -7.23}, {4, 127, 0.0},
        {5, 0, -96.0}, {5, 64, -3.01},
        {6, 1, -28.03}, {6, 32, -8.01}, {6, 64, -4.00}, {6, 127, -0.05},
        {7, 1, -35.02}, {7, 32, -10.01}, {7, 64, -5.00}, {7, 127, -0.06},
        {8, 0, -96.0}, {8, 1, -57.49}, {8, 16, -28.55}, {8, 32, -17.87}, {8, 64, -5.91}, {8, 96, -1.12}, {8, 127, -0.01},
        {9, 0, -96.0}, {9, 1, -65.62}, {9, 16, -34.04}, {9, 32, -20.81}, {9, 64, -5.88}, {9, 96, -0.77}, {9, 127, 0.0},
        {10, 0, -96.0}, {10, 1, -32.74}, {10, 32, -7.18}, {10, 64, -6.02}, {10, 96, -5.00}, {10, 127, -0.20},
        {11, 0, -96.0}, {11, 1, -28.44}, {11, 32, -6.30}, {11, 64, -6.02}, {11, 96, -5.75}, {11, 127, -0.34},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(Db(CurveAt(r.ulCurve, r.ulIndex)), r.dDb, 0.01) << "curve " << r.ulCurve << " at " << r.ulIndex;
}

TEST(SND_FadeCurves, EveryCurveRisesWithoutOvershootingItsEnds)
{
    for (u32 c = 0; c < SND_C_ulFadeCurves; ++c) {
        // Equal neighbours are allowed, as curve 4 stays at -96 over its first rows. Starting at 1
        // keeps i - 1 from wrapping round.
        for (u32 i = 1; i < SND_C_ulFadeCurveLevels; ++i)
            EXPECT_GE(CurveAt(c, i), CurveAt(c, i - 1)) << "curve " << c << " at " << i;
        // As the values never fall, checking both ends also bounds the rows between.
        EXPECT_GE(CurveAt(c, 0), Real(-96.0));
        EXPECT_LE(CurveAt(c, 127), 0);
    }
}

TEST(SND_FadeCurves, PositionsOutsideTheCurveAndCurvesOutsideTheTable)
{
    // Position 1.0 works out as row 128, one past the last, so it must be held to row 127.
    EXPECT_EQ(SND_fn_lGetFadeCurveValue(Real(1.0), 0), CurveAt(0, 127));
    EXPECT_EQ(SND_fn_lGetFadeCurveValue(Real(7.5), 0), CurveAt(0, 127));
    EXPECT_EQ(SND_fn_lGetFadeCurveValue(Real(-0.5), 0), CurveAt(0, 0));
    // An unknown curve answers silence instead of a value from outside the table.
    EXPECT_EQ(SND_fn_lGetFadeCurveValue(Real(0.5), 12), Real(-96.0));
}

TEST(SND_FadeCurves, AFadeMovesFromItsStartToItsEndAlongTheCurve)
{
    const struct {
        f64 dPosition, dFrom, dTo, dDb, dTolerance;
    } cases[] = {
        {0.3, -12.0, -12.0, -12.0, 0.0},  // equal levels: the target
        {0.0, -40.0, 0.0, -40.0, 0.05},   // rising starts at the start
        {1.0, -40.0, 0.0, 0.0, 0.05},     // and ends at the end
        {0.5, -96.0, 0.0, -47.25, 0.1},   // half way on curve 1 (linear in dB): -96 + 0.75 * 65
        {0.0, 0.0, -40.0, 0.0, 0.05},     // falling starts at the start
        {1.0, 0.0, -40.0, -40.0, 0.05},   // and ends at the end
    };
    // The half way case expects -47.25 and not -48 because position 0.5 is row 64: -95.25 + 64 *
    // 0.75.
    for (const auto& c : cases)
        EXPECT_NEAR(Db(SND_fn_rInterpolateFade(Real(c.dPosition), 1, Real(c.dFrom), Real(c.dTo))), c.dDb,
                    c.dTolerance)
            << c.dPosition << " " << c.dFrom << " -> " << c.dTo;
}

// A falling fade turns its position round; a position at the ends of a real
// (a fade whose time was corrupted) is held to the fade's ends first.
TEST(SND_FadeCurves, PositionsAtTheEndsOfARealHoldTheFadesEnds)
{
    // Taking rMin from 1.0 does not fit in a real, so clamping after the turn would be too late.
    // rMin + 1 can still be negated, but adding 1.0 to that overflows too.
    const SndReal rMin = std::numeric_limits<SndReal>::min(), rMax = std::numeric_limits<SndReal>::max();
    for (const bool bRising : {false, true}) {
        const SndReal rFrom = bRising ? Real(-40.0) : 0, rTo = bRising ? 0 : Real(-40.0);
        EXPECT_EQ(SND_fn_rInterpolateFade(rMin, 1, rFrom, rTo), SND_fn_rInterpolateFade(0, 1, rFrom, rTo));
        EXPECT_EQ(SND_fn_rInterpolateFade(rMin + 1, 1, rFrom, rTo), SND_fn_rInterpolateFade(0, 1, rFrom, rTo));
        EXPECT_EQ(SND_fn_rInterpolateFade(rMax, 1, rFrom, rTo), SND_fn_rInterpolateFade(Real(1.0), 1, rFrom, rTo));
    }
}

}  // namespace
