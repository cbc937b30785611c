#include "engine/graphicdxkit/guinterface/gui_world_menus.h"

// Not built yet: there is no menu layer to load the menus into.
void GUI_fn_vLoadWorldMenus(u16, const u32*) {}
