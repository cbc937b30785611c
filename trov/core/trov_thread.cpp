/*
 * Runs Linux threads on pthreads, adding suspend counts, events, priorities and names, and keeps a
 * record of slots for threads that register. Start creates a thread parked on its suspend count,
 * waits for its kernel id, applies the settings and resumes it; Trampoline registers the record,
 * calls Run and removes the record again. Suspension raises the count and sends a signal whose
 * handler parks on that same word. The registry finds records by thread id under its lock, while a
 * pthread key gives a thread its own record without locking. InitThreadRegistry must precede
 * AllocateLibrarySlots, and the slot lock is taken before the registry lock.
 */
#include "trov/core/trov_thread.h"

#include "platform/base/plt_thread_start.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>

#include "trov/core/trov_log.h"
#include "trov/core/trov_system.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Makes Start multiply the requested stack by four. Clang reports the sanitizers through
// __has_feature, GCC through the macros tested below.
#define KOVA_SANITIZED_STACKS 1
#endif
#endif
#if (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)) && !defined(KOVA_SANITIZED_STACKS)
#define KOVA_SANITIZED_STACKS 1
#endif

namespace Trov {
namespace {

// Read when a ThreadBase is constructed, so a later change leaves existing objects as they are.
std::atomic<u32> g_ulDefaultStackSize{65536};
// ApplyName hands names to the system at the value 2; with the initial 1 they stay in the object.
std::atomic<u32> g_ulThreadNaming{1};

// The kernel sleeps only if the word still holds `expected`, so a change made between the caller's
// load and this call is not missed. It may also return early, which is why callers test the word
// again in a loop.
void FutexWait(std::atomic<s32>* word, s32 expected)
{
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

// INT_MAX wakes all waiters on the word.
void FutexWake(std::atomic<s32>* word)
{
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Parks the calling thread while the word is positive.
void Park(std::atomic<s32>* word)
{
    s32 v;
    // A wait begun at count 2 may sleep on through the step to 1: the thread must stay parked
    // anyway, and ResumeThread wakes it on the step to 0.
    while ((v = word->load(std::memory_order_acquire)) > 0)
        FutexWait(word, v);
}

// Suspension of a running thread: a real-time signal whose handler parks the
// thread on its suspend count. Only library threads set the word.
thread_local std::atomic<s32>* t_pSuspendWord = nullptr;

// A function and not a constant, because glibc works out SIGRTMIN at run time.
int SuspendSignal()
{
    return SIGRTMIN + 4;
}

// Saves errno because the futex call can change it while the interrupted code is about to read its
// own. A thread without a suspend word returns at once.
void OnSuspendSignal(int)
{
    const int saved = errno;
    if (std::atomic<s32>* word = t_pSuspendWord)
        Park(word);
    errno = saved;
}

void InstallSuspendHandler()
{
    // The local static makes sigaction run once, even when several threads call Start together.
    // SA_RESTART lets restartable system calls go on after a suspension instead of failing with
    // EINTR.
    static const bool s_bInstalled = [] {
        struct sigaction action {};
        action.sa_handler = &OnSuspendSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(SuspendSignal(), &action, nullptr) == 0;
    }();
    (void)s_bInstalled;
}

// The thread-local slot record.
struct ThreadSlotRecord {
    std::atomic<s32> m_lErrorSlot{-1};   // slot B
    std::atomic<s32> m_lThreadSlot{-1};  // slot A
    // Held while the two slots are allocated or released and while a thread enters or leaves the
    // registry, so the slot number cannot change between reading it and using it.
    std::mutex m_oLock;
};

// Constant initialization makes the record usable before any dynamic initializer has run.
constinit ThreadSlotRecord g_oSlots;

// Raw storage for the one registry: InitThreadRegistry constructs it here and
// ShutdownThreadRegistry destroys it, so its lifetime does not depend on static initialization
// order.
alignas(ThreadRegistry) unsigned char g_acRegistry[sizeof(ThreadRegistry)];
std::atomic<ThreadRegistry*> g_pRegistry{nullptr};

thread_local u32 t_ulThreadId = 0;

}  // namespace

// --- settings --------------------------------------------------------------

u32 GetDefaultThreadStackSize()
{
    return g_ulDefaultStackSize.load(std::memory_order_relaxed);
}

void SetDefaultThreadStackSize(u32 ulBytes)
{
    g_ulDefaultStackSize.store(ulBytes, std::memory_order_relaxed);
}

u32 GetThreadNaming()
{
    return g_ulThreadNaming.load(std::memory_order_relaxed);
}

void SetThreadNaming(u32 ulValue)
{
    g_ulThreadNaming.store(ulValue, std::memory_order_relaxed);
}

// --- events ----------------------------------------------------------------

void Event::Set()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_bSignalled = true;
    if (m_bManualReset)
        m_oCondition.notify_all();
    else
        m_oCondition.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_bSignalled = false;
}

// A limit of 0 waits without end. The predicate absorbs spurious wakeups, and an event without
// manual reset is cleared under the same lock, so one Set lets one waiter through.
bool Event::Wait(u32 ulMilliseconds)
{
    std::unique_lock<std::mutex> lock(m_oLock);
    const auto signalled = [this] { return m_bSignalled; };
    if (ulMilliseconds == 0)
        m_oCondition.wait(lock, signalled);
    else if (!m_oCondition.wait_for(lock, std::chrono::milliseconds(ulMilliseconds), signalled))
        return false;
    if (!m_bManualReset)
        m_bSignalled = false;
    return true;
}

bool Event::IsSet()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_bSignalled;
}

// --- thread ids ------------------------------------------------------------

u32 GetCurrentThreadId()
{
    // 0 means not asked yet; the system call is made once per thread.
    if (!t_ulThreadId)
        t_ulThreadId = static_cast<u32>(syscall(SYS_gettid));
    return t_ulThreadId;
}

// Signal 0 delivers nothing and merely checks that the id exists in this process; EPERM also
// proves that it exists. An id the kernel has given to a newer thread counts as alive.
bool IsThreadAlive(u32 ulThreadId)
{
    if (!ulThreadId)
        return false;
    return syscall(SYS_tgkill, getpid(), static_cast<pid_t>(ulThreadId), 0) == 0 || errno == EPERM;
}

// --- registry --------------------------------------------------------------

ThreadRegistry::ThreadRegistry()
{
    // The key has no destructor, so the record of a thread that just ends stays in the tree until
    // a purge or until its id comes back.
    m_bKeyValid = pthread_key_create(&m_oKey, nullptr) == 0;
    for (ThreadRecord& r : m_aPool) {
        r.m_ucKind = ThreadRecord::KindPool;
        m_oFreeList.Append(&r);
    }
}

ThreadRegistry::~ThreadRegistry()
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // The tree is being emptied, so keeping it balanced would be wasted work.
        m_oTree.SetRebalancing(false);
        while (ThreadRecord* r = m_oTree.Root()) {
            m_oTree.Remove(r->m_ulThreadId);
            // Extra records came from the allocator and are freed here. Pool records are reset
            // below, and owned ones belong to their thread objects.
            if (r->m_ucKind == ThreadRecord::KindExtra) {
                r->~ThreadRecord();
                Trov::Free(r);
            }
        }
        m_oFreeList.Clear();
        for (ThreadRecord& r : m_aPool)
            r = ThreadRecord{};
    }
    if (m_bKeyValid)
        pthread_key_delete(m_oKey);
}

