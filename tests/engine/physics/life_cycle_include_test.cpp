// Inclusion of an includable world's objects in another world, and their
// removal.
// The physics keeps these tests: included objects bring their dynamics,
// made and freed through the physics module (PHY_fn_vConnect).
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_shape.h"
#include "engine/physics/phy_connect.h"
#include "engine/world/gao_identity.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_objects.h"
#include "tests/engine/world/life_cycle_probe.h"
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <new>

namespace kova_test {
namespace {

using life_cycle_probe::Call;
using life_cycle_probe::LifeCycleTest;

// The world builds, and lets go of, its navigation through the physics
// module.
class LifeCycleInclude : public LifeCycleTest {
protected:
    void SetUp() override
    {
        PHY_fn_vConnect();
        LifeCycleTest::SetUp();
    }
    void TearDown() override
    {
        LifeCycleTest::TearDown();
        for (WOR_st_Bank* bank : m_Banks)
            ENG_fn_vAlignedFree16(bank);
    }
    // A bank the test keeps alive with a reference of its own.
    WOR_st_Bank* Bank(u16 index)
    {
        auto* bank = static_cast<WOR_st_Bank*>(ENG_fn_pAlignedAlloc16(sizeof(WOR_st_Bank)));
        new (bank) WOR_st_Bank();
        bank->m_uwFlags = index;
        bank->m_uwRefCount = 1;
        m_Banks.push_back(bank);
        return bank;
    }
    static const MTH_st_Vector3& Position(GAO_st_GameObject* object) { return *GAO_fn_pstGetPosition(object); }

    std::vector<WOR_st_Bank*> m_Banks;
};

// The inclusion offset of the world's new slot moves each object once,
// whether or not the including world is the current one.
TEST_F(LifeCycleInclude, IncludeSetsStatesFourThenFiveAndAddsTheInclusionOffset)
{
    for (bool current : {true, false}) {
        WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
        WOR_st_World* included = World(WOR_C_ulIncludableOnRequest, 0x200);
        GAO_st_GameObject* positioned = Object(included, GAO_C_ulPlacement, {1, 2, 3});
        GAO_st_GameObject* matrix = Object(included, GAO_C_ulPlacement | GAO_C_ulMatrix, {-1, -2, -3});
        GAO_st_GameObject* kept = Object(included, GAO_C_ulPlacement | GAO_C_ulSecondPlacement, {5, 5, 5});
        AddSubWorld(main, included);
        main->m_astInclusionOffsets[0] = {10, 20, 30};
        WOR_g_CurrentWorld = current ? main : nullptr;
        std::vector<u32> seen;
        Rec().Start([&](const Call& c) {
            if (c.m_Step == "WOR_fn_vAfterLoadInitGameObject")
                seen.push_back(included->m_ulState);
        });

        ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 1, 0), 0);
        EXPECT_EQ(seen, std::vector<u32>(3, WOR_C_ulStateIncluding)) << current;
        EXPECT_EQ(included->m_ulState, WOR_C_ulStateIncluded);
        EXPECT_EQ(main->m_stSubWorlds.m_ulCount, 0u);
        ASSERT_EQ(main->m_stIncludedWorlds.m_ulCount, 1u);
        EXPECT_EQ(Position(positioned).x, 11.0f);
        EXPECT_EQ(Position(positioned).z, 33.0f);
        EXPECT_EQ(Position(matrix).y, 18.0f);
        EXPECT_EQ(GAO_fn_pstGetSecondPosition(kept)->x, 15.0f);
        // Inserted into the active and visible groups, with the table's
        // reference.
        EXPECT_EQ(positioned->m_ucInWorldCount, 1);
        EXPECT_EQ(positioned->m_ucTableGroups & 0x0F, 14);
        EXPECT_EQ(positioned->m_uwRefCount, 2);

        // A second inclusion changes nothing.
        EXPECT_EQ(WOR_fn_lAddIncludedWorld(main, included, 1, 0), 0);
        EXPECT_EQ(main->m_stIncludedWorlds.m_ulCount, 1u);
        EXPECT_EQ(Position(positioned).x, 11.0f);
        EXPECT_EQ(positioned->m_uwRefCount, 2);
        WOR_g_CurrentWorld = nullptr;
        WOR_fn_vFreeWorld(main, nullptr, 0, 0);
    }
}

