#pragma once
// The plain players of the resource kinds that carry sound data: a sample
// (from memory or streamed) through one voice chain, and a stretch of
// silence. The looping and transition players use them as sub-players.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mtt_splitter.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_silence.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_sources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_chain.h"

// Where a resource's sound data lies: a copy of its description for samples
// and multitracks, zeros for any other kind.
void SND_fn_vGetResourceLocation(const _tdstBlockResourceMem* pRes, SND_tdstStreamDesc* pDesc);
// The references a player holds on the sound data a description names:
// streamed, the stream data and (with a memory part) the second stream
// data; in memory, the data. The take answers the object table they belong
// to, which their release is given back.
u32 SND_fn_ulTakeLocationReferences(const SND_tdstStreamDesc& stDesc);
void SND_fn_vReleaseLocationReferences(const SND_tdstStreamDesc& stDesc, u32 ulTable);
// The entry the decoders name in their messages.
u32 SND_fn_ulLocationDataEntry(const SND_tdstStreamDesc& stDesc);
// The id of a resource's own sound data: the decoders of a voice that reads
// a copy of it say their faults for this id (0 without a resource).
u32 SND_fn_ulResourceDataId(const _tdstBlockResourceMem* pRes);

class CStreamPlayer : public CPlayer {
public:
    using CPlayer::CPlayer;
    // 19: moves the source to another description ahead of time; 1 done.
    virtual s32 Reposition(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData) = 0;
    // 20: plays another resource part (and, unless empty, resource) from
    // here on; 1 done, 0 failed.
    virtual s32 Reopen(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hResource) = 0;
    // On for the sub-player of a loop: every end of its data is followed by
    // the part it is reopened on, and is resampled as one with it.
    virtual void SetLoopSeams(bool) {}
    // The data entry of a part already decoded to PCM: a description naming
    // it is played as PCM whatever the resource's data format.
    virtual void SetDecodedData(u32) {}

protected:
    s32 m_lDolbyAngle = 0;
};

class CSamplePlayer : public CStreamPlayer {
public:
    CSamplePlayer() : CStreamPlayer(1) {}
    ~CSamplePlayer() override;
    // The source and the chain on it, for the creation and Reopen.
    bool Build();
    bool Init(const SND_st_PlayerRequest* pRequest);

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
    void SetLoopSeams(bool bOn) override;
    void SetDecodedData(u32 ulEntry) override { m_ulDecodedData = ulEntry; }

    CToolChain* GetChain() const { return m_pChain; }

private:
    void ReleaseSources();

    bool m_bLoopSeams = false;
    u32 m_ulDecodedData = 0;

    SND_tdstStreamDesc m_stDesc = {};
    u32 m_ulLocationTable = 0;  // the object table of m_stDesc's references
    s32 m_lLink = -1;
    CStreamSource* m_pSource = nullptr;
    CStreamSource* m_pNextSource = nullptr;
    CToolChain* m_pChain = nullptr;
};

class CSilencePlayer : public CStreamPlayer {
public:
    CSilencePlayer() : CStreamPlayer(1) {}
    ~CSilencePlayer() override;
    bool Init(const SND_st_PlayerRequest* pRequest);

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

// The tracks of a multitrack read from one source through the splitter,
// each through its chain and a fade tool of its own. The mixed player sums
// them into one output (mixer, resampler, gain, effect host); the 3D player
// gives each track its own output.
// A multitrack no player could be made for, said with its id and the cause
// (error 10 for memory, else 30) once: a refused voice is asked for again.
void SND_fn_vSayMultitrackRefused(u32 ulEditorId, u32 ulError, const char* szCause);

class CMultitrackPlayerBase : public CStreamPlayer {
public:
    explicit CMultitrackPlayerBase(u32 ulTracks) : CStreamPlayer(ulTracks) {}
    ~CMultitrackPlayerBase() override;
    bool Init(const SND_st_PlayerRequest* pRequest);

