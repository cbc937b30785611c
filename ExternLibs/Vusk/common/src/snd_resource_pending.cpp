/*
 * Forwards microphones, roll-off, reverb and track volumes to the voice layer, while its resource
 * voices play nothing: a play answers -1, an update 0, a time -1, and starting the layer answers
 * 0. It shares function signatures with snd_resource_voices.cpp, so one program can link only one
 * of the two.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_pending.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

SND_st_Microphone* SND_fn_lAddMicrophone(u32)
{
    // Asked first: the mixer would keep a microphone it could not start.
    CToolManager* pManager = SND_fn_pGetToolManager();
    // The refusal is a pointer with all bits set, not null, so a caller testing only for null
    // would miss it.
    if (!pManager || !pManager->IsInitialised())
        return reinterpret_cast<SND_st_Microphone*>(~uintptr_t(0));
    return SND_fn_pToolCreateMicrophone(nullptr);
}

void SND_fn_vRemoveMicrophone(SND_st_Microphone* pMicrophone)
{
    SND_fn_vToolDestroyMicrophone(pMicrophone);
}

void SND_fn_vUpdateRendererMicrophone(SND_st_Microphone* pMicrophone, const SND_st_MicrophoneData* pData)
{
    SND_fn_vToolSetMicrophone(pMicrophone, pData);
}

void SND_fn_vApplyDefaultRollOff(const _RollOffParam* pRollOff)
{
    // Stores the default first, then gives the same values to the voice layer.
    SND_fn_vSetDefaultRollOff(pRollOff);
    SND_fn_vToolSetDefaultRollOff(pRollOff);
}

void SND_fn_vSetReverbEffect(u32 ulEffect)
{
    SND_fn_vToolSetReverbEffect(ulEffect);
}

void SND_fn_vSetMTTChannelTrackVolume(SndReal rTarget, SndReal rTime, u32 ulCurve, u32 ulTrack, u32 ulChannel)
{
    SND_fn_vToolSetMTTTrackVolume(rTarget, rTime, ulCurve, static_cast<s32>(ulTrack), ulChannel);
}

s32 SND_fn_lPlayResource(u32, s32, _SoundParam*, u32, s32, const SND_st_GameParameters*,
                         const SND_st_EffectChainDescription*)
{
    return -1;
}

s32 SND_fn_lUpdateResourceVoice(s32, _SoundParam*, const SND_st_GameParameters*, const SND_st_EffectChainDescription*)
{
    return 0;
}

void SND_fn_vStopResourceVoice(s32) {}

void SND_fn_vPauseResourceVoice(s32) {}

void SND_fn_vResumeResourceVoice(s32) {}

f32 SND_fn_fGetResourceVoiceTime(s32)
{
    return -1.0f;
}

u32 SND_fn_bInitResourceLayer(const RD_st_StartParameters*)
{
    return 0;
}

void SND_fn_vDesInitResourceLayer() {}

void SND_fn_vSynchroResourceLayer() {}
