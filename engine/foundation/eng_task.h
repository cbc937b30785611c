#pragma once
// The task manager: runs every task of the frame exactly once, on the main
// thread and on one worker thread per processor beyond the first. A task
// starts once all its predecessors have signalled; each thread column's
// tasks run one after another in the sorted order.
//
// A column belongs to its thread, but a thread that waits runs the ready
// tasks of another worker's column itself: on a machine with more runnable
// threads than processors a descheduled worker then costs the frame little.
// The main thread's column and tasks flagged for the draw thread run only on
// their own thread. A thread is woken only when something it alone is
// counted on to run is ready: a task of its column, the frame's end for the
// main thread; and the draw thread when the frame starts. A worker through
// with its column runs what the others have ready before it leaves the
// frame. The frame ends when every column is through, not when every worker
// has looked at it.
#include "engine/foundation/eng_frame_profile.h"
#include "engine/foundation/eng_thread.h"
#include "trov/core/trov_types.h"

#include <atomic>

// A frame task body: no arguments, 0 from every body of the frame table.
using ENG_tdpfn_lTask = s32 (*)();

constexpr u32 ENG_C_ulMaxFrameTasks = 64;
constexpr u32 ENG_C_ulMaxTaskLinks = 15;
constexpr u32 ENG_C_ulMaxFrameThreads = 8;   // the main thread and at most 7 workers

// Task state within a frame.
constexpr u32 ENG_C_ulTaskPending = 0;
constexpr u32 ENG_C_ulTaskRunning = 1;
constexpr u32 ENG_C_ulTaskDone = 2;

// Frame task flags.
constexpr u32 ENG_C_ulTaskRunsPaused = 0x1;
constexpr u32 ENG_C_ulTaskProfileFlag20 = 0x20;
constexpr u32 ENG_C_ulTaskDrawThread = 0x40;
constexpr u32 ENG_C_ulTaskProfileFlag80 = 0x80;

// The predecessor signals a task has had this frame. Each block has a cache
// line of its own.
struct alignas(64) ENG_st_TaskSync {
    std::atomic<u32> m_ulSignalled{0};
    std::atomic<u32> m_ulLastSignaller{0};
};

// A thread's wake-up word: raised by whoever makes something ready that only
// this thread may be counted on to run (a task of its column, the frame's
// end for the main thread, the stop). The thread spins on it for a while,
// then sleeps on it; a raiser makes a system call only when the thread is
// asleep.
struct alignas(64) ENG_st_ThreadWake {
    std::atomic<u32> m_ulRaised{0};
    std::atomic<u32> m_ulAsleep{0};
};

// A thread column's way through the frame. Whoever runs the column's tasks
// holds its lock meanwhile, so the tasks of a column never overlap whichever
// threads run them.
struct alignas(64) ENG_st_ColumnState {
    std::atomic<u32> m_ulLock{0};
    std::atomic<u32> m_ulOwnerWaits{0};      // the owner found the column held and waits to be told
    std::atomic<u32> m_ulFinishedFrame{0};   // the last frame whose tasks all ran
    u32 m_ulFrame = 0;                       // under the lock: the frame m_ulNext is of
    u32 m_ulNext = 0;                        // under the lock: first task index not yet run
    u32 m_ulToldOwner = 0;                   // under the lock: 1 + the task only the owner may run it was told of
};

struct ENG_st_FrameTask {
    f32 m_fCost;
    u16 m_uwFlags;
    u8 m_ucThread;
    u8 m_ucPredecessorCount;
    u8 m_ucSuccessorCount;
    u32 m_ulColour;
    // Written by the main thread at frame start and by the running thread;
    // readers on other threads are ordered after it by the task links.
    u32 m_ulState;
    ENG_tdpfn_lTask m_pfnBody;
    const char* m_szName;
    ENG_st_FrameTask* m_apstPredecessors[ENG_C_ulMaxTaskLinks];
    ENG_st_TaskSync* m_apstSuccessors[ENG_C_ulMaxTaskLinks];
};

// Per-thread counts of waits, of those that had to sleep, and of the tasks
// of other columns the thread ran; written only by their own thread.
struct alignas(64) ENG_st_ThreadWaitStats {
    u64 m_ullWaits;
    u64 m_ullSleeps;
    u64 m_ullTasksHelped;
};

