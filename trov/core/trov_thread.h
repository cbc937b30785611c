#pragma once
// Threads of the core library, events, and the thread registry that gives
// every thread using the library a record with eight thread-local slots.
//
// A Trov::Thread sits on a pthread. It is created "suspended": the new thread
// parks before its body until Start has applied affinity, priority, boost and
// name and resumed it. Pause suspends a running thread for real (a signal
// parks it until Resume), with the suspend-count semantics of the system.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "trov/core/trov_error.h"
#include "trov/core/trov_list.h"
#include "trov/core/trov_signal.h"
#include "trov/core/trov_tree.h"
#include "trov/core/trov_types.h"

namespace Trov {

class Thread;

// Library settings read by threads (a host may change them before Trov::Init).
u32 GetDefaultThreadStackSize();  // 65,536
void SetDefaultThreadStackSize(u32 ulBytes);
u32 GetThreadNaming();  // 2 = name threads for the debugger; default 1
void SetThreadNaming(u32 ulValue);

// An event: manual reset (stays signalled until Reset) or automatic (one
// waiter passes per Set).
class Event {
public:
    explicit Event(bool bManualReset = true, bool bSignalled = false)
        : m_bManualReset(bManualReset), m_bSignalled(bSignalled)
    {
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // ms 0 waits without limit (and answers true); otherwise true when the
    // event was signalled within ms milliseconds.
    bool Wait(u32 ulMilliseconds);
    bool IsSet();

private:
    std::mutex m_oLock;
    std::condition_variable m_oCondition;
    bool m_bManualReset;
    bool m_bSignalled;
};

// The calling thread's id (the kernel's thread id).
u32 GetCurrentThreadId();
// Names a standard-library thread for the debugger (the host keeps 15
// characters of it).
void SetThreadName(std::thread& oThread, const char* szName);
// True while the thread with this id exists in this process.
bool IsThreadAlive(u32 ulThreadId);
// A thread start the system refuses is rare and hard to bring about at will;
// tests set an error number here and every thread start then fails with it
// (Thread::Start, and the starters of standard-library threads, which ask
// ThreadStartRefusal first). 0 lets threads start again.
// With szOnly given, only the threads of that name are refused.
void SetThreadStartFailureForTest(int lError, const char* szOnly = nullptr);
// The error number a start of the thread so named must fail with (0: none).
int ThreadStartRefusal(const char* szName = nullptr);

// Registry record of a thread.
struct ThreadRecord {
    static constexpr u32 SlotCount = 8;
    enum Kind : u8 { KindPool = 0, KindOwned = 1, KindExtra = 2 };

    ThreadRecord* m_pLeft = nullptr;
    ThreadRecord* m_pRight = nullptr;
    u32 m_ulThreadId = 0;
    uintptr_t m_aulSlots[SlotCount] = {};
    u8 m_ucKind = KindOwned;  // pool record, a library thread's own, or made when the pool ran out
};

class ThreadRegistry {
public:
    enum Events : u32 { RecordAdded = 0, RecordRemoved = 1 };
    static constexpr u32 PoolRecords = 32;

    ThreadRegistry();
    ~ThreadRegistry();
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;

    bool IsValid() const { return m_bKeyValid; }

    // The calling thread's record, made on first use. When the 32 pool
    // records all belong to live threads, a further record is allocated from
    // the default allocator (freed by the purge once its thread has ended);
    // null only when that allocation fails.
    ThreadRecord* GetCurrentRecord();
    // The record the calling thread already has (null when none yet).
    ThreadRecord* PeekCurrentRecord() const;

    // Lowest free slot (0..7), cleared in every registered record; -1 when all
    // eight are taken.
    s32 AllocateSlot();
    void ReleaseSlot(s32 lSlot);
    u32 GetSlotMap();

    // A library thread's own record, at the start and end of its body.
    void RegisterOwnRecord(ThreadRecord* pRecord);
    void RemoveOwnRecord(ThreadRecord* pRecord);

    // Removes the records of threads that have ended.
    void Purge();

    // fn(ThreadRecord*) for every registered record, under the registry lock.
    template <typename F>
    void ForEachRecord(F&& fn)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_oTree.ForEach(fn);
    }
    u32 GetFreeRecordCount();

    Signal<2, 8>& GetSignal() { return m_oSignal; }
    u32 GetListenerListCount() const { return m_ulListenerLists; }

private:
    void PurgeLocked();
    void Recycle(ThreadRecord* pRecord);

