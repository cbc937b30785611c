/*
 * Implements the built-in effects: a low-pass, a band-pass, an occlusion filter based on the
 * band-pass, and an empty effect that changes nothing. The filters share one second-order section
 * whose block holds flags, coefficients and a separate history for each channel. SetParam checks
 * and stores a value and marks the coefficients dirty; the next use of the filter recalculates
 * them for the frequency it is given. Samples then run through the section one channel at a time,
 * and the history stays in the block so that consecutive buffers join without a break.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effects.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

constexpr f32 kPi = 3.1415927f;
// Just under half the frequency: at or above it tan(pi x r) leaves the range
// where the filter is stable.
constexpr f32 kNyquistRatio = 0.4999375f;
constexpr f32 kNoBandLimit = 20000.0f;
// A filter runs only when both bits are set: one follows from the coefficients, the other from
// SetActive.
constexpr u32 kSwitchedOnActive = SND_C_ulDSPCoefficientsActive | SND_C_ulDSPSwitchedOn;

// A parameter value as a float; false for an unknown value type.
bool ReadValue(u8 ucValueType, const void* pValue, f32* pfOut)
{
    if (!pValue)
        return false;
    if (ucValueType == SND_C_ucEffectValueFloat) {
        // Copied bytewise because the value may come from a byte array without float alignment.
        std::memcpy(pfOut, pValue, sizeof(f32));
        return true;
    }
    if (ucValueType == SND_C_ucEffectValueInteger) {
        s32 lValue;
        std::memcpy(&lValue, pValue, sizeof lValue);
        *pfOut = static_cast<f32>(lValue);
        return true;
    }
    return false;
}

// Stores the value when it lies in the range (NaN never does).
bool SetInRange(u8 ucValueType, const void* pValue, f32 fMin, f32 fMax, f32* pfField)
{
    f32 fValue;
    // Both limits are allowed values, and the field keeps its old content on failure.
    if (!ReadValue(ucValueType, pValue, &fValue) || !(fValue >= fMin && fValue <= fMax))
        return false;
    *pfField = fValue;
    return true;
}

// 0 dB gives exactly 1, which the bypass tests below compare against; 20 dB gives 10 and -6 dB
// about 0.5.
f32 DbToGain(f32 fGainDb)
{
    return std::pow(10.0f, fGainDb / 20.0f);
}

// Leaves the coefficient bit alone, so switching an effect off and on does not lose the decision
// made when the coefficients were computed.
void SetActiveBit(SND_st_DSPBlockHeader* pHeader, bool bActive)
{
    if (bActive)
        pHeader->m_ulFlags |= SND_C_ulDSPSwitchedOn;
    else
        pHeader->m_ulFlags &= ~SND_C_ulDSPSwitchedOn;
}

void RunChannels(SND_st_BiquadBlock* pBlock, SND_st_FXBuffer* pBuffer)
{
    if (!pBuffer || !pBuffer->m_pSamples)
        return;
    const u32 ulChannels = pBuffer->m_ucChannels < SND_C_ulBiquadChannels ? pBuffer->m_ucChannels
                                                                           : SND_C_ulBiquadChannels;
    // Channel c starts at c x frames, the layout TEffectNode::Process prepares. Channels beyond
    // those the block has history for are left unprocessed.
    for (u32 c = 0; c < ulChannels; ++c) {
        f32* pChannel = pBuffer->m_pSamples + static_cast<size_t>(c) * pBuffer->m_ulFrameCount;
        SND_fn_vRunBiquad(pChannel, pChannel, pBuffer->m_ulFrameCount, 0, pBlock, c);
    }
}

// Returns 0 in every case; failure shows only as a null *ppEffect. The object is built in memory
// from SND_fn_pAlloc, so it has to be released through SND_fn_lDestroyPrivateEffect and not with
// delete.
template <class T>
s32 CreateEffect(u32 ulArgument, CEffect** ppEffect)
{
    *ppEffect = nullptr;
    void* pMemory = SND_fn_pAlloc(sizeof(T), 4);
    if (!pMemory)
        return 0;
    T* pEffect = new (pMemory) T(ulArgument);
    // The empty effect keeps its block inside the object, so it has no second allocation that
    // could fail.
    if constexpr (!std::is_same_v<T, SND_cl_EmptyEffect>) {
        if (!pEffect->IsMade()) {
            SND_fn_lDestroyPrivateEffect(ulArgument, pEffect);
            return 0;
        }
    }
    *ppEffect = pEffect;
    return 0;
}

}  // namespace

CEffect::~CEffect() = default;

// ---- the biquad ----

CBiquadFilter::CBiquadFilter(u32 ulArgument) : m_ulArgument(ulArgument)
{
    m_pBlock = static_cast<SND_st_BiquadBlock*>(SND_fn_pAlloc(sizeof(SND_st_BiquadBlock), 16));
    // A constructor cannot return an error, so the null block is the sign of failure; CreateEffect
    // checks for it through IsMade before handing the effect out.
    if (!m_pBlock)
        return;
    // Zeroing also clears the history, so the first samples are filtered as if silence came before
    // them.
    std::memset(m_pBlock, 0, sizeof *m_pBlock);
    m_pBlock->m_stHeader = {kSwitchedOnActive, SND_C_ulDSPBiquadKind, m_pBlock};
    m_pBlock->m_fGain = 1.0f;
}

CBiquadFilter::~CBiquadFilter()
{
    SND_fn_vFree(m_pBlock);
}

void SND_fn_vComputeLowPass(SND_st_BiquadBlock* pBlock, u32 ulFrequency, f32 fCutoff, f32 fGainDb)
{
    const f32 r = fCutoff / static_cast<f32>(ulFrequency);
    const f32 G = DbToGain(fGainDb);
    // Written as a negated comparison so that NaN and the infinite ratio from a frequency of 0
    // also switch the filter off. At 32000 Hz the limit is 15998 Hz, so a cutoff of 20000 is
    // bypassed there.
    if (!(r < kNyquistRatio) || (G == 1.0f && fCutoff >= kNoBandLimit)) {
        pBlock->m_stHeader.m_ulFlags &= ~SND_C_ulDSPCoefficientsActive;
        return;
    }
    pBlock->m_stHeader.m_ulFlags |= SND_C_ulDSPCoefficientsActive;
    // A second-order Butterworth low-pass by the bilinear transform; the square root of 2 sets its
    // damping. For a cutoff of 12000 Hz at 48000 Hz, r is 0.25 and C is 1, so a0 is about 0.293,
    // a1 0.586, b1 0 and b2 -0.172.
    const f32 C = 1.0f / std::tan(kPi * r);
    const f32 S = std::sqrt(2.0f);
    const f32 a0 = 1.0f / (C * C + S * C + 1.0f);
    pBlock->m_fA0 = a0;
    pBlock->m_fA1 = 2.0f * a0;
    pBlock->m_fA2 = a0;
    // The feedback terms carry their minus sign already, because SND_fn_vRunBiquad adds all five
    // products.
    pBlock->m_fB1 = -2.0f * a0 * (1.0f - C * C);
    pBlock->m_fB2 = -a0 * (C * C - S * C + 1.0f);
    pBlock->m_fGain = G;
}

void SND_fn_vComputeBandPass(SND_st_BiquadBlock* pBlock, u32 ulFrequency, f32 fBandwidth, f32 fCentre,
                             f32 fGainDb)
{
    const f32 fs = static_cast<f32>(ulFrequency);
    const f32 G = DbToGain(fGainDb);
    // Also true for a frequency of 0, which keeps the divisions by fs further down from being
    // reached.
    const bool bNoBandLimit = !(fBandwidth < kNyquistRatio * fs);
    // Bypass needs a gain of exactly 1; with any other gain the block must still run to apply it.
    if (G == 1.0f && (fBandwidth >= kNoBandLimit || bNoBandLimit)) {
        pBlock->m_stHeader.m_ulFlags &= ~SND_C_ulDSPCoefficientsActive;
        return;
    }
    pBlock->m_stHeader.m_ulFlags |= SND_C_ulDSPCoefficientsActive;
    pBlock->m_fGain = G;
    if (bNoBandLimit) {
        // The band reaches past half the frequency: only the gain is left.
        pBlock->m_fA0 = 1.0f;
        pBlock->m_fA1 = pBlock->m_fA2 = pBlock->m_fB1 = pBlock->m_fB2 = 0.0f;
        return;
    }
    // C comes from the bandwidth and K from the centre. With both at 12000 Hz and fs at 48000 Hz,
    // C is 1 and K about 0, so a0 is 0.5, a2 is -0.5 and both feedback terms vanish; a tone at the
    // centre passes with gain 1.
    const f32 C = 1.0f / std::tan(kPi * fBandwidth / fs);
    const f32 K = std::cos(6.2831855f * fCentre / fs);
    const f32 a0 = 1.0f / (C + 1.0f);
    pBlock->m_fA0 = a0;
    pBlock->m_fA1 = 0.0f;
    pBlock->m_fA2 = -a0;
    pBlock->m_fB1 = a0 * C * 2.0f * K;
    pBlock->m_fB2 = -a0 * (C - 1.0f);
}

void SND_fn_vRunBiquad(f32* pSamples, f32* pDestination, u32 ulFrameCount, u32 ulForm, SND_st_BiquadBlock* pBlock,
                       u32 ulChannel)
{
    if ((ulForm != 0 && ulForm != 2) || !pBlock || !pSamples || ulChannel >= SND_C_ulBiquadChannels)
        return;
    // Form 0 works in place and ignores pDestination; form 2 writes to pDestination.
    f32* pOut = ulForm == 0 ? pSamples : pDestination;
    if (!pOut)
        return;
    if ((pBlock->m_stHeader.m_ulFlags & kSwitchedOnActive) != kSwitchedOnActive) {
        // A bypassed filter must still deliver its samples when the output is separate. memmove
        // allows the two ranges to overlap. The history is not advanced.
        if (ulForm == 2 && pOut != pSamples)
            std::memmove(pOut, pSamples, ulFrameCount * sizeof(f32));
        return;
    }
    const f32 a0 = pBlock->m_fA0, a1 = pBlock->m_fA1, a2 = pBlock->m_fA2;
    const f32 b1 = pBlock->m_fB1, b2 = pBlock->m_fB2, g = pBlock->m_fGain;
    // Index 0 is the newest sample and index 1 the one before. The inputs are stored after the
    // gain, so a new gain does not rescale samples already taken in.
    f32 x1 = pBlock->m_afInput[ulChannel][0], x2 = pBlock->m_afInput[ulChannel][1];
    f32 y1 = pBlock->m_afOutput[ulChannel][0], y2 = pBlock->m_afOutput[ulChannel][1];
    u32 i = 0;
    // Four samples per round, each using the results just computed, so older values need no
    // shifting in between. With 10 frames this loop handles 8 and the next one the last 2. Adding
    // 4 to i avoids the unsigned wrap that subtracting it from a count below 4 would cause.
    for (; i + 4 <= ulFrameCount; i += 4) {
        const f32 x0 = pSamples[i] * g;
        const f32 y0 = a0 * x0 + a1 * x1 + a2 * x2 + b1 * y1 + b2 * y2;
        const f32 xa = pSamples[i + 1] * g;
        const f32 ya = a0 * xa + a1 * x0 + a2 * x1 + b1 * y0 + b2 * y1;
        const f32 xb = pSamples[i + 2] * g;
        const f32 yb = a0 * xb + a1 * xa + a2 * x0 + b1 * ya + b2 * y0;
        const f32 xc = pSamples[i + 3] * g;
        const f32 yc = a0 * xc + a1 * xb + a2 * xa + b1 * yb + b2 * ya;
        // Stored only after all four inputs are read, which keeps in-place processing correct.
        pOut[i] = y0;
        pOut[i + 1] = ya;
        pOut[i + 2] = yb;
        pOut[i + 3] = yc;
        x2 = xb;
        x1 = xc;
        y2 = yb;
        y1 = yc;
    }
    for (; i < ulFrameCount; ++i) {
        const f32 x = pSamples[i] * g;
        const f32 y = a0 * x + a1 * x1 + a2 * x2 + b1 * y1 + b2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        pOut[i] = y;
    }
    // Written back so the next buffer of this channel continues from here; losing it would cause a
    // jump at each buffer border.
    pBlock->m_afInput[ulChannel][0] = x1;
    pBlock->m_afInput[ulChannel][1] = x2;
    pBlock->m_afOutput[ulChannel][0] = y1;
    pBlock->m_afOutput[ulChannel][1] = y2;
}

// ---- the filters ----

s32 SND_cl_BiquadEffect::GetMode(s32* plMode)
{
    *plMode = 1;
    return 0;
}

void SND_cl_BiquadEffect::SetActive(bool bActive)
{
    SetActiveBit(&m_Filter.GetBlock()->m_stHeader, bActive);
}

s32 SND_cl_BiquadEffect::Accept(bool bSet)
{
    // A rejected value or an unknown parameter leaves the coefficients as they are, with no
    // recalculation.
    if (!bSet)
        return SND_C_lEffectFail;
    m_bDirty = true;
    return 0;
}

void SND_cl_BiquadEffect::Compute(u32 ulFrequency)
{
    if (!m_bDirty)
        return;
    ComputeCoefficients(ulFrequency);
    m_bDirty = false;
}

SND_st_DSPBlockHeader* SND_cl_BiquadEffect::GetDSPBlock(u32 ulFrequency)
{
    // The coefficients are brought up to date first, so the caller does not get a block that lags
    // behind the last SetParam.
    Compute(ulFrequency);
    return &m_Filter.GetBlock()->m_stHeader;
}

s32 SND_cl_BiquadEffect::Process(SND_st_FXBuffer* pBuffer)
{
    if (!pBuffer)
        return 0;
    Compute(pBuffer->m_ulFrequency);
    RunChannels(m_Filter.GetBlock(), pBuffer);
    return 0;
}

s32 SND_cl_LowPassEffect::SetParam(u8 ucParam, u8 ucValueType, const void* pValue)
{
    bool bSet = false;
    if (ucParam == E_Cutoff)
        bSet = SetInRange(ucValueType, pValue, 20.0f, 20000.0f, &m_fCutoff);
    else if (ucParam == E_Gain)
        bSet = SetInRange(ucValueType, pValue, -96.0f, 6.0f, &m_fGainDb);
    return Accept(bSet);
}

void SND_cl_LowPassEffect::ComputeCoefficients(u32 ulFrequency)
{
    SND_fn_vComputeLowPass(m_Filter.GetBlock(), ulFrequency, m_fCutoff, m_fGainDb);
}

s32 SND_cl_BandPassEffect::SetParam(u8 ucParam, u8 ucValueType, const void* pValue)
{
    bool bSet = false;
    if (ucParam == E_Centre)
        bSet = SetInRange(ucValueType, pValue, 20.0f, 20000.0f, &m_fCentre);
    else if (ucParam == E_Bandwidth)
        bSet = SetInRange(ucValueType, pValue, 40.0f, 20000.0f, &m_fBandwidth);
    else if (ucParam == E_Gain)
        bSet = SetInRange(ucValueType, pValue, -96.0f, 6.0f, &m_fGainDb);
    return Accept(bSet);
}

void SND_cl_BandPassEffect::ComputeCoefficients(u32 ulFrequency)
{
    SND_fn_vComputeBandPass(m_Filter.GetBlock(), ulFrequency, m_fBandwidth, m_fCentre, m_fGainDb);
}

// ---- occlusion filter ----

s32 SND_cl_OcclusionFilterEffect::SetParam(u8 ucParam, u8 ucValueType, const void* pValue)
{
    if (ucParam != E_Mode)
        return SND_cl_BandPassEffect::SetParam(ucParam, ucValueType, pValue);
    f32 fMode;
    // The mode must be a whole number from 0 to 3; NaN fails the range test and 1.5 fails the
    // comparison with its floor.
    if (!ReadValue(ucValueType, pValue, &fMode) || !(fMode >= 0.0f && fMode <= 3.0f) || fMode != std::floor(fMode))
        return SND_C_lEffectFail;
    m_ulMode = static_cast<u32>(fMode);
    // Bit 1 of the mode keeps the gain and bit 0 keeps the bandwidth; a cleared bit resets its
    // value to neutral. Mode 1 sets the gain to 0 dB and keeps the bandwidth. The reset happens
    // only here, so a gain or bandwidth set afterwards is still stored.
    if (!(m_ulMode & 2))
        m_fGainDb = 0.0f;
    if (!(m_ulMode & 1))
        m_fBandwidth = kNoBandLimit;
    m_bDirty = true;
    return 0;
}

s32 SND_cl_OcclusionFilterEffect::Process(SND_st_FXBuffer* pBuffer)
{
    // Modes 0 and 2 leave the samples untouched; modes 1 and 3 run the band-pass.
    if (!(m_ulMode & 1))
        return 0;
    return SND_cl_BiquadEffect::Process(pBuffer);
}

// ---- empty ----

// The empty effect has no parameter for its argument to set.
SND_cl_EmptyEffect::SND_cl_EmptyEffect(u32 /*ulArgument*/)
    : m_stBlock{kSwitchedOnActive, SND_C_ulDSPEmptyKind, nullptr}
{
    // The header points to itself, so a bytewise copy of this object would still refer to the old
    // one.
    m_stBlock.m_pBlock = &m_stBlock;
}

