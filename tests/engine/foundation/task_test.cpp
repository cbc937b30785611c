// The task manager on small tables of our own: threads, waits, shut-down and
// the frame profile.
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_frame_profile.h"
#include "engine/foundation/eng_frame_tasks.h"
#include "engine/foundation/eng_processor.h"
#include "engine/foundation/eng_task.h"
#include "engine/foundation/eng_thread.h"
#include "tests/common/allocation_hook.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Bodies that record the order in which they ran (single-threaded tests).
std::vector<u32> g_aulRan;

template <u32 I>
s32 RecordBody()
{
    g_aulRan.push_back(I);
    return 0;
}

template <std::size_t... I>
constexpr std::array<ENG_tdpfn_lTask, sizeof...(I)> MakeRecordBodies(std::index_sequence<I...>)
{
    return {&RecordBody<static_cast<u32>(I)>...};
}

constexpr std::array<ENG_tdpfn_lTask, ENG_C_ulMaxFrameTasks> kRecordBodies =
    MakeRecordBodies(std::make_index_sequence<ENG_C_ulMaxFrameTasks>{});

// A chain: task i waits for task i - 1; listed last first so that the sort
// has to reorder it. Task i runs on thread i % threads in every column.
std::vector<ENG_st_FrameTaskDesc> MakeChain(u32 ulCount, u32 ulThreads)
{
    std::vector<ENG_st_FrameTaskDesc> aTable(ulCount);
    for (u32 n = 0; n < ulCount; ++n) {
        const u32 i = ulCount - 1 - n;
        ENG_st_FrameTaskDesc& d = aTable[n];
        d = ENG_st_FrameTaskDesc{};
        d.m_szName = "chain";
        d.m_ulColour = 0xFF000000u | i;
        d.m_pfnBody = kRecordBodies[i];
        d.m_fCost = 1.0f;
        for (u32 c = 0; c < ENG_C_ulThreadColumns; ++c)
            d.m_aulThread[c] = i % ulThreads;
        if (i > 0)
            d.m_apfnPredecessors[0] = kRecordBodies[i - 1];
    }
    return aTable;
}

s64 g_llCounter = 0;
s64 g_llStep = 0;

// Advances by the step at every reading.
s64 SteppingCounter()
{
    g_llCounter += g_llStep;
    return g_llCounter;
}

class TaskManager : public ::testing::Test {
protected:
    void SetUp() override { g_aulRan.clear(); }
    void TearDown() override
    {
        ENG_fn_vSetTimeSource(nullptr, 0);
        ENG_fn_vInitClock();
    }
};

TEST_F(TaskManager, ProcessorCountDecidesWorkersAndThreading)
{
    struct Case {
        u32 ulProcessors;
        u32 ulWorkers;
    };
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{4, 3}, Case{6, 3}, Case{8, 7}, Case{12, 7}}) {
        ENG_cl_TaskManager oManager(c.ulProcessors, nullptr);
        EXPECT_EQ(oManager.m_bMultiThreaded != 0, c.ulWorkers != 0) << c.ulProcessors;
        ENG_fn_vStartWorkerThreads(&oManager);
        EXPECT_EQ(oManager.m_ulWorkerCount, c.ulWorkers) << c.ulProcessors;
        for (u32 i = 0; i < c.ulWorkers; ++i)
            ASSERT_NE(oManager.m_apoWorkers[i], nullptr);
        EXPECT_EQ(ENG_fn_lRunFrame(&oManager, 0), 0);
    }
}

TEST_F(TaskManager, OneProcessorRunsEveryTaskOnTheCallingThreadWithoutWaiting)
{
    const std::vector<ENG_st_FrameTaskDesc> aTable = MakeChain(10, 4);
    ENG_cl_TaskManager oManager(1, nullptr);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, aTable.data(), static_cast<u32>(aTable.size()), nullptr));
    ENG_fn_vStartWorkerThreads(&oManager);
    EXPECT_EQ(oManager.m_ulWorkerCount, 0u);
    for (s32 i = 0; i < oManager.m_lTaskCount; ++i)
        EXPECT_EQ(oManager.m_astTasks[i].m_ucThread, 0u);

    ENG_fn_lRunFrame(&oManager, 0);
    EXPECT_EQ(g_aulRan, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (const ENG_st_ThreadWaitStats& s : oManager.m_astWaitStats)
        EXPECT_EQ(s.m_ullWaits, 0u);
    for (s32 i = 0; i < oManager.m_lTaskCount; ++i)
        EXPECT_EQ(oManager.m_astTasks[i].m_ulState, ENG_C_ulTaskDone);
    // Nobody signalled anybody.
    for (s32 i = 0; i < oManager.m_lTaskCount; ++i)
        EXPECT_EQ(oManager.m_astTaskSync[i].m_ulSignalled.load(), 0u);
}

