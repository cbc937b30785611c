#pragma once
// The engine's sound binding and the sound engine as engine start-up and
// shut-down meet them.
//
// Not built yet: there is no sound engine. It does not start, it has no
// DirectSound device, and the binding has nothing to start, reset or close.
#include "trov/core/trov_types.h"

// Starts the sound engine for the main window; false when it did not start.
bool SND_fn_bStartSound();
// The sound renderer's DirectSound device; 0 when there is none.
intptr_t SND_fn_lGetRendererCaps();

void SND_fn_vInitSoundBinding();
void SND_fn_vResetSoundBinding();
// When the binding's last reference goes, this also drops the core library's
// application reference; the binding never took one while it is not built.
void SND_fn_vCloseSoundBinding();

