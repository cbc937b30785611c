/*
 * Plays impact, rolling and scraping sounds by key, with the live instances of a key sharing one
 * voice. A channel groups a key's instances and is freed with its last one; a second list holds
 * the instances of every key. Start plays through the tool manager and returns an instance, which
 * the caller then polls with the check and update methods or ends with the stop methods. Where
 * such a method returns 0, the instance has been freed and its pointer is dead. Detaching frees
 * nothing: it marks the instance and clears its voice, so the caller's pointer stays valid until a
 * later call deletes it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_channels.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Start reports failure with this all-ones pointer and not with null, so callers have to compare
// against this value.
SSynthInstance* NoInstance()
{
    return reinterpret_cast<SSynthInstance*>(~uintptr_t(0));
}

// Passed to PlaySynthVoice when the key has no voice to reuse, and also checked for in its result.
SToolVoice* NoVoice()
{
    return reinterpret_cast<SToolVoice*>(~uintptr_t(0));
}

CToolManager* Manager()
{
    return SND_fn_pGetToolManager();
}

// The next node is read before fn runs, so fn may remove the node it is given.
template <class F>
void ForEachNode(const sndCList& rList, F&& fn)
{
    for (sndCListNode* pNode = rList.GetHead(); pNode;) {
        sndCListNode* pFollowing = pNode->m_pNext;
        fn(pNode);
        pNode = pFollowing;
    }
}

}  // namespace

CSynthChannelList* SND_fn_pGetSynthChannelList()
{
    static CSynthChannelList s_List;
    return &s_List;
}

SSynthChannel* CSynthChannelList::FindChannel(u32 ulKey) const
{
    for (sndCListNode* pNode = m_lstChannels.GetHead(); pNode; pNode = pNode->m_pNext)
        if (static_cast<SSynthChannel*>(pNode->m_pData)->m_ulKey == ulKey)
            return static_cast<SSynthChannel*>(pNode->m_pData);
    return nullptr;
}

// Marks the instances of a key, of one kind or of all kinds, as no longer owning a voice. They
// stay in both lists until Delete, because callers may still hold pointers to them.
void CSynthChannelList::DetachKey(u32 ulKey, u32 ulKind, bool bAnyKind)
{
    for (sndCListNode* pNode = m_lstInstances.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pInstance = static_cast<SSynthInstance*>(pNode->m_pData);
        if (pInstance->m_ulKey == ulKey && (bAnyKind || pInstance->m_ulKind == ulKind)) {
            pInstance->m_ulDetached = 1;
            pInstance->m_pVoice = nullptr;
        }
    }
}

// Counts the live instances in the channel, pInstance included if it is live. Two or more mean
// that ending this one must leave the voice to the others.
bool CSynthChannelList::IsShared(const SSynthInstance* pInstance) const
{
    u32 ulLive = 0;
    if (pInstance->m_pChannel)
        for (sndCListNode* pNode = pInstance->m_pChannel->m_lstInstances.GetHead(); pNode; pNode = pNode->m_pNext)
            ulLive += static_cast<SSynthInstance*>(pNode->m_pData)->m_ulDetached == 0;
    return ulLive >= 2;
}

// Asks the manager to update the voice and takes 0 as its end. After such an end m_pVoice is null
// in all instances of the key, so callers must not use a voice pointer they read earlier.
bool CSynthChannelList::VoicePlays(SSynthInstance* pInstance)
{
    CToolManager* pManager = Manager();
    if (!pInstance->m_pVoice || !pManager)
        return false;
    if (pManager->UpdateVoice(pInstance->m_pVoice, nullptr) != 0)
        return true;
    // The manager has destroyed the ended voice: nobody may hold it.
    DetachKey(pInstance->m_ulKey, 0, true);
    return false;
}

SSynthInstance* CSynthChannelList::Start(u32 ulKind, u32 ulKey, u32 ulResource, u32 ulLoadFlags,
                                         const _SoundParam* pParams, const f32* pfValues, s32 lPriority,
                                         const SND_st_EffectChainDescription* pEffects)
{
    CToolManager* pManager = Manager();
    if (!pManager || !pfValues)
        return NoInstance();
    SToolVoice* pVoice = nullptr;
    bool bSameKind = false;
    // Picks the voice to reuse: that of the first live instance of the same kind wins, otherwise
    // the first voice found on another kind. A rolling sound thus joins the voice on which an
    // impact of the same key already plays.
    for (sndCListNode* pNode = m_lstInstances.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pOther = static_cast<SSynthInstance*>(pNode->m_pData);
        if (pOther->m_ulDetached || pOther->m_ulKey != ulKey)
            continue;
        if (pOther->m_ulKind == ulKind && !bSameKind) {
            pVoice = pOther->m_pVoice;
            bSameKind = true;
        } else if (!pVoice) {
            pVoice = pOther->m_pVoice;
        }
    }
    // Leaves at most one live instance of a kind per key. The replaced one keeps its memory until
    // its holder's next call deletes it.
    if (bSameKind)
        DetachKey(ulKey, ulKind, false);

    SSynthChannel* pChannel = FindChannel(ulKey);
    bool bNewChannel = false;
    if (!pChannel) {
        void* pMemory = SND_fn_pAlloc(sizeof(SSynthChannel), alignof(SSynthChannel));
        pChannel = pMemory ? new (pMemory) SSynthChannel{} : nullptr;
        // The channel was built by placement new in raw memory, so a failed insertion has to run
        // the destructor and free the block by hand.
        if (!pChannel || !m_lstChannels.AddTail(ulKey, pChannel)) {
            if (pChannel) {
                pChannel->~SSynthChannel();
                SND_fn_vFree(pChannel);
            }
            return NoInstance();
        }
        pChannel->m_ulKey = ulKey;
        bNewChannel = true;
    }
    SND_st_SynthRequest stRequest = {ulKind, {}};
    // Rolling reads four values and the other kinds three, so pfValues must point to at least that
    // many.
    std::memcpy(stRequest.m_afValues, pfValues, (ulKind == SND_C_ulSynthRolling ? 4 : 3) * sizeof(f32));
    SToolVoice* pPlayed = pManager->PlaySynthVoice(pVoice ? pVoice : NoVoice(), ulResource, ulLoadFlags, pParams,
                                                   &stRequest, pChannel, lPriority, pEffects);
    void* pMemory = pPlayed && pPlayed != NoVoice() ? SND_fn_pAlloc(sizeof(SSynthInstance)) : nullptr;
    if (!pMemory) {
        // Undoes a channel made by this call, since no instance would be left to free it. A
        // channel found earlier belongs to existing instances and stays.
        if (bNewChannel) {
            m_lstChannels.Remove(SND_fn_pFindListNodeByKey(&m_lstChannels, ulKey, nullptr));
            pChannel->~SSynthChannel();
            SND_fn_vFree(pChannel);
        }
        return NoInstance();
    }
    auto* pInstance = new (pMemory) SSynthInstance{
        0, 0, ulKind, ulKey, pPlayed, pChannel,
        static_cast<const _tdstBlockResourceMem*>(SND_fn_pGetEntryObject(ulResource))};
    // Another instance of the key plays on the same voice from now on.
    for (sndCListNode* pNode = m_lstInstances.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pOther = static_cast<SSynthInstance*>(pNode->m_pData);
        if (!pOther->m_ulDetached && pOther->m_ulKey == ulKey)
            pOther->m_pVoice = pPlayed;
    }
    sndCListNode* pNode = pChannel->m_lstInstances.AddTail(0, pInstance);
    if (pNode)
        pChannel->m_lstInstances.MoveBefore(pNode, pChannel->m_lstInstances.GetHead());
    // The instance must be in both lists or in neither. If the second insertion fails, it leaves
    // the channel's list before its memory is freed.
    if (!pNode || !m_lstInstances.AddTail(ulKey, pInstance)) {
        if (pNode)
            pChannel->m_lstInstances.Remove(pNode);
        SND_fn_vFree(pInstance);
        return NoInstance();
    }
    return pInstance;
}

SSynthInstance* CSynthChannelList::StartImpact(u32 ulKey, u32 ulResource, u32 ulLoadFlags, const _SoundParam* pParams,
                                               const f32* pfValues, s32 lPriority,
                                               const SND_st_EffectChainDescription* pEffects)
{
    return Start(SND_C_ulSynthImpact, ulKey, ulResource, ulLoadFlags, pParams, pfValues, lPriority, pEffects);
}

// pfValues must hold four values here, one more than for an impact or scraping.
SSynthInstance* CSynthChannelList::StartRolling(u32 ulKey, u32 ulResource, u32 ulLoadFlags,
                                                const _SoundParam* pParams, const f32* pfValues, s32 lPriority,
                                                const SND_st_EffectChainDescription* pEffects)
{
    return Start(SND_C_ulSynthRolling, ulKey, ulResource, ulLoadFlags, pParams, pfValues, lPriority, pEffects);
}

SSynthInstance* CSynthChannelList::StartScraping(u32 ulKey, u32 ulResource, u32 ulLoadFlags,
                                                 const _SoundParam* pParams, const f32* pfValues, s32 lPriority,
                                                 const SND_st_EffectChainDescription* pEffects)
{
    return Start(SND_C_ulSynthScraping, ulKey, ulResource, ulLoadFlags, pParams, pfValues, lPriority, pEffects);
}

// Unlinks the instance from both lists and frees it without touching the voice; callers release or
// detach that first where needed. The channel goes too once its list is empty, and detached
// instances still count as members.
void CSynthChannelList::Delete(SSynthInstance* pInstance)
{
    if (sndCListNode* pNode = SND_fn_pFindListNodeByKey(&m_lstInstances, pInstance->m_ulKey, nullptr)) {
        // The key lookup yields the first node of that key, which may belong to another instance,
        // so the walk goes on until the data pointer matches.
        for (; pNode && pNode->m_pData != pInstance; pNode = pNode->m_pNext) {
        }
        if (pNode)
            m_lstInstances.Remove(pNode);
    }
    if (SSynthChannel* pChannel = pInstance->m_pChannel) {
        for (sndCListNode* pNode = pChannel->m_lstInstances.GetHead(); pNode; pNode = pNode->m_pNext)
            if (pNode->m_pData == pInstance) {
                pChannel->m_lstInstances.Remove(pNode);
                break;
            }
        if (pChannel->m_lstInstances.GetCount() == 0) {
            for (sndCListNode* pNode = m_lstChannels.GetHead(); pNode; pNode = pNode->m_pNext)
                if (pNode->m_pData == pChannel) {
                    m_lstChannels.Remove(pNode);
                    break;
                }
            pChannel->~SSynthChannel();
            SND_fn_vFree(pChannel);
        }
    }
    SND_fn_vFree(pInstance);
}

// Returns true when the instance was detached or its voice has ended, and then pInstance is
// already freed. False means that the voice still plays and the instance is untouched.
bool CSynthChannelList::Remove(SSynthInstance* pInstance)
{
    if (!pInstance->m_ulDetached && VoicePlays(pInstance))
        return false;
    DetachKey(pInstance->m_ulKey, 0, true);
    Delete(pInstance);
    return true;
}

// Acts on the shared voice, so the key's other sounds pause with it. A voice already asked to stop
// is left alone.
void CSynthChannelList::Pause(SSynthInstance* pInstance)
{
    if (pInstance && !pInstance->m_ulStopRequested && pInstance->m_pVoice && Manager())
        Manager()->PauseVoice(pInstance->m_pVoice);
}

void CSynthChannelList::Resume(SSynthInstance* pInstance)
{
    if (pInstance && !pInstance->m_ulStopRequested && pInstance->m_pVoice && Manager())
        Manager()->ResumeVoice(pInstance->m_pVoice);
}

s32 CSynthChannelList::CheckImpact(SSynthInstance* pInstance)
{
    // A stop was already requested, so the instance goes at once and its voice is left as it is.
    if (pInstance->m_ulStopRequested) {
        Delete(pInstance);
        return 0;
    }
    if (pInstance->m_ulDetached || !VoicePlays(pInstance)) {
        DetachKey(pInstance->m_ulKey, SND_C_ulSynthImpact, false);
        Delete(pInstance);
        return 0;
    }
    // Stays alive while the impact sounds, and also afterwards if no other live instance shares
    // the voice; then the end of the voice decides in a later call.
    if (Manager()->IsSynthPlaying(pInstance->m_pVoice, SND_C_ulSynthImpact) || !IsShared(pInstance))
        return 1;
    // Its click has rung out on a voice another instance still uses.
    pInstance->m_ulDetached = 1;
    pInstance->m_pVoice = nullptr;
    Delete(pInstance);
    return 0;
}

s32 CSynthChannelList::UpdateParams(SSynthInstance* pInstance, const _SoundParam* pParams,
                                    const SND_st_EffectChainDescription* pEffects)
{
    if (pInstance->m_ulStopRequested || pInstance->m_ulDetached || !pInstance->m_pVoice) {
        Delete(pInstance);
        return 0;
    }
    if (Manager()->UpdateVoiceParams(pInstance->m_pVoice, pParams, pEffects, nullptr) != 0)
        return 1;
    // The manager has destroyed the voice that refused.
    DetachKey(pInstance->m_ulKey, 0, true);
    Delete(pInstance);
    return 0;
}

s32 CSynthChannelList::UpdateContact(SSynthInstance* pInstance, const f32* pfValues, bool bRolling)
{
    const u32 ulKind = bRolling ? SND_C_ulSynthRolling : SND_C_ulSynthScraping;
    // Ends just this instance if its own sound is over while others share the voice. If it is the
    // sole user, the call goes on and the new values are still sent to the voice.
    if (pInstance->m_ulStopRequested || pInstance->m_ulDetached || !pInstance->m_pVoice ||
        (!Manager()->IsSynthPlaying(pInstance->m_pVoice, ulKind) && IsShared(pInstance))) {
        pInstance->m_ulDetached = 1;
        pInstance->m_pVoice = nullptr;
        Delete(pInstance);
        return 0;
    }
    const s32 lLives = bRolling ? Manager()->SetRollingValues(pInstance->m_pVoice, pfValues)
                                : Manager()->SetScrapingValues(pInstance->m_pVoice, pfValues);
    if (lLives)
        return 1;
    // A result of 0 ends the voice for the whole key, so the other kinds must drop their pointers
    // as well.
    DetachKey(pInstance->m_ulKey, 0, true);
    Delete(pInstance);
    return 0;
}

s32 CSynthChannelList::UpdateRolling(SSynthInstance* pInstance, const f32* pfValues)
{
    return UpdateContact(pInstance, pfValues, true);
}

s32 CSynthChannelList::UpdateScraping(SSynthInstance* pInstance, const f32* pfValues)
{
    return UpdateContact(pInstance, pfValues, false);
}

void CSynthChannelList::Stop(SSynthInstance* pInstance)
{
    if (Remove(pInstance))
        return;
    // Remove returned false, which proves that the manager exists and m_pVoice is set. Releasing
    // the voice also ends the other kinds on this key.
    Manager()->ReleaseVoice(pInstance->m_pVoice);
    DetachKey(pInstance->m_ulKey, 0, true);
    Delete(pInstance);
}

// Returns 1 while the instance must be kept. With the stop flag set, the next CheckImpact,
// UpdateParams or contact update deletes it and returns 0.
s32 CSynthChannelList::StopWithFade(SSynthInstance* pInstance)
{
    if (Remove(pInstance))
        return 0;
    pInstance->m_ulStopRequested = 1;
    SToolVoice* pVoice = pInstance->m_pVoice;
    if (Manager()->StopSynth(pVoice, pInstance->m_ulKind) == 0) {
        DetachKey(pInstance->m_ulKey, 0, true);
        Delete(pInstance);
        return 0;
    }
    if (Manager()->UpdateVoice(pVoice, nullptr) != 0 || IsShared(pInstance))
        return 1;
    DetachKey(pInstance->m_ulKey, 0, true);
    Delete(pInstance);
    return 0;
}

void CSynthChannelList::StopBeforeUnload(const _tdstBlockResourceMem* pResource)
{
    for (sndCListNode* pNode = m_lstInstances.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pInstance = static_cast<SSynthInstance*>(pNode->m_pData);
        // Instances are matched by the resource object stored at Start. Once one is handled,
        // DetachKey marks the rest of its key, so the shared voice is released once and not again
        // for its neighbours.
        if (pInstance->m_pResource != pResource || pInstance->m_ulDetached)
            continue;
        char szText[220];
        std::snprintf(szText, sizeof szText,
                      "WARNING: Resource 0x%x needed to be stopped because an unload needs to be done. The gamedata "
                      "should be modified so that never happens again.",
                      pResource ? pResource->m_ulEditorId : 0);
        SND_fn_vDisplayError(8, szText);
        if (pInstance->m_pVoice && Manager())
            Manager()->ReleaseVoice(pInstance->m_pVoice);
        // The instances are not deleted here, because their holders still have pointers to them.
        DetachKey(pInstance->m_ulKey, 0, true);
    }
}

void CSynthChannelList::Destroy()
{
    // Voices are released first and memory is freed in later passes. DetachKey walks the whole
    // instance list on each call, so freeing instances in this pass would make it read freed
    // memory.
    ForEachNode(m_lstInstances, [this](sndCListNode* pNode) {
        auto* pInstance = static_cast<SSynthInstance*>(pNode->m_pData);
        if (!pInstance->m_ulDetached && pInstance->m_pVoice && Manager() && Manager()->IsInitialised())
            Manager()->ReleaseVoice(pInstance->m_pVoice);
        DetachKey(pInstance->m_ulKey, 0, true);
    });
    ForEachNode(m_lstInstances, [](sndCListNode* pNode) { SND_fn_vFree(pNode->m_pData); });
    // Channels follow the voices, which were started with a pointer to their channel.
    ForEachNode(m_lstChannels, [](sndCListNode* pNode) {
        auto* pChannel = static_cast<SSynthChannel*>(pNode->m_pData);
        pChannel->~SSynthChannel();
        SND_fn_vFree(pChannel);
    });
    m_lstInstances.Clear();
    m_lstChannels.Clear();
}