std::atomic<u32> g_ulChainNext{0};
std::atomic<u32> g_ulChainErrors{0};

template <u32 I>
s32 ChainBody()
{
    // Each link must find its predecessor done and nobody after it.
    if (g_ulChainNext.load() != I)
        g_ulChainErrors.fetch_add(1);
    g_ulChainNext.store(I + 1);
    return 0;
}

template <std::size_t... I>
constexpr std::array<ENG_tdpfn_lTask, sizeof...(I)> MakeChainBodies(std::index_sequence<I...>)
{
    return {&ChainBody<static_cast<u32>(I)>...};
}

TEST_F(TaskManager, AChainAcrossAllThreadsRunsInOrderEveryFrame)
{
    constexpr u32 kCount = 40;
    const std::vector<ENG_st_FrameTaskDesc> aTable = MakeChain(kCount, 8);
    constexpr std::array<ENG_tdpfn_lTask, kCount> kBodies = MakeChainBodies(std::make_index_sequence<kCount>{});
    std::array<ENG_tdpfn_lTask, kCount> aBodies{};
    // The replacement table is indexed like the table, which lists the chain backwards.
    for (u32 n = 0; n < kCount; ++n)
        aBodies[n] = kBodies[kCount - 1 - n];

    ENG_cl_TaskManager oManager(8, nullptr);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, aTable.data(), kCount, aBodies.data()));
    g_ulChainErrors = 0;
    for (int f = 0; f < 50; ++f) {
        g_ulChainNext = 0;
        ENG_fn_lRunFrame(&oManager, 0);   // starts the workers on first use
        EXPECT_EQ(g_ulChainNext.load(), kCount);
    }
    EXPECT_EQ(g_ulChainErrors.load(), 0u);
    EXPECT_EQ(oManager.m_ulWorkerCount, 7u);
}

// The first task holds on until the main thread sleeps, so the second can
// only go on if the first one's end wakes it.
// Flagged for the draw thread, the first runs on its own worker however long
// the main thread waits.
std::atomic<bool> g_bSawSleeper{false};
std::atomic<bool> g_bHeldOnMain{false};
const std::atomic<u32>* g_pulSleeping = nullptr;
std::thread::id g_oMainThread;

s32 WaitForSleeperBody()
{
    g_bHeldOnMain = std::this_thread::get_id() == g_oMainThread;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_pulSleeping->load() == 0 && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    g_bSawSleeper = g_pulSleeping->load() != 0;
    return 0;
}

s32 SleeperBody()
{
    return 0;
}

TEST_F(TaskManager, ASleepingSuccessorIsWokenByItsPredecessor)
{
    ENG_st_FrameTaskDesc aTable[2] = {};
    aTable[0] = {"holds", 0, &WaitForSleeperBody, 0, 0, ENG_C_ulTaskDrawThread, 1.0f, {1, 1, 1}, {nullptr}};
    aTable[1] = {"sleeps", 0, &SleeperBody, 0, 0, 0, 1.0f, {0, 0, 0}, {&WaitForSleeperBody, nullptr}};
    ENG_cl_TaskManager oManager(2, nullptr);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, aTable, 2, nullptr));
    g_pulSleeping = &oManager.m_astWake[0].m_ulAsleep;
    g_oMainThread = std::this_thread::get_id();
    for (int f = 0; f < 3; ++f) {
        g_bSawSleeper = false;
        const u64 ullSleeps = oManager.m_astWaitStats[0].m_ullSleeps;
        ENG_fn_lRunFrame(&oManager, 0);
        EXPECT_TRUE(g_bSawSleeper.load());
        EXPECT_FALSE(g_bHeldOnMain.load());
        EXPECT_GE(oManager.m_astWaitStats[0].m_ullSleeps, ullSleeps + 1);
        EXPECT_EQ(oManager.m_astTasks[1].m_ulState, ENG_C_ulTaskDone);
    }
}

