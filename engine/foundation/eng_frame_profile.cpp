/*
 * Keeps the timings of a frame per thread and turns them into bars scaled for display.
 * ENG_fn_vProfileThreadTotals has to run for a thread before the summary, which adds up the totals
 * it stored. The summary finds the span and slowest thread, shifts the histories, chooses a
 * display width from the longest recent frame and then places the bars.
 */
#include "engine/foundation/eng_frame_profile.h"

#include <cstring>
#include <new>

ENG_st_FrameProfile* ENG_g_pFrameProfile = nullptr;

ENG_st_FrameProfile* ENG_fn_pstCreateFrameProfile(u32 ulThreadCount)
{
    ENG_st_FrameProfile* pProfile = new (std::nothrow) ENG_st_FrameProfile;
    if (pProfile)
        ENG_fn_vResetFrameProfile(pProfile, ulThreadCount);
    return pProfile;
}

void ENG_fn_vResetFrameProfile(ENG_st_FrameProfile* pProfile, u32 ulThreadCount)
{
    if (!pProfile)
        return;
    std::memset(static_cast<void*>(pProfile), 0, sizeof *pProfile);
    if (ulThreadCount > ENG_C_ulProfileThreads)
        ulThreadCount = ENG_C_ulProfileThreads;
    // The count is kept between 1 and ENG_C_ulProfileThreads, since the summary reads thread 0
    // without asking.
    pProfile->m_ulThreadCount = ulThreadCount ? ulThreadCount : 1;
    pProfile->m_ulDisplaySpan = 1;
}

void ENG_fn_vFreeFrameProfile(ENG_st_FrameProfile* pProfile)
{
    delete pProfile;
}

void ENG_fn_vProfileThreadTotals(ENG_st_ProfileThread* pThread)
{
    // Waiting starts with the gap between the two column starts, then adds the gap before work in
    // each entry. Starts 100 and 130 with one entry waiting at 130, working at 150 and ending at
    // 400 give wait 30 + 20 = 50 and work 250.
    u32 ulWait = pThread->m_ulColumnStart2 - pThread->m_ulColumnStart;
    u32 ulWork = 0;
    for (u32 i = 0; i < pThread->m_ulEntryCount; ++i) {
        const ENG_st_ProfileEntry& e = pThread->m_astEntries[i];
        ulWait += e.m_ulWorkStart - e.m_ulWaitStart;
        ulWork += e.m_ulEnd - e.m_ulWorkStart;
    }
    pThread->m_ulWaitTotal = ulWait;
    pThread->m_ulWorkTotal = ulWork;
}

void ENG_fn_vSummarizeFrameProfile(ENG_st_FrameProfile* pProfile)
{
    ENG_fn_vSummarizeFrameProfile(pProfile, ~0u);
}