ThreadRecord* ThreadRegistry::PeekCurrentRecord() const
{
    return m_bKeyValid ? static_cast<ThreadRecord*>(pthread_getspecific(m_oKey)) : nullptr;
}

// Takes the key's value when there is one. Otherwise it looks the id up under the lock, then tries
// the free list, the free list again after a purge, and last the allocator. Null means there is no
// key or no memory.
ThreadRecord* ThreadRegistry::GetCurrentRecord()
{
    if (!m_bKeyValid)
        return nullptr;
    if (void* p = pthread_getspecific(m_oKey))
        return static_cast<ThreadRecord*>(p);
    const u32 tid = GetCurrentThreadId();
    ThreadRecord* r;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        r = m_oTree.Find(tid);
        if (r) {
            // Left by an ended thread whose id came back: this thread starts afresh.
            for (uintptr_t& slot : r->m_aulSlots)
                slot = 0;
        } else {
            r = m_oFreeList.PopFront();
            if (!r) {
                PurgeLocked();
                r = m_oFreeList.PopFront();
            }
            if (!r) {
                void* p = GetDefaultAllocator()->AllocAligned(sizeof(ThreadRecord), alignof(ThreadRecord));
                if (!p)
                    return nullptr;
                r = new (p) ThreadRecord;
                r->m_ucKind = ThreadRecord::KindExtra;
            }
            r->m_ulThreadId = tid;
            for (uintptr_t& slot : r->m_aulSlots)
                slot = 0;
            m_oTree.Insert(r);
            // Emitted with m_oLock held, and that mutex does not nest: a receiver called from here
            // must not enter a registry method that locks.
            m_oSignal.Emit(RecordAdded, r);
        }
    }
    pthread_setspecific(m_oKey, r);
    return r;
}

