#include "engine/graphicdxkit/guinterface/gui_device_objects.h"

// Not built yet: no menu exists.

void GUI_fn_vInitMenus() {}

void GUI_fn_vCloseMenus() {}

s32 GUI_fn_lCloseAllMenus(s32)
{
    return 0;
}

void GUI_fn_vCloseDrawState() {}

void GUI_fn_vCreateVertexBuffers(void*) {}

void GUI_fn_vReleaseVertexBuffers(void*) {}
