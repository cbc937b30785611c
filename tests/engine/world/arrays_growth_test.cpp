/*
 * Exercises the growable arrays, the bit arrays, the fixed 320-bit set and the save list with its
 * reference counts, checking which capacity they choose and what survives a change of size. The
 * containers are local objects driven through the engine functions, while the checks read
 * capacity, count and storage fields directly, so the expected numbers pin the exact rounding and
 * growth steps. Storage is given back by the matching free call or by asking for size zero.
 */
#include "engine/world/wor_arrays.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ReserveCase {
    // True picks the pointer array, whose capacity goes up in steps of 4; false picks the
    // eight-byte array, which goes in steps of 2.
    bool bPointers;
    u32 ulRequest;
    u32 ulCapacity;
};

class ArraysReserve : public testing::TestWithParam<ReserveCase> {};

TEST_P(ArraysReserve, RoundsToTheItemStep)
{
    const ReserveCase& c = GetParam();
    ENG_st_Array st;
    if (c.bPointers)
        WOR_fn_vPtrArrayReserve(c.ulRequest, &st);
    else
        WOR_fn_vArray8Reserve(c.ulRequest, &st);
    EXPECT_EQ(st.m_ulCapacity, c.ulCapacity);
    // Reserving makes room without adding items, and the storage must start on a 16-byte boundary,
    // so the low four address bits are zero.
    EXPECT_EQ(st.m_ulCount, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(st.m_pData) & 15u, 0u);
    ENG_fn_vArrayFree(&st);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArraysReserve,
                         testing::Values(ReserveCase{true, 5, 8}, ReserveCase{true, 4, 4}, ReserveCase{true, 1, 4},
                                         ReserveCase{false, 3, 4}, ReserveCase{false, 1, 2},
                                         ReserveCase{false, 6, 6}));

TEST(Arrays, ReserveZeroFreesAndZeroes)
{
    ENG_st_Array st;
    // Three items are in use before the reserve, so the test shows that a request of zero drops
    // them, unlike a small nonzero request, which keeps what is in use.
    for (int i = 0; i < 3; ++i)
        WOR_fn_lPtrArrayAdd(&st, &st);
    WOR_fn_vPtrArrayReserve(0, &st);
    EXPECT_EQ(st.m_pData, nullptr);
    EXPECT_EQ(st.m_ulCapacity, 0u);
    EXPECT_EQ(st.m_ulCount, 0u);
}

TEST(Arrays, ReserveNeverDropsItemsInUseButMayShrinkAboveThem)
{
    ENG_st_Array st;
    int aItems[6];
    WOR_fn_vPtrArrayReserve(16, &st);
    for (int& i : aItems)
        WOR_fn_lPtrArrayAdd(&st, &i);
    WOR_fn_vPtrArrayReserve(2, &st);  // rounded 4 is below the 6 in use
    EXPECT_EQ(st.m_ulCapacity, 16u);
    WOR_fn_vPtrArrayReserve(7, &st);  // rounded 8 holds them: shrinks
    ASSERT_EQ(st.m_ulCapacity, 8u);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(ENG_fn_pArrayData<void*>(&st)[i], &aItems[i]);
    ENG_fn_vArrayFree(&st);
}

TEST(Arrays, PointerAppendAllocatesOneRoundedThenDoubles)
{
    ENG_st_Array st;
    int aItems[9];
    // Entry i is the capacity after appending item i: the first append rounds one up to 4, then
    // the fifth and ninth find the array full and double it to 8 and 16.
    const u32 aulCapacityAfter[9] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_EQ(WOR_fn_lPtrArrayAdd(&st, &aItems[i]), s32(i));
        EXPECT_EQ(st.m_ulCapacity, aulCapacityAfter[i]) << i;
    }
    for (u32 i = 0; i < 9; ++i)
        EXPECT_EQ(ENG_fn_pArrayData<void*>(&st)[i], &aItems[i]);
    ENG_fn_vArrayFree(&st);
}

TEST(Arrays, EightByteAppendKeepsItemsAcrossGrowth)
{
    ENG_st_Array st;
    for (u64 i = 0; i < 5; ++i) {
        // The high half is nonzero and the low half differs per item, so a copy of only four of
        // the eight bytes would show.
        const u64 ullItem = 0x1111111100000000ull | i;
        EXPECT_EQ(WOR_fn_lArray8Add(&st, &ullItem), s32(i));
        if (i == 0) {
            EXPECT_EQ(st.m_ulCapacity, 2u);
        }
    }
    EXPECT_EQ(st.m_ulCapacity, 8u);
    // Appending an item of the array itself while it must grow.
    WOR_fn_vArray8Reserve(6, &st);
    const u64 ullSix = 6;
    // The reserve cut the capacity from 8 to 6 with five items in use; this sixth item fills it,
    // so the next append has to grow.
    WOR_fn_lArray8Add(&st, &ullSix);
    ASSERT_EQ(st.m_ulCount, st.m_ulCapacity);
    // The source points into the storage being replaced, so the item must be read before the old
    // block is gone. Item 1 must arrive intact at index 6.
    EXPECT_EQ(WOR_fn_lArray8Add(&st, ENG_fn_pArrayData<u64>(&st) + 1), 6);
    EXPECT_EQ(ENG_fn_pArrayData<u64>(&st)[6], 0x1111111100000001ull);
    ENG_fn_vArrayFree(&st);
}

