// Queries of the world: included and sub-worlds, the AI's object
// collection, per-frame categories, the navigation-shape table, alpha bytes.
// They sit with physics, the highest library they use: the navigation
// shapes and blocks the table lists are physics' own.
#include "engine/ai/ai_connect.h"
#include "engine/ai/ai_context.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_world.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/objects_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kova_test {
namespace {

// The world collects its objects into the AI core's list through the table
// the core fills.
class WorldQueryTest : public WorldObjectsTest {
protected:
    void SetUp() override
    {
        AI_fn_vConnect();
        WorldObjectsTest::SetUp();
    }
    void TearDown() override
    {
        // The shapes are the test's own: the world must not release them.
        WOR_fn_vFreeSlotTable(&m_pWorld->m_stNavShapeTable);
        AI_fn_vFreeContextObjectList();
        WorldObjectsTest::TearDown();
    }
    NAV_st_NavShape* Shape(u32 ulFlags)
    {
        NAV_st_NavShape& s = m_aShapes.emplace_back();
        s.m_uwRefCount = 1;
        s.m_uwFlags = static_cast<u16>(ulFlags);
        return &m_aShapes.back();
    }

    std::vector<NAV_st_NavShape> m_aShapes = std::vector<NAV_st_NavShape>();
};

TEST_F(WorldQueryTest, IncludedAndSubWorldLists)
{
    WOR_st_World* aWorlds[3] = {};
    int aiTokens[3];
    for (u32 i = 0; i < 3; ++i) {
        aWorlds[i] = reinterpret_cast<WOR_st_World*>(&aiTokens[i]);
        ENG_fn_bArrayPushPointer(&m_pWorld->m_stIncludedWorlds, aWorlds[i]);
        ENG_fn_bArrayPushPointer(&m_pWorld->m_stSubWorlds, aWorlds[i]);
    }
    EXPECT_EQ(WOR_fn_lFindIncludedWorld(m_pWorld, aWorlds[2]), 2);
    EXPECT_EQ(WOR_fn_lFindIncludedWorld(m_pWorld, m_pWorld), -1);
    EXPECT_EQ(WOR_fn_lFindIncludedWorld(nullptr, aWorlds[0]), -1);
    // The last sub-world takes the removed one's place.
    EXPECT_EQ(WOR_fn_lRemoveSubWorld(aWorlds[0]), 0);
    EXPECT_EQ(WOR_fn_lRemoveSubWorld(aWorlds[0]), -1);
    ASSERT_EQ(m_pWorld->m_stSubWorlds.m_ulCount, 2u);
    EXPECT_EQ(ENG_fn_pArrayData<WOR_st_World*>(&m_pWorld->m_stSubWorlds)[0], aWorlds[2]);
    m_pWorld->m_stSubWorlds.m_ulCount = 0;
    m_pWorld->m_stIncludedWorlds.m_ulCount = 0;
}

TEST_F(WorldQueryTest, CollectAllGameObjectsAppendsLiveSlots)
{
    ENG_st_Array* pList = AI_fn_pstGetContextObjectList();
    int iEarlier = 0;
    ENG_fn_bArrayPushPointer(pList, &iEarlier);
    GAO_st_GameObject* apObjects[3];
    for (GAO_st_GameObject*& p : apObjects) {
        p = New();
        ASSERT_GE(WOR_fn_lObjectSlotAdd(&m_pWorld->mo_AllGameObjectTable, p, 0, 0, 0), 0);
        p->m_uwRefCount = 1;
    }
    WOR_fn_vFreeTableSlot(&m_pWorld->mo_AllGameObjectTable, 1);
    GAO_fn_lRelease(apObjects[1], 0);
    WOR_fn_vCollectAllGameObjects(m_pWorld);
    ASSERT_EQ(pList->m_ulCount, 3u);
    void** pp = ENG_fn_pArrayData<void*>(pList);
    EXPECT_EQ(pp[0], &iEarlier);  // what the list held stays
    EXPECT_EQ(pp[1], apObjects[0]);
    EXPECT_EQ(pp[2], apObjects[2]);
    WOR_fn_vCollectAllGameObjects(nullptr);
    EXPECT_EQ(pList->m_ulCount, 3u);

    // AI not connected answers no list: nothing is collected.
    const auto pfnConnected = WOR_g_stAICalls.m_pfnGetContextObjectList;
    WOR_g_stAICalls.m_pfnGetContextObjectList = ENG_C_stNoModule;
    WOR_fn_vCollectAllGameObjects(m_pWorld);
    WOR_g_stAICalls.m_pfnGetContextObjectList = pfnConnected;
    EXPECT_EQ(pList->m_ulCount, 3u);
}

TEST_F(WorldQueryTest, ForEachInCategoryStaysInsideTheArray)
{
    WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
    GAO_st_GameObject* p = Held();
    a.m_aulOffsets[5] = 7;
    a.m_aulCounts[5] = 2;
    a.m_ppObjects[7] = p;
    a.m_ppObjects[8] = p;
    a.m_ppObjects[9] = p;  // next slice
    u32 ulCalls = 0;
    const auto count = [](GAO_st_GameObject*, void* pUser) { ++*static_cast<u32*>(pUser); };
    WOR_fn_vForEachInCategory(5, count, &ulCalls);
    EXPECT_EQ(ulCalls, 2u);
    // A slice claiming more than the array holds is cut at its end.
    a.m_aulOffsets[6] = a.m_ulCapacity - 1;
    a.m_aulCounts[6] = 1000;
    a.m_ppObjects[a.m_ulCapacity - 1] = p;
    ulCalls = 0;
    WOR_fn_vForEachInCategory(6, count, &ulCalls);
    EXPECT_EQ(ulCalls, 1u);
    a.m_aulOffsets[6] = 0xFFFFFFF0u;
    WOR_fn_vForEachInCategory(6, count, &ulCalls);
    WOR_fn_vForEachInCategory(40, count, &ulCalls);
    EXPECT_EQ(ulCalls, 1u);
}

TEST_F(WorldQueryTest, CompareSlotsPutsLiveBeforeFreeThenByKey)
{
    // Without a key manager no object has a key: live slots tie.
    int a = 0, b = 0;
    void* pLive1 = &a;
    void* pLive2 = &b;
    void* pFree = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(&b) | 1);
    EXPECT_LT(WOR_fn_lCompareSlotsByKey(&pLive1, &pFree), 0);
    EXPECT_GT(WOR_fn_lCompareSlotsByKey(&pFree, &pLive1), 0);
    EXPECT_EQ(WOR_fn_lCompareSlotsByKey(&pFree, &pFree), 0);
    EXPECT_EQ(WOR_fn_lCompareSlotsByKey(&pLive1, &pLive2), 0);
}

