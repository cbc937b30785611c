#pragma once
// The engine's own effects for the sound engine's effect chains: a band-pass
// filter followed by a periodic gate, and a second-order low-pass. Both are
// registered with the sound engine's effect registry at sound start and
// after a context reset, put in one chain that scripts give to volume lines,
// and switched and tuned per line on the line's object type and volumetric
// type alike. Processing runs on the mixer thread: nothing there allocates.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effects.h"
#include "trov/core/trov_types.h"

struct SND_st_SoundContext;

// Kind words of the engine's state blocks (the sound engine's own are 0x1000x).
constexpr u32 SND_C_ulEngineBiquadKind = 0x20001;
constexpr u32 SND_C_ulEngineGateKind = 0x20002;
constexpr u32 SND_C_ulEngineEqFilterKind = 0x20003;
// Made switched on and active.
constexpr u32 SND_C_ulEngineStateMade = SND_C_ulDSPSwitchedOn | SND_C_ulDSPCoefficientsActive;

// The filter state both effects share: coefficients, input gain and the
// history of eight channels; channels beyond them pass unfiltered.
using SND_st_BiquadState = SND_st_BiquadBlock;

constexpr u32 SND_C_ulGateModeSilence = 0;  // 0 for the first half of each cycle
constexpr u32 SND_C_ulGateModeSquare = 1;   // +x / half, then -x / half
// A period under two samples would leave no half period to divide by.
constexpr u32 SND_C_ulGateMinPeriod = 2;

struct SND_st_GateState {
    SND_st_DSPBlockHeader m_stHeader;
    u32 m_ulMode;
    u32 m_ulPhase;   // sample counter within the cycle
    u32 m_ulPeriod;  // samples; 0 until first computed
    u32 m_ulHalfPeriod;
};

// What the band-pass answers to prepare: copies of its two states.
struct SND_st_EqFilterStateBlock {
    SND_st_DSPBlockHeader m_stHeader;
    SND_st_BiquadState m_stFilter;
    SND_st_GateState m_stGate;
};

// Band-pass (off while its bandwidth is 20000 Hz or more) then gate.
class SND_cl_EqFilterEffect : public CEffect {
public:
    enum : u8 { E_GateFrequency = 0, E_GateMode = 1, E_Centre = 2, E_Bandwidth = 3 };
    SND_cl_EqFilterEffect();

    // Version check: writes 1 and answers 0.
    s32 GetMode(s32* plVersion) override;
    // The mode is read as the value type says (an integer, or a float
    // converted); the frequencies are floats.
    s32 SetParam(u8 ucParam, u8 ucValueType, const void* pValue) override;
    void SetActive(bool bActive) override;
    SND_st_DSPBlockHeader* GetDSPBlock(u32 ulFrequency) override;
    s32 Process(SND_st_FXBuffer* pBuffer) override;

    f32 GetGateFrequency() const { return m_fGateFrequency; }
    f32 GetCentre() const { return m_fCentre; }
    f32 GetBandwidth() const { return m_fBandwidth; }
    const SND_st_BiquadState& GetFilter() const { return m_stFilter; }
    const SND_st_GateState& GetGate() const { return m_stGate; }

private:
    void UpdateFilter(u32 ulFrequency);
    void UpdateGate(u32 ulFrequency);

    SND_st_EqFilterStateBlock m_stBlock;
    u32 m_ulFilterDirty = 1;
    f32 m_fGainDb = 0.0f;  // no parameter sets it
    f32 m_fCentre = 20000.0f;
    f32 m_fBandwidth = 20000.0f;
    SND_st_BiquadState m_stFilter;
    u32 m_ulGateDirty = 1;
    f32 m_fGateFrequency = 1.0f;
    SND_st_GateState m_stGate;
};

class SND_cl_LowPassFilterEffect : public CEffect {
public:
    enum : u8 { E_Cutoff = 0 };
    SND_cl_LowPassFilterEffect();

