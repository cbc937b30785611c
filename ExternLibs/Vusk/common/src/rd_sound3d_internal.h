#pragma once
// What the renderer's files share inside the library.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"

// The mixer thread of a renderer: 128000-byte stack, above-normal priority,
// one step per 10 ms wait on the stop event. Null when it cannot start.
Trov::Thread* RD_fn_pStartMixerThread(RDSound3D* pRenderer);
// Waits without time-out for the thread to end, then frees it; null is
// accepted.
void RD_fn_vJoinMixerThread(Trov::Thread* pThread);

// 16-bit PCM of that shape.
WAVEFORMATEX RD_fn_stPcmFormat(u32 ulChannels, u32 ulFrequency);
// A secondary buffer of 16-bit PCM on the renderer's device (the HRTF
// algorithm for a 3D one); null, reported, when it cannot be made.
IDirectSoundBuffer* RD_fn_pCreateSoundBuffer(u32 ulChannels, u32 ulFrequency, u32 ulFlags, u32 ulBytes);

u32 RD_fn_bIsEaxAvailable();
// The renderer's clock of the stream buffers' lead (16.16 seconds); 0
// without a renderer.
SndReal RD_fn_rGetStreamClock();
u32 RD_fn_bIsDeviceCreated();

// Releases a COM interface and forgets it.
template <class T>
void RD_fn_vRelease(T*& rp)
{
    if (rp)
        rp->Release();
    rp = nullptr;
}

// Records known to their callers by a positive handle (the list's keys), so
// that a handle kept after its record was freed finds nothing.
template <class T>
T* RD_fn_pFindByHandle(const sndCList& rList, s32 lHandle)
{
    if (lHandle <= 0)
        return nullptr;
    sndCListNode* pNode = SND_fn_pFindListNodeByKey(&rList, static_cast<u32>(lHandle), nullptr);
    return pNode ? static_cast<T*>(pNode->m_pData) : nullptr;
}
// The next handle of the list from its counter; one still in use after a
// wrap is skipped.
inline s32 RD_fn_lNewHandle(const sndCList& rList, s32* plNext)
{
    for (;;) {
        const s32 lHandle = *plNext;
        *plNext = *plNext == 0x7FFFFFFF ? 1 : *plNext + 1;
        if (!SND_fn_pFindListNodeByKey(&rList, static_cast<u32>(lHandle), nullptr))
            return lHandle;
    }
}