TEST_F(LifeCycleInclude, ADeferredInclusionOnlyListsTheObjects)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* included = World(WOR_C_ulIncludableListed, 0x200);
    GAO_st_GameObject* object = Object(included);
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 1, 1), 0);
    EXPECT_EQ(WOR_fn_lFindObjectSlot(&main->mo_AllGameObjectTable, object), 0);
    EXPECT_EQ(object->m_uwRefCount, 2);
    EXPECT_EQ(object->m_ucInWorldCount, 0);
    EXPECT_EQ(main->mo_ActiveGameObjectTable.m_ulCount, 0u);
    EXPECT_NE(Rec().Find("NAV_fn_vBuildWorldNavigation", main), -1);
}

TEST_F(LifeCycleInclude, NullObjectEntriesAreMarkedFreeAndCountedAsHolesBelowTheMark)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* included = World(WOR_C_ulIncludableListed, 0x200);
    WOR_st_SlotTable* table = &included->mo_AllGameObjectTable;
    WOR_fn_lObjectSlotAdd(table, nullptr, 0, 0, 0);
    Object(included);
    WOR_fn_lObjectSlotAdd(table, nullptr, 0, 0, 0);
    table->m_ulHighWater = 2;
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 0, 1), 0);
    auto* slots = WOR_fn_pSlots<WOR_st_ObjectSlot>(table);
    EXPECT_TRUE(WOR_fn_bIsSlotFree(&slots[0]));
    EXPECT_FALSE(WOR_fn_bIsSlotFree(&slots[1]));
    EXPECT_TRUE(WOR_fn_bIsSlotFree(&slots[2]));
    EXPECT_EQ(table->m_ulFreeCount, 2u);
    EXPECT_EQ(table->m_ulHoleCount, 1u);
    EXPECT_EQ(main->mo_AllGameObjectTable.m_ulCount, 1u);
}

TEST_F(LifeCycleInclude, TheSixtyFifthWorldIsNotIncluded)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    for (u32 i = 0; i < WOR_C_ulMaxIncludedWorlds; ++i) {
        WOR_st_World* included = WOR_fn_pstCreateWorld(WOR_C_ulIncludableOnRequest);
        included->m_uwRefCount = 1;
        ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 0, 0), 0);
    }
    WOR_st_World* extra = World(WOR_C_ulIncludableOnRequest, 0x200);
    AddSubWorld(main, extra);
    EXPECT_EQ(WOR_fn_lAddIncludedWorld(main, extra, 0, 0), -1);
    EXPECT_EQ(extra->m_ulState, WOR_C_ulStateLoaded);
    EXPECT_EQ(main->m_stIncludedWorlds.m_ulCount, WOR_C_ulMaxIncludedWorlds);
    EXPECT_EQ(main->m_stSubWorlds.m_ulCount, 1u);
    EXPECT_EQ(WOR_fn_lAddIncludedWorld(nullptr, extra, 0, 0), -1);
    EXPECT_EQ(WOR_fn_lAddIncludedWorld(main, nullptr, 0, 0), -1);
}

// A world whose list of included worlds cannot take one more (no memory
// for it) includes nothing and says so: an inclusion it did not list could
// never be removed again.
TEST_F(LifeCycleInclude, AnInclusionThatCannotBeListedChangesNothing)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* included = World(WOR_C_ulIncludableOnRequest, 0x200);
    GAO_st_GameObject* object = Object(included, GAO_C_ulPlacement, {1, 2, 3});
    AddSubWorld(main, included);
    main->m_astInclusionOffsets[0] = {10, 20, 30};
    const ENG_st_ArrayStorage noMemory{[](u32) -> void* { return nullptr; }, [](void*) {}};
    ENG_fn_vSetArrayStorage(&noMemory);
    const s32 result = WOR_fn_lAddIncludedWorld(main, included, 1, 0);
    ENG_fn_vSetArrayStorage(nullptr);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(main->m_stIncludedWorlds.m_ulCount, 0u);
    EXPECT_EQ(included->m_ulState, WOR_C_ulStateLoaded);
    EXPECT_EQ(main->m_stSubWorlds.m_ulCount, 1u);
    EXPECT_EQ(Position(object).x, 1.0f);
    EXPECT_EQ(object->m_ucInWorldCount, 0);
    EXPECT_EQ(object->m_uwRefCount, 1);
    // Once the list can grow, the same inclusion goes through.
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 1, 0), 0);
    EXPECT_EQ(Position(object).x, 11.0f);
    EXPECT_EQ(object->m_ucInWorldCount, 1);
}

