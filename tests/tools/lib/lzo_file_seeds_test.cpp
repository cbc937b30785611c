// The seed inputs of the "lzo:" device's fuzz target (fuzz/corpus/
// lzo_device_fuzz/seed-*.bin) are made here by the LZO file writer: the test
// checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set writes them again. What each comes to when read
// through the device is its row in fuzz/corpus/lzo_device_fuzz.outcomes.
#include "tools/lib/big_writer.h"
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace KovaTools;

namespace {

// Text that compresses well, long enough to fill the given number of bytes.
Bytes Text(std::size_t size)
{
    const std::string line = "The river keeps its stones; the bridge keeps the river's count.\n";
    Bytes out;
    for (std::size_t i = 0; out.size() < size; ++i)
        out.push_back(static_cast<std::uint8_t>(line[i % line.size()] + (i / 4096) % 3));
    return out;
}

// Bytes that do not compress: LZO1X's output is longer than its input.
Bytes Noise(std::size_t size)
{
    Bytes out(size);
    std::uint32_t x = 0x2545F491u;
    for (std::uint8_t& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    // One block; three blocks, the last one short; two blocks packed
    // smallest; one block of bytes that grow when packed.
    seeds.push_back(MakeLzoFile(Text(3000)));
    const Bytes threeBlocks = MakeLzoFile(Text(70000));
    seeds.push_back(threeBlocks);
    seeds.push_back(MakeLzoFile(Text(40000), 32768, true));
    seeds.push_back(MakeLzoFile(Noise(2000)));
    // The three blocks cut inside the last: the whole blocks read, then the
    // file fails as damaged.
    seeds.push_back(Bytes(threeBlocks.begin(), threeBlocks.end() - 5));
    // A block whose length word is larger than a block can be.
    Bytes tooLong = MakeLzoFile(Text(3000));
    tooLong[0] = 0x40;
    tooLong[1] = 0x9C;
    seeds.push_back(tooLong);
    // Blocks written for a larger block size: each chunk unpacks to more
    // than a chunk of the device's own block size.
    seeds.push_back(MakeLzoFile(Text(70000), 65536));
    return seeds;
}

TEST(LzoFileSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "lzo_device_fuzz", "bin");
}

}  // namespace
