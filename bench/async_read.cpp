// Asynchronous reads of a 256 MB file (warm page cache) through the
// asynchronous device, side by side with a plain sequential pread loop, and
// 4 KB random reads side by side with plain 128 KB preads (both ratios in
// BM_SideBySide's counters). The file is written under /tmp and
// deleted at exit.
//
// The plain loop runs on the calling thread and the driver's reads on its
// I/O thread, so on a machine whose processors copy at different speeds the
// sequential ratio follows where the two threads land: pin the run (taskset)
// to processors that read equally fast. For the comparison the calling
// thread runs at the I/O thread's priority, and each side's processor time
// is reported beside its time: equal work shows as equal processor time.
#include "bench/side_by_side.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr u64 FileSize = 256ull << 20;
constexpr u32 Chunk = 1u << 20;    // sequential request size
constexpr u32 InFlight = 2;        // requests kept queued, like the loader stream's two read-ahead buffers
constexpr u32 RandomSize = 4096;

struct Fixture {
    std::string folder;
    std::string path;
    Trov::AsynchDevice* device = nullptr;
    Trov::AsynchFile* file = nullptr;
    int fd = -1;

    Fixture()
    {
        char pattern[] = "/tmp/kova-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        path = folder + "/big.bin";
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> block(Chunk);
        for (u64 written = 0; written < FileSize; written += Chunk) {
            for (u32 i = 0; i < Chunk; i += 64)
                block[i] = static_cast<char>(written >> 20);
            if (::write(out, block.data(), Chunk) != static_cast<ssize_t>(Chunk))
                std::abort();
        }
        ::close(out);
        fd = ::open(path.c_str(), O_RDONLY);
        // Warm the page cache.
        for (u64 pos = 0; pos < FileSize; pos += Chunk)
            if (::pread(fd, block.data(), Chunk, static_cast<off_t>(pos)) <= 0)
                std::abort();

        Trov::MountFileSystem();
        static const char prefixes[] = "/\0";
        device = new Trov::AsynchDevice(prefixes, "", Trov::AsynchDeviceConfig());
        file = Trov::OpenAsynchFile(path.c_str());
        if (!file)
            std::abort();
    }
    ~Fixture()
    {
        Trov::GetFileSystem()->Close(file);
        delete device;
        Trov::UnmountFileSystem();
        ::close(fd);
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }
};

Fixture& GetFixture()
{
    static Fixture f;
    return f;
}

void* AlignedBuffer(size_t size)
{
    void* p = nullptr;
    if (posix_memalign(&p, 4096, size) != 0)
        std::abort();
    std::memset(p, 0, size);
    return p;
}

// Completion counting shared with the driver's callbacks. The waiter names
// the count it waits for, and a callback wakes it only when it sleeps and
// the count is reached: a waiter waiting for the last of many reads is woken
// once, not once per read. One record lives as long as the program, so a
// callback may touch it after the waiter saw the count move.
struct Completions {
    std::atomic<u32> done{0};
    std::atomic<u32> failed{0};
    std::atomic<u32> awaited{0};
    std::atomic<bool> sleeping{false};
    std::mutex lock;
    std::condition_variable changed;

    // Between passes, with no read outstanding.
    Completions& Reset()
    {
        done.store(0);
        failed.store(0);
        awaited.store(0);
        return *this;
    }
};

Completions& SharedCompletions()
{
    static Completions* c = new Completions();
    return *c;
}

void Count(Completions* c, bool failed)
{
    if (failed)
        c->failed.fetch_add(1);
    // The count first, then what the waiter waits for and whether it sleeps:
    // it says both before it looks at the count a last time, so one of the
    // two sees the other.
    if (c->done.fetch_add(1) + 1 < c->awaited.load() || !c->sleeping.load())
        return;
    {
        // The sleeper is either waiting or about to look at the count.
        std::lock_guard<std::mutex> g(c->lock);
    }
    c->changed.notify_one();
}

void OnRead(Trov::MBuf* chain, void* context, u32, u32)
{
    Trov::MBuf::ReleaseChain(chain);
    Count(static_cast<Completions*>(context), chain == nullptr);
}

