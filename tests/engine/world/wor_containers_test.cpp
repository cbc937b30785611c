// The world's containers: slot tables, index arrays, 44-byte record arrays
// and entry lists.
#include "engine/world/wor_containers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "trov/core/trov_memory.h"

namespace kova_test {
namespace {

// Exercises the world's growable containers through their free functions and checks the
// bookkeeping fields directly. The fixture gives each slot-table test a fresh table with growth
// factor 2 and frees it afterwards; the elements of m_aObjects serve only as distinct addresses.
// Slot tables append at the end and mark freed slots in place, while the 44-byte record array
// closes the gap on removal. Index arrays, record arrays and entry lists start from zeroed structs
// instead of an init call.
class SlotTable : public ::testing::Test {
protected:
    void SetUp() override { WOR_fn_vInitSlotTable(&m_Table, 2.0f); }
    void TearDown() override { WOR_fn_vFreeSlotTable(&m_Table); }
    WOR_st_SlotTable m_Table;
    int m_aObjects[600] = {};
};

TEST_F(SlotTable, First256SlotsThenGrowthByTheFactor)
{
    // The last argument, 3, is read back further down as m_ulWord, to show that a slot's fields
    // survive the growth as well as its pointer.
    EXPECT_EQ(WOR_fn_lObjectSlotAdd(&m_Table, &m_aObjects[0], 1, 2, 3), 0);
    EXPECT_EQ(m_Table.m_ulCapacity, 256u);
    for (u32 i = 1; i < 256; ++i)
        WOR_fn_vObjectSlotAdd(&m_Table, &m_aObjects[i], i, 0);
    EXPECT_EQ(m_Table.m_ulCapacity, 256u);
    u32 index = 0;
    // The 257th append finds all 256 slots in use, so the capacity becomes 256 * 2 = 512 and the
    // new slot gets index 256.
    WOR_st_ObjectSlot* slot = WOR_fn_pAppendSlot(&m_Table, &index);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(index, 256u);
    EXPECT_EQ(m_Table.m_ulCapacity, 512u);
    const WOR_st_ObjectSlot& first = WOR_fn_pSlots<WOR_st_ObjectSlot>(&m_Table)[0];
    EXPECT_EQ(first.m_pObject, &m_aObjects[0]);  // kept across the growth
    EXPECT_EQ(first.m_ulWord, 3u);
    EXPECT_EQ(WOR_fn_pSlots<WOR_st_ObjectSlot>(&m_Table)[255].m_ulIdentityFlags, 255u);
    EXPECT_EQ(WOR_fn_lFindObjectSlot(&m_Table, &m_aObjects[200]), 200);
    EXPECT_EQ(WOR_fn_lFindObjectSlot(&m_Table, &m_aObjects[599]), -1);

    WOR_st_SlotTable slow;
    // With a factor of 1.5 the 257th append grows the table to 256 * 1.5 = 384 slots.
    WOR_fn_vInitSlotTable(&slow, 1.5f);
    for (u32 i = 0; i < 257; ++i)
        WOR_fn_lPtrSlotAdd(&slow, &m_aObjects[i]);
    EXPECT_EQ(slow.m_ulCapacity, 384u);
    WOR_fn_vFreeSlotTable(&slow);
}

TEST_F(SlotTable, FreedSlotsAreHolesBelowTheHighWaterMark)
{
    for (u32 i = 0; i < 20; ++i)
        WOR_fn_lPtrSlotAdd(&m_Table, &m_aObjects[i]);
    // The mark is set by hand between the two slots freed next: 5 lies below 10 and counts as free
    // and as a hole, 12 lies above and counts as free only.
    m_Table.m_ulHighWater = 10;
    WOR_fn_vFreePtrSlot(&m_Table, 5);
    EXPECT_EQ(m_Table.m_ulFreeCount, 1u);
    EXPECT_EQ(m_Table.m_ulHoleCount, 1u);
    WOR_fn_vFreePtrSlot(&m_Table, 12);
    EXPECT_EQ(m_Table.m_ulFreeCount, 2u);
    EXPECT_EQ(m_Table.m_ulHoleCount, 1u);
    void** slots = WOR_fn_pSlots<void*>(&m_Table);
    EXPECT_TRUE(WOR_fn_bIsSlotFree(&slots[5]));
    EXPECT_FALSE(WOR_fn_bIsSlotFree(&slots[6]));
    WOR_fn_vFreePtrSlot(&m_Table, 5);  // once only
    EXPECT_EQ(m_Table.m_ulFreeCount, 2u);
    EXPECT_EQ(m_Table.m_ulHoleCount, 1u);
    EXPECT_EQ(m_Table.m_ulCount, 20u);  // slots stay in place
    EXPECT_EQ(WOR_fn_lPtrSlotAdd(&m_Table, &m_aObjects[30]), 20);  // appends never reuse
    // Object 7 sits in slot 7, below the mark of 10, so the hole count rises from 1 to 2.
    EXPECT_TRUE(WOR_fn_bFreePtrSlotOf(&m_Table, &m_aObjects[7]));
    EXPECT_FALSE(WOR_fn_bFreePtrSlotOf(&m_Table, &m_aObjects[500]));
    EXPECT_EQ(m_Table.m_ulHoleCount, 2u);
}

TEST_F(SlotTable, FreeingInAnEmptyTableOnlyCountsTheHole)
{
    // Index 2 is below the mark of 4, but the table has no slots to mark, so the free count stays
    // 0.
    m_Table.m_ulHighWater = 4;
    WOR_fn_vFreeTableSlot(&m_Table, 2);
    EXPECT_EQ(m_Table.m_ulHoleCount, 1u);
    EXPECT_EQ(m_Table.m_ulFreeCount, 0u);
}

TEST_F(SlotTable, PairAndPointerAppends)
{
    EXPECT_EQ(WOR_fn_lPairSlotAdd(&m_Table, &m_aObjects[1], 77), 0);
    EXPECT_EQ(WOR_fn_pSlots<WOR_st_PairSlot>(&m_Table)[0].m_ulValue, 77u);
    WOR_fn_vFreePairSlot(&m_Table, 0);
    EXPECT_TRUE(WOR_fn_bIsSlotFree(&WOR_fn_pSlots<WOR_st_PairSlot>(&m_Table)[0]));

    WOR_st_SlotTable pointers;
    WOR_fn_vInitSlotTable(&pointers, 2.0f);
    // This append returns the start of the whole array, whereas WOR_fn_pAppendPtrSlot below
    // returns the new slot and writes its index over the preset 9.
    void** all = WOR_fn_ppPtrArrayAdd(&pointers, &m_aObjects[3]);
    EXPECT_EQ(all[0], &m_aObjects[3]);
    u32 index = 9;
    void** slot = WOR_fn_pAppendPtrSlot(&pointers, &index);
    EXPECT_EQ(index, 1u);
    *slot = nullptr;
    EXPECT_EQ(pointers.m_ulCount, 2u);
    WOR_fn_vFreeSlotTable(&pointers);
    EXPECT_EQ(pointers.m_pSlots, nullptr);
    EXPECT_EQ(pointers.m_fGrowth, 2.0f);
}

TEST(IndexArray, UniqueAddsFindAndReserve)
{
    WOR_st_IndexArray a{};
    EXPECT_TRUE(WOR_fn_bAddUniqueIndex(&a, 7));
    EXPECT_FALSE(WOR_fn_bAddUniqueIndex(&a, 7));
    EXPECT_EQ(a.m_ulCount, 1u);
    EXPECT_EQ(a.m_ulCapacity, 4u);  // rounded up to a multiple of 4
    for (u32 v = 0; v < 5; ++v)
        WOR_fn_lIndexArrayAdd(&a, 100 + v);
    // One value from before plus five new ones make 6, which rounds up to a capacity of 8.
    EXPECT_EQ(a.m_ulCapacity, 8u);
    u32 at = 0;
    EXPECT_TRUE(WOR_fn_bFindIndex(&a, &at, 103));
    // The values are 7, 100, 101, 102, 103, 104, so 103 stands at index 4.
    EXPECT_EQ(at, 4u);
    EXPECT_FALSE(WOR_fn_bFindIndex(&a, &at, 5));
    WOR_fn_vIndexArrayReserve(2, &a);  // below the count: ignored
    EXPECT_EQ(a.m_ulCapacity, 8u);
    // Zero is the exception to the rule above: it releases the storage although values are still
    // held.
    WOR_fn_vIndexArrayReserve(0, &a);
    EXPECT_EQ(a.m_pulValues, nullptr);
    EXPECT_EQ(a.m_ulCount, 0u);
    EXPECT_EQ(a.m_ulCapacity, 0u);
}

TEST(Array44, AddRemoveReserve)
{
    WOR_st_Array44 a{};
    for (u8 i = 0; i < 5; ++i) {
        auto* r = static_cast<u8*>(WOR_fn_pArray44Add(&a));
        ASSERT_NE(r, nullptr);
        // Each record is filled with its own number, so that a moved record can be recognised by
        // any of its bytes.
        std::memset(r, i, WOR_C_ulRecord44Size);
    }
    EXPECT_EQ(a.m_ulCapacity, 8u);
    WOR_fn_vArray44Remove(&a, 1);
    EXPECT_EQ(a.m_ulCount, 4u);
    EXPECT_EQ(a.m_pRecords[WOR_C_ulRecord44Size], 2);  // later records moved down
    // Records 0, 2, 3, 4 remain; byte 3 * 44 + 43 = 175 is the last byte of the last one, so the
    // whole record must have moved.
    EXPECT_EQ(a.m_pRecords[3 * WOR_C_ulRecord44Size + 43], 4);
    WOR_fn_vArray44Reserve(3, &a);  // below the count
    EXPECT_EQ(a.m_ulCapacity, 8u);
    WOR_fn_vArray44Reserve(0, &a);
    EXPECT_EQ(a.m_pRecords, nullptr);
    EXPECT_EQ(a.m_ulCount, 0u);
}

TEST(EntryLists, FreedWithTheirEntries)
{
    auto makeList = [](WOR_st_EntryList* list) {
        list->m_pstEntries = static_cast<WOR_st_Entry*>(ENG_fn_pAlignedAlloc16(2 * sizeof(WOR_st_Entry)));
        list->m_ulCapacity = 2;
        list->m_ulCount = 2;
        for (u32 i = 0; i < 2; ++i)
            list->m_pstEntries[i] = WOR_st_Entry{1, i, ENG_fn_pAlignedAlloc16(16), 3, 4};
    };
    WOR_st_EntryList list{};
    makeList(&list);
    WOR_st_Entry* entries = list.m_pstEntries;
    void* buffer = entries[0].m_pBuffer;
    // Without the entries: the buffers are the caller's.
    WOR_st_EntryList keep{};
    makeList(&keep);
    // The entry array goes away with the list, so the buffer pointers are copied first; without
    // them the two buffers could not be freed below.
    WOR_st_Entry copy[2] = {keep.m_pstEntries[0], keep.m_pstEntries[1]};
    WOR_fn_vFreeEntryList(&keep, 0);
    EXPECT_EQ(keep.m_pstEntries, nullptr);
    ENG_fn_vAlignedFree16(copy[0].m_pBuffer);
    ENG_fn_vAlignedFree16(copy[1].m_pBuffer);
    EXPECT_NE(buffer, nullptr);
    WOR_fn_vFreeEntryList(&list, 1);
    EXPECT_EQ(list.m_ulCount, 0u);

    WOR_st_EntryListTable table{};
    // Three levels are allocated separately here, the table's records, their lists and the lists'
    // entries with buffers, so the single free call has to walk down all of them.
    table.m_pstRecords = static_cast<WOR_st_EntryListArray*>(ENG_fn_pAlignedAlloc16(sizeof(WOR_st_EntryListArray)));
    table.m_ulCount = table.m_ulCapacity = 1;
    WOR_st_EntryListArray& arrays = table.m_pstRecords[0];
    arrays.m_pstLists = static_cast<WOR_st_EntryList*>(ENG_fn_pAlignedAlloc16(2 * sizeof(WOR_st_EntryList)));
    arrays.m_ulCount = arrays.m_ulCapacity = 2;
    makeList(&arrays.m_pstLists[0]);
    makeList(&arrays.m_pstLists[1]);
    WOR_fn_vFreeEntryListTable(&table);  // everything, under the sanitizer's eye
    EXPECT_EQ(table.m_pstRecords, nullptr);
}

TEST(BoundedList, ItemsBelowTheCount)
{
    int a = 0, b = 0;
    void* items[2] = {&a, &b};
    const WOR_st_BoundedList list{2, items};
    EXPECT_EQ(WOR_fn_pGetListItem(1, &list), &b);
    EXPECT_EQ(WOR_fn_pGetListItem(2, &list), nullptr);
}

}  // namespace
}  // namespace kova_test
