// The four dynamics tasks as the frame runs them: the step's timing from the
// frame time, the command queue's window from Simulate to the fetch, and a
// frame of time 0 that leaves everything as it was.
#include "tests/engine/physics/phy_fixture.h"

#include "engine/exe/eng_frame_bodies.h"
#include "engine/foundation/eng_clock.h"
#include "engine/physics/phy_frame_work.h"
#include "engine/world/wor_world.h"

namespace {

class DynamicsTasks : public PhysicsObjectsTest {
protected:
    void SetUp() override
    {
        PhysicsObjectsTest::SetUp();
        Start();
        m_pPrevious = WOR_g_CurrentWorld;
        m_pWorld = WOR_fn_pstCreateWorld(0);
        WOR_g_CurrentWorld = m_pWorld;
        m_fSavedDt = ENG_fn_pdGetClock()->m_fGameFrameTime;
    }
    void TearDown() override
    {
        ENG_fn_pdGetClock()->m_fGameFrameTime = m_fSavedDt;
        WOR_g_CurrentWorld = m_pPrevious;
        WOR_fn_vDestroyWorld(m_pWorld);
        PhysicsObjectsTest::TearDown();
    }
    // The four tasks in frame order, with the AI pass between RunOneFrame
    // and the fetch.
    void Frame(f32 dt, void (*pfnAI)() = nullptr)
    {
        ENG_fn_pdGetClock()->m_fGameFrameTime = dt;
        ENG_fn_lTaskDynamicsUpdate();
        ENG_fn_lTaskDynamicsSimulate();
        ENG_fn_lTaskDynamicsRunOneFrame();
        if (pfnAI)
            pfnAI();
        ENG_fn_lTaskDynamicsFetchAfterAI();
    }
    WOR_st_World* m_pWorld = nullptr;
    WOR_st_World* m_pPrevious = nullptr;
    f32 m_fSavedDt = 0;
};

TEST_F(DynamicsTasks, EachFrameWithTimeStartsOneStepAndFetchesIt)
{
    struct Case {
        f32 fDt;
        f32 fStep;
        NxTimeStepMethod eMethod;
    };
    for (const Case& c : {Case{0.02f, 0.02f, NX_TIMESTEP_VARIABLE}, Case{0.1f, 0.035f, NX_TIMESTEP_FIXED}}) {
        NxClearCallRecords();
        Frame(c.fDt);
        const std::vector<NxCallRecord> timing = Calls("setTiming");
        ASSERT_EQ(timing.size(), 1u);
        EXPECT_FLOAT_EQ(timing[0].value, c.fStep);
        EXPECT_EQ(timing[0].id, (static_cast<NxU32>(c.eMethod) << 16) | 3u);
        EXPECT_EQ(Calls("simulate").size(), 1u);
        EXPECT_EQ(Calls("fetchResults").size(), 1u);
        EXPECT_EQ(World()->m_ucSimulating, 0);
        EXPECT_EQ(Queue()->m_ucDeferred, 0);
    }
}

TEST_F(DynamicsTasks, AFrameOfTimeZeroLeavesTheQueueAndTheStepAsTheyWere)
{
    // Between the tasks of a frame the queue is deferred and a step runs.
    ENG_fn_pdGetClock()->m_fGameFrameTime = 0.02f;
    ENG_fn_lTaskDynamicsSimulate();
    ENG_fn_lTaskDynamicsRunOneFrame();
    ASSERT_EQ(Queue()->m_ucDeferred, 1);
    ASSERT_EQ(World()->m_ucSimulating, 1);
    NxClearCallRecords();
    Frame(0.0f);
    EXPECT_EQ(Queue()->m_ucDeferred, 1);
    EXPECT_EQ(World()->m_ucSimulating, 1);
    EXPECT_EQ(NxGetCallRecordCount(), 0u);
    // The next frame with time ends the window.
    ENG_fn_pdGetClock()->m_fGameFrameTime = 0.02f;
    ENG_fn_lTaskDynamicsFetchAfterAI();
    EXPECT_EQ(Queue()->m_ucDeferred, 0);
    EXPECT_EQ(World()->m_ucSimulating, 0);
}

TEST_F(DynamicsTasks, CommandsOfTheAIPassWaitForTheFetch)
{
    static NxActor* s_pActor;
    s_pActor = Dynamic(NxVec3(0, 0, 50));
    Frame(0.02f, [] {
        const u32 w[5] = {Trov::PointerToCell(s_pActor), std::bit_cast<u32>(7.0f), std::bit_cast<u32>(7.0f),
                          std::bit_cast<u32>(7.0f), std::bit_cast<u32>(7.0f)};
        PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 26, w, sizeof w);
        EXPECT_NE(s_pActor->getMass(), 7.0f);
    });
    EXPECT_EQ(s_pActor->getMass(), 7.0f);
}

}  // namespace
