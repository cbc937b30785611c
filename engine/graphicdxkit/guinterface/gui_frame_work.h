#pragma once
// The game's menu layer's per-frame work.
#include "trov/core/trov_types.h"

// Frame task GUI's work, with the real frame time in seconds.
void GUI_fn_vUpdateMenus(f32 fFrameSeconds);