    void Fade(SndReal, u32, SndReal, SND_tdpfnPlayerFadeEnd, void*) override {}
    void SetLevel(SndReal) override {}
    void SeekTime(SndReal) override {}
    void FadeTrackSource(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId) override;
    void FadeTrackOutput(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId) override;
    void GetFadeState(SND_st_FadeStateList* pList) override;
    void SetFadeState(const SND_st_FadeStateList* pList) override;
    s32 Reposition(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData) override;
    // The tracks' chains'.
    void SetLoopSeams(bool bOn) override;

    u32 GetChannelId() const { return m_ulChannelId; }
    CToolChain* GetTrackChain(u32 ulTrack) const
    {
        return ulTrack < m_ulNbOutputs ? m_pTracks[ulTrack].m_pChain : nullptr;
    }
    CFadeTool* GetTrackFade(u32 ulTrack) const
    {
        return ulTrack < m_ulNbOutputs ? m_pTracks[ulTrack].m_pFade : nullptr;
    }

protected:
    struct Track {
        CToolChain* m_pChain;
        CFadeTool* m_pFade;
        u32 m_ulVolumeChanged;
        s32 m_lChainLink;
        s32 m_lFadeLink;
        s32 m_lMixerLink;
        _PrivateSoundParam m_stPrivate;
        SND_st_EffectChainDescription m_stEffects;
        SndReal m_rVolumeOffset;
    };
    // All Init does once the resource is known to be a multitrack.
    bool Build(const SToolFormat& stFormat);
    // Source, splitter, the tracks' chains and fade tools; a failure leaves
    // its cause in m_stFault.
    bool BuildTracks();
    // Gives a track's resampler and decoder the ids their lines name.
    void NameTrackChain(Track& rTrack);
    virtual bool BuildOutput() = 0;
    // The output format of a track's chain.
    virtual SToolFormat TrackOutputFormat(u32 ulTrack) const = 0;
    const SND_st_TrackRecord* TrackRecord(u32 ulTrack) const;
    bool IsTrackInPlay(u32 ulTrack, u32 ulChannelId) const;
    // The tracks' chains and fades, the splitter and the source: paused in
    // that order, resumed in the other.
    void PauseInputs();
    void ResumeInputs();
    // The pitch of a parameter block, clamped for a streamed resource.
    void Convert(const _SoundParam* pParams, u32 ulTrack, _PrivateSoundParam* pPrivate);

    SND_tdstStreamDesc m_stDesc = {};
    u32 m_ulLocationTable = 0;  // the object table of m_stDesc's references
    CStreamSource* m_pSource = nullptr;
    TMttSplitter* m_pSplitter = nullptr;
    Track* m_pTracks = nullptr;
    u32 m_ulHighestFrequency = 0;
    u32 m_ulChannelId = 0;
    bool m_bLoopSeams = false;
    struct Fault {
        u32 m_ulError;
        const char* m_szCause;
    };
    Fault m_stFault = {30, "its tools could not be made"};
    bool Refuse(u32 ulError, const char* szCause)
    {
        m_stFault = {ulError, szCause};
        return false;
    }
    // The tracks' chains step exactly (CResamplerTool::SetExactSteps).
    bool m_bExactSteps = false;
};

class CMultitrackPlayer : public CMultitrackPlayerBase {
public:
    explicit CMultitrackPlayer(u32 ulTracks) : CMultitrackPlayerBase(ulTracks) {}
    ~CMultitrackPlayer() override;