TEST_F(LifeCycleInclude, BanksAreSharedAndAReplacedBankGoes)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* included = World(WOR_C_ulIncludableOnRequest, 0x200);
    WOR_st_Bank* shared = Bank(3);
    WOR_st_Bank* own = Bank(5);
    WOR_st_Bank* replacing = Bank(5);
    included->m_apstBanks[3] = shared;
    included->m_apstBanks[5] = replacing;
    main->m_apstBanks[5] = own;
    main->m_aucBankCounters[5] = 2;
    own->m_uwRefCount = 3;  // the test's and the slot's two
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 0, 0), 0);
    EXPECT_EQ(main->m_apstBanks[3], shared);
    EXPECT_EQ(main->m_aucBankCounters[3], 1);
    EXPECT_EQ(shared->m_uwRefCount, 2);
    EXPECT_EQ(main->m_apstBanks[5], replacing);
    EXPECT_EQ(main->m_aucBankCounters[5], 1);
    EXPECT_EQ(own->m_uwRefCount, 1);

    WOR_fn_vRemoveIncludedWorld(main, included);
    EXPECT_EQ(main->m_apstBanks[3], nullptr);
    EXPECT_EQ(main->m_aucBankCounters[3], 0);
    EXPECT_EQ(shared->m_uwRefCount, 1);
    EXPECT_EQ(replacing->m_uwRefCount, 1);
    included->m_apstBanks[3] = included->m_apstBanks[5] = nullptr;
}

// An included bank whose count is full is gone without: an empty slot stays
// empty, a slot with a bank of its own keeps it, and no count moves on the
// way in or out.
TEST_F(LifeCycleInclude, ABankWhoseCountIsFullLeavesTheSlotAsItWas)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* included = World(WOR_C_ulIncludableOnRequest, 0x200);
    WOR_st_Bank* full = Bank(3);
    WOR_st_Bank* fullReplacing = Bank(5);
    WOR_st_Bank* own = Bank(5);
    included->m_apstBanks[3] = full;
    included->m_apstBanks[5] = fullReplacing;
    full->m_uwRefCount = 0xFFFF;
    fullReplacing->m_uwRefCount = 0xFFFF;
    main->m_apstBanks[5] = own;
    main->m_aucBankCounters[5] = 2;
    own->m_uwRefCount = 3;  // the test's and the slot's two
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 0, 0), 0);
    EXPECT_EQ(main->m_apstBanks[3], nullptr);
    EXPECT_EQ(main->m_aucBankCounters[3], 0);
    EXPECT_EQ(main->m_apstBanks[5], own);
    EXPECT_EQ(main->m_aucBankCounters[5], 2);
    EXPECT_EQ(own->m_uwRefCount, 3);
    EXPECT_EQ(full->m_uwRefCount, 0xFFFF);
    EXPECT_EQ(fullReplacing->m_uwRefCount, 0xFFFF);

    WOR_fn_vRemoveIncludedWorld(main, included);
    EXPECT_EQ(main->m_apstBanks[5], own);
    EXPECT_EQ(main->m_aucBankCounters[5], 2);
    EXPECT_EQ(own->m_uwRefCount, 3);
    EXPECT_EQ(full->m_uwRefCount, 0xFFFF);
    EXPECT_EQ(fullReplacing->m_uwRefCount, 0xFFFF);
    included->m_apstBanks[3] = included->m_apstBanks[5] = nullptr;
}

