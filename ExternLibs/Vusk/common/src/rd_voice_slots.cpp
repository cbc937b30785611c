#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include <new>

namespace {

void TakeOut(RD_st_VoiceCache* pCache, sndCListNode* pNode)
{
    pCache->m_ulUsed -= static_cast<RD_st_VoiceSlot*>(pNode->m_pData)->m_ulSize;
    pCache->m_Slots.Remove(pNode);
}

}  // namespace

RD_st_VoiceCache* RD_fn_pCreateVoiceCache(u32 ulCapacity)
{
    void* pMemory = SND_fn_pAlloc(sizeof(RD_st_VoiceCache), alignof(RD_st_VoiceCache));
    if (!pMemory)
        return nullptr;
    auto* pCache = new (pMemory) RD_st_VoiceCache{};
    pCache->m_ulEnabled = 1;
    pCache->m_ulCapacity = ulCapacity;
    return pCache;
}

void RD_fn_vDestroyVoiceCache(RD_st_VoiceCache** ppCache)
{
    RD_st_VoiceCache* pCache = *ppCache;
    if (!pCache)
        return;
    while (sndCListNode* pNode = pCache->m_Slots.GetHead()) {
        auto* pSlot = static_cast<RD_st_VoiceSlot*>(pNode->m_pData);
        TakeOut(pCache, pNode);
        RD_fn_vDestroySlot(&pSlot);
    }
    pCache->~RD_st_VoiceCache();
    SND_fn_vFree(pCache);
    *ppCache = nullptr;
}

DSBufferEx* RD_fn_pNewBufferEx()
{
    void* pMemory = SND_fn_pAlloc(sizeof(DSBufferEx), alignof(DSBufferEx));
    return pMemory ? new (pMemory) DSBufferEx() : nullptr;
}

void RD_fn_vDestroyBufferEx(DSBufferEx** ppBuffer)
{
    if (!*ppBuffer)
        return;
    (*ppBuffer)->~DSBufferEx();
    SND_fn_vFree(*ppBuffer);
    *ppBuffer = nullptr;
}

RD_st_VoiceSlot* RD_fn_pNewSlot(const RD_st_VoiceSlot& stFields)
{
    void* pMemory = SND_fn_pAlloc(sizeof(RD_st_VoiceSlot), alignof(RD_st_VoiceSlot));
    return pMemory ? new (pMemory) RD_st_VoiceSlot(stFields) : nullptr;
}

void RD_fn_vDestroySlot(RD_st_VoiceSlot** ppSlot)
{
    RD_st_VoiceSlot* pSlot = *ppSlot;
    if (!pSlot)
        return;
    RD_fn_vDestroyBufferEx(&pSlot->m_pAttack);
    RD_fn_vDestroyBufferEx(&pSlot->m_pLoop);
    SND_fn_vFree(pSlot);
    *ppSlot = nullptr;
}

u32 RD_fn_ulGetSlotKind(const RD_st_VoiceSlot* pSlot)
{
    const DSBufferEx* pFirst = pSlot->m_pAttack ? pSlot->m_pAttack : pSlot->m_pLoop;
    return pFirst && pFirst->Get3DBuffer() ? RD_C_ulSlotPositioned : RD_C_ulSlotFlat;
}

void RD_fn_vReleaseSlot(RD_st_VoiceCache* pCache, RD_st_VoiceSlot* pSlot, u32 ulUpdateCounter)
{
    if (!pSlot)
        return;
    for (DSBufferEx* pBuffer : {pSlot->m_pAttack, pSlot->m_pLoop})
        if (pBuffer)
            pBuffer->SetCurrentPosition(0);
    pSlot->m_ulInUse = 0;
    if (pSlot->m_ulPreallocated)
        return;
    if (!pCache || !pCache->m_ulEnabled || pSlot->m_ulSize > pCache->m_ulCapacity / 2) {
        RD_fn_vDestroySlot(&pSlot);
        return;
    }
    while (pCache->m_ulCapacity - pCache->m_ulUsed < pSlot->m_ulSize) {
        auto* pOldest = static_cast<RD_st_VoiceSlot*>(pCache->m_Slots.GetTail()->m_pData);
        TakeOut(pCache, pCache->m_Slots.GetTail());
        RD_fn_vDestroySlot(&pOldest);
    }
    pSlot->m_ulAge = ulUpdateCounter;
    sndCListNode* pNode = pCache->m_Slots.AddTail(ulUpdateCounter, pSlot);
    if (!pNode) {
        RD_fn_vDestroySlot(&pSlot);
        return;
    }
    pCache->m_ulUsed += pSlot->m_ulSize;
    sndCListNode* pBefore = pCache->m_Slots.GetHead();
    while (pBefore != pNode && pBefore->m_ulKey > ulUpdateCounter)
        pBefore = pBefore->m_pNext;
    if (pBefore != pNode)
        pCache->m_Slots.MoveBefore(pNode, pBefore);
}

RD_st_VoiceSlot* RD_fn_pTakeCachedSlot(RD_st_VoiceCache* pCache, const _tdstBlockResourceMem* pRes, u32 ulKind)
{
    if (!pCache)
        return nullptr;
    for (sndCListNode* pNode = pCache->m_Slots.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pSlot = static_cast<RD_st_VoiceSlot*>(pNode->m_pData);
        if (pSlot->m_pResource == pRes && RD_fn_ulGetSlotKind(pSlot) == ulKind) {
            TakeOut(pCache, pNode);
            pSlot->m_ulInUse = 1;
            return pSlot;
        }
    }
    return nullptr;
}

void RD_fn_vPurgeResourceSlots(RD_st_VoiceCache* pCache, const _tdstBlockResourceMem* pRes)
{
    if (!pCache)
        return;
    for (sndCListNode* pNode = pCache->m_Slots.GetHead(); pNode;) {
        sndCListNode* pNext = pNode->m_pNext;
        auto* pSlot = static_cast<RD_st_VoiceSlot*>(pNode->m_pData);
        if (pSlot->m_pResource == pRes) {
            TakeOut(pCache, pNode);
            RD_fn_vDestroySlot(&pSlot);
        }
        pNode = pNext;
    }
}
