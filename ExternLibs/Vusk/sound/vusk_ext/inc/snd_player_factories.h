#pragma once
// The creation functions of the players of each resource kind, and the one
// table through which the mixer manager calls them. Each answers 0 with the
// new player in the holder, or -1 after destroying what it built.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <new>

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

// What the manager asks of a synth player beyond CPlayer: the requests of
// its impact, rolling and scraping generators.
enum : u32 {
    SND_C_ulSynthImpact = 0,
    SND_C_ulSynthRolling = 1,
    SND_C_ulSynthScraping = 2,
};
struct SND_st_SynthRequest {
    u32 m_ulKind;
    f32 m_afValues[4];
};
class CSynthPlayerFace : public CPlayer {
public:
    using CPlayer::CPlayer;
    virtual void StartImpact(const f32* pfValues) = 0;
    virtual void SetRollingValues(const f32* pfValues) = 0;
    virtual void SetScrapingValues(const f32* pfValues) = 0;
    virtual void StopGenerator(u32 ulKind) = 0;
    // Whether the generator of a kind exists and has not finished.
    virtual bool IsGeneratorPlaying(u32 ulKind) = 0;
};

// What the manager asks of a transition player beyond CPlayer.
class CTransitionPlayerFace : public CPlayer {
public:
    using CPlayer::CPlayer;
    // The part playing now (an entry).
    virtual u32 GetCurrentPart() = 0;
    // Queues the next part; the player's answer.
    virtual s32 SetNextPart(u32 ulPart) = 0;
};

using SND_tdpfnCreatePlayer = s32 (*)(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);

// By the resource's kind: a sample, a multitrack (mixed, or one output per
// track when its tracks are placed in 3D) or a silence; -1 for other kinds
// and for a resource that is not loaded.
s32 SND_fn_lCreateStreamPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);
s32 SND_fn_lCreateMultitrackPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);
s32 SND_fn_lCreateMultitrack3DPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);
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

// The protocol every creation follows: refused unless the resource named is
// loaded; the player allocated, constructed with the arguments and set up
// by its Init (request); then each track's parameters and effects and track
// 0's occlusion. 0 with the player, or -1 with nothing left.
template <class T, class... A>
s32 SND_fn_lMakePlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest, u32 ulLoaded, A... args)
{
    if (!ppPlayer)
        return -1;
    *ppPlayer = nullptr;
    if (!pRequest || !pRequest->m_pFormats || !pRequest->m_pParams || pRequest->m_ulTrackCount == 0 ||
        !SND_fn_pstGetLoadedResource(ulLoaded))
        return -1;
    void* pMemory = SND_fn_pAlloc(sizeof(T), alignof(T));
    if (!pMemory)
        return -1;
    CPlayer* pPlayer = new (pMemory) T(args...);
    if (!static_cast<T*>(pPlayer)->Init(pRequest)) {
        SND_fn_vDestroyPlayer(&pPlayer);
        return -1;
    }
    const u32 ulTracks =
        pRequest->m_ulTrackCount < pPlayer->GetNbOutputs() ? pRequest->m_ulTrackCount : pPlayer->GetNbOutputs();
    for (u32 i = 0; i < ulTracks; ++i) {
        pPlayer->SetSoundParam(&pRequest->m_pParams[i], i);
        pPlayer->SetEffectParams(pRequest->m_pEffects, i);
    }
    pPlayer->SetOcclusion(&pRequest->m_pParams[0].m_stOcclusion);
    *ppPlayer = pPlayer;
    return 0;
}
