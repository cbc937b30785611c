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
#include "engine/graphicdxkit/guinterface/gui_frame.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "engine/graphicdxkit/guinterface/gui_refs.h"
#include "engine/graphicdxkit/guinterface/gui_script_services.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/foundation/eng_array.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_pooled_target.h"
#include "tests/engine/graphicdxkit/guinterface/gui_menu_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kova_test {
namespace {

using E = EngineCall;
using namespace gui_test;
// The result kind each call passes: a W answer is read with Word or Int, a B answer with Bool.
// Calls whose answer is ignored pass W as well.
constexpr u8 W = AI_C_ucKindWord;
constexpr u8 B = AI_C_ucKindBool;

// The fixture calls engine functions by number through one EngineCallContext. SetUp turns the key
// of the controls package into a package reference and then into a page reference, and the tests
// derive their element references from that page. The image lives in another package, so it has a
// reference of its own.
class MenuFunctions : public MenusFixture {
protected:
    void SetUp() override
    {
        MenusFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before anything uses the engine.
        if (HasFatalFailure())
            return;
        // The string pool is global. The flag records whether this fixture created it, so that
        // TearDown does not free one that was already there.
        m_bOwnPool = !AI_g_pstStringPool && AI_fn_bCreateStringPool();
        m_Context.Make();
        m_ulPackage = Call()(1450, W, {kControls}).Word();
        // 1464 looks up an area by id within a package. The same call also finds areas that are
        // not pages, such as the knob used further down.
        m_ulPage = Call()(1464, W, {m_ulPackage, IdOf("controls")}).Word();
        // Every test builds on this page, so a wrong reference stops the test here instead of
        // failing later in a confusing place.
        ASSERT_EQ(GUI_fn_poResolvePage(m_ulPage)->GetId().GetValue(), IdOf("controls"));
        // The package reference itself is later passed to GUI_fn_poResolveElement, so it serves as
        // the image's element reference without a lookup through 1464 and 1463.
        m_ulImage = GUI_fn_ulGetPackageRef(kImagePage, false);
    }
    // Undoes SetUp in reverse order. Googletest runs this even after a SetUp that stopped early;
    // m_bOwnPool is then still false and no pool is freed.
    void TearDown() override
    {
        m_Context.Undo();
        if (m_bOwnPool)
            AI_fn_vFreeStringPool();
        MenusFixture::TearDown();
    }
    EngineCall& Call() { return m_Context.Call(); }
    // Looks the element up by id on the controls page only. Elements of the image and list
    // packages cannot be reached this way.
    u32 Element(const char* szName) { return Call()(1463, W, {m_ulPage, IdOf(szName)}).Word(); }
    kelst::Element* Resolved(const char* szName) { return GUI_fn_poResolveElement(Element(szName)); }
    // The state in the image's first keyframe, which calls with frame 0 or -2 write. The cast is
    // unchecked and relies on m_ulImage naming an image element.
    kelst::ImageState* ImageKeyframe() const
    {
        return static_cast<kelst::ImageState*>(GUI_fn_poResolveElement(m_ulImage)->GetKeyframe(0)->GetState());
    }
    // Counts the pages really on the stack. Pushes and pops still in the command queue do not show
    // until GUI_fn_vUpdateMenus has run.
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
    // An unknown key answers a word with the top six bits set and all lower bits clear.
    EXPECT_EQ(Call()(1450, W, {kAbsent}).Word(), 0xFC000000u);
    // 1452 takes the id first and the package second, the reverse of 1464, and must give the same
    // reference.
    EXPECT_EQ(Call()(1452, W, {IdOf("controls"), m_ulPackage}).Word(), m_ulPage);
    EXPECT_EQ(Call()(1464, W, {m_ulPackage, IdOf("absent")}).Word(), GUI_C_ulNoRef);
    // A failed lookup can be passed on to the next one: no reference in gives no reference out,
    // here for areas and below for elements.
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
    // Both pushes have answered true, yet the stack is unchanged because they are only queued.
    EXPECT_EQ(Pages(0), 0u);
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(poMain->GetTopPage(false, 0), GUI_fn_poResolvePage(m_ulPage));
    // One page on the input stack as well, so the second push neither added another page nor was
    // dropped.
    EXPECT_EQ(InputPages(0), 1u);
    Call()(1497, W, {1, 0});
    Call()(1498, W, {1, 0});
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(Pages(0), 0u);
    EXPECT_EQ(InputPages(0), 0u);

