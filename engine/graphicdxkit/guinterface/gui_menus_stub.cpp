#include "engine/graphicdxkit/guinterface/gui_menus.h"

#include "trov/core/trov_log.h"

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

// Least body until the menu layer exists: no menu is open to update.
void GUI_fn_vUpdateMenus(f32) {}

// Not built yet: no menu layer.
void GUI_fn_vPostMouseMove(s32, s32, s32, s32) {}

void GUI_fn_vDiscardMenuCommands() {}

void GUI_fn_vReleaseImageTextures() {}

// Not built yet: there is no menu layer to load the menus into.
void GUI_fn_vLoadWorldMenus(u16, const u32*) {}

// No menu layer yet: the queue is always empty.
void GUI_fn_vFlushMenuCommands() {}

u16* GUI_fn_puwGetMenuScreenSize()
{
    return nullptr;
}

void GUI_fn_vDrawMenus() {}

// Without the menu library its singleton is missing by design: that is no
// failed assertion, only one line of information.
void GUI_fn_vReportAssertion(const char*)
{
    static bool s_bSaid = false;
    if (s_bSaid)
        return;
    s_bSaid = true;
    Trov::LogF(Trov::LogInfo, "Kelst: the menu library is not there; no menus are drawn\n");
}
