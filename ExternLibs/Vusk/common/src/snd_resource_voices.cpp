/*
 * Keeps a fixed table of voice records, each tying a playing resource to the handle of whatever
 * plays it. A play takes a free record, starts the resource by its type (composites come back
 * through the same entry for their parts) and answers the record's index. Updates and end steps go
 * through the resource type's operations and free the record once they answer 0. Transition voices
 * share the table but are addressed by pointer and go straight to the voice layer. The layer must
 * be initialised first, which also starts the mixer.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_composite_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_channels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <cstdint>
#include <cstdio>

namespace {

// Every record free until the layer starts.
struct VoiceTable {
    VoiceTable()
    {
        for (SND_st_ResVoice& rVoice : m_a)
            rVoice = SND_st_ResVoice{1, 0, 0, SND_C_hNoTypeVoice, 0, 0};
    }
    SND_st_ResVoice m_a[SND_C_ulResVoiceCount];
};
VoiceTable g_stTable;
SND_st_ResVoice (&g_aVoices)[SND_C_ulResVoiceCount] = g_stTable.m_a;
// What the mixer's start answered. Stopping the mixer and creating microphones both require
// exactly 1.
u32 g_ulMixerStarted = 0;
// Set once the layer has been initialised, even if the mixer did not start. Stopping the layer
// leaves it set.
u32 g_ulInitialised = 0;
u32 g_ulReverbEffect = 0;
// Composites play their parts through the table again; a resource that
// names itself, directly or not, is damaged data and must not recurse
// without end.
u32 g_ulPlayDepth = 0;

// All bits set, the transition calls' answer for "nothing plays". It is not null, and InTable
// turns it into null when it is handed back.
SND_st_ResVoice* NoTransition()
{
    return reinterpret_cast<SND_st_ResVoice*>(~std::uintptr_t(0));
}

// The theme channels hand back what they were given, -1 included.
SND_st_ResVoice* InTable(SND_st_ResVoice* pVoice)
{
    // Compared as integers, because ordering pointers that may not belong to the same array is not
    // defined. The remainder test also refuses an address inside the table that is not the start
    // of a record.
    const auto ullAt = reinterpret_cast<std::uintptr_t>(pVoice);
    const auto ullFirst = reinterpret_cast<std::uintptr_t>(g_aVoices);
    if (ullAt < ullFirst || ullAt >= ullFirst + sizeof g_stTable.m_a ||
        (ullAt - ullFirst) % sizeof(SND_st_ResVoice) != 0)
        return nullptr;
    return pVoice;
}

// The pointer must be known to lie in the table; the subtraction means nothing otherwise.
s32 IndexOf(const SND_st_ResVoice* pVoice)
{
    return static_cast<s32>(pVoice - g_aVoices);
}

// A record that may be worked on: in use and not stopped from outside.
SND_st_ResVoice* Usable(SND_st_ResVoice* pVoice)
{
    return pVoice && !pVoice->m_ulFree && pVoice->m_ulValid ? pVoice : nullptr;
}

// Valid only for records whose handle came from the voice layer: samples, multitracks, silences
// and transitions. A composite's record holds a handle of another kind.
SToolVoice* ToolVoice(const SND_st_ResVoice* pVoice)
{
    return reinterpret_cast<SToolVoice*>(pVoice->m_hTypeVoice);
}

// The editor id that names an entry in messages: its block's, else the
// entry's atomic id.
u32 NameOf(u32 ulEntry)
{
    if (const _tdstBlockResourceMem* pMem = SND_fn_pstGetResourceBlock(ulEntry))
        return pMem->m_ulEditorId;
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    const SND_st_AtomicEntry* pEntry = pManager && ulEntry ? pManager->GetEntry(ulEntry) : nullptr;
    return pEntry ? pEntry->m_ulId : 0;
}

// The format must take exactly one unsigned value, which is the editor id and not the entry number
// passed in.
void ReportResource(u32 ulError, const char* szFormat, u32 ulEntry)
{
    char acText[160];
    std::snprintf(acText, sizeof acText, szFormat, NameOf(ulEntry));
    SND_fn_vDisplayErrorEx(ulError, acText, SND_C_ulErrorLevelError);
}

bool IsLoaded(u32 ulEntry)
{
    const _tdstBlockResourceMem* pMem = SND_fn_pstGetResourceBlock(ulEntry);
    return pMem && pMem->m_ulLoaded;
}

// A free voice for the resource (its editor id names it when none is left).
SND_st_ResVoice* Allocate(u32 ulEditorId)
{
    // Takes the first free record and marks it in use at once. That matters for composites: their
    // parts allocate records while the composite's own play is still running, and must not be
    // given the same one.
    for (SND_st_ResVoice& rVoice : g_aVoices) {
        if (rVoice.m_ulFree) {
            rVoice = SND_st_ResVoice{0, 1, 0, SND_C_hNoTypeVoice, 0, 0};
            return &rVoice;
        }
    }
    char acText[128];
    std::snprintf(acText, sizeof acText, "all %u voices are playing; resource 0x%x is not played.",
                  SND_C_ulResVoiceCount, ulEditorId);
    SND_fn_vDisplayErrorEx(23, acText, SND_C_ulErrorLevelError);
    return nullptr;
}

// Completes a record from Allocate. If nothing was started, the record goes straight back to the
// table and the answer is null, so a failed play uses up no voice.
SND_st_ResVoice* Start(SND_st_ResVoice* pVoice, SND_tdhTypeVoice hTypeVoice, u32 ulResource, u32 ulTransition)
{
    if (hTypeVoice == SND_C_hNoTypeVoice) {
        pVoice->m_ulFree = 1;
        return nullptr;
    }
    pVoice->m_hTypeVoice = hTypeVoice;
    pVoice->m_ulResource = ulResource;
    pVoice->m_ulTransition = ulTransition;
    pVoice->m_ulValid = 1;
    pVoice->m_ulPaused = 0;
    return pVoice;
}

// The voice layer answers -1 as a pointer (or null) when it plays nothing.
SND_tdhTypeVoice FromTool(SToolVoice* pVoice)
{
    // Brings both "nothing" answers to one value, so that the rest of the file compares with
    // SND_C_hNoTypeVoice alone.
    const auto hVoice = reinterpret_cast<SND_tdhTypeVoice>(pVoice);
    return hVoice == 0 ? SND_C_hNoTypeVoice : hVoice;
}

// The row of the resource a record plays; null once that resource was
// unloaded (its type is 0).
const SND_st_ResourceTypeOps* OpsOf(const SND_st_ResVoice* pVoice)
{
    const _tdstBlockResourceMem* pMem = SND_fn_pstGetResourceBlock(pVoice->m_ulResource);
    return pMem ? SND_fn_pstGetResourceTypeOps(pMem->m_ulType) : nullptr;
}

// An entry without a block adds nothing to the volume.
SndReal VolumeOffsetOf(u32 ulEntry)
{
    const _tdstBlockResourceMem* pMem = SND_fn_pstGetResourceBlock(ulEntry);
    return pMem ? pMem->m_rVolumeOffset : 0;
}

// A notifying sample or multitrack queues its record under the request's
// notification key; it is delivered once the sound lock is released.
void QueueNotification(const _tdstBlockResourceMem* pMem, const _SoundParam* pParams)
{
    // Only samples and multitracks may come here: any type but a sample is read at the multitrack
    // offsets. A flag of 0 means that the resource does not notify.
    u32 ulFlag = 0, ulValue = 0;
    if (pMem->m_ulType == SND_C_ulResourceSample) {
        ulFlag = SND_fn_ulResourceWord(pMem, SND_C_ulSampleNotifyFlagOffset);
        ulValue = SND_fn_ulResourceWord(pMem, SND_C_ulSampleNotifyValueOffset);
    } else {
        ulFlag = SND_fn_ulResourceWord(pMem, SND_C_ulMultitrackNotifyFlagOffset);
        ulValue = SND_fn_ulResourceWord(pMem, SND_C_ulMultitrackNotifyValueOffset);
    }
    if (!ulFlag)
        return;
    SND_fn_vQueueResourceNotification(pParams->m_ulObjectType,
                                      {pMem->m_ulEditorId, pParams->m_ulObject, pParams->m_ulEventEditorId,
                                       pParams->m_ulRequestId, ulValue, 0xFFFFFFFFu});
}

// An update or end step: 0 for a free record; an invalid record, or one
// whose step answers 0, is freed.
template <class F>
s32 StepVoice(s32 lVoice, F step)
{
    // An invalid record is freed without its step being called, since its voice has already been
    // stopped. This is how records marked by SND_fn_vStopBeforeUnLoadResSnd return to the table:
    // the next update answers 0 and frees them. A resource whose block is gone has no operations
    // and ends the same way.
    SND_st_ResVoice* pVoice = SND_fn_pstGetResVoice(lVoice);
    if (!pVoice || pVoice->m_ulFree)
        return 0;
    const SND_st_ResourceTypeOps* pOps = pVoice->m_ulValid ? OpsOf(pVoice) : nullptr;
    const s32 lAlive = pOps ? step(pVoice, pOps) : 0;
    if (!lAlive)
        pVoice->m_ulFree = 1;
    return lAlive;
}

// The three types that the voice layer plays directly; transitions accept no others.
bool IsToolPlayed(u32 ulType)
{
    return ulType == SND_C_ulResourceSample || ulType == SND_C_ulResourceMultitrack ||
           ulType == SND_C_ulResourceSilence;
}

}  // namespace

SND_st_ResVoice* SND_fn_pstGetResVoice(s32 lVoice)
{
    // The record returned may be free or invalid, so callers check its flags themselves.
    return lVoice >= 0 && lVoice < static_cast<s32>(SND_C_ulResVoiceCount) ? &g_aVoices[lVoice] : nullptr;
}

s32 SND_fn_lGetResVoiceIndex(const SND_st_ResVoice* pVoice)
{
    // Gives SND_C_lNoResVoice for null, for the all-bits-set pointer and for any address that is
    // not a record.
    return InTable(const_cast<SND_st_ResVoice*>(pVoice)) ? IndexOf(pVoice) : SND_C_lNoResVoice;
}

_SoundParam* SND_fn_pAddResourceVolume(_SoundParam* pParams, SndReal rVolumeOffset)
{
    // Above full scale the sum is held where a real ends; the gains hold it
    // at 0 dB.
    const s64 llSum = s64(pParams->m_rVolume) + rVolumeOffset;
    // Summed in 64 bits, so that the limits are tested before the value is narrowed: 0x7FFFFF00 +
    // 0x200 is 0x80000100, which is held at 0x7FFFFFFF and does not wrap to a negative volume.
    // Sums below SND_C_rSilenceDb are raised to it. The caller's struct is changed, and the same
    // pointer comes back.
    pParams->m_rVolume = llSum < SND_C_rSilenceDb ? SND_C_rSilenceDb
                         : llSum > 0x7FFFFFFF    ? SndReal(0x7FFFFFFF)
                                                 : static_cast<SndReal>(llSum);
    return pParams;
}

// ---- resource voices ----

s32 SND_fn_lPlayResource(u32 ulResource, s32 lOwner, _SoundParam* pParams, u32 ulOption1, s32 lOption2,
                         const SND_st_GameParameters* pGame, const SND_st_EffectChainDescription* pInstance)
{
    // An entry without a block is as good as a block not loaded.
    const _tdstBlockResourceMem* pMem = SND_fn_pstGetResourceBlock(ulResource);
    if (!pMem || !pMem->m_ulLoaded) {
        ReportResource(8, "The sound resource 0x%x is not loaded.", ulResource);
        return SND_C_lNoResVoice;
    }
    // Tested before a record is taken, so a resource that contains itself is cut off at
    // SND_C_ulMaxNesting levels and does not go on until the table is full.
    if (g_ulPlayDepth >= SND_C_ulMaxNesting) {
        SND_fn_vReportInvalidResource(pMem->m_ulEditorId);
        return SND_C_lNoResVoice;
    }
    SND_st_ResVoice* pVoice = Allocate(pMem->m_ulEditorId);
    if (!pVoice)
        return SND_C_lNoResVoice;
    // Raised only around the switch, which has no return inside, so that every raise is matched by
    // the decrement below. A new case that returned early would leave the depth too high for good.
    ++g_ulPlayDepth;
    // Written into the caller's struct before the type is played, so a composite's player receives
    // parameters with the offset already in them. Using the same struct for a second play would
    // add the offset again.
    SND_fn_pAddResourceVolume(pParams, pMem->m_rVolumeOffset);
    SND_tdhTypeVoice hTypeVoice = SND_C_hNoTypeVoice;
    switch (pMem->m_ulType) {
    case SND_C_ulResourceSample:
    case SND_C_ulResourceMultitrack:
    case SND_C_ulResourceSilence:
        hTypeVoice = FromTool(SND_fn_pToolPlayResource(ulResource, pParams, ulOption1, lOption2, pInstance));
        // Queued only once a voice has really started. Silences are left out because
        // QueueNotification would read their words as a multitrack's.
        if (hTypeVoice != SND_C_hNoTypeVoice && pMem->m_ulType != SND_C_ulResourceSilence)
            QueueNotification(pMem, pParams);
        break;
    case SND_C_ulResourceSequence:
        hTypeVoice = SND_fn_lPlaySequence(ulResource, pParams, ulOption1, lOption2, pGame, pInstance);
        break;
    case SND_C_ulResourceSwitch:
        hTypeVoice = SND_fn_lPlaySwitch(lOwner, ulResource, pParams, ulOption1, lOption2, pGame, pInstance);
        break;
    case SND_C_ulResourceRandom:
        hTypeVoice = SND_fn_lPlayRandom(lOwner, ulResource, pParams, ulOption1, lOption2, pGame, pInstance);
        break;
    case SND_C_ulResourceMultiLayer:
        hTypeVoice = SND_fn_lPlayMultiLayer(ulResource, pParams, ulOption1, lOption2, pGame, pInstance);
        break;
    case SND_C_ulResourceTheme:
        hTypeVoice = SND_fn_lPlayTheme(lOwner, ulResource, pParams, ulOption1, lOption2, pInstance);
        break;
    default:
        // The handle is still "none" here, so Start below gives the record back and the play
        // answers SND_C_lNoResVoice.
        ReportResource(24, "The resource 0x%x is of a type that cannot be played on its own.", ulResource);
        break;
    }
    --g_ulPlayDepth;
    pVoice = Start(pVoice, hTypeVoice, ulResource, 0);
    return pVoice ? IndexOf(pVoice) : SND_C_lNoResVoice;
}

s32 SND_fn_lUpdateResourceVoice(s32 lVoice, _SoundParam* pParams, const SND_st_GameParameters* pGame,
                                const SND_st_EffectChainDescription* pInstance)
{
    return StepVoice(lVoice, [&](SND_st_ResVoice* pVoice, const SND_st_ResourceTypeOps* pOps) {
        // Added on every update, so pParams must arrive without the resource's offset each time;
        // keeping the struct between updates would pile the offsets up.
        SND_fn_pAddResourceVolume(pParams, VolumeOffsetOf(pVoice->m_ulResource));
        return pOps->m_pfnUpdate(pVoice->m_hTypeVoice, pParams, pGame, pInstance);
    });
}

// Like an update, but without parameters: the type's end step decides whether the voice lives on,
// and an answer of 0 frees the record.
s32 SND_fn_lResourceVoiceEndStep(s32 lVoice, const SND_st_MarkerKey* pMarkers)
{
    return StepVoice(lVoice, [&](SND_st_ResVoice* pVoice, const SND_st_ResourceTypeOps* pOps) {
        return pOps->m_pfnEndStep(pVoice->m_hTypeVoice, pMarkers);
    });
}

s32 SND_fn_lResourceTypeOp6(s32 lVoice, const SND_st_MarkerKey* pMarkers)
{
    SND_st_ResVoice* pVoice = SND_fn_pstGetResVoice(lVoice);
    const SND_st_ResourceTypeOps* pOps = pVoice ? OpsOf(pVoice) : nullptr;
    return pOps ? pOps->m_pfnMarkerSync(pVoice->m_hTypeVoice, pMarkers) : 0;
}

void SND_fn_vStopResourceVoice(s32 lVoice)
{
    SND_st_ResVoice* pVoice = SND_fn_pstGetResVoice(lVoice);
    if (!pVoice || pVoice->m_ulFree)
        return;
    // An invalid record was already stopped when it lost its validity, so its handle must not be
    // used again. The record is freed either way.
    if (pVoice->m_ulValid)
        if (const SND_st_ResourceTypeOps* pOps = OpsOf(pVoice))
            pOps->m_pfnStop(pVoice->m_hTypeVoice);
    pVoice->m_ulFree = 1;
}

void SND_fn_vPauseResourceVoice(s32 lVoice)
{
    // Free and invalid records are passed over, and so is one whose resource has no operations;
    // its paused flag then stays as it was.
    SND_st_ResVoice* pVoice = Usable(SND_fn_pstGetResVoice(lVoice));
    const SND_st_ResourceTypeOps* pOps = pVoice ? OpsOf(pVoice) : nullptr;
    if (!pOps)
        return;
    pVoice->m_ulPaused = 1;
    pOps->m_pfnPause(pVoice->m_hTypeVoice);
}

void SND_fn_vResumeResourceVoice(s32 lVoice)
{
    SND_st_ResVoice* pVoice = Usable(SND_fn_pstGetResVoice(lVoice));
    const SND_st_ResourceTypeOps* pOps = pVoice ? OpsOf(pVoice) : nullptr;
    if (!pOps)
        return;
    pVoice->m_ulPaused = 0;
    pOps->m_pfnResume(pVoice->m_hTypeVoice);
}

// -1 stands for no time: the index is out of range, the record is free or invalid, or its resource
// is gone.
f32 SND_fn_fGetResourceVoiceTime(s32 lVoice)
{
    SND_st_ResVoice* pVoice = Usable(SND_fn_pstGetResVoice(lVoice));
    const SND_st_ResourceTypeOps* pOps = pVoice ? OpsOf(pVoice) : nullptr;
    return pOps ? pOps->m_pfnTime(pVoice->m_hTypeVoice) : -1.0f;
}

// Stops the voices that play a block about to be unloaded. The records become invalid but not
// free, because their owners still hold the indices: a record freed here could be given to another
// sound while the old owner goes on using it.
void SND_fn_vStopBeforeUnLoadResSnd(const _tdstBlockResourceMem* pMem)
{
    if (!g_ulInitialised || !pMem)
        return;
    const SND_st_ResourceTypeOps* pOps = SND_fn_pstGetResourceTypeOps(pMem->m_ulType);
    for (SND_st_ResVoice& rVoice : g_aVoices) {
        // Records are matched by the block their resource resolves to, not by entry number.
        // Transition voices are skipped here.
        if (rVoice.m_ulFree || !rVoice.m_ulValid || rVoice.m_ulTransition ||
            SND_fn_pstGetResourceBlock(rVoice.m_ulResource) != pMem)
            continue;
        char acText[200];
        std::snprintf(acText, sizeof acText,
                      "WARNING: Resource 0x%x needed to be stopped because an unload needs to be done. The gamedata "
                      "should be modified so that never happens again.",
                      pMem->m_ulEditorId);
        SND_fn_vDisplayError(8, acText);
        if (pOps)
            pOps->m_pfnStop(rVoice.m_hTypeVoice);
        rVoice.m_ulValid = 0;
    }
    // Synth channels keep their own list outside the table, so they are told separately.
    if (CSynthChannelList* pChannels = SND_fn_pGetSynthChannelList())
        pChannels->StopBeforeUnload(pMem);
}

// ---- transition voices ----

SND_st_ResVoice* SND_fn_lPlayTransitionVoice(u32 ulOwner, u32 ulFirst, u32 ulNext, const _SoundParam* pParams,
                                             u32 ulLoadFlags, s32 lPriority, u32 ulPlayerValue,
                                             const SND_st_EffectChainDescription* pEffects)
{
    if (!IsLoaded(ulFirst)) {
        ReportResource(8, "Play fails, first resource 0x%x of transition voice is not loaded.", ulFirst);
        return NoTransition();
    }
    // A next resource is optional: 0, or an entry without a block, passes here. Only a block that
    // exists but is not loaded is refused.
    const _tdstBlockResourceMem* pNext = ulNext ? SND_fn_pstGetResourceBlock(ulNext) : nullptr;
    if (pNext && !pNext->m_ulLoaded) {
        ReportResource(8, "Play fails, next resource 0x%x of transition voice is not loaded.", ulNext);
        return NoTransition();
    }
    SND_st_ResVoice* pVoice = Allocate(SND_fn_pstGetResourceBlock(ulFirst)->m_ulEditorId);
    if (!pVoice)
        return NoTransition();
    // The record has already been taken at this point, so this refusal has to give it back before
    // returning.
    if (!IsToolPlayed(SND_fn_pstGetResourceBlock(ulFirst)->m_ulType)) {
        ReportResource(24, "Play fails, first resource 0x%x of transition voice is of a type no player plays.",
                       ulFirst);
        pVoice->m_ulFree = 1;
        return NoTransition();
    }
    // Works on a copy, since the caller's parameters are const. The offsets of the owner and of
    // the first resource are both added: -3 and -2 lower the volume by 5 in all, unless a limit is
    // reached.
    _SoundParam stParams = *pParams;
    SND_fn_pAddResourceVolume(&stParams, VolumeOffsetOf(ulOwner));
    SND_fn_pAddResourceVolume(&stParams, VolumeOffsetOf(ulFirst));
    SToolVoice* pTool = SND_fn_pToolPlayTransition(ulOwner, ulFirst, ulNext, &stParams, ulLoadFlags, lPriority,
                                                   ulPlayerValue, pEffects);
    // The last argument marks the record as a transition, which keeps
    // SND_fn_vStopBeforeUnLoadResSnd from stopping it. Start has already freed the record when it
    // answers null.
    pVoice = Start(pVoice, FromTool(pTool), ulFirst, 1);
    return pVoice ? pVoice : NoTransition();
}

s32 SND_fn_lUpdateTransitionVoice(SND_st_ResVoice* pVoice, const _SoundParam* pParams,
                                  const SND_st_EffectChainDescription* pEffects)
{
    pVoice = InTable(pVoice);
    if (!pVoice || pVoice->m_ulFree)
        return 0;
    // Stopped from outside since the last call: the record is freed now that its owner has come
    // back to it.
    if (!pVoice->m_ulValid) {
        pVoice->m_ulFree = 1;
        return 0;
    }
    _SoundParam stParams = *pParams;
    SND_fn_pAddResourceVolume(&stParams, VolumeOffsetOf(pVoice->m_ulResource));
    const s32 lAlive = SND_fn_lToolApplyParams(ToolVoice(pVoice), &stParams, pEffects);
    // An answer of 0 from the voice layer means the voice has ended. The pointer the owner holds
    // must not be used after that, as the record can be taken again.
    if (!lAlive)
        pVoice->m_ulFree = 1;
    return lAlive;
}

s32 SetNextTransition(SND_st_ResVoice* pVoice, u32 ulNext)
{
    pVoice = Usable(InTable(pVoice));
    const _tdstBlockResourceMem* pCurrent = pVoice ? SND_fn_pstGetResourceBlock(pVoice->m_ulResource) : nullptr;
    // The two messages tell apart a voice that plays nothing usable and one whose resource is of
    // the wrong type; only the second has a resource to name.
    if (!pCurrent || !IsToolPlayed(pCurrent->m_ulType)) {
        if (pCurrent)
            ReportResource(24, "SetNextTransition fails, resource 0x%x of the voice is of a type no player plays.",
                           pVoice->m_ulResource);
        else
            SND_fn_vDisplayError(24, "SetNextTransition fails: the voice plays no resource.");
        return 0;
    }
    const _tdstBlockResourceMem* pNext = SND_fn_pstGetResourceBlock(ulNext);
    // Two multitracks can follow one another only on the same multitrack channel. The rule is
    // skipped when either side is of another type, and a missing next block falls through to the
    // test below.
    if (pNext && pCurrent->m_ulType == SND_C_ulResourceMultitrack && pNext->m_ulType == SND_C_ulResourceMultitrack &&
        SND_fn_ulResourceWord(pCurrent, SND_C_ulMultitrackChannelIdOffset) !=
            SND_fn_ulResourceWord(pNext, SND_C_ulMultitrackChannelIdOffset)) {
        ReportResource(8,
                       "SetNextTransition fails, next resource 0x%x does not have the same Multitrack Channel than "
                       "the current one.",
                       ulNext);
        return 0;
    }
    if (!pNext || !pNext->m_ulLoaded) {
        ReportResource(8, "SetNextTransition fails, next resource 0x%x is not loaded.", ulNext);
        return 0;
    }
    return SND_fn_lToolSetNextTransitionPart(ToolVoice(pVoice), ulNext);
}

s32 SND_fn_lResVoiceMarkerStep(SND_st_ResVoice* pVoice, const SND_st_MarkerKey* pMarkers)
{
    pVoice = Usable(InTable(pVoice));
    return pVoice ? SND_fn_lToolFlushMarkers(ToolVoice(pVoice), pMarkers) : 0;
}

void SND_fn_vResVoiceSetResource(SND_st_ResVoice* pVoice, u32 ulResource)
{
    pVoice = Usable(InTable(pVoice));
    if (!pVoice)
        return;
    // From here on SND_fn_lUpdateTransitionVoice takes its volume offset from the new resource.
    // The voice layer is told as well, so that both sides name the same one.
    pVoice->m_ulResource = ulResource;
    SND_fn_vToolSetResourceHandle(ToolVoice(pVoice), ulResource);
}

// Takes no voice record: the volume change is addressed by track and channel id alone.
void SND_fn_vResVoiceSetParams(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId)
{
    SND_fn_lToolApplyVolumeEvent(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
}

SND_st_ResVoice* SND_fn_vResVoiceStop(SND_st_ResVoice* pVoice)
{
    pVoice = InTable(pVoice);
    if (!pVoice || pVoice->m_ulFree)
        return nullptr;
    // The voice is released only if the record is still valid. The pointer returned names a record
    // that is already free, so it shows that something was stopped and is not a voice to go on
    // using.
    if (pVoice->m_ulValid)
        SND_fn_vToolReleaseVoice(ToolVoice(pVoice));
    pVoice->m_ulFree = 1;
    return pVoice;
}

void SND_fn_vResVoicePause(SND_st_ResVoice* pVoice)
{
    // The assignment is intended: pVoice becomes null for anything but a usable record, and the
    // call then does nothing.
    if ((pVoice = Usable(InTable(pVoice)))) {
        pVoice->m_ulPaused = 1;
        SND_fn_vToolPauseVoice(ToolVoice(pVoice));
    }
}

void SND_fn_vResVoiceResume(SND_st_ResVoice* pVoice)
{
    if ((pVoice = Usable(InTable(pVoice)))) {
        pVoice->m_ulPaused = 0;
        SND_fn_vToolResumeVoice(ToolVoice(pVoice));
    }
}

f32 SND_fn_fResVoiceGetTime(SND_st_ResVoice* pVoice)
{
    pVoice = Usable(InTable(pVoice));
    return pVoice ? SND_fn_fToolGetVoiceTime(ToolVoice(pVoice)) : -1.0f;
}

// ---- the resource layer ----

u32 SND_fn_bInitResourceLayer(const RD_st_StartParameters* pStart)
{
    // Every record is made free before the mixer starts. Voices left from an earlier run are
    // dropped here without being stopped.
    for (SND_st_ResVoice& rVoice : g_aVoices)
        rVoice = SND_st_ResVoice{1, 0, 0, SND_C_hNoTypeVoice, 0, 0};
    // The mixer's start makes the theme channels, which hand the mixer their
    // two transition callbacks.
    g_ulMixerStarted = SND_fn_bToolStart(pStart);
    _RollOffParam stRollOff;
    // Passes the stored default on after the mixer's start, so that a roll-off set earlier applies
    // to this run as well.
    SND_fn_vGetDefaultRollOff(&stRollOff);
    SND_fn_vToolSetDefaultRollOff(&stRollOff);
    SND_fn_vResetSequenceVoices();
    // Set whatever the start answered; the return value is what tells the caller whether the mixer
    // runs.
    g_ulInitialised = 1;
    return g_ulMixerStarted;
}

void SND_fn_vDesInitResourceLayer()
{
    // Stops the mixer only if it was started, and the reset below makes a second call harmless.
    if (g_ulMixerStarted == 1)
        SND_fn_vToolStop();
    g_ulMixerStarted = 0;
}

bool SND_fn_bIsResourceLayerInitialised()
{
    return g_ulInitialised != 0;
}

void SND_fn_vSynchroResourceLayer()
{
    SND_fn_vToolUpdate();
    CThemeChannelList::Purge();
}

void SND_fn_vApplyDefaultRollOff(const _RollOffParam* pRollOff)
{
    SND_fn_vSetDefaultRollOff(pRollOff);
    SND_fn_vToolSetDefaultRollOff(pRollOff);
}

void SND_fn_vSetReverbEffect(u32 ulEffect)
{
    SND_fn_vToolSetReverbEffect(ulEffect);
    // Remembered here so that SND_fn_ulGetReverbEffect can answer without asking the voice layer.
    g_ulReverbEffect = ulEffect;
}

void SND_fn_vClearReverbEffect()
{
    // Forgets the remembered effect only; the voice layer is not told.
    g_ulReverbEffect = 0;
}

u32 SND_fn_ulGetReverbEffect()
{
    return g_ulReverbEffect;
}

SND_st_Microphone* SND_fn_lAddMicrophone(const SND_st_MicrophoneData* pData)
{
    // Without a started mixer no microphone is asked for, and the answer is the pointer with all
    // bits set, not null.
    if (g_ulMixerStarted != 1)
        return reinterpret_cast<SND_st_Microphone*>(~std::uintptr_t(0));
    return SND_fn_pToolCreateMicrophone(pData);
}

void SND_fn_vRemoveMicrophone(SND_st_Microphone* pMicrophone)
{
    SND_fn_vToolDestroyMicrophone(pMicrophone);
}

void SND_fn_vUpdateRendererMicrophone(SND_st_Microphone* pMicrophone, const SND_st_MicrophoneData* pData)
{
    SND_fn_vToolSetMicrophone(pMicrophone, pData);
}

void SND_fn_vSetMTTChannelTrackVolume(SndReal rTarget, SndReal rDuration, u32 ulCurve, s32 lTrack, u32 ulChannelId,
                                      u32 ulEvent)
{
    SND_fn_vToolSetMTTTrackVolume(rTarget, rDuration, ulCurve, lTrack, ulChannelId, ulEvent);
}
