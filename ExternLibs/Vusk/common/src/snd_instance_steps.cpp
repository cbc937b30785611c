// The instances' own steps of the parameter computation (the extra events'
// game values, the synth parameters) and the synth plays, whose voices are
// the lower half's synthesizer's.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "snd_event_instances_internal.h"

#include <cstdio>

namespace {

// One bit of the event's 32-bit masks stands for each parameter. A larger count would shift 1u
// past the width of the mask.
constexpr u32 kSynthParams = 32;
constexpr u8 kPanMax = 128;

SndReal FloatToReal(f32 fValue)
{
    SndReal rValue = 0;
    SND_fn_vFloatToReal(fValue, &rValue);
    return rValue;
}

// A x value + B.
SndReal Map(SndReal rA, SndReal rB, f32 fValue)
{
    // Added wide: coefficients from event data near the ends of a real would
    // wrap the sum to the other end.
    const s64 ll = static_cast<s64>(SND_fn_rMulRealRealSnd(rA, FloatToReal(fValue))) + rB;
    // Held at the ends of a real before the narrowing cast. The lower end is written as a
    // subtraction because its magnitude does not fit a signed 32-bit literal.
    return ll > 0x7FFFFFFF ? 0x7FFFFFFF : ll < -0x7FFFFFFF - 1 ? -0x7FFFFFFF - 1 : static_cast<SndReal>(ll);
}

// The values the type's callback of the instance's operation (impact,
// rolling, scraping) gives; false when it has none or answers false.
bool AskSynthValues(const SND_st_Instance* pInstance, SND_st_SynthValues* pValues)
{
    *pValues = {};
    const SND_st_ObjectType* pType =
        SND_fn_bObjectTypeExists(pInstance->m_hType) ? SND_fn_pGetObjectType(pInstance->m_hType) : nullptr;
    // Operation numbers start at one and the table at zero, so m_ulSynthOperation must already
    // hold impact, rolling or scraping here. Zero would wrap the unsigned index.
    const SND_tdpfnSynthParams pfnSynth = pType ? pType->m_apfnSynth[pInstance->m_ulSynthOperation - 1] : nullptr;
    return pfnSynth && pfnSynth(pInstance->m_ulObject, pValues);
}

// The synthesizer's kind of a playing operation.
u32 SynthKind(u32 ulOperation)
{
    // Whatever is neither impact nor rolling counts as scraping, so the end operations must not be
    // passed in.
    return ulOperation == SND_C_ulSynthOpImpact    ? SND_C_ulSynthImpact
           : ulOperation == SND_C_ulSynthOpRolling ? SND_C_ulSynthRolling
                                                   : SND_C_ulSynthScraping;
}

}  // namespace