class ENG_cl_TaskManager;

struct ENG_st_WorkerStart {
    ENG_cl_TaskManager* m_poManager;
    u32 m_ulIndex;
};

class ENG_cl_TaskManager {
public:
    // Processor count from ENG_fn_ulGetProcessorCount, the global frame profile.
    ENG_cl_TaskManager();
    // Any processor count (rounded down to 1, 2, 4 or 8) and a profile (may be null).
    ENG_cl_TaskManager(u32 ulProcessorCount, ENG_st_FrameProfile* pProfile);
    ENG_cl_TaskManager(const ENG_cl_TaskManager&) = delete;
    ENG_cl_TaskManager& operator=(const ENG_cl_TaskManager&) = delete;
    // Stops and joins the workers, then destroys their sync objects.
    ~ENG_cl_TaskManager();

    s32 m_lTaskCount = 0;
    ENG_st_FrameTask m_astTasks[ENG_C_ulMaxFrameTasks];
    ENG_st_TaskSync m_astTaskSync[ENG_C_ulMaxFrameTasks];
    ENG_st_ThreadWake m_astWake[ENG_C_ulMaxFrameThreads];
    ENG_st_ColumnState m_astColumns[ENG_C_ulMaxFrameThreads];
    std::atomic<u32> m_ulFrame{0};          // the frame under way, counted from 1
    std::atomic<u32> m_ulColumnsLeft{0};    // columns of that frame not yet through
    std::atomic<u32> m_ulDrawColumns{0};    // worker columns holding a task flagged for the draw thread
    // The frame each thread's profile was last completed for: the summary
    // reads only the threads that are through with the current frame.
    std::atomic<u32> m_aulProfileFrame[ENG_C_ulMaxFrameThreads] = {};
    ENG_cl_Thread* m_poMainThread = nullptr;
    ENG_cl_Thread* m_apoWorkers[ENG_C_ulMaxFrameThreads - 1] = {};
    u8 m_bPaused = 0;
    u8 m_bMultiThreaded = 0;
    f32 m_fClockFrameRate = 0.0f;
    f32 m_fMeasuredFrameRate = 0.0f;
    f32 m_fMeasuredDuration = 0.0f;
    f32 m_fPreviousMeasuredDuration = 0.0f;

    u32 m_ulProcessorCount = 1;
    u32 m_ulWorkerCount = 0;          // workers running
    std::atomic<bool> m_bStop{false};
    ENG_st_FrameProfile* m_pstProfile = nullptr;
    s64 m_llLastFrameEnd = 0;
    // Of the current frame, for the profile's times; atomic because a worker
    // late for a frame others finished may read them as the next one starts.
    std::atomic<s64> m_llProfileFrameStart{0};
    std::atomic<f64> m_dMicrosPerTick{0.0};
    ENG_st_WorkerStart m_astWorkerStart[ENG_C_ulMaxFrameThreads] = {};
    ENG_st_ThreadWaitStats m_astWaitStats[ENG_C_ulMaxFrameThreads] = {};
};

// The engine's task manager, from the engine-state module init to engine close.
extern ENG_cl_TaskManager* ENG_g_pTaskManager;

// True when the engine's task manager runs the frame on more than one thread.
bool ENG_fn_bIsMultiThreaded();

// Creates the main thread's object and one worker per processor beyond the first.
void ENG_fn_vStartWorkerThreads(ENG_cl_TaskManager* poManager);
void ENG_fn_vStartWorkerThreads();
// Tells the workers to leave, wakes and joins them (the destructor does it
// too); the manager then runs every task on the calling thread.
void ENG_fn_vStopWorkerThreads(ENG_cl_TaskManager* poManager);

// Runs one frame; paused lets only the tasks with flag 0x1 run their body.
s32 ENG_fn_lRunFrame(ENG_cl_TaskManager* poManager, u8 bPaused);
s32 ENG_fn_lRunFrame(u8 bPaused);

// A worker's life: wait for a frame, take its column through, until told to
// stop. Started by ENG_fn_vStartWorkerThreads.
void ENG_fn_vWorkerLoop(ENG_cl_TaskManager* poManager, u32 ulWorker);
void ENG_fn_vInitTaskSync(ENG_st_TaskSync* pSync);
