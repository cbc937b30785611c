#pragma once
// The sound engine's three entry points: the start with the main window,
// the frame update and the stop, each in its fixed order of steps, and the
// engine's version.
#include "trov/core/trov_types.h"

// The start's record: the application instance, the main window and the
// folder that holds "VUSK.INI".
struct SND_st_SoundEngineInit {
    void* m_hInstance;
    void* m_hWindow;
    const char* m_szSoftDirectory;
};

// True when the resource layer's mixer started. False too, with nothing
// started, when the sound locks could not be made.
bool SND_fn_bInitSoundEngine(const SND_st_SoundEngineInit* pInit);
void SND_fn_vSynchroSound();
// Nothing when not started.
void SND_fn_vDesInitSoundEngine();

// "28.0.0"; the answer is the patch number, not a status.
u32 SND_fn_bGetEngineVersion(u32* pulMajor, u32* pulMinor, u32* pulPatch);
// major.minor.patch; a missing "." leaves the outputs after it 0.
u32 SND_fn_bParseVersion(u32* pulMajor, u32* pulMinor, u32* pulPatch, const char* szVersion);
