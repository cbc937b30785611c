// Sweep and prune: registration and removal of boxes, the per-frame
// insertion sort of the three end-point lists with pair maintenance, and the
// batch purge of dead end points with the compaction of the entry table.
#include "engine/world/col_broad_phase.h"

#include <array>
#include <cstring>

#include "engine/world/col_module.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr u32 kFirstCapacity = 256;
constexpr u32 kPurgeMinRemovals = 10;
constexpr u32 kPurgeManyRemovals = 50;
constexpr u32 kPurgeFrames = 200;
constexpr u32 kPurgesPerCompaction = 5;

// ---------------------------------------------------------------------------
// Pair matrix: three bits per unordered pair, pair (i, j), i < j, at bit
// (j (j - 1) / 2 + i) x 3. A pair's bits may straddle a byte; the bytes are
// touched one at a time so that the last pair never reads past the matrix.

u32 PairBit(u32 a, u32 b)
{
    const u32 i = a < b ? a : b;
    const u32 j = a < b ? b : a;
    return (j * (j - 1) / 2 + i) * 3;
}

u32 GetBits(const COL_st_BroadPhase* p, u32 a, u32 b)
{
    const u32 ulBit = PairBit(a, b);
    const u32 ulByte = ulBit >> 3;
    const u32 ulShift = ulBit & 7;
    if (ulByte >= p->m_ulPairBytes)
        return 0;
    u32 w = p->m_pucPairs[ulByte];
    if (ulShift > 5 && ulByte + 1 < p->m_ulPairBytes)
        w |= u32(p->m_pucPairs[ulByte + 1]) << 8;
    return (w >> ulShift) & 7;
}

void SetBits(COL_st_BroadPhase* p, u32 a, u32 b, u32 ulBits)
{
    const u32 ulBit = PairBit(a, b);
    const u32 ulByte = ulBit >> 3;
    const u32 ulShift = ulBit & 7;
    if (ulByte >= p->m_ulPairBytes)
        return;
    const u32 ulMask = 7u << ulShift;
    const u32 ulValue = (ulBits & 7) << ulShift;
    p->m_pucPairs[ulByte] = u8((p->m_pucPairs[ulByte] & ~ulMask) | ulValue);
    if (ulShift > 5 && ulByte + 1 < p->m_ulPairBytes)
        p->m_pucPairs[ulByte + 1] = u8((p->m_pucPairs[ulByte + 1] & ~(ulMask >> 8)) | (ulValue >> 8));
}

// Smallest power of two above capacity x (capacity - 1) x 3 / 16 bytes.
u32 PairBytesFor(u32 ulCapacity)
{
    const u64 ullNeed = u64(ulCapacity) * (ulCapacity ? ulCapacity - 1 : 0) * 3 / 16;
    u64 ullSize = 1;
    while (ullSize <= ullNeed)
        ullSize <<= 1;
    return u32(ullSize);
}

// ---------------------------------------------------------------------------
// Entries and objects.

GAO_st_GameObject* ObjectOf(const COL_st_BroadPhase* p, u32 ulEntry)
{
    return GAO_fn_pstGetStoreObject(p->m_astEntries[ulEntry].m_uwObject);
}

f32 Component(const MTH_st_Vector3& v, u32 ulAxis)
{
    return ulAxis == 0 ? v.x : ulAxis == 1 ? v.y : v.z;
}

f32 EndpointValue(const COL_st_BroadPhase* p, u16 uwCode, u32 ulAxis)
{
    const GEO_st_Box& b = p->m_astEntries[uwCode >> 1].m_stBox;
    return Component((uwCode & 1) ? b.m_stMax : b.m_stMin, ulAxis);
}

// Begin (bBegin) or end of a three-axis overlap: each notified entry's
// object hears of the other, the higher entry index first.
void Notify(COL_st_BroadPhase* p, u32 a, u32 b, bool bBegin)
{
    const u32 ulFirst = a > b ? a : b;
    const u32 ulSecond = a > b ? b : a;
    for (u32 ulEntry : {ulFirst, ulSecond}) {
        if (!p->m_astEntries[ulEntry].m_ucNotify)
            continue;
        GAO_st_GameObject* pObject = ObjectOf(p, ulEntry);
        GAO_st_GameObject* pOther = ObjectOf(p, ulEntry == ulFirst ? ulSecond : ulFirst);
        if (!pObject || !pOther)
            continue;
        if (bBegin)
            GAO_fn_lAddToOverlapList(pObject, pOther);
        else
            GAO_fn_vRemoveFromOverlapList(pOther, pObject);
    }
}

