#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_segment_tool.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

CSegmentTool::CSegmentTool(bool bNoDelay)
    : m_ulNoDelay(bNoDelay ? 1 : 0), m_rLatency(SND_fn_rConvertFloatTimeToRealTime(SND_fn_fGetOutputLatency()))
{
}

s32 CSegmentTool::LatencyFrames() const
{
    return m_ulNoDelay ? 0 : SND_fn_lFramesOfTimeSnd(m_rLatency, m_stFormat.m_ulFrequency);
}

s32 CSegmentTool::Connect(CTool* pInput)
{
    const s32 lPort = CSingleInputTool::Connect(pInput);
    if (lPort != -1) {
        m_ulFrameSize = m_stFormat.m_ulChannels * 2;
        m_lStartDelay = LatencyFrames();
    }
    return lPort;
}

bool CSegmentTool::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == SND_C_ulSamplePcm16 && m_stFormat.m_ulSampleType == SND_C_ulSamplePcm16 &&
           stFormat.m_ulChannels == m_stFormat.m_ulChannels && stFormat.m_ulFrequency == m_stFormat.m_ulFrequency;
}

f32 CSegmentTool::GetTime()
{
    if (m_ulNoDelay)
        return -1.0f;
    if (m_ulState == SND_C_ulToolFinishedState)
        return -2.0f;
    return m_stFormat.m_ulFrequency ? static_cast<f32>(m_lPosition) / static_cast<f32>(m_stFormat.m_ulFrequency)
                                    : 0.0f;
}

void CSegmentTool::Reset()
{
    CTool::Reset();
    m_pInput = nullptr;
    m_ulInputCount = 0;
    m_lMarker = -1;
}

void CSegmentTool::SetPartEndCallback(SND_tdpfnSegmentCallback pfn, void* pArgument)
{
    m_PartEnd = {pfn, pArgument};
}

void CSegmentTool::SetStopDoneCallback(SND_tdpfnSegmentCallback pfn, void* pArgument)
{
    m_StopDone = {pfn, pArgument};
}

void CSegmentTool::SetEndNearCallback(SND_tdpfnSegmentCallback pfn, void* pArgument)
{
    m_EndNear = {pfn, pArgument};
}

void CSegmentTool::SetEndHeardCallback(SND_tdpfnSegmentCallback pfn, void* pArgument)
{
    m_EndHeard = {pfn, pArgument};
}

void CSegmentTool::SetInputAwaited(bool bAwaited)
{
    if (!bAwaited && m_ulInputAwaited && !m_pInput && !m_ulInTail)
        m_ulState = SND_C_ulToolFinishedState;
    m_ulInputAwaited = bAwaited ? 1 : 0;
}

void CSegmentTool::StopAfter(SndReal rLength, u32 ulValue)
{
    m_ulStopPending = 1;
    m_lStopLength = SND_fn_lFramesOfTimeSnd(rLength, m_stFormat.m_ulFrequency);
    m_ulStopValue = ulValue;
    m_lStopCounter = 0;
}

u32 CSegmentTool::MaxPartEndsPerPull(u32 ulFrames) const
{
    // The input frames one output frame steps over at most, rounded up.
    const u32 ulRate = m_stFormat.m_ulFrequency ? m_stFormat.m_ulFrequency : 1;
    const u64 ullStep = static_cast<u64>(
        std::ceil(static_cast<f64>(SND_C_fPitchMax) * SND_C_ulMaxSampleFrequency / static_cast<f64>(ulRate)));
    // The laps of a part of the least length crossed over that many frames,
    // one cut at each side of the pull and the attack's end; twice that, as
    // a multitrack's shorter track ends its lap and then its silence.
    const u64 ullEnds = 2 * (static_cast<u64>(ulFrames) * ullStep / SND_C_ulLeastLoopPartFrames + 3);
    return ullEnds > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(ullEnds);
}

void CSegmentTool::SayCut(u32 ulEnds, u32 ulFrames)
{
    ++m_ulCutPulls;
    // Said for the first voice of the sound cut; its other voices (many of
    // one object type may play it at once) are counted.
    CToolManager* pManager = SND_fn_pGetToolManager();
    if (pManager && !pManager->NoteCutVoice(m_ulOwnerType, m_ulOwnerId))
        return;
    const char* szKind = m_ulOwnerType == SND_C_ulResourceMultitrack ? "multitrack"
                         : m_ulOwnerType == SND_C_ulResourceSample    ? "sample"
                                                                      : "sound";
    char szText[256];
    std::snprintf(szText, sizeof szText,
                  "The %s 0x%08x ended %u parts within one pull of %u frames, more than a loop of %u frames ends at "
                  "the highest rate and pitch: its voices that do so fade out over %u ms and stop.",
                  szKind, m_ulOwnerId, ulEnds, ulFrames, SND_C_ulLeastLoopPartFrames, SND_C_ulStopFadeMilliseconds);
    SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelWarning);
}

