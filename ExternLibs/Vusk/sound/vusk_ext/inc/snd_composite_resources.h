#pragma once
// The resources made of other resources: each type's play and the seven
// operations of its row of g_aResourceTypeOps. A sequence plays its parts in
// order with a loop region, a switch the case a game value selects, a random
// one part chosen by chance, a multilayer all its layers at once shaped by
// game parameters. Parts play through resource voices, so they may be
// composites themselves. The callers hold the sound lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"

// Plays, called by SND_fn_lPlayResource only: the type's voice, or
// SND_C_hNoTypeVoice. The switch and random take the owner.
SND_tdhTypeVoice SND_fn_lPlaySequence(u32 ulResource, const _SoundParam* pParams, u32 ulOption1, s32 lOption2,
                                      const SND_st_GameParameters* pGame,
                                      const SND_st_EffectChainDescription* pInstance);
SND_tdhTypeVoice SND_fn_lPlaySwitch(s32 lOwner, u32 ulResource, const _SoundParam* pParams, u32 ulOption1,
                                    s32 lOption2, const SND_st_GameParameters* pGame,
                                    const SND_st_EffectChainDescription* pInstance);
SND_tdhTypeVoice SND_fn_lPlayRandom(s32 lOwner, u32 ulResource, const _SoundParam* pParams, u32 ulOption1,
                                    s32 lOption2, const SND_st_GameParameters* pGame,
                                    const SND_st_EffectChainDescription* pInstance);
SND_tdhTypeVoice SND_fn_lPlayMultiLayer(u32 ulResource, const _SoundParam* pParams, u32 ulOption1, s32 lOption2,
                                        const SND_st_GameParameters* pGame,
                                        const SND_st_EffectChainDescription* pInstance);
// The live sequence voices are forgotten (the resource layer's start).
void SND_fn_vResetSequenceVoices();