// Takes the lowest clear bit: with bits 0, 1 and 3 set it answers 2. Answers -1 when all slots are
// taken.
s32 ThreadRegistry::AllocateSlot()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    for (u32 i = 0; i < ThreadRecord::SlotCount; ++i) {
        if (!(m_ulSlotMap & (1u << i))) {
            m_ulSlotMap |= 1u << i;
            // ReleaseSlot leaves old values in the records, so they are cleared here before the
            // new owner can read them.
            m_oTree.ForEach([i](ThreadRecord* r) { r->m_aulSlots[i] = 0; });
            return static_cast<s32>(i);
        }
    }
    return -1;
}

void ThreadRegistry::ReleaseSlot(s32 lSlot)
{
    // Accepting -1 lets AllocateLibrarySlots hand back a failed allocation without a test of its
    // own.
    if (lSlot < 0 || lSlot >= static_cast<s32>(ThreadRecord::SlotCount))
        return;
    std::lock_guard<std::mutex> guard(m_oLock);
    m_ulSlotMap &= ~(1u << lSlot);
}

u32 ThreadRegistry::GetSlotMap()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_ulSlotMap;
}

u32 ThreadRegistry::GetFreeRecordCount()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    u32 n = 0;
    // The free list is chained through m_pLeft.
    for (ThreadRecord* r = m_oFreeList.Head(); r; r = r->m_pLeft)
        ++n;
    return n;
}

// The record must already be out of the tree. An owned record is left untouched, since its memory
// is part of a thread object.
void ThreadRegistry::Recycle(ThreadRecord* r)
{
    if (r->m_ucKind == ThreadRecord::KindPool) {
        r->m_ulThreadId = 0;
        for (uintptr_t& slot : r->m_aulSlots)
            slot = 0;
        m_oFreeList.Append(r);
    } else if (r->m_ucKind == ThreadRecord::KindExtra) {
        r->~ThreadRecord();
        Trov::Free(r);
    }
}

// The caller holds m_oLock. One dead record is picked per pass and removed after the walk, because
// removing it inside ForEach would change the tree being walked.
void ThreadRegistry::PurgeLocked()
{
    for (;;) {
        ThreadRecord* dead = nullptr;
        m_oTree.ForEach([&dead](ThreadRecord* r) {
            if (!dead && !IsThreadAlive(r->m_ulThreadId))
                dead = r;
        });
        if (!dead)
            return;
        // Emitted before the removal, while the record still holds its id and slots.
        m_oSignal.Emit(RecordRemoved, dead);
        m_oTree.Remove(dead->m_ulThreadId);
        Recycle(dead);
    }
}

void ThreadRegistry::Purge()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    PurgeLocked();
}

// Runs on the thread being registered, since pthread_setspecific acts on the caller. The record's
// id must be set already; Start stores it before it resumes the thread.
void ThreadRegistry::RegisterOwnRecord(ThreadRecord* pRecord)
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        ThreadRecord* existing = m_oTree.Find(pRecord->m_ulThreadId);
        if (existing) {
            // The id already had a record: its slot values move to the new one, and no RecordAdded
            // is emitted for the exchange.
            for (u32 i = 0; i < ThreadRecord::SlotCount; ++i)
                pRecord->m_aulSlots[i] = existing->m_aulSlots[i];
            m_oTree.Remove(existing->m_ulThreadId);
            Recycle(existing);
        } else {
            // A restarted thread object does not carry its previous run's slots.
            for (uintptr_t& slot : pRecord->m_aulSlots)
                slot = 0;
        }
        m_oTree.Insert(pRecord);
        if (!existing)
            m_oSignal.Emit(RecordAdded, pRecord);
    }
    if (m_bKeyValid)
        pthread_setspecific(m_oKey, pRecord);
}

