// The menu draw trace (KOVA_TRACE_MENUS set): each page of the display stacks
// logs its visible widgets' rectangles the first time it is drawn, so that a
// run can tell what its menus showed.
#include "engine/graphicdxkit/guinterface/gui_draw.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "platform/base/plt_switches.h"
#include "trov/core/trov_log.h"

namespace {

bool g_bTrace = false;
std::vector<const kelst::Page*> g_apoTraced;

void TracePage(const kelst::Page& roPage)
{
    for (u32 i = 0; i < roPage.GetElementCount(); ++i) {
        const kelst::Element* poElement = roPage.GetElement(i);
        const kelst::Widget* poWidget = poElement ? poElement->GetWidget() : nullptr;
        if (!poWidget || !poElement->IsVisible())
            continue;
        kelst::Quad stQuad;
        poWidget->GetQuad(&stQuad);
        const kelst::Rect stRect = kelst::Rect::Bounding(stQuad);
        Trov::LogF(Trov::LogInfo, "kova: menu page %08x draws widget %d, element %08x, (%d, %d) to (%d, %d)\n",
                   roPage.GetId().GetValue(), poWidget->GetType().GetValue(), poElement->GetId().GetValue(),
                   stRect.xMin, stRect.yMin, stRect.xMax, stRect.yMax);
    }
}

}  // namespace

void GUI_fn_vResetMenuTrace()
{
    static const char* const kWords[] = {"0", "1", nullptr};
    g_bTrace = PLT_fn_lSwitchWord("KOVA_TRACE_MENUS", kWords, "menus are not traced") == 1;
    g_apoTraced.clear();
}

void GUI_fn_vForgetDepartingTraced(const kelst::Departure& roDeparture)
{
    // A later page at a departed one's address is drawn for the first time.
    // The drawing traces under the menu lock.
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    std::erase_if(g_apoTraced, [&roDeparture](const kelst::Page* poPage) { return roDeparture.HoldsArea(poPage); });
}

void GUI_fn_vTraceFirstDrawnPages()
{
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    if (!g_bTrace || !poEngine)
        return;
    for (u32 ulStack = 0; ulStack < GUI_cl_MenuEngine::C_ulDisplayStackCount; ++ulStack) {
        const kelst::PageStack* poStack = poEngine->poGetDisplayStack(ulStack);
        for (u32 i = 0; poStack && i < poStack->GetPageCount(); ++i) {
            const kelst::Page* poPage = poStack->GetEntry(i).m_page;
            if (!poPage || std::find(g_apoTraced.begin(), g_apoTraced.end(), poPage) != g_apoTraced.end())
                continue;
            g_apoTraced.push_back(poPage);
            TracePage(*poPage);
        }
    }
}
