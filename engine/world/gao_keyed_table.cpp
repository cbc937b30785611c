/*
 * Keeps a two-way mapping between 32-bit world keys and one-byte world indices in two growable
 * arrays of 8-byte entries, each led by the value it is searched by. Registering a key scans the
 * index-to-key array for the lowest free index, names the key there, appends the reverse entry and
 * sorts the key-to-index array. Objects then store the index byte and get their key back through
 * it. Lookups trust each table's sorted flag, so code that appends or moves entries must clear it.
 * Pointers into a table last until its next growth, sort, removal or free.
 */
#include "engine/world/gao_keyed_table.h"

#include <cstring>

#include "engine/foundation/eng_sort.h"
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

GAO_st_KeyedTable s_stKeyToIndex;
GAO_st_KeyedTable s_stIndexToKey;

constexpr u32 kEntrySize = 8;
// The shared helpers step through both tables by this one size and read the first four bytes as
// the key, so both entry types must stay 8 bytes with the searched value first.
static_assert(sizeof(GAO_st_KeyIndexEntry) == kEntrySize && sizeof(GAO_st_IndexKeyEntry) == kEntrySize);
// Above this count the table sort uses the radix sort.
constexpr u32 kExchangeSortMax = 59;

u32 LeadingKey(const void* pRecord)
{
    u32 ulKey;
    std::memcpy(&ulKey, pRecord, sizeof(ulKey));
    return ulKey;
}

const GAO_st_KeySorts kDefaultSorts{ENG_fn_vRadixSortKeys, ENG_fn_vSelectionSortKeys};
GAO_st_KeySorts s_stSorts = kDefaultSorts;

// Capacity changes: 0 frees the storage and the count; a capacity below the
// count, or equal to the current one, is ignored.
bool SetCapacity(GAO_st_KeyedTable* pTable, u32 ulCapacity)
{
    if (ulCapacity == 0) {
        ENG_fn_vAlignedFree16(pTable->m_pEntries);
        pTable->m_pEntries = nullptr;
        pTable->m_ulCapacity = 0;
        pTable->m_ulCount = 0;
        return true;
    }
    if (ulCapacity < pTable->m_ulCount || ulCapacity == pTable->m_ulCapacity)
        return true;
    // The new block is obtained before the old one is freed, so a failed allocation leaves the
    // table and its entries as they were.
    void* pNew = ENG_fn_pAlignedAlloc16(ulCapacity * kEntrySize);
    if (!pNew)
        return false;
    if (pTable->m_pEntries)
        std::memcpy(pNew, pTable->m_pEntries, size_t(pTable->m_ulCount) * kEntrySize);
    ENG_fn_vAlignedFree16(pTable->m_pEntries);
    pTable->m_pEntries = pNew;
    pTable->m_ulCapacity = ulCapacity;
    return true;
}

void* Append(GAO_st_KeyedTable* pTable)
{
    const u32 ulNeeded = pTable->m_ulCount + 1;
    if (ulNeeded > pTable->m_ulCapacity) {
        u32 ulCapacity = pTable->m_ulCapacity ? pTable->m_ulCapacity * 2 : ulNeeded;
        while (ulCapacity < ulNeeded)
            ulCapacity *= 2;
        // Rounds up to an even capacity: the first append needs 1 and gets 2, and later growth
        // doubles to 4, 8 and so on.
        ulCapacity = (ulCapacity + 1) & ~1u;
        if (!SetCapacity(pTable, ulCapacity))
            return nullptr;
    }
    u8* pEntry = static_cast<u8*>(pTable->m_pEntries) + size_t(pTable->m_ulCount++) * kEntrySize;
    std::memset(pEntry, 0, kEntrySize);
    return pEntry;
}

u32 KeyAt(const GAO_st_KeyedTable* pTable, u32 i)
{
    return LeadingKey(static_cast<const u8*>(pTable->m_pEntries) + size_t(i) * kEntrySize);
}

// Assumes ascending order and does not check the sorted flag. On a miss the position is where the
// key would be inserted: with keys 10, 20, 30 and a search for 25, lo passes 20 and stops at 2. An
// empty table gives position 0.
bool BinarySearch(const GAO_st_KeyedTable* pTable, u32 ulKey, u32* pulPosition)
{
    // Signed 64-bit bounds let an empty table start with hi at -1, which skips the loop.
    s64 lo = 0, hi = s64(pTable->m_ulCount) - 1;
    while (lo <= hi) {
        const s64 mid = (lo + hi) / 2;
        const u32 ulHere = KeyAt(pTable, static_cast<u32>(mid));
        if (ulKey > ulHere) {
            lo = mid + 1;
        } else if (ulKey == ulHere) {
            if (pulPosition)
                *pulPosition = static_cast<u32>(mid);
            return true;
        } else {
            if (mid == 0)
                break;
            hi = mid - 1;
        }
    }
    if (pulPosition)
        *pulPosition = static_cast<u32>(lo);
    return false;
}