void ThreadRegistry::RemoveOwnRecord(ThreadRecord* pRecord)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // Clears the caller's key first, so PeekCurrentRecord no longer answers a record that is about
    // to leave the tree.
    if (m_bKeyValid)
        pthread_setspecific(m_oKey, nullptr);
    if (ThreadRecord* found = m_oTree.Find(pRecord->m_ulThreadId)) {
        m_oSignal.Emit(RecordRemoved, found);
        m_oTree.Remove(found->m_ulThreadId);
        Recycle(found);
    }
}

ThreadRegistry* GetThreadRegistry()
{
    return g_pRegistry.load(std::memory_order_acquire);
}

// Does nothing when a registry exists. The test and the construction are separate steps, so first
// calls must not overlap.
void InitThreadRegistry()
{
    if (!g_pRegistry.load(std::memory_order_acquire))
        g_pRegistry.store(new (g_acRegistry) ThreadRegistry, std::memory_order_release);
}

void ShutdownThreadRegistry()
{
    // The pointer becomes null before the destructor runs, so later callers see no registry.
    // Threads that fetched it earlier must be done with it.
    if (ThreadRegistry* r = g_pRegistry.exchange(nullptr, std::memory_order_acq_rel))
        r->~ThreadRegistry();
}

// --- slot record -----------------------------------------------------------

s32 GetThreadObjectSlot()
{
    return g_oSlots.m_lThreadSlot.load(std::memory_order_acquire);
}

s32 GetErrorSlot()
{
    return g_oSlots.m_lErrorSlot.load(std::memory_order_acquire);
}

bool AllocateLibrarySlots()
{
    ThreadRegistry* registry = GetThreadRegistry();
    if (!registry)
        return false;
    std::lock_guard<std::mutex> guard(g_oSlots.m_oLock);
    // Both slots are set or neither is, so testing one is enough and a repeated call succeeds
    // without taking more.
    if (g_oSlots.m_lErrorSlot.load(std::memory_order_relaxed) >= 0)
        return true;
    const s32 errorSlot = registry->AllocateSlot();
    const s32 threadSlot = registry->AllocateSlot();
    if (errorSlot < 0 || threadSlot < 0) {
        registry->ReleaseSlot(errorSlot);
        registry->ReleaseSlot(threadSlot);
        return false;
    }
    g_oSlots.m_lErrorSlot.store(errorSlot, std::memory_order_release);
    g_oSlots.m_lThreadSlot.store(threadSlot, std::memory_order_release);
    return true;
}

void ReleaseLibrarySlots()
{
    std::lock_guard<std::mutex> guard(g_oSlots.m_oLock);
    const s32 errorSlot = g_oSlots.m_lErrorSlot.exchange(-1, std::memory_order_acq_rel);
    const s32 threadSlot = g_oSlots.m_lThreadSlot.exchange(-1, std::memory_order_acq_rel);
    if (ThreadRegistry* registry = GetThreadRegistry()) {
        registry->ReleaseSlot(threadSlot);
        registry->ReleaseSlot(errorSlot);
    }
}

// Peeks instead of creating a record, so asking has no side effect. Null when the thread has no
// record or its slot was never filled.
Thread* GetCurrentThreadObject()
{
    ThreadRegistry* registry = GetThreadRegistry();
    const s32 slot = GetThreadObjectSlot();
    if (!registry || slot < 0)
        return nullptr;
    ThreadRecord* r = registry->PeekCurrentRecord();
    return r ? reinterpret_cast<Thread*>(r->m_aulSlots[slot]) : nullptr;
}

// --- ThreadBase ------------------------------------------------------------

ThreadBase::ThreadBase() : m_ulStackSize(GetDefaultThreadStackSize())
{
    m_oRecord.m_ucKind = ThreadRecord::KindOwned;
}

ThreadBase::~ThreadBase() = default;

