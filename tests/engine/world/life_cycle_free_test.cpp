// The world free: references, the order of its steps and what it leaves
// behind in the engine state's world list. The free of objects that carry an
// actor, and the profiler's part, are tested with the animation's tests
// (tests/engine/animation/life_cycle_free_test.cpp): the world makes an
// object's actor through the animation module.
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/prf_profiler.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_viewport.h"
#include "tests/engine/world/life_cycle_probe.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <memory>
#include <new>
#include <set>

namespace kova_test {
namespace {

using life_cycle_probe::Call;
using life_cycle_probe::LifeCycleTest;

using LifeCycleFree = LifeCycleTest;

TEST_F(LifeCycleFree, AWorldWithTwoReferencesOnlyLosesOne)
{
    WOR_st_World* world = World(WOR_C_ulMainWorld, 0x100);
    GAO_st_GameObject* object = Object(world);
    world->m_uwRefCount = 2;
    const u32 live = GAO_fn_ulLiveObjectCount();

    WOR_fn_vFreeWorld(world, nullptr, 1, 0);
    EXPECT_EQ(world->m_uwRefCount, 1);
    EXPECT_TRUE(Rec().Calls().empty());
    EXPECT_EQ(State()->m_ulFinishedCount, 1u);
    EXPECT_EQ(State()->m_apstWorlds[0], world);
    EXPECT_TRUE(GAO_fn_bIsValidObject(object));
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), live);

    WOR_fn_vFreeWorld(world, nullptr, 1, 0);
    EXPECT_NE(Rec().Find("WOR_fn_vFreeWorldRecord", world), -1);
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), live - 1);
    EXPECT_EQ(State()->m_ulFinishedCount, 0u);
    EXPECT_EQ(State()->m_apstWorlds[0], nullptr);
}

TEST_F(LifeCycleFree, AMainWorldFreesItsIncludedWorldsBeforeItsObjectTables)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* included = World(WOR_C_ulIncludableOnRequest, 0x200);
    WOR_st_World* listed = World(WOR_C_ulIncludableListed, 0x300);
    Object(main);
    Object(included);
    Object(listed, GAO_C_ulPlacement | GAO_C_ulMatrix);
    WOR_g_CurrentWorld = main;
    // One inserted into the main world's tables, one only listed there.
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, included, 1, 0), 0);
    ASSERT_EQ(WOR_fn_lAddIncludedWorld(main, listed, 0, 1), 0);
    Rec().Start();

    WOR_fn_vFreeWorld(main, nullptr, 1, 0);
    const long mainTables = Rec().Find("TablesDeinit", main);
    const long mainObjects = Rec().Find("DeleteAllGAO", main);
    ASSERT_NE(mainTables, -1);
    for (WOR_st_World* sub : {included, listed}) {
        EXPECT_NE(Rec().Find("WOR_fn_vFreeWorld", sub), -1);
        EXPECT_LT(Rec().Find("WOR_fn_vFreeWorldRecord", sub), mainObjects);
        EXPECT_LT(Rec().Find("TablesDeinit", sub), mainTables);
    }
    // The main world's activity tables let go of the included objects first.
    EXPECT_LT(Rec().Find("WOR_fn_vFreeObjectTables", main), Rec().Find("WOR_fn_vFreeWorld", listed));
    // Every object went, each exactly once, and no world is left listed.
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), 0u);
    EXPECT_EQ(State()->m_ulFinishedCount, 0u);
    EXPECT_EQ(WOR_g_CurrentWorld, nullptr);
}

TEST_F(LifeCycleFree, ViewsAreReleasedOnlyForTheWorldsViewports)
{
    REN_st_Viewport records[2] = {};
    for (u32 viewports : {0u, 2u}) {
        WOR_st_World* world = World(WOR_C_ulMainWorld, 0x100);
        for (u32 i = 0; i < viewports; ++i)
            WOR_fn_ucAddViewport(world, &records[i]);
        Rec().Start();
        WOR_fn_vFreeWorld(world, nullptr, 0, 0);
        EXPECT_EQ(Rec().Count("REN_fn_vReleaseViewHistory"), static_cast<long>(viewports)) << viewports;
    }
}

TEST_F(LifeCycleFree, OnlyTheCurrentMainWorldRunsTheClosingSteps)
{
    struct Case {
        u32 kind;
        bool current;
        bool closing;
    };
    for (const Case c : {Case{WOR_C_ulMainWorld, true, true}, Case{WOR_C_ulMainWorld, false, false},
                         Case{WOR_C_ulIncludableOnRequest, true, false}}) {
        WOR_st_World* other = World(WOR_C_ulMainWorld, 0x900);
        WOR_st_World* world = World(c.kind, 0x100);
        WOR_g_CurrentWorld = c.current ? world : other;
        Rec().Start();
        WOR_fn_vFreeWorld(world, nullptr, 1, 0);
        EXPECT_EQ(Rec().Find("PHY_fn_vResetWorld", nullptr) != -1, c.closing) << c.kind << c.current;
        EXPECT_EQ(Rec().Find("ENG_fn_vResetWorldRecords", nullptr) != -1, c.closing);
        // Nothing keeps a freed world as the current one.
        EXPECT_EQ(WOR_g_CurrentWorld, c.current ? nullptr : other);
        WOR_g_CurrentWorld = nullptr;
        WOR_fn_vFreeWorld(other, nullptr, 0, 0);
    }
}

