#include "engine/foundation/eng_crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

TEST(Crc32, StandardCheckValues)
{
    ENG_fn_vInitCrc32Table();
    EXPECT_EQ(ENG_fn_ulCrc32("abc", 3), 0x352441C2u);
    EXPECT_EQ(ENG_fn_ulCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(ENG_fn_ulCrc32("abc", 0), 0u);
    EXPECT_EQ(ENG_fn_ulCrc32(nullptr, 0), 0u);
    // No data with a length still gives 0, never a read.
    EXPECT_EQ(ENG_fn_ulCrc32(nullptr, 16), 0u);
}

// Every length up to well past the folding threshold, at every alignment of
// the start, agrees with zlib's crc32.
TEST(Crc32, MatchesZlibAcrossLengthsAndAlignments)
{
    std::mt19937 rng(1234);
    std::vector<u8> data(1200 + 16);
    for (auto& b : data)
        b = u8(rng());
    for (u32 offset = 0; offset < 16; ++offset) {
        for (u32 n = 0; n <= 1200; n += (n < 300 ? 1 : 7)) {
            const u8* p = data.data() + offset;
            const u32 expected = u32(crc32(0, p, n));
            ASSERT_EQ(ENG_fn_ulCrc32(p, n), expected) << "offset " << offset << " length " << n;
        }
    }
}

TEST(Crc32, MatchesZlibOnLargeAndUniformBuffers)
{
    std::vector<u8> data(3 * 1024 * 1024 + 5);
    std::mt19937 rng(99);
    for (auto& b : data)
        b = u8(rng());
    EXPECT_EQ(ENG_fn_ulCrc32(data.data(), u32(data.size())), u32(crc32(0, data.data(), uInt(data.size()))));
    for (u8 fill : {u8(0x00), u8(0xFF)}) {
        std::fill(data.begin(), data.end(), fill);
        EXPECT_EQ(ENG_fn_ulCrc32(data.data(), u32(data.size())), u32(crc32(0, data.data(), uInt(data.size()))));
    }
}

}  // namespace