    Signal<2, 8> m_oSignal;
    u32 m_ulListenerLists = 2;
    ThreadRecord m_aPool[PoolRecords];
    std::mutex m_oLock;
    u32 m_ulSlotMap = 0;
    Queue<ThreadRecord, &ThreadRecord::m_pLeft> m_oFreeList;
    BalancedTree<ThreadRecord, &ThreadRecord::m_ulThreadId> m_oTree;
    pthread_key_t m_oKey{};
    bool m_bKeyValid = false;
};

// The library-wide registry: null before InitThreadRegistry and after
// ShutdownThreadRegistry (steps of Trov::Init and Trov::Shutdown).
ThreadRegistry* GetThreadRegistry();
void InitThreadRegistry();
void ShutdownThreadRegistry();

// The thread-local slot record: slot A (the current Trov::Thread of a library
// thread) and slot B (the last error), -1 while not allocated.
// InstallThreadErrorHook (trov_error.h) allocates them (B first, then A) and
// RemoveThreadErrorHook releases them.
s32 GetThreadObjectSlot();
s32 GetErrorSlot();
bool AllocateLibrarySlots();
void ReleaseLibrarySlots();
// The Trov::Thread running the calling thread (null for other threads).
Thread* GetCurrentThreadObject();

// Windows-style priorities; Linux niceness is derived from them (below).
enum ThreadPriority : s32 {
    PriorityIdle = -15,
    PriorityLowest = -2,
    PriorityBelowNormal = -1,
    PriorityNormal = 0,
    PriorityAboveNormal = 1,
    PriorityHighest = 2,
    PriorityTimeCritical = 15,
};

// The abstract base with its default operations.
class ThreadBase {
public:
    enum State : u32 { StateNeverStarted = 0, StateFinished = 1, StateRunning = 2, StateSuspended = 3 };

    ThreadBase();
    virtual ~ThreadBase();
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    virtual void Pause() = 0;
    virtual bool Resume(bool bAll) = 0;
    // One bit per processor.
    virtual u32 GetProcessorMask();
    // ms 0 waits without limit and answers true.
    virtual bool WaitStarted(u32 ulMilliseconds);
    // Waits for the body to end; false on time-out.
    virtual bool Wait(u32 ulMilliseconds);
    virtual void Run() = 0;
    virtual bool Start() = 0;
    virtual bool IsAvailable() { return false; }
    virtual void ApplyPriority() {}
    virtual void ApplyPriorityBoost() {}
    virtual bool ApplyAffinity() { return true; }
    virtual void ApplyName() {}

    // At most 63 characters; applied at once while running or suspended.
    void SetName(const char* pszName);
    const char* GetName() const { return m_acName; }
    void SetPriority(s32 lPriority) { m_lPriority = lPriority; }
    s32 GetPriority() const { return m_lPriority; }
    void SetAffinity(u32 ulMask) { m_ulAffinity = ulMask; }
    u32 GetAffinity() const { return m_ulAffinity; }
    void SetStackSize(u32 ulBytes) { m_ulStackSize = ulBytes; }
    u32 GetStackSize() const { return m_ulStackSize; }
    void SetPriorityBoost(bool bAllowed) { m_bPriorityBoost = bAllowed; }
    bool GetPriorityBoost() const { return m_bPriorityBoost; }

    u32 GetState() const { return m_ulState.load(std::memory_order_acquire); }
    u32 GetThreadId() const { return m_oRecord.m_ulThreadId; }
    ThreadRecord& GetRecord() { return m_oRecord; }

protected:
    ThreadRecord m_oRecord;
    std::atomic<u32> m_ulState{StateNeverStarted};
    std::recursive_mutex m_oLock;
    char m_acName[64] = {};
    Event m_oStarted{true, false};
    Event m_oFinished{true, false};
    s32 m_lPriority = PriorityNormal;
    u32 m_ulAffinity = 0xFFFFFFFF;
    u32 m_ulStackSize;
    bool m_bPriorityBoost = true;
};

// The concrete thread every library thread derives from (it supplies Run).
class Thread : public ThreadBase {
public:
    Thread();
    ~Thread() override;

    // Suspends the thread (nothing when called by the thread on itself).
    void Pause() override;
    // Resumes a suspended thread; with bAll until it runs. Without bAll,
    // false when someone else still holds it suspended.
    bool Resume(bool bAll) override;
    bool Wait(u32 ulMilliseconds) override;
    bool Start() override;
    bool IsAvailable() override { return true; }
    // Priority p becomes niceness (process niceness - 5 * p, within -20..19;
    // idle 19). Raising priority needs privileges on Linux: a refused
    // priority is logged at level warning and reported as AccessDenied.
    void ApplyPriority() override;
    // Linux's scheduler has no priority boost to switch; nothing to apply.
    void ApplyPriorityBoost() override {}
    // False for the mask 0xFFFFFFFF (none set); true without a thread or when
    // the system accepts the mask.
    bool ApplyAffinity() override;
    // With the thread-naming setting at 2: the first 15 characters of the
    // name become the thread's system name.
    void ApplyName() override;

    // Suspend count of the thread (0 while it may run).
    s32 GetSuspendCount() const { return m_lSuspend.load(std::memory_order_acquire); }
    // The system's error number of the last Start that failed (0 after one
    // that succeeded); callers say it with std::strerror.
    int GetStartError() const { return m_lStartError; }

private:
    static void* Trampoline(void* pArgument);
    // Windows-style suspend and resume: answer the previous suspend count.
    s32 SuspendThread();
    s32 ResumeThread();
    void CloseHandle();

    pthread_t m_hThread{};
    bool m_bHasHandle = false;
    bool m_bJoined = false;
    std::timed_mutex m_oJoinLock;
    std::atomic<s32> m_lSuspend{0};    // futex word: the thread parks while positive
    std::atomic<s32> m_lStartTid{0};   // futex word: the new thread publishes its id
    int m_lStartError = 0;
};

}  // namespace Trov
