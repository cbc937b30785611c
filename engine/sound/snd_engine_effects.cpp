/*
 * Implements two sound effects, a band-pass filter with a gate and a low-pass filter, and puts
 * them on the volume lines. Setters store a parameter and mark it dirty; the derived values are
 * computed later, in Process or GetDSPBlock, where the sample rate is known. Registration gives
 * both effects an id and joins them in one chain whose indices are kept in the sound context. The
 * line functions then set that chain on a line's object type and volumetric type, and switch and
 * tune its effects by index. The chain has to be set on a line before its effects can be tuned
 * there.
 */
#include "engine/sound/snd_engine_effects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_volume_lines.h"

namespace {

constexpr f32 kPi = 3.1415927f;
constexpr f32 kTwoPi = 6.2831855f;
// In Hz. With a gain of 0 dB, a bandwidth from here up turns the filter's coefficients off.
constexpr f32 kNoBandLimit = 20000.0f;

// The header ends up pointing at its own block. A state copied elsewhere therefore still points at
// the original until that pointer is set again, as GetDSPBlock does.
void MakeState(SND_st_DSPBlockHeader* pHeader, u32 ulKind)
{
    *pHeader = {SND_C_ulEngineStateMade, ulKind, pHeader};
}

void MakeFilter(SND_st_BiquadState* pState)
{
    // The clear comes first because it would also wipe the header and the gain written after it.
    std::memset(pState, 0, sizeof *pState);
    MakeState(&pState->m_stHeader, SND_C_ulEngineBiquadKind);
    pState->m_fGain = 1.0f;
}

// Touches the switch bit alone, so whether coefficients are active survives switching off and on.
void SetSwitchedOn(SND_st_DSPBlockHeader* pHeader, bool bOn)
{
    if (bOn)
        pHeader->m_ulFlags |= SND_C_ulDSPSwitchedOn;
    else
        pHeader->m_ulFlags &= ~SND_C_ulDSPSwitchedOn;
}

bool IsRunning(const SND_st_DSPBlockHeader& rHeader)
{
    // Compares against the whole mask: a state with only some of its bits set does not count as
    // running.
    return (rHeader.m_ulFlags & SND_C_ulEngineStateMade) == SND_C_ulEngineStateMade;
}

bool HasSamples(const SND_st_FXBuffer* pBuffer)
{
    return pBuffer && pBuffer->m_pSamples;
}

f32* ChannelSamples(const SND_st_FXBuffer* pBuffer, u32 ulChannel)
{
    // Channels lie one after the other, not interleaved: with 512 frames, channel 1 starts at
    // sample 512. The index is widened before the multiplication so that it cannot wrap at 32
    // bits.
    return pBuffer->m_pSamples + static_cast<size_t>(ulChannel) * pBuffer->m_ulFrameCount;
}

// The gate over one channel from the stored phase; a cycle is period + 1
// samples, and the phase is kept modulo the period for the next block.
void RunGate(SND_st_GateState* pGate, f32* pSamples, u32 ulCount)
{
    // The period must not be 0, as the last line divides by it; Process checks this before
    // calling. With period 4 and half period 2 the phase runs 0, 1, 2, 3, 4 and back to 0, so
    // silence mode mutes two samples and lets three through.
    const u32 ulHalf = pGate->m_ulHalfPeriod;
    const u32 ulPeriod = pGate->m_ulPeriod;
    const f32 fHalf = static_cast<f32>(ulHalf);
    u32 p = pGate->m_ulPhase;
    for (u32 i = 0; i < ulCount; ++i) {
        if (pGate->m_ulMode == SND_C_ulGateModeSilence) {
            if (p < ulHalf)
                pSamples[i] = 0.0f;
        } else {
            // The other mode mutes nothing: it divides by the half period and flips the sign in
            // the second part of the cycle. With a half period of 100, a sample of 0.5 becomes
            // 0.005 and later -0.005.
            const f32 fScaled = pSamples[i] / fHalf;
            pSamples[i] = p < ulHalf ? fScaled : -fScaled;
        }
        if (++p > ulPeriod)
            p = 0;
    }
    // A block can end with the phase equal to the period, which is stored as 0.
    pGate->m_ulPhase = p % ulPeriod;
}

// The mode comes as an integer from object types and as a float through
// the volumetric types' float-only parameters.
bool ReadMode(u8 ucValueType, const void* pValue, u32* pulMode)
{
    u32 ulMode = 0;
    if (ucValueType == SND_C_ucEffectValueFloat) {
        f32 fMode = 0.0f;
        std::memcpy(&fMode, pValue, sizeof fMode);
        // The test comes before the cast because converting a NaN or an out-of-range float to an
        // integer is undefined. A NaN differs from both values and is turned down here too.
        if (fMode != 0.0f && fMode != 1.0f)
            return false;
        ulMode = static_cast<u32>(fMode);
    } else {
        std::memcpy(&ulMode, pValue, sizeof ulMode);
    }
    // The output is written only after this check, so a refused mode leaves the one in use.
    if (ulMode != SND_C_ulGateModeSilence && ulMode != SND_C_ulGateModeSquare)
        return false;
    *pulMode = ulMode;
    return true;
}

// False for a value that is not a number; else the value clamped.
bool ReadClamped(const void* pValue, f32 fMin, f32 fMax, f32* pfField)
{
    f32 f = 0.0f;
    std::memcpy(&f, pValue, sizeof f);
    // Has to come before the clamp, which would hand a NaN straight through as all its comparisons
    // are false. Infinities are fine and end at a bound.
    if (std::isnan(f))
        return false;
    *pfField = std::clamp(f, fMin, fMax);
    return true;
}

}  // namespace

