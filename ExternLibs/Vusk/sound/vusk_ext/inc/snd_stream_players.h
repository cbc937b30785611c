#pragma once
// The plain players of the resource kinds that carry sound data: a sample
// (from memory or streamed) through one voice chain, and a stretch of
// silence. The looping and transition players use them as sub-players.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_silence.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_sources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_chain.h"

// Where a resource's sound data lies: a copy of its description for samples
// and multitracks, zeros for any other kind.
void SND_fn_vGetResourceLocation(const _tdstBlockResourceMem* pRes, SND_tdstStreamDesc* pDesc);
// The references a player holds on the sound data a description names:
// streamed, the stream data and (with a memory part) the second stream
// data; in memory, the data.
void SND_fn_vTakeLocationReferences(const SND_tdstStreamDesc& stDesc);
void SND_fn_vReleaseLocationReferences(const SND_tdstStreamDesc& stDesc);
// The entry the decoders name in their messages.
u32 SND_fn_ulLocationDataEntry(const SND_tdstStreamDesc& stDesc);

class CStreamPlayer : public CPlayer {
public:
    using CPlayer::CPlayer;
    // 19: moves the source to another description ahead of time; 1 done.
    virtual s32 Reposition(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData) = 0;
    // 20: plays another resource part (and, unless empty, resource) from
    // here on; 1 done, 0 failed.
    virtual s32 Reopen(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hResource) = 0;

protected:
    s32 m_lDolbyAngle = 0;
};

class CSamplePlayer : public CStreamPlayer {
public:
    CSamplePlayer() : CStreamPlayer(1) {}
    ~CSamplePlayer() override;
    // The source and the chain on it, for the creation and Reopen.
    bool Build();
    bool Init(u32 ulResource, const SToolFormat& stFormat);

    void Pause() override;
    void Resume() override;
    void SeekTime(SndReal rTime) override;
    void Fade(SndReal rDuration, u32 ulCurve, SndReal rTarget, SND_tdpfnPlayerFadeEnd pfnEnd, void* pContext) override;
    void SetLevel(SndReal rLevel) override;
    f32 GetTime() override;
    void GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack) override;
    CTool* GetOutput(u32 ulTrack) override;
    void SetSoundParam(const _SoundParam* pParams, u32 ulTrack) override;
    void SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack) override;
    void SetOcclusion(const SND_st_OcclusionInput* pOcclusion) override;
    void GetFadeState(SND_st_FadeStateList* pList) override;
    void SetFadeState(const SND_st_FadeStateList* pList) override;
    s32 Reposition(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData) override;
    s32 Reopen(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hResource) override;

    CToolChain* GetChain() const { return m_pChain; }

private:
    void ReleaseSources();

    SND_tdstStreamDesc m_stDesc = {};
    s32 m_lLink = -1;
    CStreamSource* m_pSource = nullptr;
    CStreamSource* m_pNextSource = nullptr;
    CToolChain* m_pChain = nullptr;
};

class CSilencePlayer : public CStreamPlayer {
public:
    CSilencePlayer() : CStreamPlayer(1) {}
    ~CSilencePlayer() override;
    bool Init(u32 ulResource, const SToolFormat& stFormat);

    void Pause() override;
    void Resume() override;
    void SeekTime(SndReal rTime) override;
    void Fade(SndReal rDuration, u32 ulCurve, SndReal rTarget, SND_tdpfnPlayerFadeEnd pfnEnd, void* pContext) override;
    void SetLevel(SndReal rLevel) override;
    f32 GetTime() override;
    void GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack) override;
    CTool* GetOutput(u32 ulTrack) override;
    void SetSoundParam(const _SoundParam*, u32) override {}
    void SetEffectParams(const SND_st_EffectChainDescription*, u32) override {}
    void SetOcclusion(const SND_st_OcclusionInput*) override {}
    void GetFadeState(SND_st_FadeStateList* pList) override;
    void SetFadeState(const SND_st_FadeStateList* pList) override;
    s32 Reposition(const SND_tdstStreamDesc&, const SNDObjectHandle&) override { return 1; }
    s32 Reopen(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hResource) override;

    TSilence* GetSource() const { return m_pSource; }

private:
    bool MakeSource();

    TSilence* m_pSource = nullptr;
};

// The players of once-played samples, multitracks and silences.
s32 SND_fn_lCreateSamplePlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);
s32 SND_fn_lCreateSilencePlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);

// The file streams, started and stopped with the mixer.
bool SND_fn_bStartStreaming();
void SND_fn_vStopStreaming();
