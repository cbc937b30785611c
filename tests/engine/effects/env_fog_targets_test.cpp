// Fog targets: a script's target is reached linearly over a second of game
// time from where the fog was, holds against the fog curve afterwards, and
// belongs to its own record only.
#include "engine/effects/env_environment.h"
#include "engine/foundation/eng_clock.h"
#include "engine/world/wor_module_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class ENV_FogTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ENV_fn_vInitEnvironment(&m_stA);
        ENV_fn_vInitEnvironment(&m_stB);
    }
    void TearDown() override
    {
        ENV_fn_vForgetFogTargets(&m_stA);
        ENV_fn_vForgetFogTargets(&m_stB);
    }
    ENV_st_Environment m_stA{};
    ENV_st_Environment m_stB{};
};

TEST_F(ENV_FogTargets, DensityAndStartReachTheirTargetsOverASecond)
{
    m_stA.m_fFogDensity = 0.3f;
    m_stA.m_fFogStart = 100.0f;
    ENV_fn_vSetFogTargetDensityAt(&m_stA, 0.9f, 10.0);
    ENV_fn_vSetFogTargetStartAt(&m_stA, 20.0f, 10.0);
    const struct {
        f64 now;
        f32 density;
        f32 start;
    } cases[] = {
        {9.0, 0.3f, 100.0f},  // a clock before the setting counts as its start
        {10.0, 0.3f, 100.0f},
        {10.25, 0.45f, 80.0f},
        {10.5, 0.6f, 60.0f},
        {10.75, 0.75f, 40.0f},
        {11.0, 0.9f, 20.0f},
        {15.0, 0.9f, 20.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        ENV_fn_vApplyFogTargetsAt(&m_stA, c.now);
        EXPECT_NEAR(m_stA.m_fFogDensity, c.density, 1e-5f);
        EXPECT_NEAR(m_stA.m_fFogStart, c.start, 1e-4f);
    }
    // The other record has no targets.
    ENV_fn_vApplyFogTargetsAt(&m_stB, 15.0);
    EXPECT_FLOAT_EQ(m_stB.m_fFogDensity, 0.3f);
}

TEST_F(ENV_FogTargets, ColourBlendsPerComponentAndANewTargetStartsFromWhereTheFogIs)
{
    m_stA.m_ulFogColor = 0xFF000000u;
    ENV_fn_vSetFogTargetColourAt(&m_stA, 0xFFFFFFFFu, 0.0);
    ENV_fn_vApplyFogTargetsAt(&m_stA, 0.5);
    const u32 ulHalf = m_stA.m_ulFogColor;
    EXPECT_EQ(ulHalf >> 24, 0xFFu);
    for (u32 ulShift : {0u, 8u, 16u})
        EXPECT_NEAR(static_cast<int>((ulHalf >> ulShift) & 0xFF), 128, 1) << ulShift;
    // Halfway, the script turns back to black: the fog goes from grey.
    ENV_fn_vSetFogTargetColourAt(&m_stA, 0xFF000000u, 0.5);
    ENV_fn_vApplyFogTargetsAt(&m_stA, 0.5);
    EXPECT_EQ(m_stA.m_ulFogColor, ulHalf);
    ENV_fn_vApplyFogTargetsAt(&m_stA, 1.5);
    EXPECT_EQ(m_stA.m_ulFogColor, 0xFF000000u);
}

TEST_F(ENV_FogTargets, AReachedTargetHoldsAgainstTheFogCurve)
{
    // The curve's one key gives density 0.3 at every hour.
    const f64 dNow = ENG_fn_pdGetClock()->m_dTotalGameTime;
    ENV_fn_vSetFogTargetDensityAt(&m_stA, 0.05f, dNow - 2.0);
    ENV_fn_vEvaluateEnvironment(&m_stA, 0.5f);
    EXPECT_FLOAT_EQ(m_stA.m_fFogDensity, 0.05f);
    // Its initialisation drops them: the curve rules again.
    ENV_fn_vInitEnvironment(&m_stA);
    ENV_fn_vEvaluateEnvironment(&m_stA, 0.5f);
    EXPECT_FLOAT_EQ(m_stA.m_fFogDensity, 0.3f);
}

TEST_F(ENV_FogTargets, ATargetThatIsNoNumberIsRefused)
{
    m_stA.m_fFogDensity = 0.3f;
    m_stA.m_fFogStart = 5.0f;
    ENV_fn_vSetFogTargetDensityAt(&m_stA, std::numeric_limits<f32>::quiet_NaN(), 0.0);
    ENV_fn_vSetFogTargetStartAt(&m_stA, std::numeric_limits<f32>::infinity(), 0.0);
    ENV_fn_vSetFogTargetDensityAt(nullptr, 1.0f, 0.0);
    ENV_fn_vApplyFogTargetsAt(&m_stA, 5.0);
    ENV_fn_vApplyFogTargetsAt(nullptr, 5.0);
    EXPECT_FLOAT_EQ(m_stA.m_fFogDensity, 0.3f);
    EXPECT_FLOAT_EQ(m_stA.m_fFogStart, 5.0f);
}

}  // namespace
