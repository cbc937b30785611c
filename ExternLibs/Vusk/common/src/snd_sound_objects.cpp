/*
 * Forwards the sound object calls to a table of functions supplied by the engine's upper half. The
 * work done here is at the edges: empty events, missing descriptions and the "none" values are
 * answered without reaching the table, and event handles are turned into ids before they are
 * passed on. Event lookups by editor id and by track go to the event functions instead of the
 * table.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_objects.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

namespace {

// The table is asked for at each call and not cached here, so callers in this file keep no
// reference to it between calls.
const SND_st_UpperHalfCalls& Calls()
{
    return SND_fn_rstGetUpperHalfCalls();
}

}  // namespace

// A null description registers nothing and gives the "none" type, which
// SND_fn_vRemoveSoundObjectType accepts and ignores.
SND_tdhSoundObjectType SND_fn_hAddSoundObjectType(const SND_st_SoundObjectTypeCalls* pCalls, u32 ulVolumeLine)
{
    return pCalls ? Calls().m_pfnAddSoundObjectType(pCalls, ulVolumeLine) : SND_C_hNoSoundObjectType;
}

void SND_fn_vRemoveSoundObjectType(SND_tdhSoundObjectType hType)
{
    if (hType != SND_C_hNoSoundObjectType)
        Calls().m_pfnRemoveSoundObjectType(hType);
}

// The type is handed on as it is, here and in the effect calls below; the test for the "none" type
// is made only on removal.
void SND_fn_vChangeVolumeObjectTypeWithFade(SND_tdhSoundObjectType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    Calls().m_pfnChangeVolumeObjectTypeWithFade(hType, fVolumeDb, fFadeTime, ulCurve);
}

s32 SND_fn_lSetObjectTypeEffectChain(SND_tdhSoundObjectType hType, const SND_st_EffectChainDescription* pChain)
{
    return Calls().m_pfnSetObjectTypeEffectChain(hType, pChain);
}

s32 SND_fn_lSetObjectTypeEffectParam(SND_tdhSoundObjectType hType, u32 ulEffect, u32 ulParam, f32 fValue)
{
    return Calls().m_pfnSetObjectTypeEffectParam(hType, ulEffect, ulParam, fValue);
}

s32 SND_fn_lSetObjectTypeEffectActive(SND_tdhSoundObjectType hType, u32 ulEffect, bool bActive)
{
    return Calls().m_pfnSetObjectTypeEffectActive(hType, ulEffect, bActive);
}

void SND_fn_vSetObjectTypeMarkerCallBack(SND_tdhSoundObjectType hType, SND_tdpfnMarkerCallBack pfnCallBack)
{
    Calls().m_pfnSetObjectTypeMarkerCallBack(hType, pfnCallBack);
}

// An empty event gives SND_C_lNoRequest. The caller can store that and later pass it to
// SND_fn_vStopRequestWithFade, which then does nothing.
s32 SND_fn_lSendSoundObjectRequest(void* pObject, SND_tdhSoundObjectType hType, const SNDObjectHandle& hEvent,
                                   f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    if (hEvent.IsEmpty())
        return SND_C_lNoRequest;
    return Calls().m_pfnSendSoundRequest(pObject, hType, hEvent.GetId(), fVolumeDb, fFadeTime, ulCurve);
}

void SND_fn_vStopRequestWithFade(s32 lRequest, f32 fFadeTime, u32 ulCurve)
{
    if (lRequest != SND_C_lNoRequest)
        Calls().m_pfnStopRequestWithFade(lRequest, fFadeTime, ulCurve);
}

bool SND_fn_bIsSoundObjectPlaying(void* pObject, SND_tdhSoundObjectType hType)
{
    return Calls().m_pfnIsSoundObjectPlaying(pObject, hType);
}

void SND_fn_vPauseSoundObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve)
{
    Calls().m_pfnPauseSoundObjectWithFade(pObject, hType, fFadeTime, ulCurve);
}

void SND_fn_vResumeSoundObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve)
{
    Calls().m_pfnResumeSoundObjectWithFade(pObject, hType, fFadeTime, ulCurve);
}

// pulValues and ulValueCount belong together as array and length; neither is read here.
void SND_fn_vKillObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve,
                                const u32* pulValues, u32 ulValueCount)
{
    Calls().m_pfnKillObjectWithFade(pObject, hType, fFadeTime, ulCurve, pulValues, ulValueCount);
}

void SND_fn_vChangeVolumeObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fVolumeDb, f32 fFadeTime,
                                        u32 ulCurve)
{
    Calls().m_pfnChangeVolumeObjectWithFade(pObject, hType, fVolumeDb, fFadeTime, ulCurve);
}

SNDObjectHandle SND_fn_hGetSoundEventHandleFromEditorId(s32 lEditorId)
{
    return SNDObjectHandle(SND_fn_ulGetLoadedEventEntry(lEditorId));
}

// *pulCount is set to 0 before the lookup, but a call refused for an empty event or a null pointer
// leaves it untouched.
bool SND_fn_bCheckSoundEventType(const SNDObjectHandle& hEvent, u32 ulMax, u32* pulEntries, u32* pulCount)
{
    if (hEvent.IsEmpty() || !pulEntries || !pulCount)
        return false;
    *pulCount = 0;
    return SND_fn_bGetEventTrackEntries(hEvent.GetId(), ulMax, pulEntries, pulCount);
}

// Returns a distance despite the prefix, and -1 when the event is empty.
f32 SND_fn_bGetInaudibleDistance(void* pObject, SND_tdhSoundObjectType hType, const SNDObjectHandle& hEvent)
{
    return hEvent.IsEmpty() ? -1.0f : Calls().m_pfnGetInaudibleDistance(pObject, hType, hEvent.GetId());
}
