#include "engine/foundation/eng_indexmap.h"

#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

constexpr u32 kMinLog2Buckets = 11;  // 2048 buckets
// 2^23 buckets (256 MB) is as far as growth goes; slots hold 23-bit indexes.
constexpr u32 kMaxLog2Buckets = 23;
constexpr u32 kSlotsPerBucket = 7;
constexpr u32 kMaxDistance = 32;
constexpr u32 kDistanceShift = 23;
constexpr u32 kIndexMask = 0x7FFFFFu;
// Index 0x7FFFFF at distance 31 would read as an empty slot, so slots take
// indexes below it; larger ones live in the overflow.
constexpr u32 kSlotIndexLimit = kIndexMask;

struct OverflowEntry {
    u32 ulIndex;
    u32 ulHome;
};
static_assert(sizeof(OverflowEntry) == 8);

inline u32 KeyAt(const ENG_st_IndexMap* pMap, u32 ulIndex)
{
    u32 ulKey;
    std::memcpy(&ulKey,
                static_cast<const u8*>(pMap->m_pBase) + size_t(ulIndex) * pMap->m_ulStride + pMap->m_ulOffset,
                sizeof ulKey);
    return ulKey;
}

inline u32 HomeOf(const ENG_st_IndexMap* pMap, u32 ulKey)
{
    return ENG_fn_ulIndexMapHash(ulKey) & (pMap->m_ulBucketCount - 1);
}

ENG_st_IndexBucket* AllocBuckets(u32 ulCount)
{
    auto* p = static_cast<ENG_st_IndexBucket*>(ENG_fn_pAlignedAlloc16(ulCount * u32(sizeof(ENG_st_IndexBucket))));
    if (p)
        std::memset(p, 0xFF, size_t(ulCount) * sizeof(ENG_st_IndexBucket));
    for (u32 i = 0; p && i < ulCount; ++i)
        p[i].m_ulCount = 0;
    return p;
}

// Stores the index in the first free slot within 32 buckets of its home and
// counts it there; false when every one of them is full.
bool Place(ENG_st_IndexMap* pMap, u32 ulHome, u32 ulIndex)
{
    if (ulIndex >= kSlotIndexLimit)
        return false;
    const u32 ulMask = pMap->m_ulBucketCount - 1;
    for (u32 d = 0; d < kMaxDistance; ++d) {
        ENG_st_IndexBucket& b = pMap->m_pBuckets[(ulHome + d) & ulMask];
        for (u32 s = 0; s < kSlotsPerBucket; ++s) {
            if (b.m_aulSlots[s] == kIndexMapEmpty) {
                b.m_aulSlots[s] = ulIndex | (d << kDistanceShift);
                ++pMap->m_pBuckets[ulHome].m_ulCount;
                ++pMap->m_ulEntryCount;
                return true;
            }
        }
    }
    return false;
}

void PlaceOrOverflow(ENG_st_IndexMap* pMap, u32 ulHome, u32 ulIndex)
{
    if (Place(pMap, ulHome, ulIndex))
        return;
    auto* pEntry = static_cast<OverflowEntry*>(ENG_fn_pArrayPushRaw(&pMap->m_stOverflow, sizeof(OverflowEntry)));
    if (!pEntry)
        return;  // out of memory: the entry is not counted, so lookups stay exact
    *pEntry = {ulIndex, ulHome};
    ++pMap->m_pBuckets[ulHome].m_ulCount;
    ++pMap->m_ulEntryCount;
}

// Doubles the bucket array and enters every entry again from its key.
bool Grow(ENG_st_IndexMap* pMap)
{
    const u32 ulNewLog2 = pMap->m_ulLog2Buckets + 1;
    ENG_st_IndexBucket* pNew = AllocBuckets(1u << ulNewLog2);
    if (!pNew)
        return false;
    ENG_st_IndexBucket* pOld = pMap->m_pBuckets;
    const u32 ulOldCount = pMap->m_ulBucketCount;
    ENG_st_Array stOldOverflow = pMap->m_stOverflow;
    pMap->m_stOverflow = ENG_st_Array{};
    pMap->m_pBuckets = pNew;
    pMap->m_ulLog2Buckets = ulNewLog2;
    pMap->m_ulBucketCount = 1u << ulNewLog2;
    pMap->m_ulEntryCount = 0;  // counted again as the entries are placed

    for (u32 i = 0; i < ulOldCount; ++i) {
        for (u32 s = 0; s < kSlotsPerBucket; ++s) {
            const u32 ulSlot = pOld[i].m_aulSlots[s];
            if (ulSlot == kIndexMapEmpty)
                continue;
            const u32 ulIndex = ulSlot & kIndexMask;
            PlaceOrOverflow(pMap, HomeOf(pMap, KeyAt(pMap, ulIndex)), ulIndex);
        }
    }
    const auto* pOverflow = ENG_fn_pArrayData<OverflowEntry>(&stOldOverflow);
    for (u32 i = 0; i < stOldOverflow.m_ulCount; ++i) {
        const u32 ulIndex = pOverflow[i].ulIndex;
        PlaceOrOverflow(pMap, HomeOf(pMap, KeyAt(pMap, ulIndex)), ulIndex);
    }
    ENG_fn_vArrayFree(&stOldOverflow);
    ENG_fn_vAlignedFree16(pOld);
    return true;
}

}  // namespace

