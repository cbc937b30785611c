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

}  // namespace snd_decoder