// Into the same InFlight buffers, in turn, as the driver's pass: reading
// into one buffer that stays in the processor's cache instead of two that
// do not is alone worth about 5 % of a pread loop's speed here.
u64 PreadPass(int fd, char* buffers)
{
    u64 sum = 0;
    u32 index = 0;
    for (u64 pos = 0; pos < FileSize; pos += Chunk, ++index) {
        char* buffer = buffers + static_cast<size_t>(index % InFlight) * Chunk;
        if (::pread(fd, buffer, Chunk, static_cast<off_t>(pos)) != static_cast<ssize_t>(Chunk))
            std::abort();
        sum += static_cast<u8>(buffer[0]);
    }
    return sum;
}

u32 DoneSoFar(Completions& c)
{
    return c.done.load(std::memory_order_acquire);
}

// How long a waiter with a single read outstanding looks at the count before
// it sleeps: the answer is on its path, and a 4 KB read (at most one cluster
// from the page cache) comes well within this. It yields between looks, so a
// busy processor runs its other threads first (the I/O thread included).
constexpr auto SingleReadSpin = std::chrono::microseconds(200);

// Waits until `count` reads completed. With spin 0 the waiter sleeps at once:
// looking at the count meanwhile would take processor time the I/O thread
// may need. On a shared machine the scheduler splits the processors between
// programs and a program's part between its threads, so a thread that looks
// on one processor has the reader on another descheduled longer (a plain
// pread loop beside a thread of its program spinning on another processor
// took the same processor time but up to twice as long at load 40).
void WaitFor(Completions& c, u32 count, std::chrono::microseconds spin)
{
    c.awaited.store(count);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < spin) {
        if (DoneSoFar(c) >= count)
            return;
        std::this_thread::yield();
    }
    std::unique_lock<std::mutex> g(c.lock);
    c.sleeping.store(true);
    c.changed.wait(g, [&] { return c.done.load() >= count; });
    c.sleeping.store(false);
}

constexpr u32 SequentialReads = static_cast<u32>(FileSize / Chunk);

// One of the InFlight buffers of a sequential pass and the next read it
// takes; read i goes into buffer i % InFlight, as in the plain loop.
struct ReadSlot {
    Fixture* fixture;
    Completions* completions;
    char* buffer;
    u32 next;
    u64 sum;  // the first byte of each read, as the plain loop adds

    // Queues the slot's next read (nothing past the end), its callback
    // given.
    void QueueNext(Trov::AsynchCallback callback, void* context)
    {
        if (next >= SequentialReads)
            return;
        const u64 pos = static_cast<u64>(next) * Chunk;
        next += InFlight;
        if (!fixture->file->GetDriver()->QueueRequest(fixture->file, buffer, Chunk, Chunk, pos, callback, context, 0))
            std::abort();
    }
};

// A slot's read completed: its callback queues the slot's next read before
// counting, so the driver always has InFlight reads to do and no thread is
// woken between them.
void OnSlotRead(Trov::MBuf* chain, void* context, u32, u32)
{
    ReadSlot* slot = static_cast<ReadSlot*>(context);
    Trov::MBuf::ReleaseChain(chain);
    slot->sum += static_cast<u8>(slot->buffer[0]);
    slot->QueueNext(&OnSlotRead, slot);
    Count(slot->completions, chain == nullptr);
}

// Sequential reads straight into aligned user buffers, InFlight at a time,
// each read's callback queueing the one InFlight places on, as a streaming
// reader fed by its completions does. The caller sleeps until the last
// completes: one wake-up a pass.
u64 AsynchPass(Fixture& f, char* buffers)
{
    Completions& c = SharedCompletions().Reset();
    ReadSlot slots[InFlight];
    for (u32 i = 0; i < InFlight; ++i)
        slots[i] = ReadSlot{&f, &c, buffers + static_cast<size_t>(i) * Chunk, i, 0};
    for (ReadSlot& slot : slots)
        slot.QueueNext(&OnSlotRead, &slot);
    WaitFor(c, SequentialReads, std::chrono::microseconds(0));
    if (c.failed.load())
        std::abort();
    u64 sum = 0;
    for (const ReadSlot& slot : slots)
        sum += slot.sum;
    return sum;
}

