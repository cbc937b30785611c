/*
 * Makes, caches and destroys voice slots, each holding the attack and loop buffers of one sample.
 * A new slot is made in steps: RD_fn_pBeginSlot works out the sizes and finds the data, then
 * RD_fn_ulStepSlot is called until it stops answering 2, a loop that RD_fn_pMakeSlot runs in one
 * go. RD_fn_vReleaseSlot rewinds a slot and may put it in the cache, where RD_fn_pTakeCachedSlot
 * finds it again for the same sample and kind. The cache's m_ulUsed must equal the summed sizes of
 * the listed slots, so slots leave the list through TakeOut.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include "ExternLibs/Vusk/common/src/rd_sound3d_internal.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <cstdio>
#include <new>

namespace {

// The size is read through the node, so it is subtracted before the node is removed. The slot
// itself is not destroyed and passes to the caller.
void TakeOut(RD_st_VoiceCache* pCache, sndCListNode* pNode)
{
    pCache->m_ulUsed -= static_cast<RD_st_VoiceSlot*>(pNode->m_pData)->m_ulSize;
    pCache->m_Slots.Remove(pNode);
}

// The device's own line says what it refused; this one says for which sample.
void SayMakingFailed(const _tdstBlockResourceMem* pRes)
{
    char szText[96];
    std::snprintf(szText, sizeof szText, "An error occured while creating DSBufferEx for sample 0x%08X.",
                  pRes ? pRes->m_ulEditorId : 0u);
    SND_fn_vDisplayError(8, szText);
}

}  // namespace

// The capacity is in bytes of sample data. With a capacity of 0, RD_fn_vReleaseSlot destroys slots
// that have bytes rather than keeping them. Answers null when memory runs out.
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

// Destroys the slots in the list along with the cache. Slots in use or preallocated are not in it,
// so whoever holds them must destroy them.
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

// The object is built in memory from SND_fn_pAlloc, so it must go through RD_fn_vDestroyBufferEx
// and not through delete.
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

// Copies the fields, buffer pointers included, so a slot that is made takes over the buffers. On
// null they still belong to the caller.
RD_st_VoiceSlot* RD_fn_pNewSlot(const RD_st_VoiceSlot& stFields)
{
    void* pMemory = SND_fn_pAlloc(sizeof(RD_st_VoiceSlot), alignof(RD_st_VoiceSlot));
    return pMemory ? new (pMemory) RD_st_VoiceSlot(stFields) : nullptr;
}

// Does not touch any list: a cached slot must go through TakeOut first, or the cache would keep a
// pointer to freed memory.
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

// One buffer is enough to tell, since a slot's two buffers are made with the same 3D setting. A
// slot with no buffers counts as flat.
u32 RD_fn_ulGetSlotKind(const RD_st_VoiceSlot* pSlot)
{
    const DSBufferEx* pFirst = pSlot->m_pAttack ? pSlot->m_pAttack : pSlot->m_pLoop;
    return pFirst && pFirst->Get3DBuffer() ? RD_C_ulSlotPositioned : RD_C_ulSlotFlat;
}

void RD_fn_vReleaseSlot(RD_st_VoiceCache* pCache, RD_st_VoiceSlot* pSlot, u32 ulUpdateCounter)
{
    if (!pSlot)
        return;
    // Rewound here, so that a slot taken from the cache later starts at its first byte.
    for (DSBufferEx* pBuffer : {pSlot->m_pAttack, pSlot->m_pLoop})
        if (pBuffer)
            pBuffer->SetCurrentPosition(0);
    pSlot->m_ulInUse = 0;
    // A preallocated slot stays with its holder: it is neither cached nor destroyed.
    if (pSlot->m_ulPreallocated)
        return;
    // A slot larger than half the cache would push out too much to be worth keeping. With a
    // capacity of 1000, a slot of 500 is kept and one of 501 is destroyed.
    if (!pCache || !pCache->m_ulEnabled || pSlot->m_ulSize > pCache->m_ulCapacity / 2) {
        RD_fn_vDestroySlot(&pSlot);
        return;
    }
    // Drops slots from the tail, the oldest, until the new one fits. With 1000 bytes of capacity,
    // 800 used and a slot of 300, dropping a tail of 250 leaves 450 free and the loop ends. It
    // ends before the list is empty of a tail to read, because an empty cache has room for the at
    // most half-capacity slot.
    while (pCache->m_ulCapacity - pCache->m_ulUsed < pSlot->m_ulSize) {
        auto* pOldest = static_cast<RD_st_VoiceSlot*>(pCache->m_Slots.GetTail()->m_pData);
        TakeOut(pCache, pCache->m_Slots.GetTail());
        RD_fn_vDestroySlot(&pOldest);
    }
    pSlot->m_ulAge = ulUpdateCounter;
    sndCListNode* pNode = pCache->m_Slots.AddTail(ulUpdateCounter, pSlot);
    // The cache could not take the slot and the caller has given it up, so it is destroyed.
    // m_ulUsed is raised only after this point and needs no correction.
    if (!pNode) {
        RD_fn_vDestroySlot(&pSlot);
        return;
    }
    pCache->m_ulUsed += pSlot->m_ulSize;
    // Keeps the list newest first, which the dropping from the tail relies on. With keys 9, 7, 4
    // and a new 7, the new node goes before the old 7; a key below all others stays at the tail.
    sndCListNode* pBefore = pCache->m_Slots.GetHead();
    while (pBefore != pNode && pBefore->m_ulKey > ulUpdateCounter)
        pBefore = pBefore->m_pNext;
    if (pBefore != pNode)
        pCache->m_Slots.MoveBefore(pNode, pBefore);
}

// Finds the most recently released match, as the list is newest first. The slot leaves the cache,
// so a purge no longer reaches it and the caller holds it until RD_fn_vReleaseSlot.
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

namespace {

template <class F>
void PurgeSlots(RD_st_VoiceCache* pCache, F&& fnMatches)
{
    if (!pCache)
        return;
    for (sndCListNode* pNode = pCache->m_Slots.GetHead(); pNode;) {
        // Read first, because the node is gone once TakeOut has run.
        sndCListNode* pNext = pNode->m_pNext;
        auto* pSlot = static_cast<RD_st_VoiceSlot*>(pNode->m_pData);
        if (fnMatches(pSlot)) {
            TakeOut(pCache, pNode);
            RD_fn_vDestroySlot(&pSlot);
        }
        pNode = pNext;
    }
}

}  // namespace

void RD_fn_vPurgeResourceSlots(RD_st_VoiceCache* pCache, const _tdstBlockResourceMem* pRes)
{
    PurgeSlots(pCache, [pRes](const RD_st_VoiceSlot* pSlot) { return pSlot->m_pResource == pRes; });
}

// Reads the data word through each slot's resource, so the resources of cached slots must still be
// valid here. RD_fn_vPurgeResourceSlots only compares pointers. An entry of 0 matches nothing.
void RD_fn_vPurgeDataSlots(RD_st_VoiceCache* pCache, u32 ulDataEntry)
{
    PurgeSlots(pCache, [ulDataEntry](const RD_st_VoiceSlot* pSlot) {
        return ulDataEntry && SND_fn_ulResourceWord(pSlot->m_pResource, SND_C_ulSampleDataOffset) == ulDataEntry;
    });
}

void RD_fn_vPurgeCachedVoices(u32 ulDataEntry)
{
    RDSound3D* pRenderer = RDSound3D::GetSingleton();
    RD_fn_vPurgeDataSlots(pRenderer ? pRenderer->GetVoiceCacheToFill() : nullptr, ulDataEntry);
}

// ---- making a slot ----

struct RD_st_SlotMaking {
    // Taken in this order. A part with no bytes skips its write step, so a sample without a loop
    // goes from E_Loop straight to E_Done.
    enum Step : u32 { E_Attack, E_AttackWrite, E_Loop, E_LoopWrite, E_Done };
    _tdstBlockResourceMem* m_pRes;
    u32 m_ulPreallocated;
    u32 m_b3D;
    // Null when the data held is too short for both writes, which makes the next step fail.
    const u8* m_pData;
    u32 m_ulAttackBytes;  // written to the attack buffer
    u32 m_ulLoopBytes;
    // The bytes charged to the cache. The attack buffer's run-on is not counted in it.
    u32 m_ulSlotSize;
    Step m_eStep;
    DSBufferEx* m_pAttack;
    DSBufferEx* m_pLoop;
    // Set only while a write is in progress; one write runs at a time.
    DSBufferWrite* m_pWrite;
};

DSBufferEx* RD_fn_pMakeSampleBuffer(const _tdstBlockResourceMem* pRes, u32 b3D, u32 ulBytes)
{
    u32 ulChannels = 0, ulFrequency = 0;
    RD_fn_vGetSampleFormat(pRes, &ulChannels, &ulFrequency);
    // Direct Sound refuses pan control together with 3D control, so a positioned buffer goes
    // without it and RD_fn_vApplyParams sets no pan on it.
    const u32 ulFlags = (b3D ? DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME
                             : DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME) |
                        DSBCAPS_GETCURRENTPOSITION2 | (RDSound3D::IsOptimisationDisabled() ? 0 : DSBCAPS_LOCDEFER);
    IDirectSoundBuffer* pBuffer = RD_fn_pCreateSoundBuffer(ulChannels, ulFrequency, ulFlags, ulBytes);
    DSBufferEx* pEx = pBuffer ? RD_fn_pNewBufferEx() : nullptr;
    // Its failed calls name the sample: a voice's buffer is asked at every
    // update, and said once for the sample.
    if (pEx)
        pEx->SetSampleId(pRes->m_ulEditorId);
    if (!pEx || !pEx->Attach(pBuffer, b3D, RD_fn_bIsEaxAvailable())) {
        // Without a DSBufferEx nothing else holds the new buffer, so it is released here. Once
        // Attach has been called, that is left to the DSBufferEx.
        if (pBuffer && !pEx)
            pBuffer->Release();
        RD_fn_vDestroyBufferEx(&pEx);
        return nullptr;
    }
    pEx->SetReverbSend(RD_fn_ulGetSampleReverbWord(pRes));
    return pEx;
}

namespace {

// A buffer of that size for the sample with its write begun; false (with
// nothing left) when any part fails.
bool BeginBuffer(RD_st_SlotMaking* pMaking, DSBufferEx** ppBuffer, const u8* pData, u32 ulBytes)
{
    *ppBuffer = RD_fn_pMakeSampleBuffer(pMaking->m_pRes, pMaking->m_b3D, ulBytes);
    if (!*ppBuffer)
        return false;
    DSBufferWrite* pWrite = (*ppBuffer)->BeginWrite(pData, ulBytes);
    // BeginWrite answers -1 on failure. *ppBuffer stays set then, and RD_fn_vAbandonSlot destroys
    // it.
    if (pWrite == reinterpret_cast<DSBufferWrite*>(static_cast<intptr_t>(-1)))
        return false;
    pMaking->m_pWrite = pWrite;
    return true;
}

// 1 failed, 2 in progress, 3 written.
u32 PollBuffer(RD_st_SlotMaking* pMaking)
{
    const u32 ulAnswer = DSBufferEx::PollWrite(pMaking->m_pWrite);
    // Any answer but 2 ends the write. The pointer is cleared so that RD_fn_vAbandonSlot frees
    // only a write still in progress.
    if (ulAnswer != 2)
        pMaking->m_pWrite = nullptr;
    return ulAnswer == 0 ? 1 : ulAnswer;
}

}  // namespace

RD_st_SlotMaking* RD_fn_pBeginSlot(_tdstBlockResourceMem* pRes, u32 ulPreallocated, u32 ulPositioned)
{
    void* pMemory = SND_fn_pAlloc(sizeof(RD_st_SlotMaking), alignof(RD_st_SlotMaking));
    if (!pMemory)
        return nullptr;
    auto* pMaking = new (pMemory) RD_st_SlotMaking{};
    pMaking->m_pRes = pRes;
    pMaking->m_ulPreallocated = ulPreallocated;
    pMaking->m_eStep = RD_st_SlotMaking::E_Attack;
    const bool bMono = RD_fn_ulGetSampleChannels(pRes) == 1;
    const bool bFlatMode = SND_fn_ulResourceWord(pRes, SND_C_ulSampleModeOffset) == SND_C_ulSampleMode2D;
    // Only a mono sample can be positioned: when the caller asks for it, or when the sample's own
    // mode is not 2D. A stereo sample stays flat even if ulPositioned is set.
    pMaking->m_b3D = bMono && (ulPositioned || !bFlatMode) ? 1 : 0;
    const u32 ulTotal = SND_fn_ulResourceWord(pRes, SND_C_ulSampleTotalSizeOffset);
    const u32 ulAttack = SND_fn_ulResourceWord(pRes, SND_C_ulSampleAttackSizeOffset);
    if (RD_fn_ulGetSampleLoopFlag(pRes)) {
        pMaking->m_ulLoopBytes = ulTotal > ulAttack ? ulTotal - ulAttack : 0;
        if (ulAttack) {
            // The attack buffer runs on into the loop data, so that the switch
            // made up to a mixer step after the attack's end misses nothing.
            const u64 ullRunOn = ulAttack + static_cast<u64>(SND_fn_ulResourceWord(pRes, SND_C_ulSampleBytesPerSecondOffset)) / 5;
            // With a total of 100000, an attack of 30000 and 50000 bytes per second, the run-on is
            // 10000: the attack buffer gets 40000 bytes, the loop 70000, and the slot counts
            // 100000. The sum is made in 64 bits so that it cannot wrap before it is held to the
            // total.
            pMaking->m_ulAttackBytes = ullRunOn < ulTotal ? static_cast<u32>(ullRunOn) : ulTotal;
        }
        pMaking->m_ulSlotSize = ulAttack + pMaking->m_ulLoopBytes;
    } else {
        pMaking->m_ulAttackBytes = ulTotal;
        pMaking->m_ulSlotSize = ulTotal;
    }
    // Both writes must find their bytes; otherwise the first step fails.
    u32 ulHeld = 0;
    const u8* pData =
        SND_fn_pGetAtomicData(SND_fn_ulResourceWord(pRes, SND_C_ulSampleDataOffset), &ulHeld);
    const u64 ullNeeded = pMaking->m_ulLoopBytes ? static_cast<u64>(ulAttack) + pMaking->m_ulLoopBytes
                                                 : pMaking->m_ulAttackBytes;
    pMaking->m_pData = pData && ulHeld >= ullNeeded && ulHeld >= pMaking->m_ulAttackBytes ? pData : nullptr;
    return pMaking;
}

// Valid at any step, and also the clean-up after success, when the buffer pointers have been
// cleared beforehand.
void RD_fn_vAbandonSlot(RD_st_SlotMaking* pMaking)
{
    if (!pMaking)
        return;
    if (pMaking->m_pWrite)
        SND_fn_vFree(pMaking->m_pWrite);
    RD_fn_vDestroyBufferEx(&pMaking->m_pAttack);
    RD_fn_vDestroyBufferEx(&pMaking->m_pLoop);
    SND_fn_vFree(pMaking);
}

// Does at most one step a call. Answers 1 for failed, 2 for call again and 3 for done, with the
// slot in *ppSlot. After 1 or 3 pMaking has been freed and must not be used again.
u32 RD_fn_ulStepSlot(RD_st_SlotMaking* pMaking, RD_st_VoiceSlot** ppSlot)
{
    using Step = RD_st_SlotMaking::Step;
    bool bFailed = !pMaking->m_pData;
    const u32 ulAttackSize = SND_fn_ulResourceWord(pMaking->m_pRes, SND_C_ulSampleAttackSizeOffset);
    switch (bFailed ? Step::E_Done : pMaking->m_eStep) {
    case Step::E_Attack:
        if (pMaking->m_ulAttackBytes == 0)
            pMaking->m_eStep = Step::E_Loop;
        else if (BeginBuffer(pMaking, &pMaking->m_pAttack, pMaking->m_pData, pMaking->m_ulAttackBytes))
            pMaking->m_eStep = Step::E_AttackWrite;
        else
            bFailed = true;
        break;
    case Step::E_AttackWrite:
    case Step::E_LoopWrite:
        switch (PollBuffer(pMaking)) {
        case 1:
            bFailed = true;
            break;
        case 3:
            pMaking->m_eStep = pMaking->m_eStep == Step::E_AttackWrite ? Step::E_Loop : Step::E_Done;
            break;
        default:
            break;
        }
        break;
    case Step::E_Loop:
        // The loop's data starts right after the attack proper, not after the run-on, so the
        // run-on's bytes are in both buffers.
        if (pMaking->m_ulLoopBytes == 0)
            pMaking->m_eStep = Step::E_Done;
        else if (BeginBuffer(pMaking, &pMaking->m_pLoop, pMaking->m_pData + ulAttackSize, pMaking->m_ulLoopBytes))
            pMaking->m_eStep = Step::E_LoopWrite;
        else
            bFailed = true;
        break;
    case Step::E_Done:
        break;
    }
    if (bFailed) {
        SayMakingFailed(pMaking->m_pRes);
        RD_fn_vAbandonSlot(pMaking);
        return 1;
    }
    if (pMaking->m_eStep != Step::E_Done)
        return 2;
    *ppSlot = RD_fn_pNewSlot({0, pMaking->m_ulPreallocated, pMaking->m_ulSlotSize, 0, pMaking->m_pRes,
                              pMaking->m_pAttack, pMaking->m_pLoop});
    if (!*ppSlot) {
        SayMakingFailed(pMaking->m_pRes);
        RD_fn_vAbandonSlot(pMaking);
        return 1;
    }
    // The slot holds the buffers now. Left set, they would be destroyed under it by the clean-up.
    pMaking->m_pAttack = pMaking->m_pLoop = nullptr;
    RD_fn_vAbandonSlot(pMaking);
    return 3;
}

RD_st_VoiceSlot* RD_fn_pMakeSlot(_tdstBlockResourceMem* pRes, u32 ulPreallocated, u32 ulPositioned)
{
    RD_st_SlotMaking* pMaking = RD_fn_pBeginSlot(pRes, ulPreallocated, ulPositioned);
    if (!pMaking)
        return nullptr;
    RD_st_VoiceSlot* pSlot = nullptr;
    u32 ulAnswer;
    // Polls without pausing, so the calling thread is held until the writes end. No clean-up is
    // needed after it, as the last step has freed pMaking.
    while ((ulAnswer = RD_fn_ulStepSlot(pMaking, &pSlot)) == 2) {
    }
    return ulAnswer == 3 ? pSlot : nullptr;
}