// The including world's slot already holds the bank the included world
// brings, and the bank's count is full: the inclusion goes without, so its
// removal must not let go of the world's own holder.
TEST_F(LifeCycleInclude, ARefusedBankLeavesTheIncludingWorldItsOwnHolder)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* included = World(WOR_C_ulIncludableOnRequest, 0x200);
    WOR_st_Bank* shared = Bank(3);
    main->m_apstBanks[3] = included->m_apstBanks[3] = shared;
    main->m_aucBankCounters[3] = 1;
    shared->m_uwRefCount = 0xFFFF;
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 0, 0), 0);
    EXPECT_EQ(main->m_aucBankCounters[3], 1);
    EXPECT_EQ(shared->m_uwRefCount, 0xFFFF);

    WOR_fn_vRemoveIncludedWorld(main, included);
    EXPECT_EQ(main->m_apstBanks[3], shared);
    EXPECT_EQ(main->m_aucBankCounters[3], 1);
    EXPECT_EQ(shared->m_uwRefCount, 0xFFFF);
    main->m_apstBanks[3] = included->m_apstBanks[3] = nullptr;
    main->m_aucBankCounters[3] = 0;
}

// A shape both worlds list: the including world's own entry and holder
// outlive the inclusion's removal, whether the inclusion held the shape or
// its full count refused it.
TEST_F(LifeCycleInclude, AShapeBothWorldsListKeepsTheIncludingWorldsEntry)
{
    struct Case {
        const char* what;
        u32 ulKey;
        u16 uwStart;
    };
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    for (const Case& c : {Case{"room for the inclusion", 0x200, 2}, Case{"a full count", 0x300, 0xFFFF}}) {
        SCOPED_TRACE(c.what);
        WOR_st_World* included = World(WOR_C_ulIncludableOnRequest, c.ulKey);
        NAV_st_NavShape* shared = NAV_fn_pCreateNavShape();
        WOR_fn_lPtrSlotAdd(&main->m_stNavShapeTable, shared);
        WOR_fn_lPtrSlotAdd(&included->m_stNavShapeTable, shared);
        shared->m_uwRefCount = c.uwStart;
        ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 0, 0), 0);
        WOR_fn_vRemoveIncludedWorld(main, included);

        u32 ulListed = 0;
        void* const* slots = WOR_fn_pSlots<void*>(&main->m_stNavShapeTable);
        for (u32 i = 0; i < main->m_stNavShapeTable.m_ulCount; ++i)
            ulListed += slots[i] == shared;
        EXPECT_EQ(ulListed, 1u);
        EXPECT_EQ(shared->m_uwRefCount, c.uwStart);
        shared->m_uwRefCount = u16(ulListed + 1);  // what the two worlds' frees give back
    }
}

// An object the including world activates of its own that the included world
// activates too, with another word: the removal takes the inclusion's entry
// and leaves the world's entry and word.
TEST_F(LifeCycleInclude, AnObjectBothWorldsActivateKeepsTheIncludingWorldsEntry)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* included = World(WOR_C_ulIncludableOnRequest, 0x200);
    int object = 0;
    int other = 0;
    auto* own = static_cast<WOR_st_Activator*>(ENG_fn_pArrayPushRaw(&main->m_stActivators, sizeof(WOR_st_Activator)));
    *own = WOR_st_Activator{&object, 7u};
    for (const WOR_st_SettingsActivator entry : {WOR_st_SettingsActivator{&object, 2.0f},
                                                 WOR_st_SettingsActivator{&other, 0.5f}})
        *static_cast<WOR_st_SettingsActivator*>(
            ENG_fn_pArrayPushRaw(&included->m_stSettingsActivators, sizeof(WOR_st_SettingsActivator))) = entry;
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 0, 0), 0);
    ASSERT_EQ(main->m_stActivators.m_ulCount, 3u);

    WOR_fn_vRemoveIncludedWorld(main, included);
    ASSERT_EQ(main->m_stActivators.m_ulCount, 1u);
    const WOR_st_Activator& kept = ENG_fn_pArrayData<WOR_st_Activator>(&main->m_stActivators)[0];
    EXPECT_EQ(kept.m_pObject, &object);
    EXPECT_EQ(kept.m_ulWord, 7u);
}