TEST_F(WorldQueryTest, AssignSubNavShapesSortsFreeSlotsLastWhenAsked)
{
    m_aShapes.reserve(4);
    NAV_st_NavShape* a = Shape(NAV_C_uwShapeOwnGraph);
    NAV_st_NavShape* b = Shape(NAV_C_uwShapeSubShape);
    NAV_st_NavShape* c = Shape(NAV_C_uwShapeOwnGraph);
    for (NAV_st_NavShape* p : {a, b, c})
        ASSERT_GE(WOR_fn_lPtrSlotAdd(&m_pWorld->m_stNavShapeTable, p), 0);
    WOR_fn_vFreePtrSlot(&m_pWorld->m_stNavShapeTable, 0);
    auto** pp = WOR_fn_pSlots<NAV_st_NavShape*>(&m_pWorld->m_stNavShapeTable);
    m_pWorld->m_ucAutoAssignSubNavShapes = 0;
    WOR_fn_vAssignSubNavShapes(m_pWorld);
    EXPECT_TRUE(WOR_fn_bIsSlotFree(&pp[0]));  // not asked: untouched
    m_pWorld->m_ucAutoAssignSubNavShapes = 1;
    WOR_fn_vAssignSubNavShapes(m_pWorld);
    EXPECT_EQ(pp[0], b);  // no keys: the live ones keep their order
    EXPECT_EQ(pp[1], c);
    EXPECT_TRUE(WOR_fn_bIsSlotFree(&pp[2]));
    EXPECT_EQ(WOR_fn_lNavShapeIndex(m_pWorld, c), 1);
    EXPECT_EQ(WOR_fn_lNavShapeIndex(m_pWorld, a), -1);
    EXPECT_TRUE(WOR_fn_bIsWorldNavShape(b));
    EXPECT_FALSE(WOR_fn_bIsWorldNavShape(a));
    WOR_fn_vInitNavShapePaths(m_pWorld);  // shapes without path data: nothing
}

