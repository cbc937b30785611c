/*
 * Shares a limited number of voices among more requests than may sound at once. Each manager keeps
 * its voices in one list sorted by rank, and creating a voice or changing its parameters puts it
 * back in its place. SND_fn_vUpdateVoiceManager walks that list from the top, releases what no
 * longer fits and then starts what does, through the table of operations. The operations must be
 * set before a voice can be created. A voice that ends by itself stays listed until its holder's
 * next parameter, alive or stop call destroys it, or until the manager is shut down.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_voice_manager.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

SND_st_ManagedVoice* VoiceOf(const sndCListNode* pNode)
{
    return static_cast<SND_st_ManagedVoice*>(pNode->m_pData);
}

// The cost of a voice: the voices its resource takes.
u32 ResourceCost(s32 lResourceIndex)
{
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(
        SND_fn_pGetEntryObject(static_cast<u32>(lResourceIndex)));
    const s32 lCount = SND_fn_lToolGetVoiceCount(pRes);
    // A count of zero or less becomes 0, and such a voice takes nothing from the budget.
    return lCount > 0 ? static_cast<u32>(lCount) : 0;
}

SndReal LowestLevel(const _SoundParam* pParams, u32 ulTracks)
{
    // Starts from 0, so the result is never above 0 and is 0 without tracks. Tracks at -3 and -12
    // give -12.
    SndReal rLevel = 0;
    for (u32 i = 0; i < ulTracks; ++i) {
        const SndReal rTrack = SND_fn_rGetNormeSxd(&pParams[i]);
        if (rTrack < rLevel)
            rLevel = rTrack;
    }
    return rLevel;
}

// Priority decides first, then the louder level, then the later sequence number. At equal priority
// a voice at -6 goes above one at -20; with equal levels too, the newer one wins.
bool RanksAbove(const SND_st_ManagedVoice* a, const SND_st_ManagedVoice* b)
{
    if (a->m_lPriority != b->m_lPriority)
        return a->m_lPriority > b->m_lPriority;
    if (a->m_rLevel != b->m_rLevel)
        return a->m_rLevel > b->m_rLevel;
    return a->m_lSequence > b->m_lSequence;
}

// The listed voice of the key whose serial is ulSerial; null for none.
SND_st_ManagedVoice* Keyed(const SND_st_VoiceManager* pManager, const void* pKey, u32 ulSerial)
{
    // A null key means the voice follows nobody, so two untagged voices never match each other.
    // Ended voices are passed over below, which lets a follower whose leader has ended rank on its
    // own merits.
    if (!pKey)
        return nullptr;
    for (sndCListNode* pNode = pManager->m_lstVoices.GetHead(); pNode; pNode = pNode->m_pNext)
        if (VoiceOf(pNode)->m_stFollow.m_pKey == pKey && VoiceOf(pNode)->m_stFollow.m_ulSerial == ulSerial &&
            VoiceOf(pNode)->m_ulState != SND_C_ulVoiceEnded)
            return VoiceOf(pNode);
    return nullptr;
}

// Before the first other voice that ranks below it; else at the end. A
// voice that is to follow another's last frame ranks right below that one,
// whatever its own rank: the newer of the two, it would otherwise take its
// leader's place under a full budget and be heard first, the leader cut.
// Serials run on round their wrap.
void Resort(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice)
{
    const SND_st_FollowTag& stTag = pVoice->m_stFollow;
    if (const SND_st_ManagedVoice* pLeader = Keyed(pManager, stTag.m_pKey, stTag.m_ulSerial - 1)) {
        pManager->m_lstVoices.MoveBefore(pVoice->m_pNode, pLeader->m_pNode->m_pNext);
    } else {
        sndCListNode* pBefore = nullptr;
        // The voice is already in the list, so its own node is skipped. If nothing ranks below it,
        // pBefore stays null.
        for (sndCListNode* pNode = pManager->m_lstVoices.GetHead(); pNode; pNode = pNode->m_pNext)
            if (pNode != pVoice->m_pNode && RanksAbove(pVoice, VoiceOf(pNode))) {
                pBefore = pNode;
                break;
            }
        pManager->m_lstVoices.MoveBefore(pVoice->m_pNode, pBefore);
    }
    // The whole chain behind it, each right below the one it follows.
    const SND_st_ManagedVoice* pLeader = pVoice;
    // With serials 7, 8 and 9 under one key, re-sorting 8 puts it below 7 and then brings 9 in
    // below 8. The chain stops at the first missing serial, and the test against pVoice keeps it
    // from going round for ever.
    for (u32 ulSerial = stTag.m_ulSerial + 1;; ++ulSerial) {
        SND_st_ManagedVoice* pFollower = Keyed(pManager, stTag.m_pKey, ulSerial);
        if (!pFollower || pFollower == pVoice)
            break;
        pManager->m_lstVoices.MoveBefore(pFollower->m_pNode, pLeader->m_pNode->m_pNext);
        pLeader = pFollower;
    }
}

void DestroyVoice(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice)
{
    // The node is null when creation failed to get one. The voice was built by placement new in
    // memory from SND_fn_pAlloc, so its destructor is called by hand before the memory goes back.
    if (pVoice->m_pNode)
        pManager->m_lstVoices.Remove(pVoice->m_pNode);
    SND_fn_vFree(pVoice->m_pParams);
    pVoice->~SND_st_ManagedVoice();
    SND_fn_vFree(pVoice);
}

// Null when the group is beyond the manager's pairs: no group limit.
SND_st_VoiceLimit* GroupOf(const SND_st_VoiceManager* pManager, const SND_st_ManagedVoice* pVoice)
{
    return pVoice->m_ulLimitGroup < pManager->m_ulLimitCount ? &pManager->m_pLimits[pVoice->m_ulLimitGroup] : nullptr;
}

// Reaching a limit exactly is allowed: with a capacity of 32 and 30 in use, a cost of 2 fits and 3
// does not. A cullable voice must also be louder than the cull level, while others pass at any
// level.
bool Fits(const SND_st_VoiceManager* pManager, const SND_st_ManagedVoice* pVoice, u32 ulTotal)
{
    if (ulTotal + pVoice->m_ulCost > pManager->m_ulCapacity)
        return false;
    const SND_st_VoiceLimit* pGroup = GroupOf(pManager, pVoice);
    if (pGroup && pGroup->m_ulUsed + pVoice->m_ulCost > pGroup->m_ulLimit)
        return false;
    return !pVoice->m_ulCullable || pVoice->m_rLevel > SND_C_rVoiceCullLevel;
}

void Count(const SND_st_VoiceManager* pManager, const SND_st_ManagedVoice* pVoice, u32* pulTotal)
{
    *pulTotal += pVoice->m_ulCost;
    if (SND_st_VoiceLimit* pGroup = GroupOf(pManager, pVoice))
        pGroup->m_ulUsed += pVoice->m_ulCost;
}

// The group tallies belong to one walk over the list, so each walk has to start by clearing them.
void ClearUsed(SND_st_VoiceManager* pManager)
{
    for (u32 i = 0; i < pManager->m_ulLimitCount; ++i)
        pManager->m_pLimits[i].m_ulUsed = 0;
}

// m_pfnSelectGroup is not asked for here: it is optional, and creation tests it before calling.
bool IsComplete(const SND_st_VoiceOperations* pOperations)
{
    return pOperations && pOperations->m_pfnStart && pOperations->m_pfnRelease && pOperations->m_pfnSetParams &&
           pOperations->m_pfnPause && pOperations->m_pfnResume && pOperations->m_pfnGetTime &&
           pOperations->m_pfnIsAlive && pOperations->m_pfnCanVirtualize;
}

bool StoreLimits(SND_st_VoiceManager* pManager, u32 ulCapacity, const u32* pulLimits, u32 ulLimitCount)
{
    SND_st_VoiceLimit* pLimits = nullptr;
    if (ulLimitCount) {
        // The bound on the count holds down the byte size, which is worked out in 32 bits.
        if (!pulLimits || ulLimitCount > 0x10000000u)
            return false;
        pLimits = static_cast<SND_st_VoiceLimit*>(SND_fn_pAlloc(ulLimitCount * u32(sizeof(SND_st_VoiceLimit)), 4));
        if (!pLimits)
            return false;
        for (u32 i = 0; i < ulLimitCount; ++i)
            pLimits[i] = {pulLimits[i], 0};
    }
    // The old table goes only once the new one is filled, so a failure above leaves the manager's
    // limits as they were. With no limits given the table is null and only the total capacity
    // applies.
    SND_fn_vFree(pManager->m_pLimits);
    pManager->m_pLimits = pLimits;
    pManager->m_ulLimitCount = ulLimitCount;
    pManager->m_ulCapacity = ulCapacity;
    return true;
}

// Tests the pointers only and does not search the list, so a caller must not pass a voice that has
// already been destroyed.
bool IsListed(const SND_st_VoiceManager* pManager, const SND_st_ManagedVoice* pVoice)
{
    return pManager && pVoice && pVoice != SND_fn_pNoManagedVoice() && pManager->m_pOperations;
}

}  // namespace

// Shutting down reads the limit table and the list, so the manager must be constructed before its
// first call here.
void SND_fn_vInitVoiceManager(SND_st_VoiceManager* pManager)
{
    // A manager started again loses what it held rather than leaking it.
    SND_fn_vDeinitVoiceManager(pManager);
    pManager->m_lSequence = 0;
    pManager->m_ulCapacity = 0;
    pManager->m_pOperations = nullptr;
}

u32 SND_fn_bSetVoiceOperations(SND_st_VoiceManager* pManager, const SND_st_VoiceOperations* pOperations,
                               u32 ulCapacity, const u32* pulLimits, u32 ulLimitCount)
{
    // Both checks come before any field is set, so a refused call changes nothing. The table is
    // kept by pointer and must outlive its use by the manager.
    if (!pManager || !IsComplete(pOperations))
        return 0;
    if (!StoreLimits(pManager, ulCapacity, pulLimits, ulLimitCount))
        return 0;
    pManager->m_pOperations = pOperations;
    pManager->m_ulEnabled = 1;
    return 1;
}

u32 SND_fn_bSetVoiceOperationsWithBudget(SND_st_VoiceManager* pManager,
                                         const SND_st_VoiceOperationsWithBudget* pSetting)
{
    if (!pSetting)
        return 0;
    // The budget serves as both the total capacity and the limit of the single group 0. A budget
    // of 32 gives a capacity of 32 and one group of 32.
    return SND_fn_bSetVoiceOperations(pManager, pSetting->m_pOperations, pSetting->m_ulBudget, &pSetting->m_ulBudget,
                                      1);
}

u32 SND_fn_bSetVoiceLimits(SND_st_VoiceManager* pManager, u32 ulCapacity, const u32* pulLimits, u32 ulLimitCount)
{
    // Listed voices carry a group index chosen for the present table, so the limits can change
    // only while the list is empty. Ended voices that have not been destroyed count as listed too.
    if (!pManager || pManager->m_lstVoices.GetCount() != 0)
        return 0;
    return StoreLimits(pManager, ulCapacity, pulLimits, ulLimitCount) ? 1 : 0;
}

// Creation and updates stop, but the listed voices and the operations stay, so voices can still be
// stopped, paused or asked about. The count is cleared with the table so that GroupOf does not
// index freed memory.
void SND_fn_vDisableVoiceManager(SND_st_VoiceManager* pManager)
{
    SND_fn_vFree(pManager->m_pLimits);
    pManager->m_pLimits = nullptr;
    pManager->m_ulLimitCount = 0;
    pManager->m_ulEnabled = 0;
}

void SND_fn_vDeinitVoiceManager(SND_st_VoiceManager* pManager)
{
    SND_fn_vDisableVoiceManager(pManager);
    // DestroyVoice takes the head off the list each time, which is what ends this loop.
    while (sndCListNode* pNode = pManager->m_lstVoices.GetHead())
        DestroyVoice(pManager, VoiceOf(pNode));
}

namespace {
// Per thread: the game's frame and the mixer's steps each start their own.
thread_local SND_st_FollowTag t_stFollowTag;
std::atomic<u32> g_ulKeyedVoices{0};
}  // namespace

u32 SND_fn_ulKeyedManagedVoices()
{
    return g_ulKeyedVoices.load(std::memory_order_relaxed);
}

// The update sets a voice's tag around its start operation, which can read it back on the same
// thread through SND_fn_stGetFollowTag.
void SND_fn_vSetFollowTag(const SND_st_FollowTag& stTag)
{
    t_stFollowTag = stTag;
}

SND_st_FollowTag SND_fn_stGetFollowTag()
{
    return t_stFollowTag;
}

SND_st_ManagedVoice* SND_fn_pCreateManagedVoice(SND_st_VoiceManager* pManager,
                                                const SND_st_ManagedVoiceRequest* pRequest)
{
    // Failure gives the SND_fn_pNoManagedVoice marker rather than null. No tracks with null
    // parameters is a valid request, and the bound on the track count keeps the byte size below
    // from overflowing.
    if (!pManager || !pRequest || !pManager->m_ulEnabled || (pRequest->m_ulTrackCount && !pRequest->m_pParams) ||
        pRequest->m_ulTrackCount > 0x7FFFFFF0u / sizeof(_SoundParam))
        return SND_fn_pNoManagedVoice();
    void* pMemory = SND_fn_pAlloc(sizeof(SND_st_ManagedVoice), 4);
    if (!pMemory)
        return SND_fn_pNoManagedVoice();
    auto* pVoice = new (pMemory) SND_st_ManagedVoice();
    // The tail is only a first place, to get a node; Resort finds the real one once priority,
    // level and sequence are known.
    pVoice->m_pNode = pManager->m_lstVoices.AddTail(0, pVoice);
    if (!pVoice->m_pNode) {
        DestroyVoice(pManager, pVoice);
        return SND_fn_pNoManagedVoice();
    }
    pVoice->m_lClient = pRequest->m_lClient;
    pVoice->m_lPriority = pRequest->m_lPriority;
    pVoice->m_ulCullable = pRequest->m_ulCullable;
    pVoice->m_lResourceIndex = pRequest->m_lResourceIndex;
    // The cost is taken once; updates count this figure without asking the resource again.
    pVoice->m_ulCost = ResourceCost(pRequest->m_lResourceIndex);
    pVoice->m_ulTrackCount = pRequest->m_ulTrackCount;
    const u32 ulBytes = pRequest->m_ulTrackCount * static_cast<u32>(sizeof(_SoundParam));
    pVoice->m_pParams = ulBytes ? static_cast<_SoundParam*>(SND_fn_pAlloc(ulBytes, 4)) : nullptr;
    if (ulBytes && !pVoice->m_pParams) {
        pVoice->m_ulState = SND_C_ulVoiceEnded;
        DestroyVoice(pManager, pVoice);
        return SND_fn_pNoManagedVoice();
    }
    // The voice keeps its own copy, since its start may come in a later update, or again after it
    // has been virtual.
    if (ulBytes)
        std::memcpy(pVoice->m_pParams, pRequest->m_pParams, ulBytes);
    pVoice->m_rLevel = LowestLevel(pVoice->m_pParams, pVoice->m_ulTrackCount);
    if (pRequest->m_pExtra)
        pVoice->m_stExtra = *pRequest->m_pExtra;
    pVoice->m_stFollow = pRequest->m_stFollow;
    if (pVoice->m_stFollow.m_pKey)
        g_ulKeyedVoices.fetch_add(1, std::memory_order_relaxed);

    // Moves the sequence numbers down before the counter can overflow. Voices below the shift all
    // become 0 and the others keep their order: with a shift of S, S + 5 becomes 5 and S - 1
    // becomes 0. The new voice is in the list already, but gets its number only afterwards.
    if (pManager->m_lSequence > SND_C_lVoiceSequenceLimit) {
        for (sndCListNode* pNode = pManager->m_lstVoices.GetHead(); pNode; pNode = pNode->m_pNext) {
            SND_st_ManagedVoice* pListed = VoiceOf(pNode);
            pListed->m_lSequence =
                pListed->m_lSequence < SND_C_lVoiceSequenceShift ? 0 : pListed->m_lSequence - SND_C_lVoiceSequenceShift;
        }
        pManager->m_lSequence = SND_C_lVoiceSequenceShift;
    }
    pVoice->m_lSequence = pManager->m_lSequence++;

    if (pManager->m_pOperations->m_pfnSelectGroup)
        pVoice->m_ulLimitGroup = pManager->m_pOperations->m_pfnSelectGroup(pRequest, pRequest->m_lClient);

    Resort(pManager, pVoice);
    // Nothing sounds yet: the next update decides whether the voice fits.
    pVoice->m_ulState = SND_C_ulVoiceWaiting;
    return pVoice;
}

u32 SND_fn_bSetManagedVoiceParams(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice,
                                  const _SoundParam* pParams, const SND_st_EffectChainDescription* pExtra)
{
    if (!IsListed(pManager, pVoice))
        return 0;
    const SND_st_VoiceOperations* pOps = pManager->m_pOperations;
    // Only a playing voice has a sound to change; a waiting or virtual one just stores the values
    // for its start. A zero from the operation means the sound is gone, and the voice ends.
    if (pVoice->m_ulState == SND_C_ulVoicePlaying &&
        !pOps->m_pfnSetParams(pVoice->m_lHandle, pVoice->m_lClient, const_cast<_SoundParam*>(pParams),
                              const_cast<SND_st_EffectChainDescription*>(pExtra))) {
        pVoice->m_ulState = SND_C_ulVoiceEnded;
    }
    if (pVoice->m_ulState == SND_C_ulVoiceEnded) {
        DestroyVoice(pManager, pVoice);
        // After this 0 the voice is freed, and its holder must drop the pointer.
        return 0;
    }
    // A null argument keeps the stored values. pParams must hold as many entries as the voice had
    // tracks at creation.
    if (pParams && pVoice->m_ulTrackCount)
        std::memcpy(pVoice->m_pParams, pParams, pVoice->m_ulTrackCount * sizeof(_SoundParam));
    if (pExtra)
        pVoice->m_stExtra = *pExtra;
    // The new level can change the rank, so the voice is sorted in again for the next update.
    pVoice->m_rLevel = LowestLevel(pVoice->m_pParams, pVoice->m_ulTrackCount);
    Resort(pManager, pVoice);
    return 1;
}

// Asking also cleans up: a voice found ended is destroyed and its pointer is dead once 0 comes
// back. Waiting and virtual voices count as alive although nothing sounds.
u32 SND_fn_bIsManagedVoiceAlive(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice)
{
    if (!IsListed(pManager, pVoice))
        return 0;
    if (pVoice->m_ulState == SND_C_ulVoicePlaying &&
        !pManager->m_pOperations->m_pfnIsAlive(pVoice->m_lHandle, pVoice->m_lClient))
        pVoice->m_ulState = SND_C_ulVoiceEnded;
    if (pVoice->m_ulState == SND_C_ulVoiceEnded) {
        DestroyVoice(pManager, pVoice);
        return 0;
    }
    return 1;
}

void SND_fn_vStopManagedVoice(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice)
{
    if (!IsListed(pManager, pVoice))
        return;
    // The last argument is 1 for a voice that ends for good; the update passes 0 when it goes
    // virtual and may start again.
    if (pVoice->m_ulState == SND_C_ulVoicePlaying)
        pManager->m_pOperations->m_pfnRelease(pVoice->m_lHandle, pVoice->m_lClient, 1);
    pVoice->m_ulState = SND_C_ulVoiceEnded;
    DestroyVoice(pManager, pVoice);
}

void SND_fn_vPauseManagedVoice(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice)
{
    if (!IsListed(pManager, pVoice))
        return;
    // The flag is kept whatever the state, so the update will not start a paused voice that is
    // waiting or virtual.
    pVoice->m_ulPaused = 1;
    if (pVoice->m_ulState == SND_C_ulVoicePlaying)
        pManager->m_pOperations->m_pfnPause(pVoice->m_lHandle, pVoice->m_lClient);
}

void SND_fn_vResumeManagedVoice(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice)
{
    if (!IsListed(pManager, pVoice))
        return;
    pVoice->m_ulPaused = 0;
    if (pVoice->m_ulState == SND_C_ulVoicePlaying)
        pManager->m_pOperations->m_pfnResume(pVoice->m_lHandle, pVoice->m_lClient);
}

f32 SND_fn_fGetManagedVoiceTime(SND_st_VoiceManager* pManager, SND_st_ManagedVoice* pVoice)
{
    // -1 stands for no time, as for a waiting or virtual voice.
    if (!IsListed(pManager, pVoice) || pVoice->m_ulState != SND_C_ulVoicePlaying)
        return -1.0f;
    return pManager->m_pOperations->m_pfnGetTime(pVoice->m_lHandle, pVoice->m_lClient);
}

void SND_fn_vUpdateVoiceManager(SND_st_VoiceManager* pManager)
{
    if (!pManager || !pManager->m_ulEnabled || !pManager->m_pOperations)
        return;
    const SND_st_VoiceOperations* pOps = pManager->m_pOperations;

    ClearUsed(pManager);
    u32 ulTotal = 0;
    // The first walk shares out the budget in rank order and releases what is left over, before
    // anything new starts. A voice that does not fit does not end the walk: a cheaper one further
    // down may still fit.
    for (sndCListNode* pNode = pManager->m_lstVoices.GetHead(); pNode; pNode = pNode->m_pNext) {
        SND_st_ManagedVoice* pVoice = VoiceOf(pNode);
        if (pVoice->m_ulState == SND_C_ulVoiceEnded)
            continue;
        if (Fits(pManager, pVoice, ulTotal)) {
            Count(pManager, pVoice, &ulTotal);
            continue;
        }
        if (pVoice->m_ulState == SND_C_ulVoiceVirtual)
            continue;
        // A voice that can be virtual falls silent but may start again later; any other ends. A
        // waiting voice that does not fit gets the same answer and does not stay waiting.
        const u32 ulEnded = pOps->m_pfnCanVirtualize(pVoice->m_lClient, &pVoice->m_lResourceIndex) ? 0 : 1;
        pOps->m_pfnRelease(pVoice->m_lHandle, pVoice->m_lClient, ulEnded);
        pVoice->m_ulState = ulEnded ? SND_C_ulVoiceEnded : SND_C_ulVoiceVirtual;
    }

    // The second walk counts only what really plays. With a capacity of 4 and costs of 2, a new
    // top voice B, a playing A and a playing C: the first walk keeps B and A and releases C, then
    // this one starts B, counts A and leaves C out.
    ClearUsed(pManager);
    ulTotal = 0;
    for (sndCListNode* pNode = pManager->m_lstVoices.GetHead(); pNode; pNode = pNode->m_pNext) {
        SND_st_ManagedVoice* pVoice = VoiceOf(pNode);
        if (pVoice->m_ulState == SND_C_ulVoiceEnded)
            continue;
        if (pVoice->m_ulState != SND_C_ulVoicePlaying && !pVoice->m_ulPaused && Fits(pManager, pVoice, ulTotal)) {
            // The caller's own tag is put back after the start, so it does not leak into or get
            // lost in this voice's start.
            const SND_st_FollowTag stOuter = SND_fn_stGetFollowTag();
            SND_fn_vSetFollowTag(pVoice->m_stFollow);
            pVoice->m_lHandle = pOps->m_pfnStart(pVoice->m_lClient, &pVoice->m_lResourceIndex, pVoice->m_pParams,
                                                 pVoice->m_lPriority, pVoice->m_ulCullable, &pVoice->m_stExtra);
            SND_fn_vSetFollowTag(stOuter);
            // A failed start ends the voice and costs no budget. It is not destroyed here because
            // its holder still has the pointer and learns of the end on its next call.
            pVoice->m_ulState = pVoice->m_lHandle == SND_C_lVoiceStartFailed ? SND_C_ulVoiceEnded : SND_C_ulVoicePlaying;
        }
        if (pVoice->m_ulState == SND_C_ulVoicePlaying)
            Count(pManager, pVoice, &ulTotal);
    }
}
