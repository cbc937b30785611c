#pragma once
// The software mixer's flat entry points that the upper half calls.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"

// The number of voices a resource takes: a theme the largest of its parts, a
// multitrack with positioned tracks its mono tracks that are not 2D, samples,
// other multitracks and synths 1, any other type 0.
s32 SND_fn_lToolGetVoiceCount(const _tdstBlockResourceMem* pRes);
