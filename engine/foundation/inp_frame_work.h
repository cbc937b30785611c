#pragma once
// The input manager's per-frame update (frame task Miscellaneous).
#include "trov/core/trov_types.h"

class INP_cl_Manager;

// Per-frame update with the frame time in seconds.
void INP_fn_vUpdate(f32 fFrameSeconds);