// ---- the filter ----

void SND_fn_vComputeEqFilter(SND_st_BiquadState* pState, u32 ulFrequency, f32 fBandwidth, f32 fCentre, f32 fGainDb)
{
    // The rate must not be 0; both callers of the effect's update are held off until it is known.
    // At 48000 Hz with bandwidth and centre both 12000, C is 1 and D about 0, which gives A0 0.5,
    // A2 -0.5 and B1 and B2 about 0.
    const f32 fs = static_cast<f32>(ulFrequency);
    const f32 C = 1.0f / std::tan(kPi * fBandwidth / fs);
    const f32 D = 2.0f * std::cos(kTwoPi * fCentre / fs);
    // Decibels to a linear factor: 20 dB gives 10, 0 dB gives exactly 1, which the next test
    // relies on.
    const f32 g = std::pow(10.0f, fGainDb * 0.05f);
    if (g == 1.0f && fBandwidth >= kNoBandLimit) {
        // Just the flag is dropped; the old coefficients stay in the state until the next full
        // computation.
        pState->m_stHeader.m_ulFlags &= ~SND_C_ulDSPCoefficientsActive;
        return;
    }
    pState->m_stHeader.m_ulFlags |= SND_C_ulDSPCoefficientsActive;
    const f32 a0 = 1.0f / (C + 1.0f);
    pState->m_fA0 = a0;
    pState->m_fA1 = 0.0f;
    // A0, A1 and A2 add up to 0, so a constant signal is filtered out.
    pState->m_fA2 = -a0;
    pState->m_fB1 = a0 * D * C;
    pState->m_fB2 = -(C - 1.0f) * a0;
    pState->m_fGain = g;
}

void SND_fn_vFilterChannel(SND_st_BiquadState* pState, u32 ulChannel, f32* pSamples, u32 ulCount)
{
    // The state has history for a fixed number of channels. Samples of channels beyond it are left
    // as they came, neither filtered nor clamped.
    if (!IsRunning(pState->m_stHeader) || ulChannel >= SND_C_ulBiquadChannels)
        return;
    // The sound engine's biquad keeps its history unclamped; only what is
    // heard is clamped.
    SND_fn_vRunBiquad(pSamples, nullptr, ulCount, 0, pState, ulChannel);
    for (u32 i = 0; i < ulCount; ++i)
        pSamples[i] = std::clamp(pSamples[i], -1.0f, 1.0f);
}

