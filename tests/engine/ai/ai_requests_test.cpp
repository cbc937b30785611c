// Requests: preemption by priority and the restart of the preempted one,
// waiting behind an equal priority, the one default, the state and kind
// queries, the return to the default, and the pool's limits.
#include "engine/ai/ai_requests.h"
#include "engine/ai/ai_run_fixture.h"

namespace kova_test {
namespace {

constexpr u16 kMark = 200;  // keeps its cell: the state that ran

std::vector<u32>& Marks()
{
    static std::vector<u32> s;
    return s;
}

// Kinds and their states: run, start, stop.
constexpr u32 kKindA = 2;  // run 1, start 2, stop 3
constexpr u32 kKindB = 3;  // run 4, start 5, stop 6
constexpr u32 kKindDefault = 4;  // run 7, start 8, stop 9

class Requests : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        Marks().clear();
        m_pContext->m_stFunctions.m_apfnSlots[kMark] = [](void*, const u32* c) -> u32 {
            Marks().push_back(c[0]);
            return 0;
        };
        ASSERT_TRUE(AI_fn_bCreateRequestPool());
        std::vector<AiCodeRecord> states;
        for (u32 s = 0; s < 10; ++s) {
            NodeWriter w;
            w.Call(kMark, 1, 0x10, false).Int(s32(s)).Return();
            states.push_back(State(w));
        }
        m_pModel = Model(states);
    }
    void TearDown() override
    {
        RunTest::TearDown();
        AI_fn_vFreeRequestPool();
    }

    GAO_st_GameObject* Taker()
    {
        GAO_st_GameObject* o = Object(m_pModel);
        EXPECT_EQ(AI_fn_ulSetRequestSlot(o, m_pModel, kKindA, 1, 2, 3), 1u << kKindA);
        EXPECT_EQ(AI_fn_ulSetRequestSlot(o, m_pModel, kKindB, 4, 5, 6), 1u << kKindB);
        EXPECT_EQ(AI_fn_ulSetRequestSlot(o, m_pModel, kKindDefault, 7, 8, 9), 1u << kKindDefault);
        return o;
    }
    static s32 Queue(GAO_st_GameObject* o, u32 kind, u8 priority, u16 id, u32 data = 0)
    {
        return AI_fn_lQueueRequest(o, kind, priority, data, 0, -1.0f, nullptr, -1.0f, 255, 255, id);
    }
    static u8 TrackState(GAO_st_GameObject* o) { return Block(o)->m_astTracks[0].m_ucState; }
    static u32 FreeEntries()
    {
        u32 n = 0;
        for (u16 i = AI_g_pstRequestPool->m_uwFreeEntry; i != AI_C_uwNoRequest; i = AI_g_pstRequestPool->m_astEntries[i].m_uwNext)
            ++n;
        return n;
    }
    static u32 FreeBlocks()
    {
        u32 n = 0;
        for (u32 i = AI_g_pstRequestPool->m_uwFreeBlock; i != AI_C_uwNoRequest;
             i = AI_g_pstRequestPool->m_astBlocks[i].m_ulSlotMask)
            ++n;
        return n;
    }

    AI_st_Model* m_pModel = nullptr;
};

TEST_F(Requests, AHigherPriorityPreemptsAndTheRestartFollowsItsFinish)
{
    GAO_st_GameObject* o = Taker();
    ASSERT_EQ(Queue(o, kKindDefault, 0, 1), 1);
    EXPECT_EQ(Marks(), (std::vector<u32>{8}));
    EXPECT_EQ(TrackState(o), 7);
    EXPECT_TRUE(Block(o)->m_astTracks[0].m_ucFlags & AI_C_ucTrackEntered);

    Marks().clear();
    ASSERT_EQ(Queue(o, kKindA, 2, 20), 1);
    ASSERT_EQ(Queue(o, kKindB, 5, 50), 1);
    // The default stops for the 2, the 2 stops for the 5.
    EXPECT_EQ(Marks(), (std::vector<u32>{9, 2, 3, 5}));
    EXPECT_EQ(TrackState(o), 4);
    EXPECT_EQ(AI_fn_ulGetRequestCount(o), 3u);

    Marks().clear();
    const AI_st_Request* pHead = AI_fn_pFinishRequest(o);
    ASSERT_NE(pHead, nullptr);
    EXPECT_EQ(pHead->m_uwId, 20);
    EXPECT_EQ(Marks(), (std::vector<u32>{6, 2}));
    EXPECT_EQ(TrackState(o), 1);
    EXPECT_EQ(AI_fn_ulGetRequestCount(o), 2u);
    EXPECT_EQ(AI_fn_lGetRequestKind(o, 0), s32(kKindA));
    EXPECT_EQ(AI_fn_lGetRequestKind(o, 1), s32(kKindDefault));
    EXPECT_EQ(AI_fn_lGetRequestKind(o, 2), AI_C_lNoRequestKind);
}

