/*
 * Joins the upper half of the sound engine to the object manager and fills the table of calls
 * offered to others. The entry helpers wrap the manager, so that callers get null or 0 when there
 * is none. The table is built in one function and installed by another, which has to run before
 * anyone can reach these calls through the shared table. Registering an object and reading an
 * entry's file name take the sound lock themselves; the other entry helpers do not, so they rely
 * on their caller for any locking.
 */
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

#include "snd_lower_half_adapter.h"

#include <cstdio>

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

u32 SND_fn_ulDropEntryReference(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    // Without a manager the answer is 0, the same value that stands for a failed lookup in the
    // functions below.
    return pManager ? pManager->DecRef(ulEntry) : 0;
}

u32 SND_fn_ulRegisterMemoryObject(void* pObject, u32 ulKind)
{
    _Vusk_EnterCriticalSectionThreadSnd();
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    // A null object is not registered and gives 0, which the lookups below treat as no entry.
    const u32 ulEntry = pManager && pObject ? pManager->RegisterObject(pObject, ulKind) : 0;
    _Vusk_QuitCriticalSectionThreadSnd();
    return ulEntry;
}

u32 SND_fn_ulGetEntryObjectId(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    // Entry 0 is turned away before the manager is asked, so it gives the id 0 even if a manager
    // exists.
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
    // The low two bits of the tag tell whether the entry owns its bytes. An owned object gives its
    // own size; one that is not owned points into another entry's bytes and needs the search
    // below.
    if ((pEntry->m_ulTag & 3) != SND_C_ulTagNotOwned) {
        *pulSize = SND_fn_ulGetAtomicObjectSize(pBytes);
        return pBytes;
    }
    for (u32 ulIndex = 0;;) {
        // Moves ulIndex on to the next entry in use. Nothing else in the loop changes it, so both
        // the continue and the end of the walk, where GetEntry gives null, depend on this call.
        pManager->NextUsedEntry(ulIndex);
        const SND_st_AtomicEntry* pOwner = pManager->GetEntry(ulIndex);
        if (!pOwner)
            return nullptr;
        const auto* pBegin = static_cast<const u8*>(pOwner->m_pObject);
        // Entries that own nothing are skipped, the one asked for among them, since they cannot
        // tell where the bytes end.
        if (!pBegin || (pOwner->m_ulTag & 3) == SND_C_ulTagNotOwned)
            continue;
        const u8* pEnd = pBegin + SND_fn_ulGetAtomicObjectSize(pBegin);
        // The end is exclusive, and the size runs from the pointer to the end of its owner. An
        // owner at 0x1000 of 0x200 bytes and a pointer of 0x1180 give 0x80.
        if (pBytes >= pBegin && pBytes < pEnd) {
            *pulSize = static_cast<u32>(pEnd - pBytes);
            return pBytes;
        }
    }
}

const char* SND_fn_szGetEntryFileName(u32 ulEntry)
{
    // The lock covers just the reading of the id. The name is worked out from that copy after the
    // lock is let go.
    _Vusk_EnterCriticalSectionThreadSnd();
    const u32 ulId = SND_fn_ulGetEntryObjectId(ulEntry);
    _Vusk_QuitCriticalSectionThreadSnd();
    if (!SND_fn_bIsSndDataId(ulId) && !SND_fn_bIsStreamedSndDataId(ulId))
        return nullptr;
    // Each thread has its own buffer, so the returned name holds until the same thread asks for
    // another. A caller that keeps it longer must copy it.
    thread_local char t_acName[SND_C_ulDirectorySize];
    return SND_fn_bGetObjectFileName(ulId, t_acName, sizeof t_acName) ? t_acName : nullptr;
}

namespace {

// The lower half names requests by signed values; -1 names none.
void StopRequestWithFade(s32 lRequest, f32 fFadeTime, u32 ulCurve)
{
    if (lRequest != SND_C_lNoRequest)
        SND_fn_vStopRequestWithFade(static_cast<u32>(lRequest), fFadeTime, ulCurve);
}

}  // namespace

SND_st_UpperHalfCalls SND_fn_stGetUpperHalfOwnCalls()
{
    SND_st_UpperHalfCalls stCalls;
    // Events.
    stCalls.m_pfnGetSoundEventFromEditorId = &SND_fn_ulGetLoadedEventEntry;
    stCalls.m_pfnCheckSoundEventType = &SND_fn_bGetEventTrackEntries;
    // Resource voices: the theme channels' transition voice.
    stCalls.m_pfnStartTransition = &SND_fn_lPlayTransitionVoice;
    stCalls.m_pfnResVoiceSetNext = &SND_fn_lUpdateTransitionVoice;
    stCalls.m_pfnSetNextTransition = &SetNextTransition;
    stCalls.m_pfnResVoiceStop = [](SND_st_ResVoice* pVoice) { SND_fn_vResVoiceStop(pVoice); };
    stCalls.m_pfnResVoiceFlushMarkers = &SND_fn_lResVoiceMarkerStep;
    // The table's call takes a voice pointer while the function behind it takes an index, so the
    // voice is turned into its index here.
    stCalls.m_pfnResourceTypeOp6 = [](SND_st_ResVoice* pVoice, const SND_st_MarkerKey* pMarkers) {
        return SND_fn_lResourceTypeOp6(SND_fn_lGetResVoiceIndex(pVoice), pMarkers);
    };
    stCalls.m_pfnResVoiceGetTime = &SND_fn_fResVoiceGetTime;
    stCalls.m_pfnResVoicePause = &SND_fn_vResVoicePause;
    stCalls.m_pfnResVoiceResume = &SND_fn_vResVoiceResume;
    stCalls.m_pfnResVoiceSetResource = &SND_fn_vResVoiceSetResource;
    stCalls.m_pfnResVoiceSetParams = &SND_fn_vResVoiceSetParams;
    // Playing instances; the calls that name an object type go through the
    // lower half's types and objects.
    stCalls.m_pfnStopRequestWithFade = &StopRequestWithFade;
    // Works on the table already filled above, so a field it also sets would replace the one given
    // here.
    SND_fn_vFillLowerHalfObjectCalls(&stCalls);
    return stCalls;
}

void SND_fn_vConnectUpperHalf()
{
    const SND_st_UpperHalfCalls stCalls = SND_fn_stGetUpperHalfOwnCalls();
    // The table is copied as a whole, so the local one may go out of scope. Calls that were
    // installed earlier are replaced, not merged.
    SND_fn_vSetUpperHalfCalls(&stCalls);
}