// A worker that has not come for the frame (descheduled on a busy machine)
// does not hold it up: the main thread runs the worker's tasks in their order
// and the frame ends. The late worker then finds its frame through, and
// takes part in the next one as usual.
TEST_F(TaskManager, AWorkerThatDoesNotComeLeavesItsTasksToTheWaitingThread)
{
    ENG_fn_vFreeThreadTable();
    ENG_fn_vInitProcessorCount();
    ENG_fn_vSetThreadSlot(0);
    const std::vector<ENG_st_FrameTaskDesc> aTable = MakeChain(6, 2);   // task i on thread i % 2
    auto poProfile = std::unique_ptr<ENG_st_FrameProfile, void (*)(ENG_st_FrameProfile*)>(
        ENG_fn_pstCreateFrameProfile(2), &ENG_fn_vFreeFrameProfile);
    {
        ENG_cl_TaskManager oManager(2, poProfile.get());
        ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, aTable.data(), 6, nullptr));
        // The worker's place is taken, but its thread is not started yet.
        oManager.m_poMainThread = new ENG_cl_Thread();
        oManager.m_ulWorkerCount = 1;

        ENG_fn_lRunFrame(&oManager, 0);
        EXPECT_EQ(g_aulRan, (std::vector<u32>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(oManager.m_astWaitStats[0].m_ullTasksHelped, 3u);
        // Every task was profiled on the main thread; the absent worker shows nothing.
        EXPECT_EQ(poProfile->m_astThreads[0].m_ulBarCount, 6u);
        EXPECT_EQ(poProfile->m_astThreads[1].m_ulBarCount, 0u);

        std::thread oLate([&] { ENG_fn_vWorkerLoop(&oManager, 1); });
        for (int f = 0; f < 20; ++f) {
            g_aulRan.clear();
            ENG_fn_lRunFrame(&oManager, 0);
            EXPECT_EQ(g_aulRan, (std::vector<u32>{0, 1, 2, 3, 4, 5}));
        }
        ENG_fn_vStopWorkerThreads(&oManager);
        oLate.join();
    }
    ENG_fn_vFreeThreadTable();
}
// While its draw task waits for a long predecessor, the draw thread keeps
// looking instead of sleeping, so that it is on a processor the moment the
// task is ready.
s32 LongMainTaskBody()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return 0;
}

TEST_F(TaskManager, TheDrawThreadDoesNotSleepWhileItsDrawTaskWaits)
{
    ENG_st_FrameTaskDesc aTable[3] = {};
    aTable[0] = {"long", 0, &LongMainTaskBody, 0, 0, 0, 1.0f, {0, 0, 0}, {nullptr}};
    aTable[1] = {"before", 0, kRecordBodies[1], 0, 0, 0, 1.0f, {1, 1, 1}, {nullptr}};
    aTable[2] = {"draw", 0, kRecordBodies[2], 0, 0, ENG_C_ulTaskDrawThread, 1.0f, {1, 1, 1},
                 {&LongMainTaskBody, nullptr}};
    ENG_cl_TaskManager oManager(2, nullptr);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, aTable, 3, nullptr));
    for (int f = 0; f < 3; ++f) {
        const u64 ullSleeps = oManager.m_astWaitStats[1].m_ullSleeps;
        ENG_fn_lRunFrame(&oManager, 0);
        EXPECT_EQ(oManager.m_astWaitStats[1].m_ullSleeps, ullSleeps) << f;
        EXPECT_EQ(oManager.m_astTasks[2].m_ulState, ENG_C_ulTaskDone);
    }
}

// A task the main thread cannot run because its own task holds on until
// that one has run: a worker must run it.
std::atomic<bool> g_bOwnRan{false};
std::atomic<bool> g_bOwnOnMain{false};
std::atomic<bool> g_bMainGaveUp{false};

s32 HoldUntilOwnRanBody()
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!g_bOwnRan.load() && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    g_bMainGaveUp = !g_bOwnRan.load();
    return 0;
}

