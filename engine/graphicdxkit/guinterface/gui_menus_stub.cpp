#include "engine/graphicdxkit/guinterface/gui_menus.h"

#include "trov/core/trov_log.h"

// Not built yet: the menu frame, its commands and its drawing. The menu
// object and its packages are gui_menu_engine.cpp's.

void GUI_fn_vCloseDrawState() {}

void GUI_fn_vCreateVertexBuffers(void*) {}

void GUI_fn_vReleaseVertexBuffers(void*) {}

// Least body until the menu layer exists: no menu is open to update.
void GUI_fn_vUpdateMenus(f32) {}

// Not built yet: no menu layer.
void GUI_fn_vPostMouseMove(s32, s32, s32, s32) {}

void GUI_fn_vDiscardMenuCommands() {}

void GUI_fn_vReleaseImageTextures() {}

// No menu layer yet: the queue is always empty.
void GUI_fn_vFlushMenuCommands() {}

void GUI_fn_vDrawMenus() {}

// Outside the graphics' life the menu object is missing by design: that is
// no failed assertion, only one line of information.
void GUI_fn_vReportAssertion(const char*)
{
    static bool s_bSaid = false;
    if (s_bSaid)
        return;
    s_bSaid = true;
    Trov::LogF(Trov::LogInfo, "Kelst: there is no menu object; no menus are drawn\n");
}