u32 ThreadBase::GetProcessorMask()
{
    const u32 n = GetSystemInfo().m_ulProcessorCount;
    // Four processors give (1 << 4) - 1 = 0xF. From 32 up the full mask is written out, because
    // shifting a 32-bit value by 32 is undefined.
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

bool ThreadBase::WaitStarted(u32 ulMilliseconds)
{
    return m_oStarted.Wait(ulMilliseconds);
}

// The event is signalled shortly before the thread really ends, so the id is then polled each
// millisecond until the kernel has dropped it. An id of 0 counts as ended.
bool ThreadBase::Wait(u32 ulMilliseconds)
{
    const u32 tid = m_oRecord.m_ulThreadId;
    if (IsThreadAlive(tid)) {
        if (!m_oFinished.Wait(ulMilliseconds))
            return false;
        while (IsThreadAlive(tid)) {
            const timespec ms = {0, 1000000};
            nanosleep(&ms, nullptr);
        }
    }
    return true;
}

void ThreadBase::SetName(const char* pszName)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    std::strncpy(m_acName, pszName ? pszName : "", sizeof m_acName - 1);
    m_acName[sizeof m_acName - 1] = 0;
    // Before a start the name is just stored; Start applies it once there is a handle.
    const u32 state = GetState();
    if (state == StateRunning || state == StateSuspended)
        ApplyName();
}

// --- Thread ----------------------------------------------------------------

Thread::Thread() = default;

Thread::~Thread()
{
    CloseHandle();
}

// A pthread handle must be joined or detached exactly once, which m_bJoined tracks. The finished
// state is set while Trampoline still has cleanup to do on this object; the join waits for that.
void Thread::CloseHandle()
{
    std::lock_guard<std::timed_mutex> join(m_oJoinLock);
    if (m_bHasHandle && !m_bJoined) {
        // A body that has returned is joined; a thread still running lives on
        // without its handle, as a closed handle leaves a thread running.
        if (GetState() == StateFinished)
            pthread_join(m_hThread, nullptr);
        else
            pthread_detach(m_hThread);
    }
    m_bHasHandle = false;
    m_bJoined = false;
}

bool Thread::Start()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    const u32 state = GetState();
    if (state != StateNeverStarted && state != StateFinished) {
        Log(LogError, "Thread: Start called for a thread already running\n");
        return false;
    }
    CloseHandle();
    InstallSuspendHandler();
    // Must follow CloseHandle: its join lets a previous run signal m_oFinished first, so that
    // signal cannot count for the new run.
    m_oStarted.Reset();
    m_oFinished.Reset();
    m_lSuspend.store(1, std::memory_order_relaxed);  // created suspended
    // 0 stands for an id not yet published. Relaxed stores are enough, as pthread_create makes
    // them visible to the new thread.
    m_lStartTid.store(0, std::memory_order_relaxed);

    // Stack sizes are a floor: the system's minimum and its thread-local
    // block come on top, and instrumented builds use larger frames.
    size_t stack = m_ulStackSize;
#if defined(KOVA_SANITIZED_STACKS)
    stack *= 4;
#endif
    stack += 32768;
    // Libraries the engine calls on its threads (the OpenGL driver drawing a
    // loading screen's present, for one) were not written for the small stacks
    // the engine asks for. Address space is cheap: pages are only used once
    // touched.
    constexpr size_t kLeastStack = 512 * 1024;
    // The default 65536 plus 32768 is 98304, so 524288 is used; a request of 1 MiB becomes
    // 1081344.
    stack = std::max({stack, kLeastStack, static_cast<size_t>(PTHREAD_STACK_MIN)});
    // A non-zero answer takes the place of pthread_create's error, and no thread is created.
    int rc = ThreadStartRefusal(m_acName);
    if (rc == 0) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, stack);
        rc = pthread_create(&m_hThread, &attr, &Trampoline, this);
        pthread_attr_destroy(&attr);
    }
    m_lStartError = rc;
    if (rc != 0) {
        // Back to never started, so that Start can be called again.
        m_ulState.store(StateNeverStarted, std::memory_order_release);
        m_bHasHandle = false;
        m_oRecord.m_ulThreadId = 0;
        m_lSuspend.store(0, std::memory_order_relaxed);
        return false;
    }
    {
        // Set before the Apply calls below, which skip their work without a handle.
        std::lock_guard<std::timed_mutex> join(m_oJoinLock);
        m_bHasHandle = true;
        m_bJoined = false;
    }
    // The new thread publishes its id before it parks.
    s32 tid;
    while ((tid = m_lStartTid.load(std::memory_order_acquire)) == 0)
        FutexWait(&m_lStartTid, 0);
    m_oRecord.m_ulThreadId = static_cast<u32>(tid);
    // Resume accepts no state but suspended, so this comes before it. The thread stays parked
    // meanwhile, so the settings are tried before Run begins.
    m_ulState.store(StateSuspended, std::memory_order_release);
    ApplyAffinity();
    ApplyPriority();
    ApplyPriorityBoost();
    ApplyName();
    Resume(true);
    return true;
}