// Writes a pair's bits and reports a change of its three-axis overlap.
void ChangeBits(COL_st_BroadPhase* p, u32 a, u32 b, u32 ulBits)
{
    const u32 ulOld = GetBits(p, a, b);
    if (ulOld == ulBits)
        return;
    SetBits(p, a, b, ulBits);
    if (ulBits == COL_C_ulPairOverlaps)
        Notify(p, a, b, true);
    else if (ulOld == COL_C_ulPairOverlaps)
        Notify(p, a, b, false);
}

void MarkAxis(COL_st_BroadPhase* p, u32 a, u32 b, u32 ulAxis)
{
    ChangeBits(p, a, b, GetBits(p, a, b) | (1u << ulAxis));
}

// ---------------------------------------------------------------------------
// Arrays.

// Reallocates the scratch array and the pair matrix for ulCapacity entries;
// pair bytes beyond the kept ones are zeroed. False (nothing changed) when
// the memory cannot be had.
bool Resize(COL_st_BroadPhase* p, u32 ulCapacity, u32 ulPairBytes, u32 ulKeepPairBytes)
{
    auto* pucScratch = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulCapacity));
    auto* pucPairs = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulPairBytes));
    if (!pucScratch || !pucPairs) {
        ENG_fn_vAlignedFree16(pucScratch);
        ENG_fn_vAlignedFree16(pucPairs);
        return false;
    }
    std::memset(pucScratch, 0, ulCapacity);
    const u32 ulKeep = ulKeepPairBytes < ulPairBytes ? ulKeepPairBytes : ulPairBytes;
    if (ulKeep)
        std::memcpy(pucPairs, p->m_pucPairs, ulKeep);
    std::memset(pucPairs + ulKeep, 0, ulPairBytes - ulKeep);
    ENG_fn_vAlignedFree16(p->m_pucScratch);
    ENG_fn_vAlignedFree16(p->m_pucPairs);
    p->m_pucScratch = pucScratch;
    p->m_ulScratchCapacity = ulCapacity;
    p->m_pucPairs = pucPairs;
    p->m_ulPairBytes = ulPairBytes;
    return true;
}

bool Grow(COL_st_BroadPhase* p)
{
    u32 ulCapacity = kFirstCapacity;
    if (p->m_ulScratchCapacity) {
        const f32 fGrown = f32(p->m_ulScratchCapacity) * p->m_fGrowth;
        ulCapacity = fGrown > f32(p->m_ulScratchCapacity) ? Trov::FloatToInt<u32>(fGrown) : p->m_ulScratchCapacity;
    }
    return Resize(p, ulCapacity, PairBytesFor(ulCapacity), p->m_ulPairBytes);
}

void FreeArrays(COL_st_BroadPhase* p)
{
    ENG_fn_vAlignedFree16(p->m_pucScratch);
    ENG_fn_vAlignedFree16(p->m_pucPairs);
    p->m_pucScratch = nullptr;
    p->m_pucPairs = nullptr;
    p->m_ulScratchCapacity = 0;
    p->m_ulPairBytes = 0;
}

// ---------------------------------------------------------------------------
// End-point lists.

// First position in [ulLow, ulHigh) whose live end point is greater than
// fValue, so that equal values stay before the new one; ulHigh when none is.
// A probe on a dead end point looks at the nearest live one below it; none
// there (down to ulLow) counts as "not greater".
u32 FindInsertion(const COL_st_SapEndpoint* pList, u32 ulLow, u32 ulHigh, f32 fValue)
{
    while (ulLow < ulHigh) {
        const u32 ulMid = ulLow + (ulHigh - ulLow) / 2;
        u32 ulProbe = ulMid + 1;
        while (ulProbe > ulLow && pList[ulProbe - 1].m_uwCode == COL_C_uwDeadEndpoint)
            --ulProbe;
        const bool bGreater = ulProbe > ulLow && pList[ulProbe - 1].m_fValue > fValue;
        if (bGreater)
            ulHigh = ulMid;
        else
            ulLow = ulMid + 1;
    }
    return ulLow;
}

