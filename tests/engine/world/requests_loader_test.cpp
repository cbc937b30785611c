// World-change requests through the real loader, life cycle and service: a
// big file with an engine state record, its key list and three worlds of game
// objects; the first world is loaded as the initial map, the second is asked
// for, switched to (freeing the first), and a third, includable one is
// included and removed again.
#include "engine/foundation/loa_big_fixture.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_loader.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_requests.h"
#include "engine/world/wor_shader_groups.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/env_settings_standin.h"
#include "tools/lib/world_writer.h"

#include <vector>

namespace kova_test {
namespace {

using namespace KovaTools;

// Runs requests end to end, with worlds that are really read from a big file and services that
// really switch, include and free them. SetUp writes the file and loads the engine state from it;
// each test then loads the initial map before asking for anything. A request only records what is
// wanted: waiting for the loader brings the data in, and a call of the service carries the request
// forward. The tests check the answers between these steps, so their order matters.
constexpr u32 kKeyList = kEngineStateKey + 1;
constexpr u32 kFirst = 0x00B10000;
constexpr u32 kSecond = 0x00B20000;
constexpr u32 kExtra = 0x00B30000;

class RequestsThroughTheLoader : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitEngineState();
        ENG_fn_vInitWorldLoaders();
        WOR_fn_vInitShaderGroupQueues();
        const GAO_st_LoadCalls stCalls = LoadCallsWithEnvironmentStandIn();
        // Must be in place before any world is loaded, since the game objects are read through
        // these calls.
        GAO_fn_vSetLoadCalls(&stCalls);

        BigFileWriter w;
        EngineState state;
        state.firstWorldKey = kFirst;
        // The state record refers to its key list by key, so both entries have to be in the file
        // for the load below to find the list.
        state.keyListKey = kKeyList;
        w.Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
        w.Add(kKeyList, kTypeKeyList, MakeKeyList({kFirst, kSecond, kExtra}));
        // The worlds have different object counts, 3, 4 and 2, so a count tells which one was
        // loaded.
        AddWorld(&w, kFirst, 3);
        AddWorld(&w, kSecond, 4);
        AddWorld(&w, kExtra, 2);
        ASSERT_TRUE(OpenMain(w));
        ENG_fn_vLoadEngineState();
        ASSERT_NE(ENG_fn_pstGetEngineState(), nullptr);
        ASSERT_NE(ENG_fn_pstGetEngineState()->m_pstKeyList, nullptr);
    }
    void TearDown() override
    {
        GAO_fn_vSetLoadCalls(nullptr);
        WOR_g_CurrentWorld = nullptr;
        if (ENG_st_EngineState* state = ENG_fn_pstGetEngineState())
            ENG_fn_vReleaseEngineState(state);
        ENG_fn_vSetEngineState(nullptr);
        WOR_fn_vClearPendingSubWorldKeys();
        WOR_fn_vCloseShaderGroupQueues();
        ENG_fn_vCloseGameObjectStore();
        BigFileTest::TearDown();
    }

    static void AddWorld(BigFileWriter* w, u32 key, u32 objectCount) { AddSimpleWorld(w, key, objectCount); }

    // The initial map, as the application shell loads it.
    static WOR_st_World* LoadInitialMap()
    {
        // The global itself is the slot that the loader fills, so finishing the load is what makes
        // this world current.
        void** slot = reinterpret_cast<void**>(&WOR_g_CurrentWorld);
        LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(kFirst), 1, nullptr, slot);
        // The load may still be running when the call above returns; the initialisation needs the
        // finished world.
        LOA_fn_vWaitForAllLoads();
        WOR_fn_vAfterLoadInit(nullptr);
        return WOR_g_CurrentWorld;
    }
    static WOR_st_World* Loaded(u32 key)
    {
        // Gives null when no object is recorded for the key, which the tests use to see that a
        // world is gone. The cast does not check the type, so the key must be a world's.
        return static_cast<WOR_st_World*>(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(key)));
    }
};

