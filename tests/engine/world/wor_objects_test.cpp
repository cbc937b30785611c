// The world's viewport table.
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

class ViewportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
    }
    void TearDown() override { WOR_fn_vDestroyWorld(m_pWorld); }

    // Viewports stand in as distinct addresses: the table only keeps them.
    REN_st_Viewport* Viewport(u32 i) { return reinterpret_cast<REN_st_Viewport*>(&m_aTokens[i]); }

    WOR_st_World* m_pWorld = nullptr;
    u32 m_aTokens[20] = {};
};

TEST_F(ViewportTest, SixteenthViewportIsRefused)
{
    for (u32 i = 0; i < WOR_C_ulMaxViewports; ++i)
        ASSERT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(i)), i);
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(15)), 255);
    EXPECT_EQ(WOR_fn_pstGetViewport(m_pWorld, 14), Viewport(14));
}

TEST_F(ViewportTest, FreedIndexIsReusedFirst)
{
    for (u32 i = 0; i < 4; ++i)
        WOR_fn_ucAddViewport(m_pWorld, Viewport(i));
    m_pWorld->m_ucViewportsChanged = 0;
    ASSERT_TRUE(WOR_fn_bDeleteViewport(1, m_pWorld));
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 1);
    EXPECT_EQ(WOR_fn_pstGetViewport(m_pWorld, 1), nullptr);
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(9)), 1);
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(10)), 4);
}

TEST_F(ViewportTest, DeleteRefusesEmptyAndOutOfRangeIndices)
{
    WOR_fn_ucAddViewport(m_pWorld, Viewport(0));
    ASSERT_TRUE(WOR_fn_bDeleteViewport(0, m_pWorld));
    EXPECT_FALSE(WOR_fn_bDeleteViewport(0, m_pWorld));   // already empty
    EXPECT_FALSE(WOR_fn_bDeleteViewport(7, m_pWorld));   // never made
    EXPECT_FALSE(WOR_fn_bDeleteViewport(255, m_pWorld));
    // The index went on the free stack once only.
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(1)), 0);
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, Viewport(2)), 1);
}

TEST_F(ViewportTest, SuppressionKeepsChangedFlag)
{
    WOR_fn_ucAddViewport(m_pWorld, Viewport(0));
    m_pWorld->m_ucViewportsChanged = 0;
    WOR_g_ucSuppressViewportChange = 1;
    EXPECT_TRUE(WOR_fn_bDeleteViewport(0, m_pWorld));
    WOR_g_ucSuppressViewportChange = 0;
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 0);
}

TEST_F(ViewportTest, NullArgumentsAreRefused)
{
    EXPECT_EQ(WOR_fn_ucAddViewport(nullptr, Viewport(0)), 255);
    EXPECT_EQ(WOR_fn_ucAddViewport(m_pWorld, nullptr), 255);
    EXPECT_FALSE(WOR_fn_bDeleteViewport(0, nullptr));
    EXPECT_EQ(WOR_fn_pFirstActiveViewport(nullptr), nullptr);
}

}  // namespace
}  // namespace kova_test