s32 FirstOfWorkerBody()
{
    return 0;
}

s32 AbsentWorkersBody()
{
    return 0;
}

s32 OwnAfterAbsentBody()
{
    g_bOwnOnMain = std::this_thread::get_id() == g_oMainThread;
    g_bOwnRan = true;
    return 0;
}

// Four processors: the main thread, a worker that comes (1), one that never
// does (2) and one without tasks (3). The main thread's task is
// HoldUntilOwnRanBody; worker 1 must run the one of OwnAfterAbsentBody.
void RunFramesWithAnAbsentWorker(const ENG_st_FrameTaskDesc* pTable, u32 ulCount)
{
    ENG_fn_vFreeThreadTable();
    ENG_fn_vInitProcessorCount();
    ENG_fn_vSetThreadSlot(0);
    {
        ENG_cl_TaskManager oManager(4, nullptr);
        ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, pTable, ulCount, nullptr));
        oManager.m_poMainThread = new ENG_cl_Thread();
        oManager.m_ulWorkerCount = 3;
        std::thread oWorker([&] { ENG_fn_vWorkerLoop(&oManager, 1); });
        g_oMainThread = std::this_thread::get_id();
        for (int f = 0; f < 3; ++f) {
            g_bOwnRan = false;
            ENG_fn_lRunFrame(&oManager, 0);
            EXPECT_FALSE(g_bMainGaveUp.load()) << f;
            EXPECT_FALSE(g_bOwnOnMain.load()) << f;
        }
        ENG_fn_vStopWorkerThreads(&oManager);
        oWorker.join();
    }
    ENG_fn_vFreeThreadTable();
}

// A worker that runs the rest of a column whose own worker does not come,
// and so makes its own column's next task ready, goes on with that task: it
// told nobody of it, so it must not sleep on it.
TEST_F(TaskManager, AWorkerThatTakesAnotherColumnThroughGoesOnWithItsOwnNextTask)
{
    ENG_st_FrameTaskDesc aTable[4] = {};
    aTable[0] = {"holds", 0, &HoldUntilOwnRanBody, 0, 0, 0, 1.0f, {0, 0, 0}, {nullptr}};
    aTable[1] = {"first", 0, &FirstOfWorkerBody, 0, 0, 0, 1.0f, {1, 1, 1}, {nullptr}};
    aTable[2] = {"absent", 0, &AbsentWorkersBody, 0, 0, 0, 1.0f, {2, 2, 2}, {nullptr}};
    aTable[3] = {"own", 0, &OwnAfterAbsentBody, 0, 0, 0, 1.0f, {1, 1, 1}, {&AbsentWorkersBody, nullptr}};
    RunFramesWithAnAbsentWorker(aTable, 4);
}

// A worker through with its own column runs the task its last one made
// ready in the column of a worker that never comes, instead of leaving it
// to a thread that has to wake or to finish first.
TEST_F(TaskManager, AWorkerThroughWithItsColumnRunsWhatItsLastTaskMadeReady)
{
    ENG_st_FrameTaskDesc aTable[3] = {};
    aTable[0] = {"holds", 0, &HoldUntilOwnRanBody, 0, 0, 0, 1.0f, {0, 0, 0}, {nullptr}};
    aTable[1] = {"last", 0, &FirstOfWorkerBody, 0, 0, 0, 1.0f, {1, 1, 1}, {nullptr}};
    aTable[2] = {"absent", 0, &OwnAfterAbsentBody, 0, 0, 0, 1.0f, {2, 2, 2}, {&FirstOfWorkerBody, nullptr}};
    RunFramesWithAnAbsentWorker(aTable, 3);
}

// Threads of this process, as the kernel lists them.
size_t ProcessThreadCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

