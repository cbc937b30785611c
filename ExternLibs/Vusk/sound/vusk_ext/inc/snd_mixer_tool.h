#pragma once
// The mixer node: sums any number of 16-bit inputs of one format into its
// output, saturating, and folds their answers into one.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

class CMixerTool : public CTool {
public:
    CMixerTool() = default;
    ~CMixerTool() override;

    // The new input's id (ids only grow), or -1.
    s32 Connect(CTool* pInput) override;
    // 1 when the input of that id now reads the new tool.
    s32 Reconnect(CTool* pInput, s32 lId) override;
    s32 Disconnect(s32 lId) override;
    // Takes the input of the id out of the mix without a click: its next
    // frames (SND_C_ulStopFadeMilliseconds of them) are pulled now, faded to
    // silence, and mixed into the blocks that follow, so the input's tool may
    // go at once. An input that gives nothing more (finished, paused) simply
    // leaves. 1 when the id was an input.
    s32 DisconnectWithFade(s32 lId);
    // The input of the id is about to be paused: its next frames
    // (SND_C_ulStopFadeMilliseconds of them) are pulled now, faded to
    // silence, and mixed in its place before anything more is asked of it;
    // the frames it gives after that (once resumed) rise from silence over
    // as long. 1 when the id was an input.
    s32 PauseInputWithFade(s32 lId);
    // The same sample type and frequency; channels are checked while mixing.
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    bool SetFormat(const SToolFormat& stFormat) override;
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override;

private:
    struct Input {
        CTool* m_pTool;
        SToolFormat m_stFormat;
        s16* m_psPauseFade;        // its pause's faded frames, or null
        u32 m_ulPauseFadeFrames;   // frames in it
        u32 m_ulPauseFadeMixed;    // of them mixed so far
        u32 m_ulRiseFrames;        // frames of its rise not yet mixed (0: none)
    };
    enum Variant : u32 { E_Single, E_Pair, E_Accumulate };

    void ChooseVariant();
    // The list node of the input with that id, or null (a negative id is none).
    sndCListNode* FindInput(s32 lId);
    // Pulls up to ulFrames frames of the input into psTarget: what is left
    // of its pause's fade first, then its own, rising after a pause. The
    // input's answer; *ppsGot the frames (psTarget or the tool's block).
    s32 PullInput(Input* pInput, s16* psTarget, u32 ulFrames, u32* pulGot, const s16** ppsGot);
    // The next stop fade's worth of the input's frames, faded: into psOut
    // (summed with what it holds), the frames it covers.
    u32 FadeNextFrames(const Input& stInput, s16* psOut);
    // Adds up to ulFrames of the pending fade-outs to the output (frames
    // beyond ulValid are silent there); the frames it covers.
    u32 MixFadeOuts(s16* psOutput, u32 ulValid, u32 ulFrames);

    sndCList m_Inputs;  // key: input id; data: Input
    u32 m_ulNextId = 0;
    u32 m_ulBytesPerFrame = 0;
    s16* m_psScratch = nullptr;
    u32 m_ulScratchCapacity = 0;  // samples
    s32* m_plAccumulator = nullptr;
    u32 m_ulAccumulatorCapacity = 0;  // samples
    Variant m_eVariant = E_Single;
    s16* m_psFadeOut = nullptr;  // the faded frames of stopped inputs, summed
    u32 m_ulFadeOutCapacity = 0;  // samples
    u32 m_ulFadeOutFrames = 0;    // frames still to mix, from the start
};

// How long a stopped input takes to fade to silence.
constexpr u32 SND_C_ulStopFadeMilliseconds = 10;
// The least frames a stop fade takes: at a rate below a few hundred hertz its
// milliseconds are one frame or none, a step as sharp as a cut.
constexpr u32 SND_C_ulLeastStopFadeFrames = 8;
// The frames of a stop fade at a rate, counted in 64 bits.
inline u32 SND_fn_ulStopFadeFrames(u32 ulRate)
{
    // A rate no voice plays (a damaged header's) fades as the highest one
    // does: the fade is a few milliseconds of sound, never seconds of frames.
    const u64 ullRate = ulRate < SND_C_ulMaxSampleFrequency ? ulRate : SND_C_ulMaxSampleFrequency;
    const u64 ullFrames = ullRate * SND_C_ulStopFadeMilliseconds / 1000;
    return ullFrames > SND_C_ulLeastStopFadeFrames ? static_cast<u32>(ullFrames) : SND_C_ulLeastStopFadeFrames;
}

s32 SND_fn_lCreateMixerTool(CMixerTool** ppHolder, const SToolFormat& stFormat);

// The mixer's sample loops: groups of samples in vector registers, then the
// rest one by one; the results are those of the plain loops.
void SND_fn_vAddSaturate16(s16* psDestination, const s16* psSource, u32 ulSamples);
void SND_fn_vAdd16To32(s32* plDestination, const s16* psSource, u32 ulSamples);
void SND_fn_vClamp32To16(s16* psDestination, const s32* plSource, u32 ulSamples);
void SND_fn_vWiden16To32(s32* plDestination, const s16* psSource, u32 ulSamples);
