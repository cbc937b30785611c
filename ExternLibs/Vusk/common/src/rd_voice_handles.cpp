// The hardware voices the mixer manager plays: a sample with a voice budget
// of its own plays through its voice manager, which starts, drops and
// restarts renderer voices within that budget; any other sample gets a
// renderer voice at once. The manager keeps a handle of the record, so a
// handle kept after the voice ended, or after its sample was unloaded, finds
// nothing instead of freed memory.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include "ExternLibs/Vusk/common/src/rd_sound3d_internal.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_cell.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

using ToolLock = SND_cl_ToolLockGuard;

sndCList g_Handles;  // key: the handle; data: RD_st_VoiceHandle
s32 g_lNextHandle = 1;

RD_st_VoiceHandle* FindHandle(s32 hVoice)
{
    return RD_fn_pFindByHandle<RD_st_VoiceHandle>(g_Handles, hVoice);
}

SND_st_VoiceManager* ManagerOf(const _tdstBlockResourceMem* pRes)
{
    return Trov::CellToPointer<SND_st_VoiceManager>(SND_fn_ulResourceWord(pRes, SND_C_ulSampleVoiceManagerOffset));
}

void FreeHandle(RD_st_VoiceHandle* pHandle)
{
    if (sndCListNode* pNode = SND_fn_pFindListNodeByKey(&g_Handles, static_cast<u32>(pHandle->m_lHandle), nullptr))
        g_Handles.Remove(pNode);
    pHandle->~RD_st_VoiceHandle();
    SND_fn_vFree(pHandle);
}

// Its voice stopped, whichever kind it is; the record stays.
void EndVoice(RD_st_VoiceHandle* pHandle)
{
    if (pHandle->m_ulManaged) {
        if (pHandle->m_pManagedVoice)
            SND_fn_vStopManagedVoice(ManagerOf(pHandle->m_pResource), pHandle->m_pManagedVoice);
        pHandle->m_pManagedVoice = nullptr;
    } else {
        RD_fn_vReleaseVoice(pHandle->m_lVoice);
        pHandle->m_lVoice = -1;
    }
}

// A voice that answered it has ended is gone already, freed by that answer;
// so is its record then, as nobody asks after it again.
s32 KeepWhileAlive(RD_st_VoiceHandle* pHandle, s32 lAlive)
{
    if (!lAlive)
        FreeHandle(pHandle);
    return lAlive;
}

void SetPaused(s32 hVoice, bool bPaused)
{
    ToolLock lock;
    const RD_st_VoiceHandle* pHandle = FindHandle(hVoice);
    if (!pHandle)
        return;
    if (!pHandle->m_ulManaged)
        (bPaused ? RD_fn_vPauseVoice : RD_fn_vResumeVoice)(pHandle->m_lVoice);
    else if (pHandle->m_pManagedVoice)
        (bPaused ? SND_fn_vPauseManagedVoice : SND_fn_vResumeManagedVoice)(ManagerOf(pHandle->m_pResource),
                                                                            pHandle->m_pManagedVoice);
}

u32 g_ulKeyedVoicesMade = 0;

}  // namespace

u32 RD_fn_ulKeyedVoicesMade()
{
    return g_ulKeyedVoicesMade;
}

const RD_st_VoiceHandle* RD_fn_pstGetHardwareVoice(s32 hVoice)
{
    ToolLock lock;
    return FindHandle(hVoice);
}

s32 RD_fn_hCreateHardwareVoice(s32 lResourceIndex, const _SoundParam* pParams, s32 lPriority,
                               const SND_st_EffectChainDescription* pExtra)
{
    ToolLock lock;
    auto* pRes = static_cast<_tdstBlockResourceMem*>(
        lResourceIndex > 0 ? SND_fn_pGetEntryObject(static_cast<u32>(lResourceIndex)) : nullptr);
    if (!pRes || !pParams || pRes->m_ulType != SND_C_ulResourceSample)
        return -1;
    void* pMemory = SND_fn_pAlloc(sizeof(RD_st_VoiceHandle), alignof(RD_st_VoiceHandle));
    if (!pMemory) {
        SND_fn_vDisplayError(0, "Out of Memory!");
        return -1;
    }
    auto* pHandle = new (pMemory) RD_st_VoiceHandle{};
    pHandle->m_lHandle = RD_fn_lNewHandle(g_Handles, &g_lNextHandle);
    pHandle->m_pResource = pRes;
    pHandle->m_lVoice = -1;
    if (SND_st_VoiceManager* pManager = ManagerOf(pRes)) {
        // The voice waits for its manager's next budget pass to start.
        const SND_st_ManagedVoiceRequest stRequest = {lResourceIndex, lResourceIndex, 1,      pParams,
                                                      lPriority,      0,              pExtra, SND_fn_stGetFollowTag()};
        pHandle->m_ulManaged = 1;
        pHandle->m_pManagedVoice = SND_fn_pCreateManagedVoice(pManager, &stRequest);
        if (pHandle->m_pManagedVoice == SND_fn_pNoManagedVoice())
            pHandle->m_pManagedVoice = nullptr;
    } else {
        pHandle->m_lVoice = RD_fn_hStartVoice(lResourceIndex, pParams, lPriority);
    }
    const bool bStarted = pHandle->m_ulManaged ? pHandle->m_pManagedVoice != nullptr : pHandle->m_lVoice != -1;
    // A managed voice is counted by its manager.
    g_ulKeyedVoicesMade += bStarted && !pHandle->m_ulManaged && SND_fn_stGetFollowTag().m_pKey;
    if (!bStarted || !g_Handles.AddTail(static_cast<u32>(pHandle->m_lHandle), pHandle)) {
        EndVoice(pHandle);
        pHandle->~RD_st_VoiceHandle();
        SND_fn_vFree(pMemory);
        return -1;
    }
    return pHandle->m_lHandle;
}

