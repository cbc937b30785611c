// The particle vertex rings and the draw-key sorts.
//
// The rings are the per-frame vertex storage of the particle effects: four
// sets of a point buffer and a quad buffer, one set a frame, each locked
// whole with no-overwrite and never discarded, so the device may still read
// the sets of the last three frames while this one is written.
//
// The sorts order the scene pass's and the shadow passes' lists of visuals
// by their draw-key word: four byte passes through one scratch list.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <cstddef>
#include <cstring>
#include <utility>

REN_st_DynamicRings REN_g_stDynamicRings = {};
ENG_st_Array REN_g_stSortScratch;

namespace {

constexpr u32 kPointBufferSize = 2048;
constexpr u32 kInitialEntries = 32;

GDRV_st_Buffer* MakeRingBuffer(GDRV_cl_Driver* poDriver, u32 ulSize)
{
    IDirect3DVertexBuffer9* pBuffer =
        poDriver->hCreateVertexBuffer(GDRV_C_ulVertexDynamic | GDRV_C_ulVertexWriteOnly, ulSize);
    // A buffer the device refuses leaves its slot empty: the lock of that
    // set answers false and the frame's particles find no room.
    return GDRV_fn_pstNewVertexBufferObject(pBuffer, ulSize, GDRV_C_ucBufferDynamic | GDRV_C_ucBufferShared);
}

void UnlockBuffer(GDRV_st_Buffer* pstBuffer)
{
    static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer)->Unlock();
}

u32 DrawKey(const void* pRecord)
{
    return static_cast<const GAO_st_Visual*>(pRecord)->m_ulDrawKey;
}

// Largest first as an ascending unsigned key: 1/x for positive x (its
// bit pattern orders as the float does), the largest finite float for
// everything at most 0, so those follow the positive values in input order.
u32 ReciprocalKey(const void* pRecord)
{
    f32 x;
    const u32 ulBits = DrawKey(pRecord);
    std::memcpy(&x, &ulBits, sizeof x);
    if (!(x > 0.0f))
        return 0x7F7FFFFFu;
    const f32 r = 1.0f / x;
    u32 ulKey;
    std::memcpy(&ulKey, &r, sizeof ulKey);
    return ulKey;
}

template <u32 (*Key)(const void*)>
void Pass(u32 ulCount, void* const* ppSource, void** ppDestination, u32 ulShift)
{
    u32 aulCounts[256] = {};
    for (u32 i = 0; i < ulCount; ++i)
        ++aulCounts[(Key(ppSource[i]) >> ulShift) & 255];
    u32 ulSum = 0;
    for (u32& ulSlot : aulCounts) {
        const u32 ulHere = ulSlot;
        ulSlot = ulSum;
        ulSum += ulHere;
    }
    for (u32 i = 0; i < ulCount; ++i)
        ppDestination[aulCounts[(Key(ppSource[i]) >> ulShift) & 255]++] = ppSource[i];
}

// The engine's pointer-array reserve: the count rounded up to 4.
bool ReservePointers(ENG_st_Array* pArray, u32 ulCount)
{
    return ENG_fn_bArrayResize(pArray, sizeof(void*), (ulCount + 3) & ~3u);
}

template <void (*RunPass)(u32, void* const*, void**, u32)>
void Sort(ENG_st_Array* pList)
{
    if (!pList)
        return;
    const u32 n = pList->m_ulCount;
    if (n > REN_g_stSortScratch.m_ulCapacity && !ReservePointers(&REN_g_stSortScratch, n))
        return;  // no room to sort in: the list stays as it was
    REN_g_stSortScratch.m_ulCount = n;
    if (n == 0)
        return;
    auto** ppList = static_cast<void**>(pList->m_pData);
    auto** ppScratch = static_cast<void**>(REN_g_stSortScratch.m_pData);
    RunPass(n, ppList, ppScratch, 0);
    RunPass(n, ppScratch, ppList, 8);
    RunPass(n, ppList, ppScratch, 16);
    RunPass(n, ppScratch, ppList, 24);
}

// The effect passes draw the set that Special FX wrote this frame.
static_assert(sizeof(REN_st_EffectRingEntry) == sizeof(REN_st_RingDrawEntry) &&
              offsetof(REN_st_EffectRingEntry, m_ulQuadCount) == offsetof(REN_st_RingDrawEntry, m_ulQuadCount) &&
              offsetof(REN_st_EffectRingEntry, m_pOwner) == offsetof(REN_st_RingDrawEntry, m_pOwner));
void CurrentRingSet(REN_st_EffectRingSet* pstSet)
{
    const REN_st_DynamicRings& st = REN_g_stDynamicRings;
    const u32 ulSet = st.m_ulSetIndex & 3;
    pstSet->m_pstPoints = st.m_apstPointBuffers[ulSet];
    pstSet->m_pstQuads = st.m_apstQuadBuffers[ulSet];
    pstSet->m_pstEntries = ENG_fn_pArrayData<const REN_st_EffectRingEntry>(&st.m_DrawEntries);
    pstSet->m_ulEntryCount = pstSet->m_pstEntries ? st.m_DrawEntries.m_ulCount : 0;
}

}  // namespace

