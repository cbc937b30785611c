#include "engine/graphicdxkit/guinterface/gui_frame_work.h"

// Least body until the menu layer exists: no menu is open to update.
void GUI_fn_vUpdateMenus(f32) {}