TEST_F(Requests, AnEqualPriorityWaitsBehindTheHeadAndTheStateQueryFollowsIt)
{
    GAO_st_GameObject* o = Taker();
    Queue(o, kKindDefault, 0, 1);
    Queue(o, kKindA, 2, 20);
    Marks().clear();
    ASSERT_EQ(Queue(o, kKindB, 2, 21), 1);
    EXPECT_TRUE(Marks().empty()) << "nothing starts behind the head";
    EXPECT_EQ(AI_fn_lGetRequestState(o, 20), AI_C_lRequestActive);
    EXPECT_EQ(AI_fn_lGetRequestState(o, 21), AI_C_lRequestQueued);
    // The default is not looked at.
    EXPECT_EQ(AI_fn_lGetRequestState(o, 1), AI_C_lRequestAbsent);

    AI_fn_pFinishRequest(o);
    EXPECT_EQ(Marks(), (std::vector<u32>{3, 5}));
    EXPECT_EQ(AI_fn_lGetRequestState(o, 20), AI_C_lRequestAbsent);
    EXPECT_EQ(AI_fn_lGetRequestState(o, 21), AI_C_lRequestActive);
}

TEST_F(Requests, PriorityZeroTwiceKeepsOneDefaultWithTheSecondArguments)
{
    GAO_st_GameObject* o = Taker();
    Queue(o, kKindDefault, 0, 1, 111);
    Marks().clear();
    ASSERT_EQ(Queue(o, kKindDefault, 0, 2, 222), 1);
    EXPECT_EQ(Marks(), (std::vector<u32>{9, 8})) << "the active default stops and starts again";
    EXPECT_EQ(AI_fn_ulGetRequestCount(o), 1u);
    EXPECT_EQ(AI_fn_stGetActiveRequest(o).m_ulData, 222u);
    EXPECT_EQ(AI_fn_stGetActiveRequest(o).m_uwId, 2);

    // Behind other requests it is replaced where it stands, without a run.
    Queue(o, kKindA, 3, 30);
    Marks().clear();
    ASSERT_EQ(Queue(o, kKindDefault, 0, 3, 333), 1);
    EXPECT_TRUE(Marks().empty());
    EXPECT_EQ(AI_fn_ulGetRequestCount(o), 2u);
    EXPECT_EQ(AI_fn_stGetActiveRequest(o).m_uwId, 30);
}

TEST_F(Requests, ReturningToTheDefaultFreesTheQueuedRequests)
{
    GAO_st_GameObject* o = Taker();
    Queue(o, kKindDefault, 0, 1);
    Queue(o, kKindA, 2, 20);
    Queue(o, kKindA, 3, 30);
    Queue(o, kKindB, 4, 40);
    ASSERT_EQ(FreeEntries(), AI_C_ulRequestEntries - 4);
    Marks().clear();
    const AI_st_Request* pHead = AI_fn_pReturnToDefaultRequest(o);
    ASSERT_NE(pHead, nullptr);
    EXPECT_EQ(pHead->m_ucPriority, 0);
    EXPECT_EQ(Marks(), (std::vector<u32>{6, 8})) << "the head stops, the default starts";
    EXPECT_EQ(AI_fn_ulGetRequestCount(o), 1u);
    EXPECT_EQ(FreeEntries(), AI_C_ulRequestEntries - 1);
    EXPECT_EQ(TrackState(o), 7);

    // Without a default every request goes.
    GAO_st_GameObject* p = Taker();
    Queue(p, kKindA, 0, 5);  // a priority-0 request is the default, whatever its kind
    AI_fn_pFinishRequest(p);
    EXPECT_EQ(AI_fn_ulGetRequestCount(p), 0u);
    EXPECT_EQ(AI_fn_pReturnToDefaultRequest(p), nullptr);
}

