#include "engine/foundation/eng_task.h"

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_processor.h"

#include <chrono>

ENG_cl_TaskManager* ENG_g_pTaskManager = nullptr;

namespace {

// Profile label of every entry.
const char* const kProfileLabel = "FINAL";

// How a waiter waits: a short busy spin covers a predecessor that is about to
// finish on another processor; then it yields its processor for a while, so
// that on a machine with more runnable threads than processors the thread it
// waits for can run; only then does it sleep. The whole covers the gap
// between two tasks and between two frames run back to back, and a worker
// idle between frames soon stops using its processor.
constexpr u32 kBusySpins = 256;
constexpr s64 kYieldNanoseconds = 50000;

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

// True when the count reached the expected value before the waiter should sleep.
bool SpinUntil(const std::atomic<u32>& count, u32 ulExpected)
{
    for (u32 i = 0; i < kBusySpins; ++i) {
        if (count.load(std::memory_order_acquire) >= ulExpected)
            return true;
        CpuRelax();
    }
    const s64 llDeadline = MonotonicNanoseconds() + kYieldNanoseconds;
    do {
        std::this_thread::yield();
        if (count.load(std::memory_order_acquire) >= ulExpected)
            return true;
    } while (MonotonicNanoseconds() < llDeadline);
    return false;
}

// Waits until ulExpected signals arrived, then clears the count for the next
// frame (every signal of this frame has then arrived). True when it slept.
bool WaitSync(ENG_st_TaskSync* pSync, u32 ulExpected)
{
    bool bSlept = false;
    if (pSync->m_ulSignalled.load(std::memory_order_acquire) < ulExpected &&
        !SpinUntil(pSync->m_ulSignalled, ulExpected)) {
        std::unique_lock<std::mutex> lock(pSync->m_oMutex);
        // Sequentially consistent with the signaller's increment and test of
        // this flag: either the signaller sees the sleeper, or the sleeper sees
        // the increment before it sleeps.
        pSync->m_ulSleeping.store(1, std::memory_order_seq_cst);
        while (pSync->m_ulSignalled.load(std::memory_order_seq_cst) < ulExpected)
            ENG_fn_bWaitCounted(&pSync->m_oWait, lock);
        pSync->m_ulSleeping.store(0, std::memory_order_relaxed);
        bSlept = true;
    }
    pSync->m_ulSignalled.store(0, std::memory_order_relaxed);
    return bSlept;
}

void SignalSync(ENG_st_TaskSync* pSync, u32 ulFrom)
{
    pSync->m_ulLastSignaller.store(ulFrom, std::memory_order_relaxed);
    pSync->m_ulSignalled.fetch_add(1, std::memory_order_seq_cst);
    if (pSync->m_ulSleeping.load(std::memory_order_seq_cst) != 0) {
        std::lock_guard<std::mutex> lock(pSync->m_oMutex);
        pSync->m_oWait.vSignal();
    }
}

// Microseconds since the frame start, truncated towards zero.
inline u32 ProfileNow(const ENG_cl_TaskManager* poManager)
{
    const s64 llTicks = ENG_fn_llQueryCounter() - poManager->m_pstProfile->m_llFrameStart;
    return llTicks > 0 ? static_cast<u32>(static_cast<f64>(llTicks) * poManager->m_dMicrosPerTick) : 0;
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
    pSync->m_ulSleeping.store(0, std::memory_order_relaxed);
}

void ENG_fn_vStartWorkerThreads(ENG_cl_TaskManager* poManager)
{
    if (poManager->m_poMainThread)
        return;
    poManager->m_poMainThread = new ENG_cl_Thread();
    ENG_fn_vInitTaskSync(&poManager->m_stDone);
    poManager->m_bStop.store(false, std::memory_order_relaxed);
    for (u32 i = 1; i < poManager->m_ulProcessorCount; ++i) {
        ENG_fn_vInitTaskSync(&poManager->m_astWorkerSync[i]);
        poManager->m_astWorkerStart[i] = ENG_st_WorkerStart{poManager, i};
        ENG_cl_Thread* poThread = new ENG_cl_Thread(i);
        char szName[] = "EngWorker0";
        szName[sizeof szName - 2] = static_cast<char>('0' + i);
        if (!poThread->bStart(&WorkerEntry, &poManager->m_astWorkerStart[i], szName)) {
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
        SignalSync(&poManager->m_astWorkerSync[i], 0);
    for (u32 i = 1; i <= poManager->m_ulWorkerCount; ++i) {
        delete poManager->m_apoWorkers[i - 1];   // joins
        poManager->m_apoWorkers[i - 1] = nullptr;
    }
    poManager->m_ulWorkerCount = 0;
    // Without workers the main thread runs every task from now on.
    poManager->m_bMultiThreaded = 0;
}

void ENG_fn_vWaitPredecessors(ENG_st_TaskSync* pSync, u32 ulExpected)
{
    WaitSync(pSync, ulExpected);
}

void ENG_fn_vSignalSuccessors(ENG_st_FrameTask* pTask, u32 ulTaskIndex)
{
    pTask->m_ulState = ENG_C_ulTaskDone;
    for (u32 i = 0; i < pTask->m_ucSuccessorCount; ++i)
        SignalSync(pTask->m_apstSuccessors[i], ulTaskIndex);
}

void ENG_fn_vWakeWorkers(ENG_cl_TaskManager* poManager)
{
    for (u32 i = 1; i <= poManager->m_ulWorkerCount; ++i)
        SignalSync(&poManager->m_astWorkerSync[i], 0);
}

void ENG_fn_vRunTaskColumn(ENG_cl_TaskManager* poManager, u32 ulThread)
{
    ENG_cl_TaskManager& m = *poManager;
    ENG_st_ProfileThread* pProfile = m.m_pstProfile ? &m.m_pstProfile->m_astThreads[ulThread] : nullptr;
    if (pProfile) {
        pProfile->m_ulEntryCount = 0;
        pProfile->m_ulColumnStart = ProfileNow(poManager);
        pProfile->m_ulColumnStart2 = ProfileNow(poManager);
    }

    const bool bMulti = m.m_bMultiThreaded != 0;
    if (bMulti || ulThread == 0) {
        const bool bPaused = m.m_bPaused != 0;
        ENG_st_ThreadWaitStats& stats = m.m_astWaitStats[ulThread];
        const u32 ulCount = static_cast<u32>(m.m_lTaskCount);
        for (u32 i = 0; i < ulCount; ++i) {
            ENG_st_FrameTask& task = m.m_astTasks[i];
            if (bMulti && task.m_ucThread != ulThread)
                continue;
            const bool bRun = !bPaused || (task.m_uwFlags & ENG_C_ulTaskRunsPaused) != 0;

            ENG_st_ProfileEntry* pEntry = nullptr;
            if (bRun && pProfile) {
                pEntry = ENG_fn_pstNextProfileEntry(pProfile);
                pEntry->m_lTask = static_cast<s32>(i);
                pEntry->m_ulColour = task.m_ulColour;
                pEntry->m_fCost = task.m_fCost;
                pEntry->m_szLabel = kProfileLabel;
                pEntry->m_ucFlag20 = (task.m_uwFlags & ENG_C_ulTaskProfileFlag20) ? 1 : 0;
                pEntry->m_ucFlag80 = (task.m_uwFlags & ENG_C_ulTaskProfileFlag80) ? 1 : 0;
                pEntry->m_ulWaitStart = ProfileNow(poManager);
            }

            // A task passed over in a paused frame still waits for its
            // predecessors: it keeps the order of the tasks that do run, and
            // its count is cleared for the next frame.
            if (bMulti && task.m_ucPredecessorCount != 0) {
                ++stats.m_ullWaits;
                if (WaitSync(&m.m_astTaskSync[i], task.m_ucPredecessorCount))
                    ++stats.m_ullSleeps;
            }

            if (bRun) {
                if (pEntry)
                    pEntry->m_ulWorkStart = ProfileNow(poManager);
                task.m_ulState = ENG_C_ulTaskRunning;
                task.m_pfnBody();
                if (pEntry) {
                    pEntry->m_ulEnd = ProfileNow(poManager);
                    ENG_fn_vCloseProfileEntry(pProfile);
                }
            }

            if (bMulti)
                ENG_fn_vSignalSuccessors(&task, i);
            else
                task.m_ulState = ENG_C_ulTaskDone;
        }
    }

    if (pProfile) {
        pProfile->m_ulColumnEnd = ProfileNow(poManager);
        ENG_fn_vProfileThreadTotals(pProfile);
    }
}

void ENG_fn_vWorkerLoop(ENG_cl_TaskManager* poManager, u32 ulWorker)
{
    ENG_fn_vSetSafeDataFlag(0);
    ENG_fn_vSetThreadSlot(ulWorker);
    for (;;) {
        WaitSync(&poManager->m_astWorkerSync[ulWorker], 1);
        if (poManager->m_bStop.load(std::memory_order_acquire))
            break;
        ENG_fn_vRunTaskColumn(poManager, ulWorker);
        SignalSync(&poManager->m_stDone, ulWorker);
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
        m.m_dMicrosPerTick = pClock->m_dSecondsPerTick * 1000000.0;
    }

    const u32 ulCount = static_cast<u32>(m.m_lTaskCount);
    for (u32 i = 0; i < ulCount; ++i)
        m.m_astTasks[i].m_ulState = ENG_C_ulTaskPending;

    ENG_fn_vWakeWorkers(poManager);
    ENG_fn_vRunTaskColumn(poManager, 0);
    if (m.m_ulWorkerCount != 0) {
        ++m.m_astWaitStats[0].m_ullWaits;
        if (WaitSync(&m.m_stDone, m.m_ulWorkerCount))
            ++m.m_astWaitStats[0].m_ullSleeps;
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
        ENG_fn_vSummarizeFrameProfile(m.m_pstProfile);
    return 0;
}

s32 ENG_fn_lRunFrame(u8 bPaused)
{
    return ENG_g_pTaskManager ? ENG_fn_lRunFrame(ENG_g_pTaskManager, bPaused) : 0;
}