// ---- band-pass and gate ----

SND_cl_EqFilterEffect::SND_cl_EqFilterEffect()
{
    // There are two sets of state: m_stFilter and m_stGate are the ones that parameters and
    // Process work on, while m_stBlock is a copy for GetDSPBlock to hand out. The headers are made
    // after the clears, which would erase them.
    MakeFilter(&m_stFilter);
    std::memset(&m_stGate, 0, sizeof m_stGate);
    MakeState(&m_stGate.m_stHeader, SND_C_ulEngineGateKind);
    std::memset(&m_stBlock, 0, sizeof m_stBlock);
    MakeState(&m_stBlock.m_stHeader, SND_C_ulEngineEqFilterKind);
    MakeFilter(&m_stBlock.m_stFilter);
    MakeState(&m_stBlock.m_stGate.m_stHeader, SND_C_ulEngineGateKind);
}

s32 SND_cl_EqFilterEffect::GetMode(s32* plVersion)
{
    *plVersion = 1;
    return 0;
}

// Fails for a null value, an unknown parameter or a value its reader refuses; the stored value
// then stays. Numbers out of range are clamped and count as set, so a centre of 30000 is kept as
// 20000.
s32 SND_cl_EqFilterEffect::SetParam(u8 ucParam, u8 ucValueType, const void* pValue)
{
    if (!pValue)
        return SND_C_lEffectFail;
    bool bSet = false;
    switch (ucParam) {
    case E_GateFrequency:
        bSet = ReadClamped(pValue, 1.0f, 24000.0f, &m_fGateFrequency);
        // Or-ing leaves an earlier pending change marked when this value is refused.
        m_ulGateDirty |= bSet;
        break;
    case E_GateMode:
        // Needs no dirty mark: RunGate reads the mode directly and nothing is derived from it.
        bSet = ReadMode(ucValueType, pValue, &m_stGate.m_ulMode);
        break;
    case E_Centre:
        bSet = ReadClamped(pValue, 20.0f, 20000.0f, &m_fCentre);
        m_ulFilterDirty |= bSet;
        break;
    case E_Bandwidth:
        bSet = ReadClamped(pValue, 40.0f, 20000.0f, &m_fBandwidth);
        m_ulFilterDirty |= bSet;
        break;
    default:
        break;
    }
    return bSet ? 0 : SND_C_lEffectFail;
}

void SND_cl_EqFilterEffect::SetActive(bool bActive)
{
    SetSwitchedOn(&m_stFilter.m_stHeader, bActive);
    SetSwitchedOn(&m_stGate.m_stHeader, bActive);
}

void SND_cl_EqFilterEffect::UpdateFilter(u32 ulFrequency)
{
    // With no rate yet the dirty mark stays, so the work is done at the first call that brings
    // one.
    if (!m_ulFilterDirty || ulFrequency == 0)
        return;
    SND_fn_vComputeEqFilter(&m_stFilter, ulFrequency, m_fBandwidth, m_fCentre, m_fGainDb);
    m_ulFilterDirty = 0;
}

