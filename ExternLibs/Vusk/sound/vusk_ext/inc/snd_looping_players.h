#pragma once
// The looping wrapper of a sample, multitrack or silence: a segment tool in
// front of one sub-player, which plays the attack part and then, part end
// after part end, the loop part, moved there ahead of time so that the loop
// point has no gap.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_segment_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"

// The kind word of a loop part entered into the object table.
constexpr u32 SND_C_ulLoopDataKind = 0x30000001;

class CLoopingStreamPlayer : public CPlayer {
public:
    CLoopingStreamPlayer() : CPlayer(1) {}
    ~CLoopingStreamPlayer() override;
    bool Init(const SND_st_PlayerRequest* pRequest);

    void Pause() override;
    void Resume() override;
    void SeekTime(SndReal rTime) override;
    void Fade(SndReal, u32, SndReal, SND_tdpfnPlayerFadeEnd, void*) override {}
    void SetLevel(SndReal) override {}
    // The sub-player's, plus the loop start once looping; within one lap of
    // the loop part however many laps it is played as.
    f32 GetTime() override;
    void GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack) override;
    CTool* GetOutput(u32 ulTrack) override { return ulTrack == 0 ? m_pSegment : nullptr; }
    bool IsFinished() override { return m_pSegment && m_pSegment->IsFinished(); }
    void SetSoundParam(const _SoundParam* pParams, u32 ulTrack) override;
    void SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack) override;
    void SetOcclusion(const SND_st_OcclusionInput* pOcclusion) override;
    void FadeTrackSource(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId) override;
    void FadeTrackOutput(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId) override;
    void GetFadeState(SND_st_FadeStateList*) override {}
    void SetFadeState(const SND_st_FadeStateList*) override {}

    u32 GetRepositionCount() const { return m_ulRepositions; }
    // The ends of parts the sub-player was reopened after: the work a loop
    // costs grows with them.
    u32 GetPartEndCount() const { return m_ulPartEnds; }
    const SND_tdstStreamDesc& GetLoopLocation() const { return m_stLoop; }
    // Whether a streamed loop part's laps are too short to read from the file
    // at each, and not too large to hold; ullPcmRate: its decoded frames'
    // bytes a second.
    static bool IsShortStreamedLap(const SND_tdstStreamDesc& stWhole, u32 ulLoopBytes, u64 ullPcmRate);
    // The bytes a second a sample's decoded frames are read at: its own rate
    // when a voice can play it, else the engine's output rate (itself held
    // to what a voice plays); one or two channels of 16 bits.
    static u64 DecodedByteRate(u32 ulFrequency, u32 ulChannels, u32 ulOutputRate);
    // The frames a second of that rate.
    static u32 HeldFrameRate(u32 ulFrequency, u32 ulOutputRate);

private:
    static void OnEndNear(void* pThis);
    static void OnPartEnd(void* pThis);
    bool IsMultitrack() const;
    // The bytes a loop part of this format and length takes made ready to
    // lap in memory (ReadyLoop); 0 when it laps as it is.
    static u32 ReadyLoopRoom(u32 ulFormat, u32 ulFrameBytes, u32 ulLoopBytes);
    // A tiny loop part all in memory, from ulAttack of stBytes's object,
    // made ready to lap into pOut (ulRoom bytes from ReadyLoopRoom, object
    // ulEntry): its whole frames, decoded once when compressed, repeated in
    // whole laps to at least the least loop part. m_stLoop becomes it; its
    // bytes, 0 when it plays as it is.
    u32 ReadyLoop(const _tdstBlockResourceMem* pRes, const SND_tdstStreamDesc& stBytes, u32 ulAttack, u32 ulEntry,
                  u8* pOut, u32 ulRoom);
    // The frames of a compressed loop part decoded into pFrames (room for
    // one more than the least loop part); 0 when it has none, as many as a
    // long loop, or cannot be decoded here. *pbNoFrame: its decoder gave no
    // frame of it.
    static u32 DecodeTinyLoop(const _tdstBlockResourceMem* pRes, const SND_tdstStreamDesc& stBytes, u32 ulAttack,
                              u32 ulFrameBytes, u8* pFrames, bool* pbNoFrame);
    // Brings the loop part of a streamed sample into memory: at once from a
    // memory part holding the whole sample, else read from its file beside
    // the first laps. False when its objects cannot be made.
    bool HoldStreamedLoop(const _tdstBlockResourceMem* pRes, const SND_tdstStreamDesc& stWhole, u32 ulAttack);
    // The held loop part, all come, made the loop part (ready to lap when
    // it is tiny).
    void UseHeldLoop(const _tdstBlockResourceMem* pRes);
    void StartHeldLoopRead(u32 ulEditorId);
    // Takes what has come of the held loop part's bytes, without waiting.
    void ReadHeldLoop();
    void SayLoopNotHeld(u32 ulEditorId);
    // The loop part decoded to no frame (m_bLoopOfNoFrame): said once for the
    // sample.
    static void SayLoopOfNoFrame(const _tdstBlockResourceMem* pRes, u32 ulLoopBytes);

    SND_tdstStreamDesc m_stFirst = {};
    SND_tdstStreamDesc m_stLoop = {};
    f32 m_fLoopStart = 0.0f;
    SNDObjectHandle m_hLoopData;
    CSegmentTool* m_pSegment = nullptr;
    s32 m_lLink = -1;
    CStreamPlayer* m_pSub = nullptr;
    _SoundParam m_stParams = {};
    u32 m_ulRepositioned = 0;
    u32 m_ulLooping = 0;
    u32 m_ulRepositions = 0;
    u32 m_ulPartEnds = 0;
    // One lap of a loop part repeated in memory (0: played as it is).
    f32 m_fLapSeconds = 0.0f;
    // The loop part is its decoded frames, played as PCM.
    u32 m_ulDecodedLoop = 0;
    // A streamed loop part on its way into memory: its object (m_hLoopData)
    // described by m_stHeldLoop, its bytes read so far; the object it is
    // made ready to lap in once come (none when it laps as it is).
    CStreamSource* m_pLoopReader = nullptr;
    SND_tdstStreamDesc m_stHeldLoop = {};
    u8* m_pHeldBytes = nullptr;
    u32 m_ulHeldLapBytes = 0;
    u32 m_ulHeldRead = 0;
    SNDObjectHandle m_hReadyData;
    u8* m_pReadyBytes = nullptr;
    u32 m_ulReadyRoom = 0;
    // The compressed loop part holds no frame: no lap of it is played.
    bool m_bLoopOfNoFrame = false;
};

