/*
 * Hands the renderer and the world module pointers to the menu layer's functions, so those lower
 * modules reach the menus through tables instead of calling them by name.
 */
#include "engine/graphicdxkit/guinterface/gui_connect.h"

#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world_reinit.h"

namespace {

// Fits GUI_fn_lCloseAllMenus to the table's plain callback: mode 0 is fixed and the count is
// dropped.
void CloseAllMenus()
{
    GUI_fn_lCloseAllMenus(0);
}

}  // namespace

void GUI_fn_vConnect()
{
    // Starts from the table already in place, so the entries not set here survive the write-back.
    REN_st_HigherCalls stRenderer = REN_fn_stHigherCalls();
    stRenderer.m_pfnMenuScreenSize = &GUI_fn_puwGetMenuScreenSize;
    stRenderer.m_pfnDrawMenus = &GUI_fn_vDrawMenus;
    stRenderer.m_pfnReportMenuAssertion = &GUI_fn_vReportAssertion;
    REN_fn_vSetHigherCalls(&stRenderer);

    static constexpr WOR_st_MenuCalls kMenu{
        .m_pfnDiscardMenuCommands = &GUI_fn_vDiscardMenuCommands,
        .m_pfnFlushMenuCommands = &GUI_fn_vFlushMenuCommands,
        .m_pfnLoadWorldMenus = &GUI_fn_vLoadWorldMenus,
        .m_pfnReleaseImageTextures = &GUI_fn_vReleaseImageTextures,
    };
    WOR_fn_vSetMenuCalls(&kMenu);

    WOR_st_ReinitCalls stReinit = WOR_fn_stReinitCalls();
    stReinit.m_pfnCloseAllMenus = &CloseAllMenus;
    WOR_fn_vSetReinitCalls(&stReinit);
}