// A miss in the linear branch leaves the caller's position untouched, so it is meaningful after a
// miss only if the table was sorted.
bool Find(const GAO_st_KeyedTable* pTable, u32 ulKey, u32* pulPosition)
{
    if (pTable->m_ulSorted)
        return BinarySearch(pTable, ulKey, pulPosition);
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        if (KeyAt(pTable, i) == ulKey) {
            if (pulPosition)
                *pulPosition = i;
            return true;
        }
    }
    return false;
}

// The last entry takes the removed one's place.
bool Remove(GAO_st_KeyedTable* pTable, u32 ulKey)
{
    u32 ulAt;
    if (!Find(pTable, ulKey, &ulAt))
        return false;
    u8* pEntries = static_cast<u8*>(pTable->m_pEntries);
    const u32 ulLast = --pTable->m_ulCount;
    if (ulAt != ulLast)
        std::memcpy(pEntries + size_t(ulAt) * kEntrySize, pEntries + size_t(ulLast) * kEntrySize, kEntrySize);
    // The moved entry may break the ascending order, so lookups must go linear until the next
    // sort.
    pTable->m_ulSorted = 0;
    return true;
}

}  // namespace

GAO_st_KeyedTable* GAO_fn_pstGetKeyToIndexTable()
{
    return &s_stKeyToIndex;
}

GAO_st_KeyedTable* GAO_fn_pstGetIndexToKeyTable()
{
    return &s_stIndexToKey;
}

void GAO_fn_vFreeKeyedTables()
{
    SetCapacity(&s_stKeyToIndex, 0);
    SetCapacity(&s_stIndexToKey, 0);
    // Setting the capacity to 0 leaves the sorted flag alone, so it is reset here.
    s_stKeyToIndex.m_ulSorted = 0;
    s_stIndexToKey.m_ulSorted = 0;
}

bool GAO_fn_bFindKeyedEntry(u32 ulKey, u32* pulPosition)
{
    return Find(&s_stKeyToIndex, ulKey, pulPosition);
}

bool GAO_fn_bFindKeyedEntry2(u32 ulIndex, u32* pulPosition)
{
    return Find(&s_stIndexToKey, ulIndex, pulPosition);
}

bool GAO_fn_bBinarySearchKeyed(u32 ulKey, u32* pulPosition)
{
    return BinarySearch(&s_stKeyToIndex, ulKey, pulPosition);
}

bool GAO_fn_bBinarySearchKeyed2(u32 ulIndex, u32* pulPosition)
{
    return BinarySearch(&s_stIndexToKey, ulIndex, pulPosition);
}

GAO_st_KeyIndexEntry* GAO_fn_pAppendKeyedEntry()
{
    return static_cast<GAO_st_KeyIndexEntry*>(Append(&s_stKeyToIndex));
}

GAO_st_IndexKeyEntry* GAO_fn_pAppendKeyedEntry2()
{
    return static_cast<GAO_st_IndexKeyEntry*>(Append(&s_stIndexToKey));
}

// A key added here starts with index 0, because appended entries are zeroed; the caller is
// expected to write the byte. No index is reserved in the other table.
u8* GAO_fn_pGetIndexSlot(u32 ulKey)
{
    u32 ulAt;
    if (GAO_fn_bFindKeyedEntry(ulKey, &ulAt))
        return &static_cast<GAO_st_KeyIndexEntry*>(s_stKeyToIndex.m_pEntries)[ulAt].m_ucIndex;
    // The new entry goes at the end whatever its key, so the order can no longer be relied on.
    s_stKeyToIndex.m_ulSorted = 0;
    GAO_st_KeyIndexEntry* pEntry = GAO_fn_pAppendKeyedEntry();
    if (!pEntry)
        return nullptr;
    pEntry->m_ulKey = ulKey;
    return &pEntry->m_ucIndex;
}

u32* GAO_fn_pGetKeySlot(u32 ulIndex)
{
    u32 ulAt;
    if (GAO_fn_bFindKeyedEntry2(ulIndex, &ulAt))
        return &static_cast<GAO_st_IndexKeyEntry*>(s_stIndexToKey.m_pEntries)[ulAt].m_ulKey;
    s_stIndexToKey.m_ulSorted = 0;
    GAO_st_IndexKeyEntry* pEntry = GAO_fn_pAppendKeyedEntry2();
    if (!pEntry)
        return nullptr;
    pEntry->m_ulIndex = ulIndex;
    pEntry->m_ulKey = BIG_C_ulNoKey;
    return &pEntry->m_ulKey;
}

// Up to 59 entries go to the exchange sort and 60 or more to the radix sort; with 0 or 1 only the
// flag is set. The two function pointers take their arguments in different orders.
void GAO_fn_vSortKeyedTable()
{
    if (s_stKeyToIndex.m_ulSorted)
        return;
    const u32 ulCount = s_stKeyToIndex.m_ulCount;
    if (ulCount > kExchangeSortMax)
        s_stSorts.m_pfnRadix(ulCount, s_stKeyToIndex.m_pEntries, kEntrySize);
    else if (ulCount > 1)
        s_stSorts.m_pfnExchange(s_stKeyToIndex.m_pEntries, kEntrySize, ulCount);
    s_stKeyToIndex.m_ulSorted = 1;
}

