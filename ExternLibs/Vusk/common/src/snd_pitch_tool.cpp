#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_pitch_tool.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kFraction = 0xFFF;
constexpr u64 kMaxPullFrames = 1u << 20;

inline s16 Saturate(s32 l)
{
    return static_cast<s16>(std::clamp(l, -32768, 32767));
}

// The frame pair at a 4.12 position: s0 then s1, each of ulChannels samples,
// in the low 32 (mono) or 64 (stereo) bits.
inline __m128i LoadPair(const s16* psInput, u32 ulChannels, u32 ulPosition)
{
    if (ulChannels == 2)
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(psInput + 2 * (ulPosition >> 12)));
    s32 lPair;
    std::memcpy(&lPair, psInput + (ulPosition >> 12), sizeof lPair);
    return _mm_cvtsi32_si128(lPair);
}

// The fractions of four positions, one per 32-bit lane.
inline __m128i Fractions(u32 p0, u32 p1, u32 p2, u32 p3)
{
    return _mm_and_si128(_mm_set_epi32(s32(p3), s32(p2), s32(p1), s32(p0)), _mm_set1_epi32(s32(kFraction)));
}

}  // namespace

// ---- CPitchTool ----

s32 CPitchTool::Connect(CTool* pInput)
{
    const s32 lPort = CSingleInputTool::Connect(pInput);
    if (lPort == -1)
        return -1;
    SToolFormat stInput;
    pInput->GetFormat(&stInput);
    m_ulInputRate = stInput.m_ulFrequency;
    m_ulOutputRate = m_stFormat.m_ulFrequency;
    m_rRatio = m_stFormat.m_ulFrequency
                   ? SND_fn_rDivRealRealSnd(static_cast<SndReal>(stInput.m_ulFrequency),
                                            static_cast<SndReal>(m_stFormat.m_ulFrequency))
                   : SND_C_rOne;
    m_lFastPath = m_rRatio == SND_C_rOne / 4 || m_rRatio == SND_C_rOne / 2 || (m_rRatio & 0xFFFF) == 0;
    UpdateStep();
    return lPort;
}

bool CPitchTool::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == m_stFormat.m_ulSampleType && stFormat.m_ulChannels == m_stFormat.m_ulChannels;
}

void CPitchTool::SeekTime(SndReal rTime)
{
    if (m_pInput)
        m_pInput->SeekTime(rTime);
    ForgetTimeLine();
}

void CPitchTool::ForgetTimeLine()
{
    m_ulInputEnded = 0;
    m_ulHistoryInvalid = 1;
    m_ulPhase = 0;
}

f32 CPitchTool::GetTime()
{
    return m_pInput ? m_pInput->GetTime() : -1.0f;
}

void CPitchTool::UpdateStep()
{
    m_lStep = static_cast<s32>((s64(m_lPitch) * m_rRatio) >> 16);
}

s32 CPitchTool::SetFastPath(s32 lValue)
{
    if (lValue != 1) {
        m_lFastPath = lValue;
        return 1;
    }
    const s64 v = (s64(m_lStep) * m_rRatio) >> 16;
    m_lFastPath = v == 1024 || v == 2048 || (v != 0 && v % SND_C_lPitchOne == 0);
    return m_lFastPath;
}

void CPitchTool::SetAlternativeKernel(s32 lValue)
{
    m_lAlternativeKernel = lValue;
}

