// The object sound table: its entry pool, object map and lifetime.
#include "engine/sound/snd_object_table.h"

#include <cstring>
#include <new>

#include "engine/foundation/eng_sort.h"
#include "trov/core/trov_memory.h"

// Neither creation nor destruction below touches this pointer, so whoever destroys the table it
// points to has to clear it as well.
SND_st_ObjectSoundTable* g_pstObjectSoundTable = nullptr;

namespace {

constexpr u32 kReservedPairs = 32;
// Up to this many pairs the map is put in order by exchanges, above it by
// the radix sort.
constexpr u32 kSmallSortPairs = 59;
// Marks the end of the free list. Zero cannot serve, because index 0 is a real pool entry.
constexpr u32 kNoFree = 0xFFFFFFFFu;

// Objects live below 4 GB, so their addresses are 32-bit keys.
u32 ObjectKey(const void* pObject)
{
    return static_cast<u32>(reinterpret_cast<uintptr_t>(pObject));
}

// Both sorts order by this key and FindPair's binary search compares the same one; the two must
// stay in step or look-ups would miss pairs.
u32 PairKey(const void* pRecord)
{
    return ObjectKey(static_cast<const SND_st_ObjectSoundPair*>(pRecord)->m_pstObject);
}

SND_st_ObjectSoundPair* Pairs(const SND_st_ObjectSoundTable* pTable)
{
    return ENG_fn_pArrayData<SND_st_ObjectSoundPair>(&pTable->m_stMap);
}

// The index of the object's pair; false when it has none.
bool FindPair(const SND_st_ObjectSoundTable* pTable, const GAO_st_GameObject* pObject, u32* pulIndex)
{
    const SND_st_ObjectSoundPair* p = Pairs(pTable);
    const u32 n = pTable->m_stMap.m_ulCount;
    // An unsorted map is searched from end to end. The binary search below is right only while the
    // map is in key order, so a change to the map has to clear the sorted flag.
    if (!pTable->m_bMapSorted) {
        for (u32 i = 0; i < n; ++i)
            if (p[i].m_pstObject == pObject) {
                *pulIndex = i;
                return true;
            }
        return false;
    }
    const u32 ulKey = ObjectKey(pObject);
    u32 lo = 0;
    u32 hi = n;
    // Finds the first key not below the wanted one. With keys 10, 20, 30, 40 and 30 wanted: mid 2
    // gives hi = 2, mid 0 + 2 / 2 = 1 gives lo = 2, and the pair at 2 is compared.
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (ObjectKey(p[mid].m_pstObject) < ulKey)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < n && p[lo].m_pstObject == pObject) {
        *pulIndex = lo;
        return true;
    }
    return false;
}

}  // namespace

// Answers a complete table or null; when the pool or the map cannot be had, what was already taken
// is given back first.
SND_st_ObjectSoundTable* SND_fn_pstCreateObjectSoundTable()
{
    auto* pTable = new (std::nothrow) SND_st_ObjectSoundTable{};
    if (!pTable)
        return nullptr;
    pTable->m_ulFirstFree = kNoFree;
    pTable->m_pstPool = static_cast<SND_st_ObjectSoundInfo*>(
        ENG_fn_pAlignedAlloc16(SND_C_ulSoundInfoPool * sizeof(SND_st_ObjectSoundInfo)));
    if (!pTable->m_pstPool ||
        !ENG_fn_bArrayResize(&pTable->m_stMap, sizeof(SND_st_ObjectSoundPair), kReservedPairs)) {
        ENG_fn_vAlignedFree16(pTable->m_pstPool);
        delete pTable;
        return nullptr;
    }
    // Zeroed entries read as not in use, so freeing one that was never handed out is refused.
    std::memset(pTable->m_pstPool, 0, SND_C_ulSoundInfoPool * sizeof(SND_st_ObjectSoundInfo));
    return pTable;
}

void SND_fn_vDestroyObjectSoundTable(SND_st_ObjectSoundTable* pTable)
{
    if (!pTable)
        return;
    {
        // The inner block ends the guard before the table is deleted, since a mutex must not be
        // destroyed while locked. The caller must not hold this lock already.
        const std::lock_guard<std::mutex> oGuard(pTable->m_oLock);
        const SND_st_ObjectSoundPair* p = Pairs(pTable);
        for (u32 i = 0; i < pTable->m_stMap.m_ulCount; ++i)
            if (p[i].m_pstInfo)
                SND_fn_vFreeSoundInfo(pTable, p[i].m_pstInfo);
        ENG_fn_vArrayFree(&pTable->m_stMap);
        ENG_fn_vArrayFree(&pTable->m_stKeyedPositions);
        ENG_fn_vAlignedFree16(pTable->m_pstPool);
        pTable->m_pstPool = nullptr;
    }
    delete pTable;
}