void SND_cl_EqFilterEffect::UpdateGate(u32 ulFrequency)
{
    if (!m_ulGateDirty || ulFrequency == 0)
        return;
    const u32 ulOld = m_stGate.m_ulPeriod;
    // The cast drops the fraction: 48000 Hz over a gate of 440 Hz gives a period of 109 and a half
    // period of 54. The lower bound keeps high gate frequencies from making the period too short.
    const u32 ulPeriod = std::max(static_cast<u32>(static_cast<f32>(ulFrequency) / m_fGateFrequency),
                                  SND_C_ulGateMinPeriod);
    // Keeps the gate at the same point of its cycle when the length changes: phase 25 of 100
    // becomes 50 of 200. Without an old period there is nothing to scale, and the division would
    // be by 0.
    if (m_stGate.m_ulPhase != 0 && ulOld != 0)
        m_stGate.m_ulPhase = static_cast<u32>(static_cast<f32>(ulPeriod) *
                                              (static_cast<f32>(m_stGate.m_ulPhase) / static_cast<f32>(ulOld)));
    m_stGate.m_ulPeriod = ulPeriod;
    m_stGate.m_ulHalfPeriod = ulPeriod / 2;
    m_ulGateDirty = 0;
}

SND_st_DSPBlockHeader* SND_cl_EqFilterEffect::GetDSPBlock(u32 ulFrequency)
{
    // The update has to run before the copy, or the block would carry the old coefficients.
    UpdateFilter(ulFrequency);
    m_stBlock.m_stFilter = m_stFilter;
    // The copy brought along the pointer to m_stFilter, so it is turned to the copy itself. The
    // gate below needs the same.
    m_stBlock.m_stFilter.m_stHeader.m_pBlock = &m_stBlock.m_stFilter;
    UpdateGate(ulFrequency);
    m_stBlock.m_stGate = m_stGate;
    m_stBlock.m_stGate.m_stHeader.m_pBlock = &m_stBlock.m_stGate;
    // The block belongs to the effect and is overwritten by the next call.
    return &m_stBlock.m_stHeader;
}

s32 SND_cl_EqFilterEffect::Process(SND_st_FXBuffer* pBuffer)
{
    if (!HasSamples(pBuffer))
        return 0;
    // The filter runs over all channels before the gate, so the gate works on samples already
    // filtered and clamped.
    UpdateFilter(pBuffer->m_ulFrequency);
    for (u32 c = 0; c < pBuffer->m_ucChannels; ++c)
        SND_fn_vFilterChannel(&m_stFilter, c, ChannelSamples(pBuffer, c), pBuffer->m_ulFrameCount);
    UpdateGate(pBuffer->m_ulFrequency);
    // The period can still be 0 when no rate has come in, and RunGate would divide by it.
    if (!IsRunning(m_stGate.m_stHeader) || m_stGate.m_ulPeriod == 0)
        return 0;
    // The channels of a block are the same stretch of time: each runs the
    // gate from the block's phase. Carried from one channel to the next, the
    // phase would run as many times too fast as there are channels, each
    // channel gated at another time.
    const u32 ulStart = m_stGate.m_ulPhase;
    for (u32 c = 0; c < pBuffer->m_ucChannels; ++c) {
        // All channels have the same frame count and so end on the same phase; the one left by the
        // last channel is right for the next block.
        m_stGate.m_ulPhase = ulStart;
        RunGate(&m_stGate, ChannelSamples(pBuffer, c), pBuffer->m_ulFrameCount);
    }
    return 0;
}

// ---- low-pass ----

SND_cl_LowPassFilterEffect::SND_cl_LowPassFilterEffect()
{
    MakeFilter(&m_stFilter);
}

s32 SND_cl_LowPassFilterEffect::GetMode(s32* plVersion)
{
    // The caller's version is checked here and left as it is: 1 gives success, any other value
    // fails.
    return *plVersion == 1 ? 0 : SND_C_lEffectFail;
}

s32 SND_cl_LowPassFilterEffect::SetParam(u8 ucParam, u8, const void* pValue)
{
    f32 f = 0.0f;
    if (!pValue || ucParam != E_Cutoff)
        return SND_C_lEffectFail;
    std::memcpy(&f, pValue, sizeof f);
    // Out-of-range cutoffs are refused, not clamped as in the other effect: 30000 fails and the
    // old cutoff stays. The negated form also turns down a NaN, for which both comparisons are
    // false.
    if (!(f >= 1.0f && f <= 24000.0f))
        return SND_C_lEffectFail;
    m_fCutoff = f;
    m_ulDirty = 1;
    return 0;
}

