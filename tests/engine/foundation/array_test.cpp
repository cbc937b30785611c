/*
 * Checks the engine's growable array through its reserve, push, unique-add and sorted-search
 * calls. A fixture installs an allocator that notes the size of every block, so a test can compare
 * the element capacity the array reports with the bytes it really asked for. Storage is requested
 * in multiples of 16 bytes, and the capacity is the number of whole elements that fit. Each test
 * starts with an empty size log and works on the fixture's one array, which is freed before the
 * default storage comes back.
 */
#include "engine/foundation/eng_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "trov/core/trov_memory.h"

namespace {

// Array storage that records the size of every block it hands out.
struct StorageRecorder {
    static void* Alloc(u32 ulBytes)
    {
        void* p = ENG_fn_pAlignedAlloc16(ulBytes);
        s_sizes.push_back({p, ulBytes});
        return p;
    }
    static void Free(void* p) { ENG_fn_vAlignedFree16(p); }
    // Searches from the newest entry back, because Free leaves its entry in the log and the
    // allocator may hand out the same address again with another size. Answers -1 for a pointer
    // that was never logged.
    static long long BytesOf(const void* p)
    {
        for (auto it = s_sizes.rbegin(); it != s_sizes.rend(); ++it)
            if (it->first == p)
                return it->second;
        return -1;
    }
    static inline std::vector<std::pair<const void*, u32>> s_sizes;
};

struct Rec24 {
    u8 b[24];
};
struct Rec32 {
    u8 b[32];
};

Rec24 Make24(u8 v)
{
    Rec24 r;
    std::memset(r.b, v, sizeof r.b);
    return r;
}

class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, so the table outlives SetUp however the array code holds on to it.
        static const ENG_st_ArrayStorage s_recorder = {&StorageRecorder::Alloc, &StorageRecorder::Free};
        StorageRecorder::s_sizes.clear();
        ENG_fn_vSetArrayStorage(&s_recorder);
    }
    void TearDown() override
    {
        // Must come before the storage is reset, so that the block returns through the same table
        // that allocated it.
        ENG_fn_vArrayFree(&a);
        ENG_fn_vSetArrayStorage(nullptr);
    }
    static long long Bytes(const ENG_st_Array& array) { return StorageRecorder::BytesOf(array.m_pData); }
    ENG_st_Array a;
};

struct FirstPushCase {
    u32 ulSize;
    u32 ulCapacity;
    long long llBytes;
};

TEST_F(ArrayTest, FirstPushRoundsStorageUpTo16Bytes)
{
    // Capacity is the rounded size divided by the element size: 24 bytes round up to 32 and hold
    // one element, while 4 bytes round up to 16 and hold four.
    const FirstPushCase cases[] = {{24, 1, 32}, {8, 2, 16}, {32, 1, 32}, {4, 4, 16}, {12, 1, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ulSize);
        // As large as the biggest element size in the table, so no push reads past its end.
        u8 element[32] = {7};
        ASSERT_NE(ENG_fn_pArrayPush(&a, c.ulSize, element), nullptr);
        EXPECT_EQ(a.m_ulCount, 1u);
        EXPECT_EQ(a.m_ulCapacity, c.ulCapacity);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.m_pData) % 16, 0u);
        EXPECT_EQ(Bytes(a), c.llBytes);
        // Back to empty, so that the next row is a first push again.
        ENG_fn_vArrayFree(&a);
    }
}

TEST_F(ArrayTest, Reserve24GivesWholeElementsOfRoundedStorage)
{
    // 3 x 24 = 72 rounds up to 80, which still holds only 3 whole elements; below, 5 x 24 = 120
    // rounds up to 128 and holds 5.
    ENG_fn_vArrayReserve24(&a, 3);
    EXPECT_EQ(a.m_ulCapacity, 3u);
    EXPECT_EQ(Bytes(a), 80);
    ENG_fn_vArrayReserve24(&a, 5);
    EXPECT_EQ(a.m_ulCapacity, 5u);
    EXPECT_EQ(Bytes(a), 128);
    // 4 x 24 = 96 is already a multiple of 16: exactly 4.
    ENG_fn_vArrayReserve24(&a, 4);
    EXPECT_EQ(a.m_ulCapacity, 4u);
}

TEST_F(ArrayTest, ResizeBelowTheCountChangesNothing)
{
    for (u8 i = 0; i < 5; ++i) {
        Rec24 r = Make24(i);
        ASSERT_NE(ENG_fn_lArrayPush24(&a, &r), nullptr);
    }
    const void* pBefore = a.m_pData;
    const u32 ulCapacity = a.m_ulCapacity;
    // A capacity of 2 would cut off three of the five elements, so the request is ignored: same
    // block, same capacity, same count.
    ENG_fn_vArrayReserve24(&a, 2);
    EXPECT_EQ(a.m_pData, pBefore);
    EXPECT_EQ(a.m_ulCapacity, ulCapacity);
    EXPECT_EQ(a.m_ulCount, 5u);
    // Shrinking to exactly the count is allowed and keeps the elements.
    ENG_fn_vArrayReserve24(&a, 5);
    EXPECT_EQ(a.m_ulCapacity, 5u);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(ENG_fn_pArrayData<Rec24>(&a)[i].b[23], i);
}

