/*
 * Checks the engine's radix sorts and its small sort on records that carry their own evidence.
 * Each record holds a key, its input position if there is room, and filler bytes computed from the
 * key, so a sort that swaps equal keys or tears a record apart shows up. The radix variants must
 * be stable; the small sort is only held to key order and completeness.
 */
#include "engine/foundation/eng_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Records of any size whose key is the first u32 and whose second u32 is the
// position the record had before sorting.
struct Records {
    Records(u32 ulSize, u32 ulCount) : ulSize(ulSize), bytes(size_t(ulSize) * ulCount) {}
    u32 Key(u32 i) const { return Word(i, 0); }
    u32 Tag(u32 i) const { return Word(i, 1); }
    u32 Word(u32 i, u32 w) const
    {
        u32 v;
        std::memcpy(&v, bytes.data() + size_t(i) * ulSize + 4 * w, 4);
        return v;
    }
    // For size 12, record 3 with key 5 holds 5, then 3, then the bytes 13, 14, 15, 16. A 4-byte
    // record has room for the key alone.
    void Set(u32 i, u32 key)
    {
        std::memcpy(bytes.data() + size_t(i) * ulSize, &key, 4);
        if (ulSize >= 8)
            std::memcpy(bytes.data() + size_t(i) * ulSize + 4, &i, 4);
        for (u32 b = 8; b < ulSize; ++b)
            bytes[size_t(i) * ulSize + b] = u8(key + b);
    }
    u32 Count() const { return u32(bytes.size() / ulSize); }
    u32 ulSize;
    std::vector<u8> bytes;
};

u32 LeadingKey(const void* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Sorted by key, equal keys in input order, and every record intact.
void ExpectStableSorted(const Records& r, u32 ulKeyMask = 0xFFFFFFFFu)
{
    for (u32 i = 1; i < r.Count(); ++i) {
        const u32 a = r.Key(i - 1) & ulKeyMask, b = r.Key(i) & ulKeyMask;
        ASSERT_LE(a, b) << "at " << i;
        // Records of 4 bytes have no tag, and equal ones cannot be told apart anyway.
        if (a == b && r.ulSize >= 8) {
            ASSERT_LT(r.Tag(i - 1), r.Tag(i)) << "equal keys reordered at " << i;
        }
    }
    for (u32 i = 0; i < r.Count(); ++i)
        for (u32 b = 8; b < r.ulSize; ++b)
            ASSERT_EQ(r.bytes[size_t(i) * r.ulSize + b], u8(r.Key(i) + b));
}

TEST(RadixSort, KeysDifferingInTheTopByteKeepInputOrder)
{
    // Key 0 sits at position 6, key 1 at 1 and 4, key 2 at 3, and key 3 at 0, 2 and 5, which read
    // in turn give the expected tags.
    const u32 keys[] = {0x03000000, 0x01000000, 0x03000000, 0x02000000, 0x01000000, 0x03000000, 0x00000000};
    Records r(8, 7);
    for (u32 i = 0; i < 7; ++i)
        r.Set(i, keys[i]);
    ENG_fn_vRadixSort(r.bytes.data(), 8, 7, LeadingKey);
    std::vector<u32> tags;
    for (u32 i = 0; i < 7; ++i)
        tags.push_back(r.Tag(i));
    EXPECT_EQ(tags, (std::vector<u32>{6, 1, 4, 3, 0, 2, 5}));
}

struct SortCase {
    u32 ulSize;
    u32 ulCount;
    u32 ulKeyRange;  // keys are drawn below this (0: any u32)
};

// Stack and heap scratch, common and odd strides, few and many distinct keys.
TEST(RadixSort, MatchesStableSortOnRandomRecords)
{
    // In the case with key range 1 all keys are 0, so the output must equal the input.
    const SortCase cases[] = {{8, 2, 0},     {8, 100, 0},   {8, 512, 16},    {8, 20000, 0},
                              {4, 3000, 0},  {12, 777, 50}, {16, 5000, 0},   {20, 300, 1000},
                              {8, 10000, 1}, {24, 4000, 0}};
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.ulSize << " count " << c.ulCount);
        Records r(c.ulSize, c.ulCount);
        for (u32 i = 0; i < c.ulCount; ++i)
            r.Set(i, c.ulKeyRange ? u32(rng() % c.ulKeyRange) : u32(rng()));
        ENG_fn_vRadixSort(r.bytes.data(), c.ulSize, c.ulCount, LeadingKey);
        ExpectStableSorted(r);
    }
}

TEST(RadixSort, NarrowVariantsSortOnTheLowBytesOnly)
{
    std::mt19937 rng(11);
    Records r8(8, 3000), r16(8, 3000);
    for (u32 i = 0; i < 3000; ++i) {
        r8.Set(i, u32(rng()));
        r16.Set(i, u32(rng()));
    }
    ENG_fn_vRadixSort8(r8.bytes.data(), 8, 3000, LeadingKey);
    // Only the masked byte has to ascend: 0x0201 comes before 0x0102. With 3000 records and 256
    // possible values ties are certain, so stability is really tested.
    ExpectStableSorted(r8, 0xFF);
    ENG_fn_vRadixSort16(r16.bytes.data(), 8, 3000, LeadingKey);
    ExpectStableSorted(r16, 0xFFFF);
}

TEST(SmallSort, OrdersByKey)
{
    std::mt19937 rng(3);
    for (u32 n : {0u, 1u, 2u, 17u, 59u, 100u, 250u}) {
        SCOPED_TRACE(n);
        Records r(12, n);
        std::vector<u32> keys;
        for (u32 i = 0; i < n; ++i) {
            // Forty possible keys guarantee duplicates from n = 59 upwards.
            keys.push_back(u32(rng() % 40));
            r.Set(i, keys.back());
        }
        ENG_fn_vSortByKeySmall(r.bytes.data(), 12, n, LeadingKey);
        std::sort(keys.begin(), keys.end());
        std::vector<u32> tags;
        for (u32 i = 0; i < n; ++i) {
            ASSERT_EQ(r.Key(i), keys[i]);
            tags.push_back(r.Tag(i));
            for (u32 b = 8; b < 12; ++b)
                ASSERT_EQ(r.bytes[size_t(i) * 12 + b], u8(r.Key(i) + b));
        }
        // Every record is there once.
        std::sort(tags.begin(), tags.end());
        // The sorted tags must be exactly 0 to n - 1. A record copied over another with the same
        // key would pass the checks above and be caught here.
        for (u32 i = 0; i < n; ++i)
            ASSERT_EQ(tags[i], i);
    }
}

}  // namespace