TEST_F(LifeCycleInclude, RemoveTakesTheObjectsOutAndListsTheWorldAsASubWorldAgain)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* included = World(WOR_C_ulIncludableOnRequest, 0x200);
    GAO_st_GameObject* object = Object(included);
    // Each world's table holds its shape; the world's free releases it.
    NAV_st_NavShape* own = NAV_fn_pCreateNavShape();
    NAV_st_NavShape* shape = NAV_fn_pCreateNavShape();
    WOR_fn_lPtrSlotAdd(&main->m_stNavShapeTable, own);
    WOR_fn_lPtrSlotAdd(&included->m_stNavShapeTable, shape);
    auto* activator = static_cast<WOR_st_SettingsActivator*>(
        ENG_fn_pArrayPushRaw(&included->m_stSettingsActivators, sizeof(WOR_st_SettingsActivator)));
    *activator = WOR_st_SettingsActivator{object, 1.5f};
    WOR_g_CurrentWorld = main;
    main->m_astInclusionOffsets[0] = {1, 1, 1};
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 1, 0), 0);
    ASSERT_EQ(main->m_stActivators.m_ulCount, 1u);
    ASSERT_EQ(main->m_stNavShapeTable.m_ulCount, 2u);
    EXPECT_EQ(shape->m_uwRefCount, 2);

    std::vector<u32> seen;
    Rec().Start([&](const Call& c) {
        if (c.m_Step == "WOR_fn_lRemoveGameObject")
            seen.push_back(included->m_ulState);
    });
    WOR_fn_vRemoveIncludedWorld(main, included);
    // Being removed until the request service has run a frame without it.
    EXPECT_EQ(seen, std::vector<u32>{WOR_C_ulStateRemoving});
    EXPECT_EQ(included->m_ulState, WOR_C_ulStateRemoving);
    EXPECT_EQ(object->m_ucInWorldCount, 0);
    EXPECT_EQ(object->m_uwRefCount, 1);
    // Out of the active table (the navigation build's table pass may have
    // compacted the slot it left).
    const auto* slots = WOR_fn_pSlots<WOR_st_ObjectSlot>(&main->mo_ActiveGameObjectTable);
    for (u32 i = 0; i < main->mo_ActiveGameObjectTable.m_ulCount; ++i)
        EXPECT_TRUE(WOR_fn_bIsSlotFree(&slots[i]) || slots[i].m_pObject != object);
    EXPECT_EQ(main->m_stIncludedWorlds.m_ulCount, 0u);
    ASSERT_EQ(main->m_stSubWorlds.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<WOR_st_World*>(&main->m_stSubWorlds)[0], included);
    EXPECT_EQ(main->m_astInclusionOffsets[0].x, 0.0f);
    EXPECT_EQ(main->m_stActivators.m_ulCount, 0u);
    // Only the included world's shape left the world's table.
    auto** shapes = WOR_fn_pSlots<NAV_st_NavShape*>(&main->m_stNavShapeTable);
    EXPECT_FALSE(WOR_fn_bIsSlotFree(&shapes[0]));
    EXPECT_TRUE(WOR_fn_bIsSlotFree(&shapes[1]));
    EXPECT_NE(Rec().Find("NAV_fn_vReleaseNavShape", shape), -1);
    EXPECT_EQ(Rec().Find("NAV_fn_vReleaseNavShape", own), -1);
    EXPECT_EQ(shape->m_uwRefCount, 1);
    EXPECT_NE(Rec().Find("NAV_fn_vBuildWorldNavigation", main), -1);

    // A world that is not included is left alone.
    Rec().Start();
    WOR_fn_vRemoveIncludedWorld(main, included);
    EXPECT_TRUE(Rec().Calls().empty());
    EXPECT_EQ(main->m_stSubWorlds.m_ulCount, 1u);
}

// Removing an included world moves the last one into its list slot; the
// moved world keeps its own inclusion offset.
TEST_F(LifeCycleInclude, TheWorldMovedIntoAFreedSlotKeepsItsOffset)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* first = World(WOR_C_ulIncludableOnRequest, 0x200);
    WOR_st_World* last = World(WOR_C_ulIncludableOnRequest, 0x300);
    main->m_astInclusionOffsets[0] = {1, 0, 0};
    main->m_astInclusionOffsets[1] = {2, 0, 0};
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, first, 0, 0), 0);
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, last, 0, 0), 0);
    WOR_fn_vRemoveIncludedWorld(main, first);
    ASSERT_EQ(main->m_stIncludedWorlds.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<WOR_st_World*>(&main->m_stIncludedWorlds)[0], last);
    EXPECT_EQ(main->m_astInclusionOffsets[0].x, 2.0f);
    EXPECT_EQ(main->m_astInclusionOffsets[1].x, 0.0f);
}

