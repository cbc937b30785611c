#pragma once
// Small services of the upper half that the lower half calls.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_capabilities.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"
#include "trov/core/trov_types.h"

// The arctangent of x in turns (0 to 0.25), with the sign of x, to the whole
// degree of a 91-entry table {k/360, tan k}: the degree a bisection settles
// on below |x| (1 for a positive |x| under tan 1, 90 from tan 90 up).
f32 SND_fn_fTableArcTangent(f32 x);
// Whether b - c <= a <= b + c.
bool SND_fn_bIsInRange(f32 a, f32 b, f32 c);
// The object id of an editor id's sound data: its low 28 bits + 0x30000000.
u32 SND_fn_ulMakeSndDataId(u32 ulEditorId);
