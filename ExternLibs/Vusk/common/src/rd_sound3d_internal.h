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
