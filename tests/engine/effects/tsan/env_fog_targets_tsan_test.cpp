// A script sets fog targets on the AI task while the renderer evaluates the
// same record: the targets' table is read and written under its lock.
#include "engine/effects/env_environment.h"
#include "engine/world/wor_module_records.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ENV_FogTargetsTsan, TargetsSetWhileTheRecordIsEvaluated)
{
    ENV_st_Environment stScript{};
    ENV_st_Environment stOther{};
    ENV_fn_vInitEnvironment(&stScript);
    ENV_fn_vInitEnvironment(&stOther);
    std::thread oScript([&] {
        for (int i = 0; i < 2000; ++i) {
            ENV_fn_vSetFogTargetDensityAt(&stOther, 0.001f * static_cast<f32>(i), i * 0.01);
            ENV_fn_vSetFogTargetColourAt(&stOther, 0xFF000000u | static_cast<u32>(i), i * 0.01);
        }
    });
    // The evaluating thread owns stScript's fields; stOther's targets are shared.
    for (int i = 0; i < 2000; ++i) {
        ENV_fn_vSetFogTargetStartAt(&stScript, static_cast<f32>(i), i * 0.01);
        ENV_fn_vApplyFogTargetsAt(&stScript, i * 0.01 + 0.5);
    }
    oScript.join();
    ENV_fn_vApplyFogTargetsAt(&stOther, 100.0);
    EXPECT_NEAR(stOther.m_fFogDensity, 1.999f, 1e-5f);
    ENV_fn_vForgetFogTargets(&stScript);
    ENV_fn_vForgetFogTargets(&stOther);
}

}  // namespace
