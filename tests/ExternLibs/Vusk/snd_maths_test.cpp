/*
 * Checks the sound maths: distance to level through a roll-off, Doppler pitch, pan and
 * front-to-back placing, and the 16.16 fixed-point numbers and vectors beneath them. Most tests
 * walk a table of inputs with answers worked out by hand; one sweeps combinations of good and bad
 * values and asks that the level stay in range. The default roll-off and the Doppler factor are
 * state shared by the whole program, so the tests that touch them use a fixture that restores both
 * before and after. The conversions, products, divisions and vector functions are tested without
 * it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"

#include "ExternLibs/Vusk/snd_bad_roll_offs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Makes a 16.16 number: 1.5 becomes 0x18000. The cast cuts towards zero, and the value must stay
// below 32768 in size to fit.
constexpr SndReal Real(f64 d)
{
    return static_cast<SndReal>(d * 65536.0);
}

// The built-in defaults again, whatever a test set.
void ResetDefaults()
{
    // Here -2 asks for the built-in value of a field: 0.5 for the saturation and -1, meaning none,
    // for the others.
    const _RollOffParam stDefaults = {-2.0f, -2.0f, -2.0f, -2.0f};
    SND_fn_vSetDefaultRollOff(&stDefaults);
    SND_fn_vSetDopplerFactor(SND_C_rOne);
}

// Resets on both sides, so a test neither inherits a default roll-off or Doppler factor nor leaves
// one behind, even when an assertion ends it early.
class SND_Maths : public ::testing::Test {
protected:
    void SetUp() override { ResetDefaults(); }
    void TearDown() override { ResetDefaults(); }
};

TEST_F(SND_Maths, TheDefaultRollOffFallsSixDecibelsPerDoubledDistance)
{
    // The built-in saturation is 0.5, so nearer distances stay at 0 dB. Beyond it the level is 20
    // * log10(0.5 / distance): 0.5 / 1 gives -6.02 and 0.5 / 50 gives -40.
    const struct {
        f32 fDistance, fDb, fTolerance;
    } cases[] = {{0.25f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {1.0f, -6.02f, 0.05f}, {50.0f, -40.0f, 0.1f}};
    for (const auto& c : cases)
        EXPECT_NEAR(SND_fn_fDistanceToVolume(c.fDistance), c.fDb, c.fTolerance) << c.fDistance;
}

TEST_F(SND_Maths, AFadeFallsInAStraightLineToSilence)
{
    // The line is straight in amplitude, not in decibels. At 10 the amplitude is 1 / 10, or -20
    // dB; at 15, halfway through the fade, it is 0.05, or -26.02 dB; from 20 on it is silence at
    // -96 dB.
    const _RollOffParam stRollOff = {1.0f, -1.0f, 10.0f, 20.0f};
    const struct {
        f32 fDistance, fDb, fTolerance;
    } cases[] = {{0.5f, 0.0f, 0.0f}, {10.0f, -20.0f, 0.1f}, {15.0f, -26.02f, 0.15f}, {20.0f, -96.0f, 0.0f},
                 {500.0f, -96.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(SND_fn_fDistanceToVolumeEx(c.fDistance, &stRollOff), c.fDb, c.fTolerance) << c.fDistance;
    // The maximum distance holds the level where it is.
    const _RollOffParam stHeld = {1.0f, 4.0f, -1.0f, -1.0f};
    EXPECT_NEAR(SND_fn_fDistanceToVolumeEx(100.0f, &stHeld), SND_fn_fDistanceToVolumeEx(4.0f, &stHeld), 1e-6f);
}

// Every roll-off the door refuses plays as the default does, whatever the
// distance; none answers above 0 dB or a value that is no number.
TEST_F(SND_Maths, TheDistanceDoorReplacesARefusedRollOffByTheDefault)
{
    // Differs from the built-in default in each field but the maximum, so a fallback to the wrong
    // one of the two would show.
    const _RollOffParam stDefault = {2.0f, -1.0f, 10.0f, 40.0f};
    SND_fn_vSetDefaultRollOff(&stDefault);
    const f32 afDistances[] = {0.0f, 1.0f, 2.0f, 5.0f, 10.0f, 25.0f, 39.0f, 1e6f};
    u32 ulCalls = 0;
    for (const snd_roll_offs::BadRollOff& c : snd_roll_offs::kBadRollOffs) {
        SCOPED_TRACE(c.szName);
        _RollOffParam stHeld = {};
        // The answer is the fault's text, or null for a good roll-off. The output is filled in
        // either case, so a caller can go on with it after a refusal.
        EXPECT_NE(SND_fn_szHoldRollOff(&c.stRollOff, &stHeld), nullptr);
        EXPECT_EQ(std::memcmp(&stHeld, &stDefault, sizeof stHeld), 0);
        for (f32 fDistance : afDistances) {
            // The comparison is exact, and a NaN would fail it, as NaN does not equal itself.
            EXPECT_EQ(SND_fn_fDistanceToVolumeEx(fDistance, &c.stRollOff), SND_fn_fDistanceToVolume(fDistance))
                << fDistance;
            ++ulCalls;
        }
    }
    // A good one with -2 fields takes the default's there.
    const _RollOffParam stOwn = {1.0f, -2.0f, 4.0f, -2.0f};
    // The -2 fields take -1 and 40 from the default set above, not the built-in values, while 1
    // and 4 stay as given.
    _RollOffParam stHeld = {};
    EXPECT_EQ(SND_fn_szHoldRollOff(&stOwn, &stHeld), nullptr);
    EXPECT_EQ(stHeld.fDistSatur, 1.0f);
    EXPECT_EQ(stHeld.fDistMax, -1.0f);
    EXPECT_EQ(stHeld.fFadeStart, 4.0f);
    EXPECT_EQ(stHeld.fFadeEnd, 40.0f);
    std::printf("distance door: %u calls with refused roll-offs\n", ulCalls);
}

// A sweep of roll-offs and distances, good and bad: the level stays between
// silence and the saturation's 0 dB.
TEST_F(SND_Maths, NoRollOffAnswersAboveZeroDecibelsOrANonNumber)
{
    // Thirteen values in four fields and ten distances make 28561 * 10 = 285610 calls. The list
    // holds the special values -1 and -2, a negative with no meaning of its own, and extremes that
    // can overflow or divide to infinity.
    const f32 afValues[] = {snd_roll_offs::kNaN, -snd_roll_offs::kInf, snd_roll_offs::kInf, -3.0f, -2.0f, -1.0f,
                            0.0f, 1e-30f, 0.5f, 1.0f, 5.0f, 50.0f, 1e30f};
    const f32 afDistances[] = {-1.0f, 0.0f, 1e-30f, 0.5f, 1.0f, 3.0f, 10.0f, 49.0f, 1e30f, snd_roll_offs::kNaN};
    u32 ulCalls = 0;
    for (f32 fS : afValues)
        for (f32 fB : afValues)
            for (f32 fT : afValues)
                for (f32 fI : afValues) {
                    const _RollOffParam st = {fS, fB, fT, fI};
                    for (f32 fDistance : afDistances) {
                        const f32 fDb = SND_fn_fDistanceToVolumeEx(fDistance, &st);
                        ++ulCalls;
                        // Both comparisons are false for NaN, so this one condition covers it too.
                        // The assertion stops at the first failure instead of printing thousands.
                        ASSERT_TRUE(fDb >= -96.0f && fDb <= 0.0f)
                            << fDb << " at " << fDistance << " for {" << fS << ", " << fB << ", " << fT << ", " << fI
                            << "}";
                    }
                }
    std::printf("roll-off sweep: %u calls\n", ulCalls);
}

TEST_F(SND_Maths, ARefusedDefaultLeavesTheBuiltInOne)
{
    for (const snd_roll_offs::BadRollOff& c : snd_roll_offs::kBadRollOffs) {
        SCOPED_TRACE(c.szName);
        // Saturation 3 is set first to tell two outcomes apart: a refused default must give the
        // built-in 0.5, not leave the previous 3 in place.
        const _RollOffParam stGood = {3.0f, -1.0f, -1.0f, -1.0f};
        SND_fn_vSetDefaultRollOff(&stGood);
        // A saturation beyond the maximum drops the maximum as the default.
        const bool bRefused = SND_fn_szDefaultRollOffFault(&c.stRollOff) != nullptr;
        SND_fn_vSetDefaultRollOff(&c.stRollOff);
        _RollOffParam st;
        SND_fn_vGetDefaultRollOff(&st);
        if (bRefused)
            EXPECT_EQ(st.fDistSatur, 0.5f);
        else
            EXPECT_EQ(st.fDistMax, -1.0f);
        EXPECT_TRUE(std::isfinite(st.fDistSatur) && std::isfinite(st.fDistMax) && std::isfinite(st.fFadeStart) &&
                    std::isfinite(st.fFadeEnd));
    }
}

TEST_F(SND_Maths, SettingTheDefaultRollOffResolvesItsSpecialValues)
{
    // In the first row the saturation of 2 lies beyond the maximum of 1, so the maximum becomes
    // -1, and the -2 fades resolve to -1 as well. In the second, -2 becomes 0.5 and the valid
    // fields pass unchanged.
    const struct {
        _RollOffParam stIn, stOut;
    } cases[] = {
        {{2.0f, 1.0f, -2.0f, -2.0f}, {2.0f, -1.0f, -1.0f, -1.0f}},
        {{-2.0f, 5.0f, 7.0f, 9.0f}, {0.5f, 5.0f, 7.0f, 9.0f}},
    };
    for (const auto& c : cases) {
        SND_fn_vSetDefaultRollOff(&c.stIn);
        _RollOffParam st;
        SND_fn_vGetDefaultRollOff(&st);
        EXPECT_EQ(st.fDistSatur, c.stOut.fDistSatur);
        EXPECT_EQ(st.fDistMax, c.stOut.fDistMax);
        EXPECT_EQ(st.fFadeStart, c.stOut.fFadeStart);
        EXPECT_EQ(st.fFadeEnd, c.stOut.fFadeEnd);
    }
}

TEST_F(SND_Maths, DopplerRaisesTheComingSourceAndFactorZeroTurnsItOff)
{
    // The arguments are the source's position and velocity, then the listener's. The source is 10
    // ahead and comes nearer at 34, which at a sound speed of 340 gives (340 + 34) / 340 = 1.1.
    const _SND_tdstVectorFloat stSource = {10.0f, 0.0f, 0.0f}, stToward = {-34.0f, 0.0f, 0.0f};
    const _SND_tdstVectorFloat stStill = {0.0f, 0.0f, 0.0f};
    EXPECT_NEAR(SND_fn_fDopplerPitch(&stSource, &stToward, &stStill, &stStill), 1.1f, 1e-5f);
    // At the listener there is no direction to shift along.
    EXPECT_EQ(SND_fn_fDopplerPitch(&stStill, &stToward, &stStill, &stStill), 1.0f);
    SND_fn_vSetDopplerFactor(Real(2.0));
    EXPECT_EQ(SND_fn_rGetDopplerFactor(), Real(2.0));
    // Zero is a valid factor, not a request for the default: it is kept, and the pitch is exactly
    // 1.
    SND_fn_vSetDopplerFactor(0);
    EXPECT_EQ(SND_fn_rGetDopplerFactor(), 0);
    EXPECT_EQ(SND_fn_fDopplerPitch(&stSource, &stToward, &stStill, &stStill), 1.0f);
}

// A game's NaN or infinite position or velocity must not reach the integer
// pitch, the level or the pan: each falls back to what a still source at no
// known place would get.
TEST_F(SND_Maths, PositionsAndVelocitiesThatAreNoFiniteNumberGiveNeutralAnswers)
{
    constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
    constexpr f32 kInf = std::numeric_limits<f32>::infinity();
    const _SND_tdstVectorFloat stListener = {0.0f, 0.0f, 0.0f}, stStill = {0.0f, 0.0f, 0.0f};
    const _SND_tdstVectorFloat stComing = {-34.0f, 0.0f, 0.0f}, stHere = {10.0f, 0.0f, 0.0f};
    const _SND_tdstVectorFloat stFront = {0.0f, 0.0f, 1.0f}, stSide = {1.0f, 0.0f, 0.0f};
    const struct {
        const char* szName;
        _SND_tdstVectorFloat stSource;
    } positions[] = {
        {"NaN on one axis", {kNaN, 0.0f, 5.0f}},
        {"NaN on every axis", {kNaN, kNaN, kNaN}},
        {"+inf", {kInf, 0.0f, 0.0f}},
        {"-inf", {0.0f, -kInf, 0.0f}},
        {"inf on every axis", {kInf, kInf, kInf}},
    };
    // Each position is tried with a moving and with a still source, because a bad direction can
    // spoil the result even when the speed is zero. Pitch 1 and 64 for both placings are the
    // neutral answers.
    for (const auto& c : positions) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(SND_fn_fDopplerPitch(&c.stSource, &stComing, &stListener, &stStill), 1.0f);
        EXPECT_EQ(SND_fn_fDopplerPitch(&c.stSource, &stStill, &stListener, &stStill), 1.0f);
        EXPECT_EQ(SND_fn_ucPositionToPan(&c.stSource, &stListener, &stFront, &stSide), 64);
        EXPECT_EQ(SND_fn_ucPositionToDolby(&c.stSource, &stListener, &stFront), 64);
    }
    const struct {
        const char* szName;
        _SND_tdstVectorFloat stVelocity;
    } velocities[] = {
        {"NaN on one axis", {kNaN, 0.0f, 0.0f}},
        {"NaN on every axis", {kNaN, kNaN, kNaN}},
        {"+inf along the way", {kInf, 0.0f, 0.0f}},
        {"-inf along the way", {-kInf, 0.0f, 0.0f}},
        {"inf across the way (inf times 0)", {0.0f, kInf, 0.0f}},
    };
    // Each velocity is given once to the source and once to the listener. The last row has no part
    // along the direction, but infinity times 0 is NaN, so a check on the speed along the way has
    // to catch that as well.
    for (const auto& c : velocities) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(SND_fn_fDopplerPitch(&stHere, &c.stVelocity, &stListener, &stStill), 1.0f);
        EXPECT_EQ(SND_fn_fDopplerPitch(&stHere, &stStill, &stListener, &c.stVelocity), 1.0f);
    }
    // A negative distance is finite yet counts as unknown, so it gives silence rather than the
    // full level of a very near source.
    for (const f32 fDistance : {kNaN, kInf, -kInf, -1.0f}) {
        SCOPED_TRACE(fDistance);
        EXPECT_EQ(SND_fn_fDistanceToVolume(fDistance), SND_C_fSilenceDb);
    }
}

// The resampler plays 0.008 to 128 times the rate: a listener running at
// nearly the speed of sound towards a source asks more, one running away
// less.
TEST_F(SND_Maths, DopplerStaysWithinTheResamplersRange)
{
    const _SND_tdstVectorFloat stSource = {10.0f, 0.0f, 0.0f}, stStill = {0.0f, 0.0f, 0.0f};
    // At 339.99 against a sound speed of 340, the listener coming nearer asks for about 340 / 0.01
    // = 34000, and the source moving away for about 0.01 / 340 = 0.00003. Both lie outside the
    // range and must end exactly on its limits.
    const _SND_tdstVectorFloat stTowards = {339.99f, 0.0f, 0.0f};
    EXPECT_EQ(SND_fn_fDopplerPitch(&stSource, &stStill, &stStill, &stTowards), SND_C_fPitchMax);
    EXPECT_EQ(SND_fn_fDopplerPitch(&stSource, &stTowards, &stStill, &stStill), SND_C_fPitchMin);
}

TEST_F(SND_Maths, PanAndDolbyPlaceTheSourceAroundTheListener)
{
    // The listener stands away from the origin, so an answer that forgot to subtract its position
    // would be wrong.
    const _SND_tdstVectorFloat stListener = {5.0f, 0.0f, 5.0f};
    const _SND_tdstVectorFloat stFront = {0.0f, 0.0f, 1.0f}, stSide = {1.0f, 0.0f, 0.0f};
    // Pan runs from 0 to 128 along the side vector, the other value from 0 in front to 128 behind,
    // with 64 as the middle of both. In the last row the offset is (0.5, 0, 1): 64 + 25.6 is cut
    // to 89 and 64 - 51.2 to 12.
    const struct {
        _SND_tdstVectorFloat stSource;
        u8 ucPan, ucDolby;
    } cases[] = {
        {{6.0f, 0.0f, 5.0f}, 128, 64},  // on the side vector
        {{4.0f, 0.0f, 5.0f}, 0, 64},    // opposite
        {{5.0f, 0.0f, 5.0f}, 64, 64},   // at the listener
        {{5.0f, 0.0f, 7.0f}, 64, 0},    // in front
        {{5.0f, 0.0f, 3.0f}, 64, 128},  // behind
        {{5.5f, 0.0f, 6.0f}, 89, 12},   // pseudo-length 1.25: 64 + 64 * 0.4, 64 - 64 * 0.8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SND_fn_ucPositionToPan(&c.stSource, &stListener, &stFront, &stSide), c.ucPan);
        EXPECT_EQ(SND_fn_ucPositionToDolby(&c.stSource, &stListener, &stFront), c.ucDolby);
    }
}

TEST(SND_SoundReals, TimesKeepTheirSpecialValuesBothWays)
{
    // Times use -1 and -2 as marks, so they must come through both conversions exactly and not
    // merely close.
    const struct {
        f32 fTime;
        SndReal rTime;
    } cases[] = {{-2.0f, -0x20000}, {-1.0f, -0x10000}, {1.5f, 0x18000}, {0.0f, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SND_fn_rConvertFloatTimeToRealTime(c.fTime), c.rTime);
        EXPECT_EQ(SND_fn_fConvertRealTimeToFloatTime(c.rTime), c.fTime);
    }
}

TEST(SND_SoundReals, TwinsPackTwoRealsAsEightDotEight)
{
    // The first number takes the upper 16 bits and the second the lower: 1.0 is 0x0100 and 0.5 is
    // 0x0080.
    EXPECT_EQ(SND_fn_rtSndRealToSndRealTwin(Real(1.0), Real(0.5)), 0x01000080u);
    SndReal a = 0, b = 0;
    // -1.0 is packed as 0xFF00, so unpacking has to extend the sign of the upper half; otherwise
    // it would come back as 255.
    SND_fn_vSndRealTwinToSndReal(SND_fn_rtSndRealToSndRealTwin(Real(-1.0), Real(0.5)), &a, &b);
    EXPECT_EQ(a, Real(-1.0));
    EXPECT_EQ(b, Real(0.5));
    // A null output is allowed for a half the caller does not want.
    SND_fn_vSndRealTwinToSndReal(0x01000080u, nullptr, &b);
    EXPECT_EQ(b, Real(0.5));
}

TEST(SND_SoundReals, TheExactProductMatchesASixtyFourBitOne)
{
    // The smallest number is written as a subtraction because 0x80000000 alone would be an
    // unsigned literal.
    const SndReal values[] = {0, 1, -1, 0x10000, -0x10000, 0x12345678, -0x7FFFFFFF - 1, 0x7FFFFFFF, 0xFFFF, -0x18000, 0x3C00};
    for (SndReal a : values) {
        for (SndReal b : values) {
            // The reference widens before it takes the size, since the size of the smallest 32-bit
            // number does not fit in 32 bits. The product is at most 2^62, and it is formed before
            // the shift.
            const u64 ullMagnitude = static_cast<u64>(std::llabs(static_cast<s64>(a))) *
                                     static_cast<u64>(std::llabs(static_cast<s64>(b))) >> 16;
            const u32 ulLow = static_cast<u32>(ullMagnitude);
            // The sign goes on after the shift, which cuts towards zero: 1 * -1 gives 0, where
            // shifting the negative product would give -1. A product too large for 32 bits wraps
            // to its low half.
            const SndReal rExpected = static_cast<SndReal>((a < 0) != (b < 0) ? 0u - ulLow : ulLow);
            EXPECT_EQ(SND_fn_rMulRealRealSnd(a, b), rExpected) << a << " * " << b;
        }
    }
    EXPECT_EQ(SND_fn_rMulRealRealQuickSnd(Real(1.5), Real(-2.0)), Real(-3.0));
}

TEST(SND_SoundReals, DivisionsAndTheirZeroDivisors)
{
    // In the row of -300 / 1000 the exact form gives -19660.8 cut to -19660. The quick form
    // divides by the divisor shifted down by 8: -19660800 / 256000 is cut to -76, and times 256
    // that is -19456. A zero divisor answers 0 in both forms.
    const struct {
        SndReal a, b, rExact, rQuick;
    } cases[] = {
        // The quick form by the size of |a|: below 0x8000, below 0x800000, above.
        {0x4000, Real(2.0), 0x2000, 0x2000},
        {Real(1.0), Real(4.0), Real(0.25), Real(0.25)},
        {Real(300.0), Real(3.0), Real(100.0), Real(100.0)},
        {Real(300.0), 0x4000, Real(1200.0), Real(1200.0)},
        // Above, the quotient is whole before its shift: -76 * 256.
        {Real(-300.0), Real(1000.0), -19660, -19456},
        {Real(5.0), 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SND_fn_rDivRealRealSnd(c.a, c.b), c.rExact) << c.a << " / " << c.b;
        EXPECT_EQ(SND_fn_rDivRealRealQuickSnd(c.a, c.b), c.rQuick) << c.a << " / " << c.b;
    }
}

TEST(SND_Vectors, LengthsWithoutASquareRoot)
{
    const _SND_tdstVectorFloat a = {3.0f, -4.0f, 0.0f}, b = {0.0f, 0.0f, -2.0f};
    // The largest component plus half of the others: 4 + 1.5 = 5.5, where the true length is 5.
    EXPECT_EQ(SND_fn_fPseudoNormeVectorSnd(&a), 5.5f);
    EXPECT_EQ(SND_fn_fPseudoNormeVectorSnd(&b), 2.0f);
    const _SndVector v = {Real(1.0), Real(-1.0), Real(2.0)};
    // The fixed-point function answers the sum of the squares, 1 + 1 + 4 = 6, and not a length, so
    // the two are not interchangeable.
    EXPECT_EQ(SND_fn_rNormeVectorSnd(&v), Real(6.0));
    _SND_tdstVectorFloat c;
    const _SND_tdstVectorFloat x = {1, 0, 0}, y = {0, 1, 0};
    SND_fn_vProduitVectorSnd(&x, &y, &c);
    EXPECT_EQ(c.z, 1.0f);
    EXPECT_EQ(SND_fn_fScalaireVectorSnd(&a, &a), 25.0f);
}

TEST(SND_Dolby, TheAngleStepsTheShorterWayRound)
{
    // The answer is the sound's angle plus whole turns, chosen to lie nearest the previous one,
    // and within two turns in these rows. From 350 to 10 it goes on to 370; from 10 to 350 the
    // short way leads to -10, which is given as 710.
    const struct {
        s32 lPrevious, lSound, lExpected;
    } cases[] = {{0, 90, 90}, {350, 10, 370}, {10, 350, 710}, {400, 30, 390}, {700, 200, 560}};
    for (const auto& c : cases)
        EXPECT_EQ(SND_fn_lSoundAngleToDolbyAngle(c.lPrevious, c.lSound), c.lExpected) << c.lPrevious;
}

}  // namespace
