#pragma once
// Pitch and rate change on 4.12 fixed-point positions (4096 = one input
// frame): the resampler between a decoder and the mixer, and the master
// output stage.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

constexpr s32 SND_C_lPitchOne = 4096;

class CPitchTool : public CSingleInputTool {
public:
    // Takes the input and derives the rate ratio and the step from it.
    s32 Connect(CTool* pInput) override;
    // The same sample type and channel count.
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    // Seeks the input; what it gives next starts a new time line.
    void SeekTime(SndReal rTime) override;
    // The frames read next start a new time line (the input was sought):
    // nothing read before is mixed into them, and an end seen before no
    // longer holds.
    virtual void ForgetTimeLine();
    f32 GetTime() override;

    // 19: 1 turns the fast path on when the step allows it (answers whether
    // it does); any other value is stored as the flag (answers 1).
    virtual s32 SetFastPath(s32 lValue);
    // 20
    virtual void SetAlternativeKernel(s32 lValue);
    // 21: a ratio (sound real), clamped to 0.008..128; non-zero when the step
    // is no longer 1.0.
    virtual s32 SetPitch(SndReal rPitch);
    // 22: every (step >> 12)-th frame.
    virtual void KernelWholeStep(const s16* psInput, s16* psOutput, u32 ulFrames) = 0;
    // 23: steps 1024 and 2048 from halved differences.
    virtual void KernelFraction(const s16* psInput, s16* psOutput, u32 ulFrames) = 0;
    // 24: linear interpolation, or the nearest frame with the alternative kernel.
    virtual void KernelGeneral(const s16* psInput, s16* psOutput, u32 ulFrames) = 0;

    // The sound data its clamped pitch names and is said once for, whatever
    // voice plays it; 0: said once for this tool, naming none.
    void SetDataId(u32 ulId)
    {
        m_ulDataId = ulId;
        m_ulIdSpace = kIdOfData;
    }
    // The same for a multitrack's voice, by the multitrack's editor id: ids
    // of another space than the data's, so neither silences the other.
    void SetMultitrackId(u32 ulEditorId)
    {
        m_ulDataId = ulEditorId;
        m_ulIdSpace = kIdOfMultitrack;
    }
    // The same for a synth's voice, by the synth's editor id.
    void SetSynthId(u32 ulEditorId)
    {
        m_ulDataId = ulEditorId;
        m_ulIdSpace = kIdOfSynth;
    }

    s32 GetStep() const { return m_lStep; }
    s32 GetPitch() const { return m_lPitch; }
    SndReal GetRatio() const { return m_rRatio; }
    u32 GetPhase() const { return m_ulPhase; }
    s32 GetFastPath() const { return m_lFastPath; }

protected:
    void UpdateStep();

    s32 m_lStep = SND_C_lPitchOne;
    s32 m_lPitch = SND_C_lPitchOne;
    SndReal m_rRatio = SND_C_rOne;
    // The rates the ratio was taken from (0 before a connection).
    u32 m_ulInputRate = 0;
    u32 m_ulOutputRate = 0;
    u32 m_ulChannels = 0;
    // 12 bits; more across a loop seam, where the next position may lie
    // past the frames kept (see CResamplerTool::SetLoopSeams).
    u32 m_ulPhase = 0;
    s32 m_lFastPath = 1;
    u32 m_ulPitchSaid = 0;  // an out-of-range pitch has been reported
    u32 m_ulDataId = 0;
    // What m_ulDataId names: sound data, or the editor id of a multitrack or
    // of a synth, each ids of its own.
    enum : u32 { kIdOfData = 0, kIdOfMultitrack = 1, kIdOfSynth = 2 };
    u32 m_ulIdSpace = kIdOfData;
    u32 m_ulInputEnded = 0;  // the input ended with the last pull's frames
    u32 m_ulScratchCapacity = 0;  // samples
    u32 m_ulHistoryInvalid = 1;
    u32 m_ulBytesPerFrame = 0;
    s32 m_lAlternativeKernel = 1;
};

class CResamplerTool : public CPitchTool {
public:
    CResamplerTool() { m_lAlternativeKernel = 0; }
    ~CResamplerTool() override;

    // A new input goes on where the last one ended at a loop seam; else its
    // frames start a new time line.
    s32 Connect(CTool* pInput) override;
    void ForgetTimeLine() override;
    bool SetFormat(const SToolFormat& stFormat) override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;
    void KernelWholeStep(const s16* psInput, s16* psOutput, u32 ulFrames) override;
    void KernelFraction(const s16* psInput, s16* psOutput, u32 ulFrames) override;
    void KernelGeneral(const s16* psInput, s16* psOutput, u32 ulFrames) override;
    // On: each end of the input is a loop seam, its data going on with the
    // first frame of the input connected next. The frames after the last one
    // are then not led to silence: the position and the last frames are kept
    // for the next input, so that a lap is as long as its data and the wave
    // goes on through the seam.
    void SetLoopSeams(bool bOn) { m_ulLoopSeams = bOn ? 1 : 0; }
    // On: the step of each pull is the whole step below or above the exact
    // one (pitch x input rate / output rate), so that the position keeps to
    // the exact one within a pull's rounding whatever the pitches were. A
    // step rounded once drifts each rate its own way: the tracks of one
    // voice, each at its own rate, would part for good. Off, the step is the
    // one rounded from the ratio.
    void SetExactSteps(bool bOn) { m_ulExactSteps = bOn ? 1 : 0; }
    // The input frames read since the tool was made, whatever inputs and
    // pitches: at an input's end, where the next input starts on the
    // inputs' own time line.
    u64 GetInputFrames() const { return m_ullInputFrames; }

private:
    // The kernel the step, phase and flags call for, over ulFrames outputs
    // from the scratch; the phase moves on.
    void RunKernel(s16* psOutput, u32 ulFrames);
    void KeepHistory(u32 ulFrames);
    // With exact steps, the step of a pull of that many frames: the whole
    // step below the exact one or the one above, whichever leaves the
    // position nearer where the exact step would have it.
    void ChoosePullStep(u32 ulFrames);
    // Whether the input passes as it is: the step is one input frame and,
    // with exact steps, no kernel has left a position between frames read.
    bool PassesAsItIs() const;

    // How far the position lags the exact step's, in 1/output-rate of a
    // 4.12 unit.
    s64 m_llOwed = 0;

    s16* m_psScratch = nullptr;
    s16 m_asNewest[2] = {0, 0};
    s16 m_asPrevious[2] = {0, 0};
    u32 m_ulLoopSeams = 0;
    u32 m_ulExactSteps = 0;
    u64 m_ullInputFrames = 0;
};

s32 SND_fn_lCreateResamplerTool(CResamplerTool** ppHolder, const SToolFormat& stFormat);
