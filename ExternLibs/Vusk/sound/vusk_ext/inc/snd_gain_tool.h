#pragma once
// Stage 3 of a voice chain: mono to stereo, the volume and the left and right
// gains in Q14 fixed point (16384 is 1.0). The vector paths' arithmetic is
// part of the contract: gains other than 1.0 lose the two lowest bits of
// each sample there (a high-half 16 x 16 multiply, then a shift by 2).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

constexpr s32 SND_C_lGainQ14One = 16384;

class CGainToolBase : public CSingleInputTool {
public:
    // Keeps the input's channel count and frame size.
    s32 Connect(CTool* pInput) override;
    // The same sample type and frequency; a stereo input needs a stereo
    // output, since it is written as it is.
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    bool SetFormat(const SToolFormat& stFormat) override;
    // dB to the linear volume gain.
    void SetVolume(SndReal rVolume) override;
    void SeekTime(SndReal rTime) override;
    f32 GetTime() override;
    ~CGainToolBase() override;

    // 19
    virtual void SetGains(SndReal rLeft, SndReal rRight);
    // 20: the gains SetGains stored.
    virtual void GetGains(SndReal* prLeft, SndReal* prRight);
    // 21: the volume gain times the pan gains, as of the last pull.
    virtual void GetEffectiveGains(SndReal* prLeft, SndReal* prRight);

    s32 GetLeftQ14() const { return m_lLeftQ14; }
    s32 GetRightQ14() const { return m_lRightQ14; }
    SndReal GetVolumeGain() const { return m_rVolumeGain; }

protected:
    void UpdateEffectiveGains();

    u32 m_ulInputFrameSize = 2;
    u32 m_ulOutputFrameSize = 0;
    u32 m_ulInputChannels = 1;
    SndReal m_rVolumeGain = SND_C_rOne;
    SndReal m_rLeft = SND_C_rOne;
    SndReal m_rRight = SND_C_rOne;
    s32 m_lLeftQ14 = SND_C_lGainQ14One;
    s32 m_lRightQ14 = SND_C_lGainQ14One;
    SndReal m_rLeftPan = SND_C_rOne;
    SndReal m_rRightPan = SND_C_rOne;
    u32 m_ulFrames = 0;
    s16* m_psScratch = nullptr;
    u32 m_ulScratchCapacity = 0;  // samples
};

class CGainTool : public CGainToolBase {
public:
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;
};

s32 SND_fn_lCreateGainTool(CGainToolBase** ppHolder, const SToolFormat& stFormat);

// The writers behind Process, one per channel layout; gains in Q14.
void SND_fn_vGainMonoToMono(const s16* psIn, s16* psOut, u32 ulFrames, s32 lGain);
void SND_fn_vGainMonoToStereo(const s16* psIn, s16* psOut, u32 ulFrames, s32 lLeft, s32 lRight);
void SND_fn_vGainStereo(const s16* psIn, s16* psOut, u32 ulFrames, s32 lLeft, s32 lRight);
