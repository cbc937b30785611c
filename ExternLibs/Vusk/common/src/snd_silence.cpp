/*
 * Plays silence as a tool: no samples are written, only frame counts and result codes telling the
 * reader whether the silence goes on, nears its end or is over. SND_fn_lCreateSilence sets the
 * duration, and each later Process call moves the elapsed time on by the length of one block. The
 * fade functions work on the same fade fields that Process counts down, and the fade's level is
 * computed only when it is asked for.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_silence.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"

f32 TSilence::GetTime()
{
    if (m_ulState == SND_C_ulToolFinishedState)
        return -2.0f;
    return SND_fn_fConvertRealTimeToFloatTime(m_rElapsed);
}

s32 TSilence::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    const u32 ulWanted = pBuffer->m_ulFrameCount;
    const SndReal rStep = SND_fn_rDivRealRealSnd(static_cast<SndReal>(ulWanted), static_cast<SndReal>(m_ulRate));
    // The sum is taken in s64 so that it cannot wrap near the top of SndReal. With 0.025 s of
    // silence and blocks of 480 frames at 48000 Hz, the third block would reach 0.03 s, so only
    // the 0.005 s left is produced, about 240 frames.
    if (s64(m_rElapsed) + rStep > m_rDuration) {
        const SndReal rLeft = m_rDuration > m_rElapsed ? m_rDuration - m_rElapsed : 0;
        *pulProduced = static_cast<u32>(SND_fn_rMulRealRealSnd(rLeft, static_cast<SndReal>(m_ulRate)));
        if (*pulProduced > ulWanted)
            *pulProduced = ulWanted;
        m_ulState = SND_C_ulToolFinishedState;
        m_rElapsed = SND_C_rTimeMinusTwo;
        m_ulNoticeGiven = 0;
        return SND_C_lToolSilenceEnd;
    }
    m_rElapsed += rStep;
    if (m_ulFadeActive) {
        m_rFadeRemaining -= rStep;
        if (m_rFadeRemaining < 1)
            m_ulFadeActive = 0;
    }
    *pulProduced = ulWanted;
    // The flag lets the near-end notice out once; reaching the end clears it.
    if (m_rDuration - m_rElapsed < m_rNoticeThreshold && !m_ulNoticeGiven) {
        m_ulNoticeGiven = 1;
        return SND_C_lToolSilenceEndNear;
    }
    return SND_C_lToolSilence;
}

s32 SND_fn_lCreateSilence(TSilence** ppHolder, const SToolFormat& stFormat, const SND_st_SilenceDuration* pDuration,
                          u32 ulRate)
{
    // A refusal leaves *ppHolder as it was.
    if (!ppHolder || !pDuration || pDuration->m_ulFrames == 0 || ulRate == 0)
        return -1;
    TSilence* pSilence = nullptr;
    if (SND_fn_lCreateTool(&pSilence, stFormat, ulRate) != 0)
        return -1;
    pSilence->m_ulFrames = pDuration->m_ulFrames;
    pSilence->m_rDuration = SND_fn_rDivRealRealSnd(static_cast<SndReal>(pDuration->m_ulFrames),
                                                   static_cast<SndReal>(ulRate));
    *ppHolder = pSilence;
    return 0;
}

void SND_fn_vStartSilenceFade(TSilence* pSilence, SndReal rDuration, u32 ulCurve, SndReal rTarget)
{
    pSilence->m_rFadeRemaining = rDuration;
    pSilence->m_rFadeTotal = rDuration;
    pSilence->m_ulFadeActive = 1;
    pSilence->m_ulFadeCurve = ulCurve;
    pSilence->m_rFadeTarget = rTarget;
}

void SND_fn_vStopSilenceFade(TSilence* pSilence)
{
    pSilence->m_ulFadeActive = 0;
}

s32 SND_fn_lGetSilenceFade(TSilence* pSilence, SND_tdstFadeState* pState)
{
    *pState = SND_tdstFadeState{pSilence->m_rFadeRemaining, pSilence->m_ulFadeCurve, pSilence->m_rFadeTotal,
                                pSilence->m_rFadeStart,     pSilence->m_rFadeTarget, pSilence->m_ulFadeActive, 0};
    // With 0.5 s left of 2 s, progress is 1 - 0.25 = 0.75. A fade of zero length skips the
    // division and reports a current level of 0.
    if (pSilence->m_ulFadeActive && pSilence->m_rFadeTotal != 0) {
        const SndReal rProgress = SND_C_rOne - SND_fn_rDivRealRealSnd(pSilence->m_rFadeRemaining, pSilence->m_rFadeTotal);
        pState->m_rCurrent = SND_fn_rInterpolateFade(rProgress, pSilence->m_ulFadeCurve, pSilence->m_rFadeStart,
                                                     pSilence->m_rFadeTarget);
    }
    return 0;
}

// m_rCurrent is not taken over, since SND_fn_lGetSilenceFade derives it again from the time left.
void SND_fn_vSetSilenceFade(TSilence* pSilence, const SND_tdstFadeState* pState)
{
    pSilence->m_ulFadeActive = pState->m_ulActive;
    pSilence->m_ulFadeCurve = pState->m_ulCurve;
    pSilence->m_rFadeRemaining = pState->m_rRemaining;
    pSilence->m_rFadeTotal = pState->m_rTotal;
    pSilence->m_rFadeTarget = pState->m_rTarget;
    pSilence->m_rFadeStart = pState->m_rStart;
}
