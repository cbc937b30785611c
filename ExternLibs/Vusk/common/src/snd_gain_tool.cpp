/*
 * Scales 16-bit samples by a left and a right gain, as a tool that pulls from one input. Volume
 * and pans are only stored when set; each processing call joins them into gains with 14 fractional
 * bits, pulls a block into a scratch buffer and runs the loop that fits the channel counts.
 * Connecting must come before processing, because it records the input's channels. The loops use
 * SSE2 for whole groups of samples and plain code for the rest.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_gain_tool.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

// What one lane of the vector path gives: the high half of the 16 x 16
// product, shifted left by 2 in 16 bits.
inline s16 HighHalfTimesFour(s16 sSample, s32 lGain)
{
    // Dropping 16 bits and shifting back by 2 leaves the lowest two bits zero: 1003 at gain 8192
    // gives 125, then 500, where ShiftedProduct gives 501.
    const s32 lHigh = (s32(sSample) * s32(s16(lGain))) >> 16;
    return static_cast<s16>(static_cast<u16>(static_cast<u32>(lHigh) << 2));
}

inline s16 ShiftedProduct(s16 sSample, s32 lGain)
{
    return static_cast<s16>((s32(sSample) * lGain) >> 14);
}

}  // namespace

void SND_fn_vGainMonoToMono(const s16* psIn, s16* psOut, u32 ulFrames, s32 lGain)
{
    if (lGain == SND_C_lGainQ14One) {
        // memmove, as input and output may be the same buffer.
        std::memmove(psOut, psIn, size_t(ulFrames) * 2);
        return;
    }
    for (u32 i = 0; i < ulFrames; ++i)
        psOut[i] = ShiftedProduct(psIn[i], lGain);
}

void SND_fn_vGainMonoToStereo(const s16* psIn, s16* psOut, u32 ulFrames, s32 lLeft, s32 lRight)
{
    u32 i = 0;
    if (lLeft == SND_C_lGainQ14One && lRight == SND_C_lGainQ14One) {
        for (; i + 4 <= ulFrames; i += 4) {
            const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(psIn + i));
            // Pairs each sample with itself, a b c d becoming a a b b c c d d. Output grows twice
            // as fast as input is read, so the two buffers must not overlap.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(psOut + 2 * i), _mm_unpacklo_epi16(x, x));
        }
        for (; i < ulFrames; ++i)
            psOut[2 * i] = psOut[2 * i + 1] = psIn[i];
        return;
    }
    const s16 sL = s16(lLeft), sR = s16(lRight);
    // _mm_set_epi16 takes the highest lane first, so this order puts left in lane 0, where the
    // first sample of a frame lies.
    const __m128i g = _mm_set_epi16(sR, sL, sR, sL, sR, sL, sR, sL);
    for (; i + 4 <= ulFrames; i += 4) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(psIn + i));
        const __m128i y = _mm_slli_epi16(_mm_mulhi_epi16(_mm_unpacklo_epi16(x, x), g), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(psOut + 2 * i), y);
    }
    for (; i < ulFrames; ++i) {
        psOut[2 * i] = ShiftedProduct(psIn[i], lLeft);
        psOut[2 * i + 1] = ShiftedProduct(psIn[i], lRight);
    }
}

void SND_fn_vGainStereo(const s16* psIn, s16* psOut, u32 ulFrames, s32 lLeft, s32 lRight)
{
    if (lLeft == SND_C_lGainQ14One && lRight == SND_C_lGainQ14One) {
        std::memmove(psOut, psIn, size_t(ulFrames) * 4);
        return;
    }
    const u32 ulSamples = ulFrames * 2;
    // Counted in bytes: fewer than 16 samples, or 8 frames, take the plain loop. It is reached
    // when at least one side isn't at 1.0; for a side that is, 32767 * 16384 / 16383 gives 32769,
    // which the clamp holds at 32767.
    if (ulSamples * 2 < 32) {
        // Too short for the vector step; note the divisor is 16383, which
        // takes a full-scale sample at a gain of 1.0 one step past the range.
        for (u32 i = 0; i < ulSamples; ++i)
            psOut[i] = static_cast<s16>(std::clamp(s32(psIn[i]) * ((i & 1) ? lRight : lLeft) / 16383, -32768, 32767));
        return;
    }
    const s16 sL = s16(lLeft), sR = s16(lRight);
    const __m128i g = _mm_set_epi16(sR, sL, sR, sL, sR, sL, sR, sL);
    u32 i = 0;
    for (; i + 16 <= ulSamples; i += 16) {
        for (u32 h = 0; h < 16; h += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(psIn + i + h));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(psOut + i + h), _mm_slli_epi16(_mm_mulhi_epi16(x, g), 2));
        }
    }
    // The rest is rounded just as the vector step does it, so a block's last frames sound no
    // different. ulSamples is even, so i + 1 stays in range.
    for (; i < ulSamples; i += 2) {
        psOut[i] = HighHalfTimesFour(psIn[i], lLeft);
        psOut[i + 1] = HighHalfTimesFour(psIn[i + 1], lRight);
    }
}

// ---- CGainToolBase ----

CGainToolBase::~CGainToolBase()
{
    SND_fn_vFree(m_psScratch);
}

s32 CGainToolBase::Connect(CTool* pInput)
{
    const s32 lPort = CSingleInputTool::Connect(pInput);
    // A refused connection leaves the channel count and frame size of the earlier input in place.
    if (lPort == -1)
        return -1;
    SToolFormat stInput;
    pInput->GetFormat(&stInput);
    m_ulInputChannels = stInput.m_ulChannels;
    m_ulInputFrameSize = stInput.m_ulChannels * 2;
    return lPort;
}

bool CGainToolBase::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    // Mono input fits either output, but stereo needs a stereo output: no loop here mixes two
    // channels into one.
    return stFormat.m_ulSampleType == m_stFormat.m_ulSampleType &&
           stFormat.m_ulFrequency == m_stFormat.m_ulFrequency &&
           (stFormat.m_ulChannels == 1 || (stFormat.m_ulChannels == 2 && m_stFormat.m_ulChannels == 2));
}

bool CGainToolBase::SetFormat(const SToolFormat& stFormat)
{
    if (!CTool::SetFormat(stFormat))
        return false;
    m_ulOutputFrameSize = stFormat.m_ulChannels * 2;
    return true;
}

// Above 0 dB the gains below would pass 1.0 and the 16-bit samples wrap.
void CGainToolBase::SetVolume(SndReal rVolume)
{
    m_rVolumeGain = SND_fn_lDbToReal(SND_fn_rClampVolumeReal(rVolume));
}

void CGainToolBase::SeekTime(SndReal rTime)
{
    if (m_pInput)
        m_pInput->SeekTime(rTime);
}

f32 CGainToolBase::GetTime()
{
    // -1 tells that no input is connected, and so there is no time to give.
    return m_pInput ? m_pInput->GetTime() : -1.0f;
}

void CGainToolBase::SetGains(SndReal rLeft, SndReal rRight)
{
    m_rLeftPan = rLeft;
    m_rRightPan = rRight;
}

void CGainToolBase::GetGains(SndReal* prLeft, SndReal* prRight)
{
    *prLeft = m_rLeftPan;
    *prRight = m_rRightPan;
}

void CGainToolBase::GetEffectiveGains(SndReal* prLeft, SndReal* prRight)
{
    *prLeft = m_rLeft;
    *prRight = m_rRight;
}

// Each gain is held within full scale before it meets a sample: a pan or
// channel level above 1.0 would wrap the 16-bit output.
void CGainToolBase::UpdateEffectiveGains()
{
    auto full = [](SndReal r) { return r > SND_C_rOne ? SND_C_rOne : r < 0 ? 0 : r; };
    const SndReal rVolume = full(m_rVolumeGain);
    // At full volume the multiplication is skipped and the pans pass through exactly, so a pan of
    // 1.0 can reach the plain copy loops.
    if (rVolume == SND_C_rOne) {
        m_rLeft = full(m_rLeftPan);
        m_rRight = full(m_rRightPan);
    } else {
        m_rLeft = SND_fn_rMulRealRealSnd(rVolume, full(m_rLeftPan));
        m_rRight = SND_fn_rMulRealRealSnd(rVolume, full(m_rRightPan));
    }
    // Dropping two bits leaves the 14 fractional bits that the loops shift out again.
    m_lLeftQ14 = m_rLeft >> 2;
    m_lRightQ14 = m_rRight >> 2;
}

// ---- CGainTool ----

s32 CGainTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    *pulProduced = 0;
    // Done once per block, so a volume or pan set in between is heard from the next block on, with
    // no ramp.
    UpdateEffectiveGains();
    const u32 ulFrames = pBuffer->m_ulFrameCount;
    m_ulFrames = ulFrames;
    // The scratch is sized by the input's channels, not the output's. The product is taken in 64
    // bits so that it can't wrap.
    if (!m_pInput ||
        !SND_fn_bGrowToolBuffer(&m_psScratch, &m_ulScratchCapacity, u64(ulFrames) * m_ulInputChannels))
        return SND_C_lToolError;
    SToolBuffer stPull = {ulFrames, m_psScratch};
    u32 ulGot = 0;
    const s32 lCode = m_pInput->Process(&stPull, &ulGot, this);
    // Only the state changes here: samples that come with the finishing code are still scaled and
    // handed over below.
    if (lCode == SND_C_lToolFinished || lCode == SND_C_lToolEnd)
        m_ulState = SND_C_ulToolFinishedState;
    // Silence counts as a full block though nothing is written to the caller's buffer, so the
    // caller must go by the code and not read the samples.
    if (lCode == SND_C_lToolSilence) {
        *pulProduced = ulFrames;
        return lCode;
    }
    if (lCode == SND_C_lToolError || ulGot == 0)
        return lCode;
    // An input never delivers more than it was asked; the caller's buffer
    // holds no more.
    if (ulGot > ulFrames)
        ulGot = ulFrames;
    s16* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    // Stereo input is tested first, since the compatibility check pairs it only with stereo
    // output; mono input then goes by the output's channels.
    if (m_ulInputChannels == 2)
        SND_fn_vGainStereo(m_psScratch, psOut, ulGot, m_lLeftQ14, m_lRightQ14);
    else if (m_stFormat.m_ulChannels == 2)
        SND_fn_vGainMonoToStereo(m_psScratch, psOut, ulGot, m_lLeftQ14, m_lRightQ14);
    else
        SND_fn_vGainMonoToMono(m_psScratch, psOut, ulGot, m_lLeftQ14);
    *pulProduced = ulGot;
    return lCode;
}

s32 SND_fn_lCreateGainTool(CGainToolBase** ppHolder, const SToolFormat& stFormat)
{
    CGainTool* pTool = nullptr;
    // On failure the holder is left as it was.
    if (SND_fn_lCreateTool(&pTool, stFormat) != 0)
        return -1;
    *ppHolder = pTool;
    return 0;
}