void CSegmentTool::KeepLastFrame(const SToolBuffer* pBuffer, u32 ulFrames)
{
    const u32 ulChannels = m_stFormat.m_ulChannels < 2 ? 1 : 2;
    if (!ulFrames || !pBuffer->m_pSamples)
        return;
    const auto* psLast = static_cast<const s16*>(pBuffer->m_pSamples) + u64(ulFrames - 1) * m_stFormat.m_ulChannels;
    for (u32 c = 0; c < ulChannels; ++c)
        m_asLastFrame[c] = psLast[c];
}

// A cut at once steps from the wave to 0 (a click at every cut pull): the
// frame the voice had reached is faded out instead, with the raised cosine
// of a stopped voice, whose slope is 0 at both ends, and nothing more of the
// voice is pulled.
s32 CSegmentTool::PlayCutFade(SToolBuffer* pBuffer, u32 ulFrom, u32* pulProduced)
{
    const u32 ulRequest = pBuffer->m_ulFrameCount;
    const u32 ulChannels = m_stFormat.m_ulChannels;
    if (!m_ulCutFadeFrames) {
        m_ulCutFadeFrames = SND_fn_ulStopFadeFrames(m_stFormat.m_ulFrequency);
        m_ulCutFadeDone = 0;
    }
    auto* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    for (u32 f = ulFrom; f < ulRequest; ++f) {
        f32 fGain = 0.0f;
        if (m_ulCutFadeDone < m_ulCutFadeFrames) {
            ++m_ulCutFadeDone;
            fGain = 0.5f + 0.5f * std::cos(3.14159265f * f32(m_ulCutFadeDone) / f32(m_ulCutFadeFrames + 1));
        }
        for (u32 c = 0; c < ulChannels; ++c)
            psOut[u64(f) * ulChannels + c] =
                static_cast<s16>(std::lrint(fGain * f32(m_asLastFrame[c < 2 ? c : 1])));
    }
    *pulProduced = ulRequest;
    if (m_ulCutFadeDone < m_ulCutFadeFrames)
        return SND_C_lToolData;
    m_ulState = SND_C_ulToolFinishedState;
    return SND_C_lToolFinished;
}

void CSegmentTool::StartGap()
{
    const u32 ulChannels = m_stFormat.m_ulChannels < 2 ? 1 : 2;
    for (u32 c = 0; c < 2; ++c)
        m_asGapFrom[c] = m_asLastFrame[c < ulChannels ? c : 0];
    m_ulGapFallDone = 0;
    m_ulGapFallFrames = m_asGapFrom[0] || m_asGapFrom[1] ? SND_fn_ulStopFadeFrames(m_stFormat.m_ulFrequency) : 0;
    m_ulRiseFrames = SND_fn_ulStopFadeFrames(m_stFormat.m_ulFrequency);
    m_ulRiseDone = 0;
    if (m_ulGapSaid)
        return;
    m_ulGapSaid = 1;
    const char* szKind = m_ulOwnerType == SND_C_ulResourceMultitrack ? "multitrack"
                         : m_ulOwnerType == SND_C_ulResourceSample    ? "sample"
                                                                      : "sound";
    char szText[192];
    std::snprintf(szText, sizeof szText,
                  "The %s 0x%08x's sound data was not ready while a voice played it: a gap was heard.", szKind,
                  m_ulOwnerId);
    SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelWarning);
}

void CSegmentTool::ShapeGap(SToolBuffer* pBuffer, u32 ulFrom, u32 ulTo)
{
    const u32 ulChannels = m_stFormat.m_ulChannels;
    auto* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    for (u32 f = ulFrom; f < ulTo && (m_ulRiseDone < m_ulRiseFrames || m_ulGapFallDone < m_ulGapFallFrames); ++f) {
        f32 fRise = 1.0f;
        if (m_ulRiseDone < m_ulRiseFrames) {
            ++m_ulRiseDone;
            fRise = 0.5f - 0.5f * std::cos(3.14159265f * f32(m_ulRiseDone) / f32(m_ulRiseFrames + 1));
        }
        f32 fFall = 0.0f;
        if (m_ulGapFallDone < m_ulGapFallFrames) {
            ++m_ulGapFallDone;
            fFall = 0.5f + 0.5f * std::cos(3.14159265f * f32(m_ulGapFallDone) / f32(m_ulGapFallFrames + 1));
        }
        for (u32 c = 0; c < ulChannels; ++c) {
            s16& rSample = psOut[u64(f) * ulChannels + c];
            const f32 fSum = fRise * f32(rSample) + fFall * f32(m_asGapFrom[c < 2 ? c : 1]);
            rSample = static_cast<s16>(std::lrint(std::clamp(fSum, -32768.0f, 32767.0f)));
        }
    }
}

