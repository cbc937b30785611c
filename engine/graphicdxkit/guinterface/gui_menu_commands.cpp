#include "engine/graphicdxkit/guinterface/gui_menu_commands.h"

// Not built yet: no menu layer.
void GUI_fn_vPostMouseMove(s32, s32, s32, s32) {}
