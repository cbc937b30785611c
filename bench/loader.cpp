// The loader against reading the same bytes directly, from a warm file:
// 10,000 small resources, and one resource whose 32 MB payload is LZO
// compressed. The loader goes through the key manager, the stream's merged
// asynchronous reads, the entry header and the load callback; the direct
// version reads the bytes with pread and decompresses them itself.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/big_packs.h"
#include "engine/foundation/loa_loader.h"
#include "tools/lib/big_writer.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr LOA_TypeId kSmallType = 9673;
constexpr LOA_TypeId kLargeType = 20114;
constexpr u32 kSmallCount = 10000;
constexpr u32 kSmallSize = 64;
constexpr u32 kLargeSize = 32u << 20;
// Far above the small keys, which run from 0x10000 to 0x1270F, so comparing with it is enough to
// tell the large entry apart.
constexpr BIG_Key kLargeKey = 0x7FFFFFFF;

// Objects the callbacks hand back: one per small entry, and the large one.
struct Object {
    u16 m_uwRefCount;
    u32 m_ulSum;
};
// The callbacks return addresses into this vector, so it must not be resized while objects are
// loaded. The last slot belongs to the large entry.
std::vector<Object> g_Objects(kSmallCount + 1);

// A step of 1 touches every byte; a step of 4096 touches 8,192 bytes of the 32 MB, which keeps the
// sum small beside the decompression. The total may wrap, which is harmless as it is not compared
// with anything.
u32 Sum(const u8* p, u32 n, u32 step)
{
    u32 s = 0;
    for (u32 i = 0; i < n; i += step)
        s += p[i];
    return s;
}

// The entry is opened first; its result bounds the sum over the load buffer. The modulo keeps the
// slot within the small objects for any index.
void* LoadSmall(s32 index, void*, u32, u32)
{
    const u32 n = BIG_fn_ulOpenEntry(index);
    Object& o = g_Objects[u32(index) % kSmallCount];
    o.m_ulSum = Sum(BIG_fn_pGetLoadBuffer()->m_pData, n, 1);
    return &o;
}

void* LoadLarge(s32 index, void*, u32, u32)
{
    const u32 n = BIG_fn_ulOpenEntry(index);
    Object& o = g_Objects[kSmallCount];
    o.m_ulSum = Sum(BIG_fn_pGetLoadBuffer()->m_pData, n, 4096);
    return &o;
}

// The base value changes every 64 bytes and is mixed with a cycle of seven, so the data is regular
// and packs well. Small entry 3 starts 3, 2, 1, 0; in the large one, seed 7, byte 64 is (31 + 7) ^
// 1 = 39.
KovaTools::Bytes Payload(u32 size, u32 seed)
{
    KovaTools::Bytes b(size);
    for (u32 i = 0; i < size; ++i)
        b[i] = u8(((i / 64) * 31 + seed) ^ (i % 7));
    return b;
}

struct Fixture {
    Fixture()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/kova-bench-loader-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        root = pattern;
        // Stands for the drive: the file written to C/bench.big under the root is opened below as
        // "C:\bench.big".
        std::filesystem::create_directories(root + "/C");
        Trov::MountFileSystem();
        static const char prefixes[] = "C:\\\0";
        disk = new Trov::DiskDevice(prefixes, root.c_str());
        asynch = new Trov::AsynchDevice(prefixes, root.c_str(), Trov::AsynchDeviceConfig());
        BIG_fn_vSetPackRoot("C:\\nowhere\\");
        BIG_fn_vCreate();
        LOA_fn_lRegisterType(&LoadSmall, kSmallType);
        LOA_fn_lRegisterType(&LoadLarge, kLargeType);

        KovaTools::BigFileWriter w;
        for (u32 i = 0; i < kSmallCount; ++i)
            w.Add(0x10000 + i, kSmallType, KovaTools::MakeEntry(Payload(kSmallSize, i)));
        KovaTools::EntryOptions lzo;
        lzo.compress = true;
        w.Add(kLargeKey, kLargeType, KovaTools::MakeEntry(Payload(kLargeSize, 7), lzo));
        path = root + "/C/bench.big";
        if (!w.Write(path))
            std::abort();
        // Entry positions in the key table count from here, so the direct reads must add it to get
        // file offsets.
        dataStart = w.DataStart();
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        if (!km->bOpen("C:\\bench.big") || !km->bReadKeyTable())
            std::abort();
        fd = ::open(path.c_str(), O_RDONLY);
        for (u32 i = 0; i < km->ulGetCount(); ++i) {
            BIG_st_KeyEntry e;
            km->bGetEntry(s32(i), &e);
            if (e.m_ulKey == kLargeKey) {
                largePosition = dataStart + e.m_ulPosition;
                largeSize = BIG_fn_ulEntrySize(e);
            } else {
                // The highest end of any small entry, so that a single pread from dataStart to
                // smallEnd covers them all.
                smallEnd = std::max(smallEnd, dataStart + e.m_ulPosition + BIG_fn_ulEntrySize(e));
            }
        }
        // The direct version calls the library itself, which requires this first.
        lzo_init();
    }
    ~Fixture()
    {
        ::close(fd);
        // Teardown runs against the order of construction: first the layer that has the file open,
        // then the devices, then the file system they belong to.
        BIG_fn_vDestroy();
        delete asynch;
        delete disk;
        Trov::UnmountFileSystem();
        // With an error code, remove_all reports file system errors instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Forgets every loaded object, so the next round loads them all again.
    void Forget()
    {
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        for (u32 i = 0; i < km->ulGetCount(); ++i)
            km->bForgetIndex(s32(i));
    }

    std::string root;
    std::string path;
    Trov::DiskDevice* disk;
    Trov::AsynchDevice* asynch;
    int fd = -1;
    u32 dataStart = 0;
    u32 smallEnd = 0;
    u32 largePosition = 0;
    u32 largeSize = 0;
};

