#include "engine/foundation/eng_task.h"

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_processor.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_log.h"

#include <chrono>
#include <new>

ENG_cl_TaskManager* ENG_g_pTaskManager = nullptr;

namespace {

// Profile label of every entry.
const char* const kProfileLabel = "FINAL";

// How a thread with nothing to run waits: it spins on its wake-up word and
// from time to time runs what other worker columns have ready, then sleeps
// on the word. It never gives its processor up in between (no yield): on a
// machine with more runnable threads than processors, a thread that gives
// its processor up, by a yield or by a sleep, gets it back only after the
// other runnable threads of that processor have used their time slices,
// milliseconds later. The threads that no other may stand in for, the main
// thread and the draw thread, therefore spin for a few milliseconds, within
// frames and, for the draw thread, between them: the frame pays for each of
// their sleeps with a wake-up that on a busy machine takes milliseconds, and
// a draw thread asleep after one slow frame makes the next slow too. No
// longer (20 ms left fewer slow frames under load, but kept both threads
// spinning between the frames of a running game too, through every wait on
// the display), so that between frames they still sleep; within a frame the
// draw thread, woken as the frame starts, does not sleep until its column is
// through. The other workers spin
// briefly, within frames and between them: the waiting thread runs their
// tasks when they do not come, their spinning would take processors from
// the threads the frame needs, and an idle engine soon stops using the
// processors.
constexpr u32 kSpinsBetweenLooks = 64;
constexpr s64 kNeededSpinNanoseconds = 2000000;
constexpr s64 kBriefSpinNanoseconds = 50000;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

inline s64 MonotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Spins as above, for at most llSpinNanoseconds, until the word moves on
// from ulSeen or look() answers true (it ran something): true then, false
// when the thread should sleep.
template <typename Look>
bool SpinOnWord(const std::atomic<u32>& word, u32 ulSeen, Look look, s64 llSpinNanoseconds)
{
    const s64 llDeadline = MonotonicNanoseconds() + llSpinNanoseconds;
    for (u32 i = 1;; ++i) {
        if (word.load(std::memory_order_acquire) != ulSeen)
            return true;
        if (i % kSpinsBetweenLooks == 0) {
            if (look())
                return true;
            if (MonotonicNanoseconds() >= llDeadline)
                return false;
        }
        CpuRelax();
    }
}

// True for a worker whose column holds a task flagged for the draw thread.
bool IsDrawThread(const ENG_cl_TaskManager& m, u32 t)
{
    return ((m.m_ulDrawColumns.load(std::memory_order_relaxed) >> t) & 1) != 0;
}

// Tells thread t that something it waits for has changed.
void WakeThread(ENG_cl_TaskManager& m, u32 t)
{
    ENG_st_ThreadWake& w = m.m_astWake[t];
    // Sequentially consistent with the sleeper's flag and look: either the
    // raiser sees the sleeper, or the sleeper sees the raise before it sleeps.
    w.m_ulRaised.fetch_add(1, std::memory_order_seq_cst);
    if (w.m_ulAsleep.load(std::memory_order_seq_cst) != 0)
        w.m_ulRaised.notify_one();
}

// Sleeps until thread t's wake-up word moves on from ulSeen. True when it slept.
bool SleepOnWake(ENG_cl_TaskManager& m, u32 t, u32 ulSeen)
{
    ENG_st_ThreadWake& w = m.m_astWake[t];
    w.m_ulAsleep.store(1, std::memory_order_seq_cst);
    bool bSlept = false;
    while (w.m_ulRaised.load(std::memory_order_seq_cst) == ulSeen) {
        w.m_ulRaised.wait(ulSeen, std::memory_order_seq_cst);
        bSlept = true;
    }
    w.m_ulAsleep.store(0, std::memory_order_relaxed);
    return bSlept;
}

// Microseconds since the frame start, truncated towards zero.
inline u32 ProfileNow(const ENG_cl_TaskManager* poManager)
{
    const s64 llTicks = ENG_fn_llQueryCounter() - poManager->m_llProfileFrameStart.load(std::memory_order_relaxed);
    const f64 dMicrosPerTick = poManager->m_dMicrosPerTick.load(std::memory_order_relaxed);
    return llTicks > 0 ? Trov::FloatToInt<u32>(static_cast<f64>(llTicks) * dMicrosPerTick) : 0;
}

// One thread's part in one frame.
struct Runner {
    ENG_cl_TaskManager* m_poManager;
    u32 m_ulThread;
    u32 m_ulFrame;
    ENG_st_ProfileThread* m_pstProfile;   // null without a profile
    u32 m_ulIdleSince;                    // profile time the thread last became free
};

// Runs task i on the runner's thread: its profile entry, its body (unless a
// paused frame passes over it), then its successors and the frame's progress
// are told. The caller has consumed the task's predecessor count.
void RunTask(Runner& r, u32 i)
{
    ENG_cl_TaskManager& m = *r.m_poManager;
    ENG_st_FrameTask& task = m.m_astTasks[i];
    const bool bRun = m.m_bPaused == 0 || (task.m_uwFlags & ENG_C_ulTaskRunsPaused) != 0;
    if (bRun) {
        ENG_st_ProfileEntry* pEntry = nullptr;
        if (r.m_pstProfile) {
            pEntry = ENG_fn_pstNextProfileEntry(r.m_pstProfile);
            pEntry->m_lTask = static_cast<s32>(i);
            pEntry->m_ulColour = task.m_ulColour;
            pEntry->m_fCost = task.m_fCost;
            pEntry->m_szLabel = kProfileLabel;
            pEntry->m_ucFlag20 = (task.m_uwFlags & ENG_C_ulTaskProfileFlag20) ? 1 : 0;
            pEntry->m_ucFlag80 = (task.m_uwFlags & ENG_C_ulTaskProfileFlag80) ? 1 : 0;
            pEntry->m_ulWaitStart = r.m_ulIdleSince;
            pEntry->m_ulWorkStart = ProfileNow(&m);
        }
        task.m_ulState = ENG_C_ulTaskRunning;
        task.m_pfnBody();
        if (pEntry) {
            pEntry->m_ulEnd = ProfileNow(&m);
            r.m_ulIdleSince = pEntry->m_ulEnd;
            ENG_fn_vCloseProfileEntry(r.m_pstProfile);
        }
    }
    task.m_ulState = ENG_C_ulTaskDone;
    if (task.m_ucThread != r.m_ulThread)
        ++m.m_astWaitStats[r.m_ulThread].m_ullTasksHelped;
    for (u32 k = 0; k < task.m_ucSuccessorCount; ++k) {
        ENG_st_TaskSync* pSync = task.m_apstSuccessors[k];
        pSync->m_ulLastSignaller.store(i, std::memory_order_relaxed);
        const u32 ulSignals = pSync->m_ulSignalled.fetch_add(1, std::memory_order_acq_rel) + 1;
        const ENG_st_FrameTask& next = m.m_astTasks[pSync - m.m_astTaskSync];
        // Its last predecessor is in. The runner looks at its own column
        // and at the one it holds before it waits; the owner is told
        // otherwise, and so is a sleeping main thread, which may run the
        // task in place of a worker that does not come.
        if (ulSignals != next.m_ucPredecessorCount || next.m_ucThread == r.m_ulThread ||
            next.m_ucThread == task.m_ucThread)
            continue;
        WakeThread(m, next.m_ucThread);
        if (next.m_ucThread != 0 && r.m_ulThread != 0 && (next.m_uwFlags & ENG_C_ulTaskDrawThread) == 0 &&
            m.m_astWake[0].m_ulAsleep.load(std::memory_order_seq_cst) != 0)
            WakeThread(m, 0);
    }
}

// Lets go of a column. A helper tells the owner when the owner waits for
// the column to be free, or when bTellOwner.
void ReleaseColumn(ENG_cl_TaskManager& m, u32 ulColumn, bool bOwner, bool bTellOwner)
{
    ENG_st_ColumnState& col = m.m_astColumns[ulColumn];
    // Sequentially consistent with the owner's flag and second look at the
    // lock: either the owner sees the column free, or the helper sees the flag.
    col.m_ulLock.store(0, std::memory_order_seq_cst);
    if (!bOwner && (col.m_ulOwnerWaits.exchange(0, std::memory_order_seq_cst) != 0 || bTellOwner))
        WakeThread(m, ulColumn);
}

enum class ColumnStep {
    Through,   // every task of the column ran this frame (or the runner is late for its frame)
    Ran,       // ran at least one task and is stopped by the next
    Blocked,   // the next task waits for a predecessor, or only its own thread may run it
    Busy,      // another thread is running the column
};

// Runs the column's next tasks for as long as they are ready. Another
// thread than the owner never runs a task flagged for the draw thread.
ColumnStep AdvanceColumn(Runner& r, u32 ulColumn, bool bOwner)
{
    ENG_cl_TaskManager& m = *r.m_poManager;
    ENG_st_ColumnState& col = m.m_astColumns[ulColumn];
    if (col.m_ulFinishedFrame.load(std::memory_order_acquire) >= r.m_ulFrame)
        return ColumnStep::Through;
    u32 ulFree = 0;
    if (col.m_ulLock.load(std::memory_order_relaxed) != 0 ||
        !col.m_ulLock.compare_exchange_strong(ulFree, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return ColumnStep::Busy;
    // Another thread may have taken the column through between the look
    // above and the lock; or a later frame has begun, and this runner's frame
    // is long over.
    if (col.m_ulFinishedFrame.load(std::memory_order_relaxed) >= r.m_ulFrame || col.m_ulFrame > r.m_ulFrame) {
        ReleaseColumn(m, ulColumn, bOwner, false);
        return ColumnStep::Through;
    }
    if (col.m_ulFrame < r.m_ulFrame) {
        col.m_ulFrame = r.m_ulFrame;
        col.m_ulNext = 0;
        col.m_ulToldOwner = 0;
    }

    const u32 ulCount = static_cast<u32>(m.m_lTaskCount);
    bool bRan = false;
    bool bStoppedForOwner = false;
    for (;;) {
        u32 i = col.m_ulNext;
        while (i < ulCount && m.m_astTasks[i].m_ucThread != ulColumn)
            ++i;
        col.m_ulNext = i;
        if (i == ulCount) {
            col.m_ulFinishedFrame.store(r.m_ulFrame, std::memory_order_release);
            const bool bFrameOver = m.m_ulColumnsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1;
            // The owner, if it waits in this frame, can leave it.
            ReleaseColumn(m, ulColumn, bOwner, true);
            if (bFrameOver && r.m_ulThread != 0)
                WakeThread(m, 0);
            return ColumnStep::Through;
        }
        const ENG_st_FrameTask& task = m.m_astTasks[i];
        // A task passed over in a paused frame still waits for its
        // predecessors: it keeps the order of the tasks that do run.
        ENG_st_TaskSync& sync = m.m_astTaskSync[i];
        const bool bReady = task.m_ucPredecessorCount == 0 ||
                            sync.m_ulSignalled.load(std::memory_order_acquire) >= task.m_ucPredecessorCount;
        if (!bOwner && (task.m_uwFlags & ENG_C_ulTaskDrawThread) != 0) {
            // Told once: its wake-up word stays raised until it looks.
            bStoppedForOwner = bReady && col.m_ulToldOwner != i + 1;
            if (bStoppedForOwner)
                col.m_ulToldOwner = i + 1;
            break;
        }
        if (task.m_ucPredecessorCount != 0) {
            if (!bReady)
                break;
            // Every signal of this frame is in: clear it for the next one.
            sync.m_ulSignalled.store(0, std::memory_order_relaxed);
        }
        RunTask(r, i);
        col.m_ulNext = i + 1;
        bRan = true;
    }
    // A ready task only the owner may run is told to it: its last
    // predecessor may have ended on this helper, which tells nobody of a task
    // in the column it holds.
    ReleaseColumn(m, ulColumn, bOwner, bStoppedForOwner);
    return bRan ? ColumnStep::Ran : ColumnStep::Blocked;
}

// Runs ready tasks of the other workers' columns; true when it ran any.
bool HelpOtherColumns(Runner& r)
{
    const ENG_cl_TaskManager& m = *r.m_poManager;
    // Counted by task, since a column taken through answers Through however
    // many tasks it ran on the way.
    const u64 ullHelped = m.m_astWaitStats[r.m_ulThread].m_ullTasksHelped;
    for (u32 c = 1; c <= m.m_ulWorkerCount; ++c)
        if (c != r.m_ulThread)
            AdvanceColumn(r, c, false);
    return m.m_astWaitStats[r.m_ulThread].m_ullTasksHelped != ullHelped;
}

// Waits until the runner's wake-up word moves on from ulSeen, or until it
// has run some ready task of another worker's column meanwhile.
void WaitForWake(Runner& r, u32 ulSeen)
{
    ENG_cl_TaskManager& m = *r.m_poManager;
    const std::atomic<u32>& raised = m.m_astWake[r.m_ulThread].m_ulRaised;
    ENG_st_ThreadWaitStats& stats = m.m_astWaitStats[r.m_ulThread];
    ++stats.m_ullWaits;
    const bool bNeeded = r.m_ulThread == 0 || IsDrawThread(m, r.m_ulThread);
    if (SpinOnWord(raised, ulSeen, [&r] { return HelpOtherColumns(r); },
                   bNeeded ? kNeededSpinNanoseconds : kBriefSpinNanoseconds))
        return;
    // The draw thread does not sleep while its column is under way: on a
    // busy machine a sleeping thread is woken only when the processor's
    // current thread has used its time slice, and the frame would wait that
    // long for the one task nobody else may run.
    if (IsDrawThread(m, r.m_ulThread) &&
        m.m_astColumns[r.m_ulThread].m_ulFinishedFrame.load(std::memory_order_acquire) < r.m_ulFrame) {
        while (!SpinOnWord(raised, ulSeen, [&r] { return HelpOtherColumns(r); }, kNeededSpinNanoseconds)) {
        }
        return;
    }
    // A last look at the others before sleeping: a worker descheduled with a
    // ready task would otherwise hold up the frame until it comes back.
    if (HelpOtherColumns(r))
        return;
    if (SleepOnWake(m, r.m_ulThread, ulSeen))
        ++stats.m_ullSleeps;
}

// Takes the runner's own column through the frame.
void RunOwnColumn(Runner& r)
{
    const std::atomic<u32>& raised = r.m_poManager->m_astWake[r.m_ulThread].m_ulRaised;
    for (;;) {
        // Read before looking at the column, so that whatever is made ready
        // after the look cuts the wait short.
        const u32 ulSeen = raised.load(std::memory_order_acquire);
        const ColumnStep eStep = AdvanceColumn(r, r.m_ulThread, true);
        if (eStep == ColumnStep::Through)
            return;
        if (eStep == ColumnStep::Busy) {
            // Another thread holds the column: it tells the owner when it
            // lets go, unless it let go before it could see the flag.
            ENG_st_ColumnState& col = r.m_poManager->m_astColumns[r.m_ulThread];
            col.m_ulOwnerWaits.store(1, std::memory_order_seq_cst);
            if (col.m_ulLock.load(std::memory_order_seq_cst) == 0)
                continue;
        }
        if (eStep != ColumnStep::Ran)
            WaitForWake(r, ulSeen);
    }
}

void BeginProfileColumn(Runner& r)
{
    if (!r.m_pstProfile)
        return;
    r.m_pstProfile->m_ulEntryCount = 0;
    r.m_pstProfile->m_ulColumnStart = ProfileNow(r.m_poManager);
    r.m_pstProfile->m_ulColumnStart2 = ProfileNow(r.m_poManager);
    r.m_ulIdleSince = r.m_pstProfile->m_ulColumnStart2;
}

void EndProfileColumn(Runner& r)
{
    if (!r.m_pstProfile)
        return;
    r.m_pstProfile->m_ulColumnEnd = ProfileNow(r.m_poManager);
    ENG_fn_vProfileThreadTotals(r.m_pstProfile);
    r.m_poManager->m_aulProfileFrame[r.m_ulThread].store(r.m_ulFrame, std::memory_order_release);
}

Runner MakeRunner(ENG_cl_TaskManager* poManager, u32 ulThread, u32 ulFrame)
{
    ENG_st_ProfileThread* pProfile = poManager->m_pstProfile ? &poManager->m_pstProfile->m_astThreads[ulThread] : nullptr;
    return Runner{poManager, ulThread, ulFrame, pProfile, 0};
}

// The frame on the calling thread alone, every task in the sorted order.
void RunFrameAlone(ENG_cl_TaskManager* poManager)
{
    ENG_cl_TaskManager& m = *poManager;
    Runner r = MakeRunner(poManager, 0, 0);
    ENG_st_ProfileThread* pProfile = r.m_pstProfile;
    if (pProfile) {
        pProfile->m_ulEntryCount = 0;
        pProfile->m_ulColumnStart = ProfileNow(poManager);
        pProfile->m_ulColumnStart2 = ProfileNow(poManager);
    }
    const bool bPaused = m.m_bPaused != 0;
    const u32 ulCount = static_cast<u32>(m.m_lTaskCount);
    for (u32 i = 0; i < ulCount; ++i) {
        ENG_st_FrameTask& task = m.m_astTasks[i];
        if (bPaused && (task.m_uwFlags & ENG_C_ulTaskRunsPaused) == 0) {
            task.m_ulState = ENG_C_ulTaskDone;
            continue;
        }
        ENG_st_ProfileEntry* pEntry = nullptr;
        if (pProfile) {
            pEntry = ENG_fn_pstNextProfileEntry(pProfile);
            pEntry->m_lTask = static_cast<s32>(i);
            pEntry->m_ulColour = task.m_ulColour;
            pEntry->m_fCost = task.m_fCost;
            pEntry->m_szLabel = kProfileLabel;
            pEntry->m_ucFlag20 = (task.m_uwFlags & ENG_C_ulTaskProfileFlag20) ? 1 : 0;
            pEntry->m_ucFlag80 = (task.m_uwFlags & ENG_C_ulTaskProfileFlag80) ? 1 : 0;
            pEntry->m_ulWaitStart = ProfileNow(poManager);
            pEntry->m_ulWorkStart = ProfileNow(poManager);
        }
        task.m_ulState = ENG_C_ulTaskRunning;
        task.m_pfnBody();
        task.m_ulState = ENG_C_ulTaskDone;
        if (pEntry) {
            pEntry->m_ulEnd = ProfileNow(poManager);
            ENG_fn_vCloseProfileEntry(pProfile);
        }
    }
    if (pProfile) {
        pProfile->m_ulColumnEnd = ProfileNow(poManager);
        ENG_fn_vProfileThreadTotals(pProfile);
    }
}

void WorkerEntry(void* pArg)
{
    const ENG_st_WorkerStart* pStart = static_cast<const ENG_st_WorkerStart*>(pArg);
    ENG_fn_vWorkerLoop(pStart->m_poManager, pStart->m_ulIndex);
}

}  // namespace

ENG_cl_TaskManager::ENG_cl_TaskManager() : ENG_cl_TaskManager(ENG_fn_ulGetProcessorCount(), ENG_g_pFrameProfile) {}

ENG_cl_TaskManager::ENG_cl_TaskManager(u32 ulProcessorCount, ENG_st_FrameProfile* pProfile)
    : m_ulProcessorCount(ENG_fn_ulRoundProcessorCount(ulProcessorCount)), m_pstProfile(pProfile)
{
    for (ENG_st_FrameTask& t : m_astTasks)
        t = ENG_st_FrameTask{};
    m_bMultiThreaded = m_ulProcessorCount > 1 ? 1 : 0;
    if (m_pstProfile)
        m_pstProfile->m_bInFrame = 0;
}

ENG_cl_TaskManager::~ENG_cl_TaskManager()
{
    // The workers leave their loop before the sync objects they sleep on go.
    ENG_fn_vStopWorkerThreads(this);
    delete m_poMainThread;
    m_poMainThread = nullptr;
}

bool ENG_fn_bIsMultiThreaded()
{
    return ENG_g_pTaskManager && ENG_g_pTaskManager->m_bMultiThreaded;
}

void ENG_fn_vInitTaskSync(ENG_st_TaskSync* pSync)
{
    pSync->m_ulSignalled.store(0, std::memory_order_relaxed);
    pSync->m_ulLastSignaller.store(0, std::memory_order_relaxed);
}

void ENG_fn_vStartWorkerThreads(ENG_cl_TaskManager* poManager)
{
    if (poManager->m_poMainThread)
        return;
    poManager->m_poMainThread = new (std::nothrow) ENG_cl_Thread();
    if (!poManager->m_poMainThread) {
        Trov::Log(Trov::LogError, "ENG: no memory for the thread records; the frame runs on the main thread\n");
        ENG_fn_vStopWorkerThreads(poManager);
        return;
    }
    poManager->m_bStop.store(false, std::memory_order_relaxed);
    for (u32 i = 1; i < poManager->m_ulProcessorCount; ++i) {
        poManager->m_astWorkerStart[i] = ENG_st_WorkerStart{poManager, i};
        ENG_cl_Thread* poThread = new (std::nothrow) ENG_cl_Thread(i);
        char szName[] = "EngWorker0";
        szName[sizeof szName - 2] = static_cast<char>('0' + i);
        if (!poThread || !poThread->bStart(&WorkerEntry, &poManager->m_astWorkerStart[i], szName)) {
            Trov::LogF(Trov::LogError, "ENG: worker thread %u of %u cannot start (%s); the frame runs on the main thread\n",
                       i, poManager->m_ulProcessorCount - 1,
                       poThread ? poThread->szGetStartError() : "no memory for its record");
            delete poThread;
            break;
        }
        poManager->m_apoWorkers[i - 1] = poThread;
        poManager->m_ulWorkerCount = i;
    }
    // A worker that could not start would leave its column unrun and the frame
    // waiting for ever: run the frame on the threads that exist.
    if (poManager->m_ulWorkerCount + 1 < poManager->m_ulProcessorCount)
        ENG_fn_vStopWorkerThreads(poManager);
}

void ENG_fn_vStartWorkerThreads()
{
    if (ENG_g_pTaskManager)
        ENG_fn_vStartWorkerThreads(ENG_g_pTaskManager);
}

void ENG_fn_vStopWorkerThreads(ENG_cl_TaskManager* poManager)
{
    poManager->m_bStop.store(true, std::memory_order_release);
    for (u32 i = 1; i <= poManager->m_ulWorkerCount; ++i)
        WakeThread(*poManager, i);
    for (u32 i = 1; i <= poManager->m_ulWorkerCount; ++i) {
        delete poManager->m_apoWorkers[i - 1];   // joins
        poManager->m_apoWorkers[i - 1] = nullptr;
    }
    poManager->m_ulWorkerCount = 0;
    // Without workers the main thread runs every task from now on.
    poManager->m_bMultiThreaded = 0;
}

void ENG_fn_vWorkerLoop(ENG_cl_TaskManager* poManager, u32 ulWorker)
{
    ENG_fn_vSetSafeDataFlag(0);
    ENG_fn_vSetThreadSlot(ulWorker);
    ENG_cl_TaskManager& m = *poManager;
    const std::atomic<u32>& raised = m.m_astWake[ulWorker].m_ulRaised;
    const ENG_st_ColumnState& col = m.m_astColumns[ulWorker];
    u32 ulWalked = 0;
    for (;;) {
        const u32 ulSeen = raised.load(std::memory_order_acquire);
        if (m.m_bStop.load(std::memory_order_acquire))
            break;
        // Woken late, the worker may find a frame it has already been
        // through, or one whose column others took through: its column and
        // profile are left alone then.
        const u32 ulFrame = m.m_ulFrame.load(std::memory_order_acquire);
        if (ulFrame != ulWalked && col.m_ulFinishedFrame.load(std::memory_order_acquire) < ulFrame) {
            ulWalked = ulFrame;
            Runner r = MakeRunner(poManager, ulWorker, ulFrame);
            BeginProfileColumn(r);
            RunOwnColumn(r);
            // Through with its own column, it runs what the others have
            // ready before it leaves the frame: its last task may have made
            // ready a task that would otherwise wait for a thread to wake.
            while (HelpOtherColumns(r)) {
            }
            EndProfileColumn(r);
            continue;
        }
        // Between frames: a spin for a frame that follows at once, then
        // sleep until a task of the column is ready. Not a wait for a
        // predecessor, so not counted with those.
        if (!SpinOnWord(raised, ulSeen, [] { return false; },
                        IsDrawThread(m, ulWorker) ? kNeededSpinNanoseconds : kBriefSpinNanoseconds))
            SleepOnWake(m, ulWorker, ulSeen);
    }
    ENG_fn_vReleaseThreadSlot(ulWorker);
}

s32 ENG_fn_lRunFrame(ENG_cl_TaskManager* poManager, u8 bPaused)
{
    ENG_cl_TaskManager& m = *poManager;
    if (m.m_bMultiThreaded && !m.m_poMainThread)
        ENG_fn_vStartWorkerThreads(poManager);

    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    m.m_bPaused = bPaused;
    if (m.m_pstProfile) {
        ENG_st_FrameProfile& p = *m.m_pstProfile;
        p.m_bInFrame = m.m_bMultiThreaded;
        p.m_ulFrameWaitSum = 0;
        p.m_ulFrameWorkSum = 0;
        p.m_llFrameStart = ENG_fn_llQueryCounter();
        m.m_llProfileFrameStart.store(p.m_llFrameStart, std::memory_order_relaxed);
        m.m_dMicrosPerTick.store(pClock->m_dSecondsPerTick * 1000000.0, std::memory_order_relaxed);
    }

    // Columns without a task, and those whose first task waits for nobody.
    const u32 ulCount = static_cast<u32>(m.m_lTaskCount);
    u32 ulColumnsWithTasks = 0;
    u32 ulReadyAtStart = 0;
    u32 ulDrawColumns = 0;
    for (u32 i = 0; i < ulCount; ++i) {
        ENG_st_FrameTask& task = m.m_astTasks[i];
        task.m_ulState = ENG_C_ulTaskPending;
        const u32 ulBit = 1u << task.m_ucThread;
        if ((ulColumnsWithTasks & ulBit) == 0 && task.m_ucPredecessorCount == 0)
            ulReadyAtStart |= ulBit;
        ulColumnsWithTasks |= ulBit;
        if (task.m_uwFlags & ENG_C_ulTaskDrawThread)
            ulDrawColumns |= ulBit;
    }
    m.m_ulDrawColumns.store(ulDrawColumns & ~1u, std::memory_order_relaxed);

    u32 ulThreadMask = 1;
    if (m.m_ulWorkerCount == 0) {
        RunFrameAlone(poManager);
    } else {
        const u32 ulFrame = m.m_ulFrame.load(std::memory_order_relaxed) + 1;
        // A column without a task is through before the frame is announced,
        // so that nobody takes it through again.
        u32 ulColumns = 0;
        for (u32 c = 0; c <= m.m_ulWorkerCount; ++c) {
            if ((ulColumnsWithTasks >> c) & 1)
                ++ulColumns;
            else
                m.m_astColumns[c].m_ulFinishedFrame.store(ulFrame, std::memory_order_relaxed);
        }
        m.m_ulColumnsLeft.store(ulColumns, std::memory_order_relaxed);
        m.m_ulFrame.store(ulFrame, std::memory_order_release);
        // The other workers are woken when a task of their column is ready;
        // the draw thread at once, since it cannot be stood in for: the
        // frame's first tasks give it time to come.
        for (u32 c = 1; c <= m.m_ulWorkerCount; ++c)
            if (((ulReadyAtStart | ulDrawColumns) >> c) & 1)
                WakeThread(m, c);

        Runner r = MakeRunner(poManager, 0, ulFrame);
        BeginProfileColumn(r);
        RunOwnColumn(r);
        // The frame is over when every column is through, whoever ran it.
        const std::atomic<u32>& raised = m.m_astWake[0].m_ulRaised;
        for (;;) {
            const u32 ulSeen = raised.load(std::memory_order_acquire);
            if (m.m_ulColumnsLeft.load(std::memory_order_acquire) == 0)
                break;
            if (!HelpOtherColumns(r))
                WaitForWake(r, ulSeen);
        }
        EndProfileColumn(r);
        for (u32 t = 1; t <= m.m_ulWorkerCount; ++t)
            if (m.m_aulProfileFrame[t].load(std::memory_order_acquire) == ulFrame)
                ulThreadMask |= 1u << t;
    }

    if (m.m_pstProfile)
        m.m_pstProfile->m_bInFrame = 0;
    if (pClock->m_fRealFrameTime > 0.0f)
        m.m_fClockFrameRate = 1.0f / pClock->m_fRealFrameTime;

    const s64 llEnd = ENG_fn_llQueryCounter();
    const f32 fDuration = static_cast<f32>(static_cast<f64>(llEnd - m.m_llLastFrameEnd) * pClock->m_dSecondsPerTick);
    m.m_llLastFrameEnd = llEnd;
    m.m_fPreviousMeasuredDuration = m.m_fMeasuredDuration;
    m.m_fMeasuredDuration = fDuration;
    if (fDuration > 0.0f)
        m.m_fMeasuredFrameRate = 1.0f / fDuration;

    if (m.m_pstProfile)
        ENG_fn_vSummarizeFrameProfile(m.m_pstProfile, ulThreadMask);
    return 0;
}

s32 ENG_fn_lRunFrame(u8 bPaused)
{
    return ENG_g_pTaskManager ? ENG_fn_lRunFrame(ENG_g_pTaskManager, bPaused) : 0;
}