    // Version check: 0 for version 1, else 0x80004005.
    s32 GetMode(s32* plVersion) override;
    s32 SetParam(u8 ucParam, u8 ucValueType, const void* pValue) override;
    void SetActive(bool bActive) override;
    SND_st_DSPBlockHeader* GetDSPBlock(u32 ulFrequency) override;
    s32 Process(SND_st_FXBuffer* pBuffer) override;

    f32 GetCutoff() const { return m_fCutoff; }
    const SND_st_BiquadState& GetFilter() const { return m_stFilter; }

private:
    void UpdateFilter(u32 ulFrequency);

    u32 m_ulDirty = 1;
    f32 m_fGainDb = 0.0f;  // no parameter sets it
    f32 m_fCutoff = 24000.0f;
    SND_st_BiquadState m_stFilter;
};

// Band-pass coefficients for a rate (fs), bandwidth, centre and gain in dB:
// inactive (flag 0x01 cleared) at 0 dB with a bandwidth of 20000 Hz or more.
void SND_fn_vComputeEqFilter(SND_st_BiquadState* pState, u32 ulFrequency, f32 fBandwidth, f32 fCentre, f32 fGainDb);
// Filters ulCount samples of one channel in place with its history; the
// samples come out clamped to -1..1, the history keeps them unclamped.
// Nothing unless the state is switched on and active, or beyond channel 8.
void SND_fn_vFilterChannel(SND_st_BiquadState* pState, u32 ulChannel, f32* pSamples, u32 ulCount);

// Registry callbacks: the effect made through the core library's allocator
// (its use taken when nobody took it), null when memory ran out; and its
// destruction back through that allocator. Each answers 0.
s32 SND_fn_lCreateEqFilterEffect(u32 ulArgument, CEffect** ppEffect);
s32 SND_fn_lCreateLowPassFilterEffect(u32 ulArgument, CEffect** ppEffect);
s32 SND_fn_lDestroyEngineEffect(u32 ulArgument, CEffect* pEffect);

// For a started context whose effects are not registered: registers both,
// makes the chain (band-pass, low-pass) and sets the registered byte. False
// on any failure, with nothing left registered; true when already registered.
bool SND_fn_bRegisterEngineEffects(SND_st_SoundContext* pContext);
// The sound engine's stop: the chain destroyed, both effects unregistered
// and the registered byte cleared. Runs after the sound engine let its voices
// (and their effects) go.
void SND_fn_vUnregisterEngineEffects(SND_st_SoundContext* pContext);

// ---- per line ----
// Each does nothing without registered effects or for a line outside the
// line count.
// Gives the line's object type and volumetric type the chain; when the
// volumetric type took it, both effects start switched off on the object
// type.
void SND_fn_vSetLineEffectChain(u8 ucLine, SND_st_SoundContext* pContext);
// On: switches the band-pass on for both types and sets its gate frequency,
// gate mode, centre and bandwidth; off: switches it off. Answers 0.
s32 SND_fn_lSetLineEqFilter(u8 ucLine, SND_st_SoundContext* pContext, u8 ucOn, u32 ulMode, f32 fGateFrequency,
                            f32 fCentre, f32 fBandwidth);
// The same for the low-pass with its cut-off.
s32 SND_fn_lSetLineLowPassFilter(u8 ucLine, SND_st_SoundContext* pContext, u8 ucOn, f32 fCutoff);
// The single-line forms on every line whose effect word ulWord (0 to 9) is 0;
// another word index does nothing.
void SND_fn_vSetEffectChainOnLines(u32 ulWord, SND_st_SoundContext* pContext);
void SND_fn_vSetEqFilterOnLines(u32 ulWord, SND_st_SoundContext* pContext, u8 ucOn, u32 ulMode, f32 fGateFrequency,
                                f32 fCentre, f32 fBandwidth);
void SND_fn_vSetLowPassOnLines(u32 ulWord, SND_st_SoundContext* pContext, u8 ucOn, f32 fCutoff);