// Takes coefficients A and B from the event, asks the type's callback for the game's values and
// applies A x value + B: the pitch is multiplied, the volume added in dB, the pan replaced.
// Without an event, a used coefficient pair or a callback, pParams stays as it was.
void SND_fn_vComputeExtraParams(const SND_st_InstanceParamInput& stInput, _SoundParam* pParams)
{
    const _SND_tdstBlockEvent* pEvent = stInput.m_phEvent ? SND_fn_pstInstanceEvent(*stInput.m_phEvent) : nullptr;
    if (!pEvent)
        return;
    const u32 ulType = SND_fn_ulEventType(pEvent);
    const auto word = [pEvent](u32 ulOffset) { return SND_fn_ulEventWord(pEvent, ulOffset); };
    SndReal arA[3] = {};
    SndReal arB[3] = {};
    bool abUse[3] = {};  // pitch, volume, pan
    // The event for all three keeps one packed pair per parameter, at offsets 12, 16 and 20, and a
    // zero word means the parameter is not used. The single events keep A and B as whole reals at
    // 12 and 16.
    if (ulType == SND_E_Event_ExtraAll) {
        for (u32 i = 0; i < 3; ++i) {
            const u32 ulPair = word(12 + 4 * i);
            abUse[i] = ulPair != 0;
            if (abUse[i])
                SND_fn_vSndRealTwinToSndReal(ulPair, &arA[i], &arB[i]);
        }
    } else {
        // The index follows the order of the arrays above; 3 marks an event of some other type,
        // which has nothing to compute.
        const u32 ulIndex = ulType == SND_E_Event_ExtraPitch    ? 0
                            : ulType == SND_E_Event_ExtraVolume ? 1
                            : ulType == SND_E_Event_ExtraPan    ? 2
                                                                : 3;
        if (ulIndex == 3)
            return;
        abUse[ulIndex] = true;
        arA[ulIndex] = static_cast<SndReal>(word(12));
        arB[ulIndex] = static_cast<SndReal>(word(16));
    }
    if (!abUse[0] && !abUse[1] && !abUse[2])
        return;
    const _SND_tdstObjectTypeCallbacks* pCallbacks = SND_fn_pGetObjectTypeCallbacks(stInput.m_hType);
    if (!pCallbacks || !pCallbacks->m_pfnExtra)
        return;
    // Starting values for what the callback does not write. They still go through A and B: with A
    // = 0.5 and B = 0, an unwritten pitch gives a factor of 0.5.
    f32 fPitch = 1.0f;
    f32 fPan = 64.0f;
    f32 fVolume = 1.0f;
    // The callback owns this reference; one it leaves is dropped here.
    SNDObjectHandle hEvent(*stInput.m_phEvent);
    // A null pointer tells the callback that a value is not wanted. The arguments run pitch, pan,
    // volume, while the arrays run pitch, volume, pan, hence the indexes 0, 2, 1.
    pCallbacks->m_pfnExtra(stInput.m_ulObject, &hEvent, abUse[0] ? &fPitch : nullptr, abUse[2] ? &fPan : nullptr,
                           abUse[1] ? &fVolume : nullptr);
    if (abUse[0]) {
        const SndReal rFactor = Map(arA[0], arB[0], fPitch);
        // A pitch factor has to be positive. A = 1, B = -2 and a value of 1 give -1, so the pitch
        // is set to one, dropping what was computed before, instead of being multiplied.
        if (rFactor <= 0) {
            // The callback is asked at every update of every instance of the
            // event: said once for the event.
            const u32 ulEventId = word(SND_C_ulEventEditorIdOffset);
            if (SND_fn_bFirstReport(SND_C_ulReportExtraPitch, ulEventId)) {
                char szText[224];
                std::snprintf(szText, sizeof szText,
                              "The resulting pitch of the Extra_Pitch event callback was below 0. Verify "
                              "Coefficient A and B of the Extra Pitch (or Extra All) event 0x%08x",
                              ulEventId);
                SND_fn_vDisplayErrorEx(8, szText, SND_C_ulErrorLevelError);
            }
            pParams->m_rPitch = SND_C_rOne;
        } else {
            pParams->m_rPitch = SND_fn_rMulRealRealSnd(rFactor, pParams->m_rPitch);
        }
    }
    if (abUse[1]) {
        const SndReal rDb = Map(arA[1], arB[1], fVolume);
        // Below silence the volume is set to silence outright, and up to 0 dB the result is added.
        // A result above 0 dB changes nothing, so this callback can lower a volume but not raise
        // it.
        if (rDb < SND_C_rSilenceDb) {
            pParams->m_rVolume = SND_C_rSilenceDb;
        } else if (rDb <= 0) {
            pParams->m_rVolume = SND_fn_rAddDbClamped(pParams->m_rVolume, rDb);
        }
    }
    if (abUse[2]) {
        // The shift keeps the whole part, rounding down, and the limits are applied before the
        // narrowing to a byte. A = 128, B = 0 and a value of 0.25 give pan 32; a mapped -0.5
        // becomes -1 and then 0.
        const s32 lPan = Map(arA[2], arB[2], fPan) >> 16;
        pParams->m_ucPan = static_cast<u8>(lPan < 0 ? 0 : lPan > kPanMax ? kPanMax : lPan);
        // Raised only along with a pan from the event; pitch and volume alone leave the flags
        // untouched.
        pParams->m_ulFlags |= SND_C_ulParamNoPosition;
    }
}

