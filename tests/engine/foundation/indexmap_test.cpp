/*
 * Checks the index map, which stores indices into a key table held by the caller and compares keys
 * through m_pBase. The fixture keeps that table beside the map: Insert writes the key to the table
 * first and then hands key and index to the map, so a later find can read the key back. The tests
 * go from bucket sizing and plain lookups to long chains, growth and very large indices. Each test
 * must call ENG_fn_vIndexMapInit before it inserts, and TearDown frees the map.
 */
#include "engine/foundation/eng_indexmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class IndexMapTest : public ::testing::Test {
protected:
    void TearDown() override { ENG_fn_vIndexMapFree(&map); }

    // Puts key at index in the table and in the map.
    void Insert(u32 ulIndex, u32 ulKey)
    {
        // Slots skipped by a jump in ulIndex get 0xDEADBEEF, which the tests don't use as a key,
        // so a stray read of them can't match by accident.
        if (table.size() <= ulIndex)
            table.resize(ulIndex + 1, 0xDEADBEEF);
        table[ulIndex] = ulKey;
        // resize may have moved the storage, so the base pointer is taken again on every insert,
        // before the map can read through it.
        map.m_pBase = table.data();
        ENG_fn_vIndexMapInsert(ulKey, &map, ulIndex);
    }
    // The mask replaces a modulo, which holds because the bucket count is a power of two. The
    // result changes when the map grows.
    u32 Home(u32 ulKey) const { return ENG_fn_ulIndexMapHash(ulKey) & (map.m_ulBucketCount - 1); }

    // Keys whose home bucket is 0 in a map of 2048 buckets.
    static std::vector<u32> KeysOfOneChain(u32 ulCount)
    {
        std::vector<u32> keys;
        for (u32 k = 1; keys.size() < ulCount; ++k)
            if ((ENG_fn_ulIndexMapHash(k) & 2047) == 0)
                keys.push_back(k);
        return keys;
    }

    std::vector<u32> table;
    ENG_st_IndexMap map;
};

TEST_F(IndexMapTest, InitSizesTheBucketsFromTheExpectedCount)
{
    struct Case {
        u32 ulExpected;
        u32 ulBuckets;
    };
    // The expected counts fit a quarter of the entries rounded up to a power of two, with a floor
    // of 2048: 8192 / 4 = 2048, 8196 / 4 = 2049 goes up to 4096, and 100000 / 4 = 25000 goes up to
    // 32768.
    for (const Case c : {Case{0, 2048}, Case{8192, 2048}, Case{8196, 4096}, Case{100000, 32768}}) {
        ENG_fn_vIndexMapInit(&map, nullptr, c.ulExpected);
        EXPECT_EQ(map.m_ulBucketCount, c.ulBuckets) << c.ulExpected;
        EXPECT_EQ(1u << map.m_ulLog2Buckets, c.ulBuckets);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(map.m_pBuckets) % 16, 0u);
        // Looking at the last slot of the last bucket shows that the clearing reaches the end of
        // the array.
        EXPECT_EQ(map.m_pBuckets[c.ulBuckets - 1].m_ulCount, 0u);
        EXPECT_EQ(map.m_pBuckets[c.ulBuckets - 1].m_aulSlots[6], kIndexMapEmpty);
    }
}

TEST_F(IndexMapTest, InsertThenFindReturnsTheIndex)
{
    ENG_fn_vIndexMapInit(&map, nullptr, 100);
    // Inserts five times the expected count, so the estimate given to init is no limit.
    for (u32 i = 0; i < 500; ++i)
        Insert(i, 0x10000000u + i * 16);
    for (u32 i = 0; i < 500; ++i)
        ASSERT_EQ(ENG_fn_lIndexMapFind(&map, 0x10000000u + i * 16), s32(i));
    // This key falls between two stored keys, which are 16 apart.
    EXPECT_EQ(ENG_fn_lIndexMapFind(&map, 0x10000008u), -1);

    EXPECT_EQ(ENG_fn_lIndexMapRemove(0x10000010u, &map, 1), 1);
    EXPECT_EQ(ENG_fn_lIndexMapFind(&map, 0x10000010u), -1);
    EXPECT_EQ(ENG_fn_lIndexMapFind(&map, 0x10000020u), 2);
}