void InsertAt(COL_st_SapEndpoint* pList, u32 ulCount, u32 ulPosition, u16 uwCode, f32 fValue)
{
    std::memmove(&pList[ulPosition + 1], &pList[ulPosition], (ulCount - ulPosition) * sizeof(*pList));
    pList[ulPosition] = COL_st_SapEndpoint{uwCode, fValue};
}

// Inserts both end points of entry e on one axis and marks the pairs that
// overlap the new interval on it.
void InsertEndpoints(COL_st_BroadPhase* p, u32 ulAxis, u32 e)
{
    COL_st_SapEndpoint* pList = p->m_aastEndpoints[ulAxis];
    const u32 n = p->m_ulEndpointCount;
    const GEO_st_Box& stBox = p->m_astEntries[e].m_stBox;
    u8* pucScratch = p->m_pucScratch;

    const u32 ulMin = FindInsertion(pList, 0, n, Component(stBox.m_stMin, ulAxis));
    InsertAt(pList, n, ulMin, u16(e * 2), Component(stBox.m_stMin, ulAxis));
    // Scratch byte 1: the entry's interval contains the new minimum.
    for (u32 i = 0; i < ulMin; ++i)
        if (pList[i].m_uwCode != COL_C_uwDeadEndpoint)
            pucScratch[pList[i].m_uwCode >> 1] = (pList[i].m_uwCode & 1) ? 0 : 1;
    for (u32 i = 0; i < ulMin; ++i)
        if (pList[i].m_uwCode != COL_C_uwDeadEndpoint && pucScratch[pList[i].m_uwCode >> 1])
            MarkAxis(p, pList[i].m_uwCode >> 1, e, ulAxis);

    const u32 ulMax = FindInsertion(pList, ulMin + 1, n + 1, Component(stBox.m_stMax, ulAxis));
    InsertAt(pList, n + 1, ulMax, u16(e * 2 + 1), Component(stBox.m_stMax, ulAxis));
    for (u32 i = ulMin + 1; i < ulMax; ++i)
        if (pList[i].m_uwCode != COL_C_uwDeadEndpoint) {
            pucScratch[pList[i].m_uwCode >> 1] = 1;
            MarkAxis(p, pList[i].m_uwCode >> 1, e, ulAxis);
        }
}

// Moving end point a passes end point b downwards on the axis.
void ReportExchange(COL_st_BroadPhase* p, u16 uwA, u16 uwB, u32 ulAxis)
{
    const u32 a = uwA >> 1;
    const u32 b = uwB >> 1;
    if (a == b)
        return;
    const u32 ulBits = GetBits(p, a, b);
    const u32 ulAxisBit = 1u << ulAxis;
    // Two minima or two maxima crossing: the intervals share that point.
    // A minimum crossing a maximum: the overlap on this axis flips.
    const bool bSameKind = ((uwA ^ uwB) & 1) == 0;
    ChangeBits(p, a, b, bSameKind ? (ulBits | ulAxisBit) : (ulBits ^ ulAxisBit));
}

void SortAxis(COL_st_BroadPhase* p, u32 ulAxis)
{
    COL_st_SapEndpoint* pList = p->m_aastEndpoints[ulAxis];
    const u32 n = p->m_ulEndpointCount;
    for (u32 i = 0; i < n; ++i) {
        if (pList[i].m_uwCode == COL_C_uwDeadEndpoint)
            continue;
        pList[i].m_fValue = EndpointValue(p, pList[i].m_uwCode, ulAxis);
        u32 ulAt = i;
        for (;;) {
            u32 ulBelow = ulAt;
            while (ulBelow > 0 && pList[ulBelow - 1].m_uwCode == COL_C_uwDeadEndpoint)
                --ulBelow;
            if (ulBelow == 0 || !(pList[ulAt].m_fValue < pList[ulBelow - 1].m_fValue))
                break;
            // Dead end points between the two stay where they are.
            const COL_st_SapEndpoint stMoving = pList[ulAt];
            const COL_st_SapEndpoint stPassed = pList[ulBelow - 1];
            pList[ulBelow - 1] = stMoving;
            pList[ulAt] = stPassed;
            ReportExchange(p, stMoving.m_uwCode, stPassed.m_uwCode, ulAxis);
            ulAt = ulBelow - 1;
        }
    }
}