// The results go to the shared game parameters and not to the sound parameters. Each call that
// finds its event and callbacks overwrites the values of the one before, so they must be used
// before the next instance is computed.
void SND_fn_vComputeSynthParams(const SND_st_InstanceParamInput& stInput, _SoundParam*)
{
    const _SND_tdstBlockEvent* pEvent = stInput.m_phEvent ? SND_fn_pstInstanceEvent(*stInput.m_phEvent) : nullptr;
    const _SND_tdstObjectTypeCallbacks* pCallbacks = SND_fn_pGetObjectTypeCallbacks(stInput.m_hType);
    if (!pEvent || !pCallbacks)
        return;
    SND_st_GameParameters* pGame = SND_fn_pGetGameParameters();
    const u32 ulFloats = SND_fn_ulEventWord(pEvent, SND_C_ulEventSynthFloatMaskOffset);
    const u32 ulFlags = SND_fn_ulEventWord(pEvent, SND_C_ulEventSynthFlagMaskOffset);
    // The loop can only set bits, so flags from the previous instance would survive without this.
    pGame->m_ulConditionMask = 0;
    for (u32 i = 0; i < kSynthParams; ++i) {
        // The callback is asked just for the bits the event names, and the other values become
        // zero. With a flag mask of 0x5 and a callback that answers true for parameter 2 alone,
        // the condition mask ends as 0x4.
        pGame->m_afValues[i] = ulFloats & (1u << i) ? pCallbacks->m_pfnSynthFloat(stInput.m_ulObject, i) : 0.0f;
        if (ulFlags & (1u << i) && pCallbacks->m_pfnSynthFlag(stInput.m_ulObject, i))
            pGame->m_ulConditionMask |= 1u << i;
    }
}

// ---- synth plays ----