// Each inclusion hands the dust step a record of its own and its removal
// hands back that record, wherever the inclusion's slot moved: a world two
// worlds include has its dust taken out for the one it leaves, and the
// other's kept.
TEST_F(LifeCycleInclude, EachInclusionGivesBackTheDustItsOwnMergeAdded)
{
    static u32 s_ulMerges = 0;
    static std::vector<std::vector<u32>> s_Removed;
    s_ulMerges = 0;
    s_Removed.clear();
    const WOR_st_EffectsCalls stSaved = WOR_g_stEffectsCalls;
    WOR_st_EffectsCalls stCalls = stSaved;
    // A merge notes its own number; a removal tells what it was handed.
    stCalls.m_pfnAddDustFX = [](void*, ENG_st_Array* pMerged) {
        const u32 ulMerge = ++s_ulMerges;
        ENG_fn_pArrayPush(pMerged, sizeof ulMerge, &ulMerge);
    };
    stCalls.m_pfnRemoveDustFX = [](void*, ENG_st_Array* pMerged) {
        const u32* p = ENG_fn_pArrayData<u32>(pMerged);
        s_Removed.emplace_back(p, p + pMerged->m_ulCount);
        pMerged->m_ulCount = 0;
    };
    stCalls.m_pfnFreeDustFX = [](void*) {};
    WOR_fn_vSetEffectsCalls(&stCalls);
    WOR_st_World* first = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* second = World(WOR_C_ulMainWorld, 0x200);
    WOR_st_World* shared = World(WOR_C_ulIncludableOnRequest, 0x300);
    WOR_st_World* other = World(WOR_C_ulIncludableOnRequest, 0x400);
    int aiDust[2] = {};
    shared->m_pDustEffects = &aiDust[0];
    other->m_pDustEffects = &aiDust[1];
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(first, shared, 0, 0), 0);  // merge 1
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(first, other, 0, 0), 0);  // merge 2
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(second, shared, 0, 0), 0);  // merge 3
    WOR_fn_vRemoveIncludedWorld(first, shared);  // the other world's inclusion takes its slot
    WOR_fn_vRemoveIncludedWorld(first, other);
    WOR_fn_vRemoveIncludedWorld(second, shared);
    EXPECT_EQ(s_Removed, (std::vector<std::vector<u32>>{{1}, {2}, {3}}));
    shared->m_pDustEffects = other->m_pDustEffects = nullptr;
    WOR_fn_vSetEffectsCalls(&stSaved);
}

std::vector<std::string>& LogLines()
{
    static std::vector<std::string> s;
    return s;
}
void CaptureLog(u32 level, const char* text)
{
    if (level == Trov::LogInfo && std::strncmp(text, "kova: world", 11) == 0)
        LogLines().push_back(text);
}

TEST_F(LifeCycleInclude, TheLogTellsEachWorldsStory)
{
    const Trov::Delegate sink = Trov::Delegate::FromFunction(&CaptureLog);
    ASSERT_TRUE(Trov::AddLogSink(sink));
    LogLines().clear();
    ENG_st_EngineState* state = State();
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* included = WOR_fn_pstCreateWorld(WOR_C_ulIncludableOnRequest);
    included->m_ulWorldKey = 0xABC;
    included->m_uwRefCount = 1;
    state->m_apstWorlds[--state->m_ulPendingStart] = included;
    WOR_g_CurrentWorld = main;
    WOR_fn_vOnLoadingFinished();
    WOR_fn_lAddIncludedWorld(main, included, 0, 0);
    WOR_fn_vRemoveIncludedWorld(main, included);
    WOR_fn_vFreeWorld(main, nullptr, 0, 0);
    Trov::RemoveLogSink(sink);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "kova: world 0x00000ABC loaded\n", "kova: world 0x00000ABC included\n",
                              "kova: world 0x00000100 navigation built: 0 graph(s), 0 region(s), 0 link(s)\n",
                              "kova: world 0x00000ABC removed\n", "kova: world 0x00000ABC freed\n",
                              "kova: world 0x00000100 freed\n"}));
}

}  // namespace
}  // namespace kova_test
