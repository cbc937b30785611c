#pragma once
// What the decoder tools share inside the sound engine: their creation, the
// time they answer, and the id their reports name.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"

#include <new>

namespace snd_decoder {

// Allocates (alignment given), constructs, takes the handle and sets the
// format; the decoder or null with nothing left behind.
template <class T>
s32 Create(CDecoderTool** ppTool, const SToolFormat& stFormat, const SNDObjectHandle& hData, u32 ulAlignment = 4)
{
    void* pMemory = SND_fn_pAlloc(sizeof(T), ulAlignment);
    if (!pMemory)
        return -1;
    T* pTool = new (pMemory) T;
    pTool->m_pfnRelease = &SND_fn_vReleaseDecoder;
    pTool->GetHandle().Assign(hData);
    if (!pTool->SetFormat(stFormat) || !pTool->Prepare()) {
        SND_fn_vDestroyTool(&pTool);
        return -1;
    }
    *ppTool = pTool;
    return 0;
}

// -2.0 when finished, else the frames delivered over the output rate.
f32 Time(u32 ulState, u32 ulFrames, u32 ulRate);
// The frames of a time at a rate: 0 before the start, at most 0xFFFFFFFF
// (past any data).
u32 FramesAt(SndReal rTime, u32 ulRate);
// The id of the sound data behind a handle.
u32 SoundDataId(const SNDObjectHandle& hData);

// Data that ends before the length it states stops where it was cut, often
// on a crest: from the last frame given, the voice falls to silence over a
// stop fade (a raised cosine, whose steps are no larger than a wave of that
// level makes), whichever decoder read it.
class EarlyEnd {
public:
    // Keeps the last of the frames just given.
    void Keep(const s16* psFrames, u32 ulFrames, u32 ulChannels);
    // Starts the fall from the frame kept; a silent one has none.
    void Start(u32 ulRate);
    // Writes the fall's next frames from ulFrom on; the frames there now.
    u32 Fall(s16* psOut, u32 ulFrom, u32 ulWanted, u32 ulChannels);
    bool Falling() const { return m_ulLeft != 0; }
    void Reset() { *this = EarlyEnd(); }

private:
    s16 m_asLast[2] = {};
    u32 m_ulFrames = 0;
    u32 m_ulLeft = 0;
};

// The pull of a decoder (decode), with an early end faded: its input's, or
// one the decoder found itself (bShort, read after the pull). ulState is the
// decoder's, which runs on while the fall lasts.
template <class F>
s32 PullFadingAnEarlyEnd(EarlyEnd& rEnd, u32& ulState, const CTool* pInput, const SToolFormat& stFormat,
                         SToolBuffer* pBuffer, u32* pulProduced, F&& decode, const bool& bShort = false)
{
    auto* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    const u32 ulChannels = stFormat.m_ulChannels;
    if (rEnd.Falling()) {
        *pulProduced = rEnd.Fall(psOut, 0, pBuffer->m_ulFrameCount, ulChannels);
        if (rEnd.Falling())
            return SND_C_lToolData;
        ulState = SND_C_ulToolFinishedState;
        return SND_C_lToolEnd;
    }
    const s32 lAnswer = decode();
    if (*pulProduced)
        rEnd.Keep(psOut, *pulProduced, ulChannels);
    if (lAnswer != SND_C_lToolEnd || !(bShort || (pInput && pInput->EndedShort())))
        return lAnswer;
    rEnd.Start(stFormat.m_ulFrequency);
    *pulProduced = rEnd.Fall(psOut, *pulProduced, pBuffer->m_ulFrameCount, ulChannels);
    if (!rEnd.Falling())
        return SND_C_lToolEnd;
    ulState = SND_C_ulToolRunning;
    return SND_C_lToolData;
}

}  // namespace snd_decoder
