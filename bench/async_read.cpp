// Asynchronous reads of a 256 MB file (warm page cache) through the
// asynchronous device, side by side with a plain sequential pread loop, and
// 4 KB random reads side by side with plain 128 KB preads (both ratios in
// BM_SideBySide's counters). The file is written under /tmp and
// deleted at exit.
//
// The plain loop runs on the calling thread and the driver's reads on its
// I/O thread, so on a machine whose processors copy at different speeds the
// sequential ratio follows where the two threads land: pin the run (taskset)
// to processors that read equally fast.
#include "bench/side_by_side.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <string>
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

// Completion counting shared with the driver's callbacks. Engine callers
// poll their reads (the loader stream, the device streams) instead of
// sleeping on each one, so the waiter here looks at the count for a while
// before it sleeps, and a callback wakes it only when it sleeps: a waiter
// that always slept would make the I/O thread pay for a wake-up per read.
// One record lives as long as the program, so a callback may touch it after
// the waiter saw the count move.
struct Completions {
    std::atomic<u32> done{0};
    std::atomic<u32> failed{0};
    std::atomic<bool> sleeping{false};
    std::mutex lock;
    std::condition_variable changed;

    // Between passes, with no read outstanding.
    Completions& Reset()
    {
        done.store(0);
        failed.store(0);
        return *this;
    }
};

Completions& SharedCompletions()
{
    static Completions* c = new Completions();
    return *c;
}

void OnRead(Trov::MBuf* chain, void* context, u32, u32)
{
    Completions* c = static_cast<Completions*>(context);
    if (!chain)
        c->failed.fetch_add(1);
    Trov::MBuf::ReleaseChain(chain);
    // The count first, then whether the waiter sleeps: it says so before it
    // looks at the count a last time, so one of the two sees the other.
    c->done.fetch_add(1);
    if (!c->sleeping.load())
        return;
    {
        // The sleeper is either waiting or about to look at the count.
        std::lock_guard<std::mutex> g(c->lock);
    }
    c->changed.notify_one();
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

// How long a waiter looks at the count before it sleeps: longer than a
// 1 MB read from the page cache takes. It yields between looks, so a busy
// processor runs its other threads first (the I/O thread included).
constexpr auto WaitSpin = std::chrono::microseconds(200);

// Waits until the count of completions differs from `seen`.
void WaitPast(Completions& c, u32 seen)
{
    const auto start = std::chrono::steady_clock::now();
    do {
        if (c.done.load(std::memory_order_acquire) != seen)
            return;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() - start < WaitSpin);
    std::unique_lock<std::mutex> g(c.lock);
    c.sleeping.store(true);
    c.changed.wait(g, [&] { return c.done.load() != seen; });
    c.sleeping.store(false);
}

// Sequential reads straight into aligned user buffers, InFlight at a time.
u64 AsynchPass(Fixture& f, char* buffers)
{
    Trov::AsynchDriver* driver = f.file->GetDriver();
    Completions& c = SharedCompletions().Reset();
    const u32 total = static_cast<u32>(FileSize / Chunk);
    u32 queued = 0;
    u64 sum = 0;
    for (;;) {
        const u32 done = DoneSoFar(c);
        if (done == total)
            break;
        if (done)
            sum += static_cast<u8>(buffers[((done - 1) % InFlight) * Chunk]);
        while (queued < total && queued - done < InFlight) {
            char* buffer = buffers + static_cast<size_t>(queued % InFlight) * Chunk;
            const u64 pos = static_cast<u64>(queued) * Chunk;
            if (!driver->QueueRequest(f.file, buffer, Chunk, Chunk, pos, &OnRead, &c, 0))
                std::abort();
            ++queued;
        }
        // A read is outstanding, so the count moves on.
        WaitPast(c, done);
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

void RandomPasses(Fixture& f, char* buffer, std::mt19937_64& rng, kova_bench::Alternating& turns, double* asynchSeconds,
                  double* preadSeconds)
{
    Trov::AsynchDriver* driver = f.file->GetDriver();
    std::uniform_int_distribution<u64> pick(0, FileSize / RandomSize - 1);
    Completions& c = SharedCompletions().Reset();
    turns.Run(
        [&] {
            for (u32 i = 0; i < RandomReads; ++i) {
                const u32 before = DoneSoFar(c);
                if (!driver->QueueRequest(f.file, buffer, RandomSize, RandomSize, pick(rng) * RandomSize, &OnRead, &c,
                                          0))
                    std::abort();
                WaitPast(c, before);
            }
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

// Both passes in one run, alternating; the counters give each side's median
// pass as a throughput (or a time per read) and their ratio, and the random
// reads' cost against a plain 128 KB pread.
void BM_SideBySide(benchmark::State& state)
{
    Fixture& f = GetFixture();
    char* buffers = static_cast<char*>(AlignedBuffer(static_cast<size_t>(Chunk) * InFlight));
    std::vector<double> preadSeconds, asynchSeconds, randomAsynchSeconds, randomPreadSeconds;
    std::mt19937_64 rng(12345);
    // Which pass goes first alternates, so neither always finds the other's
    // data in the processor caches.
    kova_bench::Alternating sequential, randomTurns;
    for (auto _ : state) {
        double pread = 0, asynch = 0, randomAsynch = 0, randomPread = 0;
        sequential.Run([&] { benchmark::DoNotOptimize(AsynchPass(f, buffers)); },
                       [&] { benchmark::DoNotOptimize(PreadPass(f.fd, buffers)); }, asynch, pread);
        RandomPasses(f, buffers, rng, randomTurns, &randomAsynch, &randomPread);
        preadSeconds.push_back(pread);
        asynchSeconds.push_back(asynch);
        randomAsynchSeconds.push_back(randomAsynch);
        randomPreadSeconds.push_back(randomPread);
    }
    const double mb = static_cast<double>(FileSize) / (1 << 20);
    const double pread = Median(preadSeconds), asynch = Median(asynchSeconds);
    state.counters["pread_MBps"] = mb / pread;
    state.counters["asynch_MBps"] = mb / asynch;
    state.counters["ratio"] = pread / asynch;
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
    Trov::AsynchDriver* driver = f.file->GetDriver();
    char* buffer = static_cast<char*>(AlignedBuffer(RandomSize));
    std::mt19937_64 rng(12345);
    std::uniform_int_distribution<u64> pick(0, FileSize / RandomSize - 1);
    Completions& c = SharedCompletions().Reset();
    for (auto _ : state) {
        const u32 before = DoneSoFar(c);
        if (!driver->QueueRequest(f.file, buffer, RandomSize, RandomSize, pick(rng) * RandomSize, &OnRead, &c, 0))
            std::abort();
        WaitPast(c, before);
    }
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