void SND_fn_vResetObjectSoundTable(SND_st_ObjectSoundTable* pTable)
{
    if (!pTable)
        return;
    // Clears the tracked positions and the keyed ones only; the object map and the pool entries
    // stay valid.
    pTable->m_ulTrackedCount = 0;
    std::memset(pTable->m_astTracked, 0, sizeof pTable->m_astTracked);
    ENG_fn_vArrayFree(&pTable->m_stKeyedPositions);
}

// Freed entries are used again before untouched ones. A full pool answers null.
SND_st_ObjectSoundInfo* SND_fn_pstNewSoundInfo(SND_st_ObjectSoundTable* pTable)
{
    if (!pTable || !pTable->m_pstPool)
        return nullptr;
    u32 ulIndex = 0;
    if (pTable->m_ulFirstFree != kNoFree) {
        ulIndex = pTable->m_ulFirstFree;
        pTable->m_ulFirstFree = pTable->m_pstPool[ulIndex].m_ulNextFree;
    } else if (pTable->m_ulNeverUsed < SND_C_ulSoundInfoPool) {
        ulIndex = pTable->m_ulNeverUsed++;
    } else {
        return nullptr;
    }
    SND_st_ObjectSoundInfo* pInfo = &pTable->m_pstPool[ulIndex];
    // A reused entry still holds its last owner's data, so it is wiped before it is marked as in
    // use.
    std::memset(pInfo, 0, sizeof *pInfo);
    pInfo->m_ulInUse = 1;
    ++pTable->m_ulPoolInUse;
    return pInfo;
}

void SND_fn_vFreeSoundInfo(SND_st_ObjectSoundTable* pTable, SND_st_ObjectSoundInfo* pInfo)
{
    // Null, a pointer outside the pool and an entry already free are all ignored, so a second free
    // cannot put an entry on the list twice.
    if (!pTable || !pTable->m_pstPool || pInfo < pTable->m_pstPool ||
        pInfo >= pTable->m_pstPool + SND_C_ulSoundInfoPool || !pInfo->m_ulInUse)
        return;
    const u32 ulIndex = static_cast<u32>(pInfo - pTable->m_pstPool);
    pInfo->m_ulInUse = 0;
    --pTable->m_ulPoolInUse;
    // The free list stays in ascending order, so a take gives the lowest index.
    u32* pulLink = &pTable->m_ulFirstFree;
    // Walks the links themselves, so the head needs no special case. With 2 and 7 free and 5
    // coming back, it stops at the link of 2, which holds 7; then 5 points to 7 and 2 to 5.
    while (*pulLink != kNoFree && *pulLink < ulIndex)
        pulLink = &pTable->m_pstPool[*pulLink].m_ulNextFree;
    pInfo->m_ulNextFree = *pulLink;
    *pulLink = ulIndex;
}

// Does not look for an earlier pair of the same object, so the caller must avoid duplicates. The
// new pair goes to the end, which breaks the order until the next sort.
bool SND_fn_bAddObjectSoundPair(SND_st_ObjectSoundTable* pTable, GAO_st_GameObject* pObject,
                                SND_st_ObjectSoundInfo* pInfo)
{
    const SND_st_ObjectSoundPair stPair = {pObject, pInfo};
    if (!pTable || !ENG_fn_pArrayPush(&pTable->m_stMap, sizeof stPair, &stPair))
        return false;
    pTable->m_bMapSorted = false;
    return true;
}

void SND_fn_vRemoveObjectSoundPair(SND_st_ObjectSoundTable* pTable, const GAO_st_GameObject* pObject)
{
    u32 ulIndex = 0;
    if (!pTable || !FindPair(pTable, pObject, &ulIndex))
        return;
    SND_st_ObjectSoundPair* p = Pairs(pTable);
    // The last pair fills the gap, so removal moves one record but loses the order. The pair's
    // info is not returned to the pool here; that is up to the caller.
    p[ulIndex] = p[--pTable->m_stMap.m_ulCount];
    pTable->m_bMapSorted = false;
}

void SND_fn_vSortObjectSoundMap(SND_st_ObjectSoundTable* pTable)
{
    if (!pTable)
        return;
    const u32 n = pTable->m_stMap.m_ulCount;
    // 59 pairs still go to the small sort, 60 to the radix sort. A map of 0 or 1 pairs needs no
    // sort but is marked as sorted too.
    if (n > kSmallSortPairs)
        ENG_fn_vRadixSort(pTable->m_stMap.m_pData, sizeof(SND_st_ObjectSoundPair), n, &PairKey);
    else if (n > 1)
        ENG_fn_vSortByKeySmall(pTable->m_stMap.m_pData, sizeof(SND_st_ObjectSoundPair), n, &PairKey);
    pTable->m_bMapSorted = true;
}

// Null means no table, no object or no pair. The look-up takes no lock of its own.
SND_st_ObjectSoundInfo* SND_fn_pstFindObjectSoundInfo(const SND_st_ObjectSoundTable* pTable,
                                                      const GAO_st_GameObject* pObject)
{
    u32 ulIndex = 0;
    if (!pTable || !pObject || !FindPair(pTable, pObject, &ulIndex))
        return nullptr;
    return Pairs(pTable)[ulIndex].m_pstInfo;
}
