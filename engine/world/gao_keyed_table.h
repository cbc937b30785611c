#pragma once
// World keys of game objects. Each object keeps the world it belongs to as a
// one-byte world index, through two keyed tables: key to index and index to
// key. Also the sorts of records by a leading 32-bit key that the tables use.
#include "engine/world/gao_object.h"

// Key-to-index entry: world key, then the index byte.
struct GAO_st_KeyIndexEntry {
    u32 m_ulKey;
    u8 m_ucIndex;
    u8 m_aucPad[3];
};
// Index-to-key entry: the index widened, then the world key.
struct GAO_st_IndexKeyEntry {
    u32 m_ulIndex;
    u32 m_ulKey;
};

struct GAO_st_KeyedTable {
    void* m_pEntries;  // 8-byte entries, 16-byte aligned
    u32 m_ulCapacity;
    u32 m_ulCount;
    u32 m_ulSorted;  // 1: ascending unsigned by the leading key
};

// The two tables (empty and unsorted at start; freed at engine close).
GAO_st_KeyedTable* GAO_fn_pstGetKeyToIndexTable();
GAO_st_KeyedTable* GAO_fn_pstGetIndexToKeyTable();
void GAO_fn_vFreeKeyedTables();

// Lookups: binary when the table is sorted, else linear from the first entry.
// Not found: false, with the insertion point when the search was binary.
bool GAO_fn_bFindKeyedEntry(u32 ulKey, u32* pulPosition);
bool GAO_fn_bFindKeyedEntry2(u32 ulIndex, u32* pulPosition);
bool GAO_fn_bBinarySearchKeyed(u32 ulKey, u32* pulPosition);
bool GAO_fn_bBinarySearchKeyed2(u32 ulIndex, u32* pulPosition);
// Appends an entry (the caller clears the sorted flag and fills the key);
// null when the table cannot grow.
GAO_st_KeyIndexEntry* GAO_fn_pAppendKeyedEntry();
GAO_st_IndexKeyEntry* GAO_fn_pAppendKeyedEntry2();
// The index byte of a key and the key word of an index, appended when
// missing (an index appended this way names no world: its key is -1).
u8* GAO_fn_pGetIndexSlot(u32 ulKey);
u32* GAO_fn_pGetKeySlot(u32 ulIndex);
// Sorts the key-to-index table unless it is sorted, then marks it sorted.
void GAO_fn_vSortKeyedTable();

// Gives a new world key the lowest index not in use; a known key is left
// alone. False when all 256 indices are taken (the key gets none).
bool GAO_fn_bRegisterWorldKey(u32 ulKey);
void GAO_fn_vRegisterWorldKey(u32 ulKey);
// The object's world index from the key (-1 is registered when missing;
// other unknown keys leave the index as it was).
void GAO_fn_vAssignKeyedIndex(GAO_st_GameObject* pObject, u32 ulKey);
// The world key of the object's world index.
u32* GAO_fn_plGetWorldKey(u32* pulKey, const GAO_st_GameObject* pObject);
bool GAO_fn_bRemoveWorldKey(u32 ulKey);
bool GAO_fn_bRemoveWorldIndex(u32 ulIndex);

// Sorts of records of any stride by their leading u32 key, ascending
// unsigned. The exchange sort takes at most 100 records.
void ENG_fn_vSelectionSortKeys(void* pRecords, u32 ulStride, u32 ulCount);
void ENG_fn_vRadixSortKeys(u32 ulCount, void* pRecords, u32 ulStride);

// The two sorts the table sort calls, replaceable so that tests can see
// which one ran; null restores the defaults.
struct GAO_st_KeySorts {
    void (*m_pfnRadix)(u32 ulCount, void* pRecords, u32 ulStride);
    void (*m_pfnExchange)(void* pRecords, u32 ulStride, u32 ulCount);
};
void GAO_fn_vSetKeySorts(const GAO_st_KeySorts* pSorts);