void ENG_fn_vIndexMapFree(ENG_st_IndexMap* pMap)
{
    ENG_fn_vAlignedFree16(pMap->m_pBuckets);
    pMap->m_pBuckets = nullptr;
    pMap->m_ulBucketCount = 0;
    pMap->m_ulLog2Buckets = 0;
    pMap->m_ulEntryCount = 0;
    ENG_fn_vArrayFree(&pMap->m_stOverflow);
}

void ENG_fn_vIndexMapInit(ENG_st_IndexMap* pMap, const void* pTable, u32 ulExpectedCount)
{
    ENG_fn_vIndexMapFree(pMap);
    pMap->m_pBase = pTable;
    pMap->m_ulStride = 4;
    pMap->m_ulOffset = 0;
    u32 ulLog2 = kMinLog2Buckets;
    while (ulLog2 < kMaxLog2Buckets && (1u << ulLog2) < ulExpectedCount / 4)
        ++ulLog2;
    pMap->m_pBuckets = AllocBuckets(1u << ulLog2);
    if (pMap->m_pBuckets) {
        pMap->m_ulLog2Buckets = ulLog2;
        pMap->m_ulBucketCount = 1u << ulLog2;
    }
}

void ENG_fn_vIndexMapInsert(u32 ulKey, ENG_st_IndexMap* pMap, u32 ulIndex)
{
    if (!pMap->m_pBuckets)
        return;
    const u32 ulHome = HomeOf(pMap, ulKey);
    if (Place(pMap, ulHome, ulIndex))
        return;
    // Every bucket within reach is full. A map holding at least one entry per
    // bucket is too small for its table: double it. Below that the home is
    // merely crowded (or the index too large for a slot), and the entry goes
    // to the overflow instead.
    if (ulIndex < kSlotIndexLimit && pMap->m_ulEntryCount >= pMap->m_ulBucketCount &&
        pMap->m_ulLog2Buckets < kMaxLog2Buckets && Grow(pMap)) {
        PlaceOrOverflow(pMap, HomeOf(pMap, ulKey), ulIndex);
        return;
    }
    PlaceOrOverflow(pMap, ulHome, ulIndex);
}

s32 ENG_fn_lIndexMapFind(const ENG_st_IndexMap* pMap, u32 ulKey)
{
    if (!pMap->m_pBuckets)
        return -1;
    const u32 ulHome = HomeOf(pMap, ulKey);
    u32 n = pMap->m_pBuckets[ulHome].m_ulCount;
    if (n == 0)
        return -1;
    const u32 ulMask = pMap->m_ulBucketCount - 1;
    for (u32 d = 0; d < kMaxDistance; ++d) {
        const ENG_st_IndexBucket& b = pMap->m_pBuckets[(ulHome + d) & ulMask];
        for (u32 s = 0; s < kSlotsPerBucket; ++s) {
            const u32 ulSlot = b.m_aulSlots[s];
            if (ulSlot == kIndexMapEmpty || (ulSlot >> kDistanceShift) != d)
                continue;
            const u32 ulIndex = ulSlot & kIndexMask;
            if (KeyAt(pMap, ulIndex) == ulKey)
                return s32(ulIndex);
            if (--n == 0)
                return -1;
        }
    }
    // The rest of this home's entries are in the overflow.
    const auto* pOverflow = ENG_fn_pArrayData<OverflowEntry>(&pMap->m_stOverflow);
    for (u32 i = 0; i < pMap->m_stOverflow.m_ulCount; ++i) {
        if (pOverflow[i].ulHome != ulHome)
            continue;
        if (KeyAt(pMap, pOverflow[i].ulIndex) == ulKey)
            return s32(pOverflow[i].ulIndex);
        if (--n == 0)
            return -1;
    }
    return -1;
}

s32 ENG_fn_lIndexMapRemove(u32 ulKey, ENG_st_IndexMap* pMap, u32 ulIndex)
{
    if (!pMap->m_pBuckets)
        return -1;
    const u32 ulHome = HomeOf(pMap, ulKey);
    ENG_st_IndexBucket& home = pMap->m_pBuckets[ulHome];
    u32 n = home.m_ulCount;
    if (n == 0)
        return -1;
    const u32 ulMask = pMap->m_ulBucketCount - 1;
    for (u32 d = 0; d < kMaxDistance; ++d) {
        ENG_st_IndexBucket& b = pMap->m_pBuckets[(ulHome + d) & ulMask];
        for (u32 s = 0; s < kSlotsPerBucket; ++s) {
            const u32 ulSlot = b.m_aulSlots[s];
            if (ulSlot == kIndexMapEmpty || (ulSlot >> kDistanceShift) != d)
                continue;
            if ((ulSlot & kIndexMask) == ulIndex) {
                b.m_aulSlots[s] = kIndexMapEmpty;
                --home.m_ulCount;
                --pMap->m_ulEntryCount;
                return s32(ulIndex);
            }
            if (--n == 0)
                return -1;
        }
    }
    auto* pOverflow = ENG_fn_pArrayData<OverflowEntry>(&pMap->m_stOverflow);
    u32& ulOverflowCount = pMap->m_stOverflow.m_ulCount;
    for (u32 i = 0; i < ulOverflowCount; ++i) {
        if (pOverflow[i].ulHome != ulHome)
            continue;
        if (pOverflow[i].ulIndex == ulIndex) {
            pOverflow[i] = pOverflow[--ulOverflowCount];
            --home.m_ulCount;
            --pMap->m_ulEntryCount;
            return s32(ulIndex);
        }
        if (--n == 0)
            return -1;
    }
    return -1;
}