TEST_F(TaskManager, WorkersAsleepBetweenFramesAreWokenAndJoinedAtShutDown)
{
    const size_t ulThreadsBefore = ProcessThreadCount();
    auto poManager = std::make_unique<ENG_cl_TaskManager>(8, nullptr);
    const std::vector<ENG_st_FrameTaskDesc> aTable = MakeChain(16, 8);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(poManager.get(), aTable.data(), 16, nullptr));
    ENG_fn_vStartWorkerThreads(poManager.get());
    ENG_fn_lRunFrame(poManager.get(), 0);
    // Long past the spin: every worker sleeps on its go flag's wait object,
    // and a frame wakes them all.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    g_aulRan.clear();
    ENG_fn_lRunFrame(poManager.get(), 0);
    EXPECT_EQ(g_aulRan.size(), 16u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ProcessThreadCount(), ulThreadsBefore + 7);
    // Shut down under a watchdog: a worker that never wakes fails the test
    // instead of hanging it.
    std::mutex oLock;
    std::condition_variable oDone;
    bool bDone = false;
    std::thread oWatchdog([&] {
        std::unique_lock<std::mutex> g(oLock);
        if (!oDone.wait_for(g, std::chrono::seconds(60), [&] { return bDone; })) {
            std::fprintf(stderr, "the task manager's shut-down did not return\n");
            std::abort();
        }
    });
    poManager.reset();   // returns only once every worker has left and been joined
    {
        std::lock_guard<std::mutex> g(oLock);
        bDone = true;
    }
    oDone.notify_one();
    oWatchdog.join();
    EXPECT_EQ(ProcessThreadCount(), ulThreadsBefore);
}

TEST_F(TaskManager, AManagerThatNeverRanAFrameShutsDownCleanly)
{
    ENG_cl_TaskManager oManager(4, nullptr);
    ENG_fn_vStartWorkerThreads(&oManager);
    EXPECT_EQ(oManager.m_ulWorkerCount, 3u);
}

struct SlotRecord {
    s32 lSlot;
    std::thread::id oThread;
};
SlotRecord g_astSlot[8];

template <u32 I>
s32 SlotBody()
{
    g_astSlot[I] = SlotRecord{ENG_fn_lGetThreadSlot(), std::this_thread::get_id()};
    return 0;
}

// Each thread runs tasks in its own slot, whichever column they come from;
// the main thread's tasks run on the main thread.
TEST_F(TaskManager, EveryThreadRunsTasksInItsOwnSlot)
{
    ENG_fn_vFreeThreadTable();
    ENG_fn_vInitProcessorCount();
    ENG_fn_vSetThreadSlot(0);
    const std::vector<ENG_st_FrameTaskDesc> aTable = MakeChain(8, 4);   // listed 7 down to 0
    const ENG_tdpfn_lTask aBodies[8] = {&SlotBody<7>, &SlotBody<6>, &SlotBody<5>, &SlotBody<4>,
                                        &SlotBody<3>, &SlotBody<2>, &SlotBody<1>, &SlotBody<0>};
    {
        ENG_cl_TaskManager oManager(4, nullptr);
        ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, aTable.data(), 8, aBodies));
        ENG_fn_vStartWorkerThreads(&oManager);
        std::vector<std::pair<std::thread::id, s32>> aSeen;
        for (int f = 0; f < 20; ++f) {
            ENG_fn_lRunFrame(&oManager, 0);
            for (u32 i = 0; i < 8; ++i) {
                const SlotRecord& rec = g_astSlot[i];
                if (i % 4 == 0) {
                    EXPECT_EQ(rec.oThread, std::this_thread::get_id()) << i;
                }
                EXPECT_GE(rec.lSlot, 0);
                EXPECT_LT(rec.lSlot, 4);
                aSeen.emplace_back(rec.oThread, rec.lSlot);
            }
        }
        // One slot per thread and one thread per slot.
        for (const auto& a : aSeen)
            for (const auto& b : aSeen)
                EXPECT_EQ(a.first == b.first, a.second == b.second);
    }
    ENG_fn_vFreeThreadTable();
}

TEST(FrameProfile, EntriesWrapToEntryZeroAfterSixtyFour)
{
    auto poProfile = std::unique_ptr<ENG_st_FrameProfile, void (*)(ENG_st_FrameProfile*)>(
        ENG_fn_pstCreateFrameProfile(1), &ENG_fn_vFreeFrameProfile);
    ENG_st_ProfileThread* pThread = &poProfile->m_astThreads[0];
    for (s32 i = 0; i < 65; ++i) {
        ENG_st_ProfileEntry* pEntry = ENG_fn_pstNextProfileEntry(pThread);
        EXPECT_EQ(pEntry, &pThread->m_astEntries[i % 64]) << i;
        pEntry->m_lTask = i;
        ENG_fn_vCloseProfileEntry(pThread);
    }
    EXPECT_EQ(pThread->m_ulEntryCount, 1u);
    EXPECT_EQ(pThread->m_astEntries[0].m_lTask, 64);
    EXPECT_EQ(pThread->m_astEntries[63].m_lTask, 63);
}

