#pragma once
// What the instance files share: the playback, the stops and fades, and the
// synth and extra steps.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"

// Words of the switch and of the resource events' common tail.
enum : u32 {
    SND_C_ulEventSwitchDynamicOffset = 8,
    SND_C_ulEventSwitchParamOffset = 12,
    SND_C_ulEventFollowOffset = 52,
    SND_C_ulEventSharedIndexOffset = 60,
};
// The project's default fade pairs the instances use.
enum : u32 {
    SND_C_ulDefaultFadeIn = 3,
    SND_C_ulDefaultFadeOut = 4,
    SND_C_ulDefaultVolumeFade = 5,
};

const _SND_tdstBlockEvent* SND_fn_pstInstanceEvent(const SNDObjectHandle& hEvent);
// The effect data a type hands to its voices (null for an unknown type), and
// the changed flags cleared once a voice took it.
const SND_st_EffectChainDescription* SND_fn_pstTypeEffects(SND_tdhObjectType hType);
void SND_fn_vClearTypeEffectChanges(SND_tdhObjectType hType);
// The request's object, type, id and event at the end of the block.
void SND_fn_vStampRequest(const SND_st_Instance* pInstance, _SoundParam* pParams);
// The play time of the instance's voice in seconds; -1.0 without one.
f32 SND_fn_fInstanceVoiceTime(const SND_st_Instance* pInstance);
s32 SND_fn_lNewSynthGroup();

// Each voice instance under an instance: itself, a switch's or StopNGo's
// child, a multi's children, recursively.
template <class Fn>
void SND_fn_vForEachVoiceUnder(SND_st_Instance* pInstance, Fn&& fn)
{
    if (!pInstance)
        return;
    switch (pInstance->m_ulKind) {
    case SND_C_ulInstanceVoice:
        fn(pInstance);
        break;
    case SND_C_ulInstanceSwitch:
    case SND_C_ulInstanceStopNGo:
        SND_fn_vForEachVoiceUnder(pInstance->m_pChild, fn);
        break;
    case SND_C_ulInstanceMulti:
        for (SND_st_Instance* p = pInstance->m_lstChildren.GetFirst(); p; p = p->m_pNext)
            SND_fn_vForEachVoiceUnder(p, fn);
        break;
    default:
        break;
    }
}

// ---- synth instances ----
// The synth play of a new voice instance: false fails the play; a one-shot
// operation answers true with *pbInstance false (the caller frees it).
bool SND_fn_bPlaySynth(SND_st_Instance* pInstance, u32 ulOperation, bool* pbInstance);
s32 SND_fn_bSynthUpdate(SND_st_Instance* pInstance, _SoundParam* pParams);
void SND_fn_vSynthPause(SND_st_Instance* pInstance);
void SND_fn_vSynthResume(SND_st_Instance* pInstance);
void SND_fn_vSynthStop(SND_st_Instance* pInstance);
f32 SND_fn_fSynthTime(const SND_st_Instance* pInstance);
