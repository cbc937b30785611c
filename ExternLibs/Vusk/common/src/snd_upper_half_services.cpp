// What the upper half serves the lower half directly (snd_upper_half.h): its
// object table by entry, sound data's file names and the theme channels'
// transition voice, whose calls a watcher may be told of.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_options.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_notifications.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"

#include <atomic>
#include <cstdio>

// Answers the lower half by passing its requests on to the object manager and the resource voices.
// The entry functions look the manager up on each call and give null or 0 while there is none.
// Registering an object and asking for a file name take the sound lock here; the other entry
// functions take no lock themselves. The transition functions forward to the resource voice calls
// and, apart from the time query, report to one watcher held in an atomic pointer that they share.
void* SND_fn_pGetEntryObject(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    return pManager ? pManager->GetObject(ulEntry) : nullptr;
}

void SND_fn_vAddEntryReference(u32 ulEntry)
{
    if (SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager())
        pManager->AddRef(ulEntry);
}

// Hands back what DecRef returns; 0 also stands for having no manager.
u32 SND_fn_ulDropEntryReference(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    return pManager ? pManager->DecRef(ulEntry) : 0;
}

u32 SND_fn_ulRegisterMemoryObject(void* pObject, u32 ulKind)
{
    // The manager is looked up inside the lock as well, so the lookup and the registration form
    // one step for other holders of the sound lock. A null object or a missing manager gives entry
    // 0, which the lookups below treat as no entry.
    _Vusk_EnterCriticalSectionThreadSnd();
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    const u32 ulEntry = pManager && pObject ? pManager->RegisterObject(pObject, ulKind) : 0;
    _Vusk_QuitCriticalSectionThreadSnd();
    return ulEntry;
}

u32 SND_fn_ulGetEntryObjectId(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    // Entry 0 is turned away before the table is asked, so 0 goes in and comes out as "none".
    const SND_st_AtomicEntry* pEntry = pManager && ulEntry ? pManager->GetEntry(ulEntry) : nullptr;
    return pEntry ? pEntry->m_ulId : 0;
}

// Its payload as its file held it; null, size 0, for anything else.
const u8* SND_fn_pGetAtomicData(u32 ulEntry, u32* pulSize)
{
    *pulSize = 0;
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    const SND_st_AtomicEntry* pEntry = pManager && ulEntry ? pManager->GetEntry(ulEntry) : nullptr;
    if (!pEntry || !pEntry->m_pObject)
        return nullptr;
    const auto* pBytes = static_cast<const u8*>(pEntry->m_pObject);
    // The low two bits of the tag tell who holds the memory. An owned block starts with its own
    // data, so its size can be read from the block itself; one that is not owned may point into
    // the middle of another entry's block and needs the search below.
    if ((pEntry->m_ulTag & 3) != SND_C_ulTagNotOwned) {
        *pulSize = SND_fn_ulGetAtomicObjectSize(pBytes);
        return pBytes;
    }
    // Walks the used entries for the owned block whose range contains pBytes. When the entries run
    // out GetEntry gives null, and the caller gets null with the size still 0.
    for (u32 ulIndex = 0;;) {
        pManager->NextUsedEntry(ulIndex);
        const SND_st_AtomicEntry* pOwner = pManager->GetEntry(ulIndex);
        if (!pOwner)
            return nullptr;
        const auto* pBegin = static_cast<const u8*>(pOwner->m_pObject);
        // Entries that own no memory cannot be the container, and the entry being asked about is
        // itself skipped by this test.
        if (!pBegin || (pOwner->m_ulTag & 3) == SND_C_ulTagNotOwned)
            continue;
        const u8* pEnd = pBegin + SND_fn_ulGetAtomicObjectSize(pBegin);
        // The end is exclusive, and the size reported is what remains of the owner's block from
        // pBytes on. With an owner at 0x1000 of 0x200 bytes and pBytes at 0x1080, the size is
        // 0x180.
        if (pBytes >= pBegin && pBytes < pEnd) {
            *pulSize = static_cast<u32>(pEnd - pBytes);
            return pBytes;
        }
    }
}

const char* SND_fn_szGetEntryFileName(u32 ulEntry)
{
    // A decoder's message on the mixer thread asks under the tool lock,
    // where waiting for the sound lock could deadlock: no name then.
    if (SND_fn_ulGetSoundLockDepth() == 0 && SND_fn_ulGetToolLockDepth() > 0) {
        if (!SND_fn_bTryEnterCriticalSectionThreadSnd())
            return nullptr;
    } else {
        _Vusk_EnterCriticalSectionThreadSnd();
    }
    // Only the id is read under the lock; the name is built from that copy after the lock is
    // released.
    const u32 ulId = SND_fn_ulGetEntryObjectId(ulEntry);
    _Vusk_QuitCriticalSectionThreadSnd();
    if (!SND_fn_bIsSndDataId(ulId) && !SND_fn_bIsStreamedSndDataId(ulId))
        return nullptr;
    // One buffer per thread: the returned name holds until the same thread asks for another, so a
    // caller that keeps it must copy it.
    thread_local char t_acName[SND_C_ulDirectorySize];
    return SND_fn_bGetObjectFileName(ulId, t_acName, sizeof t_acName) ? t_acName : nullptr;
}