TEST_F(TaskManager, SixtyFourTasksOnOneThreadWrapTheProfileEntryCount)
{
    const std::vector<ENG_st_FrameTaskDesc> aTable = MakeChain(64, 1);
    auto poProfile = std::unique_ptr<ENG_st_FrameProfile, void (*)(ENG_st_FrameProfile*)>(
        ENG_fn_pstCreateFrameProfile(1), &ENG_fn_vFreeFrameProfile);
    ENG_cl_TaskManager oManager(1, poProfile.get());
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, aTable.data(), 64, nullptr));
    ENG_fn_lRunFrame(&oManager, 0);
    EXPECT_EQ(g_aulRan.size(), 64u);
    const ENG_st_ProfileThread& th = poProfile->m_astThreads[0];
    EXPECT_EQ(th.m_ulEntryCount, 0u);
    EXPECT_EQ(th.m_astEntries[0].m_lTask, 0);
    EXPECT_EQ(th.m_astEntries[63].m_lTask, 63);
}

TEST_F(TaskManager, ProfileRecordsEveryTaskThatRan)
{
    g_llCounter = 1000;
    g_llStep = 10;   // 10 µs per reading
    ENG_fn_vSetTimeSource(&SteppingCounter, 1000000);
    ENG_fn_vInitClock();

    std::vector<ENG_st_FrameTaskDesc> aTable = MakeChain(3, 1);
    aTable[0].m_ulFlags = ENG_C_ulTaskProfileFlag20 | ENG_C_ulTaskDrawThread;   // task 2
    aTable[1].m_ulFlags = ENG_C_ulTaskProfileFlag80;                           // task 1
    aTable[1].m_fCost = 0.0f;
    auto poProfile = std::unique_ptr<ENG_st_FrameProfile, void (*)(ENG_st_FrameProfile*)>(
        ENG_fn_pstCreateFrameProfile(1), &ENG_fn_vFreeFrameProfile);
    ENG_cl_TaskManager oManager(1, poProfile.get());
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, aTable.data(), 3, nullptr));
    ENG_fn_lRunFrame(&oManager, 0);

    const ENG_st_ProfileThread& th = poProfile->m_astThreads[0];
    ASSERT_EQ(th.m_ulEntryCount, 3u);
    EXPECT_LT(th.m_ulColumnStart, th.m_ulColumnStart2);
    for (u32 i = 0; i < 3; ++i) {
        const ENG_st_ProfileEntry& e = th.m_astEntries[i];
        EXPECT_EQ(e.m_lTask, static_cast<s32>(i));
        EXPECT_STREQ(e.m_szLabel, "FINAL");
        EXPECT_LT(e.m_ulWaitStart, e.m_ulWorkStart);
        EXPECT_LT(e.m_ulWorkStart, e.m_ulEnd);
        EXPECT_EQ(e.m_ulColour, 0xFF000000u | i);
        EXPECT_EQ(e.m_ucFlag20, i == 2 ? 1 : 0);
        EXPECT_EQ(e.m_ucFlag80, i == 1 ? 1 : 0);
        if (i > 0) {
            EXPECT_LT(th.m_astEntries[i - 1].m_ulEnd, e.m_ulWaitStart);
        }
    }
    EXPECT_LT(th.m_astEntries[2].m_ulEnd, th.m_ulColumnEnd);
    EXPECT_EQ(th.m_ulWorkTotal, 3u * 10);
    EXPECT_EQ(th.m_ulWaitTotal, 10u + 3u * 10);
    EXPECT_EQ(th.m_ulBarCount, 3u);
    // A task without cost: its cost bar ends with the task.
    EXPECT_FLOAT_EQ(th.m_astBars[1].m_fCostEnd, th.m_astBars[1].m_fEnd);
    EXPECT_GT(th.m_astBars[0].m_fCostEnd, th.m_astBars[0].m_fEnd);
    EXPECT_EQ(poProfile->m_ulDrawThread, 0u);
    EXPECT_EQ(poProfile->m_bInFrame, 0);
}

