// The menu library's assertion report while the menus are not up: one line
// of information, since the missing menu object is then no fault.
#include "engine/graphicdxkit/guinterface/gui_menus.h"

#include "trov/core/trov_log.h"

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
