/*
 * Exercises thread start, pause, resume, wait, naming, affinity and priority, then events and the
 * registry of per-thread records. Bodies derived from the library's thread class block, spin or
 * recurse until the test lets them end, so a state can be inspected while it holds. Results are
 * mostly read after Wait has joined the body, which is what makes the plain fields readable
 * without a lock. Some tests change process-wide settings such as the naming mode or a forced
 * start failure and set them back, since later tests depend on the defaults.
 */
#include "trov/core/trov_thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "core_test_support.h"
#include "trov/core/trov_log.h"

namespace {

// Records level-8 texts logged while a test runs.
class LogCapture {
public:
    LogCapture() { Trov::AddLogSink(Sink()); }
    // Removal works with a delegate built anew, so it has to match the added one by object and
    // method. The object must stay at one address while it is registered.
    ~LogCapture() { Trov::RemoveLogSink(Sink()); }
    std::vector<std::string> Texts()
    {
        // A library thread may log while the test reads, so the list is copied out under the lock.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_texts;
    }

private:
    void Record(u32 level, const char* text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Other levels are dropped, which lets tests compare the whole list exactly.
        if (level == Trov::LogError || level == Trov::LogWarning)
            m_texts.emplace_back(text);
    }
    Trov::Delegate Sink() { return Trov::Delegate::FromMember<&LogCapture::Record>(this); }
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// A thread whose body waits until the test lets it go.
class GateThread : public Trov::Thread {
public:
    void Run() override
    {
        m_runs.fetch_add(1);
        m_tid = Trov::GetCurrentThreadId();
        m_selfObject = Trov::GetCurrentThreadObject();
        if (m_pauseSelf)
            Pause();  // does nothing on itself
        if (m_readAffinity) {
            cpu_set_t set;
            CPU_ZERO(&set);
            pthread_getaffinity_np(pthread_self(), sizeof set, &set);
            m_firstCpuOnly = CPU_COUNT(&set) == 1 && CPU_ISSET(0, &set);
        }
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate makes a Release that comes before this wait count as well, so tests need
        // not know how far the body has got.
        m_cv.wait(lock, [this] { return m_release; });
        // Using up the release makes a second run of the same object block again until its own
        // Release.
        m_release = false;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_release = true;
        m_cv.notify_all();
    }