TEST_F(RequestsThroughTheLoader, LoadSwitchAndFreeAWorld)
{
    WOR_st_World* first = LoadInitialMap();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WOR_fn_lRequestWorldFree(kFirst), WOR_C_lWorldIsCurrent);

    ASSERT_EQ(WOR_fn_lRequestWorldLoad(kSecond, 1), WOR_C_lRequestAccepted);
    // An accepted load does not count as loading until the world has been read, yet it already
    // blocks a load of another world, as the next line shows.
    EXPECT_EQ(WOR_fn_lGetWorldLoadState(kSecond), WOR_C_lWorldNotLoaded);  // not read yet
    EXPECT_EQ(WOR_fn_lRequestWorldLoad(kExtra, 0), WOR_C_lLoadRunning);
    LOA_fn_vWaitForAllLoads();
    WOR_st_World* second = Loaded(kSecond);
    ASSERT_NE(second, nullptr);
    // Read and finished, but its shader group waits for the next service.
    EXPECT_EQ(second->m_ulState, WOR_C_ulStateLoaded);
    // The world's own state is not the whole answer: while its shader group is outstanding, the
    // query and the switch both still report it as loading.
    EXPECT_EQ(WOR_fn_lGetWorldLoadState(kSecond), WOR_C_lWorldLoading);
    EXPECT_EQ(WOR_fn_lRequestWorldSwitch(kSecond, 1, 0), WOR_C_lWorldLoading);
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(WOR_fn_lGetWorldLoadState(kSecond), WOR_C_lWorldLoaded);

    ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kSecond, 1, 0), WOR_C_lRequestAccepted);
    // One service both makes the second world current and frees the first, as the free flag of 1
    // asked.
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(WOR_g_CurrentWorld, second);
    EXPECT_EQ(second->m_ulState, WOR_C_ulStateCurrent);
    EXPECT_EQ(second->mo_AllGameObjectTable.m_ulCount, 4u);
    EXPECT_EQ(Loaded(kFirst), nullptr);  // freed and forgotten by the key manager
    EXPECT_EQ(WOR_fn_lGetWorldLoadState(kFirst), WOR_C_lWorldNotLoaded);
    EXPECT_EQ(ENG_fn_pstGetEngineState()->m_ulRequestKind, ENG_C_ulRequestNone);
}

TEST_F(RequestsThroughTheLoader, IncludeAndRemoveAnIncludableWorld)
{
    WOR_st_World* first = LoadInitialMap();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(WOR_fn_lRequestWorldLoad(kExtra, 0), WOR_C_lRequestAccepted);
    LOA_fn_vWaitForAllLoads();
    // Lets the new world's shader group finish; until then it would not count as loaded.
    WOR_fn_vServiceWorldRequests();
    WOR_st_World* extra = Loaded(kExtra);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(WOR_fn_lGetIncludeState(kExtra), WOR_C_lWorldNotIncluded);

    ASSERT_EQ(WOR_fn_lRequestIncludeWorld(kExtra), WOR_C_lRequestAccepted);
    EXPECT_EQ(WOR_fn_lGetIncludeState(kExtra), WOR_C_lWorldBeingIncluded);
    // A single service completes the include, and the world is then in the current world's list.
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(WOR_fn_lGetIncludeState(kExtra), WOR_C_lWorldIncluded);
    EXPECT_GE(WOR_fn_lFindIncludedWorld(first, extra), 0);

    ASSERT_EQ(WOR_fn_lRequestRemoveIncludedWorld(kExtra), WOR_C_lRequestAccepted);
    // Removal takes two services. The first takes the world out of the list but leaves it marked
    // as being removed; the second completes the removal, and the world stays loaded but not
    // included.
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(WOR_fn_lFindIncludedWorld(first, extra), -1);
    EXPECT_EQ(WOR_fn_lGetIncludeState(kExtra), WOR_C_lWorldBeingRemoved);
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(WOR_fn_lGetIncludeState(kExtra), WOR_C_lWorldNotIncluded);
    EXPECT_EQ(ENG_fn_pstGetEngineState()->m_ulRequestKind, ENG_C_ulRequestNone);
}

}  // namespace
}  // namespace kova_test
