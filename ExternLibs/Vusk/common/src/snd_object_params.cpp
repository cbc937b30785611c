/*
 * Fills the parameter block a sound plays with: position, roll-off, listener, volume, pitch, game
 * parameters and occlusion. SND_fn_vComputeObjectParams lays the base from the object and its
 * type's callbacks, resetting flags and volume. SND_fn_vComputeInstanceParams then builds on that
 * base, adding volumes and, on a full pass, the event's own settings. Roll-offs from objects and
 * events are checked before use, and SND_C_ulParamOwnRollOff marks a block that has its own. The
 * event's roll-off is applied last and replaces the object's.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_params.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_listeners.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_micro.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"

#include "trov/core/trov_cell.h"

#include <cstdio>
#include <cstring>

namespace {

// Game parameters 0 to 30, one mask bit each; bit 31 of a mask is not looked at.
constexpr u32 kGameParams = 31;

// The event block of a loaded event; null otherwise.
const _SND_tdstBlockEvent* EventOf(const SNDObjectHandle& hEvent)
{
    return hEvent.IsEmpty() ? nullptr : static_cast<const _SND_tdstBlockEvent*>(hEvent.GetObject());
}

// The roll-off words of a resource event; false for other types.
bool ReadEventRollOff(const _SND_tdstBlockEvent* pEvent, _SND_tdstRollOffParam* pOut)
{
    const u32 ulType = SND_fn_ulEventType(pEvent);
    if (!SND_fn_bIsResourceEventType(ulType))
        return false;
    // Play events keep the roll-off at a different place from the other resource events. The
    // offsets count bytes, while m_aulWords is indexed in words of four bytes: byte offset 32
    // would be word 8.
    const u32 ulOffset = ulType == SND_E_Event_Play ? SND_C_ulEventPlayRollOffOffset : SND_C_ulEventExtraRollOffOffset;
    f32 afDistances[4];
    // Copies the bits as they are: the words already hold floats, and a cast from u32 would
    // convert their value instead.
    std::memcpy(afDistances, &pEvent->m_aulWords[ulOffset / 4], sizeof afDistances);
    *pOut = {afDistances[0], afDistances[1], afDistances[2], afDistances[3]};
    return true;
}

bool AllDefault(const _SND_tdstRollOffParam& st)
{
    // All four must equal the default marker; a single distance that differs makes it a roll-off
    // of the event's own, which then has to pass the check.
    return st.fDistSatur == SND_C_fRollOffDefault && st.fDistMax == SND_C_fRollOffDefault &&
           st.fFadeStart == SND_C_fRollOffDefault && st.fFadeEnd == SND_C_fRollOffDefault;
}

// The event's own roll-off through the distance door; false when it has none
// or the door refused it (said once per event; the default then plays).
bool HoldEventRollOff(const _SND_tdstBlockEvent* pEvent, _SND_tdstRollOffParam* pOut)
{
    _SND_tdstRollOffParam stRollOff;
    // Read into a local first, so pOut is not touched when the event has no roll-off of its own.
    if (!ReadEventRollOff(pEvent, &stRollOff) || AllDefault(stRollOff))
        return false;
    const char* szFault = SND_fn_szHoldRollOff(&stRollOff, pOut);
    if (!szFault)
        return true;
    const u32 ulId = SND_fn_ulEventWord(pEvent, SND_C_ulEventEditorIdOffset);
    if (SND_fn_bFirstReport(SND_C_ulReportEventRollOff, ulId)) {
        char szText[256];
        std::snprintf(szText, sizeof szText, "Event 0x%08X: %s The default roll-off plays.", ulId, szFault);
        SND_fn_vDisplayErrorEx(8, szText, SND_C_ulErrorLevelError);
    }
    return false;
}

// The renderer's microphone as the block carries it.
u32 ListenerCell(const SND_st_Microphone* pListener)
{
    // The all-ones pointer is carried over as an all-ones cell, ahead of the fit test that may
    // turn a pointer into 0.
    if (reinterpret_cast<uintptr_t>(pListener) == ~uintptr_t(0))
        return 0xFFFFFFFFu;
    return Trov::FitsCell(pListener) ? Trov::PointerToCell(pListener) : 0;
}

// Fills the whole table with neutral records keyed 0, 1, 2 and so on, so the block has a full set
// with no layers and no obstruction instead of what an earlier use left there.
void ResetTrackRecords(_SoundParam* pParams)
{
    pParams->m_ulTrackOcclusionCount = SND_C_ulTrackEntries;
    for (u32 i = 0; i < SND_C_ulTrackEntries; ++i) {
        SND_st_TrackOcclusion& rRecord = pParams->m_astTrackOcclusions[i];
        rRecord.m_stOcclusion.m_ulLayerCount = 0;
        rRecord.m_stOcclusion.m_fObstruction = 0.0f;
        rRecord.m_ulKey = i;
    }
}

void TakeRollOffs(const SND_st_ObjectType* pType, u32 ulObject, _SoundParam* pParams)
{
    pParams->m_ulTrackRollOffCount = 0;
    for (SND_st_TrackRollOff& rEntry : pParams->m_astTrackRollOffs)
        rEntry = {0xFFFFFFFFu, {-1.0f, -1.0f, -1.0f, -1.0f}};
    // Cleared first, because either source below, the per-track table or the object's single
    // roll-off, may set it again.
    pParams->m_ulFlags &= ~SND_C_ulParamOwnRollOff;
    SND_st_MultitrackRollOffs stTracks = {};
    if (pType && pType->m_pfnMultitrackRollOff && pType->m_pfnMultitrackRollOff(ulObject, &stTracks)) {
        const u32 ulCount = stTracks.m_ulCount < SND_C_ulTrackEntries ? stTracks.m_ulCount : SND_C_ulTrackEntries;
        pParams->m_ulTrackRollOffCount = ulCount;
        for (u32 i = 0; i < ulCount; ++i) {
            pParams->m_astTrackRollOffs[i].m_ulKey = stTracks.m_astRollOffs[i].m_ulTrack;
            SND_fn_bTakeRollOff(stTracks.m_astRollOffs[i].m_stRollOff, ulObject,
                                &pParams->m_astTrackRollOffs[i].m_stRollOff);
        }
        pParams->m_ulFlags |= SND_C_ulParamOwnRollOff;
    }
    // Written before the early return, so a block without an object still leaves here with the
    // default distances.
    pParams->m_stRollOff = {SND_C_fRollOffDefault, SND_C_fRollOffDefault, SND_C_fRollOffDefault,
                            SND_C_fRollOffDefault};
    if (ulObject == SND_C_ulNoObject)
        return;
    _SND_tdstRollOffParam stRollOff = {};
    // The flag needs both an answer from the type and distances that pass the check. If either
    // fails, it stays as the per-track step left it.
    if (pType && pType->m_pfnRollOff && pType->m_pfnRollOff(ulObject, &stRollOff) &&
        SND_fn_bTakeRollOff(stRollOff, ulObject, &pParams->m_stRollOff))
        pParams->m_ulFlags |= SND_C_ulParamOwnRollOff;
}

}  // namespace

// ---- roll-off ----

bool SND_fn_bCheckRollOff(const _SND_tdstRollOffParam* pRollOff, const char** pszError)
{
    const char* szError = SND_fn_szRollOffFault(pRollOff);
    // Written on success too, as null, so the caller is not left with an old text.
    if (pszError)
        *pszError = szError;
    return szError == nullptr;
}

bool SND_fn_bTakeRollOff(const _SND_tdstRollOffParam& stRollOff, u32 ulObject, _SND_tdstRollOffParam* pOut)
{
    const char* szFault = SND_fn_szHoldRollOff(&stRollOff, pOut);
    // The fault is tested first, so only a refusal uses up the object's one report.
    if (szFault && SND_fn_bFirstReport(SND_C_ulReportObjectRollOff, ulObject)) {
        char szText[256];
        std::snprintf(szText, sizeof szText, "Object %u: %s The default roll-off plays.", ulObject, szFault);
        SND_fn_vDisplayErrorEx(8, szText, SND_C_ulErrorLevelError);
    }
    return szFault == nullptr;
}

void SND_fn_vApplyEventRollOff(const _SND_tdstBlockEvent* pEvent, _SoundParam* pParams)
{
    _SND_tdstRollOffParam stRollOff;
    // With no event, or no accepted roll-off, the block keeps the object's distances and flag
    // unchanged.
    if (!pEvent || !HoldEventRollOff(pEvent, &stRollOff))
        return;
    pParams->m_stRollOff = stRollOff;
    pParams->m_ulFlags |= SND_C_ulParamOwnRollOff;
}

bool SND_fn_bGetRollOffStaticParameter(const SNDObjectHandle& hEvent, _SND_tdstRollOffParam* pOut)
{
    SND_cl_SoundLockGuard lock;
    const _SND_tdstBlockEvent* pEvent = EventOf(hEvent);
    if (!pEvent || !pOut)
        return false;
    if (HoldEventRollOff(pEvent, pOut))
        return true;
    // False here still hands back usable distances, while the false returned above, for a missing
    // event or pOut, writes nothing.
    SND_fn_vGetDefaultRollOff(pOut);
    return false;
}

// Finds the fade end that would apply, the event's ahead of the object's. With 50 from the object
// and 80 from the event the result is 80; with an event that has none of its own it is 50; with
// neither it is -1.
f32 SND_fn_bGetInaudibleDistance(u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent)
{
    SND_cl_SoundLockGuard lock;
    const _SND_tdstBlockEvent* pEvent = EventOf(hEvent);
    if (!pEvent)
        return -1.0f;
    // A scratch block, zeroed so that the flag starts clear and SND_fn_vApplyEventRollOff can be
    // used as it is. Only the single roll-off is asked for, not the per-track ones.
    _SoundParam stParams = {};
    const SND_st_ObjectType* pType = SND_fn_bObjectTypeExists(hType) ? SND_fn_pGetObjectType(hType) : nullptr;
    _SND_tdstRollOffParam stRollOff = {};
    if (ulObject != SND_C_ulNoObject && pType && pType->m_pfnRollOff && pType->m_pfnRollOff(ulObject, &stRollOff) &&
        SND_fn_bTakeRollOff(stRollOff, ulObject, &stParams.m_stRollOff))
        stParams.m_ulFlags |= SND_C_ulParamOwnRollOff;
    SND_fn_vApplyEventRollOff(pEvent, &stParams);
    return (stParams.m_ulFlags & SND_C_ulParamOwnRollOff) ? stParams.m_stRollOff.fFadeEnd : -1.0f;
}

void SND_fn_vSetDefaultSoundRollOff(const _SND_tdstRollOffParam* pRollOff)
{
    SND_cl_SoundLockGuard lock;
    // A null pointer gets a fault text of its own, so the one test below turns it away as well.
    const char* szFault = pRollOff ? SND_fn_szRollOffFault(pRollOff) : "no roll-off given.";
    if (szFault) {
        char szText[256];
        std::snprintf(szText, sizeof szText, "The default sound roll-off is refused: %s The default stays.", szFault);
        SND_fn_vDisplayError(8, szText);
        return;
    }
    SND_fn_vApplyDefaultRollOff(pRollOff);
}

// ---- parameter blocks ----

void SND_fn_vComputeObjectParams(_SoundParam* pParams, u32 ulObject, SND_tdhObjectType hType,
                                 SND_cl_PositionCache* pCache)
{
    // Must come first: the steps below only add flags or change single ones.
    pParams->m_ulFlags = 0;
    const SND_st_ObjectType* pType = SND_fn_bObjectTypeExists(hType) ? SND_fn_pGetObjectType(hType) : nullptr;
    const _SND_tdstObjectTypeCallbacks* pCallbacks = SND_fn_pGetObjectTypeCallbacks(hType);
    if (pCallbacks && pCallbacks->m_pfnPositionsList) {
        u32 ulCount = 0;
        pCallbacks->m_pfnPositionsList(ulObject, &ulCount, pParams->m_astTrackPositions);
        pParams->m_ulTrackPositionCount = ulCount < SND_C_ulTrackEntries ? ulCount : SND_C_ulTrackEntries;
        // A type that lists positions gets no Doppler, whatever count it returned.
        pParams->m_ulFlags |= SND_C_ulParamNoDoppler;
    }
    // The first source that applies wins: no object gives zeros and both flags, a cache spares the
    // callbacks, then the callbacks are asked. An object of a type without callbacks sits at zero,
    // but without the no-position flag.
    if (ulObject == SND_C_ulNoObject) {
        pParams->m_ulFlags |= SND_C_ulParamNoPosition | SND_C_ulParamNoDoppler;
        pParams->m_stPosition = {};
        pParams->m_stVelocity = {};
    } else if (pCache) {
        pParams->m_stPosition = pCache->GetPosition();
        pParams->m_stVelocity = pCache->GetVelocity();
    } else if (pCallbacks) {
        pCallbacks->m_pfnPosition(ulObject, &pParams->m_stPosition);
        pCallbacks->m_pfnVelocity(ulObject, &pParams->m_stVelocity);
    } else {
        pParams->m_stPosition = {};
        pParams->m_stVelocity = {};
    }
    pParams->m_ucPan = 64;
    TakeRollOffs(pType, ulObject, pParams);
    // Lets SND_fn_vComputeInstanceParams read the game parameters once for this filling of the
    // block.
    pParams->m_ulObjectParamsRead = 0;
    // The block carries the first microphone's entry.
    const sndCIntrusiveList<SND_st_Micro>& rMicros = SND_fn_rGetMicros();
    // The count covers all microphones, though only the first one's entry is stored; with none,
    // the entry stays zero.
    pParams->m_ulHeardByCount = rMicros.GetCount();
    pParams->m_stHeardBy = {0, 0};
    if (const SND_st_Micro* pMicro = rMicros.GetFirst()) {
        // Without an object or callbacks there is nobody to ask, so the sound counts as audible.
        const s32 lAudible =
            ulObject == SND_C_ulNoObject || !pCallbacks ? 1 : pCallbacks->m_pfnAudible(ulObject, pMicro);
        pParams->m_stHeardBy = {ListenerCell(pMicro->m_pListener), static_cast<u32>(lAudible)};
    }
    // The starting point for the instance pass, which adds its volumes to this value.
    pParams->m_rVolume = 0;
}

// Adds the type's and the object's volumes onto the block; a pass that is not full stops there and
// leaves the rest as it was. Since it adds to m_rVolume, a second call on the same block counts
// the volumes twice unless SND_fn_vComputeObjectParams has reset it in between.
void SND_fn_vComputeInstanceParams(SND_st_InstanceParamInput* pInput, _SoundParam* pParams, bool bFull)
{
    const SND_tdhObjectType hType = pInput->m_hType;
    const SND_st_ObjectType* pType = SND_fn_bObjectTypeExists(hType) ? SND_fn_pGetObjectType(hType) : nullptr;
    if (pType && pType->m_prExtraVolume)
        pParams->m_rVolume = SND_fn_rAddDbClamped(pParams->m_rVolume, *pType->m_prExtraVolume);
    pParams->m_rVolume = SND_fn_rAddDbClamped(pParams->m_rVolume, SND_fn_rGetTypeVolume(hType, false));
    // The floor is applied after each addition, not once at the end. If it were -100, -80 and -50
    // would be held at -100, and a later +10 would give -90 rather than -120.
    pParams->m_rVolume =
        SND_fn_rAddDbClamped(pParams->m_rVolume, SND_fn_rGetObjectVolume(pInput->m_ulObject, hType, false));
    if (!bFull)
        return;

    const _SND_tdstBlockEvent* pEvent = pInput->m_phEvent ? EventOf(*pInput->m_phEvent) : nullptr;
    const bool bResourceEvent = pEvent && SND_fn_bIsResourceEventType(SND_fn_ulEventType(pEvent));
    // Does not test pEvent, so call it only where bResourceEvent is known to be true.
    const auto word = [pEvent](u32 ulOffset) { return SND_fn_ulEventWord(pEvent, ulOffset); };
    if (bResourceEvent) {
        SND_fn_vApplyEventRollOff(pEvent, pParams);
        // The event can only switch Doppler or positioning off: a non-zero word does not clear a
        // flag the object pass has set.
        if (word(SND_C_ulEventDopplerOffset) == 0)
            pParams->m_ulFlags |= SND_C_ulParamNoDoppler;
        if (word(SND_C_ulEventPositionedOffset) == 0)
            pParams->m_ulFlags |= SND_C_ulParamNoPosition;
    }
    pParams->m_rPitch = pInput->m_rStartPitch;
    if (bResourceEvent && SND_fn_ulEventType(pEvent) == SND_E_Event_Play) {
        // The word already holds a SndReal, so the cast changes the type and not the scale. A
        // factor of one skips the multiplication.
        const auto rFactor = static_cast<SndReal>(word(SND_C_ulEventPitchFactorOffset));
        if (rFactor != SND_C_rOne)
            pParams->m_rPitch = SND_fn_rMulRealRealSnd(pParams->m_rPitch, rFactor);
    }
    const u32 ulType = pEvent ? SND_fn_ulEventType(pEvent) : SND_E_Event_None;
    // Comes after m_rPitch is set, so the start pitch is already in the block when the other
    // resource events are worked out.
    if (bResourceEvent && ulType != SND_E_Event_Play)
        SND_fn_vComputeExtraParams(*pInput, pParams);

    const _SND_tdstObjectTypeCallbacks* pCallbacks = SND_fn_pGetObjectTypeCallbacks(hType);
    if (bResourceEvent && pCallbacks && word(SND_C_ulEventGameParamOffset) != 0 && !pParams->m_ulObjectParamsRead) {
        // The instance's first read uses one mask and later reads another; m_ulGameParamsRead
        // lives in the input, so it outlasts a single block. A mask of 0x5 asks for parameters 0
        // and 2 and leaves the other entries of the block as they were.
        const u32 ulMask = word(pInput->m_ulGameParamsRead ? SND_C_ulEventLaterParamMaskOffset
                                                           : SND_C_ulEventFirstParamMaskOffset);
        for (u32 i = 0; i < kGameParams; ++i)
            if (ulMask & (1u << i))
                pParams->m_alGameParams[i] = pCallbacks->m_pfnParameter(pInput->m_ulObject, i);
        pParams->m_ulObjectParamsRead = 1;
        pInput->m_ulGameParamsRead = 1;
    }
    if (bResourceEvent && (word(SND_C_ulEventSynthFloatMaskOffset) || word(SND_C_ulEventSynthFlagMaskOffset)))
        SND_fn_vComputeSynthParams(*pInput, pParams);

    u32 ulCount = 0;
    // Without an answer the records are reset, because the block may still hold those of an
    // earlier use.
    if (pCallbacks && pCallbacks->m_pfnTrackData &&
        pCallbacks->m_pfnTrackData(pInput->m_ulObject, &ulCount, pParams->m_astTrackOcclusions))
        pParams->m_ulTrackOcclusionCount = ulCount < SND_C_ulTrackEntries ? ulCount : SND_C_ulTrackEntries;
    else
        ResetTrackRecords(pParams);
    // No callbacks or a refusal both mean no layers and no obstruction, overwriting whatever the
    // block held.
    if (!pCallbacks || !pCallbacks->m_pfnEnvironment(pInput->m_ulObject, &pParams->m_stOcclusion)) {
        pParams->m_stOcclusion.m_ulLayerCount = 0;
        pParams->m_stOcclusion.m_fObstruction = 0.0f;
    }
}

SndReal SND_fn_rAddDbClamped(SndReal rA, SndReal rB)
{
    // Added in 64 bits, so two large negative volumes cannot wrap round to a loud one before the
    // comparison with the floor.
    const s64 llSum = static_cast<s64>(rA) + rB;
    return llSum < SND_C_rSilenceDb ? SND_C_rSilenceDb : static_cast<SndReal>(llSum);
}
