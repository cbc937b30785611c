#pragma once
// The world's containers: slot tables of 4-, 8- or 16-byte slots that mark
// freed slots in place (bit 0 of their first word) until the table is
// compacted, index arrays of 32-bit values, arrays of 44-byte records, and
// the entry lists of the navigation graph build.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

// Slot table (eight 32-bit words with 32-bit pointers).
struct WOR_st_SlotTable {
    void* m_pSlots;          // 16-byte aligned, null when none
    u32 m_ulCapacity;        // slots allocated
    u32 m_ulFreeCount;       // slots marked free
    u32 m_ulCount;           // slots used, free ones included
    f32 m_fGrowth;           // above 1.0; 2.0 for every table of the world
    u32 m_ulWord;            // kept for the table compaction
    u32 m_ulHighWater;       // below it a freed slot counts as a hole
    u32 m_ulHoleCount;
};

// The 16-byte slot of the object tables: object, identity flags, a word of
// mode (bits 24-31), activity (16-23) and state flags (0-15), and a word
// (in a world's table of all objects, WOR_C_ulSlotUncounted or 0).
struct WOR_st_ObjectSlot {
    void* m_pObject;
    u32 m_ulIdentityFlags;
    u32 m_ulFlagWord;
    u32 m_ulWord;
};
// An entry of a table of all objects whose object's count of worlds was full
// when the world's objects were counted: it added nothing to the count, so
// its going must take nothing from it.
constexpr u32 WOR_C_ulSlotUncounted = 1u;
// The 8-byte slot: pointer and value.
struct WOR_st_PairSlot {
    void* m_pPointer;
    u32 m_ulValue;
};

// Slot sizes of the three table shapes (64-bit pointers make them larger
// than the 4, 8 and 16 bytes of the 32-bit layout; the shapes are the same).
constexpr u32 WOR_C_ulPtrSlotSize = sizeof(void*);
constexpr u32 WOR_C_ulPairSlotSize = sizeof(WOR_st_PairSlot);
constexpr u32 WOR_C_ulObjectSlotSize = sizeof(WOR_st_ObjectSlot);
constexpr u32 WOR_C_ulFirstSlots = 256;

// An empty table with the given growth factor.
void WOR_fn_vInitSlotTable(WOR_st_SlotTable* pTable, f32 fGrowth);
// Frees the slots and zeroes the counts (the growth factor stays).
void WOR_fn_vFreeSlotTable(WOR_st_SlotTable* pTable);
// Grows the table to hold ulCount slots of ulSlotSize bytes (never shrinks).
bool WOR_fn_bReserveSlots(WOR_st_SlotTable* pTable, u32 ulSlotSize, u32 ulCount);

inline bool WOR_fn_bIsSlotFree(const void* pSlot)
{
    return (*static_cast<const uintptr_t*>(pSlot) & 1u) != 0;
}
template <class T>
inline T* WOR_fn_pSlots(const WOR_st_SlotTable* pTable)
{
    return static_cast<T*>(pTable->m_pSlots);
}

// Appends (each grows first when the count equals the capacity).
void** WOR_fn_ppPtrArrayAdd(WOR_st_SlotTable* pTable, void* pPointer);
s32 WOR_fn_lPtrSlotAdd(WOR_st_SlotTable* pTable, void* pPointer);
void** WOR_fn_pAppendPtrSlot(WOR_st_SlotTable* pTable, u32* pulIndex);
s32 WOR_fn_lPairSlotAdd(WOR_st_SlotTable* pTable, void* pPointer, u32 ulValue);
void WOR_fn_vObjectSlotAdd(WOR_st_SlotTable* pTable, void* pPointer, u32 ulValue1, u32 ulValue2);
s32 WOR_fn_lObjectSlotAdd(WOR_st_SlotTable* pTable, void* pPointer, u32 ulValue1, u32 ulValue2, u32 ulValue3);
WOR_st_ObjectSlot* WOR_fn_pAppendSlot(WOR_st_SlotTable* pTable, u32* pulIndex);

// Slot frees: a hole below the high-water mark; bit 0 of the first word set
// and the free count raised when the table has slots.
void WOR_fn_vFreeTableSlot(WOR_st_SlotTable* pTable, u32 ulIndex);
void WOR_fn_vFreePtrSlot(WOR_st_SlotTable* pTable, u32 ulIndex);
void WOR_fn_vFreePairSlot(WOR_st_SlotTable* pTable, u32 ulIndex);
bool WOR_fn_bFreePtrSlotOf(WOR_st_SlotTable* pTable, const void* pPointer);
s32 WOR_fn_lFindObjectSlot(const WOR_st_SlotTable* pTable, const void* pObject);

// A record's bounded pointer array: u32 count, then the pointers.
struct WOR_st_BoundedList {
    u32 m_ulCount;
    void** m_ppItems;
};
void* WOR_fn_pGetListItem(u32 ulIndex, const WOR_st_BoundedList* pList);

// Index array of 32-bit values (heap).
struct WOR_st_IndexArray {
    u32* m_pulValues;
    u32 m_ulCapacity;
    u32 m_ulCount;
};
bool WOR_fn_bAddUniqueIndex(WOR_st_IndexArray* pArray, u32 ulValue);
s32 WOR_fn_lIndexArrayAdd(WOR_st_IndexArray* pArray, u32 ulValue);
void WOR_fn_vIndexArrayReserve(u32 ulCount, WOR_st_IndexArray* pArray);
bool WOR_fn_bFindIndex(const WOR_st_IndexArray* pArray, u32* pulIndex, u32 ulValue);

// Array of 44-byte records (16-byte aligned buffer).
constexpr u32 WOR_C_ulRecord44Size = 44;
struct WOR_st_Array44 {
    u8* m_pRecords;
    u32 m_ulCapacity;
    u32 m_ulCount;
};
void* WOR_fn_pArray44Add(WOR_st_Array44* pArray);
void WOR_fn_vArray44Remove(WOR_st_Array44* pArray, u32 ulIndex);
void WOR_fn_vArray44Reserve(u32 ulCount, WOR_st_Array44* pArray);

// Entry lists of the navigation graph build.
constexpr u32 WOR_C_ulEmptyEntryKey = 0xfefefefe;
struct WOR_st_Entry {
    u8 m_ucInUse;
    u32 m_ulKey;      // WOR_C_ulEmptyEntryKey when empty
    void* m_pBuffer;  // 16-byte aligned
    u32 m_ulWord0;
    u32 m_ulWord1;
};
struct WOR_st_EntryList {
    WOR_st_Entry* m_pstEntries;
    u32 m_ulCapacity;
    u32 m_ulCount;
};
// An array of entry lists, and a table of records each holding one.
struct WOR_st_EntryListArray {
    WOR_st_EntryList* m_pstLists;
    u32 m_ulCapacity;
    u32 m_ulCount;
};
struct WOR_st_EntryListTable {
    WOR_st_EntryListArray* m_pstRecords;
    u32 m_ulCapacity;
    u32 m_ulCount;
};
void WOR_fn_vFreeEntryList(WOR_st_EntryList* pList, u8 bEntriesToo);
void WOR_fn_vFreeEntryListArray(WOR_st_EntryListArray* pArray);
void WOR_fn_vFreeEntryListTable(WOR_st_EntryListTable* pTable);

// The six growable arrays of a navigation graph record.
struct NAV_st_GraphArrays {
    ENG_st_Array m_astArrays[6];
};
void NAV_fn_vFreeGraphArrays(NAV_st_GraphArrays* pRecord);
