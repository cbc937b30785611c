// Screen sprites that script code adds from the AI task while the Draw task
// runs the display list: every one reaches the list, in the order asked,
// without a data race.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(REN_SpriteQueue, SpritesAddedDuringDrawAllReachTheList)
{
    WOR_st_World* pWorld = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pWorld, nullptr);
    constexpr u32 kSprites = 1000;
    std::vector<int> aiSprites(kSprites);
    std::atomic<bool> bDone{false};
    std::thread oScript([&] {
        for (u32 i = 0; i < kSprites; ++i)
            EXPECT_TRUE(REN_fn_bAddScreenSpriteCommand(f32(i), 0.0f, 1.0f, 1.0f, &aiSprites[i], 0));
        bDone = true;
    });
    while (!bDone)
        REN_fn_vDrawTask(pWorld);
    oScript.join();
    REN_fn_vDrawTask(pWorld);
    ASSERT_EQ(pWorld->m_stDisplayList.m_ulCount, kSprites);
    const auto* pst = ENG_fn_pArrayData<REN_st_DisplayCommand>(&pWorld->m_stDisplayList);
    for (u32 i = 0; i < kSprites; ++i)
        ASSERT_EQ(pst[i].m_pArgument, &aiSprites[i]) << i;
    WOR_fn_vDestroyWorld(pWorld);
}

}  // namespace
