#pragma once
// What the sound engine's data-mode fuzz targets start once: the memory
// hooks, the project settings and the SndToc.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"

inline void VUSK_fn_vStartFuzzedEngine()
{
    Init();
    SND_fn_bInitProjectSettings();
    SND_fn_bInitSndToc();
}