    // The atomics may be read while the body runs. The plain flags below are either set before
    // Start or read after Wait.
    std::atomic<int> m_runs{0};
    std::atomic<u32> m_tid{0};
    Trov::Thread* m_selfObject = nullptr;
    bool m_pauseSelf = false;
    bool m_readAffinity = false;
    bool m_firstCpuOnly = false;

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_release = false;
};

// A body that goes 300 KB deep, as a software OpenGL driver does when it draws
// a present on the thread that asked for a 16 KB stack.
// A start the system refuses is answered with its reason, leaves the object
// startable, and refuses only the threads it names.
TEST(Thread, ARefusedStartAnswersWhyAndLeavesTheThreadStartable)
{
    GateThread refused, other;
    refused.SetName("RefusedThread");
    other.SetName("OtherThread");
    Trov::SetThreadStartFailureForTest(EAGAIN, "RefusedThread");
    EXPECT_FALSE(refused.Start());
    EXPECT_EQ(refused.GetStartError(), EAGAIN);
    EXPECT_EQ(refused.GetState(), u32(Trov::ThreadBase::StateNeverStarted));
    // Zero means no time limit, so this would hang if a refused start left the object waiting for
    // a thread.
    EXPECT_TRUE(refused.Wait(0));  // nothing to wait for
    EXPECT_EQ(refused.m_runs.load(), 0);
    ASSERT_TRUE(other.Start());
    // The failure setting outlives the call that met it, so it is cleared before the refused
    // thread tries again.
    Trov::SetThreadStartFailureForTest(0);
    other.Release();
    EXPECT_TRUE(other.Wait(0));
    ASSERT_TRUE(refused.Start());
    EXPECT_EQ(refused.GetStartError(), 0);
    refused.Release();
    EXPECT_TRUE(refused.Wait(0));
    EXPECT_EQ(refused.m_runs.load(), 1);
}

// Recurses through 301 frames of at least 1 KB, from depth 300 down to 0, and returns a sum that
// proves the frames kept their contents.
class DeepThread : public Trov::Thread {
public:
    void Run() override { m_sum = Deep(300); }
    static u32 Deep(u32 ulKilobytes)
    {
        // Volatile keeps the compiler from dropping the buffer, without which the recursion would
        // use far less stack.
        volatile u8 aucFrame[1024];
        std::memset(const_cast<u8*>(aucFrame), static_cast<int>(ulKilobytes), sizeof aucFrame);
        // The addition comes after the inner call returns, so a frame's byte is still needed while
        // the deeper ones exist.
        return ulKilobytes == 0 ? aucFrame[7] : aucFrame[0] + Deep(ulKilobytes - 1);
    }
    std::atomic<u32> m_sum{0};
};

TEST(Thread, ASmallRequestedStackStillHoldsDeepLibraryCalls)
{
    DeepThread t;
    // 0x4000 is 16,384 bytes, far less than the recursion needs, so the test passes just when the
    // thread gets more than it asked for.
    t.SetStackSize(0x4000);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.Wait(10000));
    u32 ulExpected = 0;  // each frame adds its depth's low byte
    // Depths 1 to 255 add 32,640, 256 adds 0, and 257 to 300 add 1 to 44, or 990: 33,630 in all.
    for (u32 k = 1; k <= 300; ++k)
        ulExpected += k & 0xFF;
    EXPECT_EQ(t.m_sum.load(), ulExpected);
}

TEST(Thread, StartRunsTheBodyAndWaitJoinsIt)
{
    GateThread t;
    EXPECT_EQ(t.GetState(), Trov::ThreadBase::StateNeverStarted);
    EXPECT_EQ(t.GetStackSize(), 65536u);
    EXPECT_EQ(t.GetAffinity(), 0xFFFFFFFFu);
    EXPECT_TRUE(t.IsAvailable());
    ASSERT_TRUE(t.Start());
    EXPECT_TRUE(t.WaitStarted(0));
    EXPECT_EQ(t.GetState(), Trov::ThreadBase::StateRunning);
    // A wait that times out joins nothing, so the same thread can be waited for again below.
    EXPECT_FALSE(t.Wait(20));  // still blocked in its body
    t.Release();
    EXPECT_TRUE(t.Wait(0));
    EXPECT_EQ(t.GetState(), Trov::ThreadBase::StateFinished);
    EXPECT_EQ(t.m_tid.load(), t.GetThreadId());
    EXPECT_TRUE(t.Wait(10));  // already joined
}

TEST(Thread, StartAfterTheBodyReturnedStartsANewRun)
{
    GateThread t;
    ASSERT_TRUE(t.Start());
    t.Release();
    ASSERT_TRUE(t.Wait(0));
    ASSERT_TRUE(t.Start());
    // The first run used up its release, so the second needs one of its own.
    t.Release();
    ASSERT_TRUE(t.Wait(0));
    EXPECT_EQ(t.m_runs.load(), 2);
}

TEST(Thread, MisuseTable)
{
    LogCapture log;
    GateThread t;
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.WaitStarted(0));