void CSegmentTool::Restart()
{
    m_ulState = SND_C_ulToolRunning;
    m_ulStopPending = 0;
    m_ulInputEnded = 0;
    m_ulInTail = 0;
    m_ulNearEndPending = 0;
    m_ulEndNearCalled = 0;
    m_lStopCounter = 0;
    m_lPosition = 0;
    m_lStartDelay = LatencyFrames();
    m_ulStartDelayPending = 1;
}

s32 CSegmentTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    const u32 ulRequest = pBuffer->m_ulFrameCount;
    // Another track of the voice was cut: this one fades out with it.
    if (*m_pulVoiceCut)
        return PlayCutFade(pBuffer, 0, pulProduced);
    u32 ulDone = 0;
    s32 lCode = SND_C_lToolData;
    // Above the input frames that one output frame can step over at the
    // highest rate and pitch; a part that gives nothing this many times in a
    // row holds no frame at all.
    constexpr u32 kMaxEmptyParts = 4096;
    u32 ulEmptyParts = 0;
    // Each part end reopens a part (a file, a decoder, a multitrack's source):
    // the work of a pull is bounded by the frames it asks for.
    const u32 ulMaxEnds = MaxPartEndsPerPull(ulRequest);
    u32 ulEnds = 0;
    bool bCut = false;
    while (ulDone < ulRequest && !m_ulInputEnded && (m_pInput || m_ulSilenceLeft)) {
        if (ulEnds >= ulMaxEnds) {
            bCut = true;
            break;
        }
        if (!m_pInput) {
            const u32 ulSilent = m_ulSilenceLeft < ulRequest - ulDone ? m_ulSilenceLeft : ulRequest - ulDone;
            std::memset(static_cast<u8*>(pBuffer->m_pSamples) + ulDone * m_ulFrameSize, 0, ulSilent * m_ulFrameSize);
            ulDone += ulSilent;
            m_ulSilenceLeft -= ulSilent;
            ulEmptyParts = 0;
            if (!m_ulSilenceLeft) {
                ++ulEnds;
                ++m_ulPartEnds;
                m_PartEnd();
            }
            continue;
        }
        SToolBuffer stPull = {ulRequest - ulDone, static_cast<u8*>(pBuffer->m_pSamples) + ulDone * m_ulFrameSize};
        u32 ulGot = 0;
        lCode = m_pInput->Process(&stPull, &ulGot, this);
        const u32 ulTook = ulGot < stPull.m_ulFrameCount ? ulGot : stPull.m_ulFrameCount;
        ulDone += ulTook;
        if (lCode == SND_C_lToolError || lCode == SND_C_lToolNotReady)
            break;
        if (lCode == SND_C_lToolFinished) {
            m_ulInputEnded = 1;
            if (!m_ulInTail)
                m_ulState = SND_C_ulToolFinishedState;
        } else if (lCode == SND_C_lToolEnd || lCode == SND_C_lToolSilenceEnd) {
            if (!m_ulEndNearCalled)
                m_EndNear();
            ++ulEnds;
            ++m_ulPartEnds;
            m_PartEnd();
            m_ulEndNearCalled = 0;
            m_ulInTail = 1;
            m_lTail = LatencyFrames();
        } else if (lCode == SND_C_lToolEndNear || lCode == SND_C_lToolSilenceEndNear) {
            if (!m_ulNoDelay && m_ulInTail) {
                m_ulNearEndPending = 1;
                lCode = SND_C_lToolData;
            } else {
                if (m_ulNoDelay)
                    m_ulInTail = 0;
                m_EndNear();
                m_ulEndNearCalled = 1;
            }
        }
        if (ulGot == 0) {
            // A part shorter than one output frame's step (a loop of a frame
            // or two, resampled) can end without a frame of its own: the part
            // after it is asked within this pull, or the rest of the pull
            // would be silence. An input that delivers nothing at all would
            // be asked forever.
            const bool bNextPart = (lCode == SND_C_lToolEnd || lCode == SND_C_lToolSilenceEnd) && m_pInput;
            if (!bNextPart || ++ulEmptyParts > kMaxEmptyParts)
                break;
        } else {
            ulEmptyParts = 0;
        }
    }

    if (bCut && ulDone < ulRequest) {
        SayCut(ulEnds, ulRequest);
        *m_pulVoiceCut = 1;
        KeepLastFrame(pBuffer, ulDone);
        return PlayCutFade(pBuffer, ulDone, pulProduced);
    }

    // Waiting for a part connected later (held, or input awaited), the tool
    // plays silence and its part's end is no end of its voice: a stream
    // buffer would take that end for the voice's and let it go.
    const bool bWaiting = m_ulHeld || m_ulInputAwaited || m_ulSilenceLeft;
    if (bWaiting && !m_pInput && ulDone < ulRequest) {
        std::memset(static_cast<u8*>(pBuffer->m_pSamples) + ulDone * m_ulFrameSize, 0,
                    (ulRequest - ulDone) * m_ulFrameSize);
        ulDone = ulRequest;
    }

    if (m_ulStartDelayPending) {
        m_lStartDelay -= static_cast<s32>(ulDone);
        if (m_lStartDelay <= 0) {
            m_lPosition = -m_lStartDelay;
            m_ulStartDelayPending = 0;
        }
    } else if (m_ulInTail) {
        m_lTail -= static_cast<s32>(ulRequest);
        if (m_lTail > 0) {
            m_lPosition += static_cast<s32>(ulRequest);
        } else {
            m_EndHeard();
            if (m_ulNearEndPending) {
                m_ulNearEndPending = 0;
                m_EndNear();
            }
            if (m_ulInputEnded || (!m_pInput && !bWaiting))
                m_ulState = SND_C_ulToolFinishedState;
            m_ulInTail = 0;
            m_lPosition = -m_lTail;
        }
    } else {
        m_lPosition += static_cast<s32>(ulDone);
    }

    u32 ulProduced = ulDone;
    if (m_ulStopPending) {
        m_lStopCounter += static_cast<s32>(ulRequest);
        if (m_lStopCounter >= m_lStopLength || !m_pInput) {
            m_StopDone();
            Restart();
        }
    }
    if (lCode == SND_C_lToolEnd && (m_pInput || bWaiting)) {
        lCode = SND_C_lToolData;
    } else if (lCode == SND_C_lToolNotReady && ulDone > 0) {
        // Frames came before the input ran dry: they are heard, and the
        // rest of the pull is silence rather than what the buffer held, the
        // last of them falling to it and what comes next rising from it.
        std::memset(static_cast<u8*>(pBuffer->m_pSamples) + ulDone * m_ulFrameSize, 0,
                    (ulRequest - ulDone) * m_ulFrameSize);
        ShapeGap(pBuffer, 0, ulDone);
        KeepLastFrame(pBuffer, ulDone);
        StartGap();
        m_ulRiseDone = 0;
        ShapeGap(pBuffer, ulDone, ulRequest);
        // The frames of the rise so far were silence: the rise starts with
        // the frames that come back.
        m_ulRiseDone = 0;
        KeepLastFrame(pBuffer, ulRequest);
        *pulProduced = ulRequest;
        return SND_C_lToolData;
    } else if (lCode == SND_C_lToolNotReady && (m_asLastFrame[0] || m_asLastFrame[1])) {
        // Nothing came while the voice sounds: a mix taking no frames would
        // cut it to silence mid-wave, so the pull is its last frame falling.
        std::memset(pBuffer->m_pSamples, 0, ulRequest * m_ulFrameSize);
        StartGap();
        ShapeGap(pBuffer, 0, ulRequest);
        m_ulRiseDone = 0;
        KeepLastFrame(pBuffer, ulRequest);
        *pulProduced = ulRequest;
        return SND_C_lToolData;
    } else if (lCode == SND_C_lToolNotReady) {
        ulProduced = 0;
    }
    else if (lCode == SND_C_lToolFinished && m_ulInTail) {
        lCode = SND_C_lToolNotReady;
        ulProduced = 0;
    }
    ShapeGap(pBuffer, 0, ulProduced);
    KeepLastFrame(pBuffer, ulProduced);
    *pulProduced = ulProduced;
    return lCode;
}

s32 SND_fn_lCreateSegmentTool(CSegmentTool** ppHolder, const SToolFormat& stFormat, bool bNoDelay)
{
    return SND_fn_lCreateTool(ppHolder, stFormat, bNoDelay);
}
