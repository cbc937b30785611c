#pragma once
// The player of a theme's transition voice: one segment tool per track in
// front of a sub-player of the part heard, moving track by track onto the
// next part's sub-player as each track reaches the part's end, so that the
// parts follow each other without a gap. The theme channels hear of it
// through two hooks, run as deferred calls with the voice's notify value.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_segment_tool.h"

#include <chrono>

class CTransitionPlayer : public CTransitionPlayerFace {
public:
    explicit CTransitionPlayer(u32 ulTracks) : CTransitionPlayerFace(ulTracks) {}
    ~CTransitionPlayer() override;
    bool Init(const SND_st_PlayerRequest* pRequest);

    void Pause() override;
    void Resume() override;
    void SeekTime(SndReal rTime) override;
    void Fade(SndReal rDuration, u32 ulCurve, SndReal rTarget, SND_tdpfnPlayerFadeEnd pfnEnd, void* pContext) override;
    void SetLevel(SndReal) override {}
    // The largest of 0.0 and the segment tools' times.
    f32 GetTime() override;
    void GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack) override;
    CTool* GetOutput(u32 ulTrack) override;
    void SetSoundParam(const _SoundParam* pParams, u32 ulTrack) override;
    void SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack) override;
    void SetOcclusion(const SND_st_OcclusionInput*) override {}
    void FadeTrackSource(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId) override;
    void FadeTrackOutput(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId) override;
    void GetFadeState(SND_st_FadeStateList*) override {}
    void SetFadeState(const SND_st_FadeStateList*) override {}
    u32 GetCurrentPart() override { return m_hPlaying.GetId(); }
    // 1 taken, 0 when its sub-player could not be made.
    s32 SetNextPart(u32 ulPart) override;

    CPlayer* GetCurrentPlayer() const { return m_pCurrent; }
    CPlayer* GetNextPlayer() const { return m_pNext; }
    u32 GetNextPart() const { return m_hNext.GetId(); }
    u32 GetQueuedPart() const { return m_hQueued.GetId(); }
    CSegmentTool* GetSegment(u32 ulTrack) const
    {
        return ulTrack < m_ulNbOutputs ? m_pTracks[ulTrack].m_pSegment : nullptr;
    }

private:
    struct Track {
        SToolFormat m_stFormat;
        CSegmentTool* m_pSegment;
        s32 m_lLink;
        CPlayer* m_pFeeding;  // the sub-player the segment pulls
        CTransitionPlayer* m_pPlayer;
        u32 m_ulIndex;
        u32 m_ulSwitched;
        _SoundParam m_stParams;
        SND_st_EffectChainDescription m_stEffects;
    };

    static void OnEndNear(void* pTrack);
    static void OnPartEnd(void* pTrack);
    static void OnStopDone(void* pTrack);
    static void OnEndHeard(void* pTrack);
    void EndNear();
    void PartEnd(Track& rTrack);
    void StopDone();
    void EndHeard();

    bool MakeSubPlayer(u32 ulPart, CPlayer** ppPlayer);
    bool MakeSubPlayerLocked(u32 ulPart, CPlayer** ppPlayer);
    // The next part's player, made now or put off (see the source).
    void MakeNextPlayer(bool bMayPutOff);
    static void MakeNextPutOff(void* pThis);
    void StartLate();
    void EndLateWait();
    void DestroySubPlayer(CPlayer** ppPlayer);
    bool ConnectTrack(Track& rTrack, CPlayer* pPlayer);
    void DisconnectTrack(Track& rTrack);
    void ApplyTrack(const Track& rTrack, CPlayer* pPlayer);
    void RotateHandles();
    bool AllSwitched() const;
    bool HasPlacedTracks() const;

    Track* m_pTracks = nullptr;
    CPlayer* m_pCurrent = nullptr;
    CPlayer* m_pNext = nullptr;
    SNDObjectHandle m_hPlaying;
    SNDObjectHandle m_hNext;
    SNDObjectHandle m_hQueued;
    SNDObjectHandle m_hLast;
    SND_tdpfnPlayerFadeEnd m_pfnFadeEnd = nullptr;
    void* m_pFadeContext = nullptr;
    u32 m_ulNotifyValue = 0;
    u32 m_ulEndNear = 0;
    u32 m_ulNextPutOff = 0;  // a deferred call makes the next part's player
    u32 m_ulStartLate = 0;   // the part current now has no player yet
    std::chrono::steady_clock::time_point m_tLateSince;
    u32 m_ulTransitionPending = 0;
    u32 m_ulStopping = 0;
    u32 m_ulEndHeardPending = 0;
    u32 m_ulEnding = 0;  // this part end ends the voice
    u32 m_ulHeardEnds = 0;
    // Set when any track's pull is cut: every track fades out and the voice ends.
    u32 m_ulVoiceCut = 0;
};
