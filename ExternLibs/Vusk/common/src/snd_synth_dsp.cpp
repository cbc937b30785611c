/*
 * Generates and filters mono 16-bit sound for the synthesised contact noises. The noise tool is a
 * source of decaying white noise; the tap filter, the resonator bank and the low-pass each pull a
 * block from their input into a scratch buffer, compute in floats and clamp the result to 16 bits.
 * Filter history lives in members, so consecutive blocks join without a break. Settings that
 * depend on time or pitch are computed from the tool's sampling frequency, so the format must be
 * set before they are applied.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_dsp.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Advanced only under the tool lock, like every tool call.
u32 g_ulSynthRandom = 0;

constexpr f32 kPi = 3.14159265358979f;

}  // namespace

// A linear congruential step modulo 2^32, scaled to 0..1. From state 0 the first result is
// 1013904223 / 2^32, about 0.236. The rounding to f32 can turn the highest states into exactly
// 1.0.
f32 SND_fn_fSynthRandom()
{
    g_ulSynthRandom = g_ulSynthRandom * 1664525u + 1013904223u;
    return static_cast<f32>(static_cast<f64>(g_ulSynthRandom) * (1.0 / 4294967296.0));
}

// Restarting from 0 makes the noise that follows repeatable. The state is shared by all noise
// tools, so it affects each of them.
void SND_fn_vResetSynthRandom()
{
    g_ulSynthRandom = 0;
}

bool SND_fn_bIsMono16(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == SND_C_ulSamplePcm16 && stFormat.m_ulChannels == 1;
}

// Turns a frame counter into seconds: 22050 frames at 44100 Hz give 0.5. An inactive tool or a
// zero frequency gives -1.
f32 SND_fn_fCounterTime(bool bActive, u32 ulCounter, u32 ulFrequency)
{
    return bActive && ulFrequency ? static_cast<f32>(ulCounter) / static_cast<f32>(ulFrequency) : -1.0f;
}

// ---- CNoiseTool ----

bool CNoiseTool::IsFormatSupported(const SToolFormat& stFormat)
{
    return SND_fn_bIsMono16(stFormat);
}

f32 CNoiseTool::GetTime()
{
    return SND_fn_fCounterTime(m_bActive, m_ulCounter, m_stFormat.m_ulFrequency);
}

bool CNoiseTool::IsFinished()
{
    return !m_bActive;
}

// The level that the decay has left at the current frame. Level 0.8 and rate -2 leave 0.8 *
// exp(-1), about 0.29, after half a second.
f32 CNoiseTool::Remaining() const
{
    const f32 t = static_cast<f32>(m_ulCounter) / static_cast<f32>(m_stFormat.m_ulFrequency);
    return std::exp(m_fRate * t) * m_fLevel;
}

void CNoiseTool::Trigger(f32 fLevel, f32 fRate)
{
    // A new hit adds to what still sounds, capped at full level: 0.5 on top of a remaining 0.29
    // gives 0.79. This has to come first, because Remaining reads the level, rate and counter
    // overwritten below.
    if (m_bActive)
        fLevel = std::min(fLevel + Remaining(), 1.0f);
    m_fLevel = fLevel;
    m_bActive = fLevel > 0.0f;
    m_fRate = fRate;
    m_ulCounter = 0;
}

s32 CNoiseTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    const u32 ulFrames = pBuffer->m_ulFrameCount;
    *pulProduced = ulFrames;
    // Silence is reported with the full frame count but without writing samples, so the reader
    // must go by the return code.
    if (!m_bActive)
        return SND_C_lToolSilence;
    s16* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    const f32 fFrequency = static_cast<f32>(m_stFormat.m_ulFrequency);
    if (m_fRate < 0.0f) {
        for (u32 i = 0; i < ulFrames; ++i) {
            const f32 fAmplitude = std::exp(m_fRate * (static_cast<f32>(m_ulCounter) / fFrequency)) * m_fLevel * 32767.0f;
            // Below 1 the noise is smaller than one 16-bit step, so the tool switches off and
            // clears the rest of the block. At level 1 and rate -10 this happens after ln(32767) /
            // 10, about 1.04 seconds.
            if (fAmplitude < 1.0f) {
                m_bActive = false;
                std::memset(psOut + i, 0, size_t(ulFrames - i) * 2);
                break;
            }
            psOut[i] = SND_fn_sClampTruncate((1.0f - 2.0f * SND_fn_fSynthRandom()) * fAmplitude);
            ++m_ulCounter;
        }
    } else {
        // With a rate of zero or more the level stays constant and the noise runs until it is
        // triggered anew.
        const f32 fAmplitude = m_fLevel * 32767.0f;
        if (fAmplitude < 1.0f) {
            m_bActive = false;
            std::memset(psOut, 0, size_t(ulFrames) * 2);
        } else {
            for (u32 i = 0; i < ulFrames; ++i, ++m_ulCounter)
                psOut[i] = SND_fn_sClampTruncate((1.0f - 2.0f * SND_fn_fSynthRandom()) * fAmplitude);
        }
    }
    // The block in which the noise dies still counts as data; silence is reported from the next
    // call on.
    if (!m_bActive)
        m_ulCounter = 0;
    return SND_C_lToolData;
}

// ---- CMonoFilterTool ----

bool CMonoFilterTool::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == m_stFormat.m_ulSampleType && stFormat.m_ulFrequency == m_stFormat.m_ulFrequency;
}

bool CMonoFilterTool::IsFormatSupported(const SToolFormat& stFormat)
{
    return SND_fn_bIsMono16(stFormat);
}

f32 CMonoFilterTool::GetTime()
{
    return m_pInput ? m_pInput->GetTime() : -1.0f;
}

CMonoFilterTool::~CMonoFilterTool()
{
    SND_fn_vFree(m_psScratch);
}

// Fetches up to ulFrames samples into m_psScratch, enlarging it first. The reported count is cut
// to the request, because the buffer is not guaranteed to hold more.
s32 CMonoFilterTool::PullScratch(u32 ulFrames, u32* pulGot)
{
    *pulGot = 0;
    m_ulFrames = ulFrames;
    if (!m_pInput || !SND_fn_bGrowToolBuffer(&m_psScratch, &m_ulScratchCapacity, u64(ulFrames)))
        return SND_C_lToolError;
    SToolBuffer stPull = {ulFrames, m_psScratch};
    const s32 lCode = m_pInput->Process(&stPull, pulGot, this);
    *pulGot = std::min(*pulGot, ulFrames);
    return lCode;
}

// Returns true when there is data to filter. On silence the caller returns at once: the frame
// count is passed on and the filter history stays as it is. Other codes report zero frames.
bool CMonoFilterTool::PullForFilter(SToolBuffer* pBuffer, u32* pulProduced, s32* plCode, u32* pulGot)
{
    if (!IsRunning(pulProduced, plCode))
        return false;
    *plCode = PullScratch(pBuffer->m_ulFrameCount, pulGot);
    *pulProduced = *plCode == SND_C_lToolSilence ? *pulGot : 0;
    return *plCode == SND_C_lToolData;
}

// ---- CFilterTool ----

CFilterTool::~CFilterTool()
{
    SND_fn_vFree(m_pfOutput);
}

bool CFilterTool::SetTaps(u32 ulCount, const f32* pfTaps)
{
    if (ulCount == 0 || ulCount > kMaxOrder || !pfTaps)
        return false;
    m_ulOrder = ulCount;
    // Loads a pure feed-forward filter: unused taps and the feedback terms become 0, and the
    // history is cleared so that the old sound does not leak into the new taps.
    for (u32 k = 0; k < kMaxOrder; ++k) {
        m_afB[k] = k < ulCount ? pfTaps[k] : 0.0f;
        m_afA[k] = k == 0 ? 1.0f : 0.0f;
        m_afX[k] = m_afY[k] = 0.0f;
    }
    return true;
}

s32 CFilterTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lCode;
    u32 ulGot = 0;
    if (!PullForFilter(pBuffer, pulProduced, &lCode, &ulGot))
        return lCode;
    if (!SND_fn_bGrowToolBuffer(&m_pfOutput, &m_ulOutputCapacity, ulGot))
        return SND_C_lToolError;
    const s16* x = m_psScratch;
    f32* y = m_pfOutput;
    const u32 n = m_ulOrder;
    for (u32 i = 0; i < ulGot; ++i) {
        f32 fSum = 0.0f;
        // History index 0 is the newest sample before this block. At i = 0 and k = 2 the sample
        // two steps back is therefore m_afX[1].
        for (u32 k = 0; k < n; ++k)
            fSum += m_afB[k] * (i >= k ? static_cast<f32>(x[i - k]) : m_afX[k - i - 1]);
        for (u32 k = 1; k < n; ++k)
            fSum -= m_afA[k] * (i >= k ? y[i - k] : m_afY[k - i - 1]);
        y[i] = fSum;
    }
    // The new history is built in local arrays because it may still need old entries. With one
    // frame and order 3 it becomes x[0], old m_afX[0], old m_afX[1]; written in place, the old
    // entries would be lost before they were read.
    f32 afX[kMaxOrder], afY[kMaxOrder];
    for (u32 k = 0; k < n; ++k) {
        afX[k] = k < ulGot ? static_cast<f32>(x[ulGot - 1 - k]) : m_afX[k - ulGot];
        afY[k] = k < ulGot ? y[ulGot - 1 - k] : m_afY[k - ulGot];
    }
    std::copy(afX, afX + n, m_afX);
    std::copy(afY, afY + n, m_afY);
    s16* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    // Clamping happens after the history is saved, so the feedback works on the unclamped floats.
    for (u32 i = 0; i < ulGot; ++i)
        psOut[i] = SND_fn_sClampTruncate(y[i]);
    *pulProduced = ulGot;
    return lCode;
}

// ---- CResonatorTool ----

CResonatorTool::CResonatorTool() : m_bVector(SND_Is_SSE_Supported()) {}

CResonatorTool::~CResonatorTool()
{
    SND_fn_vFree(m_pfAccumulator);
}

bool CResonatorTool::IsFinished()
{
    return m_bIdle;
}

bool CResonatorTool::SetModes(f32 fScale, u32 ulCount, const SND_st_ResonatorMode* pModes)
{
    if (ulCount > kMaxModes || (ulCount && !pModes))
        return false;
    m_fScale = fScale;
    // Unchanged modes skip the exponentials and cosines below, while a new scale has already taken
    // effect.
    if (ulCount == m_ulModes && (ulCount == 0 || std::memcmp(pModes, m_astModes, ulCount * sizeof *pModes) == 0))
        return true;
    // A changed count clears the ringing. With the same count and new values the states are kept,
    // so the sound glides on.
    if (ulCount != m_ulModes)
        for (SState& st : m_astStates)
            st.m_fY1 = st.m_fY2 = 0.0f;
    m_ulModes = ulCount;
    std::copy(pModes, pModes + ulCount, m_astModes);
    const f32 fs = static_cast<f32>(m_stFormat.m_ulFrequency);
    for (u32 m = 0; m < ulCount; ++m) {
        const SND_st_ResonatorMode& stMode = m_astModes[m];
        SState& st = m_astStates[m];
        // Each mode is a two-pole resonator. After a unit impulse its n-th output, counted from 1,
        // is gain * d^n * sin(n * w), so a negative decay makes d less than 1 and the ringing
        // fades.
        const f32 d = std::exp(stMode.m_fDecay / fs);
        const f32 w = 2.0f * kPi * stMode.m_fFrequency / fs;
        st.m_fA2 = d * d;
        st.m_fA1 = 2.0f * d * std::cos(w);
        // A mode at or above half the sampling frequency cannot be represented and would fold down
        // to a wrong pitch, so it gets no input.
        st.m_fB = stMode.m_fFrequency < fs / 2.0f ? d * std::sin(w) * stMode.m_fGain : 0.0f;
    }
    return true;
}

// The two limits differ for a sample of exactly kIdleLevel. With 10 frames on the vector path, the
// first 8 may contain it and still be silent, but in the last 2 it counts as sound.
bool CResonatorTool::IsSilent(const s16* psIn, u32 ulFrames) const
{
    // The vector path compares whole groups of 4 with "above", the rest
    // with "at least".
    u32 i = 0;
    if (m_bVector)
        for (; i < (ulFrames & ~3u); ++i)
            if (std::abs(s32(psIn[i])) > kIdleLevel)
                return false;
    for (; i < ulFrames; ++i)
        if (std::abs(s32(psIn[i])) >= kIdleLevel)
            return false;
    return true;
}

void CResonatorTool::Run(const s16* psIn, u32 ulFrames)
{
    f32* pfAcc = m_pfAccumulator;
    std::fill(pfAcc, pfAcc + ulFrames, 0.0f);
    u32 m = 0;
    // Four modes per step; each lane's sum is added in mode order so both
    // paths round alike.
    if (m_bVector) {
        for (; m + 4 <= m_ulModes; m += 4) {
            const SState* p = m_astStates + m;
            const __m128 a1 = _mm_setr_ps(p[0].m_fA1, p[1].m_fA1, p[2].m_fA1, p[3].m_fA1);
            const __m128 a2 = _mm_setr_ps(p[0].m_fA2, p[1].m_fA2, p[2].m_fA2, p[3].m_fA2);
            const __m128 b = _mm_setr_ps(p[0].m_fB, p[1].m_fB, p[2].m_fB, p[3].m_fB);
            __m128 y1 = _mm_setr_ps(p[0].m_fY1, p[1].m_fY1, p[2].m_fY1, p[3].m_fY1);
            __m128 y2 = _mm_setr_ps(p[0].m_fY2, p[1].m_fY2, p[2].m_fY2, p[3].m_fY2);
            alignas(16) f32 afLanes[4];
            for (u32 i = 0; i < ulFrames; ++i) {
                const __m128 x = _mm_set1_ps(static_cast<f32>(psIn[i]));
                const __m128 y = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(a1, y1), _mm_mul_ps(a2, y2)), _mm_mul_ps(b, x));
                y2 = y1;
                y1 = y;
                _mm_store_ps(afLanes, y);
                for (f32 fLane : afLanes)
                    pfAcc[i] += fLane;
            }
            alignas(16) f32 afY1[4], afY2[4];
            _mm_store_ps(afY1, y1);
            _mm_store_ps(afY2, y2);
            for (u32 k = 0; k < 4; ++k) {
                m_astStates[m + k].m_fY1 = afY1[k];
                m_astStates[m + k].m_fY2 = afY2[k];
            }
        }
    }
    // Handles the modes left over from the groups of four: with 10 modes these are 8 and 9.
    // Without the vector path m is still 0 and all modes run here.
    for (; m < m_ulModes; ++m) {
        SState& st = m_astStates[m];
        for (u32 i = 0; i < ulFrames; ++i) {
            const f32 y = (st.m_fA1 * st.m_fY1 - st.m_fA2 * st.m_fY2) + st.m_fB * static_cast<f32>(psIn[i]);
            st.m_fY2 = st.m_fY1;
            st.m_fY1 = y;
            pfAcc[i] += y;
        }
    }
}

s32 CResonatorTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    const u32 ulRequest = pBuffer->m_ulFrameCount;
    u32 ulGot = 0;
    const s32 lCode = PullScratch(ulRequest, &ulGot);
    *pulProduced = 0;
    if (lCode != SND_C_lToolData && lCode != SND_C_lToolSilence)
        return lCode;
    // Silent input does not end the ringing, so zeros are fed through for the full request.
    // PullScratch has already made the buffer large enough.
    const bool bSilentInput = lCode == SND_C_lToolSilence;
    const u32 ulFrames = bSilentInput ? ulRequest : ulGot;
    if (bSilentInput)
        std::memset(m_psScratch, 0, size_t(ulFrames) * 2);
    bool bActive = !bSilentInput && !IsSilent(m_psScratch, ulFrames);
    // With quiet input, one mode whose last two outputs reach kIdleLevel is enough to keep the
    // bank running.
    for (u32 m = 0; m < m_ulModes && !bActive; ++m)
        bActive = std::fabs(m_astStates[m].m_fY1) >= kIdleLevel || std::fabs(m_astStates[m].m_fY2) >= kIdleLevel;
    // Idle is not final: the states are kept, and louder input in a later call sets m_bIdle back
    // to false.
    if (!bActive) {
        m_bIdle = true;
        *pulProduced = ulRequest;
        return SND_C_lToolSilence;
    }
    m_bIdle = false;
    if (!SND_fn_bGrowToolBuffer(&m_pfAccumulator, &m_ulAccumulatorCapacity, ulFrames))
        return SND_C_lToolError;
    Run(m_psScratch, ulFrames);
    s16* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    for (u32 i = 0; i < ulFrames; ++i)
        psOut[i] = SND_fn_sClampTruncate(m_pfAccumulator[i] * m_fScale);
    *pulProduced = ulFrames;
    return SND_C_lToolData;
}

// ---- CLowPassTool ----

void CLowPassTool::SetCutoff(f32 fCutoff)
{
    if (fCutoff == m_fCutoff)
        return;
    m_fCutoff = fCutoff;
    const f32 k = std::tan(kPi * fCutoff / static_cast<f32>(m_stFormat.m_ulFrequency));
    const f32 fSqrt2 = 2.0f * std::cos(kPi / 4.0f);
    const f32 fNorm = 1.0f / (1.0f + fSqrt2 * k + k * k);
    m_fB0 = m_fB2 = k * k * fNorm;
    m_fB1 = 2.0f * m_fB0;
    m_fA1 = 2.0f * (k * k - 1.0f) * fNorm;
    m_fA2 = (1.0f - fSqrt2 * k + k * k) * fNorm;
}

// The order is b0, b1, b2, a1, a2. The leading feedback coefficient is an implied 1, and Process
// subtracts the a terms.
void CLowPassTool::GetCoefficients(f32 afOut[5]) const
{
    afOut[0] = m_fB0;
    afOut[1] = m_fB1;
    afOut[2] = m_fB2;
    afOut[3] = m_fA1;
    afOut[4] = m_fA2;
}

s32 CLowPassTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lCode;
    u32 ulGot = 0;
    if (!PullForFilter(pBuffer, pulProduced, &lCode, &ulGot))
        return lCode;
    s16* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    for (u32 i = 0; i < ulGot; ++i) {
        const f32 x = static_cast<f32>(m_psScratch[i]);
        const f32 y = m_fB0 * x + m_fB1 * m_fX1 + m_fB2 * m_fX2 - m_fA1 * m_fY1 - m_fA2 * m_fY2;
        // The older slot is filled before the newer one is overwritten; swapped, both would hold
        // the same sample. The unclamped y is stored, so clipping does not feed back.
        m_fY2 = m_fY1;
        m_fY1 = y;
        m_fX2 = m_fX1;
        m_fX1 = x;
        psOut[i] = SND_fn_sClampTruncate(y);
    }
    *pulProduced = ulGot;
    return lCode;
}

// The tool type follows from the pointer's type, and the result code of SND_fn_lCreateTool is
// passed on unchanged, as in the creators below.
s32 SND_fn_lCreateNoiseTool(CNoiseTool** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}

s32 SND_fn_lCreateFilterTool(CFilterTool** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}

s32 SND_fn_lCreateResonatorTool(CResonatorTool** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}

s32 SND_fn_lCreateLowPassTool(CLowPassTool** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}
