// The frame task table: its order, thread columns, links, the pause and
// skip-once rules, and the real bodies on one and on eight processors.
#include "engine/foundation/eng_clock.h"
#include "engine/exe/eng_frame_bodies.h"
#include "engine/exe/eng_frame_table.h"
#include "engine/foundation/eng_processor.h"
#include "engine/foundation/eng_task.h"
#include "engine/foundation/eng_thread.h"
#include "tests/engine/exe/frame_probe.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using frame_probe::IndexOfName;
using frame_probe::kBodies;

// The default deleter of unique_ptr would call delete on the list, but a sorted list has to go
// back through ENG_fn_vFreeFrameTaskList. A unique_ptr skips its deleter on null, so a refused
// sort needs no special case.
struct ListDeleter {
    void operator()(ENG_st_FrameTaskPair* p) const { ENG_fn_vFreeFrameTaskList(p); }
};
using ListPtr = std::unique_ptr<ENG_st_FrameTaskPair, ListDeleter>;

// Walks the built tasks in their sorted order and compares the text of the names, not the
// pointers. A name that isn't found fails the test but still yields task 0, so the caller's
// reference stays valid and the checks after it go on.
const ENG_st_FrameTask& TaskNamed(const ENG_cl_TaskManager& oManager, const char* szName)
{
    for (s32 i = 0; i < oManager.m_lTaskCount; ++i)
        if (std::string(oManager.m_astTasks[i].m_szName) == szName)
            return oManager.m_astTasks[i];
    // ADD_FAILURE rather than FAIL or an ASSERT: those return with no value and can't be used in a
    // function that returns a reference.
    ADD_FAILURE() << szName;
    return oManager.m_astTasks[0];
}

TEST(FrameTaskTable, SortGivesTheOrderTheirPredecessorsFix)
{
    u32 ulCount = 0;
    ListPtr pList(ENG_fn_pSortFrameTasks(&ulCount));
    ASSERT_NE(pList, nullptr);
    ASSERT_EQ(ulCount, 54u);
    std::vector<u32> aulOrder;
    // Each sorted pair points back at its row in the static table, so subtracting the table's
    // start turns the pointer into a row index.
    for (u32 i = 0; i < ulCount; ++i)
        aulOrder.push_back(static_cast<u32>(pList.get()[i].m_pstDesc - ENG_g_astFrameTasks));
    // Row indices in run order. They form three rising runs: 0 to 53 with gaps, then 5 to 52, then
    // 37 and 49. Row 5, for example, is held back until after row 53. A change to a predecessor
    // list or to the order of the rows can shift this list.
    const std::vector<u32> aulExpected = {0,  1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                          19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                          38, 39, 40, 41, 42, 43, 44, 48, 50, 53, 5,  45, 46, 47, 51, 52, 37, 49};
    EXPECT_EQ(aulOrder, aulExpected);
}

TEST(FrameTaskTable, NamesAreUniqueAndEveryPredecessorIsATaskOfTheTable)
{
    std::set<std::string> aNames;
    for (const ENG_st_FrameTaskDesc& d : ENG_g_astFrameTasks) {
        // insert gives false in second for a name already seen. The other tests find rows by name
        // through IndexOfName, so two rows with one name would make those lookups ambiguous.
        EXPECT_TRUE(aNames.insert(d.m_szName).second) << d.m_szName;
        u32 n = 0;
        // A predecessor list ends at its first null, or at the array's end when it is full. The
        // bound is tested first so that a full list is never read past its last entry.
        while (n < ENG_C_ulMaxPredecessors && d.m_apfnPredecessors[n]) {
            // Predecessors are given as body functions, not as names or indices, so each one must
            // be the body of some row or the wait could never be resolved.
            EXPECT_GE(frame_probe::IndexOfBody(d.m_apfnPredecessors[n]), 0) << d.m_szName;
            ++n;
        }
        // The built task's links have a limit of their own, apart from the size of the row's
        // array, so the count is held against that one as well.
        EXPECT_LE(n, ENG_C_ulMaxTaskLinks) << d.m_szName;
    }
    EXPECT_EQ(ENG_g_astFrameTasks[IndexOfName("Draw")].m_ulFlags, 0x61u);
    EXPECT_EQ(ENG_g_astFrameTasks[IndexOfName("Real time loading after AI")].m_ulFlags, 0x81u);
    EXPECT_FLOAT_EQ(ENG_g_astFrameTasks[IndexOfName("Draw")].m_fCost, 200.0f);
}