    // An area that is no page, or none, is not pushed.
    const u32 ulKnob = Call()(1464, W, {m_ulPackage, IdOf("knob")}).Word();
    // The knob has to be a real area. Otherwise the refusal below would only show that a missing
    // reference is refused, not an area of the wrong type.
    ASSERT_NE(ulKnob, GUI_C_ulNoRef);
    EXPECT_FALSE(Call()(1453, B, {ulKnob, 1, 0}).Bool());
    EXPECT_FALSE(Call()(1495, B, {GUI_C_ulNoRef, 1, 0}).Bool());
    // The last update emptied the queue, so a count of zero shows that the refused pushes queued
    // nothing.
    EXPECT_EQ(GUI_fn_ulMenuCommandCount(), 0u);
}

TEST_F(MenuFunctions, AnUnloadIsQueuedOnlyForAListedPackage)
{
    // A well-formed reference with package number 5, which is not loaded, is refused at once.
    EXPECT_FALSE(Call()(1451, B, {5u << GUI_C_ulPackageRefShift}).Bool());
    EXPECT_TRUE(Call()(1451, B, {m_ulPackage}).Bool());
    // The true answer means queued. The page must stay resolvable until the update runs the
    // unload.
    EXPECT_NE(GUI_fn_poResolvePage(m_ulPage), nullptr);
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(GUI_fn_poResolvePage(m_ulPage), nullptr);
}

TEST_F(MenuFunctions, ImageStatesByFrame)
{
    // The cast is checked because the pending mask and the pending values belong to the engine's
    // own GUI_cl_Image, not to the kelst base widget.
    GUI_cl_Image* poImage = dynamic_cast<GUI_cl_Image*>(GUI_fn_poResolveElement(m_ulImage)->GetWidget());
    ASSERT_NE(poImage, nullptr);
    // No keyframe at frame 5: nothing changes.
    EXPECT_FALSE(Call()(1458, B, {m_ulImage, E::Float(2.0f), E::Int(5)}).Bool());
    EXPECT_EQ(ImageKeyframe()->GetImageProperties().m_uScale, 1.0f);
    EXPECT_EQ(poImage->m_ulPendingMask, 0u);
    // For images -1 and -2 are the negative frames with a meaning: -1 leaves a pending change on
    // the widget, -2 writes every keyframe. Another negative number such as -3 is refused.
    EXPECT_FALSE(Call()(1458, B, {m_ulImage, E::Float(2.0f), E::Int(-3)}).Bool());

    struct Case {
        u16 uwId;
        std::vector<u32> aulArgs;
        u32 ulMask;
    };
    // Each function marks its own bits in the pending mask. Those that set a pair mark two: 1462
    // gives 0x10 | 0x20 = 0x30 for x and y, and 1494 gives 0x80 | 0x100 = 0x180 for width and
    // height.
    for (const Case& c : {Case{1458, {E::Float(2.0f)}, 0x1u}, Case{1459, {E::Float(3.0f)}, 0x2u},
                          Case{1460, {E::Float(0.25f)}, 0x4u}, Case{1461, {E::Float(0.5f)}, 0x8u},
                          Case{1462, {E::Int(7), E::Int(9)}, 0x30u}, Case{1468, {E::Float(45.0f)}, 0x40u},
                          Case{1494, {E::Int(20), E::Int(30)}, 0x180u}}) {
        SCOPED_TRACE(c.uwId);
        // The cells are the image reference, the case's one or two values, and the frame last.
        // Frame -1 sends the change to the widget.
        std::vector<u32> aulCells = {m_ulImage};
        aulCells.insert(aulCells.end(), c.aulArgs.begin(), c.aulArgs.end());
        aulCells.push_back(E::Int(-1));
        // Cleared for each case, since bits left from the previous one would hide a function that
        // marks the wrong bit.
        poImage->m_ulPendingMask = 0;
        EXPECT_TRUE(Call()(c.uwId, B, aulCells).Bool());
        EXPECT_EQ(poImage->m_ulPendingMask, c.ulMask);
    }
    // The values wait in the widget's fields next to the mask. They are still there after the loop
    // because each case writes different fields.
    EXPECT_EQ(poImage->m_fVScale, 3.0f);
    EXPECT_EQ(poImage->m_wX, 7);
    EXPECT_EQ(poImage->m_wHeight, 30);

    // Frame 0 and every frame write the keyframe's state.
    EXPECT_TRUE(Call()(1458, B, {m_ulImage, E::Float(2.0f), E::Int(0)}).Bool());
    EXPECT_EQ(ImageKeyframe()->GetImageProperties().m_uScale, 2.0f);
    // Position first, then size. The size is added to the corner already stored: xMax is 10 + 100
    // = 110 and yMax is 20 + 50 = 70.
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
    // A text has one colour, so naming corner 2 is refused, while corner 0 in the next call is
    // accepted.
    EXPECT_FALSE(Call()(1499, B, {ulText, E::Float(1), E::Float(0), E::Float(0), E::Int(0), 2}).Bool());
    EXPECT_TRUE(Call()(1499, B, {ulText, E::Float(1), E::Float(0.5f), E::Float(0), E::Int(0), 0}).Bool());
    const kelst::State* poTextState = Resolved("caption")->GetKeyframe(0)->GetState();
    // Red is in the low byte and the opacity in the high one. Red 1 gives FF, green 0.5 gives
    // 127.5, cut to 7F, and blue 0 gives 00; the FF on top is the opacity the state already had.
    EXPECT_EQ(poTextState->GetStateProperties().m_color, 0xFF007FFFu);

    EXPECT_FALSE(Call()(1499, B, {m_ulImage, E::Float(1), E::Float(1), E::Float(1), E::Int(0), 5}).Bool());
    // With frame -1 the call succeeds but the keyframe is left alone, so the second corner still
    // has its starting colour on the next line.
    EXPECT_TRUE(Call()(1499, B, {m_ulImage, E::Float(1), E::Float(1), E::Float(1), E::Int(-1), 2}).Bool());
    EXPECT_EQ(ImageKeyframe()->GetColor(1), 0xFF000002u);
    EXPECT_TRUE(Call()(1499, B, {m_ulImage, E::Float(0), E::Float(0), E::Float(1), E::Int(0), 2}).Bool());
    EXPECT_EQ(ImageKeyframe()->GetColor(0), 0xFF000001u);
    // Corners are numbered from 1 in the call and from 0 in GetColor, so corner 2 is GetColor(1).
    // Blue 1 fills the third byte, and the neighbours on both sides keep their colours.
    EXPECT_EQ(ImageKeyframe()->GetColor(1), 0xFFFF0000u);
    EXPECT_EQ(ImageKeyframe()->GetColor(2), 0xFF000003u);
    // The image has no keyframe at frame 4, so a valid corner does not help.
    EXPECT_FALSE(Call()(1499, B, {m_ulImage, E::Float(0), E::Float(0), E::Float(1), E::Int(4), 2}).Bool());
}

TEST_F(MenuFunctions, TheWidgetQuadsCornerAndSize)
{
    kelst::Element* poPicture = Resolved("picture");
    auto* poState = static_cast<kelst::RectState*>(poPicture->GetWidget()->GetCurrentState());
    ASSERT_NE(poState, nullptr);
    // The order is xMin, xMax, yMin, yMax: x runs from 10 to 110 and y from 20 to 70. The corner
    // read back is therefore (10, 70), with yMax as its y, and the size is 100 by 50.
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
    // With a frame duration of zero a time cannot be turned into a frame number, and the answer is
    // -1, the same as for no area.
    GUI_fn_poResolvePage(m_ulPage)->SetFrameDuration(0);
    EXPECT_EQ(Call()(1484, W, {m_ulPage}).Int(), -1);
    EXPECT_EQ(Call()(1484, W, {GUI_C_ulNoRef}).Int(), -1);

    const u32 ulSlider = Element("volume");
    EXPECT_TRUE(Call()(1489, B, {ulSlider, 0}).Bool());
    EXPECT_FALSE(Call()(1490, B, {ulSlider}).Bool());
    EXPECT_FALSE(Resolved("volume")->IsVisible());
    // No element reads as not visible, so false alone does not tell a hidden element from a
    // missing one.
    EXPECT_FALSE(Call()(1490, B, {GUI_C_ulNoRef}).Bool());
    struct Case {
        u32 ulMode;
        s32 lRead;
    };
    // The mode is kept as a signed three-bit number. 7 is binary 111 and reads -1, 0x0B is 1011,
    // loses its top bit and reads 3, and 4 is 100 and reads -4.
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
    // Turning one style off must clear that style alone: bold and underline are still expected
    // below.
    Call()(1467, B, {ulText, 0});
    EXPECT_TRUE(poText->m_bold);
    EXPECT_FALSE(poText->m_italic);
    EXPECT_TRUE(poText->m_underline);
    EXPECT_FALSE(Call()(1466, B, {Element("volume"), 1}).Bool());

    // The string is released whether it was queued or not.
    for (const u32 ulRef : {ulText, Element("volume")}) {
        // A new pool string for each pass, because the call releases the one it is given.
        const u32 ulString = E::PoolString("new");
        Call()(1469, W, {ulRef, ulString});
        // A negative unit means that the cell no longer names a string in the pool.
        EXPECT_LT(AI_fn_lPoolStringUnit(Trov::CellToPointer(ulString)), 0);
    }
    // Only the call on the caption queued a command; the one on the slider released its string and
    // queued nothing.
    EXPECT_EQ(GUI_fn_ulMenuCommandCount(), 1u);
    GUI_fn_vUpdateMenus(0.0f);
    // The pool string was released before this update, so the queued command must not depend on it
    // for the text.
    EXPECT_EQ(std::u16string(poText->m_text.begin(), poText->m_text.end()), u"new");
}

TEST_F(MenuFunctions, EventsOfTheFrameThroughTheirIds)
{
    EXPECT_TRUE(Call()(1476, B, {m_ulPage}).Bool());
    GUI_fn_vUpdateMenus(0.0f);
    // Activates the element directly, without the command queue. The event can be read at once,
    // with no further update.
    static_cast<kelst::Focusable*>(Resolved("ok"))->Activate();
    EXPECT_EQ(Call()(1470, W, {}).Word(), 1u);
    EXPECT_EQ(Call()(1471, W, {0}).Int(), 0);
    EXPECT_EQ(Call()(1472, W, {0x10000}).Int(), 0);
    EXPECT_EQ(Call()(1473, W, {0}).Word(), IdOf("ok"));
    // An index past the last event answers id 0.
    EXPECT_EQ(Call()(1473, W, {1}).Word(), 0u);
    EXPECT_TRUE(Call()(1477, B, {m_ulPage}).Bool());
    EXPECT_FALSE(Call()(1476, B, {GUI_C_ulNoRef}).Bool());
}

TEST_F(MenuFunctions, MenuWideSettingsAndBindings)
{
    // The arguments carry extra high bits on purpose. 0x101 must read as 1, and 0x10007 must give
    // amplitude 7, its low 16 bits.
    Call()(2353, W, {0x101});
    Call()(2365, W, {0x10007});
    Call()(2364, W, {E::Int(-40), 9});
    Call()(2372, W, {0x201});
    Call()(2373, W, {960});
    EXPECT_EQ(m_poEngine->m_bShakeOn, 1);
    EXPECT_EQ(m_poEngine->m_uwShakeAmplitude, 7);
    EXPECT_EQ(m_poEngine->m_lScreenOffsetX, -40);
    EXPECT_EQ(m_poEngine->m_lSecondOffset, 9);
    EXPECT_EQ(m_poEngine->m_bDoNotDraw, 1);
    EXPECT_EQ(m_poEngine->m_lReferenceWidth, 960);

    Call()(2374, W, {0x102});
    EXPECT_EQ(GUI_fn_ucGetMenuPlayerMask(), 2);
    // The low byte of 0x100 is zero. An empty player mask is not taken, so the 2 set before stays.
    Call()(2374, W, {0x100});
    EXPECT_EQ(GUI_fn_ucGetMenuPlayerMask(), 2);

    // Equal controls keep their order.
    std::vector<GUI_st_CustomBinding> aRecords(257, GUI_st_CustomBinding{});
    aRecords[0].m_ulControl = 5;
    aRecords[0].m_ulKey1 = 1;
    aRecords[1].m_ulControl = 2;
    aRecords[2].m_ulControl = 5;
    aRecords[2].m_ulKey1 = 3;
    const u32 ulRecords = E::Cell(Call().Block(aRecords));
    // The count, the block and the size of one record. The bindings are stored sorted by control:
    // 5, 2, 5 becomes 2, 5, 5, and the two fives keep their keys in the order 1, 3.
    Call()(3310, W, {3, ulRecords, 16});
    ASSERT_EQ(GUI_fn_ulCustomBindingCount(), 3u);
    EXPECT_EQ(GUI_fn_stGetCustomBinding(0).m_ulControl, 2u);
    EXPECT_EQ(GUI_fn_stGetCustomBinding(1).m_ulKey1, 1u);
    EXPECT_EQ(GUI_fn_stGetCustomBinding(2).m_ulKey1, 3u);
    // Refused, the bindings kept: too many, a record size of another layout,
    // no block, and a block holding fewer records than the count.
    const u32 ulOneRecord = E::Cell(Call().Block(std::vector<GUI_st_CustomBinding>(1)));
    for (const std::vector<u32>& aulCells : {std::vector<u32>{257, ulRecords, 16}, std::vector<u32>{1, ulRecords, 12},
                                             std::vector<u32>{0, 0, 16}, std::vector<u32>{2, ulOneRecord, 16}}) {
        // Each refused call must leave the three bindings from before, not a cleared or partly
        // replaced table.
        Call()(3310, W, aulCells);
        EXPECT_EQ(GUI_fn_ulCustomBindingCount(), 3u);
    }
    // A count of zero with a real block clears the table, unlike the zero count without a block
    // above, which is refused.
    Call()(3310, W, {0, ulRecords, 16});
    EXPECT_EQ(GUI_fn_ulCustomBindingCount(), 0u);
}

TEST_F(MenuFunctions, ListEditsWaitAndReadingsAnswerAtOnce)
{
    const u32 ulList = GUI_fn_ulGetElementRef(GUI_fn_ulGetPackageRef(kListPage, false), kelst::Id(IdOf("list")));
    ASSERT_NE(ulList, GUI_C_ulNoRef);
    const u32 ulFirst = E::PoolString("first");
    Call()(2357, W, {ulList, ulFirst});
    EXPECT_LT(AI_fn_lPoolStringUnit(Trov::CellToPointer(ulFirst)), 0);
    // The second row comes from a block of 16-bit characters ended by a zero, not from a pool
    // string.
    Call()(3259, W, {ulList, E::Cell(Call().Block(std::vector<char16_t>{u's', u'2', 0}))});
    Call()(2362, W, {ulList, E::PoolString("name")});
    Call()(2361, W, {ulList, E::Int(1), E::Int(0), E::PoolString("cell")});
    // Only the low 16 bits of the row count, so 0x10001 selects row 1. That row is itself still
    // waiting in the queue, so the edits have to run in the order they were made.
    EXPECT_TRUE(Call()(2360, B, {ulList, E::Int(0x10001), 0, 1}).Bool());
    // The readings look at the list as it is now: no rows and no selection, although five edits
    // are waiting.
    EXPECT_EQ(Call()(3302, W, {ulList}).Int(), 0);
    EXPECT_EQ(Call()(2359, W, {ulList}).Int(), -1);
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(Call()(3302, W, {ulList}).Int(), 2);
    EXPECT_EQ(Call()(2359, W, {ulList}).Int(), 1);
    EXPECT_TRUE(Call()(2358, B, {ulList}).Bool());
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(Call()(3302, W, {ulList}).Int(), 0);
    // Not a list box.
    EXPECT_FALSE(Call()(2358, B, {Element("volume")}).Bool());
    // -1 tells an element that is not a list box from an empty list, which answers 0.
    EXPECT_EQ(Call()(3302, W, {Element("volume")}).Int(), -1);
    EXPECT_EQ(Call()(2359, W, {GUI_C_ulNoRef}).Int(), -1);
}

TEST_F(MenuFunctions, SlidersAtOnce)
{
    const u32 ulSlider = Element("volume");
    auto* poSlider = static_cast<kelst::Slider*>(Resolved("volume")->GetWidget());
    // Slider calls act without an update. The value starts at the low end of the new range: -5 +
    // 0.5 is -4.5, which reads -4.
    EXPECT_TRUE(Call()(3260, B, {ulSlider, E::Int(-5), E::Int(5), 1}).Bool());
    EXPECT_EQ(Call()(3261, W, {ulSlider}).Int(), -5);
    EXPECT_EQ(Call()(3262, W, {ulSlider}).Int(), 5);
    // The value plus 0.5 truncates toward zero.
    EXPECT_EQ(Call()(3264, W, {ulSlider}).Int(), -4);
    struct Case {
        f32 fValue;
        s32 lRead;
    };
    // 2.5 becomes 3.0 and reads 3, -0.7 becomes -0.2 and reads 0, and 4.4 becomes 4.9 and reads 4.
    // Below zero this is not rounding to the nearest number.
    for (const Case& c : {Case{2.5f, 3}, Case{-0.7f, 0}, Case{4.4f, 4}}) {
        poSlider->SetValue(c.fValue);
        EXPECT_EQ(Call()(3264, W, {ulSlider}).Int(), c.lRead) << c.fValue;
    }
    EXPECT_TRUE(Call()(3263, B, {ulSlider, E::Int(2)}).Bool());
    EXPECT_EQ(poSlider->GetValue(), 2.0f);
    EXPECT_TRUE(Call()(3265, B, {ulSlider, 3}).Bool());
    // Set with 3 and read as 1: the value is a flag and not a number.
    EXPECT_EQ(Call()(3266, W, {ulSlider}).Word(), 1u);
    EXPECT_TRUE(Call()(3267, B, {ulSlider, E::Int(6)}).Bool());
    EXPECT_EQ(Call()(3268, W, {ulSlider}).Int(), 6);
    // An element that is not a slider answers 0 to every reading, which is also a valid value.
    // Only the setters, through their false, tell the two apart.
    for (const u16 uwId : {3261, 3262, 3264, 3266, 3268})
        EXPECT_EQ(Call()(uwId, W, {Element("ok")}).Word(), 0u) << uwId;
    EXPECT_FALSE(Call()(3263, B, {Element("ok"), E::Int(2)}).Bool());
}

TEST_F(MenuFunctions, ButtonLabelsFocusStatesAndTopPages)
{
    auto* poButton = static_cast<kelst::AreaInstance*>(Resolved("ok")->GetWidget());
    // A label of its own, so that the empty string below has something to clear.
    poButton->m_label = u"own";
    Call()(2356, W, {Element("ok"), E::PoolString("")});
    EXPECT_TRUE(poButton->m_label.empty());
    const std::string oLong(1100, 'x');
    Call()(2356, W, {Element("ok"), E::PoolString(oLong.c_str())});
    // The label is cut at 1023 characters, so the 1100 given do not all arrive.
    EXPECT_EQ(poButton->m_label.size(), 1023u);
    Call()(2368, W, {Element("ok"), E::Cell(Call().Block(std::vector<char16_t>{u'\xE9', 0}))});
    EXPECT_EQ(std::u16string(poButton->m_label.begin(), poButton->m_label.end()), u"\xE9");

    EXPECT_TRUE(Call()(3309, B, {m_ulPage, Element("ok")}).Bool());
    // The last argument has a zero low byte. The call is accepted for the button, and the slider
    // in the next line is refused.
    EXPECT_TRUE(Call()(2363, B, {m_ulPage, Element("ok"), 0x100}).Bool());
    EXPECT_FALSE(Call()(2363, B, {m_ulPage, Element("volume"), 0}).Bool());
    EXPECT_FALSE(Call()(3306, B, {GUI_C_ulNoRef, Element("volume"), 0}).Bool());
    // The focus walk needs a page.
    const u32 ulKnob = Call()(1464, W, {m_ulPackage, IdOf("knob")}).Word();
    EXPECT_FALSE(Call()(3306, B, {ulKnob, Element("volume"), 0}).Bool());
    EXPECT_TRUE(Call()(3306, B, {m_ulPage, Element("volume"), 1}).Bool());
    GUI_fn_vUpdateMenus(0.0f);
    // The same question answered true before the update ran the queued calls.
    EXPECT_FALSE(Call()(3309, B, {m_ulPage, Element("ok")}).Bool());
    EXPECT_FALSE(Call()(3309, B, {m_ulPage, Element("volume")}).Bool());

    // With no page on the stack the answer is -1 instead of an id.
    EXPECT_EQ(Call()(3301, W, {0, 0}).Int(), -1);
    Call()(1453, B, {m_ulPage, 1, 0});
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(Call()(3301, W, {0, 0}).Word(), IdOf("controls"));
    EXPECT_EQ(Call()(3301, W, {2, 1}).Word(), IdOf("controls"));
    EXPECT_EQ(Call()(3301, W, {3, 0}).Int(), -1);
    // The element's reference is enough here: it also carries the page it lies on. Once the page
    // has been popped, 3303 answers false even for the page itself.
    EXPECT_TRUE(Call()(3303, B, {Element("ok"), 0, 0}).Bool());
    Call()(1454, W, {1, 0});
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_FALSE(Call()(3303, B, {m_ulPage, 0, 0}).Bool());
}

TEST_F(MenuFunctions, PositionsByFrameAndInstanceClocks)
{
    const u32 ulSlider = Element("volume");
    const kelst::State* poState = Resolved("volume")->GetKeyframe(0)->GetState();
    kelst::Point stAt;
    // Frames -3 and -1 answer true here but leave the keyframe as it is, which the x of 0 below
    // shows. On an image -3 is refused.
    EXPECT_TRUE(Call()(2351, B, {ulSlider, E::Int(7), E::Int(8), E::Int(-3)}).Bool());
    EXPECT_TRUE(Call()(2351, B, {ulSlider, E::Int(7), E::Int(8), E::Int(-1)}).Bool());
    poState->GetPosition(&stAt);
    EXPECT_EQ(stAt.x, 0);
    EXPECT_FALSE(Call()(2351, B, {ulSlider, E::Int(7), E::Int(8), E::Int(4)}).Bool());
    // -2 writes every keyframe, so the first one now holds the position.
    EXPECT_TRUE(Call()(2351, B, {ulSlider, E::Int(7), E::Int(8), E::Int(-2)}).Bool());
    poState->GetPosition(&stAt);
    EXPECT_EQ(stAt.x, 7);
    EXPECT_EQ(stAt.y, 8);
    EXPECT_FALSE(Call()(2351, B, {GUI_C_ulNoRef, 0, 0, 0}).Bool());

    // Only the exact autonomous instance has a clock of its own.
    EXPECT_FALSE(Call()(2350, B, {Element("ok"), E::Int(2)}).Bool());
    auto* poClock = static_cast<kelst::AutonomousAreaInstance*>(Resolved("clock")->GetWidget());
    const u32 ulDuration = poClock->GetAreaLink().GetArea()->GetFrameDuration();
    // A duration of zero would make the clock times below zero whatever the frame was.
    ASSERT_NE(ulDuration, 0u);
    EXPECT_TRUE(Call()(2350, B, {Element("clock"), E::Int(2)}).Bool());
    // The clock counts time, so frame 2 is stored as two frame durations. 2350 leaves it stopped
    // there, while 3300 moves it and lets it play.
    EXPECT_EQ(poClock->m_ownTime, 2 * ulDuration);
    EXPECT_FALSE(poClock->m_ownPlaying);
    EXPECT_TRUE(Call()(3300, B, {Element("clock"), E::Int(3)}).Bool());
    EXPECT_EQ(poClock->m_ownTime, 3 * ulDuration);
    EXPECT_TRUE(poClock->m_ownPlaying);
    // The reference of the area the instance shows: the package's reference with area number 3 in
    // the area bits.
    EXPECT_EQ(Call()(2370, W, {Element("clock")}).Word(), m_ulPackage | 3u << GUI_C_ulAreaRefShift);
}

TEST_F(MenuFunctions, TextMeasuresAnswerForTextsOnly)
{
    const u32 ulText = Element("caption");
    // The caption names no font family.
    EXPECT_EQ(Call()(3304, W, {ulText}).Int(), 0);
    EXPECT_EQ(Call()(3304, W, {Element("volume")}).Int(), -1);
    const u32 ulWide = E::Cell(Call().Block(std::vector<char16_t>{u'a', 0}));
    EXPECT_EQ(Call()(3305, W, {Element("volume"), ulWide}).Int(), -1);
    const u32 ulText2 = E::Cell(Call().Block(std::vector<char16_t>{u'w', u'i', u'd', u'e', 0}));
    // Wide text goes through the queue too, so the caption reads it only after the update.
    Call()(2355, W, {ulText, ulText2});
    GUI_fn_vUpdateMenus(0.0f);
    const auto* poText = static_cast<const kelst::Text*>(Resolved("caption")->GetWidget());
    EXPECT_EQ(std::u16string(poText->m_text.begin(), poText->m_text.end()), u"wide");
}

// A menu image's render target is named by the whole number: an index whose
// low byte names the pool's target names none, and the image is left empty
// without holding it.
TEST_F(MenuFunctions, AnImagesRenderTargetIsNamedByTheWholeNumber)
{
    GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
    ASSERT_NE(pstPool, nullptr);
    TEX_st_RenderTarget* pstTarget = TEX_fn_pstAllocRenderTarget();
    ASSERT_NE(pstTarget, nullptr);
    pstTarget->m_stTexture.m_ucFlags |= TEX_C_ucFlagRenderTarget;
    // The pool needs a hold of its own, which makes 1 the count to which every case has to return.
    ASSERT_TRUE(TEX_fn_bHoldTexture(&pstTarget->m_stTexture));  // the pool's own
    ASSERT_NE(ENG_fn_pArrayPush(&pstPool->m_stTargets, sizeof pstTarget, &pstTarget), nullptr);
    struct Case {
        u32 target;
        bool shown;
    };
    // The low byte of each index is 0, the one target in the pool. An index cut to a byte would
    // show that target in all four cases instead of only the first.
    static constexpr Case kCases[] = {{0, true}, {0x100, false}, {0x10000, false}, {0xFFFFFF00u, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.target);
        Call()(1493, W, {m_ulImage, c.target});
        EXPECT_EQ(GUI_fn_ulImageTextureCount(), c.shown ? 1u : 0u);
        // Three holds while shown: the pool, the image, and the list of image textures to be
        // released. An index that names no target leaves only the pool's.
        EXPECT_EQ(pstTarget->m_stTexture.m_uwRefCount, c.shown ? 3u : 1u);
        GUI_fn_vReleaseImageTextures();
        EXPECT_EQ(pstTarget->m_stTexture.m_uwRefCount, 1u);
    }
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

// An image showing a script's target holds it: the script's give-back waits,
// the target staying out of the pool, while it shows it, and goes through
// once the image shows something else.
TEST_F(MenuFunctions, AScriptsTargetIsGivenBackOnlyOnceTheImageLetsGoOfIt)
{
    struct Case {
        const char* name;
        u32 next;  // what the image is given after the script's target
    };
    // Index 1 is the second target of the pool. 0x100 names none, so the image is emptied. Both
    // must make it let go of target 0.
    static constexpr Case kCases[] = {{"another target", 1}, {"no texture", 0x100}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
        ASSERT_NE(pstPool, nullptr);
        for (u32 i = 0; i < 2; ++i) {
            TEX_st_RenderTarget* pstTarget = TEX_fn_pstAllocRenderTarget();
            ASSERT_NE(pstTarget, nullptr);
            ASSERT_TRUE(TEX_fn_bHoldTexture(&pstTarget->m_stTexture));  // the pool's own
            ASSERT_NE(ENG_fn_pArrayPush(&pstPool->m_stTargets, sizeof pstTarget, &pstTarget), nullptr);
        }
        // Marks target 0 as out with the script, so that 1980 has something to give back.
        GDRV_fn_vLendToScript(0);
        const auto inPool = [pstPool] { return kova_test::IndexBackInPool(pstPool, 0); };
        Call()(1493, W, {m_ulImage, 0});
        // 1980 answers 1 although the target stays out. A script cannot tell from the answer that
        // the give-back is waiting, so the pool is checked separately.
        EXPECT_EQ(Call()(1980, W, {0}).Word(), 1u) << "a give-back that waits answered as refused";
        EXPECT_FALSE(inPool()) << "given back while the image shows it";
        Call()(1493, W, {m_ulImage, c.next});
        EXPECT_EQ(Call()(1980, W, {0}).Word(), 1u) << "refused after the image let go of it";
        EXPECT_TRUE(inPool()) << "not given back after the image let go of it";
        // The images' holds go before the pool, which still owns the targets they refer to.
        GUI_fn_vReleaseImageTextures();
        GDRV_fn_vReleaseRenderTargetPool(pstPool);
    }
}

// An index a script gave back names a target nobody draws into for the
// image, and the next acquire of its size would hand it on: the image is
// not given it and keeps what it shows.
TEST_F(MenuFunctions, AnImageIsNotGivenATargetTheScriptGaveBack)
{
    GDRV_st_RenderTargetPool* pstPool = nullptr;
    TEX_st_RenderTarget* pstTarget = nullptr;
    ASSERT_NO_FATAL_FAILURE(kova_test::MakePoolOfOneTarget(&pstPool, &pstTarget));
    GDRV_fn_vLendToScript(0);
    // Nothing shows the target yet, so this give-back has no reason to wait. The index the image
    // is then given is one the script no longer has.
    ASSERT_EQ(Call()(1980, W, {0}).Word(), 1u);
    Call()(1493, W, {m_ulImage, 0});
    EXPECT_EQ(GUI_fn_ulImageTextureCount(), 0u);
    // One holder is left, the pool itself: the refused set neither took a hold nor put the texture
    // on the release list.
    EXPECT_EQ(TEX_fn_uwTextureHolders(&pstTarget->m_stTexture), 1u) << "the image holds a target given back";
    GUI_fn_vReleaseImageTextures();
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

// A script that puts its target on an image every frame puts one texture on
// one image: the image's hold stays one, and the target's count is left for
// the other holders (a view, a material layer, a depth sharer) however long
// the world runs.
TEST_F(MenuFunctions, AnImageSetToTheSameTargetEveryFrameLeavesTheCountToOtherHolders)
{
    GDRV_st_RenderTargetPool* pstPool = nullptr;
    TEX_st_RenderTarget* pstTarget = nullptr;
    ASSERT_NO_FATAL_FAILURE(kova_test::MakePoolOfOneTarget(&pstPool, &pstTarget));
    // 65,536 sets are enough to fill a 16-bit count if each one added a hold, so a leak of one
    // hold per frame shows up here.
    for (u32 i = 0; i < 0x10000; ++i)
        Call()(1493, W, {m_ulImage, 0});
    EXPECT_LE(GUI_fn_ulImageTextureCount(), 1u) << "one image showing one target";
    // The pool, the image and the list that gives it back at the world change.
    EXPECT_LE(TEX_fn_uwTextureHolders(&pstTarget->m_stTexture), 3u);
    // A view and a material layer take it too.
    u32 ulHeld = 0;
    // TEX_fn_bHoldTexture answers false when it refuses. Only the holds it granted are counted,
    // and only those are released below, so that the count can return to 1.
    for (u32 i = 0; i < 2; ++i)
        ulHeld += TEX_fn_bHoldTexture(&pstTarget->m_stTexture) ? 1 : 0;
    EXPECT_EQ(ulHeld, 2u) << "the image's sets filled the target's count: other holders are refused";
    for (u32 i = 0; i < ulHeld; ++i)
        TEX_fn_vReleaseTexture(&pstTarget->m_stTexture);
    GUI_fn_vReleaseImageTextures();
    EXPECT_EQ(pstTarget->m_stTexture.m_uwRefCount, 1u);
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

}  // namespace
}  // namespace kova_test
