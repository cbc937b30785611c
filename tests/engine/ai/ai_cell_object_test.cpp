// Cells that waits and messages keep past the call that filled them: an
// object of the store freed meanwhile is named by nothing.
#include "engine/ai/ai_cell_object.h"
#include "engine/ai/ai_conditions.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

class CellObject : public ::testing::Test {
protected:
    void SetUp() override { GAO_fn_vInitStore(); }
    void TearDown() override { GAO_fn_vFreeStore(); }
};

TEST_F(CellObject, ALiveObjectIsNamedAFreedOneAndNullAreNot)
{
    GAO_st_GameObject* pLive = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* pFreed = GAO_fn_pstNewGameObject();
    ASSERT_NE(pLive, nullptr);
    ASSERT_NE(pFreed, nullptr);
    const u32 ulFreed = Trov::PointerToCell(pFreed);
    GAO_fn_lRelease(pFreed, 0);

    EXPECT_EQ(AI_fn_pstCellObject(Trov::PointerToCell(pLive)), pLive);
    EXPECT_EQ(AI_fn_pstCellObject(ulFreed), nullptr);
    EXPECT_EQ(AI_fn_pstCellObject(0), nullptr);
    GAO_fn_lRelease(pLive, 0);
}

// A wait on "request gone" whose object cell names nothing answers gone
// without reading anything there.
TEST_F(CellObject, AWaitOnACellNamingNoObjectFindsTheRequestGone)
{
    GAO_st_GameObject* pFreed = GAO_fn_pstNewGameObject();
    ASSERT_NE(pFreed, nullptr);
    const u32 ulFreed = Trov::PointerToCell(pFreed);
    GAO_fn_lRelease(pFreed, 0);
    for (const u32 ulCell : {0u, 5u, 0x12340u, ulFreed, 0xFFFFFFFFu}) {
        u32 c[8] = {ulCell, 5, 5};
        EXPECT_EQ(AI_fn_pstCellObject(ulCell), nullptr) << ulCell;
        EXPECT_TRUE(AI_fn_bCondRequestGone(0, c)) << ulCell;
        EXPECT_TRUE(AI_fn_bCondRequestGoneAlt(0, c)) << ulCell;
    }
}

// The request an object was waited on for cannot outlive the object.
TEST_F(CellObject, ARequestOfAnObjectFreedWhileWaitedOnIsGone)
{
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    ASSERT_NE(o, nullptr);
    u32 c[3] = {Trov::PointerToCell(o), 4, 4};
    GAO_fn_lRelease(o, 0);
    EXPECT_TRUE(AI_fn_bCondRequestGone(0, c));
    EXPECT_TRUE(AI_fn_bCondRequestGoneAlt(0, c));
}

}  // namespace
}  // namespace kova_test