TEST(FrameTaskTable, ThreadColumnByProcessorCount)
{
    struct Case {
        u32 ulProcessors;
        s32 lColumn;
    };
    // A count without a column of its own takes the one below: 3 processors use column 0 like 2,
    // and 5 use column 1 like 4. For one processor the result is -1, which is no index, so callers
    // must test for it before they read a thread column.
    for (const Case& c : {Case{1, -1}, Case{2, 0}, Case{3, 0}, Case{4, 1}, Case{5, 1}, Case{6, 2}, Case{8, 2}})
        EXPECT_EQ(ENG_fn_lThreadColumn(c.ulProcessors), c.lColumn) << c.ulProcessors;
}

TEST(FrameTaskTable, EightProcessorsPutEachTaskOnItsThread)
{
    // Declared before the manager, which keeps a pointer to it: locals are destroyed in reverse
    // order, so the profile outlives the manager.
    std::unique_ptr<ENG_st_FrameProfile, void (*)(ENG_st_FrameProfile*)> poProfile(ENG_fn_pstCreateFrameProfile(8),
                                                                                   &ENG_fn_vFreeFrameProfile);
    ENG_cl_TaskManager oManager(8, poProfile.get());
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, 54, nullptr));
    EXPECT_EQ(TaskNamed(oManager, "Draw").m_ucThread, 2u);
    EXPECT_EQ(TaskNamed(oManager, "AI").m_ucThread, 0u);
    EXPECT_EQ(TaskNamed(oManager, "Dynamics Update").m_ucThread, 4u);
    EXPECT_EQ(TaskNamed(oManager, "Dynamics Simulate").m_ucThread, 4u);
    EXPECT_EQ(TaskNamed(oManager, "Dynamics RunOneFrame").m_ucThread, 4u);
    // The profile has to name the same thread as the one the Draw task was put on above.
    EXPECT_EQ(poProfile->m_ulDrawThread, 2u);
    for (s32 i = 0; i < oManager.m_lTaskCount; ++i) {
        // The manager holds its tasks in sorted order, so i is not a row of the table. The row is
        // found through the name, and its last thread column, index 2, is the one for eight
        // processors.
        const ENG_st_FrameTaskDesc& d = ENG_g_astFrameTasks[IndexOfName(oManager.m_astTasks[i].m_szName)];
        EXPECT_EQ(oManager.m_astTasks[i].m_ucThread, d.m_aulThread[2]) << d.m_szName;
        EXPECT_LE(oManager.m_astTasks[i].m_ucThread, 5u);
    }
}

TEST(FrameTaskTable, SmallerCountsUseTheirColumnsAndOneProcessorOnlyTheMainThread)
{
    struct Case {
        u32 ulProcessors;
        s32 lColumn;
    };
    for (const Case& c : {Case{1, -1}, Case{2, 0}, Case{3, 0}, Case{4, 1}, Case{6, 1}, Case{12, 2}}) {
        ENG_cl_TaskManager oManager(c.ulProcessors, nullptr);
        ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, 54, nullptr));
        for (s32 i = 0; i < oManager.m_lTaskCount; ++i) {
            const ENG_st_FrameTaskDesc& d = ENG_g_astFrameTasks[IndexOfName(oManager.m_astTasks[i].m_szName)];
            // A negative column means that no thread column applies and the main thread, number 0,
            // takes each task. The test on the sign must come before the index: with one processor
            // m_aulThread[-1] would be read otherwise.
            const u32 ulExpected = c.lColumn < 0 ? 0 : d.m_aulThread[c.lColumn];
            EXPECT_EQ(oManager.m_astTasks[i].m_ucThread, ulExpected) << c.ulProcessors << " " << d.m_szName;
        }
    }
}

