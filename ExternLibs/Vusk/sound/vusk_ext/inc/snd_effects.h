#pragma once
// The effect interface that the engine's, the game's and the sound engine's
// own effects implement, and the sound engine's own filters: a second-order
// low-pass and band-pass with output gain, the occlusion band filter of the
// effect host and an empty effect. They run in place on planar float buffers.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_manager.h"

// The buffer an effect processes: channel i's frames start at i x frames.
struct SND_st_FXBuffer {
    u8 m_ucForm;  // 0
    u8 m_ucChannels;
    u32 m_ulFrequency;
    u32 m_ulFrameCount;
    f32* m_pSamples;
};

// DSP block flags and kinds.
enum : u32 {
    SND_C_ulDSPCoefficientsActive = 0x01,
    SND_C_ulDSPSwitchedOn = 0x10,
    SND_C_ulDSPBiquadKind = 0x10001,
    SND_C_ulDSPEmptyKind = 0x10002,
};
constexpr u32 SND_C_ulBiquadChannels = 8;

struct SND_st_DSPBlockHeader {
    u32 m_ulFlags;
    u32 m_ulKind;
    void* m_pBlock;  // the block itself
};

struct SND_st_BiquadBlock {
    SND_st_DSPBlockHeader m_stHeader;
    f32 m_fA0;
    f32 m_fA1;
    f32 m_fA2;
    f32 m_fB1;  // feedback, stored with the sign it is added with
    f32 m_fB2;
    f32 m_fGain;
    f32 m_afInput[SND_C_ulBiquadChannels][2];   // x1, x2
    f32 m_afOutput[SND_C_ulBiquadChannels][2];  // y1, y2
};

// Parameter value types.
enum : u8 {
    SND_C_ucEffectValueFloat = 1,
    SND_C_ucEffectValueInteger = 2,
};

class CEffect {
public:
    CEffect() = default;
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    // 0: the buffer form wanted (1: planar float, in place).
    virtual s32 GetMode(s32* plMode) = 0;
    // 1: 0, or 0x80004005 with nothing changed.
    virtual s32 SetParam(u8 ucParam, u8 ucValueType, const void* pValue) = 0;
    // 2
    virtual void SetActive(bool bActive) = 0;
    // 3: coefficients recomputed first for that frequency when a parameter
    // changed.
    virtual SND_st_DSPBlockHeader* GetDSPBlock(u32 ulFrequency) = 0;
    // 4: in place.
    virtual s32 Process(SND_st_FXBuffer* pBuffer) = 0;
    // 5
    virtual ~CEffect();
};

// One biquad block; the history lives in it across buffers and parameter
// changes.
class CBiquadFilter {
public:
    explicit CBiquadFilter(u32 ulArgument);
    virtual ~CBiquadFilter();
    CBiquadFilter(const CBiquadFilter&) = delete;
    CBiquadFilter& operator=(const CBiquadFilter&) = delete;

    // Null when the block could not be had.
    SND_st_BiquadBlock* GetBlock() const { return m_pBlock; }
    u32 GetArgument() const { return m_ulArgument; }

private:
    SND_st_BiquadBlock* m_pBlock;
    u32 m_ulArgument;
};

// Bypasses (clears bit 0x01) at or above 0.4999375 of the frequency and at
// 0 dB with a cutoff of 20000 Hz or more.
void SND_fn_vComputeLowPass(SND_st_BiquadBlock* pBlock, u32 ulFrequency, f32 fCutoff, f32 fGainDb);
// A bandwidth at or above 0.4999375 of the frequency sets no band limit: the
// block only applies the gain (and is bypassed at 0 dB).
void SND_fn_vComputeBandPass(SND_st_BiquadBlock* pBlock, u32 ulFrequency, f32 fBandwidth, f32 fCentre,
                             f32 fGainDb);
// Forms: 0 in place, 2 into the destination; any other does nothing. Runs
// only with both bits 0x11 set; otherwise form 2 copies.
void SND_fn_vRunBiquad(f32* pSamples, f32* pDestination, u32 ulFrameCount, u32 ulForm, SND_st_BiquadBlock* pBlock,
                       u32 ulChannel);