    // Start on a running thread.
    EXPECT_FALSE(t.Start());
    // Resume on a thread that is not paused.
    EXPECT_FALSE(t.Resume(false));
    // Paused twice: one Resume(false) is not enough.
    t.Pause();
    // Pauses nest: the count goes to 2, Resume(false) takes off one and returns true just when it
    // reaches 0. Resume(true) further down clears a count of 3 in one call.
    t.Pause();
    EXPECT_EQ(t.GetState(), Trov::ThreadBase::StateSuspended);
    EXPECT_EQ(t.GetSuspendCount(), 2);
    EXPECT_FALSE(t.Resume(false));
    EXPECT_EQ(t.GetState(), Trov::ThreadBase::StateSuspended);
    EXPECT_EQ(t.GetSuspendCount(), 1);
    EXPECT_TRUE(t.Resume(false));
    EXPECT_EQ(t.GetState(), Trov::ThreadBase::StateRunning);
    t.Pause();
    t.Pause();
    t.Pause();
    EXPECT_TRUE(t.Resume(true));  // all the way
    EXPECT_EQ(t.GetSuspendCount(), 0);
    // Affinity with no mask set.
    EXPECT_FALSE(t.ApplyAffinity());

    // The pauses are all undone by now. A thread still suspended could not take the release, and
    // the wait without limit would never return.
    t.Release();
    ASSERT_TRUE(t.Wait(0));
    // Pause on a finished thread.
    t.Pause();

    // The list is exact and in order: a Resume that leaves the thread paused and an ApplyAffinity
    // without a mask return false but log nothing.
    const std::vector<std::string> expected = {
        "Thread: Start called for a thread already running\n",
        "Thread: Resume called when thread not paused.\n",
        "Thread: Trying to pause a non-running thread.\n",
    };
    EXPECT_EQ(log.Texts(), expected);
}

// A body that spins, counting, until told to stop.
class SpinThread : public Trov::Thread {
public:
    void Run() override
    {
        // Relaxed order is enough, as the flag and the counter publish no other data.
        while (!m_stop.load(std::memory_order_relaxed))
            m_count.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<bool> m_stop{false};
    std::atomic<u64> m_count{0};
};

char TaskState(u32 tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name stands in parentheses and may itself hold spaces or a closing one, so the last one
    // is searched for. In "7 (a) b) S 1" the state S is two characters after it.
    const size_t close = line.rfind(')');
    // A task that is gone yields an empty line and so '?', which ends a loop waiting for it to
    // leave 'R'.
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

TEST(Thread, PauseStopsARunningBodyUntilResume)
{
    SpinThread t;
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.WaitStarted(0));
    // Pausing before the first count would not show that a body in full run is stopped.
    while (t.m_count.load() == 0) {
    }
    t.Pause();
    // The thread parks as soon as it takes the suspension signal.
    while (TaskState(t.GetThreadId()) == 'R')
        std::this_thread::yield();
    // Pause can return before the thread has parked, so the count is a fixed reference just after
    // the state has left 'R'.
    const u64 paused = t.m_count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(t.m_count.load(), paused);
    EXPECT_TRUE(t.Resume(false));
    while (t.m_count.load() == paused)
        std::this_thread::yield();
    t.m_stop = true;
    EXPECT_TRUE(t.Wait(0));
}

TEST(Thread, PauseOnItselfDoesNothing)
{
    GateThread t;
    // Set before Start because the body reads it once at its beginning. If the self-pause took
    // hold, the body could never reach its end and the wait below would hang.
    t.m_pauseSelf = true;
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.WaitStarted(0));
    t.Release();
    ASSERT_TRUE(t.Wait(0));
    EXPECT_EQ(t.GetSuspendCount(), 0);
}

TEST(Thread, AffinityMaskIsApplied)
{
    GateThread t;
    t.m_readAffinity = true;
    // Bit 0 stands for processor 0, which the body looks for in the mask the system reports.
    t.SetAffinity(1);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.WaitStarted(0));
    EXPECT_TRUE(t.ApplyAffinity());
    t.Release();
    ASSERT_TRUE(t.Wait(0));
    EXPECT_TRUE(t.m_firstCpuOnly);
    GateThread unset;
    EXPECT_FALSE(unset.ApplyAffinity());  // default mask: none set
}