TEST(FrameTaskTable, LinksFollowThePredecessorLists)
{
    ENG_cl_TaskManager oManager(8, nullptr);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, 54, nullptr));
    ASSERT_EQ(oManager.m_lTaskCount, 54);
    // Holds the predecessor lists as row indices, worked out apart from the builder, so the
    // builder's links are checked against a second reading of the table.
    const frame_probe::Graph oGraph;
    for (s32 s = 0; s < oManager.m_lTaskCount; ++s) {
        const ENG_st_FrameTask& task = oManager.m_astTasks[s];
        // Two numberings meet here: s is the position in the manager's sorted array, t the row in
        // the static table. Links and sync blocks go by s, the expected lists by t.
        const u32 t = static_cast<u32>(IndexOfName(task.m_szName));
        // Fatal, because the loop below uses this one count to index both the built links and the
        // expected list.
        ASSERT_EQ(task.m_ucPredecessorCount, oGraph.aulCount[t]) << task.m_szName;
        for (u32 p = 0; p < task.m_ucPredecessorCount; ++p) {
            // The links keep the order of the row's list: the predecessor at p must be the one
            // listed at p.
            const ENG_st_FrameTask& pred = *task.m_apstPredecessors[p];
            EXPECT_STREQ(pred.m_szName, ENG_g_astFrameTasks[oGraph.aaulPred[t][p]].m_szName);
            // The predecessor signals this task's sync block.
            bool bFound = false;
            // Successor links point at sync blocks, not at tasks, and block s belongs to task s.
            // The search goes through all of them, as the position of a task among its
            // predecessor's successors is not part of the rule.
            for (u32 k = 0; k < pred.m_ucSuccessorCount; ++k)
                bFound |= pred.m_apstSuccessors[k] == &oManager.m_astTaskSync[s];
            EXPECT_TRUE(bFound) << pred.m_szName << " -> " << task.m_szName;
        }
    }
    EXPECT_EQ(TaskNamed(oManager, "Draw").m_ucPredecessorCount, 9u);
    EXPECT_EQ(TaskNamed(oManager, "AI").m_ucSuccessorCount, 3u);
}

// Every task that can rebind an actor's animation graph (the animation
// requests, and the scripts the sequence and AI tasks run) comes after the
// animation step's end in the frame: the step's queued set moves point into
// the binding's cursors, which a rebind frees. A frame ends before the next
// one's step begins, so no rebind meets the step.
TEST(FrameTaskTable, TasksThatRebindGraphsComeAfterTheAnimationStepsEnd)
{
    const frame_probe::Graph oGraph;
    const u32 ulEnd = static_cast<u32>(IndexOfName("Animation (end)"));
    for (const char* szTask : {"Animation requests", "Sequence", "AI"}) {
        SCOPED_TRACE(szTask);
        // Everything the task waits for, however far back.
        std::vector<bool> abBefore(ENG_C_ulFrameTaskCount, false);
        std::vector<u32> aulTodo{static_cast<u32>(IndexOfName(szTask))};
        // Walks the predecessor links backwards from the task. A row is marked when it is pushed,
        // so it enters the list at most once and the walk ends even where paths meet again. Direct
        // predecessors alone would not do, since the wait may pass through other tasks.
        while (!aulTodo.empty()) {
            const u32 t = aulTodo.back();
            aulTodo.pop_back();
            for (u32 p = 0; p < oGraph.aulCount[t]; ++p)
                if (!abBefore[oGraph.aaulPred[t][p]]) {
                    abBefore[oGraph.aaulPred[t][p]] = true;
                    aulTodo.push_back(oGraph.aaulPred[t][p]);
                }
        }
        EXPECT_TRUE(abBefore[ulEnd]);
    }
}

TEST(FrameTaskTable, ATableThatCannotBeOrderedIsRefused)
{
    // Two tasks waiting for each other, and a task waiting for one not listed.
    ENG_st_FrameTaskDesc aCycle[3] = {};
    aCycle[0] = {"first", 0, kBodies[0], 0, 0, 0, 1.0f, {0, 0, 0}, {nullptr}};
    // The body is what identifies a task: "a" is body 1 and waits for body 2, "b" is body 2 and
    // waits for body 1. Only "first" can ever be placed.
    aCycle[1] = {"a", 0, kBodies[1], 0, 0, 0, 1.0f, {0, 0, 0}, {kBodies[2], nullptr}};
    aCycle[2] = {"b", 0, kBodies[2], 0, 0, 0, 1.0f, {0, 0, 0}, {kBodies[1], nullptr}};
    ENG_st_FrameTaskDesc aMissing[2] = {};
    aMissing[0] = {"first", 0, kBodies[0], 0, 0, 0, 1.0f, {0, 0, 0}, {nullptr}};
    // One of the two predecessors, body 0, is listed and the other, body 7, is not. Finding some
    // of its predecessors must not be enough to place the task.
    aMissing[1] = {"orphan", 0, kBodies[1], 0, 0, 0, 1.0f, {0, 0, 0}, {kBodies[0], kBodies[7], nullptr}};

    // Starts at 99 so that the zero after the first refusal must have been written by the sort.
    u32 ulCount = 99;
    EXPECT_EQ(ENG_fn_pSortFrameTasks(aCycle, 3, &ulCount), nullptr);
    EXPECT_EQ(ulCount, 0u);
    EXPECT_EQ(ENG_fn_pSortFrameTasks(aMissing, 2, &ulCount), nullptr);
    EXPECT_EQ(ulCount, 0u);
    ENG_cl_TaskManager oManager(2, nullptr);
    // A refused table leaves the manager with no tasks at all, not with the part that could be
    // ordered.
    EXPECT_FALSE(ENG_fn_bBuildFrameGraph(&oManager, aCycle, 3, nullptr));
    EXPECT_EQ(oManager.m_lTaskCount, 0);
}