TEST_F(WorldQueryTest, NavigationQueriesFindNothingWithoutNavigationData)
{
    // Navigation gives shapes no area yet: every query answers "none".
    ASSERT_GE(WOR_fn_lPtrSlotAdd(&m_pWorld->m_stNavShapeTable, Shape(NAV_C_uwShapeOwnGraph)), 0);
    const MTH_st_Vector3 stPoint{0.0f, 0.0f, 0.0f};
    EXPECT_EQ(NAV_fn_pFindNavShapeAtPoint(&stPoint, ~0u), nullptr);
    EXPECT_EQ(WOR_fn_pFindNavShapeContaining(&stPoint, ~0u), nullptr);
    MTH_st_Vector3 stNearest{};
    EXPECT_EQ(NAV_fn_pFindNearestNavShapeEdge(&stPoint, nullptr, ~0u, 100.0f, &stNearest), nullptr);
    ENG_st_Array stCells;
    WOR_fn_vCollectNavCells(&stPoint, &stCells, ~0u);
    EXPECT_EQ(stCells.m_ulCount, 0u);
    EXPECT_EQ(WOR_fn_pCollectNavShapesByMask({0, 1}, {0, 0}, {0, 0}), nullptr);  // unmeetable
    // Masks of zero ask nothing: the navigation shape is collected.
    WOR_st_SlotTable* pAll = WOR_fn_pCollectNavShapesByMask({0, 0}, {0, 0}, {0, 0});
    ASSERT_NE(pAll, nullptr);
    EXPECT_EQ(pAll->m_ulCount, 1u);
    WOR_fn_vFreeNavShapeCollection(pAll);
}

TEST(WorldAlphaByte, ClampsAndRounds)
{
    struct Case {
        f32 fValue;
        u8 ucAlpha;
    };
    const Case aCases[] = {{1.0f, 255}, {7.0f, 255}, {0.0f, 0}, {-2.0f, 0}, {0.5f, 128}, {0.2f, 51},
                           {1.0f / 255.0f, 1}, {std::nanf(""), 0}};
    for (const Case& c : aCases)
        EXPECT_EQ(WOR_fn_ucAlphaByte(nullptr, c.fValue), c.ucAlpha) << c.fValue;
}

TEST(WorldRecordOfThree, IndexAboveTwoIsNull)
{
    WOR_st_RecordOfThree stRecord{};
    EXPECT_EQ(WOR_fn_pGetRecordOfThree(0, &stRecord), stRecord.m_aaucRecords[0]);
    EXPECT_EQ(static_cast<u8*>(WOR_fn_pGetRecordOfThree(2, &stRecord)) - static_cast<u8*>(WOR_fn_pGetRecordOfThree(0, &stRecord)), 24);
    EXPECT_EQ(WOR_fn_pGetRecordOfThree(3, &stRecord), nullptr);
    EXPECT_EQ(WOR_fn_pGetRecordOfThree(0xFFFFFFFFu, &stRecord), nullptr);
    EXPECT_EQ(WOR_fn_pGetRecordOfThree(0, nullptr), nullptr);
}

}  // namespace
}  // namespace kova_test