s32 CPitchTool::SetPitch(SndReal rPitch)
{
    f32 x = static_cast<f32>(rPitch) / 65536.0f;
    if (x > SND_C_fPitchMax || x < SND_C_fPitchMin) {
        x = x > SND_C_fPitchMax ? SND_C_fPitchMax : SND_C_fPitchMin;
        // The pitch comes with every update of every voice: said once for
        // the sound, or once for this tool when it plays none known.
        if (!m_ulPitchSaid &&
            (!m_ulDataId || SND_fn_bFirstReport(SND_C_ulReportResamplerPitch, m_ulDataId, m_ulIdSpace))) {
            char szText[128];
            std::snprintf(szText, sizeof szText, "pitch %.4f outside %.3f..%.0f; played at %.3f",
                          static_cast<f64>(rPitch) / 65536.0, static_cast<f64>(SND_C_fPitchMin),
                          static_cast<f64>(SND_C_fPitchMax), static_cast<f64>(x));
            if (m_ulDataId) {
                const size_t ulUsed = std::strlen(szText);
                std::snprintf(szText + ulUsed, sizeof szText - ulUsed, ", for %s 0x%08x",
                              m_ulIdSpace == kIdOfMultitrack ? "multitrack"
                              : m_ulIdSpace == kIdOfSynth    ? "synth"
                                                             : "sound",
                              m_ulDataId);
            }
            SND_fn_vDisplayError(29, szText);
        }
        m_ulPitchSaid = 1;
    }
    m_lPitch = static_cast<s32>(x * 4096.0f + 0.5f);
    UpdateStep();
    if (m_lStep != SND_C_lPitchOne)
        m_lFastPath = 0;
    return m_lStep != SND_C_lPitchOne;
}

// ---- CResamplerTool ----

s32 CResamplerTool::Connect(CTool* pInput)
{
    const s32 lPort = CPitchTool::Connect(pInput);
    if (lPort == -1)
        return -1;
    if (m_ulLoopSeams)
        m_ulInputEnded = 0;
    else
        ForgetTimeLine();
    return lPort;
}

void CResamplerTool::ForgetTimeLine()
{
    CPitchTool::ForgetTimeLine();
    m_llOwed = 0;
}

CResamplerTool::~CResamplerTool()
{
    SND_fn_vFree(m_psScratch);
}

bool CResamplerTool::SetFormat(const SToolFormat& stFormat)
{
    if (!CTool::SetFormat(stFormat))
        return false;
    m_ulChannels = stFormat.m_ulChannels;
    m_ulBytesPerFrame = m_ulChannels * 2;
    return true;
}

void CResamplerTool::KeepHistory(u32 ulFrames)
{
    const s16* psScratch = m_psScratch;
    const u32 ulNewest = ulFrames < 2 ? 0 : ulFrames - 1;
    const u32 ulPrevious = ulFrames < 2 ? 0 : ulFrames - 2;
    for (u32 c = 0; c < m_ulChannels; ++c) {
        m_asNewest[c] = psScratch[ulNewest * m_ulChannels + c];
        m_asPrevious[c] = psScratch[ulPrevious * m_ulChannels + c];
    }
    m_ulHistoryInvalid = 0;
}

void CResamplerTool::KernelWholeStep(const s16* psInput, s16* psOutput, u32 ulFrames)
{
    const u32 ulStride = (u32(m_lStep) >> 12) * m_ulChannels;
    u32 ulIndex = (m_ulPhase >> 12) * m_ulChannels;
    for (u32 f = 0; f < ulFrames; ++f, ulIndex += ulStride)
        for (u32 c = 0; c < m_ulChannels; ++c)
            psOutput[f * m_ulChannels + c] = psInput[ulIndex + c];
    m_ulPhase = (m_ulPhase + ulFrames * u32(m_lStep)) & kFraction;
}

