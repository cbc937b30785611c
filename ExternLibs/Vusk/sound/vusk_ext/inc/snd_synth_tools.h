#pragma once
// The tools of the physics synths that the synth player assembles: the
// damped-sine click, the impact exciter, the sub-sound of a rolling or
// scraping contact and the resonance mixer that rings inputs through the
// modes of their material.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_gain_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_dsp.h"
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

// The exciter of an impact: a burst of noise through two recursive filters
// and a gain, mixed with a damped-sine click. Mono.
class CImpactTool : public CTool {
public:
    ~CImpactTool() override;
    // The inner graph, made with the tool's format; false when a part of it
    // cannot be made.
    bool Build();

    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    bool IsFormatSupported(const SToolFormat& stFormat) override;
    f32 GetTime() override { return m_pMixer ? m_pMixer->GetTime() : -1.0f; }
    // Once both the noise and the click are over.
    bool IsFinished() override;
    void Pause() override;
    void Resume() override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;

    // Nothing without taps or at level 0.001 or less.
    void Trigger(f32 fLevel, f32 fNoiseDecay, f32 fClickFrequency, f32 fGain, u32 ulTaps, const f32* pfTaps);
    void Stop();

    CNoiseTool* GetNoise() const { return m_pNoise; }
    CFilterTool* GetFilter(u32 ulIndex) const { return m_apFilters[ulIndex]; }
    CGainToolBase* GetGain() const { return m_pGain; }
    CDampedSineTool* GetClick() const { return m_pClick; }

private:
    CGainToolBase* m_pGain = nullptr;
    CNoiseTool* m_pNoise = nullptr;
    CFilterTool* m_apFilters[2] = {};
    CDampedSineTool* m_pClick = nullptr;
    CMixerTool* m_pMixer = nullptr;
};

// A rolling or scraping contact: the sampled loop of the material's sound
// texture, played through a sub-player whose pitch and volume follow the
// speed. Mono.
class CSubSoundTool : public CTool {
public:
    static constexpr f32 kPitchFloor = 0.009f;

    ~CSubSoundTool() override;
    // The material's texture and its sample's sub-player; false unless the
    // sample is a loaded type-1 resource and the reference speed is not 0.
    bool SetMaterial(u32 ulMaterialKey);

    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    bool IsFormatSupported(const SToolFormat& stFormat) override;
    f32 GetTime() override;
    bool IsFinished() override { return !m_bActive; }
    void Pause() override;
    void Resume() override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;

    // Level in dB; the contact values: the material key (its bits), then
    // the speed.
    void Start(f32 fLevel, const f32* pfValues);
    void Update(f32 fLevel, const f32* pfValues);
    void Stop();

    bool IsActive() const { return m_bActive; }
    bool IsSilent() const { return m_bSilent; }
    const _SoundParam& GetParams() const { return m_stParams; }
    CPlayer* GetSubPlayer() const { return m_pSub; }

private:
    bool m_bSilent = false;
    bool m_bActive = false;
    u32 m_ulCounter = 0;
    CPlayer* m_pSub = nullptr;
    CTool* m_pSubOutput = nullptr;
    u32 m_ulMaterial = 0xFFFFFFFEu;  // -2: none
    f32 m_fInverseSpeed = 0.0f;
    _SoundParam m_stParams = {};
};

// A material's resonant modes, as the synth resource holds them.
struct SND_st_ModeTable {
    u32 m_ulCount;
    const SND_st_ResonatorMode* m_pModes;
    bool operator==(const SND_st_ModeTable& other) const
    {
        return m_ulCount == other.m_ulCount && m_pModes == other.m_pModes;
    }
};

// Rings its inputs through the modes of their material: the inputs of one
// mode table are mixed into one group, whose resonator bank feeds the
// mixer's output. Mono.
class CResonanceMixer : public CTool {
public:
    static constexpr u32 kMaxGroups = 8;
    static constexpr u32 kMaxInputs = 8;  // per group

    ~CResonanceMixer() override;
    bool Build();

    // Inputs come only through AddInput.
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    // Same sample type and frequency.
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    bool IsFormatSupported(const SToolFormat& stFormat) override;
    // Once every group's bank is idle.
    bool IsFinished() override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;

    // The input's id, or -1.
    s32 AddInput(CTool* pInput, const SND_st_ModeTable& stModes);
    // Moves the input to the group of the table when it differs, then gives
    // the group's bank the scale and the table.
    void SetModes(s32 lInput, f32 fScale, const SND_st_ModeTable& stModes);
    // A group left without inputs keeps its tools for the next table.
    void RemoveInput(s32 lInput);

    u32 GetGroupCount() const { return m_ulGroups; }
    // The group holding an input, or -1.
    s32 FindGroup(s32 lInput) const;

private:
    struct Input {
        CTool* m_pTool;
        s32 m_lId;
        s32 m_lPort;
    };
    struct Group {
        CMixerTool* m_pMixer;
        CResonatorTool* m_pBank;
        SND_st_ModeTable m_stModes;  // count 0: none
        Input m_astInputs[kMaxInputs];
        u32 m_ulInputs;
    };
    // The group of a table: one holding it, an empty one, or a new one;
    // -1 when none can be had.
    s32 GroupFor(const SND_st_ModeTable& stModes);
    bool Attach(u32 ulGroup, CTool* pInput, s32 lId);
    void Detach(u32 ulGroup, u32 ulSlot);

    CMixerTool* m_pMixer = nullptr;
    Group m_astGroups[kMaxGroups] = {};
    u32 m_ulGroups = 0;
    s32 m_lNextId = 1;
};

s32 SND_fn_lCreateDampedSineTool(CDampedSineTool** ppHolder, const SToolFormat& stFormat);
s32 SND_fn_lCreateImpactTool(CImpactTool** ppHolder, const SToolFormat& stFormat);
s32 SND_fn_lCreateSubSoundTool(CSubSoundTool** ppHolder, const SToolFormat& stFormat, u32 ulMaterialKey);
s32 SND_fn_lCreateResonanceMixer(CResonanceMixer** ppHolder, const SToolFormat& stFormat);

// What a synth player (made by SND_fn_lCreateSynthPlayer) has made of its
// generators; null for those not made yet.
struct SND_st_SynthGenerators {
    CDampedSineTool* m_pClick;
    CImpactTool* m_pImpact;
    CSubSoundTool* m_pRolling;
    CSubSoundTool* m_pScraping;
    CLowPassTool* m_pLowPass;
    CResonanceMixer* m_pResonance;
};
SND_st_SynthGenerators SND_fn_stGetSynthGenerators(const CPlayer* pSynthPlayer);