namespace {

// Set by a test while the sound thread may be making calls, as the spatial
// objects' watcher is: read once a call.
std::atomic<SND_tdpfnTransitionVoiceWatch> g_pfnTransitionWatch{nullptr};

void TellTransitionWatch(SND_st_TransitionVoiceCall::Kind eKind, u32 ulResource = 0, u32 ulValue = 0)
{
    // The pointer is loaded once into a local, so the null test and the call use the same watcher
    // even if it is changed in between. The fields a call has no use for go out as 0.
    if (const SND_tdpfnTransitionVoiceWatch pfnWatch = g_pfnTransitionWatch.load(std::memory_order_acquire))
        pfnWatch({eKind, ulResource, ulValue, 0, 0, 0, 0, 0});
}

}  // namespace

void SND_fn_vWatchTransitionVoice(SND_tdpfnTransitionVoiceWatch pfnWatch)
{
    // The release store pairs with the acquire loads, so what the setter wrote beforehand is
    // visible to the watcher when it runs. A call that has already loaded the old pointer may
    // still use it after this returns.
    g_pfnTransitionWatch.store(pfnWatch, std::memory_order_release);
}

SND_st_ResVoice* SND_fn_pStartTransitionVoice(u32 ulTheme, u32 ulFirstPart, u32 ulNextPart, const _SoundParam* pParams,
                                              u32 ulLoadFlags, s32 lPriority, u32 ulPlayerValue,
                                              const SND_st_EffectChainDescription* pEffects)
{
    SND_st_ResVoice* pVoice = SND_fn_lPlayTransitionVoice(ulTheme, ulFirstPart, ulNextPart, pParams, ulLoadFlags,
                                                          lPriority, ulPlayerValue, pEffects);
    // An all-ones pointer is the failure result, not null, and is handed on unreported. The
    // watcher hears of a start only after the voice has been made.
    if (pVoice != reinterpret_cast<SND_st_ResVoice*>(~uintptr_t(0)))
        TellTransitionWatch(SND_st_TransitionVoiceCall::Kind::Start, ulFirstPart, ulPlayerValue);
    return pVoice;
}

s32 SND_fn_lApplyTransitionVoice(SND_st_ResVoice* pVoice, const _SoundParam* pParams,
                                 const SND_st_EffectChainDescription* pEffects)
{
    TellTransitionWatch(SND_st_TransitionVoiceCall::Kind::Apply);
    return SND_fn_lUpdateTransitionVoice(pVoice, pParams, pEffects);
}

s32 SND_fn_lQueueTransitionPart(SND_st_ResVoice* pVoice, u32 ulResource)
{
    const s32 lTaken = SetNextTransition(pVoice, ulResource);
    // Told only when the part was taken, so a refused part leaves no trace with the watcher.
    if (lTaken)
        TellTransitionWatch(SND_st_TransitionVoiceCall::Kind::Next, ulResource);
    return lTaken;
}

void SND_fn_vStopTransitionVoice(SND_st_ResVoice* pVoice)
{
    // Told before the voice is stopped, as with the other calls that have no result to wait for.
    TellTransitionWatch(SND_st_TransitionVoiceCall::Kind::Stop);
    SND_fn_vResVoiceStop(pVoice);
}

s32 SND_fn_lFlushTransitionMarkers(SND_st_ResVoice* pVoice, const SND_st_MarkerKey* pMarkers)
{
    TellTransitionWatch(SND_st_TransitionVoiceCall::Kind::Flush);
    return SND_fn_lResVoiceMarkerStep(pVoice, pMarkers);
}

s32 SND_fn_lUpdateTransitionMarkers(SND_st_ResVoice* pVoice, const SND_st_MarkerKey* pMarkers)
{
    TellTransitionWatch(SND_st_TransitionVoiceCall::Kind::Markers);
    // This operation works on a voice index rather than a pointer, hence the conversion.
    return SND_fn_lResourceTypeOp6(SND_fn_lGetResVoiceIndex(pVoice), pMarkers);
}

f32 SND_fn_fGetTransitionVoiceTime(SND_st_ResVoice* pVoice)
{
    return SND_fn_fResVoiceGetTime(pVoice);
}

void SND_fn_vPauseTransitionVoice(SND_st_ResVoice* pVoice)
{
    TellTransitionWatch(SND_st_TransitionVoiceCall::Kind::Pause);
    SND_fn_vResVoicePause(pVoice);
}

void SND_fn_vResumeTransitionVoice(SND_st_ResVoice* pVoice)
{
    TellTransitionWatch(SND_st_TransitionVoiceCall::Kind::Resume);
    SND_fn_vResVoiceResume(pVoice);
}

void SND_fn_vSetTransitionResource(SND_st_ResVoice* pVoice, u32 ulResource)
{
    TellTransitionWatch(SND_st_TransitionVoiceCall::Kind::Resource, ulResource);
    SND_fn_vResVoiceSetResource(pVoice, ulResource);
}

void SND_fn_vSetTransitionTrackVolume(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId)
{
    // Calls the watcher directly because TellTransitionWatch has no room for the volume, duration,
    // curve, track and channel. The target is named by channel id, with no voice pointer, so the
    // resource field stays 0.
    if (const SND_tdpfnTransitionVoiceWatch pfnWatch = g_pfnTransitionWatch.load(std::memory_order_acquire))
        pfnWatch({SND_st_TransitionVoiceCall::Kind::Volume, 0, 0, rTarget, rDuration, ulCurve, ulTrack, ulChannelId});
    SND_fn_vResVoiceSetParams(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
}