void* Thread::Trampoline(void* pArgument)
{
    Thread* self = static_cast<Thread*>(pArgument);
    // A new thread inherits its creator's signal mask, so a blocked suspend signal has to be
    // unblocked here.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SuspendSignal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Set before the id is published, so the handler has its word by the time others can address
    // this thread.
    t_pSuspendWord = &self->m_lSuspend;
    self->m_lStartTid.store(static_cast<s32>(GetCurrentThreadId()), std::memory_order_release);
    FutexWake(&self->m_lStartTid);
    Park(&self->m_lSuspend);

    self->ApplyName();
    {
        std::lock_guard<std::mutex> guard(g_oSlots.m_oLock);
        if (ThreadRegistry* registry = GetThreadRegistry()) {
            registry->RegisterOwnRecord(&self->m_oRecord);
            const s32 slot = g_oSlots.m_lThreadSlot.load(std::memory_order_relaxed);
            // Written after RegisterOwnRecord, which overwrites all slots of the record.
            if (slot >= 0)
                self->m_oRecord.m_aulSlots[slot] = reinterpret_cast<uintptr_t>(self);
        }
    }
    self->m_oStarted.Set();
    self->Run();
    self->m_ulState.exchange(StateFinished, std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> guard(g_oSlots.m_oLock);
        if (ThreadRegistry* registry = GetThreadRegistry())
            registry->RemoveOwnRecord(&self->m_oRecord);
    }
    // Cleared before the finish is signalled, so a late suspend signal does not reach into an
    // object that may be gone.
    t_pSuspendWord = nullptr;
    // The object may be destroyed as soon as this is signalled.
    self->m_oFinished.Set();
    return nullptr;
}

// Answers the count before the call. Only the step from 0 to 1 sends the signal; further calls
// just raise the count. It does not wait for the thread to park, and the thread stops wherever it
// is, keeping the locks it holds.
s32 Thread::SuspendThread()
{
    const s32 previous = m_lSuspend.fetch_add(1, std::memory_order_acq_rel);
    if (previous == 0)
        syscall(SYS_tgkill, getpid(), static_cast<pid_t>(m_oRecord.m_ulThreadId), SuspendSignal());
    return previous;
}

// Never takes the count below 0. From 2 it goes to 1 and the thread stays parked; from 1 it goes
// to 0 and the thread is woken.
s32 Thread::ResumeThread()
{
    s32 previous = m_lSuspend.load(std::memory_order_acquire);
    do {
        if (previous <= 0)
            return 0;
    } while (!m_lSuspend.compare_exchange_weak(previous, previous - 1, std::memory_order_acq_rel));
    if (previous == 1)
        FutexWake(&m_lSuspend);
    return previous;
}

void Thread::Pause()
{
    // A thread pausing itself would park while holding m_oLock, which Resume needs in order to
    // release it.
    if (GetCurrentThreadId() == m_oRecord.m_ulThreadId)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    u32 state = GetState();
    if (state != StateRunning && state != StateSuspended) {
        Log(LogError, "Thread: Trying to pause a non-running thread.\n");
        return;
    }
    SuspendThread();
    // A body that has just returned stays finished.
    m_ulState.compare_exchange_strong(state, StateSuspended, std::memory_order_acq_rel);
}

bool Thread::Resume(bool bAll)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (GetState() != StateSuspended) {
        Log(LogError, "Thread: Resume called when thread not paused.\n");
        return false;
    }
    s32 previous = ResumeThread();
    if (bAll) {
        // With a count of 3 the calls answer 3, 2 and 1; the last one brought the count to 0.
        while (previous > 1)
            previous = ResumeThread();
    } else if (previous >= 2) {
        return false;  // still suspended by someone else
    }
    u32 state = GetState();
    // The released thread may already have finished. A failed exchange reloads the state, so
    // finished is never replaced by running.
    while (state != StateFinished &&
           !m_ulState.compare_exchange_weak(state, StateRunning, std::memory_order_acq_rel)) {
    }
    return true;
}