// The same reads queued by the caller, which sleeps until one completes and
// then queues the next: the I/O thread wakes it once per read.
u64 AsynchPassCallerQueued(Fixture& f, char* buffers)
{
    Completions& c = SharedCompletions().Reset();
    ReadSlot slots[InFlight];
    for (u32 i = 0; i < InFlight; ++i)
        slots[i] = ReadSlot{&f, &c, buffers + static_cast<size_t>(i) * Chunk, i, 0};
    u64 sum = 0;
    for (u32 queued = 0, done = 0; done < SequentialReads;) {
        for (; queued < SequentialReads && queued - done < InFlight; ++queued)
            slots[queued % InFlight].QueueNext(&OnRead, &c);
        // A read is outstanding and the next one queued: the waiter has a
        // whole read's time to queue another, so it sleeps at once.
        WaitFor(c, done + 1, std::chrono::microseconds(0));
        // Reads complete in order and a buffer is queued again only after
        // its read is counted here.
        for (const u32 now = DoneSoFar(c); done < now; ++done)
            sum += static_cast<u8>(slots[done % InFlight].buffer[0]);
    }
    if (c.failed.load())
        std::abort();
    return sum;
}

void BM_SequentialPread(benchmark::State& state)
{
    Fixture& f = GetFixture();
    char* buffers = static_cast<char*>(AlignedBuffer(static_cast<size_t>(Chunk) * InFlight));
    for (auto _ : state)
        benchmark::DoNotOptimize(PreadPass(f.fd, buffers));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
    std::free(buffers);
}
BENCHMARK(BM_SequentialPread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AsynchSequential(benchmark::State& state)
{
    Fixture& f = GetFixture();
    char* buffers = static_cast<char*>(AlignedBuffer(static_cast<size_t>(Chunk) * InFlight));
    for (auto _ : state)
        benchmark::DoNotOptimize(AsynchPass(f, buffers));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
    std::free(buffers);
}
BENCHMARK(BM_AsynchSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

// RandomReads random 4 KB reads through the driver, one at a time, against
// as many plain 128 KB preads of the clusters that hold them (what a miss
// costs the driver at least). Answers the seconds of each.
constexpr u32 RandomReads = 2000;
constexpr u32 ClusterBytes = 128u << 10;

// One read through the driver, waited for.
void ReadOne(Fixture& f, char* buffer, u64 pos, Completions& c)
{
    const u32 before = DoneSoFar(c);
    if (!f.file->GetDriver()->QueueRequest(f.file, buffer, RandomSize, RandomSize, pos, &OnRead, &c, 0))
        std::abort();
    WaitFor(c, before + 1, SingleReadSpin);
}

void RandomPasses(Fixture& f, char* buffer, std::mt19937_64& rng, kova_bench::Alternating& turns, double* asynchSeconds,
                  double* preadSeconds)
{
    std::uniform_int_distribution<u64> pick(0, FileSize / RandomSize - 1);
    Completions& c = SharedCompletions().Reset();
    turns.Run(
        [&] {
            for (u32 i = 0; i < RandomReads; ++i)
                ReadOne(f, buffer, pick(rng) * RandomSize, c);
        },
        [&] {
            for (u32 i = 0; i < RandomReads; ++i) {
                const u64 pos = pick(rng) * RandomSize / ClusterBytes * ClusterBytes;
                if (::pread(f.fd, buffer, ClusterBytes, static_cast<off_t>(pos)) != static_cast<ssize_t>(ClusterBytes))
                    std::abort();
            }
        },
        *asynchSeconds, *preadSeconds);
}

// The middle of a side's pass times: on a shared machine another program
// now and then takes a processor from one pass, and a mean would charge
// that pass's side with it.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each pass's time, and the processor time all the program's threads spent
// in it: a side whose pass takes longer for the same processor time waited
// for a processor, it did not work more.
struct Side {
    std::vector<double> seconds;
    std::vector<double> processor;
};

// A pass that adds its processor time to the side's; Alternating times it.
template <class Pass>
auto Clocked(Side& side, Pass pass)
{
    return [&side, pass] {
        double seconds = 0;
        kova_bench::AddProcessorTime(pass, seconds);
        side.processor.push_back(seconds);
    };
}

// Runs one pass of each side, taking turns at going first.
template <class Ours, class Plain>
void RunPair(kova_bench::Alternating& turns, Side& ours, Ours oursPass, Side& plain, Plain plainPass)
{
    double oursSeconds = 0, plainSeconds = 0;
    turns.Run(Clocked(ours, oursPass), Clocked(plain, plainPass), oursSeconds, plainSeconds);
    ours.seconds.push_back(oursSeconds);
    plain.seconds.push_back(plainSeconds);
}

// The driver starts its I/O thread at a higher priority than a plain thread
// (a lower niceness), and on a busy machine the scheduler gives such a
// thread more of a processor: the plain loop would then lose for its
// priority, not for its work. The calling thread, which runs the plain loop
// and waits for the driver, takes the I/O thread's niceness for the
// comparison and gives it back after.
class NicenessOf {
public:
    explicit NicenessOf(u32 ulThreadId) : m_lOld(getpriority(PRIO_PROCESS, 0))
    {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(ulThreadId));
        if (errno == 0)
            setpriority(PRIO_PROCESS, 0, nice);  // the calling thread alone on Linux
        m_lGap = getpriority(PRIO_PROCESS, 0) - nice;
    }
    ~NicenessOf() { setpriority(PRIO_PROCESS, 0, m_lOld); }
    NicenessOf(const NicenessOf&) = delete;
    NicenessOf& operator=(const NicenessOf&) = delete;

    // This thread's niceness less the other's: 0 when both are served alike.
    int Gap() const { return m_lGap; }

private:
    int m_lOld;
    int m_lGap = 0;
};

// The plain loop on a thread of its own, woken for each pass while the
// caller sleeps, at the I/O thread's niceness: what any reader that hands its
// reads to another thread gets here, with no driver in between. On a machine
// whose processors copy at different speeds its ratio to the caller's loop
// moves as the driver's does.
class PreadThread {
public:
    PreadThread(int fd, char* buffers, u32 ulNicenessOf) : m_Fd(fd), m_pBuffers(buffers)
    {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(ulNicenessOf));
        m_Thread = std::thread([this, nice, ok = errno == 0] {
            if (ok)
                setpriority(PRIO_PROCESS, 0, nice);
            std::unique_lock<std::mutex> g(m_Lock);
            for (;;) {
                m_Changed.wait(g, [&] { return m_bGo || m_bQuit; });
                if (m_bQuit)
                    return;
                m_bGo = false;
                g.unlock();
                const u64 sum = PreadPass(m_Fd, m_pBuffers);
                g.lock();
                m_Sum = sum;
                m_bDone = true;
                m_Changed.notify_all();
            }
        });
    }
    ~PreadThread()
    {
        {
            std::lock_guard<std::mutex> g(m_Lock);
            m_bQuit = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }
    PreadThread(const PreadThread&) = delete;
    PreadThread& operator=(const PreadThread&) = delete;

    u64 Pass()
    {
        std::unique_lock<std::mutex> g(m_Lock);
        m_bDone = false;
        m_bGo = true;
        m_Changed.notify_all();
        m_Changed.wait(g, [&] { return m_bDone; });
        return m_Sum;
    }

private:
    int m_Fd;
    char* m_pBuffers;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bGo = false, m_bDone = false, m_bQuit = false;
    u64 m_Sum = 0;
    std::thread m_Thread;
};

// The passes in one run, alternating; the counters give each side's median
// pass as a throughput (or a time per read) and their ratio, each side's
// median processor time, and the random reads' cost against a plain 128 KB
// pread. The caller-queued pair shows what a caller that sleeps on every
// read costs beside the same plain loop: the I/O thread wakes it once per
// read, a few microseconds of its time each on a virtual machine. The
// thread pair is the same plain loop run by a thread of its own.
void BM_SideBySide(benchmark::State& state)
{
    Fixture& f = GetFixture();
    char* buffers = static_cast<char*>(AlignedBuffer(static_cast<size_t>(Chunk) * InFlight));
    NicenessOf niceness(f.device->GetThreadId());
    Side pread, asynch, queuedPread, queued, threadPread, threaded;
    PreadThread preadThread(f.fd, buffers, f.device->GetThreadId());
    std::vector<double> randomAsynchSeconds, randomPreadSeconds;
    std::mt19937_64 rng(12345);
    // Which pass goes first alternates, so neither always finds the other's
    // data in the processor caches.
    kova_bench::Alternating sequential, callerQueued, onAThread, randomTurns;
    for (auto _ : state) {
        RunPair(
            sequential, asynch, [&] { benchmark::DoNotOptimize(AsynchPass(f, buffers)); }, pread,
            [&] { benchmark::DoNotOptimize(PreadPass(f.fd, buffers)); });
        RunPair(
            callerQueued, queued, [&] { benchmark::DoNotOptimize(AsynchPassCallerQueued(f, buffers)); }, queuedPread,
            [&] { benchmark::DoNotOptimize(PreadPass(f.fd, buffers)); });
        RunPair(
            onAThread, threaded, [&] { benchmark::DoNotOptimize(preadThread.Pass()); }, threadPread,
            [&] { benchmark::DoNotOptimize(PreadPass(f.fd, buffers)); });
        double randomAsynch = 0, randomPread = 0;
        RandomPasses(f, buffers, rng, randomTurns, &randomAsynch, &randomPread);
        randomAsynchSeconds.push_back(randomAsynch);
        randomPreadSeconds.push_back(randomPread);
    }
    const double mb = static_cast<double>(FileSize) / (1 << 20);
    const double preadTime = Median(pread.seconds), asynchTime = Median(asynch.seconds);
    state.counters["pread_MBps"] = mb / preadTime;
    state.counters["asynch_MBps"] = mb / asynchTime;
    state.counters["ratio"] = preadTime / asynchTime;
    state.counters["pread_cpu_ms"] = Median(pread.processor) * 1e3;
    state.counters["asynch_cpu_ms"] = Median(asynch.processor) * 1e3;
    const double queuedTime = Median(queued.seconds);
    state.counters["caller_queued_MBps"] = mb / queuedTime;
    state.counters["caller_queued_ratio"] = Median(queuedPread.seconds) / queuedTime;
    state.counters["caller_queued_cpu_ms"] = Median(queued.processor) * 1e3;
    state.counters["thread_MBps"] = mb / Median(threaded.seconds);
    state.counters["thread_ratio"] = Median(threadPread.seconds) / Median(threaded.seconds);
    state.counters["niceness_gap"] = niceness.Gap();
    const double randomAsynch = Median(randomAsynchSeconds), randomPread = Median(randomPreadSeconds);
    state.counters["random4k_us"] = randomAsynch / RandomReads * 1e6;
    state.counters["pread128k_us"] = randomPread / RandomReads * 1e6;
    // Within 3 is the aim: a miss costs about one cluster read.
    state.counters["random_ratio"] = randomAsynch / randomPread;
    std::free(buffers);
}
BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// 4 KB reads at random 4 KB-aligned places, one at a time: each miss reads a
// whole 128 KB cluster, later reads in that cluster are cache hits.
void BM_AsynchRandom4K(benchmark::State& state)
{
    Fixture& f = GetFixture();
    char* buffer = static_cast<char*>(AlignedBuffer(RandomSize));
    std::mt19937_64 rng(12345);
    std::uniform_int_distribution<u64> pick(0, FileSize / RandomSize - 1);
    Completions& c = SharedCompletions().Reset();
    for (auto _ : state)
        ReadOne(f, buffer, pick(rng) * RandomSize, c);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RandomSize));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    std::free(buffer);
}
BENCHMARK(BM_AsynchRandom4K)->UseRealTime();