Fixture& F()
{
    // Built on the first call and shared by all four benchmarks. Each calls it before its loop, so
    // the setup is not timed.
    static Fixture f;
    return f;
}

void BM_LoaderSmall(benchmark::State& state)
{
    Fixture& f = F();
    LOA_cl_Loader* loader = LOA_fn_pGetLoader();
    for (auto _ : state) {
        // All 10,000 loads are requested before the one wait, which leaves the stream requests to
        // merge.
        for (u32 i = 0; i < kSmallCount; ++i)
            loader->bLoadIndex(BIG_fn_lKeyToIndex(0x10000 + i), 0, nullptr, nullptr);
        LOA_fn_vWaitForAllLoads();
        // Forgetting is needed between rounds but is no part of a load, so the clock stops for it.
        state.PauseTiming();
        f.Forget();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}
// Wall time counts here, because time spent waiting for asynchronous reads would not show as CPU
// time of this thread.
BENCHMARK(BM_LoaderSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectSmall(benchmark::State& state)
{
    Fixture& f = F();
    std::vector<u8> data(f.smallEnd - f.dataStart);
    for (auto _ : state) {
        if (::pread(f.fd, data.data(), data.size(), f.dataStart) != ssize_t(data.size()))
            state.SkipWithError("short read");
        // The same work per entry: skip its two header bytes, sum its payload.
        const u32 entry = kSmallSize + 2;
        // Relies on the entries lying back to back in the order of i: entry 2 starts at byte 132
        // and its payload at 134.
        for (u32 i = 0; i < kSmallCount; ++i)
            g_Objects[i].m_ulSum = Sum(data.data() + i * entry + 2, kSmallSize, 1);
        benchmark::DoNotOptimize(g_Objects.data());
    }
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}
BENCHMARK(BM_DirectSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoaderLzo32MB(benchmark::State& state)
{
    Fixture& f = F();
    LOA_cl_Loader* loader = LOA_fn_pGetLoader();
    void* slot = nullptr;
    for (auto _ : state) {
        loader->bLoadIndex(BIG_fn_lKeyToIndex(kLargeKey), 0, nullptr, &slot);
        LOA_fn_vWaitForAllLoads();
        // Looked at only after the wait, since the request alone does not mean the load has
        // finished.
        if (!slot)
            state.SkipWithError("not loaded");
        state.PauseTiming();
        f.Forget();
        state.ResumeTiming();
    }
    // Counts unpacked bytes, as the direct version does, so the two rates compare.
    state.SetBytesProcessed(state.iterations() * int64_t(kLargeSize));
}
BENCHMARK(BM_LoaderLzo32MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectLzo32MB(benchmark::State& state)
{
    Fixture& f = F();
    std::vector<u8> raw(f.largeSize);
    std::vector<u8> out(kLargeSize);
    for (auto _ : state) {
        if (::pread(f.fd, raw.data(), raw.size(), f.largePosition) != ssize_t(raw.size()))
            state.SkipWithError("short read");
        // Entry header: version, flags, compression word; then the stream.
        lzo_uint n = out.size();
        // n goes in as the room in the output and comes back as the decoded length, so it is set
        // anew each round. The six bytes skipped are the two of a small entry plus four for the
        // compression word.
        if (lzo1x_decompress_safe(raw.data() + 6, raw.size() - 6, out.data(), &n, nullptr) != LZO_E_OK ||
            n != kLargeSize)
            state.SkipWithError("bad stream");
        // The same stride as LoadLarge, so both sides touch the result equally.
        g_Objects[kSmallCount].m_ulSum = Sum(out.data(), u32(n), 4096);
        benchmark::DoNotOptimize(g_Objects.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kLargeSize));
}
BENCHMARK(BM_DirectLzo32MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
