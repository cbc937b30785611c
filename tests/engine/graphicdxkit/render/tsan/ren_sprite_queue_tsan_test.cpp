// Screen sprites that script code adds from the AI task while the Draw task
// runs the display list: every one reaches the list, in the order asked,
// without a data race.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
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
    std::vector<MAT_st_Material*> apSprites(kSprites);
    for (MAT_st_Material*& p : apSprites) {
        p = MAT_fn_pstCreateMaterial(0);
        ASSERT_NE(p, nullptr);
        p->m_uwRefCount = 1;
    }
    std::atomic<bool> bDone{false};
    std::thread oScript([&] {
        for (u32 i = 0; i < kSprites; ++i)
            EXPECT_TRUE(REN_fn_bAddScreenSpriteCommand(f32(i), 0.0f, 1.0f, 1.0f, apSprites[i], 0));
        bDone = true;
    });
    while (!bDone)
        REN_fn_vDrawTask(pWorld);
    oScript.join();
    REN_fn_vDrawTask(pWorld);
    ASSERT_EQ(pWorld->m_stDisplayList.m_ulCount, kSprites);
    const auto* pst = ENG_fn_pArrayData<REN_st_DisplayCommand>(&pWorld->m_stDisplayList);
    for (u32 i = 0; i < kSprites; ++i)
        ASSERT_EQ(pst[i].m_pArgument, apSprites[i]) << i;
    // Each command held its material until the list let it go.
    REN_fn_vClearDisplayCommands(pWorld);
    for (MAT_st_Material* p : apSprites) {
        EXPECT_EQ(p->m_uwRefCount, 1);
        MAT_fn_lReleaseMaterial(p);
    }
    WOR_fn_vDestroyWorld(pWorld);
}

}  // namespace