TEST(BitArray, GrowingClearsTheNewBitsAndKeepsOldOnes)
{
    ENG_st_BitArray st;
    ENG_fn_vCreateBitArray(3, &st);
    ASSERT_NE(st.m_pucBytes, nullptr);
    EXPECT_EQ(st.m_pucBytes[0], 0);
    // Dirty the rest of the first byte as earlier use of the storage might.
    st.m_pucBytes[0] = 0xFF;
    // Bits 3 to 7 share their byte with the kept bits 0 to 2, so clearing only newly added bytes
    // would leave them set.
    ENG_fn_vResizeBitArray(&st, 20);
    EXPECT_EQ(st.m_ulBits, 20u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_TRUE(ENG_fn_bTestBit(&st, i));
    for (u32 i = 3; i < 20; ++i)
        EXPECT_FALSE(ENG_fn_bTestBit(&st, i)) << i;
    ENG_fn_vResizeBitArray(&st, 0);
    EXPECT_EQ(st.m_pucBytes, nullptr);
    EXPECT_EQ(st.m_ulBits, 0u);
}

TEST(BitArray, ClearRangeClearsExactlyFirstToLast)
{
    struct Case {
        u32 ulFirst, ulLast;
    };
    // The ranges cover one bit, part of a byte, partial bytes around whole ones (5 to 26), exactly
    // one byte, and ends beyond the 36 bits (40 and 39).
    for (const Case c : {Case{0, 0}, Case{3, 5}, Case{5, 26}, Case{8, 15}, Case{30, 40}, Case{0, 39}}) {
        ENG_st_BitArray st;
        ENG_fn_vCreateBitArray(36, &st);
        std::memset(st.m_pucBytes, 0xFF, 5);
        // The last bit is passed before the first; swapping the two would reverse the range.
        ENG_fn_vClearBitRange(c.ulLast, c.ulFirst, &st);
        for (u32 i = 0; i < 36; ++i)
            EXPECT_EQ(ENG_fn_bTestBit(&st, i), i < c.ulFirst || i > c.ulLast) << c.ulFirst << ".." << c.ulLast << " bit " << i;
        ENG_fn_vCreateBitArray(0, &st);
    }
}

TEST(BitSet320, SetsTheListedBitsOnly)
{
    ENG_st_BitSet320 st;
    std::memset(&st, 0xAB, sizeof st);
    // Bit 319 is bit 31 of word 9, since 9 * 32 + 31 = 319. Bit 400 lies outside the set and must
    // leave no trace. The 0xAB fill exposes words the call fails to reset.
    ENG_fn_vInitBitSet(&st, 3, 0u, 319u, 400u);
    EXPECT_EQ(st.m_aulWords[0], 1u);
    EXPECT_EQ(st.m_aulWords[9], 0x80000000u);
    for (u32 i = 1; i < 9; ++i)
        EXPECT_EQ(st.m_aulWords[i], 0u);
    ENG_fn_vInitBitSet(&st, 1, 33u);
    EXPECT_TRUE(ENG_fn_bBitSetHas(&st, 33));
    EXPECT_FALSE(ENG_fn_bBitSetHas(&st, 0));
}

TEST(SaveObjectList, GrowsToTwiceCountPlusTwoAndCountsReferences)
{
    SAV_st_ObjectList st;
    SAV_st_ListedObject aObjects[5] = {};
    // A full list grows to twice its count plus two: 0 gives 2, and 2 gives 6.
    const u32 aulCapacityAfter[5] = {2, 2, 6, 6, 6};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(SAV_fn_lAddObjectToList(&st, &aObjects[i]), 1);
        EXPECT_EQ(st.m_ulCapacity, aulCapacityAfter[i]);
        EXPECT_EQ(st.m_pucList, st.m_pucAllocation + 1);
    }
    // Adding a listed object again makes a sixth entry and takes a second reference, so index 6 is
    // the first one past the end.
    SAV_fn_lAddObjectToList(&st, &aObjects[0]);
    EXPECT_EQ(aObjects[0].m_uwRefCount, 2);
    EXPECT_EQ(aObjects[4].m_uwRefCount, 1);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(SAV_fn_pGetListedObject(&st, i), &aObjects[i]);
    EXPECT_EQ(SAV_fn_pGetListedObject(&st, 6), nullptr);
    SAV_fn_vFreeObjectList(&st);
    EXPECT_EQ(st.m_ulCount, 0u);
    // The free gives back every holder the adds took, both of the object
    // listed twice.
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(aObjects[i].m_uwRefCount, 0) << i;
}

// An object whose count has no room is not listed: the answer says so and
// its count does not wrap to 0, where the next release would free it. The
// list's free gives back only what was taken.
TEST(SaveObjectList, AnObjectWhoseCountIsFullIsNotListed)
{
    const struct {
        u16 uwStart;
        s32 lAnswer;
        u16 uwAfter;
        u32 ulListed;
    } cases[] = {{0xFFFE, 1, 0xFFFF, 2}, {0xFFFF, 0, 0xFFFF, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uwStart);
        SAV_st_ObjectList st;
        SAV_st_ListedObject stOther = {};
        // This object takes index 0, so index 1 tells whether the tested object was listed.
        ASSERT_EQ(SAV_fn_lAddObjectToList(&st, &stOther), 1);
        SAV_st_ListedObject stObject = {c.uwStart};
        EXPECT_EQ(SAV_fn_lAddObjectToList(&st, &stObject), c.lAnswer);
        EXPECT_EQ(stObject.m_uwRefCount, c.uwAfter);
        EXPECT_EQ(st.m_ulCount, c.ulListed);
        EXPECT_EQ(SAV_fn_pGetListedObject(&st, 1), c.lAnswer ? &stObject : nullptr);
        SAV_fn_vFreeObjectList(&st);
        // A refused object must keep 0xFFFF; releasing it anyway would leave 0xFFFE.
        EXPECT_EQ(stObject.m_uwRefCount, c.uwStart) << "after the free";
        EXPECT_EQ(stOther.m_uwRefCount, 0) << "after the free";
    }
}

}  // namespace
