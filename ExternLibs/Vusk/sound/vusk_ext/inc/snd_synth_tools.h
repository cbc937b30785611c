#pragma once
// The tools of the physics synths that the synth player assembles: the
// damped-sine click, the impact exciter, the sub-sound of a rolling or
// scraping contact and the resonance mixer that rings inputs through the
// modes of their material. Not built yet: their creation answers -1, so a
// synth voice does not start.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

class CDampedSineTool : public CTool {
public:
    void Trigger(f32 fLevel, f32 fFrequency);
    void Stop();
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