    void Pause() override;
    void Resume() override;
    f32 GetTime() override;
    // The tracks' gains averaged, times the gain tool's.
    void GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack) override;
    CTool* GetOutput(u32 ulTrack) override { return ulTrack == 0 ? m_pEffectHost : nullptr; }
    void SetSoundParam(const _SoundParam* pParams, u32 ulTrack) override;
    void SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack) override;
    void SetOcclusion(const SND_st_OcclusionInput* pOcclusion) override;
    // The tracks of another multitrack, as many as it has; of this one again
    // without a resource.
    s32 Reopen(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hResource) override;
    // The tracks' chains' and the resampler of their mix.
    void SetLoopSeams(bool bOn) override;

    CMixerTool* GetMixer() const { return m_pMixer; }
    CGainToolBase* GetGain() const { return m_pGain; }

private:
    bool BuildOutput() override;
    SToolFormat TrackOutputFormat(u32 ulTrack) const override;

    CMixerTool* m_pMixer = nullptr;
    CResamplerTool* m_pResampler = nullptr;
    CGainToolBase* m_pGain = nullptr;
    CEffectHostTool* m_pEffectHost = nullptr;
    _PrivateSoundParam m_stPrivate = {SND_C_rOne, 0, E_PositionStereoPan, {64}, 0, {}};
    SND_st_EffectChainDescription m_stEffects;
};

class CMultitrack3DPlayer : public CMultitrackPlayerBase {
public:
    CMultitrack3DPlayer(u32 ulTracks, const SToolFormat* pFormats);
    ~CMultitrack3DPlayer() override;

    void Pause() override;
    void Resume() override;
    // -2.0 when every track has finished; else the least time of the tracks
    // still playing, so that one without source (-1.0) makes it -1.0.
    f32 GetTime() override;
    void GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack) override;
    CTool* GetOutput(u32 ulTrack) override { return GetTrackFade(ulTrack); }
    void SetSoundParam(const _SoundParam* pParams, u32 ulTrack) override;
    void SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack) override;
    void SetOcclusion(const SND_st_OcclusionInput*) override {}
    s32 Reopen(const SND_tdstStreamDesc&, const SNDObjectHandle&) override { return 0; }

    // For a looping wrapper: the source opens its description again ahead
    // of the end; the splitter reads the data from its start again; a track
    // is built again on the restarted splitter. 1 done, 0 failed.
    s32 PrepareLoop();
    s32 RestartSource();
    s32 RestartTrack(u32 ulTrack);
    // A track's lap in frames at its own rate (which the frames are
    // returned with), from its data: PCM's bytes, IMA's and ADPCM's headers,
    // an Ogg stream's last granule position, else the count its record
    // gives. NotYet until the source's end has been read once; Unknown when
    // the data does not tell it (an Ogg track of no whole last page, a
    // damaged header, a format of no known length and no count).
    enum class LapLength { Known, NotYet, Unknown };
    LapLength TrackLapFrames(u32 ulTrack, u64* pullFrames, u32* pulRate) const;
    // Every track's silence made ahead (CToolChain::PrepareSilence); false
    // when no memory is left.
    bool PrepareTrackSilences();
    // A track that ended its lap plays that many frames of silence at its
    // own rate, through its resampler as its data goes, then ends again.
    // 1 done, 0 failed.
    s32 HoldTrackSilence(u32 ulTrack, u32 ulFrames);
    // The frames at a track's own rate its resampler has read since the
    // voice started (CToolChain::GetSourceFrames).
    u64 TrackSourceFrames(u32 ulTrack) const;

private:
    bool BuildOutput() override { return true; }
    SToolFormat TrackOutputFormat(u32 ulTrack) const override;

    SToolFormat m_astFormats[SND_C_ulMttMaxTracks] = {};
};

// -2.0 when every track answers -2.0 (finished); else the least answer of
// the others, so that a track without source (-1.0) makes it -1.0.
f32 SND_fn_fLeastTrackTime(const f32* pfTimes, u32 ulCount);

// The players of once-played samples, multitracks and silences.
s32 SND_fn_lCreateSamplePlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);
s32 SND_fn_lCreateSilencePlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest);

// The file streams, started and stopped with the mixer.
bool SND_fn_bStartStreaming();
void SND_fn_vStopStreaming();