// The join lock admits one joiner at a time, as a handle can be joined once. Later callers find
// m_bJoined set and get true, as do callers when there is no handle. A limit of 0 waits without
// end.
bool Thread::Wait(u32 ulMilliseconds)
{
    std::unique_lock<std::timed_mutex> join(m_oJoinLock, std::defer_lock);
    if (ulMilliseconds == 0)
        join.lock();
    else if (!join.try_lock_for(std::chrono::milliseconds(ulMilliseconds)))
        return false;
    if (!m_bHasHandle || m_bJoined)
        return true;
    if (ulMilliseconds == 0) {
        pthread_join(m_hThread, nullptr);
    } else {
        timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += ulMilliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(ulMilliseconds % 1000) * 1000000;
        // pthread_timedjoin_np takes an absolute time with nanoseconds below one second. Adding
        // 2500 ms to 10 s and 700000000 ns gives 12 s and 1200000000 ns, carried to 13 s and
        // 200000000 ns.
        if (deadline.tv_nsec >= 1000000000) {
            ++deadline.tv_sec;
            deadline.tv_nsec -= 1000000000;
        }
        if (pthread_timedjoin_np(m_hThread, nullptr, &deadline) != 0)
            return false;
    }
    m_bJoined = true;
    return true;
}

void Thread::ApplyPriority()
{
    if (!m_bHasHandle)
        return;
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    int nice;
    if (m_lPriority <= PriorityIdle)
        nice = 19;
    else if (m_lPriority >= PriorityTimeCritical)
        nice = -20;
    else
        nice = base - 5 * m_lPriority;
    nice = nice < -20 ? -20 : nice > 19 ? 19 : nice;
    // Linux keeps nice values per thread, so passing a thread id changes that thread alone.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(m_oRecord.m_ulThreadId), nice) != 0) {
        // Kept before logging, which may itself change errno.
        const int error = errno;
        LogF(LogWarning, "Thread: priority %d refused by the system (%s)\n", m_lPriority, std::strerror(error));
        ReportError(error == EACCES || error == EPERM ? AccessDenied : LowLevelError);
    }
}

bool Thread::ApplyAffinity()
{
    // All bits set means no restriction was asked for, so nothing is applied and the answer is
    // false.
    if (m_ulAffinity == 0xFFFFFFFF)
        return false;
    if (!m_bHasHandle)
        return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Bit i stands for processor i: a mask of 0x5 selects processors 0 and 2.
    for (u32 i = 0; i < 32; ++i)
        if (m_ulAffinity & (1u << i))
            CPU_SET(i, &set);
    return pthread_setaffinity_np(m_hThread, sizeof set, &set) == 0;
}

namespace {

// Linux keeps at most 15 characters of a thread name.
void NameHostThread(pthread_t hThread, const char* szName)
{
    // Room for 15 characters and the terminator. pthread_setname_np refuses longer names, so
    // "LoadingScreenWorker" is cut to "LoadingScreenWo".
    char name[16];
    std::strncpy(name, szName, sizeof name - 1);
    name[sizeof name - 1] = 0;
    pthread_setname_np(hThread, name);
}

}  // namespace

void Thread::ApplyName()
{
    if (GetThreadNaming() != 2 || !m_acName[0] || !m_bHasHandle)
        return;
    NameHostThread(m_hThread, m_acName);
}

void SetThreadStartFailureForTest(int lError, const char* szOnly)
{
    PLT_fn_vSetThreadStartFailureForTest(lError, szOnly);
}

int ThreadStartRefusal(const char* szName)
{
    return PLT_fn_lThreadStartRefusal(szName);
}

void SetThreadName(std::thread& oThread, const char* szName)
{
    // A std::thread that is not joinable has no thread behind its handle. The naming setting is
    // not consulted here.
    if (szName && oThread.joinable())
        NameHostThread(oThread.native_handle(), szName);
}

}  // namespace Trov