TEST_F(ArrayTest, ResizeToZeroFreesEverything)
{
    Rec24 r = Make24(1);
    ENG_fn_lArrayPush24(&a, &r);
    // Zero is the exception to the rule that a request below the count is ignored: the one element
    // held here is dropped with the storage.
    ENG_fn_vArrayReserve24(&a, 0);
    EXPECT_EQ(a.m_pData, nullptr);
    EXPECT_EQ(a.m_ulCapacity, 0u);
    EXPECT_EQ(a.m_ulCount, 0u);
}

TEST_F(ArrayTest, PushDoublesAndKeepsElements)
{
    std::vector<u32> capacities;
    for (u32 i = 0; i < 40; ++i) {
        Rec32 r;
        std::memset(r.b, int(i), sizeof r.b);
        // The 32-byte push answers the new element's index, where the 24-byte push answers a
        // pointer to it.
        ASSERT_EQ(ENG_fn_lArrayPush32(&a, &r), s32(i));
        if (capacities.empty() || capacities.back() != a.m_ulCapacity)
            capacities.push_back(a.m_ulCapacity);
    }
    // 32-byte elements leave no spare room after rounding, so the bare doubling shows; the 33rd
    // push takes the capacity from 32 to 64.
    EXPECT_EQ(capacities, (std::vector<u32>{1, 2, 4, 8, 16, 32, 64}));
    for (u32 i = 0; i < 40; ++i)
        EXPECT_EQ(ENG_fn_pArrayData<Rec32>(&a)[i].b[31], i);
}

TEST_F(ArrayTest, PushOfOwnElementSurvivesTheGrowth)
{
    Rec24 r = Make24(9);
    ENG_fn_lArrayPush24(&a, &r);
    // A full array of one makes certain that the next push has to grow.
    ASSERT_EQ(a.m_ulCapacity, 1u);
    // The source element lives in the storage that the growth replaces.
    Rec24* pCopy = static_cast<Rec24*>(ENG_fn_lArrayPush24(&a, ENG_fn_pArrayData<Rec24>(&a)));
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(a.m_ulCount, 2u);
    EXPECT_EQ(pCopy->b[0], 9);
    EXPECT_EQ(pCopy->b[23], 9);
}

TEST_F(ArrayTest, Push8HandsOutRecordsToFill)
{
    for (u32 i = 0; i < 5; ++i) {
        u32* p = static_cast<u32*>(ENG_fn_pArrayPush8(&a));
        ASSERT_NE(p, nullptr);
        p[0] = i;
        p[1] = i * 10;
    }
    EXPECT_EQ(a.m_ulCount, 5u);
    // Each record is two u32 wide, so record 4 sits at indices 8 and 9 and holds 4 and 40.
    EXPECT_EQ(ENG_fn_pArrayData<u32>(&a)[8], 4u);
    EXPECT_EQ(ENG_fn_pArrayData<u32>(&a)[9], 40u);
}

TEST_F(ArrayTest, AddUniquePointerRefusesAPresentPointer)
{
    int x = 0, y = 0;
    EXPECT_TRUE(ENG_fn_bArrayAddUniquePointer(&a, &x));
    EXPECT_TRUE(ENG_fn_bArrayAddUniquePointer(&a, &y));
    EXPECT_FALSE(ENG_fn_bArrayAddUniquePointer(&a, &x));
    EXPECT_EQ(a.m_ulCount, 2u);
    EXPECT_EQ(ENG_fn_pArrayData<void*>(&a)[1], &y);
}

TEST_F(ArrayTest, FindSortedPointerAnswersIndexOrInsertionPoint)
{
    // Starts at a value no search here answers, which shows that the index is written even when
    // the array is empty.
    u32 ulIndex = 99;
    EXPECT_FALSE(ENG_fn_bArrayFindSortedPointer(&a, reinterpret_cast<void*>(0x100), &ulIndex));
    EXPECT_EQ(ulIndex, 0u);

    // Pushed in ascending order, since a raw push appends and the search relies on sorted keys.
    // The keys are plain numbers cast to pointers and are only compared.
    for (uintptr_t k : {0x100, 0x200, 0x300, 0x400}) {
        auto* e = static_cast<ENG_st_PointerEntry*>(ENG_fn_pArrayPushRaw(&a, sizeof(ENG_st_PointerEntry)));
        *e = {reinterpret_cast<void*>(k), u32(k >> 8)};
    }
    struct Case {
        uintptr_t key;
        bool found;
        u32 index;
    };
    // A missing key answers the index of the first larger entry: 0x250 falls between 0x200 and
    // 0x300 and gives 2, and 0x500 lies past the last entry and gives the count, 4.
    const Case cases[] = {{0x100, true, 0}, {0x300, true, 2}, {0x400, true, 3}, {0x50, false, 0},
                          {0x250, false, 2}, {0x500, false, 4}, {0x1, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ENG_fn_bArrayFindSortedPointer(&a, reinterpret_cast<void*>(c.key), &ulIndex), c.found);
        EXPECT_EQ(ulIndex, c.index);
    }
}

}  // namespace