TEST(Thread, ProcessorMaskHasOneBitPerProcessor)
{
    GateThread t;
    const u32 n = std::thread::hardware_concurrency();
    const u32 mask = t.GetProcessorMask();
    // Zero means the processor count is unknown, and shifting a 32-bit value by 32 is undefined.
    // Four processors give 0xF.
    if (n > 0 && n < 32) {
        EXPECT_EQ(mask, (1u << n) - 1);
    }
    EXPECT_NE(mask, 0u);
}

// Asks the kernel for the name, so it shows what the system was told and not what the thread
// object stores.
std::string ThreadName(u32 tid)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(Thread, NamedOnlyWithTheNamingSetting2)
{
    // The first half relies on setting 1, under which a name stays in the object and is not passed
    // to the system.
    ASSERT_EQ(Trov::GetThreadNaming(), 1u);
    GateThread plain;
    plain.SetName("KOVA:Plain");
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(plain.WaitStarted(0));
    EXPECT_NE(ThreadName(plain.GetThreadId()), "KOVA:Plain");
    plain.Release();
    ASSERT_TRUE(plain.Wait(0));

    // The setting is process-wide and goes back to 1 below.
    Trov::SetThreadNaming(2);
    GateThread named;
    named.SetName("Trov::NetworkServerConnection");
    ASSERT_TRUE(named.Start());
    ASSERT_TRUE(named.WaitStarted(0));
    EXPECT_EQ(ThreadName(named.GetThreadId()), "Trov::NetworkSe");  // the system keeps 15 characters
    named.SetName("renamed");  // applied at once while running
    EXPECT_EQ(ThreadName(named.GetThreadId()), "renamed");
    named.Release();
    ASSERT_TRUE(named.Wait(0));
    Trov::SetThreadNaming(1);

    std::string longName(100, 'n');
    plain.SetName(longName.c_str());
    // The object keeps up to 63 characters of a longer name, a limit apart from the system's 15.
    EXPECT_EQ(std::strlen(plain.GetName()), 63u);
}

TEST(Thread, PriorityBecomesNicenessOrIsReportedAsRefused)
{
    // Niceness is inherited, so the expected values are relative to that of the test process,
    // which need not be 0.
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    GateThread low;
    low.SetPriority(Trov::PriorityBelowNormal);
    ASSERT_TRUE(low.Start());
    ASSERT_TRUE(low.WaitStarted(0));
    // Linux keeps niceness per thread, so a thread id works here. Below normal adds 5 up to the
    // limit of 19: 0 becomes 5, 16 becomes 19.
    EXPECT_EQ(getpriority(PRIO_PROCESS, low.GetThreadId()), base + 5 > 19 ? 19 : base + 5);
    low.Release();
    ASSERT_TRUE(low.Wait(0));

    // Raising priority needs privileges: either it is applied or it is refused
    // with AccessDenied and a warning, never claimed.
    LogCapture log;
    // Clears any older error, so an AccessDenied found below comes from starting the second
    // thread.
    Trov::ReportError(Trov::Ok);
    GateThread high;
    high.SetPriority(Trov::PriorityAboveNormal);
    ASSERT_TRUE(high.Start());
    ASSERT_TRUE(high.WaitStarted(0));
    const int nice = getpriority(PRIO_PROCESS, high.GetThreadId());
    if (nice == base - 5) {
        EXPECT_TRUE(log.Texts().empty());
    } else {
        EXPECT_EQ(Trov::GetLastError(), Trov::AccessDenied);
        ASSERT_EQ(log.Texts().size(), 1u);
        EXPECT_NE(log.Texts()[0].find("priority 1 refused"), std::string::npos);
    }
    high.Release();
    ASSERT_TRUE(high.Wait(0));
    Trov::ReportError(Trov::Ok);
}

// --- events -------------------------------------------------------------------

