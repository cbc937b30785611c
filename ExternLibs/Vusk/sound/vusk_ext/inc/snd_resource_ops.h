#pragma once
// The resource operation row that samples, multitracks, silences and synths
// share in the upper half's table of per-type operations: each slot forwards
// to the mixer manager.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

struct SND_st_ResourceOperations {
    void (*m_pfnPause)(SToolVoice* pVoice);
    void (*m_pfnResume)(SToolVoice* pVoice);
    // 0 makes the caller reset its voice. The second pointer is not read.
    s32 (*m_pfnApplyParams)(SToolVoice* pVoice, const _SoundParam* pParams, const void* pUnused,
                            const SND_st_EffectChainDescription* pEffects);
    void (*m_pfnStop)(SToolVoice* pVoice);
    f32 (*m_pfnGetTime)(SToolVoice* pVoice);  // seconds
    // 0: the voice has ended and the caller resets its record.
    s32 (*m_pfnUpdate)(SToolVoice* pVoice, const SND_st_MarkerKey* pMarkers);
    s32 (*m_pfnUpdateMarkers)(SToolVoice* pVoice, const SND_st_MarkerKey* pMarkers);
};

// The row of a resource type: samples and multitracks schedule their
// markers, silences and synths have none; null for the other types.
const SND_st_ResourceOperations* SND_fn_pstGetResourceOperations(u32 ulType);