void MarkDead(COL_st_BroadPhase* p, u32 e)
{
    const u16 uwMin = u16(e * 2);
    const u16 uwMax = u16(e * 2 + 1);
    for (COL_st_SapEndpoint* pList : p->m_aastEndpoints)
        for (u32 i = 0; i < p->m_ulEndpointCount; ++i)
            if (pList[i].m_uwCode == uwMin || pList[i].m_uwCode == uwMax)
                pList[i].m_uwCode = COL_C_uwDeadEndpoint;
}

// Drops the dead end points of the three lists, keeping the live order.
void PurgeLists(COL_st_BroadPhase* p)
{
    u32 ulLive = 0;
    for (COL_st_SapEndpoint* pList : p->m_aastEndpoints) {
        ulLive = 0;
        for (u32 i = 0; i < p->m_ulEndpointCount; ++i)
            if (pList[i].m_uwCode != COL_C_uwDeadEndpoint)
                pList[ulLive++] = pList[i];
    }
    p->m_ulEndpointCount = ulLive;
    p->m_ulRemovalsSincePurge = 0;
    p->m_ulFramesSincePurge = 0;
}

// ---------------------------------------------------------------------------
// Compaction of the entry table (no dead end points left).

void MoveEntry(COL_st_BroadPhase* p, u32 ulOld, u32 ulNew, u16* puwRemap)
{
    p->m_astEntries[ulNew] = p->m_astEntries[ulOld];
    p->m_astEntries[ulOld].m_ucUsed = 0;
    if (GAO_st_GameObject* pObject = ObjectOf(p, ulNew); pObject && pObject->m_pstBounds)
        pObject->m_pstBounds->m_lBroadPhaseIndex = s32(ulNew);
    puwRemap[ulOld] = u16(ulNew);
    for (u32 k = 0; k < ulNew; ++k)
        SetBits(p, k, ulNew, GetBits(p, k, ulOld));
    for (u32 k = ulNew + 1; k < ulOld; ++k)
        SetBits(p, ulNew, k, GetBits(p, k, ulOld));
}

void CompactEntries(COL_st_BroadPhase* p)
{
    const u32 n = p->m_ulEndpointCount / 2;
    if (n == 0) {
        p->m_ulHighWater = 0;
        p->m_ulNextFree = 0;
        FreeArrays(p);
        return;
    }
    if (p->m_ulHighWater == n) {
        p->m_ulPurgesSinceCompaction = 0;
        return;
    }

    std::array<u16, COL_C_ulBroadPhaseEntries> auwRemap;
    for (u32 i = 0; i < COL_C_ulBroadPhaseEntries; ++i)
        auwRemap[i] = u16(i);
    u32 ulFree = 0;
    while (ulFree < COL_C_ulBroadPhaseEntries && p->m_astEntries[ulFree].m_ucUsed)
        ++ulFree;
    u32 ulHighest = p->m_ulHighWater;
    while (ulHighest > 0 && !p->m_astEntries[ulHighest - 1].m_ucUsed)
        --ulHighest;
    while (ulHighest > 0 && ulFree < ulHighest - 1) {
        MoveEntry(p, ulHighest - 1, ulFree, auwRemap.data());
        while (ulHighest > 0 && !p->m_astEntries[ulHighest - 1].m_ucUsed)
            --ulHighest;
        while (ulFree < COL_C_ulBroadPhaseEntries && p->m_astEntries[ulFree].m_ucUsed)
            ++ulFree;
    }
    for (COL_st_SapEndpoint* pList : p->m_aastEndpoints)
        for (u32 i = 0; i < p->m_ulEndpointCount; ++i)
            pList[i].m_uwCode = u16(auwRemap[pList[i].m_uwCode >> 1] * 2 + (pList[i].m_uwCode & 1));

    // The new sizes; the bits beyond the last pair of the n live entries go.
    u32 ulCapacity = 1;
    while (ulCapacity < n)
        ulCapacity <<= 1;
    const u32 ulPairBytes = PairBytesFor(ulCapacity);
    const u32 ulLastBit = n > 1 ? PairBit(n - 2, n - 1) + 3 : 0;
    for (u32 ulBit = ulLastBit; ulBit < p->m_ulPairBytes * 8 && (ulBit & 7); ++ulBit)
        p->m_pucPairs[ulBit >> 3] = u8(p->m_pucPairs[ulBit >> 3] & ~(1u << (ulBit & 7)));
    const u32 ulKeep = (ulLastBit + 7) / 8;
    if (ulKeep < p->m_ulPairBytes)
        std::memset(p->m_pucPairs + ulKeep, 0, p->m_ulPairBytes - ulKeep);
    // Shrinking keeps the old arrays when no new memory can be had: they
    // are larger than needed, which is harmless.
    Resize(p, ulCapacity, ulPairBytes, ulKeep);
    p->m_ulHighWater = n;
    p->m_ulNextFree = n;
    p->m_ulPurgesSinceCompaction = 0;
}

}  // namespace