TEST_F(TaskManager, FirstFrameIsMeasuredFromCounterZero)
{
    g_llCounter = 7000000;   // 7 s after the counter's origin
    g_llStep = 1;
    ENG_fn_vSetTimeSource(&SteppingCounter, 1000000);
    ENG_fn_vInitClock();
    ENG_cl_TaskManager oManager(1, nullptr);
    ENG_fn_lRunFrame(&oManager, 0);
    EXPECT_NEAR(oManager.m_fMeasuredDuration, 7.0f, 0.001f);
    g_llCounter += 20000 - 1;
    ENG_fn_lRunFrame(&oManager, 0);
    EXPECT_NEAR(oManager.m_fMeasuredDuration, 0.02f, 1e-4f);
    EXPECT_NEAR(oManager.m_fPreviousMeasuredDuration, 7.0f, 0.001f);
    EXPECT_NEAR(oManager.m_fMeasuredFrameRate, 50.0f, 0.5f);
}

class ProfileSummary : public ::testing::Test {
protected:
    void SetUp() override { m_poProfile = ENG_fn_pstCreateFrameProfile(4); }
    void TearDown() override { ENG_fn_vFreeFrameProfile(m_poProfile); }

    void vFrame(std::initializer_list<u32> aulEnds)
    {
        u32 t = 0;
        for (u32 ulEnd : aulEnds) {
            m_poProfile->m_astThreads[t].m_ulColumnStart = 0;
            m_poProfile->m_astThreads[t].m_ulColumnEnd = ulEnd;
            ++t;
        }
        ENG_fn_vSummarizeFrameProfile(m_poProfile);
    }

    ENG_st_FrameProfile* m_poProfile = nullptr;
};

TEST_F(ProfileSummary, FrameLengthIsTheEndRoundedUpToSixtyHertzFrames)
{
    for (u32 E : {0u, 1u, 16666u, 16667u, 16668u, 33334u, 33335u, 100000u}) {
        vFrame({E, 0, 0, 0});
        EXPECT_EQ(m_poProfile->m_aulLengthHistory[0], (E + 16666) / 16667) << E;
        EXPECT_EQ(m_poProfile->m_ulFrameSpan, E);
    }
}

TEST_F(ProfileSummary, SlowestThreadIsTheLatestEndTiesKeepTheLowerIndex)
{
    vFrame({100, 300, 300, 200});
    EXPECT_EQ(m_poProfile->m_aulSlowestHistory[0], 1u);
    vFrame({400, 300, 300, 400});
    EXPECT_EQ(m_poProfile->m_aulSlowestHistory[0], 0u);
    EXPECT_EQ(m_poProfile->m_aulSlowestHistory[1], 1u);
}

TEST_F(ProfileSummary, DisplaySpanKeepsTheLongestFrameOfTheHistory)
{
    vFrame({10, 40000, 0, 0});   // 3 frames long, thread 1
    for (int i = 0; i < 59; ++i)
        vFrame({10000, 0, 0, 0});
    EXPECT_EQ(m_poProfile->m_ulDisplaySpan, 3u);
    EXPECT_EQ(m_poProfile->m_ulDisplaySlowest, 1u);
    vFrame({10000, 0, 0, 0});   // the long frame leaves the 60-frame history
    EXPECT_EQ(m_poProfile->m_ulDisplaySpan, 1u);
    EXPECT_EQ(m_poProfile->m_ulDisplaySlowest, 0u);
    EXPECT_FLOAT_EQ(m_poProfile->m_fDisplayScale, 1.0f / 16667.0f);
}