void CResamplerTool::KernelFraction(const s16* psInput, s16* psOutput, u32 ulFrames)
{
    // The quarter points of a frame pair from halved, saturated differences:
    // the half point from the pair, the quarters from the half point.
    const u32 ulStep = u32(m_lStep);
    u32 ulPosition = m_ulPhase;
    u32 f = 0;
    for (; f + 4 <= ulFrames; f += 4) {
        const u32 p0 = ulPosition, p1 = p0 + ulStep, p2 = p1 + ulStep, p3 = p2 + ulStep;
        ulPosition = p3 + ulStep;
        const __m128i quarter32 = _mm_srli_epi32(Fractions(p0, p1, p2, p3), 10);
        __m128i s0, s1, q;
        if (m_ulChannels == 2) {
            const __m128i a = _mm_unpacklo_epi32(LoadPair(psInput, 2, p0), LoadPair(psInput, 2, p1));
            const __m128i b = _mm_unpacklo_epi32(LoadPair(psInput, 2, p2), LoadPair(psInput, 2, p3));
            s0 = _mm_unpacklo_epi64(a, b);
            s1 = _mm_unpackhi_epi64(a, b);
            q = _mm_or_si128(quarter32, _mm_slli_epi32(quarter32, 16));
        } else {
            const __m128i pairs =
                _mm_unpacklo_epi64(_mm_unpacklo_epi32(LoadPair(psInput, 1, p0), LoadPair(psInput, 1, p1)),
                                   _mm_unpacklo_epi32(LoadPair(psInput, 1, p2), LoadPair(psInput, 1, p3)));
            const __m128i even = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
            const __m128i odd = _mm_srai_epi32(pairs, 16);
            s0 = _mm_packs_epi32(even, even);
            s1 = _mm_packs_epi32(odd, odd);
            q = _mm_packs_epi32(quarter32, quarter32);
        }
        const __m128i half = _mm_adds_epi16(s0, _mm_srai_epi16(_mm_subs_epi16(s1, s0), 1));
        const __m128i quarter = _mm_adds_epi16(s0, _mm_srai_epi16(_mm_subs_epi16(half, s0), 1));
        const __m128i threeQuarters = _mm_adds_epi16(half, _mm_srai_epi16(_mm_subs_epi16(s1, half), 1));
        const auto Pick = [&](s16 sQuarter, __m128i v) {
            return _mm_and_si128(_mm_cmpeq_epi16(q, _mm_set1_epi16(sQuarter)), v);
        };
        const __m128i out = _mm_or_si128(_mm_or_si128(Pick(0, s0), Pick(1, quarter)),
                                         _mm_or_si128(Pick(2, half), Pick(3, threeQuarters)));
        if (m_ulChannels == 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(psOutput + 2 * f), out);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(psOutput + f), out);
    }
    for (; f < ulFrames; ++f, ulPosition += ulStep) {
        const u32 ulIndex = (ulPosition >> 12) * m_ulChannels;
        const u32 ulQuarter = (ulPosition & kFraction) >> 10;
        for (u32 c = 0; c < m_ulChannels; ++c) {
            const s16 s0 = psInput[ulIndex + c];
            const s16 s1 = psInput[ulIndex + m_ulChannels + c];
            const s16 half = Saturate(s0 + (Saturate(s1 - s0) >> 1));
            const s16 aValues[4] = {s0, Saturate(s0 + (Saturate(half - s0) >> 1)), half,
                                    Saturate(half + (Saturate(s1 - half) >> 1))};
            psOutput[f * m_ulChannels + c] = aValues[ulQuarter];
        }
    }
    m_ulPhase = ulPosition & kFraction;
}

