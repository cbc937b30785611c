/*
 * Checks the scalar helpers against hand-worked values: the random generator, the packing of
 * floats into 16 bits, quadratic roots, finite and NaN tests, scaling by horizontal length and
 * flush-to-zero. The generator tests with an explicit state feed it a fake counter, so its
 * sequence can be predicted; the others can check only the bounds. Output variables are often
 * preset to odd values to show whether a call wrote them.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <xmmintrin.h>

#include <gtest/gtest.h>

#include "engine/foundation/mth_scalar.h"

namespace {

// Stands in for the time source that seeds the generator. A test sets it before the first draw,
// since the seed is taken then.
u64 g_ullCounter = 0;
u64 FakeCounter() { return g_ullCounter; }

TEST(MthRandom, SeededWithCounterZeroFirstStateIs29573)
{
    g_ullCounter = 0;
    // The preset state must not matter while the flag is false. The seed comes from the counter,
    // and one step, 0 * 3877 + 29573, gives the first state.
    MTH_st_RandomState st{0xDEADBEEF, false};
    // With a range of 0 to 131071 the result equals the low 17 bits of the state, here 29573
    // itself.
    const float f = MTH_fn_fRandomRangeState(&st, &FakeCounter, 0.0f, 131071.0f);
    EXPECT_TRUE(st.m_bSeeded);
    EXPECT_EQ(st.m_ulState, 29573u);
    EXPECT_NEAR(f, 29573.0f, 0.01f);
    // The counter is read only once: the next value continues the sequence.
    g_ullCounter = 12345;
    MTH_fn_fRandomRangeState(&st, &FakeCounter, 0.0f, 1.0f);
    EXPECT_EQ(st.m_ulState, 29573u * 3877u + 29573u);
}

TEST(MthRandom, ExtremeDrawsReachBothEnds)
{
    // Counter values whose first state has low 17 bits 0x1FFFF and 0.
    struct Case { u64 counter; float expected; };
    for (const Case c : {Case{79474, 5.0f}, Case{43807, -3.0f}}) {
        // The first state is counter * 3877 + 29573. For 79474 that is 308150271, one less than a
        // multiple of 131072, so the low 17 bits are all ones; 43807 gives an exact multiple. Both
        // bounds can therefore be returned.
        g_ullCounter = c.counter;
        MTH_st_RandomState st{0, false};
        EXPECT_FLOAT_EQ(MTH_fn_fRandomRangeState(&st, &FakeCounter, -3.0f, 5.0f), c.expected) << c.counter;
    }
}

TEST(MthRandom, RangeProperties)
{
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(MTH_fn_fRandomRange(2.0f, 2.0f), 2.0f);
    for (int i = 0; i < 1000; ++i) {
        // The bounds may be given in reverse; the result still lies between them.
        const float f = MTH_fn_fRandomRange(4.0f, -1.0f);
        EXPECT_GE(f, -1.0f);
        EXPECT_LE(f, 4.0f);
    }
}

TEST(MthRandom, BetweenStaysWithinItsBounds)
{
    for (int i = 0; i < 100; ++i) {
        const f32 f = MTH_fn_fRandomBetween(-2.0f, 3.0f);
        EXPECT_GE(f, -2.0f);
        EXPECT_LE(f, 3.0f);
    }
}

TEST(MthScalar, FloatToUFloat16)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float x; u16 expected; };
    // The format has no sign, six exponent bits with a bias of 31 and ten mantissa bits. 1.0 gives
    // 31 << 10 = 0x7C00, and 1.5 adds 512 for 0x7E00. 2^-30 has the smallest non-zero exponent,
    // 2^33 overflows to 0xFFFF, and negative values become 0.
    const Case cases[] = {
        {1.0f, 0x7C00},
        {1.5f, 0x7E00},
        {std::ldexp(1.0f, -31), 0x0000},
        {std::ldexp(1.0f, -32), 0x0000},
        {std::ldexp(1.0f, -30), 0x0400},
        {std::ldexp(1.0f, 33), 0xFFFF},
        {std::nextafter(std::ldexp(1.0f, 33), 0.0f), 0xFFFF},
        {-1.0f, 0x0000},
        {0.0f, 0x0000},
        {inf, 0xFFFF},
        {std::numeric_limits<float>::quiet_NaN(), 0xFFFF},
        // The mantissa is truncated, not rounded.
        {1.0f + 1023.9f / 1024.0f, 0x7FFF},
    };
    for (const Case& c : cases) {
        u16 r = 0x1234;
        MTH_fn_vFloatToUFloat16(&r, c.x);
        EXPECT_EQ(r, c.expected) << c.x;
    }
}

TEST(MthScalar, SolveQuadratic)
{
    struct Case { float a, b, c; s32 n; float r1, r2; };
    // Root 1 takes the plus sign in (-b + sqrt(D)) / 2a. For (1, -3, 2), D = 1 and the roots are 4
    // / 2 = 2 and 2 / 2 = 1. A double root is written to both outputs.
    const Case cases[] = {
        {1, -2, 1, 1, 1, 1},
        {1, 0, -4, 2, 2, -2},
        {1, 0, 1, 0, 7, 7},
        {-1, 0, 4, 2, -2, 2},  // a < 0: root 1 is the smaller one
        {1, -3, 2, 2, 2, 1},
    };
    for (const Case& c : cases) {
        // With no real root both outputs must still hold 7.
        float r1 = 7, r2 = 7;
        EXPECT_EQ(MTH_fn_lSolveQuadratic(&r1, &r2, c.a, c.b, c.c), c.n) << c.a << " " << c.b << " " << c.c;
        EXPECT_FLOAT_EQ(r1, c.r1);
        EXPECT_FLOAT_EQ(r2, c.r2);
    }
    // A discriminant below 0.00002 counts as a double root.
    float r1 = 0, r2 = 0;
    // D = 4 * 0.000004 = 0.000016, so the roots at plus and minus 0.002 merge into one at 0.
    EXPECT_EQ(MTH_fn_lSolveQuadratic(&r1, &r2, 1.0f, 0.0f, -0.000004f), 1);
    EXPECT_FLOAT_EQ(r1, 0.0f);
}

TEST(MthScalar, FiniteAndNaNTests)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const MTH_st_Vector3 withInf{0, 0, inf}, withNaN{nan, 0, 0}, plain{1, 2, 3};
    // Infinity is not a NaN but is not finite either, so the two tests differ here.
    EXPECT_FALSE(MTH_fn_bVectorHasNaN(&withInf));
    EXPECT_FALSE(MTH_fn_bIsFiniteVector(&withInf));
    EXPECT_TRUE(MTH_fn_bVectorHasNaN(&withNaN));
    EXPECT_FALSE(MTH_fn_bIsFiniteVector(&withNaN));
    EXPECT_TRUE(MTH_fn_bIsFiniteVector(&plain));
    EXPECT_FALSE(MTH_fn_bIsFinite(-inf));
    EXPECT_TRUE(MTH_fn_bIsFinite(3.4028235e38f));
}

TEST(MthScalar, HorizontalScaling)
{
    MTH_st_Vector3 v{3, 4, 5};
    MTH_fn_vScaleXYToLength(&v, 10.0f);
    // The horizontal length is 5, so x and y double while z stays.
    EXPECT_FLOAT_EQ(v.x, 6.0f);
    EXPECT_FLOAT_EQ(v.y, 8.0f);
    EXPECT_FLOAT_EQ(v.z, 5.0f);
    MTH_st_Vector3 w{3, 4, 5};
    EXPECT_EQ(MTH_fn_pNormalizeXY(&w), &w);
    EXPECT_FLOAT_EQ(w.x, 0.6f);
    EXPECT_FLOAT_EQ(w.y, 0.8f);
    // Unlike the scaling above, z is divided by the horizontal length too: 5 / 5 = 1.
    EXPECT_FLOAT_EQ(w.z, 1.0f);
}

TEST(MthScalar, Wrappers)
{
    EXPECT_TRUE(std::isnan(MTH_fn_fSqrt(-1.0f)));
    EXPECT_FLOAT_EQ(MTH_fn_fSqrt(9.0f), 3.0f);
    EXPECT_NEAR(MTH_fn_fCos(3.14159265f), -1.0f, 1e-7f);
    EXPECT_NEAR(MTH_fn_fSin(1.5707964f), 1.0f, 1e-7f);
    EXPECT_NEAR(MTH_fn_fTan(0.78539816f), 1.0f, 1e-6f);
    EXPECT_NEAR(MTH_fn_fAcos(-1.0f), 3.14159265f, 1e-6f);
    EXPECT_EQ(MTH_fn_fAbs(-2.5f), 2.5f);
}

TEST(MthScalar, FlushToZeroFlushesDenormalResults)
{
    // The control register belongs to the thread, so it is restored at the end; otherwise later
    // tests would run with flushing on.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved & ~0x8040u);  // neither flush nor denormals-are-zero
    // volatile keeps the multiplication from being folded at compile time, where the control
    // register has no effect. The product, about 1e-41, is denormal.
    volatile float tiny = 1e-38f, scale = 1e-3f;
    EXPECT_NE(tiny * scale, 0.0f);
    MTH_fn_vSetFlushToZero();
    EXPECT_NE(_mm_getcsr() & 0x8000u, 0u);
    EXPECT_EQ(tiny * scale, 0.0f);
    _mm_setcsr(saved);
}

}  // namespace
