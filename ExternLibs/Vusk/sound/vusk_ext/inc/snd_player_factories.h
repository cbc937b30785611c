#pragma once
// The creation functions of the players of each resource kind, and the one
// table through which the mixer manager calls them. Each answers 0 with the
// new player in the holder, or -1 after destroying what it built.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player.h"

// What every player is made from: per track a format, a parameter block and
// (optionally) an effect chain description.
struct SND_st_PlayerRequest {
    u32 m_ulResource;  // object table entry of the resource played
    u32 m_ulTrackCount;
    const SToolFormat* m_pFormats;
    const _SoundParam* m_pParams;
    const SND_st_EffectChainDescription* m_pEffects;  // null: none
    // Transitions: the first and the next part (entries, 0 for none) and
    // the player value.
    u32 m_ulFirstPart;
    u32 m_ulNextPart;
    u32 m_ulPlayerValue;
};

using SND_tdpfnCreatePlayer = s32 (*)(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);

s32 SND_fn_lCreateStreamPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);
s32 SND_fn_lCreateLoopingStreamPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);
s32 SND_fn_lCreateLoopingMultitrackPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);
s32 SND_fn_lCreateSynthPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);
s32 SND_fn_lCreateTransitionPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);

struct SND_st_PlayerFactories {
    SND_tdpfnCreatePlayer m_pfnStream = SND_fn_lCreateStreamPlayer;
    SND_tdpfnCreatePlayer m_pfnLoopingStream = SND_fn_lCreateLoopingStreamPlayer;
    SND_tdpfnCreatePlayer m_pfnLoopingMultitrack = SND_fn_lCreateLoopingMultitrackPlayer;
    SND_tdpfnCreatePlayer m_pfnSynth = SND_fn_lCreateSynthPlayer;
    SND_tdpfnCreatePlayer m_pfnTransition = SND_fn_lCreateTransitionPlayer;
};

// Null restores the real functions.
void SND_fn_vSetPlayerFactories(const SND_st_PlayerFactories* pFactories);
const SND_st_PlayerFactories& SND_fn_rstGetPlayerFactories();

// Players are destroyed through this, never with delete.
void SND_fn_vDestroyPlayer(CPlayer** ppPlayer);
