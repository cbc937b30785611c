// The menu layer while the menu library is not there: its missing singleton
// is no error.
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "tests/common/error_log.h"
#include "trov/core/trov_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_Lines;

void Collect(u32, const char* szText)
{
    g_Lines.emplace_back(szText);
}

TEST(GUI_MenusStub, TheMissingSingletonIsOneInfoLineAndNoError)
{
    kova_test::ErrorLog log;
    const Trov::Delegate stSink = Trov::Delegate::FromFunction(&Collect);
    Trov::AddLogSink(stSink);
    EXPECT_EQ(GUI_fn_puwGetMenuScreenSize(), nullptr);
    GUI_fn_vReportAssertion("ms_singleton != 0");
    GUI_fn_vReportAssertion("ms_singleton != 0");
    Trov::RemoveLogSink(stSink);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(g_Lines.size(), 1u);
}

}  // namespace
