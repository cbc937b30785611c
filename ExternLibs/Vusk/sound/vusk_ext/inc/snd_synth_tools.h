#pragma once
// The tools of the physics synths that the synth player assembles: the
// damped-sine click, the impact exciter, the sub-sound of a rolling or
// scraping contact and the resonance mixer that rings inputs through the
// modes of their material. The impact exciter, the sub-sound and the
// resonance mixer are not built yet: their creation answers -1, so a synth
// voice does not start.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

// A click: a sine that dies away as fast as it turns, or at frequency 0 a
// fixed pulse of twelve samples. Mono.
class CDampedSineTool : public CTool {
public:
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    bool IsFormatSupported(const SToolFormat& stFormat) override;
    // Seconds since the trigger while active; -1.0 otherwise.
    f32 GetTime() override;
    bool IsFinished() override { return !m_bActive; }
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;

    // Active only above level 0.001.
    void Trigger(f32 fLevel, f32 fFrequency);
    void Stop() { m_bActive = false; }
    bool IsActive() const { return m_bActive; }

private:
    bool m_bActive = false;
    f32 m_fScale = 0.0f;
    f32 m_fOmega = 0.0f;
    f32 m_fDecay = 0.0f;
    u32 m_ulCounter = 0;
    f32 m_fLevel = 0.0f;
};

class CImpactTool : public CTool {
public:
    void Trigger(f32 fLevel, f32 fNoiseDecay, f32 fClickFrequency, f32 fGain, const f32* pfTaps);
    void Stop();
};

class CSubSoundTool : public CTool {
public:
    // Level in dB; the contact values from the material key on.
    void Start(f32 fLevel, const f32* pfValues);
    void Update(f32 fLevel, const f32* pfValues);
    void Stop();
};

class CResonanceMixer : public CTool {
public:
    // The input's id, or -1.
    s32 AddInput(CTool* pInput, const void* pModes);
    void SetModes(s32 lInput, f32 fScale, const void* pModes);
    void RemoveInput(s32 lInput);
};

s32 SND_fn_lCreateDampedSineTool(CDampedSineTool** ppHolder, const SToolFormat& stFormat);
s32 SND_fn_lCreateImpactTool(CImpactTool** ppHolder, const SToolFormat& stFormat);
s32 SND_fn_lCreateSubSoundTool(CSubSoundTool** ppHolder, const SToolFormat& stFormat, u32 ulMaterialKey);
s32 SND_fn_lCreateResonanceMixer(CResonanceMixer** ppHolder, const SToolFormat& stFormat);
