#pragma once
// The menu layer's command queue as the window procedure meets it. Not built
// yet: there are no menus to receive commands.
#include "trov/core/trov_types.h"

// Queues the cursor position, scaled from the client size to the menus'
// virtual screen (nothing when either size is 0).
void GUI_fn_vPostMouseMove(s32 lX, s32 lY, s32 lClientWidth, s32 lClientHeight);
