#pragma once
// The engine's thread object and wait object, used by the frame workers and
// by other engine threads, and the per-thread safe-data flag.
#include "trov/core/trov_thread.h"
#include "trov/core/trov_types.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A condition bound to one mutex, carried by a plain condition variable.
class ENG_cl_WaitObject {
public:
    explicit ENG_cl_WaitObject(std::mutex* pBoundMutex) : m_pBoundMutex(pBoundMutex), m_lValid(1) {}
    ENG_cl_WaitObject(const ENG_cl_WaitObject&) = delete;
    ENG_cl_WaitObject& operator=(const ENG_cl_WaitObject&) = delete;
    ~ENG_cl_WaitObject() { m_lValid = 0; }

    // The caller holds the bound mutex through lock; returns with it held.
    void vWait(std::unique_lock<std::mutex>& lock) { m_oCondition.wait(lock); }
    // Wakes one waiter, if any.
    void vSignal() { m_oCondition.notify_one(); }
    // Wakes every waiter.
    void vSignalAll() { m_oCondition.notify_all(); }

    std::mutex* pGetBoundMutex() const { return m_pBoundMutex; }
    bool bIsValid() const { return m_lValid != 0; }

private:
    std::condition_variable m_oCondition;
    std::mutex* m_pBoundMutex;
    s32 m_lValid;
};

// One wait on a wait object whose bound mutex the caller holds. Waits have no
// time-out, so the answer is always true (false would mean a time-out).
bool ENG_fn_bWaitCounted(ENG_cl_WaitObject* pWait, std::unique_lock<std::mutex>& lock);

// A thread handle. The object made for the calling thread only records its id;
// one made with an index runs a function on a thread of its own once started.
class ENG_cl_Thread {
public:
    using tdpfn_vEntry = void (*)(void* pArg);

    ENG_cl_Thread();
    explicit ENG_cl_Thread(u32 ulIndex);
    ENG_cl_Thread(const ENG_cl_Thread&) = delete;
    ENG_cl_Thread& operator=(const ENG_cl_Thread&) = delete;
    // Joins a thread that was started: its owner must have told it to leave.
    virtual ~ENG_cl_Thread();

    virtual void vSleep(u32 ulMilliseconds);
    // Signals the thread's own semaphore (count at most 1: an automatic event).
    virtual void vSignal();
    // Waits until the own semaphore is signalled and takes the signal.
    void vWaitSignal();

    // Starts pfnEntry(pArg) on a new thread, named szName when given. False
    // when the system refuses the thread: lGetStartError says why.
    bool bStart(tdpfn_vEntry pfnEntry, void* pArg, const char* szName);
    // The system's error number of the last failed start (0 after a start).
    int lGetStartError() const { return m_lStartError; }
    // The reason of the last failed start, as the system words it.
    const char* szGetStartError() const;
    void vJoin();

    u32 ulGetIndex() const { return m_ulIndex; }
    // The system id of the thread; 0 until a started thread has begun.
    u32 ulGetThreadId() const { return m_ulThreadId.load(std::memory_order_acquire); }

private:
    u32 m_ulIndex;
    Trov::Event m_oSemaphore{false, false};
    std::thread m_oHandle;
    std::atomic<u32> m_ulThreadId{0};
    int m_lStartError = 0;
};

// Memory running out where no caller can answer it (a standard container in
// engine code) stops the game: said in the log, the exit code below, never an
// abort. szWhere names the thread or the call.
constexpr int ENG_C_lOutOfMemoryExit = 3;
[[noreturn]] void ENG_fn_vStopOutOfMemory(const char* szWhere);
// From then on an out-of-memory exception that no frame catches (one thrown
// through a frame that cannot unwind, or on a library's thread) stops the game
// that way too; any other one ends it as before.
void ENG_fn_vStopWhenMemoryRunsOut();
// A write past the process's file-size limit fails with its error (which the
// writer reports) instead of ending the process by the limit's signal, and a
// write to a pipe whose reader has gone fails the same way. Once, at process
// start.
void ENG_fn_vFailWritesPastTheFileLimit();

// Safe-data thread flag: nonzero makes display code on this thread read object
// state from the safe-data snapshot. Every thread starts with 0.
s32 ENG_fn_lGetSafeDataFlag();
void ENG_fn_vSetSafeDataFlag(s32 lFlag);