// ---------------------------------------------------------------------------

COL_st_BroadPhase* COL_fn_pstNewBroadPhase()
{
    auto* p = static_cast<COL_st_BroadPhase*>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_BroadPhase)));
    if (!p)
        return nullptr;
    std::memset(static_cast<void*>(p), 0, sizeof(*p));
    p->m_fGrowth = 2.0f;
    p->m_ulPurgesSinceCompaction = 3;
    return p;
}

void COL_fn_vDestroyBroadPhase(COL_st_BroadPhase* pBroadPhase)
{
    if (!pBroadPhase)
        return;
    FreeArrays(pBroadPhase);
    ENG_fn_vAlignedFree16(pBroadPhase);
}

bool COL_fn_bBroadPhaseHasEntries(const COL_st_BroadPhase* pBroadPhase)
{
    return pBroadPhase && pBroadPhase->m_ulHighWater != 0;
}

bool COL_fn_bIsBroadPhaseDirty(const COL_st_BroadPhase* pBroadPhase)
{
    return pBroadPhase && pBroadPhase->m_ulDirty != 0;
}

void COL_fn_vSetBroadPhaseDirty(COL_st_BroadPhase* pBroadPhase)
{
    if (pBroadPhase)
        pBroadPhase->m_ulDirty = 1;
}

u32 COL_fn_ulGetPairBits(const COL_st_BroadPhase* pBroadPhase, u32 ulA, u32 ulB)
{
    if (!pBroadPhase || ulA == ulB || ulA >= COL_C_ulBroadPhaseEntries || ulB >= COL_C_ulBroadPhaseEntries)
        return 0;
    return GetBits(pBroadPhase, ulA, ulB);
}

void COL_fn_vAddToBroadPhase(COL_st_BroadPhase* p, GAO_st_GameObject* pObject)
{
    if (!p || !pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulBounds) || !pObject->m_pstBounds ||
        (pObject->m_uwStateFlags & GAO_C_uwStateNoBroadPhase) || pObject->m_pstBounds->m_lBroadPhaseIndex != -1)
        return;
    const bool bNotify = (pObject->m_ulIdentityFlags & GAO_C_ulOverlapList) != 0;
    if (bNotify)
        GAO_fn_vClearOverlapList(pObject);
    const u32 e = p->m_ulNextFree;
    if (e >= COL_C_ulBroadPhaseEntries)
        return;
    if (p->m_ulHighWater <= e) {
        if (e + 1 >= p->m_ulScratchCapacity && !Grow(p))
            return;
        p->m_ulHighWater = e + 1;
    }
    // Dead end points stay until a purge; when they leave no room for two
    // more, they go now. Live ones always fit: fewer than 4,096 entries are
    // in use here.
    if (p->m_ulEndpointCount + 2 > COL_C_ulSapEndpoints)
        PurgeLists(p);

    COL_st_ObjectBounds* pBounds = pObject->m_pstBounds;
    pBounds->m_lBroadPhaseIndex = s32(e);
    COL_st_BroadPhaseEntry& stEntry = p->m_astEntries[e];
    stEntry.m_stBox = pBounds->m_stWorldBox;
    stEntry.m_ucUsed = 1;
    stEntry.m_ucNotify = bNotify ? 1 : 0;
    stEntry.m_uwObject = u16(GAO_fn_ulStoreIndex(pObject));
    for (u32 ulAxis = 0; ulAxis < 3; ++ulAxis)
        InsertEndpoints(p, ulAxis, e);
    p->m_ulEndpointCount += 2;
    while (p->m_ulNextFree <= p->m_ulHighWater && p->m_ulNextFree < COL_C_ulBroadPhaseEntries &&
           p->m_astEntries[p->m_ulNextFree].m_ucUsed)
        ++p->m_ulNextFree;
}

