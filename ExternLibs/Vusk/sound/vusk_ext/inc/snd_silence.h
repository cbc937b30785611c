#pragma once
// The source of silence resources: a timed stretch of silence that writes no
// buffer, with the volume fade its voice may be given.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

// A silence's fade as it is read and restored.
struct SND_tdstFadeState {
    SndReal m_rRemaining;  // seconds
    u32 m_ulCurve;
    SndReal m_rTotal;  // seconds
    SndReal m_rStart;  // dB
    SndReal m_rTarget;  // dB
    u32 m_ulActive;
    SndReal m_rCurrent;  // dB, filled on reading
};

// The silence resource's duration as the player hands it over.
struct SND_st_SilenceDuration {
    u32 m_ulReserved0;
    u32 m_ulReserved1;
    u32 m_ulFrames;
};

class TSilence : public CTool {
public:
    explicit TSilence(u32 ulRate) : m_ulRate(ulRate) {}

    // No input.
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    void SeekTime(SndReal rTime) override { m_rElapsed = rTime; }
    // -2.0 once finished.
    f32 GetTime() override;
    // Answers 3, 8 once when less than half a second is left, then 7 with the
    // frames that remain.
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;

private:
    friend s32 SND_fn_lCreateSilence(TSilence**, const SToolFormat&, const SND_st_SilenceDuration*, u32);
    friend void SND_fn_vStartSilenceFade(TSilence*, SndReal, u32, SndReal);
    friend void SND_fn_vStopSilenceFade(TSilence*);
    friend s32 SND_fn_lGetSilenceFade(TSilence*, SND_tdstFadeState*);
    friend void SND_fn_vSetSilenceFade(TSilence*, const SND_tdstFadeState*);

    u32 m_ulFrames = 0;
    SndReal m_rDuration = 0;
    u32 m_ulRate;
    SndReal m_rElapsed = 0;
    u32 m_ulNoticeGiven = 0;
    SndReal m_rNoticeThreshold = SND_C_rOne / 2;
    // The fade.
    u32 m_ulFadeActive = 0;
    u32 m_ulFadeCurve = 0;
    SndReal m_rFadeTarget = 0;
    SndReal m_rFadeStart = 0;
    SndReal m_rFadeTotal = 0;
    SndReal m_rFadeRemaining = 0;
};

// 0, or -1 for a duration of 0 frames, a rate of 0 or a refused format.
s32 SND_fn_lCreateSilence(TSilence** ppHolder, const SToolFormat& stFormat, const SND_st_SilenceDuration* pDuration,
                          u32 ulRate);
void SND_fn_vStartSilenceFade(TSilence* pSilence, SndReal rDuration, u32 ulCurve, SndReal rTarget);
void SND_fn_vStopSilenceFade(TSilence* pSilence);
// 0; the current level is the fade's at its progress, or 0 without a fade.
s32 SND_fn_lGetSilenceFade(TSilence* pSilence, SND_tdstFadeState* pState);
void SND_fn_vSetSilenceFade(TSilence* pSilence, const SND_tdstFadeState* pState);
