#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_composite_resources.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

namespace {

SND_tdhTypeVoice NotPlayable()
{
    SND_fn_vDisplayError(24, "This resource type has no player yet.");
    return SND_C_hNoTypeVoice;
}

}  // namespace

SND_tdhTypeVoice SND_fn_lPlaySequence(u32, const _SoundParam*, u32, s32, const SND_st_GameParameters*,
                                      const SND_st_EffectChainDescription*)
{
    return NotPlayable();
}

SND_tdhTypeVoice SND_fn_lPlaySwitch(s32, u32, const _SoundParam*, u32, s32, const SND_st_GameParameters*,
                                    const SND_st_EffectChainDescription*)
{
    return NotPlayable();
}

SND_tdhTypeVoice SND_fn_lPlayRandom(s32, u32, const _SoundParam*, u32, s32, const SND_st_GameParameters*,
                                    const SND_st_EffectChainDescription*)
{
    return NotPlayable();
}

SND_tdhTypeVoice SND_fn_lPlayMultiLayer(u32, const _SoundParam*, u32, s32, const SND_st_GameParameters*,
                                        const SND_st_EffectChainDescription*)
{
    return NotPlayable();
}

void SND_fn_vResetSequenceVoices() {}
