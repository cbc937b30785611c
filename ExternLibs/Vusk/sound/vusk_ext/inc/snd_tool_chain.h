#pragma once
// The five stages every software track of a streamed player runs through:
// decoder, resampler, gain, fade, effect host. The chain builds and connects
// them, takes them apart for the next sound's formats and offers the
// chain-wide operations. No lock of its own: callers hold the tool lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_host.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_fade_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_gain_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_pitch_tool.h"

#include <array>

// Pan modes of SetVolumePan.
enum : u32 {
    SND_C_ulPanStereo = 0,
    SND_C_ulPanSurround = 2,
};

class CToolChain {
public:
    enum : u32 { E_PortHostOnFade = 0, E_PortFadeOnGain, E_PortResamplerOnDecoder, E_PortGainOnResampler };

    // 0 with the chain in the holder; -1 with nothing left allocated.
    static s32 Create(CToolChain** ppHolder, const SToolFormat& stSource, const SToolFormat& stOutput,
                      u32 ulDataFormat, const SNDObjectHandle& hData);
    static void Destroy(CToolChain** ppHolder);

    // 1 when the chain was taken apart and set to the new formats (built
    // again by SND_fn_lLinkToolChain); 0 after releasing every stage.
    s32 Reconfigure(const SToolFormat& stSource, const SToolFormat& stOutput, u32 ulDataFormat,
                    const SNDObjectHandle& hData);
    // 1 when every stage exists and is connected; 0 with every stage released.
    s32 Link();

    s32 ConnectSource(CTool* pSource);
    s32 DisconnectSource(s32 lPort);
    CTool* GetOutput() const;
    CDecoderTool* GetDecoder() const { return m_pDecoder; }
    CResamplerTool* GetResampler() const { return m_pResampler; }
    CGainToolBase* GetGain() const { return m_pGain; }
    CFadeTool* GetFade() const { return m_pFade; }
    CEffectHostTool* GetEffectHost() const { return m_pEffectHost; }
    s32 GetPort(u32 ulWhich) const { return m_alPorts[ulWhich]; }
    f32 GetLatency() const { return m_fOutputLatency; }

    // Seconds heard: the decoder's time less the output latency, never
    // below 0; the decoder's -1.0 and -2.0 pass; -1.0 without decoder.
    f32 GetTime() const;
    // Seeks the decoder; the resampler starts from the frames read after it.
    void SeekTime(SndReal rTime);
    void GetGains(SndReal* prLeft, SndReal* prRight) const;
    void SetVolumePan(SndReal rPitch, SndReal rVolume, u32 ulPanMode, s32 lPan);
    void StartFade(SndReal rDuration, u32 ulCurve, SndReal rTarget);
    void SetLevel(SndReal rLevel);
    // Zeros without a fade stage.
    void GetFadeState(SND_st_FadeState* pState) const;
    void SetFadeState(const SND_st_FadeState& stState);
    void SetEffectParams(const SND_st_EffectChainDescription* pDescription);
    void SetOcclusion(const SND_st_OcclusionInput* pOcclusion);
    void Pause();
    void Resume();
    // The resampler's loop seams (CResamplerTool::SetLoopSeams), kept for a
    // resampler made again.
    void SetLoopSeams(bool bOn);
    // The resampler's exact steps (CResamplerTool::SetExactSteps), kept the
    // same way.
    void SetExactSteps(bool bOn);
    // Makes the silence that HoldSilence plays ahead, so that no lap waits
    // on memory; false when none is left.
    bool PrepareSilence();
    // The resampler reads that many frames of silence at the source's rate
    // in place of the decoder's, then their end: the pitch and the rate
    // bear on them as on the data's frames, whatever they do meanwhile.
    // The stages after the resampler run again. 1 when it is connected.
    s32 HoldSilence(u32 ulFrames);
    // The frames at the source's rate the resampler has read since it was
    // made, the data's and the silences'.
    u64 GetSourceFrames() const;

private:
    CToolChain() = default;
    ~CToolChain();
    void ReleaseDecoder();
    void ReleaseStages();
    // Decoder to effect host; absent stages are null.
    std::array<CTool*, 5> Stages() const;

    SToolFormat m_stSource = {};
    SToolFormat m_stOutput = {};
    u32 m_ulDataFormat = 0;
    CDecoderTool* m_pDecoder = nullptr;
    CResamplerTool* m_pResampler = nullptr;
    CGainToolBase* m_pGain = nullptr;
    CFadeTool* m_pFade = nullptr;
    CEffectHostTool* m_pEffectHost = nullptr;
    CTool* m_pSilence = nullptr;
    s32 m_alPorts[4] = {-1, -1, -1, -1};
    u32 m_ulTimeOffset = 0;
    f32 m_fOutputLatency = 0.0f;
    SNDObjectHandle m_hData;
    s32 m_lDolbyAngle = 0;
    bool m_bLoopSeams = false;
    bool m_bExactSteps = false;
};

s32 SND_fn_lLinkToolChain(CToolChain* pChain);

// Linear gains (sound reals, at most 1.0: the volume is held within -96..0
// dB) for a volume (dB) and pan: a mono output gets
// the volume on both; pan mode 0 the pan law of the pan byte; mode 2 the
// Dolby coefficients of the sound angle, turned from the last Dolby angle
// (updated); any other mode 0 and 0.
void SND_fn_vComputeGains(u32 ulChannels, SndReal rVolume, u32 ulPanMode, s32 lPan, s32* plDolbyAngle,
                          SndReal* prLeft, SndReal* prRight);
