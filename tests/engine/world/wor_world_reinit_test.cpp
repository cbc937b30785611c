// World re-initialisation: objects made at run time leave while loaded ones
// are reset and stay, the tables are compacted and the category counts
// emptied, the exclusive AI mode is let go, and the included worlds are
// reconciled with the include keys.
#include "engine/world/wor_world_reinit.h"

#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_objects.h"
#include "tests/engine/world/objects_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kova_test {
namespace {

std::vector<std::string>& Calls()
{
    static std::vector<std::string> s;
    return s;
}

// The modules above the world and the world services, as seen by the test.
std::vector<WOR_st_World*>& MadeWorlds()
{
    static std::vector<WOR_st_World*> s;
    return s;
}

class ReinitTest : public WorldObjectsTest {
protected:
    void SetUp() override
    {
        WorldObjectsTest::SetUp();
        m_stSaved = WOR_fn_stReinitCalls();
        Calls().clear();
        WOR_st_ReinitCalls st{};
        st.m_pfnResetModulesForWorld = [](u32 ulMode) { Calls().push_back("modules " + std::to_string(ulMode)); };
        st.m_pfnLoadWorld = [](BIG_Key ulKey, void** ppSlot) {
            Calls().push_back("load " + std::to_string(ulKey));
            WOR_st_World* p = WOR_fn_pstCreateWorld(WOR_C_ulIncludableListed);
            p->m_ulWorldKey = ulKey;
            MadeWorlds().push_back(p);
            *ppSlot = p;
            return true;
        };
        st.m_pfnWaitForLoads = [] { Calls().push_back("wait"); };
        st.m_pfnRemoveIncludedWorld = [](WOR_st_World* pWorld, WOR_st_World* pIncluded) {
            Calls().push_back("remove " + std::to_string(pIncluded->m_ulWorldKey));
            auto* pp = ENG_fn_pArrayData<WOR_st_World*>(&pWorld->m_stIncludedWorlds);
            for (u32 i = 0; i < pWorld->m_stIncludedWorlds.m_ulCount; ++i)
                if (pp[i] == pIncluded)
                    pp[i] = pp[--pWorld->m_stIncludedWorlds.m_ulCount];
        };
        st.m_pfnFreeWorld = [](WOR_st_World* p) { Calls().push_back("free " + std::to_string(p->m_ulWorldKey)); };
        WOR_fn_vSetReinitCalls(&st);
    }
    void TearDown() override
    {
        WOR_fn_vSetReinitCalls(&m_stSaved);
        // The lists hold borrowed records: empty them before the world goes.
        m_pWorld->m_stSubWorlds.m_ulCount = 0;
        m_pWorld->m_stIncludedWorlds.m_ulCount = 0;
        for (WOR_st_World* p : MadeWorlds())
            WOR_fn_vDestroyWorld(p);
        MadeWorlds().clear();
        WorldObjectsTest::TearDown();
    }
    GAO_st_GameObject* Inserted(u8 ucGroup)
    {
        GAO_st_GameObject* p = Held();
        WOR_fn_vInsertGameObject(p, m_pWorld, ucGroup, 0);
        return p;
    }
    WOR_st_World* World(u32 ulKey)
    {
        WOR_st_World* p = WOR_fn_pstCreateWorld(WOR_C_ulIncludableListed);
        p->m_ulWorldKey = ulKey;
        MadeWorlds().push_back(p);
        return p;
    }
    static void Keys(ENG_st_Array* pList, std::initializer_list<u32> keys)
    {
        for (u32 k : keys)
            ENG_fn_pArrayPush(pList, sizeof(u32), &k);
    }
    static std::vector<u32> KeysOf(const ENG_st_Array& stList)
    {
        std::vector<u32> v;
        for (u32 i = 0; i < stList.m_ulCount; ++i)
            v.push_back(ENG_fn_pArrayData<WOR_st_World*>(&stList)[i]->m_ulWorldKey);
        std::sort(v.begin(), v.end());
        return v;
    }
    // Every entry before the table's end is live and its object points back.
    static void ExpectCompact(const WOR_st_SlotTable& t, u16 GAO_st_GameObject::*pIndex)
    {
        EXPECT_EQ(t.m_ulFreeCount, 0u);
        for (u32 i = 0; i < t.m_ulCount; ++i) {
            const auto& stSlot = WOR_fn_pSlots<const WOR_st_ObjectSlot>(&t)[i];
            ASSERT_FALSE(WOR_fn_bIsSlotFree(&stSlot)) << i;
            EXPECT_EQ(static_cast<GAO_st_GameObject*>(stSlot.m_pObject)->*pIndex, i);
        }
    }