void SND_cl_LowPassFilterEffect::SetActive(bool bActive)
{
    SetSwitchedOn(&m_stFilter.m_stHeader, bActive);
}

void SND_cl_LowPassFilterEffect::UpdateFilter(u32 ulFrequency)
{
    if (!m_ulDirty || ulFrequency == 0)
        return;
    SND_fn_vComputeLowPass(&m_stFilter, ulFrequency, m_fCutoff, m_fGainDb);
    m_ulDirty = 0;
}

SND_st_DSPBlockHeader* SND_cl_LowPassFilterEffect::GetDSPBlock(u32 ulFrequency)
{
    UpdateFilter(ulFrequency);
    // This hands out the live state that Process also uses, not a copy, so its own block pointer
    // is already right.
    return &m_stFilter.m_stHeader;
}

s32 SND_cl_LowPassFilterEffect::Process(SND_st_FXBuffer* pBuffer)
{
    if (!HasSamples(pBuffer))
        return 0;
    UpdateFilter(pBuffer->m_ulFrequency);
    for (u32 c = 0; c < pBuffer->m_ucChannels; ++c)
        SND_fn_vFilterChannel(&m_stFilter, c, ChannelSamples(pBuffer, c), pBuffer->m_ulFrameCount);
    return 0;
}

// ---- registry callbacks ----

namespace {

// The sound engine's allocation takes the core library's use when nobody
// took it yet.
template <class T>
s32 MakeEffect(CEffect** ppEffect)
{
    if (!ppEffect)
        return SND_C_lEffectFail;
    // The object is built in memory from the sound engine's allocator, so it must go back through
    // the destroy callback and not through delete. When memory runs out the caller gets a null
    // effect and a failure.
    void* p = SND_fn_pAlloc(sizeof(T), alignof(T));
    *ppEffect = p ? new (p) T() : nullptr;
    return p ? 0 : SND_C_lEffectFail;
}

}  // namespace

s32 SND_fn_lCreateEqFilterEffect(u32, CEffect** ppEffect)
{
    return MakeEffect<SND_cl_EqFilterEffect>(ppEffect);
}

s32 SND_fn_lCreateLowPassFilterEffect(u32, CEffect** ppEffect)
{
    return MakeEffect<SND_cl_LowPassFilterEffect>(ppEffect);
}

s32 SND_fn_lDestroyEngineEffect(u32 ulArgument, CEffect* pEffect)
{
    return SND_fn_lDestroyPrivateEffect(ulArgument, pEffect);
}

// ---- registration ----

