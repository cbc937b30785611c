#pragma once
// The playing instances of sound events.
#include "trov/core/trov_types.h"

// Stops every playing instance that depends on the atomic object id; with
// bWarn each stop reports the unload warning.
void SND_fn_vStopInstancesDependingOn(u32 ulId, bool bWarn);