TEST_F(Requests, AnEmptyListAnswersTheDefaultsAndRefusesPriorities)
{
    GAO_st_GameObject* o = Taker();
    EXPECT_EQ(Queue(o, kKindA, 2, 20), 0) << "a priority request needs a default first";
    EXPECT_EQ(AI_fn_ulGetRequestCount(o), 0u);
    EXPECT_EQ(FreeEntries(), AI_C_ulRequestEntries);
    const AI_st_Request r = AI_fn_stGetActiveRequest(o);
    EXPECT_EQ(r.m_ucPriority, 255);
    EXPECT_EQ(r.m_ucFirstByte, 255);
    EXPECT_EQ(r.m_ucSecondByte, 255);
    EXPECT_EQ(r.m_ulData, 0u);
    EXPECT_EQ(r.m_ulValue, 0u);
    EXPECT_EQ(r.m_fFirst, -1.0f);
    EXPECT_EQ(r.m_fSecond, -1.0f);
    EXPECT_EQ(AI_fn_lGetRequestState(o, 20), AI_C_lRequestAbsent);
    EXPECT_EQ(AI_fn_pFinishRequest(o), nullptr);

    // An object without a request block.
    GAO_st_GameObject* p = Object(m_pModel);
    EXPECT_EQ(Queue(p, kKindDefault, 0, 1), 0);
    EXPECT_EQ(AI_fn_lGetRequestState(p, 1), AI_C_lRequestAbsent);
    EXPECT_EQ(AI_fn_lGetRequestKind(p, 0), AI_C_lNoRequestKind);
}

// A kind that names no declared slot runs no state and moves no track.
TEST_F(Requests, AnUndeclaredKindRunsNothing)
{
    GAO_st_GameObject* o = Taker();
    Block(o)->m_astTracks[0].m_ucState = 0;
    ASSERT_EQ(Queue(o, 9, 0, 1), 1);
    ASSERT_EQ(Queue(o, 40, 3, 2), 1);
    EXPECT_TRUE(Marks().empty());
    EXPECT_EQ(TrackState(o), 0);
    EXPECT_EQ(AI_fn_ulSetRequestSlot(o, m_pModel, 16, 1, 2, 3), 0u) << "slots are 0 to 15";
}

// Starting a request takes the pending condition off its track.
TEST_F(Requests, StartingDropsTheTracksPendingCondition)
{
    GAO_st_GameObject* o = Taker();
    AI_st_Track& t = Block(o)->m_astTracks[0];
    t.m_uwCondition = 3;
    t.m_ucFlags = u8(t.m_ucFlags & ~AI_C_ucTrackConditionMask);
    t.m_ucSlot = u8(t.m_ucSlot & 0x0F);
    Queue(o, kKindDefault, 0, 1);
    EXPECT_EQ(t.m_uwCondition, AI_C_uwNoCondition);
    EXPECT_EQ(t.m_ucFlags & AI_C_ucTrackConditionMask, AI_C_ucTrackConditionMask);
    EXPECT_EQ(t.m_ucSlot & 0xF0, 0xF0);
}

// The 1,000 blocks: the next declaration is refused and logged, the pool
// as it was; a freed block serves the next object.
TEST_F(Requests, TheBlockPoolRefusesPastItsLastBlock)
{
    ErrorLog log;
    std::vector<GAO_st_GameObject*> objects;
    for (u32 i = 0; i < AI_C_ulRequestBlocks; ++i) {
        objects.push_back(Object(m_pModel));
        ASSERT_NE(AI_fn_ulSetRequestSlot(objects.back(), m_pModel, kKindA, 1, 2, 3), 0u);
    }
    GAO_st_GameObject* late = Object(m_pModel);
    EXPECT_EQ(AI_fn_ulSetRequestSlot(late, m_pModel, kKindA, 1, 2, 3), 0u);
    EXPECT_EQ(Block(late)->m_pRequestBlock, nullptr);
    EXPECT_EQ(log.Count("request blocks are in use"), 1u);

    AI_fn_vFreeRequestBlock(Block(objects[7]));
    EXPECT_EQ(FreeBlocks(), 1u);
    EXPECT_NE(AI_fn_ulSetRequestSlot(late, m_pModel, kKindA, 1, 2, 3), 0u);
    EXPECT_EQ(FreeBlocks(), 0u);
}

