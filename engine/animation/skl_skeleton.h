#pragma once
// The skeleton module as the rest of the engine meets it: its per-frame tasks
// and the reset of its requests at a world switch. Not built yet: no bone
// request or joint controller exists.
#include "trov/core/trov_types.h"

void SKL_fn_vTaskAnimationRequests(f32 fDt);
void SKL_fn_vTaskJointControl(f32 fDt);

// Resets the skeleton manager's requests: the count to 0 and its 16 pairs of
// floats to 0.
void SKL_fn_vResetRequests();