// What the filter effects share: the biquad, recomputed for the buffer's
// frequency when a parameter changed.
class SND_cl_BiquadEffect : public CEffect {
public:
    explicit SND_cl_BiquadEffect(u32 ulArgument) : m_Filter(ulArgument) {}
    s32 GetMode(s32* plMode) override;
    void SetActive(bool bActive) override;
    SND_st_DSPBlockHeader* GetDSPBlock(u32 ulFrequency) override;
    s32 Process(SND_st_FXBuffer* pBuffer) override;
    bool IsMade() const { return m_Filter.GetBlock() != nullptr; }

protected:
    virtual void ComputeCoefficients(u32 ulFrequency) = 0;
    void Compute(u32 ulFrequency);
    // The answer of SetParam: a stored value marks the coefficients stale.
    s32 Accept(bool bSet);

    CBiquadFilter m_Filter;
    bool m_bDirty = true;
};

class SND_cl_LowPassEffect : public SND_cl_BiquadEffect {
public:
    enum : u8 { E_Cutoff = 0, E_Gain = 1 };
    explicit SND_cl_LowPassEffect(u32 ulArgument) : SND_cl_BiquadEffect(ulArgument) {}
    s32 SetParam(u8 ucParam, u8 ucValueType, const void* pValue) override;
    f32 GetCutoff() const { return m_fCutoff; }

private:
    void ComputeCoefficients(u32 ulFrequency) override;

    f32 m_fCutoff = 20000.0f;
    f32 m_fGainDb = 0.0f;
};

class SND_cl_BandPassEffect : public SND_cl_BiquadEffect {
public:
    enum : u8 { E_Centre = 0, E_Bandwidth = 1, E_Gain = 2 };
    explicit SND_cl_BandPassEffect(u32 ulArgument) : SND_cl_BiquadEffect(ulArgument) {}
    s32 SetParam(u8 ucParam, u8 ucValueType, const void* pValue) override;
    f32 GetBandwidth() const { return m_fBandwidth; }
    f32 GetGainDb() const { return m_fGainDb; }

protected:
    void ComputeCoefficients(u32 ulFrequency) override;

    f32 m_fCentre = 20000.0f;
    f32 m_fBandwidth = 20000.0f;
    f32 m_fGainDb = 0.0f;
};

// The band-pass with a mode word: bit 0 filters, bit 1 keeps the gain.
class SND_cl_OcclusionFilterEffect : public SND_cl_BandPassEffect {
public:
    enum : u8 { E_Mode = 3 };
    explicit SND_cl_OcclusionFilterEffect(u32 ulArgument) : SND_cl_BandPassEffect(ulArgument) {}
    s32 SetParam(u8 ucParam, u8 ucValueType, const void* pValue) override;
    s32 Process(SND_st_FXBuffer* pBuffer) override;
    u32 GetFilterMode() const { return m_ulMode; }

private:
    u32 m_ulMode = 0;
};

class SND_cl_EmptyEffect : public CEffect {
public:
    explicit SND_cl_EmptyEffect(u32 ulArgument);
    s32 GetMode(s32* plMode) override;
    s32 SetParam(u8 ucParam, u8 ucValueType, const void* pValue) override;
    void SetActive(bool bActive) override;
    SND_st_DSPBlockHeader* GetDSPBlock(u32 ulFrequency) override;
    s32 Process(SND_st_FXBuffer* pBuffer) override;

private:
    SND_st_DSPBlockHeader m_stBlock;
};

// Creation callbacks of the registry: 0 and the effect, null when out of
// memory.
s32 SND_fn_lCreateLowPassEffect(u32 ulArgument, CEffect** ppEffect);
s32 SND_fn_lCreateBandPassEffect(u32 ulArgument, CEffect** ppEffect);
s32 SND_fn_lCreateOcclusionFilterEffect(u32 ulArgument, CEffect** ppEffect);
s32 SND_fn_lCreateEmptyEffect(u32 ulArgument, CEffect** ppEffect);
// The destruction callback they share: destructor, then the memory.
s32 SND_fn_lDestroyPrivateEffect(u32 ulArgument, CEffect* pEffect);
