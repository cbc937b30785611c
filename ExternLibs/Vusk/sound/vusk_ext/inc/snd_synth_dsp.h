#pragma once
// The generators and filters of the physics synths, all mono 16-bit: a noise
// generator, a general recursive filter, a bank of two-pole resonators and a
// second-order low-pass. They share one random generator, advanced only under
// the tool lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"
#include "trov/core/trov_float_cast.h"

// state = state x 1664525 + 1013904223; the answer is the new state / 2^32.
f32 SND_fn_fSynthRandom();
void SND_fn_vResetSynthRandom();

// What the synthesis tools share: a sample clamped to 16 bits and truncated,
// their one format (16-bit mono) and the time of a counter of frames.
inline s16 SND_fn_sClampTruncate(f32 f)
{
    return Trov::FloatToInt<s16>(f);
}
bool SND_fn_bIsMono16(const SToolFormat& stFormat);
// Seconds while active; -1.0 otherwise.
f32 SND_fn_fCounterTime(bool bActive, u32 ulCounter, u32 ulFrequency);

class CNoiseTool : public CTool {
public:
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    // Sample type 1, mono.
    bool IsFormatSupported(const SToolFormat& stFormat) override;
    f32 GetTime() override;
    bool IsFinished() override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;

    // A level 0..1 and a decay rate per second (negative decays); a trigger
    // while active adds what is left of the running burst, capped at 1.0.
    void Trigger(f32 fLevel, f32 fRate);
    void Stop() { m_bActive = false; }
    bool IsActive() const { return m_bActive; }
    f32 GetLevel() const { return m_fLevel; }

private:
    f32 Remaining() const;

    bool m_bActive = false;
    f32 m_fLevel = 0.0f;
    f32 m_fRate = 0.0f;
    u32 m_ulCounter = 0;
};

// The mono filters pull one input through a 16-bit scratch.
class CMonoFilterTool : public CSingleInputTool {
public:
    // Same sample type and frequency.
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    // Sample type 1, mono.
    bool IsFormatSupported(const SToolFormat& stFormat) override;
    f32 GetTime() override;
    ~CMonoFilterTool() override;

protected:
    // Pulls the request's frames into the scratch; the input's answer (-1
    // without input or memory) and its count.
    s32 PullScratch(u32 ulFrames, u32* pulGot);
    // The state head and the pull of the filters: true with the frames to
    // filter when the input answered 0; otherwise *plCode is the answer to
    // hand on (3 keeps the input's count, the others produce nothing).
    bool PullForFilter(SToolBuffer* pBuffer, u32* pulProduced, s32* plCode, u32* pulGot);

    s16* m_psScratch = nullptr;
    u32 m_ulScratchCapacity = 0;  // samples
    u32 m_ulFrames = 0;
};

class CFilterTool : public CMonoFilterTool {
public:
    static constexpr u32 kMaxOrder = 32;

    ~CFilterTool() override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;
    // The taps become the feed-forward set, the feedback set is 1, 0, ...;
    // both histories are cleared. False for a count of 0 or above kMaxOrder.
    bool SetTaps(u32 ulCount, const f32* pfTaps);
    u32 GetOrder() const { return m_ulOrder; }

private:
    f32* m_pfOutput = nullptr;
    u32 m_ulOutputCapacity = 0;
    u32 m_ulOrder = 0;
    f32 m_afB[kMaxOrder] = {};
    f32 m_afA[kMaxOrder] = {};
    f32 m_afX[kMaxOrder] = {};  // [k] is the input k + 1 samples back
    f32 m_afY[kMaxOrder] = {};
};

struct SND_st_ResonatorMode {
    f32 m_fFrequency;  // Hz
    f32 m_fGain;
    f32 m_fDecay;  // per second, negative rings out
};

class CResonatorTool : public CMonoFilterTool {
public:
    static constexpr u32 kMaxModes = 64;
    static constexpr s32 kIdleLevel = 32;

    CResonatorTool();
    ~CResonatorTool() override;
    bool IsFinished() override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;
    // An output scale and a mode table; the coefficients are computed again
    // only for a table that differs. False above kMaxModes.
    bool SetModes(f32 fScale, u32 ulCount, const SND_st_ResonatorMode* pModes);
    bool IsIdle() const { return m_bIdle; }

private:
    struct SState {
        f32 m_fA2, m_fA1, m_fY1, m_fY2, m_fB;
    };
    bool IsSilent(const s16* psIn, u32 ulFrames) const;
    void Run(const s16* psIn, u32 ulFrames);

    u32 m_ulModes = 0;
    SND_st_ResonatorMode m_astModes[kMaxModes] = {};
    SState m_astStates[kMaxModes] = {};
    f32* m_pfAccumulator = nullptr;
    u32 m_ulAccumulatorCapacity = 0;
    bool m_bIdle = false;
    bool m_bVector;
    f32 m_fScale = 1.0f;
};

class CLowPassTool : public CMonoFilterTool {
public:
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;
    // Recomputes the coefficients only when the frequency changes.
    void SetCutoff(f32 fCutoff);
    f32 GetCutoff() const { return m_fCutoff; }
    // b0, b1, b2, a1, a2.
    void GetCoefficients(f32 afOut[5]) const;

private:
    f32 m_fCutoff = -1.0f;
    f32 m_fY1 = 0, m_fY2 = 0, m_fX1 = 0, m_fX2 = 0;
    f32 m_fB0 = 0, m_fB1 = 0, m_fB2 = 0, m_fA1 = 0, m_fA2 = 0;
};

s32 SND_fn_lCreateNoiseTool(CNoiseTool** ppHolder, const SToolFormat& stFormat);
s32 SND_fn_lCreateFilterTool(CFilterTool** ppHolder, const SToolFormat& stFormat);
s32 SND_fn_lCreateResonatorTool(CResonatorTool** ppHolder, const SToolFormat& stFormat);
s32 SND_fn_lCreateLowPassTool(CLowPassTool** ppHolder, const SToolFormat& stFormat);
