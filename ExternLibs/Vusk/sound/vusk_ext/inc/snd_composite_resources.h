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
u32 SND_fn_ulGetSequenceVoiceCount();

// The case whose value is the game value at the switch's index (else the
// default's case): its resource reference, 0 for none.
u32 SND_fn_lChooseSwitchCase(u32 ulResource, const _SoundParam* pParams);
// A part by weight or shuffled, from SND_fn_rRandomReal: its reference, 0
// for silence. The choice state lives in the resource's block.
u32 SND_fn_lChooseRandomPart(u32 ulResource);
// Each curve of a multilayer layer (its 28-byte record in the data area)
// applied to the parameters at the game parameter values; 0 (the
// parameters partly changed) when a curve is malformed or there are no
// values.
u32 fn_bModifyMultiLayerParams(const _tdstBlockResourceMem* pMem, const u8* pLayer, _SoundParam* pParams,
                               const SND_st_GameParameters* pGame);

// The parameters a multilayer's layer plays with: shaped by its curves when
// its condition bit holds (or it has none, or there are no game
// parameters), at -96 dB when it does not. False when a curve refuses.
bool SND_fn_bGetLayerParams(const _tdstBlockResourceMem* pMem, u32 ulLayer, _SoundParam* pParams,
                            const SND_st_GameParameters* pGame);

// The rows of the operation table.
struct SND_st_SequenceOps {
    static void Pause(SND_tdhTypeVoice hVoice);
    static void Resume(SND_tdhTypeVoice hVoice);
    static s32 Update(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void* pGame,
                      const SND_st_EffectChainDescription* pInstance);
    static void Stop(SND_tdhTypeVoice hVoice);
    static f32 Time(SND_tdhTypeVoice hVoice);
    static s32 EndStep(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers);
    static s32 MarkerSync(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers);
};

// Switches and randoms share their voice and all but their update.
struct SND_st_ChoiceOps {
    static void Pause(SND_tdhTypeVoice hVoice);
    static void Resume(SND_tdhTypeVoice hVoice);
    static s32 UpdateSwitch(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void* pGame,
                            const SND_st_EffectChainDescription* pInstance);
    static s32 UpdateRandom(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void* pGame,
                            const SND_st_EffectChainDescription* pInstance);
    static void Stop(SND_tdhTypeVoice hVoice);
    static f32 Time(SND_tdhTypeVoice hVoice);
    static s32 EndStep(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers);
    static s32 MarkerSync(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers);
};

struct SND_st_MultiLayerOps {
    static void Pause(SND_tdhTypeVoice hVoice);
    static void Resume(SND_tdhTypeVoice hVoice);
    static s32 Update(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void* pGame,
                      const SND_st_EffectChainDescription* pInstance);
    static void Stop(SND_tdhTypeVoice hVoice);
    static f32 Time(SND_tdhTypeVoice hVoice);
    static s32 EndStep(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers);
    static s32 MarkerSync(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers);
};
