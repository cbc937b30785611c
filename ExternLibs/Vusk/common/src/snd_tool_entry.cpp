/*
 * Gives the rest of the sound code a flat set of functions over the tool manager, so that callers
 * hold opaque voice pointers and integer synth handles. The manager comes from
 * SND_fn_pGetToolManager, which makes it on first use, and a null one turns a call into a neutral
 * answer. Start reads the output rate and initialises the manager; stop and free first destroy the
 * synth instances, because these still use the manager's voices. Synth events go through the
 * channel list, with g_apSynths translating handles to instances. The transition callbacks are
 * shared state under the tool lock.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_deferred_calls.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_channels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr u32 kDefaultOutputFrequency = 44100;

// The synth instances the upper half holds: handle h names slot h, a free
// slot holds null.
sndCCountedArray<SSynthInstance*> g_apSynths;

// All bits set marks a play that failed. It is not null, so a plain null test lets it through, and
// code here that reads a voice's fields compares against it as well.
SToolVoice* NoVoice()
{
    return reinterpret_cast<SToolVoice*>(~uintptr_t(0));
}

bool HasPositionedTracks(const _tdstBlockResourceMem* pRes)
{
    // The track record lookup returns null past the last track, which is what ends the loop.
    for (u32 i = 0; const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pRes, i); ++i)
        if (pTrack->m_ulTrackKind != SND_C_ulTrackMode2D)
            return true;
    return false;
}

// Counts the voices a resource can take at once. A null resource or a type not listed counts 0, so
// a theme part that is not loaded adds nothing.
s32 VoiceCount(const _tdstBlockResourceMem* pRes, u32 ulDepth)
{
    if (!pRes)
        return 0;
    switch (pRes->m_ulType) {
    case SND_C_ulResourceSample:
    case SND_C_ulResourceType9:
        return 1;
    case SND_C_ulResourceMultitrack: {
        // Without positioned tracks the whole multitrack is mixed to one output, hence one voice.
        if (!HasPositionedTracks(pRes))
            return 1;
        s32 lCount = 0;
        // Of the positioned tracks only the mono ones count. A positioned mono track, a positioned
        // stereo track and a 2D mono track together give 1.
        for (u32 i = 0; const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pRes, i); ++i)
            if (pTrack->m_ulChannelCount == 1 && pTrack->m_ulTrackKind != SND_C_ulTrackMode2D)
                ++lCount;
        return lCount;
    }
    case SND_C_ulResourceTheme: {
        // The depth bound ends the recursion for themes nested too deeply, including one that
        // reaches itself through its parts.
        if (ulDepth >= SND_C_ulMaxNesting)
            return 0;
        u32 ulParts = 0;
        const SND_st_ThemePartRecord* pParts = SND_fn_pstGetThemeParts(pRes, &ulParts);
        // A theme answers with its largest part and not with the sum: parts needing 1, 3 and 0
        // voices give 3.
        s32 lLargest = 0;
        for (u32 i = 0; i < ulParts; ++i) {
            const s32 lCount = VoiceCount(SND_fn_pstGetLoadedResource(pParts[i].m_ulPart), ulDepth + 1);
            if (lCount > lLargest)
                lLargest = lCount;
        }
        return lLargest;
    }
    default:
        return 0;
    }
}

}  // namespace

s32 SND_fn_lToolGetVoiceCount(const _tdstBlockResourceMem* pRes)
{
    return VoiceCount(pRes, 0);
}

namespace {

// Both callbacks are written and read under the tool lock. The getters return a copy of the
// pointer, so the lock is no longer held when their caller uses it.
SND_tdpfnTransitionCallback g_pfnNextPart = nullptr;
SND_tdpfnTransitionCallback g_pfnPartChanged = nullptr;

}  // namespace

void SND_fn_vToolSetNextPartCallback(SND_tdpfnTransitionCallback pfnCallback)
{
    SND_cl_ToolLockGuard lock;
    g_pfnNextPart = pfnCallback;
}

void SND_fn_vToolSetPartChangedCallback(SND_tdpfnTransitionCallback pfnCallback)
{
    SND_cl_ToolLockGuard lock;
    g_pfnPartChanged = pfnCallback;
}

// Accepts a loaded sample whose software flag, streamed word and loop flag are all zero. The null
// and type tests come first because the later ones read fields that belong to a sample.
bool SND_fn_bToolCanFollow(const _tdstBlockResourceMem* pRes)
{
    return pRes && pRes->m_ulType == SND_C_ulResourceSample && pRes->m_ulLoaded &&
           !RD_fn_ulGetSampleSoftwareFlag(pRes) && !SND_fn_ulResourceWord(pRes, SND_C_ulSampleStreamedOffset) &&
           !RD_fn_ulGetSampleLoopFlag(pRes);
}

// The tag is read back with SND_fn_stGetFollowTag when the manager builds a managed voice request,
// so it has to be set before the play call it is meant for.
void SND_fn_vToolSetFollowTag(const void* pKey, u32 ulSerial)
{
    SND_fn_vSetFollowTag({pKey, ulSerial});
}

// Keyed voices are counted in two places, by the renderer's hardware voices and by the managed
// voices, and the answer is the sum of both.
u32 SND_fn_ulToolKeyedVoicesMade()
{
    return RD_fn_ulKeyedVoicesMade() + SND_fn_ulKeyedManagedVoices();
}

bool SND_fn_bToolFollowReached(const void* pKey, u32 ulSerial)
{
    return RD_fn_bFollowReached(pKey, ulSerial);
}

void SND_fn_vToolForgetFollowKey(const void* pKey)
{
    RD_fn_vForgetFollowKey(pKey);
}

void SND_fn_vToolForgetFollowKeys()
{
    RD_fn_vForgetFollowKeys();
}

SND_tdpfnTransitionCallback SND_fn_pfnToolGetNextPartCallback()
{
    SND_cl_ToolLockGuard lock;
    return g_pfnNextPart;
}

SND_tdpfnTransitionCallback SND_fn_pfnToolGetPartChangedCallback()
{
    SND_cl_ToolLockGuard lock;
    return g_pfnPartChanged;
}

void SND_fn_vToolUpdate()
{
    if (CToolManager* pManager = SND_fn_pGetToolManager())
        pManager->Update();
    SND_fn_vUpdateThemeMutes();
    // Calls the mixer put off while the sound lock was taken: here both
    // locks are held in their order.
    if (SND_fn_ulGetSoundLockDepth() > 0) {
        SND_cl_ToolLockGuard lock;
        SND_fn_vRunDeferredCalls();
    }
}

// ---- start and stop ----

namespace {

// The rates an output is made at: the device plays none past
// DSBFREQUENCY_MAX (the output of a rate past it was refused and the sound
// did not start), and below 8 kHz no output is made (under 640 Hz its 0.4 s
// buffer, in whole KiB, holds nothing). A rate in the options file outside them is used as the nearest,
// said once with the setting.
constexpr u32 kLowestOutputFrequency = 8000;

// Brings the rate read from the options into the playable range and warns when that changed it.
// The caller has already sorted out 0, which means the default rate and must not end up here as
// 8000.
u32 HeldOutputFrequency(s32 lRead, const char* szValue)
{
    // The signed comparison comes first because a negative rate cast to u32 would look huge and be
    // held to the top of the range. So -5 and 4000 both give 8000, while 48000 passes unchanged.
    const u32 ulUsed = lRead < s32(kLowestOutputFrequency)
                           ? kLowestOutputFrequency
                           : std::min<u32>(u32(lRead), DSBFREQUENCY_MAX);
    if (lRead != s32(ulUsed) && SND_fn_bFirstReport(SND_C_ulReportHeldOption, SND_C_ulOptionOutputFrequency, ulUsed)) {
        char szText[160];
        std::snprintf(szText, sizeof szText, "Output frequency \"%s\" in VUSK.INI is outside %u to %u: %u is used.",
                      szValue, kLowestOutputFrequency, static_cast<u32>(DSBFREQUENCY_MAX), ulUsed);
        SND_fn_vDisplayErrorEx(8, szText, SND_C_ulErrorLevelWarning);
    }
    return ulUsed;
}

}  // namespace

// Answers 1 for a start that worked and 0 otherwise, the reverse of the manager's Init, where 0 is
// success. A manager that is already running refuses the start, so a second call answers 0.
u32 SND_fn_bToolStart(const RD_st_StartParameters* pStart)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    if (!pManager)
        return 0;
    SToolFormat stFormat = {SND_C_ulSamplePcm16, 2, kDefaultOutputFrequency};
    // No number, or 0, leaves the default rate; a rate below zero is below
    // the lowest and held to it.
    SND_st_DecimalOption stRead;
    // The option must be present, be a number and differ from 0 before it replaces the default
    // rate.
    if (SND_fn_bGetDecimalOption("Renderer options", "Output frequency", &stRead) && stRead.m_bNumber &&
        stRead.m_lValue != 0)
        stFormat.m_ulFrequency = HeldOutputFrequency(stRead.m_lValue, stRead.m_szQuoted);
    SND_fn_bInitMicrophones();
    return pManager->Init(stFormat, pStart) == 0 ? 1 : 0;
}

namespace {

// The synth instances give their voices back to the manager while it still
// runs, before it goes down.
void ReleaseSynths()
{
    // The channel list deletes the instances, so the handle table is emptied right after it;
    // otherwise old handles would still lead to deleted instances.
    SND_fn_pGetSynthChannelList()->Destroy();
    g_apSynths.Clear();
}

}  // namespace

// Stops the sound but keeps the manager object, which a later SND_fn_bToolStart can initialise
// again.
void SND_fn_vToolStop()
{
    ReleaseSynths();
    if (CToolManager* pManager = SND_fn_pGetToolManager())
        pManager->Uninit();
}

void SND_fn_vToolFree()
{
    // The manager's free takes it down, once.
    ReleaseSynths();
    // Goes to the existing instance directly. Asking SND_fn_pGetToolManager here would make a
    // manager just to free it. An entry point called later through that getter makes a new,
    // uninitialised one.
    CToolManager::FreeInstance();
}

// ---- voices ----

SToolVoice* SND_fn_pToolPlayResource(u32 ulResource, const _SoundParam* pParams, u32 ulLoadFlags, s32 lPriority,
                                     const SND_st_EffectChainDescription* pEffects)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    return pManager ? pManager->PlayResource(ulResource, pParams, ulLoadFlags, lPriority, pEffects) : NoVoice();
}

SToolVoice* SND_fn_pToolPlayTransition(u32 ulTheme, u32 ulFirstPart, u32 ulNextPart, const _SoundParam* pParams,
                                       u32 ulLoadFlags, s32 lPriority, u32 ulPlayerValue,
                                       const SND_st_EffectChainDescription* pEffects)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    return pManager ? pManager->PlayTransition(ulTheme, ulFirstPart, ulNextPart, pParams, ulLoadFlags, lPriority,
                                               ulPlayerValue, pEffects)
                    : NoVoice();
}

s32 SND_fn_lToolSetNextTransitionPart(SToolVoice* pVoice, u32 ulResource)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    return pManager ? pManager->SetNextTransitionPart(pVoice, ulResource) : 0;
}

// Answers 0 when the voice has ended, and the manager has then destroyed its record, so the caller
// must drop the pointer. The manager tests the voice for null only; the failure value of a play
// must not be passed in.
s32 SND_fn_lToolApplyParams(SToolVoice* pVoice, const _SoundParam* pParams,
                            const SND_st_EffectChainDescription* pEffects)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    if (!pManager || !pParams)
        return 0;
    // The block's request object and object type are the value and key the
    // voice queues its wave markers with.
    const SND_st_MarkerKey stMarkers = {pParams->m_ulObject, static_cast<s32>(pParams->m_ulObjectType)};
    return pManager->UpdateVoiceParams(pVoice, pParams, pEffects, &stMarkers);
}

// -1 stands for no time to give. A manager that exists but is not initialised answers -65536
// instead, so callers should test for a negative time and not for -1 alone.
f32 SND_fn_fToolGetVoiceTime(SToolVoice* pVoice)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    return pManager ? pManager->GetVoiceTime(pVoice) : -1.0f;
}

void SND_fn_vToolPauseVoice(SToolVoice* pVoice)
{
    if (CToolManager* pManager = SND_fn_pGetToolManager())
        pManager->PauseVoice(pVoice);
}

void SND_fn_vToolResumeVoice(SToolVoice* pVoice)
{
    if (CToolManager* pManager = SND_fn_pGetToolManager())
        pManager->ResumeVoice(pVoice);
}

void SND_fn_vToolReleaseVoice(SToolVoice* pVoice)
{
    if (CToolManager* pManager = SND_fn_pGetToolManager())
        pManager->ReleaseVoice(pVoice);
}

// Answers 1 when the markers were flushed or there were none to flush, and 0 for a missing voice,
// a failed flush or a resource type that is not handled here, such as a theme.
s32 SND_fn_lToolFlushMarkers(SToolVoice* pVoice, const SND_st_MarkerKey* pMarkers)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    if (!pManager || !pVoice || pVoice == NoVoice())
        return 0;
    // The lock covers the type test, the flush and the time reset together, so the voice's record
    // does not change between them under the same lock.
    SND_cl_ToolLockGuard lock;
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(pVoice->m_hResource.GetObject());
    const u32 ulType = pRes ? pRes->m_ulType : 0;
    if (ulType != SND_C_ulResourceSample && ulType != SND_C_ulResourceMultitrack && ulType != SND_C_ulResourceSilence)
        return 0;
    if (!pVoice->m_ulHasMarkers)
        return 1;
    s32 lAnswer = 1;
    // A silence has no wave markers to take back; for it only the marker time is reset.
    if (ulType != SND_C_ulResourceSilence)
        lAnswer = pManager->FlushMarkers(pVoice, pMarkers) ? 1 : 0;
    // The last marker time goes back to 0 even when the flush answered 0.
    pVoice->m_rLastMarkerTime = 0;
    return lAnswer;
}

void SND_fn_vToolSetResourceHandle(SToolVoice* pVoice, u32 ulResource)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    if (!pManager || !pVoice || pVoice == NoVoice())
        return;
    SND_cl_ToolLockGuard lock;
    // The new handle is stored in the record even when the manager is not initialised. What
    // follows only tells the renderer about it.
    pVoice->m_hResource = SNDObjectHandle(ulResource);
    RDRenderer* pRenderer = pManager->IsInitialised() ? pManager->GetRenderer() : nullptr;
    // A voice that is wholly a hardware voice has no stream buffers of its own. Only a voice mixed
    // here can have single tracks on stream buffers, and these are given the new resource.
    if (!pRenderer || !pVoice->m_ulSoftware)
        return;
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(pVoice->m_hResource.GetObject());
    for (u32 i = 0; i < pVoice->m_ulTrackCount; ++i)
        if (!pVoice->m_pTracks[i].m_ulSoftware)
            pRenderer->Query25(pVoice->m_pTracks[i].m_pStreamBuffer, pRes);
}

// ---- the synthesizer's voices of synth events ----

namespace {

SSynthInstance* SynthOf(s32 lSynth)
{
    // The sign is tested before the cast, so -1, the answer of a failed start, gives null instead
    // of a huge index.
    return lSynth >= 0 && static_cast<u32>(lSynth) < g_apSynths.GetCount() ? g_apSynths[lSynth] : nullptr;
}

// The channel list has deleted the instance: its handle goes too.
s32 Ended(s32 lSynth)
{
    g_apSynths[lSynth] = nullptr;
    return 0;
}

}  // namespace

// Starts an instance in the first free slot and returns the slot's index as its handle, or -1.
// With slots A, null, C the handle is 1; with A, B the table grows to three and it is 2. Handles
// are thus used again, and a caller must forget one once a call reports the synth ended.
s32 SND_fn_lToolStartSynth(u32 ulKind, u32 ulGroup, u32 ulResource, const _SoundParam* pParams, u32 ulLoadFlags,
                           s32 lPriority, const SND_st_EffectChainDescription* pEffects,
                           const SND_st_SynthValues& stValues)
{
    CSynthChannelList* pChannels = SND_fn_pGetSynthChannelList();
    u32 ulSlot = 0;
    while (ulSlot < g_apSynths.GetCount() && g_apSynths[ulSlot])
        ++ulSlot;
    if (ulSlot == g_apSynths.GetCount() && !g_apSynths.Resize(ulSlot + 1))
        return -1;
    // A slot just added by Resize is set to null before anything can fail, so that a refused start
    // leaves it free for the next one.
    g_apSynths[ulSlot] = nullptr;
    SSynthInstance* pInstance = nullptr;
    switch (ulKind) {
    case SND_C_ulSynthImpact:
        pInstance = pChannels->StartImpact(ulGroup, ulResource, ulLoadFlags, pParams, stValues.m_afValues, lPriority,
                                           pEffects);
        break;
    case SND_C_ulSynthRolling:
        pInstance = pChannels->StartRolling(ulGroup, ulResource, ulLoadFlags, pParams, stValues.m_afValues,
                                            lPriority, pEffects);
        break;
    case SND_C_ulSynthScraping:
        pInstance = pChannels->StartScraping(ulGroup, ulResource, ulLoadFlags, pParams, stValues.m_afValues,
                                             lPriority, pEffects);
        break;
    default:
        return -1;
    }
    // The channel list can refuse with null or with the all-ones pointer, and neither may enter
    // the table.
    if (!pInstance || pInstance == reinterpret_cast<SSynthInstance*>(~uintptr_t(0)))
        return -1;
    g_apSynths[ulSlot] = pInstance;
    return static_cast<s32>(ulSlot);
}

// The channel list's order: an impact is asked whether it still rings
// before it takes the parameters; a contact takes the parameters, then its
// values.
s32 SND_fn_lToolUpdateSynth(s32 lSynth, const _SoundParam* pParams, const SND_st_EffectChainDescription* pEffects,
                            const SND_st_SynthValues* pValues)
{
    SSynthInstance* pInstance = SynthOf(lSynth);
    if (!pInstance)
        return 0;
    CSynthChannelList* pChannels = SND_fn_pGetSynthChannelList();
    const u32 ulKind = pInstance->m_ulKind;
    if (ulKind == SND_C_ulSynthImpact && !pChannels->CheckImpact(pInstance))
        return Ended(lSynth);
    // A refusal means that the instance is gone, so the handle is cleared at once and pInstance
    // must not be used after it.
    if (!pChannels->UpdateParams(pInstance, pParams, pEffects))
        return Ended(lSynth);
    if (ulKind == SND_C_ulSynthImpact)
        return 1;
    // Without values only the parameters are updated and the contact goes on as it was.
    if (!pValues)
        return 1;
    // Impacts have returned above, which leaves rolling and scraping for the two-way choice.
    const s32 lLives = ulKind == SND_C_ulSynthRolling ? pChannels->UpdateRolling(pInstance, pValues->m_afValues)
                                                      : pChannels->UpdateScraping(pInstance, pValues->m_afValues);
    return lLives ? 1 : Ended(lSynth);
}

void SND_fn_vToolPauseSynth(s32 lSynth)
{
    if (SSynthInstance* pInstance = SynthOf(lSynth))
        SND_fn_pGetSynthChannelList()->Pause(pInstance);
}

void SND_fn_vToolResumeSynth(s32 lSynth)
{
    if (SSynthInstance* pInstance = SynthOf(lSynth))
        SND_fn_pGetSynthChannelList()->Resume(pInstance);
}

f32 SND_fn_fToolGetSynthTime(s32 lSynth)
{
    SSynthInstance* pInstance = SynthOf(lSynth);
    return pInstance ? SND_fn_pGetSynthChannelList()->GetTime(pInstance) : -1.0f;
}

void SND_fn_vToolStopSynth(s32 lSynth)
{
    if (SSynthInstance* pInstance = SynthOf(lSynth)) {
        // The stop comes before the slot is cleared, since the instance is reached through it.
        SND_fn_pGetSynthChannelList()->Stop(pInstance);
        Ended(lSynth);
    }
}

s32 SND_fn_lToolEndSynth(s32 lSynth)
{
    SSynthInstance* pInstance = SynthOf(lSynth);
    if (!pInstance)
        return 0;
    // While the fade runs the instance still exists and the handle stays valid, with answer 1.
    // Once nothing is left to fade the handle is dropped and the answer is 0.
    return SND_fn_pGetSynthChannelList()->StopWithFade(pInstance) ? 1 : Ended(lSynth);
}

// ---- multitrack volumes ----

s32 SND_fn_lToolApplyVolumeEvent(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId)
{
    // Answers 1 whenever there is a manager, even one not initialised that ignores the event; 1
    // does not mean that a track was changed.
    CToolManager* pManager = SND_fn_pGetToolManager();
    if (!pManager)
        return 0;
    pManager->ApplyVolumeEvent(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
    return 1;
}

void SND_fn_vToolSetMTTTrackVolume(SndReal rTarget, SndReal rDuration, u32 ulCurve, s32 lTrack, u32 ulChannelId,
                                   u32 ulEvent)
{
    if (CToolManager* pManager = SND_fn_pGetToolManager())
        pManager->SetMTTTrackVolume(rTarget, rDuration, ulCurve, lTrack, ulChannelId, ulEvent);
}

// ---- the renderer's settings ----

void SND_fn_vToolSetDefaultRollOff(const _RollOffParam* pRollOff)
{
    if (CToolManager* pManager = SND_fn_pGetToolManager())
        pManager->SetDefaultRollOff(pRollOff);
}

void SND_fn_vToolSetReverbEffect(u32 ulReverbId)
{
    if (CToolManager* pManager = SND_fn_pGetToolManager())
        pManager->SetReverbEffect(ulReverbId);
}

SND_st_Microphone* SND_fn_pToolCreateMicrophone(const SND_st_MicrophoneData* pData)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    SND_st_Microphone* pMicrophone = SND_fn_pCreateMicrophone(pData);
    // The all-ones pointer is the failure answer here too, so callers cannot test for null alone.
    if (!pMicrophone || !pManager || !pManager->IsInitialised())
        return reinterpret_cast<SND_st_Microphone*>(~uintptr_t(0));
    pManager->ActivateListener(pData);
    return pMicrophone;
}

void SND_fn_vToolSetMicrophone(SND_st_Microphone* pMicrophone, const SND_st_MicrophoneData* pData)
{
    // The microphone's own data is updated whether or not the manager runs; the renderer's
    // listener follows only while it does.
    SND_fn_vUpdateMicrophone(pMicrophone, pData);
    CToolManager* pManager = SND_fn_pGetToolManager();
    if (pManager && pManager->IsInitialised())
        pManager->SetListener(pData);
}

void SND_fn_vToolDestroyMicrophone(SND_st_Microphone* pMicrophone)
{
    SND_fn_vDestroyMicrophone(pMicrophone);
    CToolManager* pManager = SND_fn_pGetToolManager();
    if (pManager && pManager->IsInitialised())
        pManager->DeactivateListener();
}

s32 SND_fn_lToolRendererValue(u32 ulValue)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    return pManager ? pManager->QueryRenderer(ulValue) : 0;
}

s32 SND_fn_lToolApplyOptions()
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    return pManager ? static_cast<s32>(pManager->ApplyOptions()) : 0;
}

void SND_fn_vToolResetOptions()
{
    if (CToolManager* pManager = SND_fn_pGetToolManager())
        pManager->ResetOptions();
}

u32 SND_fn_bToolIsEaxSupported()
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    return pManager ? pManager->IsEaxSupported() : 0;
}

u32 SND_fn_bToolSetEaxEnabled(u32 bOn)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    if (!pManager)
        return 0;
    SND_cl_ToolLockGuard lock;
    RDSound3D* pRenderer = RDSound3D::GetSingleton();
    // The manager may run on a renderer put in through InstallRenderer. EAX is switched only when
    // the manager's renderer is the RDSound3D singleton itself, and the lock keeps that renderer
    // from being taken down in between.
    return pManager->IsInitialised() && pRenderer && pManager->GetRenderer() == pRenderer ? pRenderer->EnableEax(bOn)
                                                                                       : 0;
}

// Forgets the buffer without freeing it, for a pair whose memory is not owned through it.
// SND_fn_vToolFreeBuffer is the call that gives the memory back.
void SND_fn_vToolClearPair(SND_st_ToolBuffer* pPair)
{
    if (pPair)
        *pPair = {nullptr, 0};
}

void SND_fn_vToolFreeBuffer(SND_st_ToolBuffer* pPair)
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    // Without a running manager the pair is left exactly as it was, neither freed nor cleared.
    if (!pPair || !pManager || !pManager->IsInitialised())
        return;
    SND_fn_vFree(pPair->m_pBuffer);
    *pPair = {nullptr, 0};
}