TEST(Event, ManualResetStaysSignalledAutomaticLetsOneThrough)
{
    // The first argument selects manual reset and the second the initial state.
    Trov::Event manual(true, false);
    EXPECT_FALSE(manual.Wait(1));
    manual.Set();
    EXPECT_TRUE(manual.Wait(1));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());

    Trov::Event automatic(false, true);
    EXPECT_TRUE(automatic.Wait(1));
    // The successful wait before this one used up the signal. The limit is 1 because 0 would block
    // for good on an event that is not set.
    EXPECT_FALSE(automatic.Wait(1));
}

TEST(Event, WaitWithoutLimitReturnsWhenSet)
{
    Trov::Event e;
    // The setter may run before or after the wait begins. Both orders succeed, since the signal
    // stays until a wait takes it.
    std::thread setter([&e] { e.Set(); });
    EXPECT_TRUE(e.Wait(0));
    setter.join();
}

// --- registry -----------------------------------------------------------------

TEST(ThreadRegistry, ANinthSlotIsRefused)
{
    Trov::ThreadRegistry registry;
    for (s32 i = 0; i < 8; ++i)
        EXPECT_EQ(registry.AllocateSlot(), i);
    EXPECT_EQ(registry.AllocateSlot(), -1);
    // With all eight slots taken, the one given back is the only one the next call can return.
    registry.ReleaseSlot(3);
    EXPECT_EQ(registry.AllocateSlot(), 3);
}

TEST(ThreadRegistry, ASlotAllocatedAfterThreadsRegisteredReadsZeroEverywhere)
{
    Trov::ThreadRegistry registry;
    const s32 slot = registry.AllocateSlot();
    ASSERT_EQ(slot, 0);
    // Three threads take records and leave a value in the slot.
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&registry, slot, i] { registry.GetCurrentRecord()->m_aulSlots[slot] = 100 + i; });
    for (auto& th : threads)
        th.join();
    // The test's own thread takes a fourth record, so a live thread's slot has to be cleared as
    // well as those of ended ones.
    registry.GetCurrentRecord()->m_aulSlots[slot] = 7;
    registry.ReleaseSlot(slot);
    ASSERT_EQ(registry.AllocateSlot(), slot);
    int records = 0;
    registry.ForEachRecord([&](Trov::ThreadRecord* r) {
        ++records;
        EXPECT_EQ(r->m_aulSlots[slot], 0u);
    });
    // Records of ended threads stay listed until a purge, so the three workers still count.
    EXPECT_EQ(records, 4);
}

TEST(ThreadRegistry, TheCurrentRecordIsMadeOnceAndReportedOnce)
{
    Trov::ThreadRegistry registry;
    struct Counter : Trov::SignalListener {
        u32 OnSignal(u32 event, void*) override
        {
            // The event code is the index: 0 for an added record, 1 for a removed one. The
            // listener is connected for these two alone, which keeps the index inside the array.
            ++m_events[event];
            return 0;
        }
        int m_events[2] = {0, 0};
    } counter;
    registry.GetSignal().Connect(Trov::ThreadRegistry::RecordAdded, &counter);
    registry.GetSignal().Connect(Trov::ThreadRegistry::RecordRemoved, &counter);
    Trov::ThreadRecord* first = registry.GetCurrentRecord();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registry.GetCurrentRecord(), first);
    EXPECT_EQ(first->m_ulThreadId, Trov::GetCurrentThreadId());
    EXPECT_EQ(counter.m_events[0], 1);
    // The pool starts with 32 records and the second lookup took no further one.
    EXPECT_EQ(registry.GetFreeRecordCount(), 31u);

    // A thread that ended is purged and its record goes back to the pool.
    std::thread([&registry] { registry.GetCurrentRecord(); }).join();
    EXPECT_EQ(counter.m_events[0], 2);
    EXPECT_EQ(registry.GetFreeRecordCount(), 30u);
    // A joined thread is still in its process for a moment while the kernel
    // takes it down, and a purge leaves it until then.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        registry.Purge();
        // The deadline turns a record that is never purged into a failed check below instead of an
        // endless loop.
        if (counter.m_events[1] != 0 || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(counter.m_events[1], 1);
    EXPECT_EQ(registry.GetFreeRecordCount(), 31u);
}