void REN_fn_vCreateDynamicRings(u32 ulQuadBufferSize)
{
    REN_fn_vSetEffectRingSource(&CurrentRingSet);
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return;
    REN_fn_vReleaseDynamicRings();  // made twice, the first set would be lost
    REN_st_DynamicRings& st = REN_g_stDynamicRings;
    st.m_ulQuadBufferSize = (ulQuadBufferSize + 7) & ~7u;
    st.m_ulPointBufferSize = kPointBufferSize;
    st.m_ulSetIndex = 0;
    for (u32 i = 0; i < 4; ++i) {
        st.m_apstPointBuffers[i] = MakeRingBuffer(poDriver, st.m_ulPointBufferSize);
        st.m_apstQuadBuffers[i] = MakeRingBuffer(poDriver, st.m_ulQuadBufferSize);
    }
    st.m_lPointStart = 0;
    st.m_lQuadStart = 0;
    st.m_DrawEntries = {};
    // An entry holds its owner's pointer: the room is counted in whole
    // entries, not in the 20 bytes the entries take with 32-bit pointers.
    ENG_fn_bArrayResize(&st.m_DrawEntries, sizeof(REN_st_RingDrawEntry), kInitialEntries);
}

void REN_fn_vReleaseDynamicRings()
{
    REN_st_DynamicRings& st = REN_g_stDynamicRings;
    // Each slot is cleared as its buffer goes, so that a second release (the
    // graphics close after a device loss that was never restored) finds
    // nothing to drop.
    for (u32 i = 0; i < 4; ++i) {
        for (GDRV_st_Buffer** ppst : {&st.m_apstPointBuffers[i], &st.m_apstQuadBuffers[i]}) {
            if (*ppst)
                GDRV_fn_vReleaseBuffer(*ppst);
            *ppst = nullptr;
        }
    }
    st.m_pPointBase = nullptr;
    st.m_pQuadBase = nullptr;
    ENG_fn_bArrayResize(&st.m_DrawEntries, sizeof(REN_st_RingDrawEntry), 0);
}

bool REN_fn_bLockDynamicRings(REN_st_DynamicRings* pst)
{
    if (!pst)
        return false;
    pst->m_lPointCursor = pst->m_lPointStart;
    pst->m_lQuadCursor = pst->m_lQuadStart;
    const u32 ulSet = pst->m_ulSetIndex & 3;
    GDRV_st_Buffer* pstQuad = pst->m_apstQuadBuffers[ulSet];
    GDRV_st_Buffer* pstPoint = pst->m_apstPointBuffers[ulSet];
    void* pQuad = nullptr;
    void* pPoint = nullptr;
    const bool bQuad = GDRV_fn_bLockBuffer(pstQuad, &pQuad, 0, 0, GDRV_C_ulLockNoOverwrite);
    const bool bPoint = bQuad && GDRV_fn_bLockBuffer(pstPoint, &pPoint, 0, 0, GDRV_C_ulLockNoOverwrite);
    if (bQuad && bPoint) {
        pst->m_pQuadBase = static_cast<u8*>(pQuad);
        pst->m_pPointBase = static_cast<u8*>(pPoint);
        pst->m_lPointEnd = static_cast<s32>(pst->m_ulPointBufferSize);
        pst->m_lQuadEnd = static_cast<s32>(pst->m_ulQuadBufferSize);
        return true;
    }
    pst->m_pPointBase = nullptr;
    pst->m_pQuadBase = nullptr;
    pst->m_lPointCursor = -1;
    pst->m_lQuadCursor = -1;
    pst->m_lPointEnd = 0;
    pst->m_lQuadEnd = 0;
    if (bQuad)
        UnlockBuffer(pstQuad);
    return false;
}

void REN_fn_vRemoveRingEntriesOf(const void* pOwner)
{
    ENG_st_Array& a = REN_g_stDynamicRings.m_DrawEntries;
    auto* pst = ENG_fn_pArrayData<REN_st_RingDrawEntry>(&a);
    u32 i = 0;
    while (i < a.m_ulCount) {
        if (pst[i].m_pOwner == pOwner) {
            --a.m_ulCount;
            pst[i] = pst[a.m_ulCount];
            continue;  // the moved entry is examined in its new place
        }
        ++i;
    }
}

void REN_fn_vRadixPass(u32 ulCount, void* const* ppSource, void** ppDestination, u32 ulShift)
{
    Pass<DrawKey>(ulCount, ppSource, ppDestination, ulShift);
}

void REN_fn_vRadixPassReciprocal(u32 ulCount, void* const* ppSource, void** ppDestination, u32 ulShift)
{
    Pass<ReciprocalKey>(ulCount, ppSource, ppDestination, ulShift);
}

void REN_fn_vRadixSortDrawKeys(ENG_st_Array* pList)
{
    Sort<REN_fn_vRadixPass>(pList);
}

void REN_fn_vRadixSortDescending(ENG_st_Array* pList)
{
    Sort<REN_fn_vRadixPassReciprocal>(pList);
}

void REN_fn_vDropLeadingEntries(REN_st_ViewSlot* pst, u32 n)
{
    if (!pst || n == 0)
        return;
    // The remaining count is kept whole: cutting it to 16 bits would lose
    // entries of a long list.
    for (auto [pArray, ulSize] : {std::pair{&pst->m_Visuals, u32(sizeof(void*))}, std::pair{&pst->m_Handles, 4u}}) {
        const u32 ulDrop = n < pArray->m_ulCount ? n : pArray->m_ulCount;
        const u32 m = pArray->m_ulCount - ulDrop;
        auto* pucData = static_cast<u8*>(pArray->m_pData);
        if (m)
            std::memmove(pucData, pucData + size_t(ulDrop) * ulSize, size_t(m) * ulSize);
        pArray->m_ulCount = m;
    }
}

u32 REN_fn_ulGetSortItemKey(const void* pItem)
{
    return static_cast<const REN_st_SortItem*>(pItem)->m_ulKey;
}