void ENG_fn_vSummarizeFrameProfile(ENG_st_FrameProfile* pProfile, u32 ulThreadMask)
{
    ENG_st_FrameProfile& p = *pProfile;
    const u32 ulThreads = p.m_ulThreadCount;
    // Thread 0 is always counted because its column seeds the start and end below. Bit t stands
    // for thread t.
    ulThreadMask |= 1u;
    const auto bCounts = [ulThreadMask](u32 t) { return ((ulThreadMask >> t) & 1u) != 0; };

    // 1. Span of the frame and its slowest thread (ties keep the lower index).
    u32 t0 = p.m_astThreads[0].m_ulColumnStart;
    u32 E = p.m_astThreads[0].m_ulColumnEnd;
    u32 ulSlowest = 0;
    for (u32 t = 1; t < ulThreads; ++t) {
        if (!bCounts(t))
            continue;
        const ENG_st_ProfileThread& th = p.m_astThreads[t];
        if (th.m_ulColumnStart < t0)
            t0 = th.m_ulColumnStart;
        if (th.m_ulColumnEnd > E) {
            E = th.m_ulColumnEnd;
            ulSlowest = t;
        }
    }
    p.m_ulFrameSpan = E - t0;

    // 2. Shift the histories, noting the longest of the frames kept.
    u32 ulHistMax = 0;
    u32 ulHistSlowest = 0;
    // Runs from the oldest slot down so that a value is copied before it is overwritten. Slot 0
    // still holds the previous frame here and stays out of the maximum, having just been copied to
    // slot 1.
    for (u32 i = ENG_C_ulProfileHistory - 1; i > 0; --i) {
        p.m_aulLengthHistory[i] = p.m_aulLengthHistory[i - 1];
        p.m_aulSlowestHistory[i] = p.m_aulSlowestHistory[i - 1];
        p.m_afSpanHistory[i] = p.m_afSpanHistory[i - 1];
        if (p.m_aulLengthHistory[i] > ulHistMax) {
            ulHistMax = p.m_aulLengthHistory[i];
            ulHistSlowest = p.m_aulSlowestHistory[i];
        }
    }

    // 3. This frame's length in 60 Hz frames (E counts from the frame start).
    const u32 ulLength = (E + ENG_C_ulMicrosPer60HzFrame - 1) / ENG_C_ulMicrosPer60HzFrame;
    p.m_aulLengthHistory[0] = ulLength;
    p.m_aulSlowestHistory[0] = ulSlowest;
    p.m_afSpanHistory[0] = static_cast<f32>(p.m_ulFrameSpan) / static_cast<f32>(ENG_C_ulMicrosPer60HzFrame);
    // The width follows the longest frame in the history, so the scale does not jump back right
    // after a slow frame. On a tie the current frame's slowest thread is shown.
    if (ulHistMax > ulLength) {
        p.m_ulDisplaySpan = ulHistMax;
        p.m_ulDisplaySlowest = ulHistSlowest;
    } else {
        p.m_ulDisplaySpan = ulLength;
        p.m_ulDisplaySlowest = ulSlowest;
    }
    // A frame that ends at its start has length 0: show one frame's width.
    const u32 ulSpan = p.m_ulDisplaySpan ? p.m_ulDisplaySpan : 1;
    // Maps microseconds after t0 to a fraction of the display width: with a span of 2, a moment
    // one 60 Hz frame after t0 lands at 0.5.
    const f32 fScale = 1.0f / (static_cast<f32>(ulSpan) * static_cast<f32>(ENG_C_ulMicrosPer60HzFrame));
    p.m_fDisplayScale = fScale;

    // 4. Bars, and the frame's wait and work sums.
    u32 ulWaitSum = 0;
    u32 ulWorkSum = 0;
    for (u32 t = 0; t < ulThreads; ++t) {
        ENG_st_ProfileThread& th = p.m_astThreads[t];
        if (!bCounts(t)) {
            // Drops the bars of an earlier summary for a thread left out of this one.
            th.m_ulBarCount = 0;
            continue;
        }
        ulWaitSum += th.m_ulWaitTotal;
        ulWorkSum += th.m_ulWorkTotal;
        for (u32 i = 0; i < th.m_ulEntryCount; ++i) {
            const ENG_st_ProfileEntry& e = th.m_astEntries[i];
            ENG_st_ProfileBar& b = th.m_astBars[i];
            // The differences are unsigned, so an entry of a counted thread must not begin before
            // t0.
            b.m_fWorkStart = static_cast<f32>(e.m_ulWorkStart - t0) * fScale;
            b.m_fWaitStart = static_cast<f32>(e.m_ulWaitStart - t0) * fScale;
            b.m_fEnd = static_cast<f32>(e.m_ulEnd - t0) * fScale;
            // A cost of 0 puts the cost mark at the bar's end. Any other cost is measured from the
            // start of work, so the mark may fall before or after the real end.
            b.m_fCostEnd = e.m_fCost == 0.0f
                               ? b.m_fEnd
                               : (static_cast<f32>(e.m_ulWorkStart - t0) + e.m_fCost * ENG_C_fMicrosPerCostUnit) * fScale;
            b.m_ulColour = e.m_ulColour;
        }
        th.m_ulBarCount = th.m_ulEntryCount;
    }
    p.m_ulFrameWaitSum = ulWaitSum;
    p.m_ulFrameWorkSum = ulWorkSum;
}

void ENG_fn_vSummarizeFrameProfile()
{
    if (ENG_g_pFrameProfile)
        ENG_fn_vSummarizeFrameProfile(ENG_g_pFrameProfile);
}