bool SND_fn_bRegisterEngineEffects(SND_st_SoundContext* c)
{
    // Needs the sound engine initialised. A repeated call returns true and registers nothing
    // again.
    if (!c || !c->m_ucStarted)
        return false;
    if (c->m_ucEffectsRegistered)
        return true;
    const SND_st_EffectCallbacks stEq = {&SND_fn_lCreateEqFilterEffect, &SND_fn_lDestroyEngineEffect};
    const SND_st_EffectCallbacks stLowPass = {&SND_fn_lCreateLowPassFilterEffect, &SND_fn_lDestroyEngineEffect};
    u32 ulEq = 0, ulLowPass = 0;
    if (SND_fn_lRegisterEffect(&stEq, &ulEq) < 0)
        return false;
    if (SND_fn_lRegisterEffect(&stLowPass, &ulLowPass) < 0) {
        // Each failure takes back what was registered before it, so no id stays behind without its
        // chain.
        SND_fn_lUnregisterEffect(ulEq);
        return false;
    }
    const SND_st_EffectChainEntry stEqEntry = {ulEq, 0};
    const SND_st_EffectChainEntry stLowPassEntry = {ulLowPass, 0};
    // The order here decides the effects' indices in the chain, stored below as 0 and 1. Change
    // both together.
    const SND_st_EffectChainEntry* apEntries[] = {&stEqEntry, &stLowPassEntry};
    VUSKFXCHAINHANDLE hChain = nullptr;
    // The size is in bytes, not entries: two pointers make 16 on a 64-bit build.
    if (SND_fn_lCreateEffectChain(sizeof apEntries, apEntries, &hChain) < 0 || !hChain) {
        SND_fn_lUnregisterEffect(ulEq);
        SND_fn_lUnregisterEffect(ulLowPass);
        c->m_pstEffectChain = nullptr;
        return false;
    }
    // Ids, indices and the registered mark are stored only now that every step has worked, so the
    // line functions do not see a half-made chain.
    c->m_ulEqFilterEffectId = ulEq;
    c->m_ulLowPassEffectId = ulLowPass;
    c->m_pstEffectChain = hChain;
    c->m_ucEqFilterIndex = 0;
    c->m_ucLowPassIndex = 1;
    c->m_ucEffectsRegistered = 1;
    return true;
}

void SND_fn_vUnregisterEngineEffects(SND_st_SoundContext* c)
{
    if (!c || !c->m_ucEffectsRegistered)
        return;
    // The sound engine's stop has let its lock and memory go: no mixer runs
    // any more, and the frees need the memory hooks held.
    Init();
    // The chain goes before the effects its entries refer to.
    DestroyEffectChain(&c->m_pstEffectChain);
    CEffectManager::GetInstance().UnregisterEffect(c->m_ulEqFilterEffectId);
    CEffectManager::GetInstance().UnregisterEffect(c->m_ulLowPassEffectId);
    Uninit();
    c->m_pstEffectChain = nullptr;
    c->m_ucEffectsRegistered = 0;
}

// ---- per line ----

namespace {

SND_st_VolumeLine* EffectLine(const SND_st_SoundContext* c, u8 ucLine)
{
    SND_st_VolumeLines* p = g_pstVolumeLines;
    // Tests the line against both the count in use and the size of the table, so a bad line number
    // gives null instead of a read past the end.
    if (!c || !c->m_ucEffectsRegistered || !p || ucLine >= p->m_ucLineCount || ucLine >= SND_C_ulVolumeLineCount)
        return nullptr;
    return &p->m_astLines[ucLine];
}

// The tuning forms also need the sound engine running and a chain.
SND_st_VolumeLine* TunedLine(const SND_st_SoundContext* c, u8 ucLine)
{
    return c && c->m_ucStarted && c->m_pstEffectChain ? EffectLine(c, ucLine) : nullptr;
}

SND_tdhVolumetricType VolumetricOf(const SND_st_VolumeLine* l)
{
    return static_cast<SND_tdhVolumetricType>(l->m_hVolumetricType);
}

void SetActiveOnBoth(const SND_st_VolumeLine* l, u8 ucEffect, bool bOn)
{
    // A line has an object type and a volumetric type, each with its own effect state. Changing
    // just one would let the two differ.
    SND_fn_lSetObjectTypeEffectActive(l->m_hObjectType, ucEffect, static_cast<u8>(bOn));
    SND_fn_lSetVolumetricTypeEffectActive(VolumetricOf(l), ucEffect, bOn);
}

void SetFloatOnBoth(const SND_st_VolumeLine* l, u8 ucEffect, u8 ucParam, f32 fValue)
{
    // The float travels as its bit pattern in an integer field, 1.0 as 0x3F800000, and the type
    // mark tells the effect how to read it. A numeric cast would deliver 1 instead.
    const SND_st_EffectParamArg stValue = {std::bit_cast<u32>(fValue), SND_C_ucEffectValueFloat};
    SND_fn_lSetObjectTypeEffectParam(l->m_hObjectType, ucEffect, ucParam, stValue);
    SND_fn_lSetVolumetricTypeEffectParam(VolumetricOf(l), ucEffect, ucParam, fValue);
}

// The lines whose effect word of the index is 0.
template <class Fn>
void ForLinesWithWord(u32 ulWord, Fn&& fn)
{
    const SND_st_VolumeLines* p = g_pstVolumeLines;
    // Words arrive from scripts as signed numbers cast to unsigned, so -1 becomes a huge index and
    // is refused here.
    if (!p || ulWord >= SND_C_ulLineEffectWords)
        return;
    for (u32 i = 0; i < p->m_ucLineCount && i < SND_C_ulVolumeLineCount; ++i)
        if (p->m_astLines[i].m_aulEffectWords[ulWord] == 0)
            fn(static_cast<u8>(i));
}

}  // namespace