bool COL_fn_bRemoveFromBroadPhase(COL_st_BroadPhase* p, GAO_st_GameObject* pObject)
{
    if (!p || !pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulBounds) || !pObject->m_pstBounds ||
        (pObject->m_uwStateFlags & GAO_C_uwStateNoBroadPhase))
        return false;
    const s32 lIndex = pObject->m_pstBounds->m_lBroadPhaseIndex;
    if (lIndex < 0 || u32(lIndex) >= p->m_ulHighWater || !p->m_astEntries[lIndex].m_ucUsed)
        return false;
    const u32 e = u32(lIndex);
    pObject->m_pstBounds->m_lBroadPhaseIndex = -1;
    p->m_astEntries[e].m_ucUsed = 0;
    if (e < p->m_ulNextFree)
        p->m_ulNextFree = e;
    while (p->m_ulHighWater > 0 && !p->m_astEntries[p->m_ulHighWater - 1].m_ucUsed)
        --p->m_ulHighWater;
    for (u32 k = 0; k < p->m_ulHighWater; ++k) {
        if (k == e)
            continue;
        if (GetBits(p, k, e) == COL_C_ulPairOverlaps) {
            GAO_st_GameObject* pOther = ObjectOf(p, k);
            if (pOther && (pOther->m_ulIdentityFlags & GAO_C_ulOverlapList))
                GAO_fn_vRemoveFromOverlapList(pObject, pOther);
        }
        SetBits(p, k, e, 0);
    }
    if (pObject->m_ulIdentityFlags & GAO_C_ulOverlapList)
        GAO_fn_vClearOverlapList(pObject);
    MarkDead(p, e);
    ++p->m_ulRemovalsSincePurge;
    return true;
}

void COL_fn_vUpdateBroadPhaseEntry(s32 lIndex, GAO_st_GameObject* pObject)
{
    COL_st_BroadPhase* p = COL_fn_pstGetBroadPhase();
    if (!p || !pObject || lIndex < 0 || u32(lIndex) >= COL_C_ulBroadPhaseEntries || !pObject->m_pstBounds)
        return;
    COL_st_BroadPhaseEntry& stEntry = p->m_astEntries[lIndex];
    stEntry.m_stBox = pObject->m_pstBounds->m_stWorldBox;
    stEntry.m_ucNotify = (pObject->m_ulIdentityFlags & GAO_C_ulOverlapList) ? 1 : 0;
    p->m_ulDirty = 1;
}

void COL_fn_vUpdateBroadPhase(COL_st_BroadPhase* p)
{
    if (!p)
        return;
    if (p->m_ulRemovalsSincePurge >= kPurgeMinRemovals &&
        (p->m_ulFramesSincePurge > kPurgeFrames || p->m_ulRemovalsSincePurge >= kPurgeManyRemovals)) {
        PurgeLists(p);
        // At or beyond the count: an empty compaction leaves the counter
        // as it is, and the next purge must try again.
        if (++p->m_ulPurgesSinceCompaction >= kPurgesPerCompaction)
            CompactEntries(p);
    }
    ++p->m_ulFramesSincePurge;
    if (!p->m_ulDirty)
        return;
    p->m_ulDirty = 0;
    for (u32 ulAxis = 0; ulAxis < 3; ++ulAxis)
        SortAxis(p, ulAxis);
}

void COL_fn_vForEachOverlap(COL_st_BroadPhase* p, s32 lIndex, void (*pfn)(GAO_st_GameObject* pOther, void* pContext),
                            void* pContext)
{
    if (!p || !pfn || lIndex < 0 || u32(lIndex) >= p->m_ulHighWater)
        return;
    for (u32 k = 0; k < p->m_ulHighWater; ++k)
        if (k != u32(lIndex) && p->m_astEntries[k].m_ucUsed && GetBits(p, k, u32(lIndex)) == COL_C_ulPairOverlaps)
            if (GAO_st_GameObject* pOther = ObjectOf(p, k))
                pfn(pOther, pContext);
}
