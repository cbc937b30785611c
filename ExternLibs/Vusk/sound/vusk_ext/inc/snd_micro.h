#pragma once
// The listener of the upper half (one microphone, placed each frame through
// four game callbacks) and the sound-object tokens: blocks whose addresses
// the game uses as object values.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"

struct SND_st_Micro : sndCIntrusiveNode<SND_st_Micro> {
    SND_st_Microphone* m_pListener;  // the renderer's; -1 as a pointer when the mixer had not started
};
using SND_tdhMicro = SND_st_Micro*;
// The refusal of SND_fn_hAddMicro.
inline SND_tdhMicro SND_fn_hNoMicro()
{
    return reinterpret_cast<SND_tdhMicro>(~uintptr_t(0));
}

// Position, velocity, front and top vectors of a microphone; defaults
// (0, 0, 0), (0, 0, 0), (0, 0, 1), (1, 0, 0).
using SND_tdpfnMicroVector = void (*)(SND_tdhMicro hMicro, _SND_tdstVectorFloat* pOut);
struct SND_st_MicroCallbacks {
    SND_tdpfnMicroVector m_pfnPosition;
    SND_tdpfnMicroVector m_pfnVelocity;
    SND_tdpfnMicroVector m_pfnFront;
    SND_tdpfnMicroVector m_pfnTop;
};

// ---- public; each takes the sound lock ----
// The one microphone; a second is refused (error 8).
SND_tdhMicro SND_fn_hAddMicro();
void SND_fn_vKillMicro(SND_tdhMicro hMicro);
// Replaces all four; null slots take the defaults.
void SND_fn_vSetObjectCallbacks(const SND_st_MicroCallbacks* pCallbacks);
// A zero-filled token; null when memory runs out.
void* SND_fn_hCreateSoundObject();

// ---- internal; the callers hold the sound lock ----
const sndCIntrusiveList<SND_st_Micro>& SND_fn_rGetMicros();
// Each frame: every microphone placed through the callbacks. A front or
// top vector of exactly zero gets x (front) or y (top) 65536.0; a vector
// whose pseudo-norm lies outside 0.55 .. 1.45 is divided by it.
void SND_fn_vFillMicroRecord();
// The placement the callbacks give, as it goes to the renderer.
void SND_fn_vComputeMicroRecord(SND_tdhMicro hMicro, SND_st_MicrophoneData* pRecord);
// Shut-down.
void SND_fn_vKillAllMicros();
void SND_fn_vFreeSoundObjects();
u32 SND_fn_ulGetSoundObjectCount();
