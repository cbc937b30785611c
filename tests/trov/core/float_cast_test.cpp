/*
 * Pins down how doubles and floats become integers: truncation toward zero, clamping at the
 * target's limits, and a fixed answer for NaN that the caller may replace. One table sends each
 * input through six integer types, and separate cases cover the limits where float is coarser than
 * double, rounding, and the clamp that stays in floating point. The tests share only constants, so
 * they can run in any order.
 */
#include "trov/core/trov_float_cast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The expected values are held in types wider than their targets, so no expectation is narrowed.
// For example, -129.0 expects -128 in s8 (clamped), 0 in u8 (clamped) and -129 in s16 (in range).
struct Row
{
    double value;
    long long s8, u8, s16, u16, s32;
    unsigned long long u32;
};

// Each row: one input through every target type.
const Row kRows[] = {
    {kNaN, 0, 0, 0, 0, 0, 0},
    {kInf, 127, 255, 32767, 65535, 2147483647, 4294967295ull},
    {-kInf, -128, 0, -32768, 0, -2147483647 - 1, 0},
    {1e38, 127, 255, 32767, 65535, 2147483647, 4294967295ull},
    {-1e38, -128, 0, -32768, 0, -2147483647 - 1, 0},
    {0.0, 0, 0, 0, 0, 0, 0},
    {-0.9, 0, 0, 0, 0, 0, 0},
    {2.9, 2, 2, 2, 2, 2, 2},
    {-2.9, -2, 0, -2, 0, -2, 0},
    {128.0, 127, 128, 128, 128, 128, 128},
    {-129.0, -128, 0, -129, 0, -129, 0},
    {256.0, 127, 255, 256, 256, 256, 256},
    {32768.0, 127, 255, 32767, 32768, 32768, 32768},
    {-32769.0, -128, 0, -32768, 0, -32769, 0},
    {65536.0, 127, 255, 32767, 65535, 65536, 65536},
    {2147483647.0, 127, 255, 32767, 65535, 2147483647, 2147483647},
    {2147483648.0, 127, 255, 32767, 65535, 2147483647, 2147483648ull},
    {-2147483649.0, -128, 0, -32768, 0, -2147483647 - 1, 0},
    {4294967296.0, 127, 255, 32767, 65535, 2147483647, 4294967295ull},
};

TEST(FloatCast, EveryRowThroughEveryTargetInDoubleAndFloat)
{
    for (const Row& row : kRows)
    {
        // Puts the input in the failure message; the expectations below would name only the
        // column.
        SCOPED_TRACE(row.value);
        EXPECT_EQ(Trov::FloatToInt<int8_t>(row.value), row.s8);
        EXPECT_EQ(Trov::FloatToInt<uint8_t>(row.value), row.u8);
        EXPECT_EQ(Trov::FloatToInt<int16_t>(row.value), row.s16);
        EXPECT_EQ(Trov::FloatToInt<uint16_t>(row.value), row.u16);
        EXPECT_EQ(Trov::FloatToInt<int32_t>(row.value), row.s32);
        EXPECT_EQ(Trov::FloatToInt<uint32_t>(row.value), row.u32);
        // A float cannot hold 2^31 - 1: it rounds to 2^31, which clamps.
        const float f = static_cast<float>(row.value);
        // The 16-bit limits in the table are exact in float, so the double's expectations hold
        // here too. Even 1e38 fits a float, whose largest value is about 3.4e38.
        EXPECT_EQ(Trov::FloatToInt<int16_t>(f), row.s16);
        EXPECT_EQ(Trov::FloatToInt<uint16_t>(f), row.u16);
    }
}

TEST(FloatCast, FloatAtTheLimitsOfThirtyTwoBits)
{
    EXPECT_EQ(Trov::FloatToInt<int32_t>(2147483520.0f), 2147483520);  // largest float below 2^31
    EXPECT_EQ(Trov::FloatToInt<int32_t>(2147483648.0f), 2147483647);
    EXPECT_EQ(Trov::FloatToInt<int32_t>(-2147483648.0f), -2147483647 - 1);
    // Just below 2^32 floats lie 256 apart, so 4294967040 is 2^32 - 256 and passes unchanged,
    // while 2^32 itself is one past the limit.
    EXPECT_EQ(Trov::FloatToInt<uint32_t>(4294967040.0f), 4294967040u);
    EXPECT_EQ(Trov::FloatToInt<uint32_t>(4294967296.0f), 4294967295u);
    // 9.3e18 is past 2^63 - 1, which is about 9.22e18.
    EXPECT_EQ(Trov::FloatToInt<int64_t>(9.3e18), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Trov::FloatToInt<uint64_t>(-1.0), 0u);
}

TEST(FloatCast, NaNTakesTheCallersAnswer)
{
    // Without a second argument NaN gives 0, as in the first row of the table.
    EXPECT_EQ(Trov::FloatToInt<int32_t>(kNaN, -96), -96);
    EXPECT_EQ(Trov::FloatToIntRounded<int16_t>(kNaN, int16_t(7)), 7);
    EXPECT_EQ(Trov::ClampFloat(kNaN, -1.0, 1.0, 0.5), 0.5);
}

TEST(FloatCast, RoundedGoesToTheNearestThenClamps)
{
    // Halves go away from zero; rounding to even would give 2 and -2.
    EXPECT_EQ(Trov::FloatToIntRounded<int32_t>(2.5), 3);
    EXPECT_EQ(Trov::FloatToIntRounded<int32_t>(-2.5), -3);
    EXPECT_EQ(Trov::FloatToIntRounded<int32_t>(2.49), 2);
    EXPECT_EQ(Trov::FloatToIntRounded<uint8_t>(255.4), 255);
    // Rounds to 256, which no longer fits, so the clamp has to come after the rounding.
    EXPECT_EQ(Trov::FloatToIntRounded<uint8_t>(255.6), 255);
    EXPECT_EQ(Trov::FloatToIntRounded<int8_t>(kInf), 127);
}

TEST(FloatCast, ClampFloatHoldsTheRange)
{
    EXPECT_EQ(Trov::ClampFloat(2.0f, -1.0f, 1.0f, 0.0f), 1.0f);
    EXPECT_EQ(Trov::ClampFloat(-kInf, -1.0, 1.0, 0.0), -1.0);
    EXPECT_EQ(Trov::ClampFloat(0.25, -1.0, 1.0, 0.0), 0.25);
}

}  // namespace