TEST(ThreadRegistry, MoreThan32ThreadsStillGetRecords)
{
    Trov::ThreadRegistry registry;
    constexpr int kThreads = 40;
    std::mutex lock;
    std::condition_variable cv;
    // Threads are held until all 40 have reported, so their records exist at the same time and
    // must exceed the pool of 32.
    int ready = 0;
    bool release = false;
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            Trov::ThreadRecord* r = registry.GetCurrentRecord();
            if (!r || r->m_ulThreadId != Trov::GetCurrentThreadId())
                ++missing;
            std::unique_lock<std::mutex> guard(lock);
            ++ready;
            cv.notify_all();
            // Waiting gives up the lock, which lets the remaining threads count themselves.
            cv.wait(guard, [&] { return release; });
        });
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        cv.wait(guard, [&] { return ready == kThreads; });
        release = true;
        cv.notify_all();
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(missing.load(), 0);
    int records = 0;
    registry.ForEachRecord([&](Trov::ThreadRecord*) { ++records; });
    EXPECT_EQ(records, kThreads);
    registry.Purge();
    records = 0;
    registry.ForEachRecord([&](Trov::ThreadRecord*) { ++records; });
    EXPECT_EQ(records, 0);
    EXPECT_EQ(registry.GetFreeRecordCount(), 32u);
}

// A library thread registers its own record and names itself in slot A.
using LibraryThreads = CoreTest::PerThreadHook;

TEST_F(LibraryThreads, TheThreadObjectIsInSlotAWhileItRuns)
{
    GateThread t;
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.WaitStarted(0));
    bool registered = false;
    Trov::GetThreadRegistry()->ForEachRecord([&](Trov::ThreadRecord* r) {
        // Compared by address: the registered record is the one the thread object itself hands
        // out.
        if (r == &t.GetRecord())
            registered = true;
    });
    EXPECT_TRUE(registered);
    t.Release();
    ASSERT_TRUE(t.Wait(0));
    EXPECT_EQ(t.m_selfObject, &t);
    EXPECT_EQ(Trov::GetCurrentThreadObject(), nullptr);  // the test's thread is no library thread
    registered = false;
    Trov::GetThreadRegistry()->ForEachRecord([&](Trov::ThreadRecord* r) {
        // Compared by id this time, so a record left under any address would be found.
        if (r->m_ulThreadId == t.GetThreadId())
            registered = true;
    });
    EXPECT_FALSE(registered);
}

class ErrorThread : public Trov::Thread {
public:
    void Run() override
    {
        m_before = Trov::GetLastError();
        Trov::ReportError(Trov::DeviceNotReady);
        m_after = Trov::GetLastError();
    }
    // The starting value differs from both expected codes, so a first run that stored nothing
    // would fail.
    Trov::ErrorCode m_before = Trov::Unknown;
    Trov::ErrorCode m_after = Trov::Unknown;
};

TEST_F(LibraryThreads, EachRunStartsWithNoError)
{
    // Three leaks are ruled out: this error into the new thread, the first run's error into the
    // second run, and the thread's error back into this one.
    Trov::ReportError(Trov::Conflict);
    ErrorThread t;
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(t.Start());
        ASSERT_TRUE(t.Wait(0));
        EXPECT_EQ(t.m_before, Trov::Ok) << run;
        EXPECT_EQ(t.m_after, Trov::DeviceNotReady) << run;
    }
    EXPECT_EQ(Trov::GetLastError(), Trov::Conflict);
    Trov::ReportError(Trov::Ok);
}

}  // namespace