bool SND_fn_bPlaySynth(SND_st_Instance* pInstance, u32 ulOperation, bool* pbInstance)
{
    *pbInstance = true;
    // Stored before anything is asked, since AskSynthValues picks the callback by it.
    pInstance->m_ulSynthOperation = ulOperation;
    // A group is shared with a playing synth instance of the pair on the
    // same resource.
    pInstance->m_lSynthGroup = -1;
    // The first match in the list gives its group. The -1 set above also keeps this instance from
    // matching itself should it already be listed.
    for (SND_st_Instance* p = SND_fn_pGetInstanceList()->GetFirst(); p; p = p->m_pNext)
        if (p->m_ulKind == SND_C_ulInstanceVoice && p->m_lSynthGroup >= 0 &&
            p->IsPair(pInstance->m_ulObject, pInstance->m_hType) && p->m_ulResource == pInstance->m_ulResource) {
            pInstance->m_lSynthGroup = p->m_lSynthGroup;
            break;
        }
    if (pInstance->m_lSynthGroup < 0)
        pInstance->m_lSynthGroup = SND_fn_lNewSynthGroup();

    static const char* const aszMissing[] = {"Invalid Synth Impact Callback.", "Invalid Synth Rolling Callback.",
                                             "Invalid Synth Scraping Callback."};
    switch (ulOperation) {
    case SND_C_ulSynthOpImpact:
    case SND_C_ulSynthOpRolling:
    case SND_C_ulSynthOpScraping: {
        const SND_st_ObjectType* pType =
            SND_fn_bObjectTypeExists(pInstance->m_hType) ? SND_fn_pGetObjectType(pInstance->m_hType) : nullptr;
        // A missing callback is an error and fails the play, unlike a callback that is there and
        // answers false.
        if (!pType || !pType->m_apfnSynth[ulOperation - 1]) {
            SND_fn_vDisplayError(8, aszMissing[ulOperation - 1]);
            return false;
        }
        const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(pInstance->m_hEvent);
        SND_st_SynthValues stValues;
        pInstance->m_lVoice = -1;
        // When the callback declines, the voice stays -1 and the play still counts as done. The
        // type's effect changes are then kept for a later start or update.
        if (AskSynthValues(pInstance, &stValues)) {
            pInstance->m_lVoice = SND_fn_lToolStartSynth(
                SynthKind(ulOperation), static_cast<u32>(pInstance->m_lSynthGroup), pInstance->m_ulResource,
                &pInstance->m_stParams, SND_fn_ulEventWord(pEvent, SND_C_ulEventLoadFlagsOffset),
                static_cast<s32>(SND_fn_ulEventWord(pEvent, SND_C_ulEventPriorityOffset)),
                SND_fn_pstTypeEffects(pInstance->m_hType), stValues);
            // Cleared after the start has been given the effects; clearing first would lose the
            // changes.
            SND_fn_vClearTypeEffectChanges(pInstance->m_hType);
        }
        return true;
    }
    case SND_C_ulSynthOpEndRolling:
    case SND_C_ulSynthOpEndScraping: {
        const u32 ulPlaying =
            ulOperation == SND_C_ulSynthOpEndRolling ? SND_C_ulSynthOpRolling : SND_C_ulSynthOpScraping;
        // Ends the first voice of the pair that is playing the matching operation. The break is
        // needed as well as wanted: after the destroy, p can no longer lead to the next instance.
        for (SND_st_Instance* p = SND_fn_pGetInstanceList()->GetFirst(); p; p = p->m_pNext)
            if (p->m_ulKind == SND_C_ulInstanceVoice && p->m_ulSynthOperation == ulPlaying && p->m_lVoice != -1 &&
                p->IsPair(pInstance->m_ulObject, pInstance->m_hType)) {
                // Still ringing, it ends with its next update.
                if (SND_fn_lToolEndSynth(p->m_lVoice) == 0) {
                    p->m_lVoice = -1;
                    SND_fn_vDestroyInstance(&p);
                }
                break;
            }
        *pbInstance = false;
        // An end operation acts on an instance already playing and needs none of its own. It
        // succeeds even when nothing was found to end.
        return true;
    }
    default:
        return false;
    }
}

// A contact asks its callback again; one that no longer answers stops its
// voice, which ends the instance.
s32 SND_fn_bSynthUpdate(SND_st_Instance* pInstance, _SoundParam* pParams)
{
    SND_st_SynthValues stValues;
    // An impact's values are fixed when it starts, so its callback is not asked again and the
    // synthesizer gets null for them.
    const bool bImpact = pInstance->m_ulSynthOperation == SND_C_ulSynthOpImpact;
    if (!bImpact && !AskSynthValues(pInstance, &stValues)) {
        SND_fn_vToolStopSynth(pInstance->m_lVoice);
        return 0;
    }
    // Zero means that the voice is over, the same answer the declined contact gives above.
    const s32 lAlive = SND_fn_lToolUpdateSynth(pInstance->m_lVoice, pParams, SND_fn_pstTypeEffects(pInstance->m_hType),
                                               bImpact ? nullptr : &stValues);
    SND_fn_vClearTypeEffectChanges(pInstance->m_hType);
    return lAlive;
}

// Pause, resume, stop and time hand m_lVoice on unchecked, so the voice functions also get the -1
// of an instance whose callback declined at the start.
void SND_fn_vSynthPause(SND_st_Instance* pInstance)
{
    SND_fn_vToolPauseSynth(pInstance->m_lVoice);
}

void SND_fn_vSynthResume(SND_st_Instance* pInstance)
{
    SND_fn_vToolResumeSynth(pInstance->m_lVoice);
}

// Stops the voice alone; the instance stays in the list and keeps its voice number.
void SND_fn_vSynthStop(SND_st_Instance* pInstance)
{
    SND_fn_vToolStopSynth(pInstance->m_lVoice);
}

f32 SND_fn_fSynthTime(const SND_st_Instance* pInstance)
{
    return SND_fn_fToolGetSynthTime(pInstance->m_lVoice);
}