    WOR_st_ReinitCalls m_stSaved{};
};

TEST_F(ReinitTest, ScriptObjectLeavesWhileLoadedObjectsAreResetAndStay)
{
    GAO_st_GameObject* pLoaded = Inserted(WOR_C_ucActiveGroup);
    GAO_st_GameObject* pText = Inserted(WOR_C_ucActiveGroup);
    GAO_st_GameObject* pOther = Inserted(WOR_C_ucActiveGroup);
    pText->m_uwStateFlags |= GAO_C_uwState0004;
    pLoaded->m_ucModeFlags |= GAO_C_ucModeExclusiveAI;

    WOR_fn_vReinitializeWorldState(m_pWorld, 0, 0);

    EXPECT_EQ(pText->m_ucInWorldCount, 0);
    EXPECT_EQ(pText->m_ucActivityFlags & 0x18, 0x18);
    EXPECT_EQ(pLoaded->m_ucInWorldCount, 1);
    EXPECT_EQ(pLoaded->m_ucModeFlags & GAO_C_ucModeExclusiveAI, 0);  // its reset ran
    const WOR_st_SlotTable& t = m_pWorld->mo_ActiveGameObjectTable;
    ASSERT_EQ(t.m_ulCount, 2u);
    ExpectCompact(t, &GAO_st_GameObject::m_uwActivityIndex);
    for (GAO_st_GameObject* p : {pLoaded, pOther})
        EXPECT_EQ(WOR_fn_pSlots<WOR_st_ObjectSlot>(&t)[p->m_uwActivityIndex].m_pObject, p);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"modules 0"}));
}

// A world started again draws every limb its objects let go of, in every
// table the objects wait in.
TEST_F(ReinitTest, EveryObjectDrawsItsLetGoLimbsAgain)
{
    GAO_st_GameObject* pActive = Held(GAO_C_ulVisual);
    GAO_st_GameObject* pNeverActive = Held(GAO_C_ulVisual);
    pNeverActive->m_uwStateFlags |= GAO_C_uwStateNeverActive;
    for (GAO_st_GameObject* p : {pActive, pNeverActive}) {
        ASSERT_NE(p->m_pstVisual, nullptr);
        WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
        GAO_fn_vMarkShrunkBone(p->m_pstVisual, 3, true);
    }

    WOR_fn_vReinitializeWorldState(m_pWorld, 0, 0);

    EXPECT_FALSE(GAO_fn_bAnyShrunkBone(pActive->m_pstVisual)) << "active table";
    EXPECT_FALSE(GAO_fn_bAnyShrunkBone(pNeverActive->m_pstVisual)) << "never-active table";
}

TEST_F(ReinitTest, TablesHaveNoHolesAndCategoryCountsAreZero)
{
    std::vector<GAO_st_GameObject*> ap;
    for (u8 ucGroup : {WOR_C_ucActiveGroup, WOR_C_ucActiveGroup, WOR_C_ucActiveGroup, u8(0), u8(0), u8(0)})
        ap.push_back(Inserted(ucGroup));
    WOR_fn_lRemoveGameObject(ap[1], m_pWorld);
    WOR_fn_lRemoveGameObject(ap[4], m_pWorld);
    ASSERT_GT(m_pWorld->mo_ActiveGameObjectTable.m_ulFreeCount + m_pWorld->mao_InactiveGameObjectTable.m_ulFreeCount,
              0u);
    m_pWorld->m_stCategoryArray.m_aulCounts[3] = 5;
    m_pWorld->m_stCategoryArray.m_aulOffsets[4] = 9;
    m_pWorld->m_stVisibleArray.m_aulCounts[0] = 2;

    WOR_fn_vReinitializeWorldState(m_pWorld, 1, 0);

    ExpectCompact(m_pWorld->mo_ActiveGameObjectTable, &GAO_st_GameObject::m_uwActivityIndex);
    ExpectCompact(m_pWorld->mao_InactiveGameObjectTable, &GAO_st_GameObject::m_uwActivityIndex);
    EXPECT_EQ(m_pWorld->mo_ActiveGameObjectTable.m_ulCount, 2u);
    EXPECT_EQ(m_pWorld->mao_InactiveGameObjectTable.m_ulCount, 2u);
    for (const WOR_st_ObjectArray* pArray : {&m_pWorld->m_stCategoryArray, &m_pWorld->m_stVisibleArray})
        for (u32 i = 0; i < 32; ++i) {
            EXPECT_EQ(pArray->m_aulCounts[i], 0u);
            EXPECT_EQ(pArray->m_aulOffsets[i], 0u);
        }
}

TEST_F(ReinitTest, ExclusiveModeIsOffAfterTheNextComputeActivation)
{
    GAO_st_GameObject* p = Inserted(WOR_C_ucActiveGroup);
    ASSERT_TRUE(WOR_fn_bSetExclusiveAIMode(m_pWorld, true, p, 0));
    GAO_fn_vComputeActivation(m_pWorld);
    ASSERT_EQ(m_pWorld->m_ucExclusiveAIMode, 1);

    WOR_fn_vReinitializeWorldState(m_pWorld, 0, 0);
    EXPECT_EQ(m_pWorld->m_ulExclusivePending, 2u);
    EXPECT_EQ(m_pWorld->m_ulExclusiveReleaseMask, 0xFFFFFFFFu);
    EXPECT_EQ(m_pWorld->m_stExclusiveList.m_ulCount, 0u);
    GAO_fn_vComputeActivation(m_pWorld);
    EXPECT_EQ(m_pWorld->m_ucExclusiveAIMode, 0);
}