void SND_fn_vSetLineEffectChain(u8 ucLine, SND_st_SoundContext* c)
{
    const SND_st_VolumeLine* l = EffectLine(c, ucLine);
    const SND_st_EffectChain* pChain = l ? c->m_pstEffectChain : nullptr;
    if (!pChain)
        return;
    sndCUIntArray aulIds;
    SND_st_EffectChainDescription stDescription;
    // All three arrays get their size before anything is set, so running out of memory leaves the
    // line as it was.
    if (!aulIds.Resize(pChain->m_ulCount) || !stDescription.m_aChain.Resize(pChain->m_ulCount) ||
        !stDescription.m_aParams.Resize(pChain->m_ulCount))
        return;
    // Entries that the volumetric type takes switched off.
    for (u32 i = 0; i < pChain->m_ulCount; ++i) {
        // The object type takes bare ids, the volumetric type whole entries; both are filled in
        // the same order so that one index means the same effect in both.
        aulIds[i] = pChain->m_ppEntries[i]->m_ulEffectId;
        stDescription.m_aChain[i] = pChain->m_ppEntries[i];
        stDescription.m_aParams[i] = {0, nullptr};
    }
    SND_fn_lSetObjectTypeEffectChain(l->m_hObjectType, aulIds);
    if (SND_fn_lSetVolumetricTypeEffectChain(VolumetricOf(l), &stDescription) < 0)
        return;
    // The ids carry no on or off state, so the object type's two effects are switched off by hand
    // to match the volumetric side.
    SND_fn_lSetObjectTypeEffectActive(l->m_hObjectType, c->m_ucEqFilterIndex, 0);
    SND_fn_lSetObjectTypeEffectActive(l->m_hObjectType, c->m_ucLowPassIndex, 0);
}

s32 SND_fn_lSetLineEqFilter(u8 ucLine, SND_st_SoundContext* c, u8 ucOn, u32 ulMode, f32 fGateFrequency, f32 fCentre,
                            f32 fBandwidth)
{
    // The result is 0 in every case, also when the line cannot be tuned, so it does not tell
    // whether anything was set.
    const SND_st_VolumeLine* l = TunedLine(c, ucLine);
    if (!l)
        return 0;
    const u8 e = c->m_ucEqFilterIndex;
    SetActiveOnBoth(l, e, ucOn != 0);
    // Switching off leaves the parameters alone; switching on sends all of them again.
    if (!ucOn)
        return 0;
    SetFloatOnBoth(l, e, SND_cl_EqFilterEffect::E_GateFrequency, fGateFrequency);
    // The mode goes out in two forms, as an integer to the object type and as a float to the
    // volumetric type, whose setter takes floats only. ReadMode accepts both.
    SND_fn_lSetObjectTypeEffectParam(l->m_hObjectType, e, SND_cl_EqFilterEffect::E_GateMode,
                                     SND_st_EffectParamArg{ulMode, SND_C_ucEffectValueInteger});
    SND_fn_lSetVolumetricTypeEffectParam(VolumetricOf(l), e, SND_cl_EqFilterEffect::E_GateMode,
                                         static_cast<f32>(ulMode));
    SetFloatOnBoth(l, e, SND_cl_EqFilterEffect::E_Centre, fCentre);
    SetFloatOnBoth(l, e, SND_cl_EqFilterEffect::E_Bandwidth, fBandwidth);
    return 0;
}