void CResamplerTool::KernelGeneral(const s16* psInput, s16* psOutput, u32 ulFrames)
{
    u32 ulPosition = m_ulPhase;
    if (m_lAlternativeKernel) {
        for (u32 f = 0; f < ulFrames; ++f, ulPosition += u32(m_lStep)) {
            const u32 ulIndex = ((ulPosition + 2048) >> 12) * m_ulChannels;
            for (u32 c = 0; c < m_ulChannels; ++c)
                psOutput[f * m_ulChannels + c] = psInput[ulIndex + c];
        }
        m_ulPhase = ulPosition & kFraction;
        return;
    }
    // s0 + ((s1 - s0) x f >> 12) is (s0 x (4096 - f) + s1 x f) >> 12: one
    // multiply-add of 16-bit pairs per sample, four frames a step.
    u32 f = 0;
    const u32 ulStep = u32(m_lStep);
    for (; f + 4 <= ulFrames; f += 4) {
        const u32 p0 = ulPosition, p1 = p0 + ulStep, p2 = p1 + ulStep, p3 = p2 + ulStep;
        ulPosition = p3 + ulStep;
        const __m128i fraction = Fractions(p0, p1, p2, p3);
        // 16-bit pairs {4096 - f, f}, one per frame.
        const __m128i weights =
            _mm_or_si128(_mm_slli_epi32(fraction, 16), _mm_sub_epi32(_mm_set1_epi32(SND_C_lPitchOne), fraction));
        if (m_ulChannels == 2) {
            // Per frame s0L s0R s1L s1R, reordered to s0L s1L s0R s1R.
            const auto Pair = [&](u32 ulPos) {
                return _mm_shufflelo_epi16(LoadPair(psInput, 2, ulPos), _MM_SHUFFLE(3, 1, 2, 0));
            };
            const __m128i first = _mm_unpacklo_epi64(Pair(p0), Pair(p1));
            const __m128i second = _mm_unpacklo_epi64(Pair(p2), Pair(p3));
            const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(first, _mm_unpacklo_epi32(weights, weights)), 12);
            const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(second, _mm_unpackhi_epi32(weights, weights)), 12);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(psOutput + 2 * f), _mm_packs_epi32(lo, hi));
        } else {
            const auto Pair = [&](u32 ulPos) { return LoadPair(psInput, 1, ulPos); };
            const __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(Pair(p0), Pair(p1)),
                                                     _mm_unpacklo_epi32(Pair(p2), Pair(p3)));
            const __m128i out = _mm_srai_epi32(_mm_madd_epi16(pairs, weights), 12);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(psOutput + f), _mm_packs_epi32(out, out));
        }
    }
    for (; f < ulFrames; ++f, ulPosition += u32(m_lStep)) {
        const u32 ulIndex = (ulPosition >> 12) * m_ulChannels;
        const s32 lFraction = static_cast<s32>(ulPosition & kFraction);
        for (u32 c = 0; c < m_ulChannels; ++c) {
            const s32 s0 = psInput[ulIndex + c];
            const s32 s1 = psInput[ulIndex + m_ulChannels + c];
            psOutput[f * m_ulChannels + c] = static_cast<s16>(s0 + (((s1 - s0) * lFraction) >> 12));
        }
    }
    m_ulPhase = ulPosition & kFraction;
}

bool CResamplerTool::PassesAsItIs() const
{
    if (!m_ulExactSteps || !m_ulInputRate || !m_ulOutputRate)
        return m_lStep == SND_C_lPitchOne;
    // Once a kernel has run, the next output frame lies at the phase past a
    // frame already read (the one kept as history): passing the input on from
    // its next frame would skip that much of the time line at each crossing,
    // and the tracks of one voice would part. The kernel goes on at the step
    // of one frame instead, the phase and the history carried through.
    return m_ulHistoryInvalid && m_ulPhase == 0 &&
           u64(u32(m_lPitch)) * m_ulInputRate == u64(SND_C_lPitchOne) * m_ulOutputRate;
}

void CResamplerTool::ChoosePullStep(u32 ulFrames)
{
    if (!m_ulExactSteps || !m_ulInputRate || !m_ulOutputRate || m_lPitch <= 0)
        return;
    const s64 llExact = s64(m_lPitch) * m_ulInputRate;
    const s64 llRate = m_ulOutputRate;
    const s64 llBelow = llExact / llRate;
    const s64 llLeft = llExact % llRate;
    // Below one unit the voice ends (Process); a step past 31 bits is not
    // reached (the pitch is clamped).
    if (llBelow <= 0 || llBelow >= 0x7FFFFFFF)
        return;
    // The debt is bounded by a pull's frames: what a step one unit off
    // leaves over a pull.
    const s64 llBelowDebt = m_llOwed + s64(ulFrames) * llLeft;
    const bool bAbove = llLeft != 0 && 2 * llBelowDebt > s64(ulFrames) * llRate;
    m_lStep = static_cast<s32>(llBelow + (bAbove ? 1 : 0));
}

