#pragma once
// Stand-ins at the ends of a tool graph for the processing tools' tests: a
// scripted source and a renderer that only answers what the tools ask of it.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effects.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <memory>
#include <string>
#include <vector>

namespace snd_fake {

// Answers each Process with its next scripted answer (the last one repeats;
// data when there is none) and writes the next frames of its stream into the
// request: interleaved 16-bit, or one float block per channel. Past the end
// of the stream it writes zeros.
class ScriptTool : public CTool {
public:
    static constexpr u32 kAll = 0xFFFFFFFFu;
    struct Step {
        s32 m_lCode;
        u32 m_ulFrames = kAll;  // at most what is asked
    };

    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;
    // The next frame read is the one at that time (frames truncated).
    void SeekTime(SndReal rTime) override;
    void Finish() { m_ulState = SND_C_ulToolFinishedState; }

    std::vector<Step> m_Steps;
    std::vector<s16> m_Pcm;    // interleaved
    std::vector<f32> m_Float;  // interleaved; written planar
    bool m_bFloatInterleaved = false;  // written as it is
    std::vector<u32> m_Requests;
    u32 m_ulFramesRead = 0;
};

// Made through the tool creation every tool uses; destroyed with
// SND_fn_vDestroyTool.
ScriptTool* MakeScript(const SToolFormat& stFormat);

// A renderer with a default occlusion material of the test's choosing.
class FakeRenderer : public RDRenderer {
public:
    bool IsInputFormatCompatible(const SToolFormat&) override { return true; }
    bool SetSpeakerMode(u32) override { return false; }
    bool IsSpeakerModeSupported(u32) override { return false; }
    u32 GetSpeakerMode() override { return 1; }
    void GetVoiceLimits(const u32**, u32* pulCount) override { *pulCount = 0; }
    s32 Query9() override { return 0; }
    u32 GetSpeakerAngleIndex(u32) override { return 0; }
    u32 GetNbAudibleVoices() override { return 64; }
    void Update() override {}
    void SetDefaultRollOff(const _RollOffParam*) override {}
    void SetDopplerFactor(SndReal) override {}
    void ActivateListener(const SND_st_MicrophoneData*) override {}
    void SetListener(const SND_st_MicrophoneData*) override {}
    void DeactivateListener() override {}
    s32 Query32() override { return 1; }
    void NoOperation33() override {}
    void SetReverbEffect(u32) override {}
    s32 Query35(u32) override { return 1; }
    s32 Query36() override { return 0; }
    s32 Query37() override { return 0; }
    void UnloadResource(_tdstBlockResourceMem*, u32) override {}
    s32 BeginLoadResource(const _tdstBlockResourceDisk*, _tdstBlockResourceMem*, void*, u32) override { return -1; }
    s32 PollLoadResource(s32) override { return 0; }
    s32 GetInputPort() override { return 5; }
    const void* GetDefaultOcclusionMaterial() override { return &m_stDefaultMaterial; }

    SND_st_OcclusionMaterial m_stDefaultMaterial = {};
};

// An effect registered for a test's lifetime: each instance logs what it is
// asked as "<argument> <what>", keeps the last block it was given and
// doubles it. Parameters above 10 are refused.
class RecordingEffects {
public:
    explicit RecordingEffects(s32 lLayout = 1);
    ~RecordingEffects();
    RecordingEffects(const RecordingEffects&) = delete;
    RecordingEffects& operator=(const RecordingEffects&) = delete;

    u32 m_ulId = 0;
    s32 m_lLayout;
    std::vector<std::string> m_Log;
    std::vector<f32> m_LastBlock;
    u32 m_ulLive = 0;

    static RecordingEffects* Get();
};

// A parameter map of the test's own: byte id -> float value.
class ParamMap {
public:
    ~ParamMap();
    void Set(u8 ucParam, f32 fValue);
    sndCMap m_Map;

private:
    std::vector<std::unique_ptr<SND_st_EffectParamValue>> m_Values;
};

}  // namespace snd_fake