TEST_F(ReinitTest, ReconciliationLoadsMissingKeysAndFreesWorldsNoLongerNamed)
{
    // Include keys: 10, 11 and none in the first list, 12 and 13 in the second.
    Keys(&m_pWorld->m_stSubWorldKeys, {10, 11, 0xFFFFFFFF});
    Keys(&m_pWorld->m_stSubWorldKeys2, {12, 13});
    // Loaded: 10 (still named) and 20 (no longer). Included: 12 (named in the
    // second list) and 30 (no longer).
    for (u32 k : {10u, 20u})
        ENG_fn_bArrayPushPointer(&m_pWorld->m_stSubWorlds, World(k));
    for (u32 k : {12u, 30u})
        ENG_fn_bArrayPushPointer(&m_pWorld->m_stIncludedWorlds, World(k));

    WOR_fn_vReconcileIncludedWorlds(m_pWorld);

    EXPECT_EQ(Calls(), (std::vector<std::string>{"load 11", "load 13", "wait", "remove 30", "free 20"}));
    EXPECT_EQ(KeysOf(m_pWorld->m_stSubWorlds), (std::vector<u32>{10, 11, 13}));
    EXPECT_EQ(KeysOf(m_pWorld->m_stIncludedWorlds), (std::vector<u32>{12}));

    // Within the re-initialisation the worlds the second list names are
    // included, not kept as loaded worlds.
    Calls().clear();
    WOR_fn_vReinitializeWorldState(m_pWorld, 0, 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"modules 0"}));
    EXPECT_EQ(KeysOf(m_pWorld->m_stSubWorlds), (std::vector<u32>{10, 11}));
}

TEST_F(ReinitTest, IncludableWorldNeitherResetsModulesNorReconciles)
{
    WOR_st_World* pIncludable = World(40);
    Keys(&pIncludable->m_stSubWorldKeys, {41});
    WOR_fn_vReinitializeWorldState(pIncludable, 0, 1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(pIncludable->m_stSubWorlds.m_ulCount, 0u);
}

// Every live shape of the world is reset, with its graph when it owns one;
// a null entry is marked free.
TEST_F(ReinitTest, NavigationShapesAreResetAndNullEntriesFreed)
{
    static NAV_st_NavShape s_astShapes[2] = {};
    s_astShapes[0].m_uwFlags = NAV_C_uwShapeOwnGraph;
    s_astShapes[1].m_uwFlags = NAV_C_uwShapeSubShape;
    WOR_st_SlotTable* pTable = &m_pWorld->m_stNavShapeTable;
    WOR_fn_lPtrSlotAdd(pTable, &s_astShapes[0]);
    WOR_fn_lPtrSlotAdd(pTable, nullptr);
    WOR_fn_lPtrSlotAdd(pTable, &s_astShapes[1]);
    WOR_st_ReinitCalls st = WOR_fn_stReinitCalls();
    st.m_pfnResetNavShape = [](NAV_st_NavShape* p, bool bGraph) {
        Calls().push_back("shape " + std::to_string(p - s_astShapes) + (bGraph ? " graph" : ""));
    };
    WOR_fn_vSetReinitCalls(&st);
    Calls().clear();
    WOR_fn_vReinitializeWorldState(m_pWorld, 0, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"modules 0", "shape 0 graph", "shape 1"}));
    EXPECT_TRUE(WOR_fn_bIsSlotFree(WOR_fn_pSlots<NAV_st_NavShape*>(pTable) + 1));
    // The shapes are the test's: the world lets go of them unreleased.
    std::memset(pTable->m_pSlots, 0, sizeof(void*) * pTable->m_ulCount);
    pTable->m_ulCount = pTable->m_ulFreeCount = pTable->m_ulHoleCount = pTable->m_ulHighWater = 0;
}


// The default environment is written for an ordinary world only, between the
// modules' reset and the objects' resets.
TEST_F(ReinitTest, OnlyAnOrdinaryWorldWritesTheDefaultEnvironment)
{
    WOR_st_ReinitCalls st = WOR_fn_stReinitCalls();
    st.m_pfnWriteDefaultEnvironment = [] { Calls().push_back("default environment"); };
    WOR_fn_vSetReinitCalls(&st);

    WOR_fn_vReinitializeWorldState(World(40), 0, 0);
    EXPECT_TRUE(Calls().empty());

    WOR_fn_vReinitializeWorldState(m_pWorld, 0, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"modules 0", "default environment"}));
}

}  // namespace
}  // namespace kova_test