s32 SND_cl_EmptyEffect::GetMode(s32* plMode)
{
    *plMode = 1;
    return 0;
}

s32 SND_cl_EmptyEffect::SetParam(u8, u8, const void*)
{
    // Accepts everything, because a negative result would make CEffectPath::SetFXParams stop for
    // the whole path.
    return 0;
}

void SND_cl_EmptyEffect::SetActive(bool bActive)
{
    SetActiveBit(&m_stBlock, bActive);
}

SND_st_DSPBlockHeader* SND_cl_EmptyEffect::GetDSPBlock(u32)
{
    return &m_stBlock;
}

s32 SND_cl_EmptyEffect::Process(SND_st_FXBuffer*)
{
    return 0;
}

// ---- callbacks ----

s32 SND_fn_lCreateLowPassEffect(u32 ulArgument, CEffect** ppEffect)
{
    return CreateEffect<SND_cl_LowPassEffect>(ulArgument, ppEffect);
}

s32 SND_fn_lCreateBandPassEffect(u32 ulArgument, CEffect** ppEffect)
{
    return CreateEffect<SND_cl_BandPassEffect>(ulArgument, ppEffect);
}

s32 SND_fn_lCreateOcclusionFilterEffect(u32 ulArgument, CEffect** ppEffect)
{
    return CreateEffect<SND_cl_OcclusionFilterEffect>(ulArgument, ppEffect);
}

s32 SND_fn_lCreateEmptyEffect(u32 ulArgument, CEffect** ppEffect)
{
    return CreateEffect<SND_cl_EmptyEffect>(ulArgument, ppEffect);
}

s32 SND_fn_lDestroyPrivateEffect(u32, CEffect* pEffect)
{
    if (pEffect) {
        // Counterpart of the placement new in CreateEffect: the destructor is called by hand
        // before the memory goes back to its allocator.
        pEffect->~CEffect();
        SND_fn_vFree(pEffect);
    }
    return 0;
}
