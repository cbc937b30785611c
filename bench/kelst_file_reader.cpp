// Reading a 1 MB file as 4-byte values through the serializer over the
// buffered reader (one whole-file read of the host's, then a copy per
// value), against a plain loop reading the same values from memory.
// "engine" is the serializer, "plain" the loop.
#include "ExternLibs/kelst/Include/Common/kelst/filereaderbuffered.h"
#include "ExternLibs/kelst/Include/Common/kelst/readserializer.h"
#include "bench/side_by_side.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr kelst::UInt32 kFileSize = 1 << 20;
constexpr kelst::UInt32 kValues = kFileSize / 4;

// The host's reader over a file in memory.
class MemoryReader : public kelst::FileReader {
public:
    explicit MemoryReader(const std::vector<kelst::UInt8>* file) : m_file(file) {}
    bool Open(const kelst::FileKey*) override
    {
        m_pos = 0;
        return true;
    }
    void Close() override {}
    kelst::UInt32 Read(void* data, kelst::UInt32 dataSize) override
    {
        const kelst::UInt32 count = std::min<kelst::UInt32>(dataSize, kelst::UInt32(m_file->size()) - m_pos);
        std::memcpy(data, m_file->data() + m_pos, count);
        m_pos += count;
        return count;
    }
    kelst::UInt32 GetSize() override { return kelst::UInt32(m_file->size()); }

private:
    const std::vector<kelst::UInt8>* m_file;
    kelst::UInt32 m_pos = 0;
};

void BM_KelstFileReaderSideBySide(benchmark::State& state)
{
    std::vector<kelst::UInt8> file(kFileSize);
    for (kelst::UInt32 i = 0; i < kFileSize; ++i)
        file[i] = kelst::UInt8(i * 7);
    kelst::FileReaderBuffered reader(new MemoryReader(&file));
    kelst::ReadFileArchive archive(nullptr, &reader);
    kelst::BinaryReadSerializer serializer;
    serializer.SetArchive(&archive);
    kova_bench::RunSideBySide(
        state,
        [&] {
            archive.Open();
            kelst::UInt32 sum = 0;
            for (kelst::UInt32 i = 0; i < kValues; ++i) {
                kelst::UInt32 value = 0;
                serializer.Read(value);
                sum += value;
            }
            archive.Close();
            benchmark::DoNotOptimize(sum);
        },
        [&] {
            kelst::UInt32 sum = 0;
            for (kelst::UInt32 i = 0; i < kValues; ++i) {
                kelst::UInt32 value;
                std::memcpy(&value, file.data() + i * 4, 4);
                benchmark::DoNotOptimize(value);
                sum += value;
            }
            benchmark::DoNotOptimize(sum);
        },
        1.0 / 60.0);
}
BENCHMARK(BM_KelstFileReaderSideBySide)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
