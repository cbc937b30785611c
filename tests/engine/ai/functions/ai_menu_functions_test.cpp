// The menu engine functions through the typed call, over menu packages
// written for the test: references, page pushes through the command queue,
// events, and what elements show.
#include "engine/ai/functions/ai_menu_functions.h"

#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/guinterface/gui_commands.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "engine/graphicdxkit/guinterface/gui_refs.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/graphicdxkit/guinterface/gui_menu_fixture.h"

#include <string>

namespace kova_test {
namespace {

using E = EngineCall;
using namespace gui_test;
constexpr u8 W = AI_C_ucKindWord;
constexpr u8 B = AI_C_ucKindBool;

u32 IdOf(const char* szName)
{
    return KovaTools::KpbId(szName);
}

class MenuFunctions : public MenusFixture {
protected:
    void SetUp() override
    {
        MenusFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_bOwnPool = !AI_g_pstStringPool && AI_fn_bCreateStringPool();
        m_Context.Make();
        m_ulPackage = Call()(1450, W, {kControls}).Word();
        m_ulPage = Call()(1464, W, {m_ulPackage, IdOf("controls")}).Word();
        ASSERT_EQ(GUI_fn_poResolvePage(m_ulPage)->GetId().GetValue(), IdOf("controls"));
        m_ulImage = GUI_fn_ulGetPackageRef(kImagePage, false);
    }
    void TearDown() override
    {
        m_Context.Undo();
        if (m_bOwnPool)
            AI_fn_vFreeStringPool();
        MenusFixture::TearDown();
    }
    EngineCall& Call() { return m_Context.Call(); }
    u32 Element(const char* szName) { return Call()(1463, W, {m_ulPage, IdOf(szName)}).Word(); }
    kelst::Element* Resolved(const char* szName) { return GUI_fn_poResolveElement(Element(szName)); }
    kelst::ImageState* ImageKeyframe() const
    {
        return static_cast<kelst::ImageState*>(GUI_fn_poResolveElement(m_ulImage)->GetKeyframe(0)->GetState());
    }
    u32 Pages(u32 ulStack) const { return m_poEngine->poGetDisplayStack(ulStack)->GetPageCount(); }
    u32 InputPages(u32 ulStack) const { return m_poEngine->poGetInputStack(ulStack)->GetPageCount(); }