TEST(FrameTaskTable, ReplacedBodiesKeepNamesFlagsThreadsAndLinks)
{
    ENG_cl_TaskManager oReal(8, nullptr);
    ENG_cl_TaskManager oProbe(8, nullptr);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oReal, ENG_g_astFrameTasks, 54, nullptr));
    // The replacement bodies are indexed by table row, not by sorted position. The predecessor
    // lists still name the real bodies, so the links must be resolved from the table and not from
    // the replacements for both graphs to come out alike.
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oProbe, ENG_g_astFrameTasks, 54, kBodies.data()));
    for (s32 i = 0; i < 54; ++i) {
        const ENG_st_FrameTask& a = oReal.m_astTasks[i];
        const ENG_st_FrameTask& b = oProbe.m_astTasks[i];
        const s32 t = IndexOfName(a.m_szName);
        EXPECT_STREQ(a.m_szName, b.m_szName);
        EXPECT_EQ(a.m_pfnBody, ENG_g_astFrameTasks[t].m_pfnBody);
        EXPECT_EQ(b.m_pfnBody, kBodies[t]);
        EXPECT_EQ(a.m_uwFlags, b.m_uwFlags);
        EXPECT_EQ(a.m_ucThread, b.m_ucThread);
        EXPECT_EQ(a.m_fCost, b.m_fCost);
        EXPECT_EQ(a.m_ulColour, b.m_ulColour);
        ASSERT_EQ(a.m_ucPredecessorCount, b.m_ucPredecessorCount);
        ASSERT_EQ(a.m_ucSuccessorCount, b.m_ucSuccessorCount);
        // Each manager links into its own task array, so the raw pointers differ. The offsets from
        // the start of each array can be compared.
        for (u32 p = 0; p < a.m_ucPredecessorCount; ++p)
            EXPECT_EQ(a.m_apstPredecessors[p] - oReal.m_astTasks, b.m_apstPredecessors[p] - oProbe.m_astTasks);
    }
}

// Probe bodies that note the thread they ran on and the order (under a lock:
// several threads append).
struct RunLog {
    std::mutex oLock;
    std::vector<u32> aulOrder;
    // Indexed by table row and overwritten by each run. The tests clear only aulOrder between
    // frames, so an entry is fresh only if the task ran in the last frame.
    u32 aulThreadId[54] = {};
};
// A probe is a plain function pointer with no room for context, so the fixture hands it the
// current test's log through this global.
RunLog* g_poLog = nullptr;

// Called from the task bodies on whichever thread runs them, with the task's table row. g_poLog
// must be set, which the fixture sees to before it installs the probe.
void LogRun(u32 ulTask)
{
    std::lock_guard<std::mutex> lock(g_poLog->oLock);
    g_poLog->aulOrder.push_back(ulTask);
    g_poLog->aulThreadId[ulTask] = ENG_fn_ulGetCurrentThreadId();
}

class FrameRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log comes first: once the probe is stored, a body may call it and use the pointer.
        // TearDown goes the other way round for the same reason.
        g_poLog = &m_oLog;
        frame_probe::g_pfnProbe.store(&LogRun);
    }
    void TearDown() override
    {
        frame_probe::g_pfnProbe.store(nullptr);
        g_poLog = nullptr;
    }
    // Sorts the table afresh and gives the row indices in run order, the same numbers the log
    // holds. A refused sort leaves n at 0 and gives an empty list.
    std::vector<u32> aulSortedOrder()
    {
        u32 n = 0;
        ListPtr pList(ENG_fn_pSortFrameTasks(&n));
        std::vector<u32> a;
        for (u32 i = 0; i < n; ++i)
            a.push_back(static_cast<u32>(pList.get()[i].m_pstDesc - ENG_g_astFrameTasks));
        return a;
    }
    RunLog m_oLog;
};

TEST_F(FrameRun, OneProcessorRunsAllTasksOnTheMainThreadInSortedOrder)
{
    ENG_cl_TaskManager oManager(1, nullptr);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, 54, kBodies.data()));
    ENG_fn_vStartWorkerThreads(&oManager);
    EXPECT_EQ(oManager.m_ulWorkerCount, 0u);
    ENG_fn_lRunFrame(&oManager, 0);
    // With a single thread nothing can overlap, so the run order must equal the sorted order
    // exactly and not merely respect the predecessors.
    EXPECT_EQ(m_oLog.aulOrder, aulSortedOrder());
    for (u32 t = 0; t < 54; ++t)
        EXPECT_EQ(m_oLog.aulThreadId[t], ENG_fn_ulGetCurrentThreadId());
    // The sorted order puts predecessors first, so by the time a task is reached nothing is left
    // to wait for.
    for (const ENG_st_ThreadWaitStats& s : oManager.m_astWaitStats)
        EXPECT_EQ(s.m_ullWaits, 0u);
}

// A worker's tasks may be run by a thread that waits for them; the main
// thread's tasks and the draw task stay on their own threads.
TEST_F(FrameRun, EightProcessorsKeepTheMainThreadsAndTheDrawTasksOnTheirThreads)
{
    ENG_cl_TaskManager oManager(8, nullptr);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, 54, kBodies.data()));
    ENG_fn_vStartWorkerThreads(&oManager);
    // The main thread counts as one of the eight, which leaves seven workers. The table uses
    // threads 0 to 5 only, so the last two workers have no tasks of their own and can only help
    // out.
    ASSERT_EQ(oManager.m_ulWorkerCount, 7u);
    for (int f = 0; f < 3; ++f) {
        m_oLog.aulOrder.clear();
        ENG_fn_lRunFrame(&oManager, 0);
        EXPECT_EQ(m_oLog.aulOrder.size(), 54u);
        // Known once the workers have begun, which a frame's end ensures for the draw task's.
        std::vector<u32> aulFrameThreads{ENG_fn_ulGetCurrentThreadId()};
        for (u32 w = 0; w < 7; ++w)
            aulFrameThreads.push_back(oManager.m_apoWorkers[w]->ulGetThreadId());
        for (u32 t = 0; t < 54; ++t) {
            const u32 ulThread = ENG_g_astFrameTasks[t].m_aulThread[2];
            const u32 ulId = m_oLog.aulThreadId[t];
            // Thread 0 and tasks with the draw flag are bound to their thread. For the others it
            // is enough that one of the frame's eight threads ran them.
            if (ulThread == 0 || (ENG_g_astFrameTasks[t].m_ulFlags & ENG_C_ulTaskDrawThread) != 0) {
                EXPECT_EQ(ulId, aulFrameThreads[ulThread]) << ENG_g_astFrameTasks[t].m_szName;
            } else {
                EXPECT_NE(std::find(aulFrameThreads.begin(), aulFrameThreads.end(), ulId), aulFrameThreads.end())
                    << ENG_g_astFrameTasks[t].m_szName;
            }
        }
    }
}

