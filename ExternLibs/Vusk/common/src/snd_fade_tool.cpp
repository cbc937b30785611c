/*
 * Fades the volume of an input tool over time, measured in frames. StartFade or SetLevel sets the
 * goal, and each Process call works out one level for the whole buffer, adds the base volume, sets
 * it on the input and then pulls the audio. GetState and SetState carry a fade across as a share
 * of its duration instead of a frame count, and the list functions at the end keep such states by
 * channel id.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_fade_tool.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"

s32 CFadeTool::TotalFrames() const
{
    return SND_fn_lFramesOfTimeSnd(m_rDuration, m_stFormat.m_ulFrequency);
}

f32 CFadeTool::GetTime()
{
    return m_pInput ? m_pInput->GetTime() : -1.0f;
}

s32 CFadeTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    // Leaving here skips the countdown, so a fade holds its place while the tool is not running.
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    if (m_ulFading) {
        const s32 lTotal = TotalFrames();
        const SndReal rProgress =
            lTotal > 0 ? SND_C_rOne - SND_fn_rDivRealRealSnd(m_lRemaining, lTotal) : SND_C_rOne;
        m_rCurrent = SND_fn_rInterpolateFade(rProgress, m_ulCurve, m_rStart, m_rTarget);
        // Counted down after the level is computed, so a buffer gets the level of its first frame.
        // An 800-frame fade in 400-frame buffers uses progress 0, 0.5 and 1, then ends.
        m_lRemaining -= static_cast<s32>(pBuffer->m_ulFrameCount);
        if (m_lRemaining < 0)
            m_ulFading = 0;
    } else {
        m_rCurrent = m_rTarget;
    }
    // Added wide: a base volume near the ends of a real would wrap the sum
    // to the other end (silence turned full scale).
    const s64 llVolume = static_cast<s64>(m_rCurrent) + m_rBaseVolume;
    if (m_pInput)
        m_pInput->SetVolume(llVolume > 0x7FFFFFFF ? 0x7FFFFFFF
                            : llVolume < -0x7FFFFFFF - 1 ? -0x7FFFFFFF - 1
                                                          : static_cast<SndReal>(llVolume));
    return PullFrom(m_pInput, pBuffer, pulProduced);
}

void CFadeTool::StartFade(SndReal rDuration, u32 ulCurve, SndReal rTarget)
{
    if (rDuration == 0) {
        m_ulFading = 0;
        m_rTarget = rTarget;
        return;
    }
    m_rDuration = rDuration;
    m_ulCurve = ulCurve;
    // SetLevel changes just the target, so an idle tool catches up here. During a fade the last
    // level is kept, and the new fade starts from it without a jump.
    if (!m_ulFading)
        m_rCurrent = m_rTarget;
    m_rStart = m_rCurrent;
    // TotalFrames reads m_rDuration, which must be set by now.
    m_lRemaining = TotalFrames();
    m_rTarget = rTarget;
    m_ulFading = 1;
}

void CFadeTool::SetLevel(SndReal rLevel)
{
    m_rTarget = rLevel;
    m_ulFading = 0;
}

void CFadeTool::GetState(SND_st_FadeState* pState) const
{
    const s32 lTotal = TotalFrames();
    pState->m_rProgress =
        m_ulFading && lTotal > 0 ? SND_C_rOne - SND_fn_rDivRealRealSnd(m_lRemaining, lTotal) : 0;
    pState->m_ulCurve = m_ulCurve;
    pState->m_rDuration = m_rDuration;
    pState->m_rStart = m_rStart;
    pState->m_rTarget = m_rTarget;
    pState->m_ulFading = m_ulFading;
    pState->m_rCurrent = m_rCurrent;
}

void CFadeTool::SetState(const SND_st_FadeState& stState)
{
    m_ulCurve = stState.m_ulCurve;
    m_rDuration = stState.m_rDuration;
    m_rStart = stState.m_rStart;
    m_rTarget = stState.m_rTarget;
    m_ulFading = stState.m_ulFading;
    m_rCurrent = stState.m_rCurrent;
    // A progress from a stored state may lie outside 0 to 1: the part left
    // is taken wide and held, never wrapped to a long fade or a negative one.
    const s64 llLeft = s64(SND_C_rOne) - stState.m_rProgress;
    // A quarter done of 48000 frames leaves 36000.
    const s64 llRemaining = llLeft * TotalFrames() / SND_C_rOne;
    m_lRemaining = llRemaining > 0x7FFFFFFF ? 0x7FFFFFFF
                   : llRemaining < -0x7FFFFFFF - 1 ? -0x7FFFFFFF - 1
                                                   : static_cast<s32>(llRemaining);
}

s32 SND_fn_lCreateFadeTool(CFadeTool** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}

bool SND_fn_bAppendFadeState(SND_st_FadeStateList* pList, const SND_st_FadeState& stState, u32 ulChannelId)
{
    const u32 ulCount = pList->m_aEntries.GetCount();
    if (!pList->m_aEntries.Resize(ulCount + 1))
        return false;
    pList->m_aEntries[ulCount] = {stState, ulChannelId};
    return true;
}

// Appending allows several states for one channel; pass the index after a match as ulFrom to find
// the next. A null list gives null.
const SND_st_PlayerFadeState* SND_fn_pstFindFadeState(const SND_st_FadeStateList* pList, u32 ulChannelId, u32 ulFrom)
{
    for (u32 i = ulFrom; pList && i < pList->m_aEntries.GetCount(); ++i)
        if (pList->m_aEntries[i].m_ulChannelId == ulChannelId)
            return &pList->m_aEntries[i];
    return nullptr;
}