// The 1,000 entries (lists of at most 255 per object): the next request is
// refused whole and logged; the lists read back unchanged.
TEST_F(Requests, TheEntryPoolRefusesPastItsLastEntry)
{
    ErrorLog log;
    std::vector<GAO_st_GameObject*> objects;
    u32 queued = 0;
    while (queued < AI_C_ulRequestEntries) {
        objects.push_back(Taker());
        ASSERT_EQ(Queue(objects.back(), kKindDefault, 0, 1), 1);
        ++queued;
        for (u32 i = 1; i < 250 && queued < AI_C_ulRequestEntries; ++i, ++queued)
            ASSERT_EQ(Queue(objects.back(), kKindA, 2, u16(100 + i)), 1);
    }
    GAO_st_GameObject* o = objects.front();
    const u32 count = AI_fn_ulGetRequestCount(o);
    const u16 head = AI_fn_stGetActiveRequest(o).m_uwId;
    Marks().clear();
    EXPECT_EQ(Queue(o, kKindB, 9, 999), 0);
    EXPECT_EQ(log.Count("no free request entry"), 1u);
    EXPECT_TRUE(Marks().empty()) << "the head was not stopped";
    EXPECT_EQ(AI_fn_ulGetRequestCount(o), count);
    EXPECT_EQ(AI_fn_stGetActiveRequest(o).m_uwId, head);
    EXPECT_EQ(AI_fn_lGetRequestState(o, 999), AI_C_lRequestAbsent);

    // Finishing one gives its entry to the next request.
    AI_fn_pFinishRequest(o);
    EXPECT_EQ(Queue(o, kKindB, 9, 999), 1);
}

// A block held across a pool reset (a world change) is not the pool's any
// more: freeing the AI block gives nothing back twice and leaves the block
// that another object took since then alone.
TEST_F(Requests, ABlockHeldAcrossAPoolResetIsNeverFreedTwice)
{
    GAO_st_GameObject* a = Taker();
    Queue(a, kKindDefault, 0, 1);
    AI_fn_vInitRequestPool(AI_g_pstRequestPool);
    EXPECT_EQ(AI_fn_pstGetRequestBlock(a), nullptr);
    EXPECT_EQ(AI_fn_ulGetRequestCount(a), 0u);

    GAO_st_GameObject* b = Taker();
    Queue(b, kKindDefault, 0, 2);
    ASSERT_EQ(AI_fn_pstGetRequestBlock(b), &AI_g_pstRequestPool->m_astBlocks[0]);
    ASSERT_EQ(Block(a)->m_pRequestBlock, Block(b)->m_pRequestBlock) << "the same block, taken again";

    AI_fn_vFreeRequestBlock(Block(a));
    EXPECT_EQ(Block(a)->m_pRequestBlock, nullptr);
    EXPECT_EQ(AI_fn_ulGetRequestCount(b), 1u);
    EXPECT_EQ(AI_fn_stGetActiveRequest(b).m_uwId, 2);
    EXPECT_EQ(FreeBlocks(), AI_C_ulRequestBlocks - 1);
    EXPECT_EQ(FreeEntries(), AI_C_ulRequestEntries - 1);

    // Freeing the object's AI gives its block and entries back.
    AI_fn_vResetObjectAI(Block(b), 0);
    EXPECT_EQ(FreeBlocks(), AI_C_ulRequestBlocks);
    EXPECT_EQ(FreeEntries(), AI_C_ulRequestEntries);
}

// In compiled mode a request's start and stop states run through the
// model's behaviour object.
TEST_F(Requests, CompiledModeRunsTheStartAndStopStatesThroughTheBehaviour)
{
    struct Recorder : AI_cl_Behaviour {
        void Execute(u8 ucState, u8, s32*, u8*, GAO_st_GameObject*, u8) override { states.push_back(ucState); }
        void Bind(u8*, AI_st_Model*) override {}
        std::vector<u8> states;
    } rec;
    GAO_st_GameObject* o = Taker();
    m_pModel->m_pBehaviour = &rec;
    AI_g_ucCompiledMode = 1;
    Queue(o, kKindDefault, 0, 1);
    Queue(o, kKindA, 2, 20);
    EXPECT_EQ(rec.states, (std::vector<u8>{8, 9, 2}));
    EXPECT_EQ(TrackState(o), 1);
    AI_g_ucCompiledMode = 0;
    m_pModel->m_pBehaviour = nullptr;
}

}  // namespace
}  // namespace kova_test