TEST_F(FrameRun, ASecondBuildGivesTheSameTasksAndFramesComplete)
{
    for (u32 ulProcessors : {1u, 8u}) {
        SCOPED_TRACE(ulProcessors);
        ENG_cl_TaskManager oManager(ulProcessors, nullptr);
        ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, 54, kBodies.data()));
        // Builds again on the same manager without clearing it. The second build must replace the
        // first: were the links added to the old ones, Draw would show 18 predecessors instead of
        // 9 and AI 6 successors instead of 3.
        ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, 54, kBodies.data()));
        ASSERT_EQ(oManager.m_lTaskCount, 54);
        for (s32 i = 0; i < oManager.m_lTaskCount; ++i)
            EXPECT_EQ(IndexOfName(oManager.m_astTasks[i].m_szName), static_cast<s32>(aulSortedOrder()[i]));
        EXPECT_EQ(TaskNamed(oManager, "Draw").m_ucPredecessorCount, 9u);
        EXPECT_EQ(TaskNamed(oManager, "AI").m_ucSuccessorCount, 3u);
        ENG_fn_vStartWorkerThreads(&oManager);
        // A frame whose tasks wait on each other never ends: the watchdog
        // fails the test instead of letting it hang.
        std::mutex oLock;
        std::condition_variable oDone;
        bool bDone = false;
        std::thread oWatchdog([&] {
            std::unique_lock<std::mutex> g(oLock);
            // The predicate is checked before sleeping as well, so a frame that finishes before
            // the watchdog gets here is not missed. It also ignores wake-ups that come without
            // bDone.
            if (!oDone.wait_for(g, std::chrono::seconds(60), [&] { return bDone; })) {
                std::fprintf(stderr, "frame after a second build did not complete\n");
                std::abort();
            }
        });
        m_oLog.aulOrder.clear();
        ENG_fn_lRunFrame(&oManager, 0);
        {
            std::lock_guard<std::mutex> g(oLock);
            bDone = true;
        }
        oDone.notify_one();
        // The lambda holds references to oLock, oDone and bDone, so the thread must end before
        // they go out of scope. Destroying a thread that is still joinable would also terminate
        // the program.
        oWatchdog.join();
        EXPECT_EQ(m_oLog.aulOrder.size(), 54u);
    }
}

TEST_F(FrameRun, APausedFrameRunsOnlyTheTasksMarkedToRunAndCompletes)
{
    // Filled by rising row index, so the list is already sorted. The rows that ran are sorted
    // before the comparison, because with several threads their order can change from run to run.
    std::vector<u32> aulMarked;
    for (u32 t = 0; t < 54; ++t)
        if (ENG_g_astFrameTasks[t].m_ulFlags & ENG_C_ulTaskRunsPaused)
            aulMarked.push_back(t);
    ASSERT_EQ(aulMarked.size(), 13u);

    for (u32 ulProcessors : {1u, 2u, 8u}) {
        ENG_cl_TaskManager oManager(ulProcessors, nullptr);
        ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, 54, kBodies.data()));
        ENG_fn_vStartWorkerThreads(&oManager);
        m_oLog.aulOrder.clear();
        EXPECT_EQ(ENG_fn_lRunFrame(&oManager, 1), 0);
        std::vector<u32> aulRan = m_oLog.aulOrder;
        std::sort(aulRan.begin(), aulRan.end());
        EXPECT_EQ(aulRan, aulMarked) << ulProcessors;
        // Tasks passed over in a paused frame must be marked done as well. A marked task that
        // waits for an unmarked one could otherwise never start.
        for (s32 i = 0; i < oManager.m_lTaskCount; ++i)
            EXPECT_EQ(oManager.m_astTasks[i].m_ulState, ENG_C_ulTaskDone) << oManager.m_astTasks[i].m_szName;
        // The next frame is whole again.
        m_oLog.aulOrder.clear();
        ENG_fn_lRunFrame(&oManager, 0);
        EXPECT_EQ(m_oLog.aulOrder.size(), 54u) << ulProcessors;
    }
}

TEST_F(FrameRun, AfterTheWorkersStoppedTheMainThreadRunsTheWholeFrame)
{
    ENG_cl_TaskManager oManager(8, nullptr);
    ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, 54, kBodies.data()));
    ENG_fn_lRunFrame(&oManager, 0);
    ENG_fn_vStopWorkerThreads(&oManager);
    EXPECT_EQ(oManager.m_ulWorkerCount, 0u);
    m_oLog.aulOrder.clear();
    EXPECT_EQ(ENG_fn_lRunFrame(&oManager, 0), 0);
    // The graph was built for eight processors and still carries those thread numbers. With no
    // workers the main thread has to take the tasks of all threads, in sorted order, or the frame
    // would not end.
    EXPECT_EQ(m_oLog.aulOrder, aulSortedOrder());
    for (u32 t = 0; t < 54; ++t)
        EXPECT_EQ(m_oLog.aulThreadId[t], ENG_fn_ulGetCurrentThreadId());
}

