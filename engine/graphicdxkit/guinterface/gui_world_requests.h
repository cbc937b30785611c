#pragma once
// The menu layer's command queue as a world switch meets it. Not built yet:
// there are no menus, so no command is ever queued.
#include "trov/core/trov_types.h"

// Executes the queued menu commands (first step of a world switch).
void GUI_fn_vFlushMenuCommands();
