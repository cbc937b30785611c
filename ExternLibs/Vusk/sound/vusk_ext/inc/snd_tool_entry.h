#pragma once
// The software mixer's flat entry points that the upper half calls.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"

// The number of voices a resource takes: a theme the largest of its parts, a
// multitrack with positioned tracks its mono tracks that are not 2D, samples,
// other multitracks and synths 1, any other type 0.
s32 SND_fn_lToolGetVoiceCount(const _tdstBlockResourceMem* pRes);

// The transition player's two callbacks, called (as deferred calls) with the
// player value of its voice: the next part is needed, the part heard has
// changed. The theme channels install theirs when they start; null clears.
using SND_tdpfnTransitionCallback = void (*)(void* pValue);
void SND_fn_vToolSetNextPartCallback(SND_tdpfnTransitionCallback pfnCallback);
void SND_fn_vToolSetPartChangedCallback(SND_tdpfnTransitionCallback pfnCallback);
SND_tdpfnTransitionCallback SND_fn_pfnToolGetNextPartCallback();
SND_tdpfnTransitionCallback SND_fn_pfnToolGetPartChangedCallback();

// Once per engine frame: the manager's update, then the theme channels'
// pending track mutes.
void SND_fn_vToolUpdate();

// The renderer's query of one value: a word of the project settings that the
// project start hands it; 0 while the mixer manager is not initialised (the
// project is then refused).
s32 SND_fn_lToolRendererValue(u32 ulValue);