TEST_F(LifeCycleFree, LeavingTheWorldListKeepsTheOrderOfTheOthers)
{
    WOR_st_World* a = World(WOR_C_ulMainWorld, 0xA);
    WOR_st_World* b = World(WOR_C_ulMainWorld, 0xB);
    WOR_st_World* c = World(WOR_C_ulMainWorld, 0xC);
    WOR_fn_vFreeWorld(b, nullptr, 0, 0);
    ASSERT_EQ(State()->m_ulFinishedCount, 2u);
    EXPECT_EQ(State()->m_apstWorlds[0], a);
    EXPECT_EQ(State()->m_apstWorlds[1], c);
    EXPECT_EQ(State()->m_apstWorlds[2], nullptr);
    // A world that is not listed leaves the list as it is.
    WOR_fn_vRemoveFromWorldList(b);
    EXPECT_EQ(State()->m_ulFinishedCount, 2u);
}

// Slots outside the list's finished and pending parts may still name a world
// that has gone, or a record that is no longer listed. A world's free clears
// every slot naming it but asks only the listed worlds to forget it.
TEST_F(LifeCycleFree, AWorldsFreeAsksOnlyTheListedWorldsToForgetIt)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* sub = World(WOR_C_ulIncludableListed, 0x200);
    AddSubWorld(main, sub);
    WOR_st_World* unlisted = WOR_fn_pstCreateWorld(WOR_C_ulMainWorld);
    AddSubWorld(unlisted, sub);
    WOR_st_World* gone = WOR_fn_pstCreateWorld(WOR_C_ulMainWorld);
    WOR_fn_vDestroyWorld(gone);
    ENG_st_EngineState* state = State();
    ASSERT_EQ(state->m_ulFinishedCount, 2u);
    ASSERT_GT(state->m_ulPendingStart, 7u);
    state->m_apstWorlds[5] = gone;
    state->m_apstWorlds[6] = unlisted;
    state->m_apstWorlds[7] = sub;

    WOR_fn_vFreeWorld(sub, nullptr, 0, 0);
    EXPECT_EQ(main->m_stSubWorlds.m_ulCount, 0u);
    EXPECT_EQ(unlisted->m_stSubWorlds.m_ulCount, 1u);
    EXPECT_EQ(state->m_apstWorlds[1], nullptr);
    EXPECT_EQ(state->m_apstWorlds[5], gone);
    EXPECT_EQ(state->m_apstWorlds[6], unlisted);
    EXPECT_EQ(state->m_apstWorlds[7], nullptr);

    state->m_apstWorlds[5] = state->m_apstWorlds[6] = nullptr;
    ENG_fn_vArrayFree(&unlisted->m_stSubWorlds);
    WOR_fn_vDestroyWorld(unlisted);
}

// A sub-world is listed twice: in the engine state's world list and in its
// main world's list of sub-worlds. Releasing the engine state frees every
// listed world; the sub-world must go once, not again with its main world.
TEST_F(LifeCycleFree, ReleasingTheEngineStateFreesEveryListedWorldOnce)
{
    for (bool pending : {false, true}) {
        ENG_st_EngineState* state = State();
        WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
        WOR_st_World* sub = World(WOR_C_ulIncludableListed, 0x200);
        Object(main);
        Object(sub);
        AddSubWorld(main, sub);
        if (pending) {
            // Still loading: listed from slot 63 down.
            state->m_ulFinishedCount = 0;
            state->m_apstWorlds[0] = state->m_apstWorlds[1] = nullptr;
            state->m_apstWorlds[63] = main;
            state->m_apstWorlds[62] = sub;
            state->m_ulPendingStart = 62;
        }
        ENG_fn_vReleaseEngineState(state);
        EXPECT_EQ(GAO_fn_ulLiveObjectCount(), 0u) << pending;
        ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
    }
}

TEST_F(LifeCycleFree, BanksAreReleasedAsOftenAsTheirSlotCounts)
{
    auto* bank = static_cast<WOR_st_Bank*>(ENG_fn_pAlignedAlloc16(sizeof(WOR_st_Bank)));
    new (bank) WOR_st_Bank();
    bank->m_uwRefCount = 3;
    WOR_st_World* world = World(WOR_C_ulMainWorld, 0x100);
    world->m_apstBanks[7] = bank;
    world->m_aucBankCounters[7] = 2;
    WOR_fn_vFreeWorld(world, nullptr, 0, 0);
    EXPECT_EQ(bank->m_uwRefCount, 1);
    WOR_fn_vReleaseIncludedWorld(bank);
}
}  // namespace
}  // namespace kova_test