TEST(EngineThread, SignalWakesTheWaiterOnce)
{
    ENG_cl_Thread oThread(3);
    std::atomic<u32> ulWoken{0};
    struct Args {
        ENG_cl_Thread* poThread;
        std::atomic<u32>* pulWoken;
    } stArgs{&oThread, &ulWoken};
    ASSERT_TRUE(oThread.bStart(
        [](void* p) {
            Args* pArgs = static_cast<Args*>(p);
            pArgs->poThread->vWaitSignal();
            pArgs->pulWoken->fetch_add(1);
        },
        &stArgs, "EngTestThreadWithALongName"));
    EXPECT_FALSE(oThread.bStart([](void*) {}, nullptr, nullptr));
    oThread.vSignal();
    oThread.vJoin();
    EXPECT_EQ(ulWoken.load(), 1u);
    EXPECT_EQ(oThread.ulGetIndex(), 3u);
    EXPECT_NE(oThread.ulGetThreadId(), 0u);
    EXPECT_NE(oThread.ulGetThreadId(), ENG_fn_ulGetCurrentThreadId());

    ENG_cl_Thread oSelf;
    EXPECT_EQ(oSelf.ulGetThreadId(), ENG_fn_ulGetCurrentThreadId());
}

// The system refusing threads (no memory, no more threads) is a failed start:
// a thread object that can start later, and a frame that runs every task on
// the calling thread.
TEST_F(TaskManager, ThreadsTheSystemWillNotStartLeaveTheFrameOnTheCallingThread)
{
    {
        kova_test::FailingThreadStart oRefuse;
        ENG_cl_Thread oThread(1);
        EXPECT_FALSE(oThread.bStart([](void*) {}, nullptr, "EngRefused"));
        EXPECT_EQ(oThread.ulGetThreadId(), 0u);
    }
    constexpr u32 kCount = 40;
    const std::vector<ENG_st_FrameTaskDesc> aTable = MakeChain(kCount, 8);
    constexpr std::array<ENG_tdpfn_lTask, kCount> kBodies = MakeChainBodies(std::make_index_sequence<kCount>{});
    std::array<ENG_tdpfn_lTask, kCount> aBodies{};
    for (u32 n = 0; n < kCount; ++n)
        aBodies[n] = kBodies[kCount - 1 - n];
    ENG_cl_TaskManager oManager(8, nullptr);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, aTable.data(), kCount, aBodies.data()));
    g_ulChainErrors = 0;
    {
        kova_test::FailingThreadStart oRefuse;
        for (int f = 0; f < 3; ++f) {
            g_ulChainNext = 0;
            ENG_fn_lRunFrame(&oManager, 0);
            EXPECT_EQ(g_ulChainNext.load(), kCount);
        }
    }
    EXPECT_EQ(g_ulChainErrors.load(), 0u);
    EXPECT_EQ(oManager.m_ulWorkerCount, 0u);
}

// Memory running out where no engine caller can answer it stops the game with
// a message and the out-of-memory exit code, never an abort: on an engine
// thread, and where the exception cannot unwind to a catch.
TEST(EngineThreadDeathTest, MemoryRunningOutStopsTheGameWithAMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ENG_cl_Thread oThread(1);
            oThread.bStart([](void*) { throw std::bad_alloc(); }, nullptr, "EngDoomed");
            oThread.vJoin();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(ENG_C_lOutOfMemoryExit), "out of memory in EngDoomed: the game stops");
    EXPECT_EXIT(
        {
            ENG_fn_vStopWhenMemoryRunsOut();
            void (*volatile pfnThrow)() = [] { throw std::bad_alloc(); };
            [pfnThrow]() noexcept { pfnThrow(); }();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(ENG_C_lOutOfMemoryExit), "out of memory in a call that cannot be unwound");
    // Anything else still ends the program as it did.
    EXPECT_DEATH(
        {
            ENG_fn_vStopWhenMemoryRunsOut();
            void (*volatile pfnThrow)() = [] { throw 7; };
            [pfnThrow]() noexcept { pfnThrow(); }();
        },
        "");
}

TEST(EngineThread, SafeDataFlagIsPerThreadAndStartsAtZero)
{
    ENG_fn_vSetSafeDataFlag(-1);
    s32 lOther = 5;
    std::thread([&] { lOther = ENG_fn_lGetSafeDataFlag(); }).join();
    EXPECT_EQ(lOther, 0);
    EXPECT_EQ(ENG_fn_lGetSafeDataFlag(), -1);
    ENG_fn_vSetSafeDataFlag(0);
}

}  // namespace