// The looping wrapper of a multitrack whose tracks are placed in 3D: one
// segment tool per track (its output) in front of the 3D player, whose
// source is opened again ahead of the end and whose tracks restart one by
// one as each reaches it. A lap lasts as long as the longest track in time;
// a shorter track is silent from its end to the lap's, to the frame.
class CLoopingMultitrackPlayer : public CPlayer {
public:
    explicit CLoopingMultitrackPlayer(u32 ulTracks) : CPlayer(ulTracks) {}
    ~CLoopingMultitrackPlayer() override;
    bool Init(const SND_st_PlayerRequest* pRequest);

    void Pause() override;
    void Resume() override;
    void SeekTime(SndReal) override {}
    void Fade(SndReal, u32, SndReal, SND_tdpfnPlayerFadeEnd, void*) override {}
    void SetLevel(SndReal) override {}
    // The sub-player's (the loop adds no offset).
    f32 GetTime() override { return m_pSub ? m_pSub->GetTime() : -1.0f; }
    void GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack) override;
    CTool* GetOutput(u32 ulTrack) override
    {
        return ulTrack < m_ulNbOutputs ? m_pTracks[ulTrack].m_pSegment : nullptr;
    }
    void SetSoundParam(const _SoundParam* pParams, u32 ulTrack) override;
    void SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack) override;
    void SetOcclusion(const SND_st_OcclusionInput* pOcclusion) override;
    void FadeTrackSource(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId) override;
    void FadeTrackOutput(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId) override;
    void GetFadeState(SND_st_FadeStateList*) override {}
    void SetFadeState(const SND_st_FadeStateList*) override {}

private:
    struct Track {
        CSegmentTool* m_pSegment;
        s32 m_lLink;
        u64 m_ullLaps;  // the laps this track has ended, beside frames counted in 64 bits
        u32 m_ulSwitched;
        u32 m_ulSilent;  // between its end and its next lap's start
        CLoopingMultitrackPlayer* m_pPlayer;
        u32 m_ulIndex;
    };
    static void OnEndNear(void* pTrack);
    static void OnPartEnd(void* pTrack);
    // The frames of silence, at the track's own rate, from its end to its
    // next lap's start.
    u32 SilenceBeforeLap(const Track& rTrack) const;
    // Said once for the multitrack.
    void SayLapUnknown(u32 ulTrack) const;
    // The next lap cannot start: the voice fades out and ends.
    void EndForLap(Track& rTrack);
    // Connects a track's segment tool to its sub-player track, restarted.
    void StartTrackLap(Track& rTrack);

    Track* m_pTracks = nullptr;
    CMultitrack3DPlayer* m_pSub = nullptr;
    // The laps whose end the source was opened again for, and restarted
    // at: once per lap, by whichever track ends it first. A track's end
    // comes once the source's end has been read, so every track's rest of
    // the lap is queued by then and the next lap's bytes go behind it.
    u64 m_ullPreparedLaps = 0;
    u64 m_ullRestartedLaps = 0;
    // The laps the source could not be opened again for: each track's near
    // end would try again and say the same failure again; the lap's end
    // ends the voice instead (EndForLap).
    u64 m_ullUnpreparedLaps = 0;
    // Set when any track's pull is cut: every track fades out and the voice ends.
    u32 m_ulVoiceCut = 0;
};
