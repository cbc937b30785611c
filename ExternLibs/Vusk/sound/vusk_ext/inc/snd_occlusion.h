#pragma once
// The software occlusion: the attenuation that a sound's occlusion materials
// and obstruction give when no hardware reverb engine applies them.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"

// What a voice keeps between updates: the occlusion last applied and its
// attenuation.
struct SND_st_OcclusionState {
    SND_st_OcclusionInput m_stInput;
    SndReal m_rAttenuation;  // dB, 0 or below
};

// dB, -96..0. An unknown material id gives 0 at once.
f32 SND_fn_fGetOcclusionAttenuation(const SND_st_OcclusionInput* pInput);
// For a positioned sound: recomputes the attenuation when the occlusion
// changed, then lowers the sound's volume by it.
void SND_fn_vApplyOcclusion(SND_st_OcclusionState* pState, _SoundParam* pParams);
