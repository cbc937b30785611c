// The engine services the AI module calls: what compiled code gets of the
// value stack, the gates and the state changes must match the interpreter.
#include "engine/ai/ai_services.h"

#include "tests/common/error_log.h"
#include "tests/engine/ai/ai_run_fixture.h"

namespace kova_test {
namespace {

class AiServices : public RunTest {
protected:
    AI_cl_EngineServices* S() { return AI_fn_poGetEngineServices(); }
};

TEST_F(AiServices, PopsACellAndABlockOffTheValueStack)
{
    const u32 cells[] = {1, 2, 3, 4};
    ASSERT_TRUE(AI_fn_bPushCells(m_pContext, cells, 4));
    EXPECT_EQ(S()->PopCell(), 4u);
    u32* block = S()->PopBytes(8);
    EXPECT_EQ(block, m_pContext->m_pulStackBase + 1);
    EXPECT_EQ(block[0], 2u);
    EXPECT_EQ(block[1], 3u);
    EXPECT_EQ(AI_fn_ulStackDepth(m_pContext), 1u);
    // A partial cell pops whole.
    EXPECT_EQ(S()->PopBytes(3), m_pContext->m_pulStackBase);
    EXPECT_EQ(AI_fn_ulStackDepth(m_pContext), 0u);
}

// The gate answers as the interpreter's every-n-frames node does for the
// same object on the same frames.
TEST_F(AiServices, TheFrameGateAnswersAsTheInterpreterGate)
{
    NodeWriter w;
    w.Node(0x40 | 4, 27, 2);  // closed: skip the call
    w.Call(kCount, 0, 0x10, false);
    w.Return();
    GAO_st_GameObject* o = Object(Model({State(w)}));
    Block(o)->m_ucPhase = 97;
    for (u32 frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        AI_g_ulFrameCounter = frame;
        const u32 before = Saw().m_ulCount;
        Run(o);
        const bool interpreted = Saw().m_ulCount != before;
        m_pContext->m_pstTargetObject = o;
        EXPECT_EQ(S()->EveryFrames(4), interpreted);
    }
    // n AND 0x3F of 0 opens every 64 frames.
    AI_g_ulFrameCounter = 64 - 97 % 64;
    EXPECT_TRUE(S()->EveryFrames(64));
    AI_g_ulFrameCounter += 1;
    EXPECT_FALSE(S()->EveryFrames(64));
}

TEST_F(AiServices, GoingToAStateDropsAPendingWait)
{
    GAO_st_GameObject* o = Object(Model({State(NodeWriter().Return())}));
    AI_st_Track& e = Block(o)->m_astTracks[0];
    m_pContext->m_pstTrackEntry = &e;

    e.m_uwCondition = 2;
    e.m_ucFlags = 0x01;  // condition slot 1
    e.m_ucSlot = 0x30;   // state value 3, model slot 0
    S()->GoToState(5);
    EXPECT_EQ(e.m_uwCondition, AI_C_uwNoCondition);
    EXPECT_EQ(e.m_ucFlags & 0x0F, 0x0F);
    EXPECT_EQ(e.m_ucSlot, 0xF0);
    EXPECT_TRUE(e.m_ucFlags & AI_C_ucTrackEntered);
    EXPECT_EQ(e.m_ucState, 5);

    // Without a wait the resume point and condition slot stay.
    e = AI_st_Track{0x20, 1, 0, 0x01, AI_C_uwNoCondition, 0, 0xFF, 0};
    S()->GoToState(2);
    EXPECT_EQ(e.m_ucSlot, 0x20);
    EXPECT_EQ(e.m_ucFlags, 0x81);
    EXPECT_EQ(e.m_ucState, 2);
    // The first-time gate sees the new state once.
    EXPECT_TRUE(S()->FirstTimeInState());
    EXPECT_FALSE(S()->FirstTimeInState());
}

TEST_F(AiServices, AWaitIsRecordedOnTheModelsTrack)
{
    AI_st_Model* m = Model({State(NodeWriter().Return())});
    GAO_st_GameObject* o = Object(m);
    u32* slot = nullptr;
    u32* answer = S()->SetPendingCondition(o, m, 3, &slot);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer, slot);
    EXPECT_EQ(Block(o)->m_astTracks[0].m_uwCondition, 3);
    EXPECT_EQ(slot, Block(o)->m_aaulConditions[Block(o)->m_astTracks[0].m_ucFlags & 0x0F]);
    // A model the object does not run has no track to wait on.
    AI_st_Model* other = Model({State(NodeWriter().Return())});
    EXPECT_EQ(S()->SetPendingCondition(o, other, 3, &slot), nullptr);
}

// Compiled code entering another object's model runs on that object's track
// of the model, or on none: a state change there takes neither the caller's
// track nor the track of another of the object's models, and is said; once
// back, the caller's changes are its own again.
TEST_F(AiServices, CodeEnteredOnAModelNoTrackRunsChangesNoTrack)
{
    NodeWriter idle;
    idle.Return();
    AI_st_Model* held = Model({State(idle)});
    GAO_st_GameObject* other = Object(Model({State(idle), State(idle), State(idle), State(idle)}));
    ASSERT_EQ(AI_fn_ucAddModel(Block(other), held, 0), 1);
    Block(other)->m_astTracks[0].m_ucState = 3;  // its one track runs slot 0, in state 3
    AI_st_Model* own = Model({State(idle), State(idle), State(idle)});
    GAO_st_GameObject* self = Object(own);
    m_pContext->m_pstRunningObject = m_pContext->m_pstTargetObject = self;
    m_pContext->m_pstCurrentBlock = m_pContext->m_pstVariableBlock = Block(self);
    m_pContext->m_pstCurrentModel = m_pContext->m_pstVariableModel = own;
    m_pContext->m_ucModelIndex = 0;
    m_pContext->m_ucTrackIndex = 0;
    m_pContext->m_pstTrackEntry = &Block(self)->m_astTracks[0];

    ErrorLog log;
    AI_st_ServiceRecord record{};
    S()->Enter(&record, other, held);
    S()->GoToState(2);
    EXPECT_EQ(Block(other)->m_astTracks[0].m_ucState, 3);
    EXPECT_EQ(Block(self)->m_astTracks[0].m_ucState, 0);
    ASSERT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
    EXPECT_NE(log.Errors()[0].find("a state change refused: the code runs on no track of its object"),
              std::string::npos)
        << log.Errors()[0];
    S()->Restore(&record);
    S()->GoToState(1);
    EXPECT_EQ(Block(self)->m_astTracks[0].m_ucState, 1);
    EXPECT_EQ(Block(other)->m_astTracks[0].m_ucState, 3);
}

TEST_F(AiServices, SelectingATargetTakesItsBlockAndAnswersThePrevious)
{
    GAO_st_GameObject* a = Object(Model({State(NodeWriter().Return())}));
    GAO_st_GameObject* b = Object(Model({State(NodeWriter().Return())}));
    m_pContext->m_pstTargetObject = a;
    EXPECT_EQ(S()->SelectTarget(b), a);
    EXPECT_EQ(m_pContext->m_pstTargetObject, b);
    EXPECT_EQ(m_pContext->m_pstVariableBlock, Block(b));
    S()->SetTarget(nullptr);
    EXPECT_EQ(m_pContext->m_pstTargetObject, nullptr);
    EXPECT_EQ(m_pContext->m_pstVariableBlock, nullptr);
}

}  // namespace
}  // namespace kova_test