TEST_F(IndexMapTest, EmptyHomeBucketAnswersWithoutReadingTheTable)
{
    ENG_fn_vIndexMapInit(&map, nullptr, 0);
    Insert(0, 1234);
    u32 ulAbsent = 1;
    // Ends quickly, as one entry leaves nearly all 2048 home buckets empty.
    while (map.m_pBuckets[Home(ulAbsent)].m_ulCount != 0)
        ++ulAbsent;
    // A read through the table would now fault.
    map.m_pBase = nullptr;
    EXPECT_EQ(ENG_fn_lIndexMapFind(&map, ulAbsent), -1);
}

TEST_F(IndexMapTest, RemovingAnIndexNeverInsertedChangesNothing)
{
    ENG_fn_vIndexMapInit(&map, nullptr, 0);
    const std::vector<u32> keys = KeysOfOneChain(3);
    for (u32 i = 0; i < 3; ++i)
        Insert(i, keys[i]);
    // A byte copy of the buckets catches changes that lookups would not show, such as reordered
    // slots.
    const std::vector<ENG_st_IndexBucket> before(map.m_pBuckets, map.m_pBuckets + map.m_ulBucketCount);

    EXPECT_EQ(ENG_fn_lIndexMapRemove(keys[0], &map, 7), -1);   // home in use, index absent
    EXPECT_EQ(ENG_fn_lIndexMapRemove(12345, &map, 0), -1);     // another home

    const std::vector<ENG_st_IndexBucket> after(map.m_pBuckets, map.m_pBuckets + map.m_ulBucketCount);
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(ENG_st_IndexBucket)), 0);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(ENG_fn_lIndexMapFind(&map, keys[i]), s32(i));
}

// 32 buckets of 7 slots hold 224 entries of one home; the rest must not be
// dropped, and every one must be found and removable again.
TEST_F(IndexMapTest, TenThousandInsertsIntoOneChainAreAllFound)
{
    ENG_fn_vIndexMapInit(&map, nullptr, 0);
    const std::vector<u32> keys = KeysOfOneChain(10000);
    for (u32 i = 0; i < keys.size(); ++i)
        Insert(i, keys[i]);
    for (u32 i = 0; i < keys.size(); ++i)
        ASSERT_EQ(ENG_fn_lIndexMapFind(&map, keys[i]), s32(i)) << i;

    // Takes out the even indices, so each removal leaves neighbours in the same chain that must
    // still be found.
    for (u32 i = 0; i < keys.size(); i += 2)
        ASSERT_EQ(ENG_fn_lIndexMapRemove(keys[i], &map, i), s32(i));
    for (u32 i = 0; i < keys.size(); ++i)
        ASSERT_EQ(ENG_fn_lIndexMapFind(&map, keys[i]), i % 2 ? s32(i) : -1) << i;
}

TEST_F(IndexMapTest, TooSmallMapGrowsAndKeepsEveryEntry)
{
    ENG_fn_vIndexMapInit(&map, nullptr, 0);
    const u32 ulCount = 60000;  // far more than 2048 buckets of 7 slots
    // Sizing the table up front means Insert doesn't reallocate it. The map's buckets hold 2048 *
    // 7 = 14336 entries at the start, so 60000 must force growth.
    table.resize(ulCount);
    for (u32 i = 0; i < ulCount; ++i)
        Insert(i, 0x08000000u + i * 48);
    EXPECT_GT(map.m_ulBucketCount, 2048u);
    for (u32 i = 0; i < ulCount; ++i)
        ASSERT_EQ(ENG_fn_lIndexMapFind(&map, 0x08000000u + i * 48), s32(i)) << i;
}

TEST_F(IndexMapTest, IndexTooLargeForASlotIsStillKept)
{
    ENG_fn_vIndexMapInit(&map, nullptr, 0);
    // A stride of 0 makes every index read the one key in the table.
    table.assign(1, 0xABCD);
    map.m_pBase = table.data();
    map.m_ulStride = 0;
    // The two indices lie on either side of 2^23: 0x7FFFFF is 2^23 - 1, and 0x900000 is above it.
    // Removing each before the next insert keeps the shared key from matching twice.
    for (u32 ulIndex : {0x7FFFFFu, 0x900000u}) {
        ENG_fn_vIndexMapInsert(0xABCD, &map, ulIndex);
        EXPECT_EQ(ENG_fn_lIndexMapFind(&map, 0xABCD), s32(ulIndex));
        EXPECT_EQ(ENG_fn_lIndexMapRemove(0xABCD, &map, ulIndex), s32(ulIndex));
        EXPECT_EQ(ENG_fn_lIndexMapFind(&map, 0xABCD), -1);
    }
}

}  // namespace