s32 SND_fn_lSetLineLowPassFilter(u8 ucLine, SND_st_SoundContext* c, u8 ucOn, f32 fCutoff)
{
    const SND_st_VolumeLine* l = TunedLine(c, ucLine);
    if (!l)
        return 0;
    SetActiveOnBoth(l, c->m_ucLowPassIndex, ucOn != 0);
    if (ucOn)
        SetFloatOnBoth(l, c->m_ucLowPassIndex, SND_cl_LowPassFilterEffect::E_Cutoff, fCutoff);
    return 0;
}

void SND_fn_vSetEffectChainOnLines(u32 ulWord, SND_st_SoundContext* c)
{
    // Lines whose word is not 0 are passed over, here and in the two functions below.
    ForLinesWithWord(ulWord, [c](u8 ucLine) { SND_fn_vSetLineEffectChain(ucLine, c); });
}

void SND_fn_vSetEqFilterOnLines(u32 ulWord, SND_st_SoundContext* c, u8 ucOn, u32 ulMode, f32 fGateFrequency,
                                f32 fCentre, f32 fBandwidth)
{
    ForLinesWithWord(ulWord, [&](u8 ucLine) {
        SND_fn_lSetLineEqFilter(ucLine, c, ucOn, ulMode, fGateFrequency, fCentre, fBandwidth);
    });
}

void SND_fn_vSetLowPassOnLines(u32 ulWord, SND_st_SoundContext* c, u8 ucOn, f32 fCutoff)
{
    ForLinesWithWord(ulWord, [&](u8 ucLine) { SND_fn_lSetLineLowPassFilter(ucLine, c, ucOn, fCutoff); });
}

// ---- the scripts' forms, on the one context ----

void SND_fn_vSetEffectAOnLines(s32 lWord, bool bOn, f32 fGateFrequency, s32 lMode, f32 fCentre, f32 fBandwidth)
{
    // The scripts give the gate frequency before the mode, the inner function takes them the other
    // way round. Before the context exists the call does nothing, as the line lookup turns down a
    // null one.
    SND_fn_vSetEqFilterOnLines(static_cast<u32>(lWord), g_pstSoundContext, bOn, static_cast<u32>(lMode),
                               fGateFrequency, fCentre, fBandwidth);
}

s32 SND_fn_lSetLineEffectA(u8 ucLine, bool bOn, f32 fGateFrequency, s32 lMode, f32 fCentre, f32 fBandwidth)
{
    return SND_fn_lSetLineEqFilter(ucLine, g_pstSoundContext, bOn, static_cast<u32>(lMode), fGateFrequency, fCentre,
                                   fBandwidth);
}

s32 SND_fn_lSetLineEffectB(u8 ucLine, bool bOn, f32 fCutoff)
{
    return SND_fn_lSetLineLowPassFilter(ucLine, g_pstSoundContext, bOn, fCutoff);
}

void SND_fn_vApplyEffectChain(u8 ucLine)
{
    SND_fn_vSetLineEffectChain(ucLine, g_pstSoundContext);
}

void SND_fn_vApplyEffectChainToLines(s32 lWord)
{
    SND_fn_vSetEffectChainOnLines(static_cast<u32>(lWord), g_pstSoundContext);
}

void SND_fn_vSetEffectBOnLines(s32 lWord, bool bOn, f32 fCutoff)
{
    SND_fn_vSetLowPassOnLines(static_cast<u32>(lWord), g_pstSoundContext, bOn, fCutoff);
}