s32 RD_fn_bSetHardwareVoiceParams(s32 hVoice, const _SoundParam* pParams)
{
    ToolLock lock;
    RD_st_VoiceHandle* pHandle = FindHandle(hVoice);
    if (!pHandle)
        return 0;
    s32 lAlive = 0;
    if (!pHandle->m_ulManaged)
        lAlive = RD_fn_bSetVoiceParams(pHandle->m_lVoice, pParams);
    else if (pHandle->m_pManagedVoice)
        lAlive = static_cast<s32>(SND_fn_bSetManagedVoiceParams(ManagerOf(pHandle->m_pResource),
                                                                pHandle->m_pManagedVoice, pParams, nullptr));
    return KeepWhileAlive(pHandle, lAlive);
}

s32 RD_fn_bPollHardwareVoice(s32 hVoice)
{
    ToolLock lock;
    RD_st_VoiceHandle* pHandle = FindHandle(hVoice);
    if (!pHandle)
        return 0;
    s32 lAlive = 0;
    if (!pHandle->m_ulManaged)
        lAlive = RD_fn_bIsVoiceAlive(pHandle->m_lVoice);
    else if (pHandle->m_pManagedVoice)
        lAlive = static_cast<s32>(
            SND_fn_bIsManagedVoiceAlive(ManagerOf(pHandle->m_pResource), pHandle->m_pManagedVoice));
    return KeepWhileAlive(pHandle, lAlive);
}

void RD_fn_vStopHardwareVoice(s32 hVoice)
{
    ToolLock lock;
    if (RD_st_VoiceHandle* pHandle = FindHandle(hVoice)) {
        EndVoice(pHandle);
        FreeHandle(pHandle);
    }
}

void RD_fn_vPauseHardwareVoice(s32 hVoice)
{
    SetPaused(hVoice, true);
}

void RD_fn_vResumeHardwareVoice(s32 hVoice)
{
    SetPaused(hVoice, false);
}

f32 RD_fn_fGetHardwareVoiceTime(s32 hVoice)
{
    ToolLock lock;
    const RD_st_VoiceHandle* pHandle = FindHandle(hVoice);
    if (!pHandle)
        return -1.0f;
    if (!pHandle->m_ulManaged)
        return pHandle->m_lVoice != -1 ? RD_fn_fGetVoiceTime(pHandle->m_lVoice) : -1.0f;
    return pHandle->m_pManagedVoice
               ? SND_fn_fGetManagedVoiceTime(ManagerOf(pHandle->m_pResource), pHandle->m_pManagedVoice)
               : -1.0f;
}

void RD_fn_vUpdateVoiceBudgets()
{
    // A voice waiting for its first start has no renderer voice yet, so the
    // managers are those of the managed records. A pass may start or drop
    // voices: the managers are gathered first, each run once.
    std::vector<SND_st_VoiceManager*> managers;
    try {
        for (sndCListNode* pNode = g_Handles.GetHead(); pNode; pNode = pNode->m_pNext) {
            const auto* pHandle = static_cast<const RD_st_VoiceHandle*>(pNode->m_pData);
            SND_st_VoiceManager* pManager = pHandle->m_pManagedVoice ? ManagerOf(pHandle->m_pResource) : nullptr;
            if (pManager && std::find(managers.begin(), managers.end(), pManager) == managers.end())
                managers.push_back(pManager);
        }
    } catch (const std::bad_alloc&) {
        // The pass waits for the next update; the voices play on meanwhile.
        SND_fn_vReportOutOfMemory("voice budgets");
        return;
    }
    for (SND_st_VoiceManager* pManager : managers)
        SND_fn_vUpdateVoiceManager(pManager);
}

void RD_fn_vEndResourceHardwareVoices(const _tdstBlockResourceMem* pRes)
{
    for (sndCListNode* pNode = g_Handles.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pHandle = static_cast<RD_st_VoiceHandle*>(pNode->m_pData);
        if (pHandle->m_pResource == pRes)
            EndVoice(pHandle);
    }
}

void RD_fn_vDestroyHardwareVoices()
{
    while (sndCListNode* pNode = g_Handles.GetHead()) {
        auto* pHandle = static_cast<RD_st_VoiceHandle*>(pNode->m_pData);
        EndVoice(pHandle);
        FreeHandle(pHandle);
    }
}
