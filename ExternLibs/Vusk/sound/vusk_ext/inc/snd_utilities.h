#pragma once
// Small services of the upper half that the lower half calls.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_capabilities.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"
#include "trov/core/trov_types.h"

// The arctangent of x in turns, to the whole degree: the first degree from a
// 91-entry table whose tangent reaches |x| (a positive x never answers 0),
// with the sign of x.
f32 SND_fn_fArcTanTurns(f32 x);
// The object id of an editor id's sound data: its low 28 bits + 0x30000000.
u32 SND_fn_ulMakeSndDataId(u32 ulEditorId);
