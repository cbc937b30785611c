// The preset kinds of the effect particles: the kinds with their own counts
// and placement, the default particle, the scales of the size and parameter
// vectors and the common end of every kind.
#include "effect_fixture.h"

#include <cmath>

namespace kova_test {
namespace {

using EffectKinds = EffectTest;

// Kind 1 ignores the count of 7 it is asked for. A parameter vector with y = 0 selects the short
// form of 30 particles; any other y tried here, or no vector at all, gives 90.
TEST_F(EffectKinds, Kind1SpraysAlongYOnlyInItsShortForm)
{
    // Row 3 of the transform is the spawn point (1, 2, 3); its x and z are subtracted again below
    // to get each particle's offset.
    m_stTransform.m[3][0] = 1.0f;
    m_stTransform.m[3][1] = 2.0f;
    m_stTransform.m[3][2] = 3.0f;
    const MTH_st_Vector3 stShort{1.0f, 0.0f, 1.0f};
    const MTH_st_Vector3 stLong{1.0f, 0.5f, 1.0f};
    struct Case {
        const MTH_st_Vector3* pstParameters;
        u32 ulCount;
    };
    for (const Case& c : {Case{&stShort, 30}, Case{&stLong, 90}, Case{nullptr, 90}}) {
        REN_fn_vResetEffectPool();
        Spawn(1, 7, nullptr, c.pstParameters);
        const auto v = Live();
        ASSERT_EQ(v.size(), c.ulCount);
        for (u32 i = 0; i < v.size(); ++i) {
            const f32 fDx = v[i]->m_afPosition[0] - 1.0f;
            const f32 fDz = v[i]->m_afPosition[2] - 3.0f;
            // The first 30 are the spray along y and stay exactly on the spawn point's x and z.
            // The other 60 of the long form lie on the diagonals, where both offsets are equal in
            // size.
            if (i < 30) {
                EXPECT_EQ(fDx, 0.0f) << i;
                EXPECT_EQ(fDz, 0.0f) << i;
            } else {
                EXPECT_NEAR(std::fabs(fDx), std::fabs(fDz), 1e-6f) << i;  // the four diagonal sprays
            }
            EXPECT_EQ(v[i]->m_ulLifeFrames, 1u);
            EXPECT_EQ(v[i]->m_ulFlags, REN_C_ulEffectRotating | REN_C_ulEffectFrameLife);
        }
    }
}

// The row's length is read from m[1][1] and a quad is placed every 3.5 units. Length 10 gives 10 /
// 3.5 = 2.86, so 2 quads; length 1 still gives one; 2000 would give 571 and is held at 500.
TEST_F(EffectKinds, Kind3PlacesARowOfQuadsAlongY)
{
    const MTH_st_Vector3 stParameters{1.0f, 1.0f, 1.0f};
    struct Case {
        f32 fLength;
        u32 ulCount;
    };
    for (const Case& c : {Case{10.0f, 2}, Case{1.0f, 1}, Case{2000.0f, 500}}) {
        REN_fn_vResetEffectPool();
        m_stTransform.m[1][1] = c.fLength;
        Spawn(3, 1, nullptr, &stParameters);
        const auto v = Live();
        ASSERT_EQ(v.size(), c.ulCount) << c.fLength;
        for (u32 i = 0; i < v.size() && i < 3; ++i) {
            // Each quad is moved up by its own x size, so the first one does not sit at 0 and the
            // second is 3.5 above it.
            EXPECT_FLOAT_EQ(v[i]->m_afPosition[1], 3.5f * static_cast<f32>(i) + v[i]->m_fSizeX) << c.fLength;
            EXPECT_EQ(v[i]->m_fRange, c.fLength);
            EXPECT_TRUE(v[i]->m_ulFlags & REN_C_ulEffectRangeLimit);
        }
    }
}

TEST_F(EffectKinds, Kinds0And77GiveTheDefaultQuadForTenFrames)
{
    m_stTransform.m[3][2] = 5.0f;
    for (u32 ulKind : {0u, 77u}) {
        REN_fn_vResetEffectPool();
        Spawn(ulKind, 2);
        const auto v = Live();
        ASSERT_EQ(v.size(), 2u);
        // The second of the two is checked, so the requested count and the set-up of later
        // particles are covered as well.
        const REN_st_EffectParticle* p = v[1];
        EXPECT_EQ(p->m_fLife, 1.0f);
        EXPECT_EQ(p->m_ulLifeFrames, 10u);
        EXPECT_EQ(p->m_ulFlags, REN_C_ulEffectFrameLife);
        EXPECT_EQ(p->m_fSizeX, 0.5f);
        EXPECT_EQ(p->m_fSizeY, 0.5f);
        EXPECT_EQ(p->m_fRed + p->m_fGreen + p->m_fBlue + p->m_fAlpha, 4.0f);
        EXPECT_EQ(p->m_afPosition[2], 5.0f);
        EXPECT_EQ(p->m_afPosition[3], 1.0f);
        EXPECT_EQ(p->m_afVelocity[0] + p->m_afVelocity[1] + p->m_afVelocity[2], 0.0f);
        EXPECT_EQ(p->m_fCosAngle, 1.0f);
    }
}

// The size vector's y scales the speeds, here 125 * 2 = 250. Its x and z are 0, which must leave
// the sizes as they are and not shrink them to nothing.
TEST_F(EffectKinds, ASpeedOnlySizeVectorDoublesOnlyTheSpeeds)
{
    m_stTransform.m[1][1] = 4.0f;
    const MTH_st_Vector3 stParameters{1.0f, 1.0f, 1.0f};
    const MTH_st_Vector3 stSize{0.0f, 2.0f, 0.0f};
    // The draws are not restarted between the two calls, so the life and sizes compared below must
    // not depend on them.
    Spawn(2, 1, nullptr, &stParameters);
    Spawn(2, 1, &stSize, &stParameters);
    const auto v = Live();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->m_afVelocity[1], 125.0f);
    EXPECT_EQ(v[1]->m_afVelocity[1], 250.0f);
    EXPECT_EQ(v[1]->m_fLife, v[0]->m_fLife);
    EXPECT_EQ(v[1]->m_fSizeX, v[0]->m_fSizeX);
    EXPECT_EQ(v[1]->m_fSizeY, v[0]->m_fSizeY);
}

TEST_F(EffectKinds, TheRightAngleOfItsKindsIsStoredInRadians)
{
    for (u32 ulKind : {57u, 66u, 70u, 71u}) {
        REN_fn_vResetEffectPool();
        Spawn(ulKind, 1);
        const REN_st_EffectParticle* p = Live().at(0);
        // This is a quarter turn as a float. Its sine rounds to exactly 1 and its cosine to about
        // -4.37e-8. An angle left in degrees would show at once, since the cosine of 90 radians is
        // about -0.448.
        EXPECT_EQ(p->m_fAngle, 1.5707964f) << ulKind;
        EXPECT_EQ(p->m_fSinAngle, 1.0f);
        EXPECT_NEAR(p->m_fCosAngle, -4.37e-8f, 1e-9f);
    }
}

// Every kind against itself with the same draws: brightness 2 doubles the
// colour, an alpha scale of 0.5 halves the alpha and its rate except where
// the parameter vector's y means a size.
TEST_F(EffectKinds, BrightnessAndAlphaScaleReachEveryKind)
{
    // Gives kind 3 a length to fill: two quads at 3.5 units each.
    m_stTransform.m[1][1] = 10.0f;
    const MTH_st_Vector3 stPlain{1.0f, 1.0f, 1.0f};
    // x is the brightness and y the alpha scale. For kind 1 a y of 0.5 still selects the long
    // form, so both of its calls spawn the same number.
    const MTH_st_Vector3 stScaled{2.0f, 0.5f, 1.0f};
    // Runs from 0 to one past the kind count, so values without a preset go through the common end
    // too.
    for (u32 ulKind = 0; ulKind <= REN_C_ulEffectKinds + 1; ++ulKind) {
        REN_fn_vResetEffectPool();
        // The draws restart before both calls; otherwise the two particles would differ by their
        // random values and not by the scales.
        RestartDraws();
        Spawn(ulKind, 1, nullptr, &stPlain);
        RestartDraws();
        Spawn(ulKind, 1, nullptr, &stScaled);
        const auto v = Live();
        // Kinds 1 and 3 count for themselves: compare the first of each call.
        const REN_st_EffectParticle* a = v.at(0);
        // Both calls spawn equally many, so the second one starts at the middle: index 1 for most
        // kinds, 2 for the two quads of kind 3 and 90 for kind 1.
        const REN_st_EffectParticle* b = v.at(v.size() / 2);
        EXPECT_FLOAT_EQ(b->m_fRed, 2.0f * a->m_fRed) << ulKind;
        EXPECT_FLOAT_EQ(b->m_fGreen, 2.0f * a->m_fGreen) << ulKind;
        EXPECT_FLOAT_EQ(b->m_fBlue, 2.0f * a->m_fBlue) << ulKind;
        // These kinds read the vector's y as something other than an alpha scale, so their alpha
        // and its rate must come out unchanged.
        const bool bOwnAlpha = ulKind == 1 || ulKind == 2 || ulKind == 3 || ulKind == 42;
        const f32 fAlphaScale = bOwnAlpha ? 1.0f : 0.5f;
        EXPECT_FLOAT_EQ(b->m_fAlpha, fAlphaScale * a->m_fAlpha) << ulKind;
        EXPECT_FLOAT_EQ(b->m_fAlphaRate, fAlphaScale * a->m_fAlphaRate) << ulKind;
        EXPECT_GT(a->m_fLife, 0.0f) << ulKind;
    }
}

TEST_F(EffectKinds, TheSizeKindsSpawnWithoutAParameterVectorAsWithOnes)
{
    m_stTransform.m[1][1] = 10.0f;
    const MTH_st_Vector3 stOnes{1.0f, 1.0f, 1.0f};
    for (u32 ulKind : {2u, 3u, 42u}) {
        REN_fn_vResetEffectPool();
        RestartDraws();
        Spawn(ulKind, 1, nullptr, &stOnes);
        // The live count after the first call is also the index at which the second call's
        // particles begin.
        const u32 ulWith = m_pstPool->m_ulLiveCount;
        RestartDraws();
        Spawn(ulKind, 1, nullptr, nullptr);
        const auto v = Live();
        ASSERT_EQ(v.size(), 2 * ulWith) << ulKind;
        const REN_st_EffectParticle* a = v[0];
        const REN_st_EffectParticle* b = v[ulWith];
        EXPECT_EQ(b->m_fSizeX, a->m_fSizeX) << ulKind;
        EXPECT_EQ(b->m_fSizeY, a->m_fSizeY) << ulKind;
        EXPECT_EQ(b->m_fSizeRateX, a->m_fSizeRateX) << ulKind;
        // Equality alone would also hold if both sizes were 0, so the size is checked to be
        // positive as well.
        EXPECT_GT(b->m_fSizeX, 0.0f) << ulKind;
    }
}

TEST_F(EffectKinds, TheFamiliesSetTheirModesAndFlipbooks)
{
    struct Case {
        u32 ulKind;
        u32 ulFlags;
        f32 fPeriod;
        u8 ucFrames;
    };
    const u32 kTurning = REN_C_ulEffectRotating | REN_C_ulEffectSpinAcceleration;
    const u32 kFlip = REN_C_ulEffectFlipbook | REN_C_ulEffectCrossFade;
    // The whole flag word is compared, so a bit too many fails as well as one too few. Kinds 6 and
    // 7 differ just in their low bits, 1 and 2. The rows with kFlip expect four frames and a
    // period of their own; the rest expect one frame and a period of 1.
    const Case aCases[] = {
        {6, 1 | 0x10 | 0x200 | 0x10000, 1.0f, 1},
        {7, 2 | 0x10 | 0x200 | 0x10000, 1.0f, 1},
        {5, 2 | 0x10 | 0x200 | kTurning, 1.0f, 1},
        {39, 2 | 0x10 | 0x200 | 0x20000 | kTurning, 1.0f, 1},
        {42, 2 | kTurning, 1.0f, 1},
        {15, 2 | 0x200 | kFlip | kTurning, 0.0f, 4},
        {25, 2 | 0x200 | kFlip | kTurning, 99999.0f, 4},
        {54, 1 | 0x10 | 0x200 | 0x10000 | kFlip, 1e10f, 4},
        {48, 0x10 | 0x200 | 0x30000, 1.0f, 1},
        {49, 1 | 0x10000, 1.0f, 1},
    };
    for (const Case& c : aCases) {
        REN_fn_vResetEffectPool();
        Spawn(c.ulKind, 1);
        const REN_st_EffectParticle* p = Live().at(0);
        EXPECT_EQ(p->m_ulFlags, c.ulFlags) << c.ulKind;
        EXPECT_EQ(p->m_fFlipbookPeriod, c.fPeriod) << c.ulKind;
        EXPECT_EQ(p->m_ucFrameCount, c.ucFrames) << c.ulKind;
    }
}

// The wind is set once, before the first spawn. Resetting the pool also clears it, so code that
// resets has to set the wind again afterwards.
TEST_F(EffectKinds, TheWindCarriesKind49AndAReinitialisationCalmsIt)
{
    const MTH_st_Vector3 stWind{10.0f, 0.0f, 0.0f};
    REN_fn_vSetEffectWind(&stWind);
    Spawn(49, 1);
    EXPECT_GT(Live().at(0)->m_afVelocity[0], 7.9f);
    REN_fn_vResetEffectPool();
    Spawn(49, 1);
    EXPECT_EQ(Live().at(0)->m_afVelocity[0], 0.0f);
}

}  // namespace
}  // namespace kova_test
