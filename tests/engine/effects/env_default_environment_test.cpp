// The default environment of an ordinary world, written through the world's
// re-initialisation table that the effects library fills when it connects.
#include "engine/effects/env_default_environment.h"

#include "engine/effects/env_connect.h"
#include "engine/world/wor_world_reinit.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

TEST(DefaultEnvironment, TheWorldsReinitialisationWritesTheOrdinaryWorldsValues)
{
    const WOR_st_ReinitCalls stSaved = WOR_fn_stReinitCalls();
    ENV_fn_vConnect();
    ASSERT_EQ(WOR_fn_stReinitCalls().m_pfnWriteDefaultEnvironment, &ENV_fn_vWriteDefaultEnvironment);

    // What a previous world left behind is overwritten, every field.
    ENV_g_stDefaultEnvironment = {0x12345678u, {-3.0f, 7.0f}, {0.5f, 99.0f}, 0};
    WOR_fn_stReinitCalls().m_pfnWriteDefaultEnvironment();

    EXPECT_EQ(ENV_g_stDefaultEnvironment.m_ulColour, 0xFF000000u);
    EXPECT_EQ(ENV_g_stDefaultEnvironment.m_afFirstPair[0], 1.0f);
    EXPECT_EQ(ENV_g_stDefaultEnvironment.m_afFirstPair[1], 0.625f);
    EXPECT_EQ(ENV_g_stDefaultEnvironment.m_afSecondPair[0], 1.0f);
    EXPECT_EQ(ENV_g_stDefaultEnvironment.m_afSecondPair[1], 0.625f);
    EXPECT_EQ(ENV_g_stDefaultEnvironment.m_ucOn, 1);
    WOR_fn_vSetReinitCalls(&stSaved);
}

}  // namespace
}  // namespace kova_test
