// The navigation-shape table sorted by the big-file keys of its shapes.
#include "engine/foundation/loa_big_fixture.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_world.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_world.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

// Checks that the navigation-shape slot table of a world ends up ordered by the big-file keys of
// the shapes it points at. SetUp opens a file with three keys and creates a world; Listed then
// adds shapes that the fixture itself holds, some of them tied to a key. TearDown has to break
// both links, key to shape and slot to shape, before the world is destroyed.
class NavShapeKeys : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        KovaTools::BigFileWriter w;
        for (u32 key : {0x30u, 0x10u, 0x20u})
            w.Add(key, 3001, Text("shape"));
        ASSERT_TRUE(OpenMain(w));
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
    }
    void TearDown() override
    {
        for (NAV_st_NavShape& s : m_aShapes)
            BIG_fn_bForgetObject(&s);
        WOR_fn_vFreeSlotTable(&m_pWorld->m_stNavShapeTable);  // the shapes are the test's
        WOR_fn_vDestroyWorld(m_pWorld);
        BigFileTest::TearDown();
    }
    // Shape i listed in the table, recorded as the object of a key (0: none).
    NAV_st_NavShape* Listed(u32 i, BIG_Key key)
    {
        m_aShapes[i] = NAV_st_NavShape{};
        m_aShapes[i].m_uwRefCount = 1;
        m_aShapes[i].m_uwFlags = NAV_C_uwShapeOwnGraph;
        if (key) {
            EXPECT_TRUE(BIG_fn_bSetLoadedObject(BIG_fn_lKeyToIndex(key), &m_aShapes[i]));
        }
        EXPECT_GE(WOR_fn_lPtrSlotAdd(&m_pWorld->m_stNavShapeTable, &m_aShapes[i]), 0);
        return &m_aShapes[i];
    }

    WOR_st_World* m_pWorld = nullptr;
    NAV_st_NavShape m_aShapes[5] = {};
};

TEST_F(NavShapeKeys, SortedByKeyThenUnkeyedThenFree)
{
    NAV_st_NavShape* pNoKey = Listed(0, 0);
    NAV_st_NavShape* p30 = Listed(1, 0x30);
    Listed(2, 0);  // freed below
    NAV_st_NavShape* p10 = Listed(3, 0x10);
    NAV_st_NavShape* p20 = Listed(4, 0x20);
    // Leaves a hole instead of shortening the table: the count checked below is still 5.
    WOR_fn_vFreePtrSlot(&m_pWorld->m_stNavShapeTable, 2);
    // The comparison takes the addresses of two slots, not the shapes themselves, as a sort
    // callback does.
    EXPECT_LT(WOR_fn_lCompareSlotsByKey(&p10, &p20), 0);
    EXPECT_GT(WOR_fn_lCompareSlotsByKey(&pNoKey, &p30), 0);

    // Slots listed as none, 0x30, freed, 0x10, 0x20 come out as 0x10, 0x20, 0x30, none, freed.
    WOR_fn_vAssignSubNavShapes(m_pWorld);
    auto** pp = WOR_fn_pSlots<NAV_st_NavShape*>(&m_pWorld->m_stNavShapeTable);
    ASSERT_EQ(m_pWorld->m_stNavShapeTable.m_ulCount, 5u);
    EXPECT_EQ(pp[0], p10);
    EXPECT_EQ(pp[1], p20);
    EXPECT_EQ(pp[2], p30);
    EXPECT_EQ(pp[3], pNoKey);
    EXPECT_TRUE(WOR_fn_bIsSlotFree(&pp[4]));
}

}  // namespace
}  // namespace kova_test
