// The world free of objects that carry an actor: the animation library keeps
// these tests, since the world makes and frees an object's actor through the
// animation module (ANI_fn_vConnect). The rest of the world free is tested
// with the world's tests (tests/engine/world/life_cycle_free_test.cpp).
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_connect.h"
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_skeleton.h"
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

// The world makes an object's actor through the animation module.
class LifeCycleFree : public LifeCycleTest {
protected:
    void SetUp() override
    {
        ANI_fn_vConnect();
        LifeCycleTest::SetUp();
    }
};

// An object that outlives the world it was loaded with (something else still
// holds it) keeps no pointer to the joint controllers the free destroyed,
// whether the free kept the objects' state or not: its own release would
// destroy them a second time.
TEST_F(LifeCycleFree, AnObjectOutlivingItsWorldKeepsNoDestroyedControllers)
{
    SKL_fn_pInitJointControl();
    for (const u8 keep : {u8(0), u8(1)}) {
        WOR_st_World* world = World(WOR_C_ulIncludableOnRequest, 0x200);
        GAO_st_GameObject* object = Object(world, GAO_C_ulPlacement | GAO_C_ulActor);
        ASSERT_NE(object->m_pstActor, nullptr);
        ASSERT_NE(SKL_fn_pstCreateControllerSet(object, 1), nullptr);
        ++object->m_uwRefCount;  // the test's own

        WOR_fn_vFreeWorld(world, nullptr, 0, keep);
        ASSERT_TRUE(GAO_fn_bIsValidObject(object));
        EXPECT_EQ(object->m_pstActor->m_pControllerSet, nullptr) << int(keep);
        EXPECT_EQ(SKL_g_pstControllerSets->m_ulFreeCount, SKL_g_pstControllerSets->m_ulCount) << int(keep);
        GAO_fn_lRelease(object, 0);
    }
    SKL_fn_vFreeJointControl();
}

// The same scene, initialised after load and freed, once with a profiler and
// once without: the work done is the same, and only the profiler run keeps
// the named scopes.
TEST_F(LifeCycleFree, WithoutAProfilerTheSameStepsRun)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    auto run = [&](PRF_st_Profiler* profiler, std::vector<std::string>* onMain, std::vector<std::string>* onHelper) {
        WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
        WOR_st_World* sub = World(WOR_C_ulIncludableListed, 0x200);
        GAO_st_GameObject* first = Object(main);
        Object(main, GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulActor);
        Object(sub);
        AddSubWorld(main, sub);
        ENG_fn_bArrayPushPointer(&main->m_stPendingBroadPhase, first);
        REN_st_Viewport record{};
        WOR_fn_ucAddViewport(main, &record);
        WOR_g_CurrentWorld = main;
        Rec().Start();
        WOR_fn_vAfterLoadInit(profiler);
        WOR_fn_vFreeWorld(main, profiler, 1, 0);
        // The helper thread's steps interleave with the main thread's: each
        // thread's own order is compared.
        for (const Call& c : Rec().Calls())
            (c.m_Thread == mainThread ? onMain : onHelper)->push_back(c.m_Step);
    };
    auto profiler = std::make_unique<PRF_st_Profiler>();
    PRF_fn_vClearScopes(profiler.get());
    std::vector<std::string> withMain, withHelper, withoutMain, withoutHelper;
    run(profiler.get(), &withMain, &withHelper);
    run(nullptr, &withoutMain, &withoutHelper);
    EXPECT_EQ(withMain, withoutMain);
    EXPECT_EQ(withHelper, withoutHelper);
    EXPECT_FALSE(withHelper.empty());
    EXPECT_NE(std::find(withMain.begin(), withMain.end(), "TablesDeinit"), withMain.end());

    std::multiset<std::string> names;
    for (u32 i = 0; i < profiler->m_ulCount; ++i)
        names.insert(profiler->m_astScopes[i].m_szName);
    for (const char* name : {"AfterLoadInit", "AutomaticUpdateAfterLoadInit", "IncludedWorld", "WorldFree",
                             "StaticPostFree", "TablesDeinit", "DYN_Reinit2"})
        EXPECT_TRUE(names.count(name)) << name;
    // Opened three times and closed once, it keeps one record.
    EXPECT_EQ(names.count("UpdateAllDustFXObjectStructures"), 1u);
    EXPECT_EQ(profiler->m_ulDepth, 0u);
}

}  // namespace
}  // namespace kova_test
