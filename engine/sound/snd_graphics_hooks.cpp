#include "engine/sound/snd_graphics_hooks.h"

// Not built yet: no sound plays.
void SND_fn_vStopSound() {}