void CResamplerTool::RunKernel(s16* psOutput, u32 ulFrames)
{
    if (m_ulExactSteps && m_ulInputRate && m_ulOutputRate)
        m_llOwed += s64(ulFrames) * (s64(m_lPitch) * m_ulInputRate - s64(m_lStep) * m_ulOutputRate);
    const s16* psInput = m_psScratch;
    if (m_ulPhase == 0 && (m_lStep & kFraction) == 0 && m_lFastPath)
        KernelWholeStep(psInput, psOutput, ulFrames);
    else if ((m_lStep == 1024 || m_lStep == 2048) && m_lFastPath && !m_lAlternativeKernel)
        KernelFraction(psInput, psOutput, ulFrames);
    else
        KernelGeneral(psInput, psOutput, ulFrames);
}

s32 CResamplerTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    *pulProduced = 0;
    if (!m_pInput)
        return SND_C_lToolError;
    // A step of 0 (a rate far below the output's) would read no input ever
    // and keep its voice playing silence for good: the voice ends here.
    if (m_lStep <= 0) {
        m_ulState = SND_C_ulToolFinishedState;
        return SND_C_lToolFinished;
    }
    const u32 ulWanted = pBuffer->m_ulFrameCount;
    ChoosePullStep(ulWanted);
    if (PassesAsItIs()) {
        m_ulHistoryInvalid = 1;
        const s32 lCode = m_pInput->Process(pBuffer, pulProduced, this);
        m_ullInputFrames += std::min(*pulProduced, pBuffer->m_ulFrameCount);
        return lCode;
    }
    // Computed wide: a long request at a high step must not wrap into a
    // short read. The kernels' 4.12 positions are 32-bit: a pull reaches at
    // most 2^20 input frames.
    const u64 ullNeeded = (u64(u32(m_lStep)) * ulWanted + m_ulPhase + kFraction) / SND_C_lPitchOne + 1;
    if (ullNeeded >= kMaxPullFrames)
        return SND_C_lToolError;
    // One frame more than read: the last interpolation may look one past it.
    if (!SND_fn_bGrowToolBuffer(&m_psScratch, &m_ulScratchCapacity, (ullNeeded + 1) * m_ulChannels))
        return SND_C_lToolError;
    const u32 ulNeeded = static_cast<u32>(ullNeeded);
    s16* psScratch = m_psScratch;
    u32 ulKept = 0;
    if (!m_ulHistoryInvalid) {
        if (m_ulPhase != 0)
            std::memcpy(psScratch + m_ulChannels * ulKept++, m_asPrevious, m_ulBytesPerFrame);
        std::memcpy(psScratch + m_ulChannels * ulKept++, m_asNewest, m_ulBytesPerFrame);
    }
    // An input that ended exactly where the last pull's frames did is not
    // asked again: what its last frames cover is rendered below.
    const u32 ulAsked = ulNeeded > ulKept && !m_ulInputEnded ? ulNeeded - ulKept : 0;
    u32 ulGot = 0;
    s32 lCode = m_ulInputEnded ? SND_C_lToolEnd : SND_C_lToolData;
    if (ulAsked) {
        SToolBuffer stRequest = {ulAsked, psScratch + m_ulChannels * ulKept};
        lCode = m_pInput->Process(&stRequest, &ulGot, this);
        ulGot = std::min(ulGot, ulAsked);
        m_ullInputFrames += ulGot;
        if (stRequest.m_pSamples != psScratch + m_ulChannels * ulKept && ulGot)
            std::memmove(psScratch + m_ulChannels * ulKept, stRequest.m_pSamples, ulGot * m_ulBytesPerFrame);
    }
    // Frames past what the input gave are never left unwritten.
    std::memset(psScratch + m_ulChannels * (ulKept + ulGot), 0, (ulNeeded + 1 - ulKept - ulGot) * m_ulBytesPerFrame);
    auto* psOutput = static_cast<s16*>(pBuffer->m_pSamples);
    if (lCode == SND_C_lToolSilence) {
        *pulProduced = ulWanted;
        return lCode;
    }
    // Data that came short (a source starved after some frames) is a short
    // read like "not ready": the frames it lacks are no silence to render.
    const bool bData = lCode == SND_C_lToolData || lCode == SND_C_lToolEndNear;
    if ((bData && ulGot == ulAsked) || (lCode == SND_C_lToolEnd && ulGot == ulAsked && !m_ulInputEnded)) {
        KeepHistory(ulNeeded);
        RunKernel(psOutput, ulWanted);
        *pulProduced = ulWanted;
        // The input's end came with every frame asked: the next output frame
        // still lies within its data, and the next pull renders it (from the
        // frames kept, with the next part's at a loop seam).
        if (lCode == SND_C_lToolEnd && !m_ulLoopSeams) {
            m_ulInputEnded = 1;
            return SND_C_lToolData;
        }
        return lCode;
    }
    // The input stopped short: render what its frames cover.
    const u32 ulCount = std::min(ulGot, ulWanted);
    const bool bShort = bData || lCode == SND_C_lToolNotReady || lCode == SND_C_lToolPaused ||
                        lCode == SND_C_lToolFinished || lCode == SND_C_lToolEnd;
    const bool bEnd = lCode == SND_C_lToolFinished || lCode == SND_C_lToolEnd;
    const u32 ulHeld = ulKept + ulGot;
    if ((bEnd ? ulHeld : ulCount) == 0 || !bShort) {
        *pulProduced = ulCount;
        return lCode;
    }
    if (!bEnd || m_ulLoopSeams) {
        // More follows, from the input's next frames or, at a seam, the next
        // part's first ones: every output frame up to the last frame held now,
        // the position kept past the second last one (as a phase is, whole
        // frames included), so that the next pull puts the two frames kept
        // before what follows and goes on at the very position, the history
        // counted as the frames it is. Kept from the frames in the scratch,
        // not from the input's count alone, the time line is not lost by a
        // frame or two at each short read.
        const u64 ullLast = u64(ulHeld - 1) * SND_C_lPitchOne;
        const u64 ullOutput = ullLast >= m_ulPhase ? (ullLast - m_ulPhase) / u32(m_lStep) + 1 : 0;
        const u32 ulOutput = static_cast<u32>(std::min<u64>(ullOutput, ulWanted));
        // Past the second last frame held: the next position lies beyond the
        // last one, or at a pull's end past the frames before it.
        const u64 ullNext = m_ulPhase + u64(ulOutput) * u32(m_lStep) + SND_C_lPitchOne;
        KeepHistory(ulHeld);
        RunKernel(psOutput, ulOutput);
        m_ulPhase = static_cast<u32>(ullNext - ullLast);
        *pulProduced = ulOutput;
        return lCode;
    }
    // Nothing follows: every output frame whose position lies within the
    // frames held (the kept history counts too), the last ones leading from
    // the data's last sample towards the silence after it (the scratch's
    // zeroed frame), so that the voice's end goes as far as its data instead
    // of stopping frames before it, mid-wave.
    const u64 ullEnd = u64(ulHeld) * SND_C_lPitchOne;
    const u64 ullOutput = ullEnd > m_ulPhase ? (ullEnd - m_ulPhase - 1) / u32(m_lStep) + 1 : 0;
    const u32 ulOutput = static_cast<u32>(std::min<u64>(ullOutput, ulWanted));
    KeepHistory(ulHeld);
    RunKernel(psOutput, ulOutput);
    *pulProduced = ulOutput;
    return lCode;
}

s32 SND_fn_lCreateResamplerTool(CResamplerTool** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}