bool GAO_fn_bRegisterWorldKey(u32 ulKey)
{
    if (GAO_fn_bFindKeyedEntry(ulKey, nullptr))
        return true;
    // An index is in use while the index-to-key table names it. Indices are
    // handed out lowest first, so one freed by a pruned world comes back
    // before an index that objects of a world still in use hold.
    u32 aulUsed[8] = {};
    const auto* pEntries = static_cast<const GAO_st_IndexKeyEntry*>(s_stIndexToKey.m_pEntries);
    // One bit per index: index 37 sets bit 5 of word 1. The range test keeps larger index values
    // from writing past the eight words.
    for (u32 i = 0; i < s_stIndexToKey.m_ulCount; ++i)
        if (pEntries[i].m_ulIndex < 256)
            aulUsed[pEntries[i].m_ulIndex >> 5] |= 1u << (pEntries[i].m_ulIndex & 31);
    // 256 stands for "none found" and also ends the search below.
    u32 ulIndex = 256;
    // The first word with a clear bit gives the lowest free index: if word 0 is full and word 1 is
    // 0x3F, the result is 32 + 6 = 38. Full words are skipped because __builtin_ctz is undefined
    // for 0.
    for (u32 w = 0; w < 8 && ulIndex == 256; ++w)
        if (aulUsed[w] != 0xFFFFFFFFu)
            ulIndex = w * 32 + static_cast<u32>(__builtin_ctz(~aulUsed[w]));
    if (ulIndex == 256) {
        Trov::LogF(Trov::LogError, "GAO: all 256 world indices are in use; world key 0x%08x gets none\n", ulKey);
        return false;
    }
    // The index is free, so this appends its entry. The slot pointer stays valid below because the
    // next append grows the other table.
    u32* pulKey = GAO_fn_pGetKeySlot(ulIndex);
    if (!pulKey)
        return false;
    s_stKeyToIndex.m_ulSorted = 0;
    GAO_st_KeyIndexEntry* pEntry = GAO_fn_pAppendKeyedEntry();
    if (!pEntry) {
        // Takes the index entry back out, or the index would count as in use with no key behind
        // it.
        GAO_fn_bRemoveWorldIndex(ulIndex);
        return false;
    }
    pEntry->m_ulKey = ulKey;
    pEntry->m_ucIndex = static_cast<u8>(ulIndex);
    *pulKey = ulKey;
    GAO_fn_vSortKeyedTable();
    return true;
}

void GAO_fn_vRegisterWorldKey(u32 ulKey)
{
    GAO_fn_bRegisterWorldKey(ulKey);
}

void GAO_fn_vAssignKeyedIndex(GAO_st_GameObject* pObject, u32 ulKey)
{
    u32 ulAt;
    if (!GAO_fn_bFindKeyedEntry(ulKey, &ulAt)) {
        // Registration sorts the table, so the position has to be looked up again afterwards.
        if (ulKey != BIG_C_ulNoKey || !GAO_fn_bRegisterWorldKey(ulKey) || !GAO_fn_bFindKeyedEntry(ulKey, &ulAt))
            return;
    }
    pObject->m_ucWorldIndex = static_cast<GAO_st_KeyIndexEntry*>(s_stKeyToIndex.m_pEntries)[ulAt].m_ucIndex;
}

u32* GAO_fn_plGetWorldKey(u32* pulKey, const GAO_st_GameObject* pObject)
{
    // This query can change the table: an index without an entry gets one with key -1, and
    // registration then treats that index as in use.
    const u32* pulSlot = GAO_fn_pGetKeySlot(pObject->m_ucWorldIndex);
    *pulKey = pulSlot ? *pulSlot : BIG_C_ulNoKey;
    return pulKey;
}

// Removes one direction only. The index stays taken until its own entry is removed from the
// index-to-key table as well.
bool GAO_fn_bRemoveWorldKey(u32 ulKey)
{
    return Remove(&s_stKeyToIndex, ulKey);
}

bool GAO_fn_bRemoveWorldIndex(u32 ulIndex)
{
    return Remove(&s_stIndexToKey, ulIndex);
}

void ENG_fn_vSelectionSortKeys(void* pRecords, u32 ulStride, u32 ulCount)
{
    ENG_fn_vSortByKeySmall(pRecords, ulStride, ulCount, LeadingKey);
}

void ENG_fn_vRadixSortKeys(u32 ulCount, void* pRecords, u32 ulStride)
{
    ENG_fn_vRadixSort(pRecords, ulStride, ulCount, LeadingKey);
}

void GAO_fn_vSetKeySorts(const GAO_st_KeySorts* pSorts)
{
    // The pair is copied, so the caller's structure need not outlive the call. Both pointers must
    // be set, since the table sort calls them without a null test.
    s_stSorts = pSorts ? *pSorts : kDefaultSorts;
}