// The real bodies, with the engine's task manager.
class RealBodies : public ::testing::TestWithParam<u32> {
protected:
    void SetUp() override
    {
        m_poManager = new ENG_cl_TaskManager(GetParam(), nullptr);
        // The calls below take no manager and work on this global one, so it must be set before
        // the graph is built. Arming the skip-once tasks comes last, so the test's first frame is
        // the one that skips.
        ENG_g_pTaskManager = m_poManager;
        ASSERT_TRUE(ENG_fn_bBuildFrameGraph());
        ENG_fn_vStartWorkerThreads();
        ENG_fn_vArmSkipOnceTasks();
    }
    void TearDown() override
    {
        // The global is cleared before the manager is deleted, so it never points at freed memory.
        // This also runs when the build in SetUp fails.
        ENG_g_pTaskManager = nullptr;
        delete m_poManager;
    }
    ENG_cl_TaskManager* m_poManager = nullptr;
};

TEST_P(RealBodies, FirstFrameSkipsTheSkipOnceWorkSecondDoesItAll)
{
    constexpr ENG_e_SkipOnceTask kAll[] = {ENG_e_SkipResetStaticObjectGroup, ENG_e_SkipResetSafeData,
                                           ENG_e_SkipStoreSafeData,          ENG_e_SkipUpdateCrossViewportInfo,
                                           ENG_e_SkipUpdateQuadTreeLinks,    ENG_e_SkipDraw};
    // The work counts outlive a manager and go on rising from one processor count to the next, so
    // the test looks at differences and not at totals.
    u32 aulBefore[ENG_e_SkipOnceCount];
    for (ENG_e_SkipOnceTask e : kAll) {
        EXPECT_TRUE(ENG_fn_bSkipOncePending(e));
        aulBefore[e] = ENG_fn_ulSkipOnceWorkCount(e);
    }
    const u32 ulStamp = ENG_fn_ulGetStaticGroupStamp();
    const u64 ullFrames = ENG_fn_pdGetClock()->m_ullFrameCounter;

    // The first frame uses up the pending mark without doing the work. If a count stood at 5
    // before, it is still 5 here and becomes 6 after the second frame.
    EXPECT_EQ(ENG_fn_lRunFrame(0), 0);
    for (ENG_e_SkipOnceTask e : kAll) {
        EXPECT_FALSE(ENG_fn_bSkipOncePending(e)) << e;
        EXPECT_EQ(ENG_fn_ulSkipOnceWorkCount(e), aulBefore[e]) << e;
    }
    EXPECT_EQ(ENG_fn_ulGetStaticGroupStamp(), ulStamp);

    EXPECT_EQ(ENG_fn_lRunFrame(0), 0);
    for (ENG_e_SkipOnceTask e : kAll)
        EXPECT_EQ(ENG_fn_ulSkipOnceWorkCount(e), aulBefore[e] + 1) << e;
    EXPECT_EQ(ENG_fn_ulGetStaticGroupStamp(), ulStamp + 1);
    // Miscellaneous updated the clock once per frame.
    EXPECT_EQ(ENG_fn_pdGetClock()->m_ullFrameCounter, ullFrames + 2);
    EXPECT_EQ(ENG_fn_lGetSafeDataFlag(), 0);
    EXPECT_EQ(ENG_fn_bIsMultiThreaded(), GetParam() > 1);
}

TEST_P(RealBodies, PausedFramesRunTheMarkedBodiesAndComplete)
{
    const u64 ullFrames = ENG_fn_pdGetClock()->m_ullFrameCounter;
    // Frames 0 and 2 are whole, 1 and 3 paused. All four must move the clock on, hence the 4
    // below.
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(ENG_fn_lRunFrame(f % 2), 0);
    // Miscellaneous is marked to run while paused.
    EXPECT_EQ(ENG_fn_pdGetClock()->m_ullFrameCounter, ullFrames + 4);
    // Frame 0 uses up the skip armed in SetUp, so frame 2 is the first whole frame that really
    // draws.
    EXPECT_EQ(ENG_fn_ulSkipOnceWorkCount(ENG_e_SkipDraw) > 0, true);
}

// One count for each case of the thread table: 1 has no column, 2 uses column 0, 4 column 1 and 8
// column 2.
INSTANTIATE_TEST_SUITE_P(Processors, RealBodies, ::testing::Values(1u, 2u, 4u, 8u));

}  // namespace