    EngineCallContext m_Context;
    bool m_bOwnPool = false;
    u32 m_ulPackage = GUI_C_ulNoRef;
    u32 m_ulPage = GUI_C_ulNoRef;
    u32 m_ulImage = GUI_C_ulNoRef;
};

TEST_F(MenuFunctions, ReferencesFromAKeyAnAreaAndAnElement)
{
    EXPECT_EQ(Call()(1450, W, {kAbsent}).Word(), 0xFC000000u);
    EXPECT_EQ(Call()(1452, W, {IdOf("controls"), m_ulPackage}).Word(), m_ulPage);
    EXPECT_EQ(Call()(1464, W, {m_ulPackage, IdOf("absent")}).Word(), GUI_C_ulNoRef);
    EXPECT_EQ(Call()(1464, W, {GUI_C_ulNoRef, IdOf("controls")}).Word(), GUI_C_ulNoRef);
    EXPECT_EQ(Resolved("volume")->GetId().GetValue(), IdOf("volume"));
    EXPECT_EQ(Call()(1463, W, {GUI_C_ulNoRef, IdOf("volume")}).Word(), GUI_C_ulNoRef);
}

TEST_F(MenuFunctions, PushesAndPopsWaitForTheNextGuiTask)
{
    kelst::PageStack* poMain = m_poEngine->poGetDisplayStack(0);
    // A push and a pop of stack 0 in one frame leave both stacks as they were.
    EXPECT_TRUE(Call()(1453, B, {m_ulPage, 1, 0}).Bool());
    Call()(1454, W, {0, 0});
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(Pages(0), 0u);
    EXPECT_EQ(InputPages(0), 0u);

    // A display push then an input push is one page push.
    EXPECT_TRUE(Call()(1495, B, {m_ulPage, 1, 0}).Bool());
    EXPECT_TRUE(Call()(1496, B, {m_ulPage, 1, 0}).Bool());
    EXPECT_EQ(Pages(0), 0u);
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(poMain->GetTopPage(false, 0), GUI_fn_poResolvePage(m_ulPage));
    EXPECT_EQ(InputPages(0), 1u);
    Call()(1497, W, {1, 0});
    Call()(1498, W, {1, 0});
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(Pages(0), 0u);
    EXPECT_EQ(InputPages(0), 0u);

    // An area that is no page, or none, is not pushed.
    const u32 ulKnob = Call()(1464, W, {m_ulPackage, IdOf("knob")}).Word();
    ASSERT_NE(ulKnob, GUI_C_ulNoRef);
    EXPECT_FALSE(Call()(1453, B, {ulKnob, 1, 0}).Bool());
    EXPECT_FALSE(Call()(1495, B, {GUI_C_ulNoRef, 1, 0}).Bool());
    EXPECT_EQ(GUI_fn_ulMenuCommandCount(), 0u);
}

TEST_F(MenuFunctions, AnUnloadIsQueuedOnlyForAListedPackage)
{
    EXPECT_FALSE(Call()(1451, B, {5u << GUI_C_ulPackageRefShift}).Bool());
    EXPECT_TRUE(Call()(1451, B, {m_ulPackage}).Bool());
    EXPECT_NE(GUI_fn_poResolvePage(m_ulPage), nullptr);
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(GUI_fn_poResolvePage(m_ulPage), nullptr);
}

TEST_F(MenuFunctions, ImageStatesByFrame)
{
    GUI_cl_Image* poImage = dynamic_cast<GUI_cl_Image*>(GUI_fn_poResolveElement(m_ulImage)->GetWidget());
    ASSERT_NE(poImage, nullptr);
    // No keyframe at frame 5: nothing changes.
    EXPECT_FALSE(Call()(1458, B, {m_ulImage, E::Float(2.0f), E::Int(5)}).Bool());
    EXPECT_EQ(ImageKeyframe()->GetImageProperties().m_uScale, 1.0f);
    EXPECT_EQ(poImage->m_ulPendingMask, 0u);
    EXPECT_FALSE(Call()(1458, B, {m_ulImage, E::Float(2.0f), E::Int(-3)}).Bool());

    struct Case {
        u16 uwId;
        std::vector<u32> aulArgs;
        u32 ulMask;
    };
    for (const Case& c : {Case{1458, {E::Float(2.0f)}, 0x1u}, Case{1459, {E::Float(3.0f)}, 0x2u},
                          Case{1460, {E::Float(0.25f)}, 0x4u}, Case{1461, {E::Float(0.5f)}, 0x8u},
                          Case{1462, {E::Int(7), E::Int(9)}, 0x30u}, Case{1468, {E::Float(45.0f)}, 0x40u},
                          Case{1494, {E::Int(20), E::Int(30)}, 0x180u}}) {
        SCOPED_TRACE(c.uwId);
        std::vector<u32> aulCells = {m_ulImage};
        aulCells.insert(aulCells.end(), c.aulArgs.begin(), c.aulArgs.end());
        aulCells.push_back(E::Int(-1));
        poImage->m_ulPendingMask = 0;
        EXPECT_TRUE(Call()(c.uwId, B, aulCells).Bool());
        EXPECT_EQ(poImage->m_ulPendingMask, c.ulMask);
    }
    EXPECT_EQ(poImage->m_fVScale, 3.0f);
    EXPECT_EQ(poImage->m_wX, 7);
    EXPECT_EQ(poImage->m_wHeight, 30);

    // Frame 0 and every frame write the keyframe's state.
    EXPECT_TRUE(Call()(1458, B, {m_ulImage, E::Float(2.0f), E::Int(0)}).Bool());
    EXPECT_EQ(ImageKeyframe()->GetImageProperties().m_uScale, 2.0f);
    EXPECT_TRUE(Call()(1462, B, {m_ulImage, E::Int(10), E::Int(20), E::Int(-2)}).Bool());
    EXPECT_TRUE(Call()(1494, B, {m_ulImage, E::Int(100), E::Int(50), E::Int(-2)}).Bool());
    const kelst::Rect& stRect = ImageKeyframe()->GetRect();
    EXPECT_EQ(stRect.xMin, 10);
    EXPECT_EQ(stRect.yMin, 20);
    EXPECT_EQ(stRect.xMax, 110);
    EXPECT_EQ(stRect.yMax, 70);
    // Image only.
    EXPECT_FALSE(Call()(1458, B, {Element("caption"), E::Float(2.0f), E::Int(-1)}).Bool());
}

TEST_F(MenuFunctions, ColoursKeepTheOpacityAndTakeCornersOnImagesOnly)
{
    const u32 ulText = Element("caption");
    EXPECT_FALSE(Call()(1499, B, {ulText, E::Float(1), E::Float(0), E::Float(0), E::Int(0), 2}).Bool());
    EXPECT_TRUE(Call()(1499, B, {ulText, E::Float(1), E::Float(0.5f), E::Float(0), E::Int(0), 0}).Bool());
    const kelst::State* poTextState = Resolved("caption")->GetKeyframe(0)->GetState();
    EXPECT_EQ(poTextState->GetStateProperties().m_color, 0xFF007FFFu);

    EXPECT_FALSE(Call()(1499, B, {m_ulImage, E::Float(1), E::Float(1), E::Float(1), E::Int(0), 5}).Bool());
    EXPECT_TRUE(Call()(1499, B, {m_ulImage, E::Float(1), E::Float(1), E::Float(1), E::Int(-1), 2}).Bool());
    EXPECT_EQ(ImageKeyframe()->GetColor(1), 0xFF000002u);
    EXPECT_TRUE(Call()(1499, B, {m_ulImage, E::Float(0), E::Float(0), E::Float(1), E::Int(0), 2}).Bool());
    EXPECT_EQ(ImageKeyframe()->GetColor(0), 0xFF000001u);
    EXPECT_EQ(ImageKeyframe()->GetColor(1), 0xFFFF0000u);
    EXPECT_EQ(ImageKeyframe()->GetColor(2), 0xFF000003u);
    EXPECT_FALSE(Call()(1499, B, {m_ulImage, E::Float(0), E::Float(0), E::Float(1), E::Int(4), 2}).Bool());
}

TEST_F(MenuFunctions, TheWidgetQuadsCornerAndSize)
{
    kelst::Element* poPicture = Resolved("picture");
    auto* poState = static_cast<kelst::RectState*>(poPicture->GetWidget()->GetCurrentState());
    ASSERT_NE(poState, nullptr);
    poState->GetRectProperties().m_rect = {10, 110, 20, 70};
    // The picture has no material: its quad is its state's rectangle.
    MTH_st_Vector3* pstOut = Call().Vector(-1, -1, -1);
    ASSERT_TRUE(Call()(1487, B, {E::Cell(pstOut), Element("picture")}).Bool());
    EXPECT_EQ(pstOut->x, 10.0f);
    EXPECT_EQ(pstOut->y, 70.0f);
    EXPECT_EQ(pstOut->z, 0.0f);
    ASSERT_TRUE(Call()(1488, B, {E::Cell(pstOut), Element("picture")}).Bool());
    EXPECT_EQ(pstOut->x, 100.0f);
    EXPECT_EQ(pstOut->y, 50.0f);
    EXPECT_FALSE(Call()(1488, B, {E::Cell(pstOut), GUI_C_ulNoRef}).Bool());
}

TEST_F(MenuFunctions, AreaFramesVisibilityAndMaskModes)
{
    EXPECT_TRUE(Call()(1483, B, {m_ulPage, E::Int(3)}).Bool());
    EXPECT_EQ(Call()(1484, W, {m_ulPage}).Int(), 3);
    GUI_fn_poResolvePage(m_ulPage)->SetFrameDuration(0);
    EXPECT_EQ(Call()(1484, W, {m_ulPage}).Int(), -1);
    EXPECT_EQ(Call()(1484, W, {GUI_C_ulNoRef}).Int(), -1);

    const u32 ulSlider = Element("volume");
    EXPECT_TRUE(Call()(1489, B, {ulSlider, 0}).Bool());
    EXPECT_FALSE(Call()(1490, B, {ulSlider}).Bool());
    EXPECT_FALSE(Resolved("volume")->IsVisible());
    EXPECT_FALSE(Call()(1490, B, {GUI_C_ulNoRef}).Bool());
    struct Case {
        u32 ulMode;
        s32 lRead;
    };
    for (const Case& c : {Case{2, 2}, Case{7, -1}, Case{0x0B, 3}, Case{4, -4}}) {
        EXPECT_TRUE(Call()(1491, B, {ulSlider, c.ulMode}).Bool());
        EXPECT_EQ(Call()(1492, W, {ulSlider}).Int(), c.lRead) << c.ulMode;
    }
    EXPECT_EQ(Call()(1492, W, {GUI_C_ulNoRef}).Int(), 0);
}

TEST_F(MenuFunctions, TextStylesAndTheQueuedTextString)
{
    const u32 ulText = Element("caption");
    auto* poText = static_cast<kelst::Text*>(Resolved("caption")->GetWidget());
    EXPECT_TRUE(Call()(1466, B, {ulText, 1}).Bool());
    EXPECT_TRUE(Call()(1467, B, {ulText, 1}).Bool());
    EXPECT_TRUE(Call()(1465, B, {ulText, 1}).Bool());
    Call()(1467, B, {ulText, 0});
    EXPECT_TRUE(poText->m_bold);
    EXPECT_FALSE(poText->m_italic);
    EXPECT_TRUE(poText->m_underline);
    EXPECT_FALSE(Call()(1466, B, {Element("volume"), 1}).Bool());

    // The string is released whether it was queued or not.
    for (const u32 ulRef : {ulText, Element("volume")}) {
        const u32 ulString = E::PoolString("new");
        Call()(1469, W, {ulRef, ulString});
        EXPECT_LT(AI_fn_lPoolStringUnit(Trov::CellToPointer(ulString)), 0);
    }
    EXPECT_EQ(GUI_fn_ulMenuCommandCount(), 1u);
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(std::u16string(poText->m_text.begin(), poText->m_text.end()), u"new");
}

TEST_F(MenuFunctions, EventsOfTheFrameThroughTheirIds)
{
    EXPECT_TRUE(Call()(1476, B, {m_ulPage}).Bool());
    GUI_fn_vUpdateMenus(0.0f);
    static_cast<kelst::Focusable*>(Resolved("ok"))->Activate();
    EXPECT_EQ(Call()(1470, W, {}).Word(), 1u);
    EXPECT_EQ(Call()(1471, W, {0}).Int(), 0);
    EXPECT_EQ(Call()(1472, W, {0x10000}).Int(), 0);
    EXPECT_EQ(Call()(1473, W, {0}).Word(), IdOf("ok"));
    EXPECT_EQ(Call()(1473, W, {1}).Word(), 0u);
    EXPECT_TRUE(Call()(1477, B, {m_ulPage}).Bool());
    EXPECT_FALSE(Call()(1476, B, {GUI_C_ulNoRef}).Bool());
}

}  // namespace
}  // namespace kova_test
