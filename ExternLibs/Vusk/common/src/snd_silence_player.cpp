/*
 * Plays a silence whose length is read from a resource, by owning one silence tool and passing the
 * player's calls on to it. Init keeps the resource and format and then builds the tool; Reopen
 * builds it again, with a new resource if one is given. The tool can be absent after a failed
 * build, so the calls that use it test for it first.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"

CSilencePlayer::~CSilencePlayer()
{
    SND_fn_vDestroyTool(&m_pSource);
}

bool CSilencePlayer::Init(const SND_st_PlayerRequest* pRequest)
{
    const u32 ulResource = pRequest->m_ulResource;
    const SToolFormat& stFormat = pRequest->m_pFormats[0];
    m_hResource = SNDObjectHandle(ulResource);
    // The order matters: MakeSource reads both the resource and the format's frequency.
    return m_hResource.GetObject() && SetFormat(stFormat) && MakeSource();
}

bool CSilencePlayer::MakeSource()
{
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(m_hResource.GetObject());
    if (!pRes)
        return false;
    // The length in seconds becomes frames: 1.5 s at 48000 Hz gives 72000. The test below is
    // written so that a NaN fails it too, and its upper bound keeps the cast to u32 in range.
    const f64 dFrames =
        static_cast<f64>(SND_fn_fResourceFloat(pRes, SND_C_ulSilenceLengthOffset)) * m_stFormat.m_ulFrequency;
    // A negative, unknown or absurd length makes no silence.
    if (!(dFrames >= 0.0 && dFrames < 4294967295.0))
        return false;
    const SND_st_SilenceDuration stDuration = {0, 0, static_cast<u32>(dFrames)};
    // The old tool goes before the new one is made, so a failure from here on leaves the player
    // without a source. A length under one frame truncates to 0 and is refused by
    // SND_fn_lCreateSilence.
    SND_fn_vDestroyTool(&m_pSource);
    if (SND_fn_lCreateSilence(&m_pSource, m_stFormat, &stDuration, m_stFormat.m_ulFrequency) != 0) {
        m_pSource = nullptr;
        return false;
    }
    return true;
}

void CSilencePlayer::Pause()
{
    if (m_pSource)
        m_pSource->Pause();
}

void CSilencePlayer::Resume()
{
    if (m_pSource)
        m_pSource->Resume();
}

void CSilencePlayer::SeekTime(SndReal rTime)
{
    if (m_pSource)
        m_pSource->SeekTime(rTime);
}

void CSilencePlayer::Fade(SndReal rDuration, u32 ulCurve, SndReal rTarget, SND_tdpfnPlayerFadeEnd, void*)
{
    if (m_pSource)
        SND_fn_vStartSilenceFade(m_pSource, rDuration, ulCurve, rTarget);
}

// The level itself is ignored, as silence has none to change; only a running fade is stopped.
void CSilencePlayer::SetLevel(SndReal)
{
    if (m_pSource)
        SND_fn_vStopSilenceFade(m_pSource);
}

// -1 means there is no source, while a finished source answers -2.
f32 CSilencePlayer::GetTime()
{
    return m_pSource ? m_pSource->GetTime() : -1.0f;
}

void CSilencePlayer::GetGains(SndReal* prLeft, SndReal* prRight, u32)
{
    *prLeft = *prRight = SND_C_rOne;
}

CTool* CSilencePlayer::GetOutput(u32 ulTrack)
{
    return ulTrack == 0 ? m_pSource : nullptr;
}

void CSilencePlayer::GetFadeState(SND_st_FadeStateList* pList)
{
    SND_tdstFadeState stSilence = {};
    if (m_pSource)
        SND_fn_lGetSilenceFade(m_pSource, &stSilence);
    // The tool keeps the time left, the list keeps progress: 0.5 s left of 2 s is stored as 1.5 /
    // 2 = 0.75. Without a fade length, progress counts as complete.
    const SndReal rDone = stSilence.m_rTotal - stSilence.m_rRemaining;
    const SND_st_FadeState stState = {
        stSilence.m_rTotal > 0 ? SND_fn_rDivRealRealSnd(rDone, stSilence.m_rTotal) : SND_C_rOne,
        stSilence.m_ulCurve,
        stSilence.m_rTotal,
        stSilence.m_rStart,
        stSilence.m_rTarget,
        stSilence.m_ulActive,
        stSilence.m_rCurrent,
    };
    SND_fn_bAppendFadeState(pList, stState, 0);
}

void CSilencePlayer::SetFadeState(const SND_st_FadeStateList* pList)
{
    const SND_st_PlayerFadeState* pEntry = SND_fn_pstFindFadeState(pList, 0, 0);
    if (!pEntry || !m_pSource)
        return;
    const SND_st_FadeState& rState = pEntry->m_stState;
    // The reverse of GetFadeState: progress 0.75 of 2 s gives back 2 - 1.5 = 0.5 s left.
    const SND_tdstFadeState stSilence = {
        rState.m_rDuration - SND_fn_rMulRealRealSnd(rState.m_rProgress, rState.m_rDuration),
        rState.m_ulCurve,
        rState.m_rDuration,
        rState.m_rStart,
        rState.m_rTarget,
        rState.m_ulFading,
        rState.m_rCurrent,
    };
    SND_fn_vSetSilenceFade(m_pSource, &stSilence);
}

s32 CSilencePlayer::Reopen(const SND_tdstStreamDesc&, const SNDObjectHandle& hResource)
{
    // An empty handle means the resource already held is used again.
    if (!hResource.IsEmpty())
        m_hResource = hResource;
    return MakeSource() ? 1 : 0;
}
