// Reading a 64 MB "lzo:" file through the device against a plain loop of
// lzo1x_decompress_safe over the same blocks already in memory (warm cache).
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "trov/filesystem/fs_lzo_device.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

namespace {

constexpr size_t kPlainBytes = 64u << 20;
constexpr u32 kReadSize = 1u << 20;

// Text-like data that LZO packs to about half its size.
std::vector<u8> MakeData()
{
    static const char* const kWords[] = {"vertex ", "texture ", "world ", "object ", "matrix ", "0.25 ", "1.0 ",
                                         "sound ", "key ", "= ", "{ ", "} ", "\n", "light ", "zone "};
    // A fixed seed, so each run packs the same data.
    std::mt19937 rng(17);
    std::vector<u8> v;
    v.reserve(kPlainBytes);
    while (v.size() < kPlainBytes) {
        // One draw in four adds a single random byte, which breaks up the repeated words and
        // limits how well they pack.
        if (rng() % 4 == 0) {
            v.push_back(u8(rng()));
            continue;
        }
        // The size test inside the loop cuts the last word short, so the result is exactly 64 MB
        // and never outgrows the reserve.
        for (const char* w = kWords[rng() % std::size(kWords)]; *w && v.size() < kPlainBytes; ++w)
            v.push_back(u8(*w));
    }
    return v;
}

struct Setup {
    Setup()
    {
        Trov::MountFileSystem();
        disk = new Trov::DiskDevice("/\0", nullptr);
        lzo = new Trov::LzoFileDevice();
        lzo->SetPrefixes("lzo:\0");
        const char* tmp = std::getenv("TMPDIR");
        host = std::string(tmp && *tmp ? tmp : "/tmp") + "/kova_bench_lzo_" + std::to_string(getpid()) + ".bin";
        // One file under two names: path goes through the device and sees plain data, host reaches
        // the packed bytes on disk.
        path = "lzo:" + host;

        const std::vector<u8> data = MakeData();
        Trov::File* f = Trov::GetFileSystem()->Open(path.c_str(), Trov::FileModeWrite | Trov::FileModeCreate);
        u32 written = 0;
        Trov::FileSystem::Write(f, u32(data.size()), data.data(), &written);
        Trov::GetFileSystem()->Close(f);

        // Read back with a plain stream, past the device, to get the packed blocks for the library
        // loop.
        std::ifstream in(host, std::ios::binary);
        raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        for (size_t at = 0; at + 4 <= raw.size();) {
            // Each block is preceded by its packed length, low byte first. Bytes 10 27 00 00 in
            // hex mean 10,000: the first block then starts at offset 4 and the next length stands
            // at 10,004.
            const u32 n = u32(raw[at]) | u32(raw[at + 1]) << 8 | u32(raw[at + 2]) << 16 | u32(raw[at + 3]) << 24;
            blocks.push_back({at + 4, n});
            at += 4 + n;
        }
    }
    ~Setup()
    {
        // The device is deleted before the disk device and the file system, and the file is
        // removed last.
        delete lzo;
        delete disk;
        Trov::UnmountFileSystem();
        std::remove(host.c_str());
    }
    Trov::DiskDevice* disk;
    Trov::LzoFileDevice* lzo;
    std::string host, path;
    std::vector<u8> raw;
    std::vector<std::pair<size_t, u32>> blocks;
};

Setup& Files()
{
    // Made on first use and shared by both benchmarks, outside their timed loops.
    static Setup s_setup;
    return s_setup;
}

void BM_LzoDeviceRead(benchmark::State& state)
{
    Setup& s = Files();
    std::vector<u8> buffer(kReadSize);
    size_t total = 0;
    for (auto _ : state) {
        Trov::File* f = Trov::GetFileSystem()->Open(s.path.c_str(), Trov::FileModeRead);
        u32 got = 0;
        // A read that succeeds with zero bytes marks the end. total runs on over all iterations,
        // so it is not multiplied by their number later.
        while (Trov::FileSystem::Read(f, kReadSize, buffer.data(), &got) && got)
            total += got;
        Trov::GetFileSystem()->Close(f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(total));
    // Packed size over plain size, the block lengths included: 0.5 would mean half.
    state.counters["ratio_packed"] = double(s.raw.size()) / double(kPlainBytes);
}

void BM_LzoLibraryLoop(benchmark::State& state)
{
    Setup& s = Files();
    if (lzo_init() != LZO_E_OK)
        state.SkipWithError("lzo_init");
    // The same kind of destination as the device's reader: a 1 MB buffer
    // filled front to back, over and over.
    std::vector<u8> buffer(kReadSize + 32768);
    size_t total = 0;
    for (auto _ : state) {
        size_t at = 0;
        for (const auto& [offset, length] : s.blocks) {
            // Starts over when a full block might not fit. With blocks of 32,768 bytes, 32 fill
            // the 1 MB exactly and the 33rd goes to the front.
            if (at + 32768 > kReadSize)
                at = 0;
            // Room on the way in, decoded length on the way out, so it must be reset for each
            // block.
            lzo_uint n = 32768;
            lzo1x_decompress_safe(s.raw.data() + offset, length, buffer.data() + at, &n, nullptr);
            at += n;
            total += n;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(total));
}

// At 64 MB a pass, two seconds give an average over several passes rather than one.
BENCHMARK(BM_LzoDeviceRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LzoLibraryLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