// The file's synchronous Read at random 4 KB-aligned places: each waits for
// its callback on the I/O thread.
void BM_AsynchSyncRead4K(benchmark::State& state)
{
    Fixture& f = GetFixture();
    char* buffer = static_cast<char*>(AlignedBuffer(RandomSize));
    std::mt19937_64 rng(12345);
    std::uniform_int_distribution<u64> pick(0, FileSize / RandomSize - 1);
    for (auto _ : state) {
        u64 pos = pick(rng) * RandomSize;
        u32 got = 0;
        if (!f.file->SetPosition(&pos) || !f.file->Read(buffer, RandomSize, &got) || got != RandomSize)
            std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RandomSize));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    std::free(buffer);
}
BENCHMARK(BM_AsynchSyncRead4K)->UseRealTime();

void BM_PreadRandom4K(benchmark::State& state)
{
    Fixture& f = GetFixture();
    char* buffer = static_cast<char*>(AlignedBuffer(RandomSize));
    std::mt19937_64 rng(12345);
    std::uniform_int_distribution<u64> pick(0, FileSize / RandomSize - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(::pread(f.fd, buffer, RandomSize, static_cast<off_t>(pick(rng) * RandomSize)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RandomSize));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    std::free(buffer);
}
BENCHMARK(BM_PreadRandom4K)->UseRealTime();

}  // namespace
