/*
 * Drives a Page through its public calls and checks the selection, hover and capture it keeps, and
 * the exact order in which it calls others. Elements, cursors and handlers write into one log, so
 * their relative order can be compared as a single list. A handler logs its name, the number of
 * the event and, for some events, an argument, as in "h 5 16" for an update of 16. Handlers are
 * called from the last added to the first, and one that answers true ends the walk; m_answers
 * lists the event numbers it answers true to. Tests often clear the log after the set-up so that
 * just the call under test is compared.
 */
#include "ExternLibs/kelst/Include/Common/kelst/page.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using kelst_test::CallLog;
using kelst_test::RecordingPageHandler;

class PageTest : public ::testing::Test {
protected:
    // The page is a member, so it is constructed before this runs and destroyed after TearDown.
    // The display stack exists for the body of a test but not for the page's construction or
    // destruction.
    void SetUp() override { DisplayStack::Create(); }
    void TearDown() override { DisplayStack::Destroy(); }

    // The pointer is returned so that a test can set m_answers after the handler has been added.
    RecordingPageHandler* AddHandler(const std::string& name, bool enabled = true)
    {
        RecordingPageHandler* handler = new RecordingPageHandler(&m_log, name, enabled);
        m_page.AddHandler(handler);
        return handler;
    }

    CallLog m_log;
    Page m_page;
};

TEST_F(PageTest, UpdateRunsTheAreaThenTheTopCursorThenTheHandlers)
{
    kelst_test::AddElement(&m_page, &m_log, "a", {0, 10, 0, 10});
    Cursor lower, cursor;
    kelst_test::AddElement(&lower, &m_log, "lower", {0, 1, 0, 1});
    kelst_test::AddElement(&cursor, &m_log, "cursor", {0, 1, 0, 1});
    // Two cursors are stacked to show that the lower one gets no update: its name is missing from
    // the expected log.
    m_page.PushCursor(&lower, true);
    m_page.PushCursor(&cursor, true);
    AddHandler("h");
    m_log.clear();
    m_page.Update(16);
    EXPECT_EQ(m_log, (CallLog{"a update 16 16", "cursor update 16 16", "h 5 16"}));
}

TEST_F(PageTest, DrawIsBracketedByTheHandlersCalledLastAddedFirstUntilOneAnswersTrue)
{
    kelst_test::AddElement(&m_page, &m_log, "a", {0, 10, 0, 10});
    AddHandler("first");
    AddHandler("disabled", false);
    // Answering true to 6 keeps that event from the handler added first. Event 7 is not answered,
    // so it reaches both. The disabled handler is passed over in both walks.
    AddHandler("last")->m_answers = {6};
    m_page.Draw();
    EXPECT_EQ(m_log, (CallLog{"last 6", "a draw", "last 7", "first 7"}));
}

TEST_F(PageTest, DrawCursorTranslatesTheTopCursorToThePointerOnTheMatrixStack)
{
    kelst_test::RecordingMatrixStack matrices(&m_log);
    // Without a cursor the matrix stack is not touched at all.
    m_page.DrawCursor(5, 6);
    EXPECT_TRUE(m_log.empty());

    Cursor cursor;
    kelst_test::AddElement(&cursor, &m_log, "cursor", {0, 1, 0, 1});
    m_page.PushCursor(&cursor, false);
    EXPECT_FALSE(cursor.IsPlaying());
    m_log.clear();
    m_page.DrawCursor(-5, 6);
    // Two pushes are matched by two pops, so the stack ends as it began. The pointer position is
    // passed on as it is, even when negative.
    EXPECT_EQ(m_log, (CallLog{"matrix push", "matrix translate -5 6 0", "matrix push", "matrix translate 0 0 0", "cursor draw",
                              "matrix pop", "matrix pop"}));
}

TEST_F(PageTest, PopCursorAnswersTheTopOrNullOnAnEmptyStack)
{
    EXPECT_EQ(m_page.PopCursor(), nullptr);
    Cursor a, b;
    m_page.PushCursor(&a, true);
    m_page.PushCursor(&b, true);
    EXPECT_EQ(m_page.PopCursor(), &b);
    EXPECT_EQ(m_page.PopCursor(), &a);
    EXPECT_EQ(m_page.PopCursor(), nullptr);

    kelst_test::RecordingAssertManager asserts;
    m_page.PushCursor(nullptr, true);
    EXPECT_TRUE(asserts.Has("pCursor"));
    // The null cursor was reported and not pushed, so the stack is still empty.
    EXPECT_EQ(m_page.GetTopCursor(), nullptr);
}

TEST_F(PageTest, RemovingTheCapturedElementForgetsItAndLeavesItAlive)
{
    Element* slider = kelst_test::AddFocusable(&m_page, &m_log, "slider", {0, 10, 0, 10});
    kelst_test::QuadOf(slider)->m_captures = true;
    m_page.MouseDown(kelst_test::Pointer(5, 5), true, false);
    ASSERT_EQ(m_page.GetCapturedElement(), slider);
    EXPECT_EQ(m_page.RemoveElement(slider), slider);
    EXPECT_EQ(m_page.GetCapturedElement(), nullptr);
    // Reading the identifier shows that the element still exists. RemoveElement hands it back, and
    // the test has to delete it.
    EXPECT_EQ(slider->GetId(), Id::Hash("slider"));
    delete slider;
}

TEST_F(PageTest, RemovingTheSelectedElementChoosesANewDefaultFocus)
{
    Element* a = kelst_test::AddFocusable(&m_page, &m_log, "a", {0, 10, 0, 10});
    Element* b = kelst_test::AddFocusable(&m_page, &m_log, "b", {0, 10, 0, 10});
    m_page.SelectDefaultFocus();
    ASSERT_EQ(m_page.GetSelectedElement(), a);
    m_log.clear();
    m_page.RemoveElement(a);
    EXPECT_EQ(m_page.GetSelectedElement(), b);
    // The removed element gets no unselect call; the log holds just the selection of its
    // successor.
    EXPECT_EQ(m_log, (CallLog{"b select 4 0 0"}));
    delete a;
}

TEST_F(PageTest, AdjustPointerEventSubtractsTheDisplayOffsetInSixteenBits)
{
    kelst_test::FixedDisplayConfiguration config(800, 600, 10, -20);
    m_page.SetConfig(&config);
    // The horizontal result is 15 - 10 = 5. Vertically, 32767 - (-20) = 32787 does not fit in
    // sixteen signed bits and wraps to 32787 - 65536 = -32749, which is -0x8000 + 19.
    MouseEvent event = kelst_test::Pointer(15, 0x7FFF);
    m_page.AdjustPointerEvent(&event);
    EXPECT_EQ(event.GetPoint().x, 5);
    EXPECT_EQ(event.GetPoint().y, -0x8000 + 19);
    EXPECT_EQ(event.m_button, MouseEvent::LEFT);
}

TEST_F(PageTest, AdjustingWithoutAConfigurationReportsAndLeavesTheEvent)
{
    kelst_test::RecordingAssertManager asserts;
    MouseEvent event = kelst_test::Pointer(15, 25);
    m_page.AdjustPointerEvent(&event);
    EXPECT_TRUE(asserts.Has("config != 0"));
    EXPECT_EQ(event.m_point, kelst_test::Pointer(15, 25).m_point);
}

TEST_F(PageTest, CoverByAPageWithFocusEndsHoverAndUnselectsButKeepsTheSelection)
{
    Element* a = kelst_test::AddFocusable(&m_page, &m_log, "a", {0, 10, 0, 10});
    m_page.SelectDefaultFocus();
    m_page.MouseMove(kelst_test::Pointer(5, 5, 0), false);
    ASSERT_EQ(m_page.GetHoverElement(), a);
    AddHandler("h");

    Page plain;
    plain.SetId(Id::Hash("plain"));
    m_log.clear();
    // The plain page has nothing that can take focus, so the handler hears of it but hover and
    // selection stay untouched.
    m_page.Cover(&plain);
    EXPECT_EQ(m_log, (CallLog{"h 3 " + std::to_string(Id::Hash("plain").GetValue())}));
    EXPECT_TRUE(m_page.IsCovered());
    EXPECT_EQ(m_page.GetHoverElement(), a);

    Page focusing;
    focusing.SetId(Id::Hash("focusing"));
    kelst_test::AddFocusable(&focusing, &m_log, "f", {0, 10, 0, 10});
    m_log.clear();
    m_page.Cover(&focusing);
    EXPECT_EQ(m_log, (CallLog{"h 3 " + std::to_string(Id::Hash("focusing").GetValue()), "a leave", "a unselect"}));
    EXPECT_EQ(m_page.GetHoverElement(), nullptr);
    // The page remembers a although a itself is no longer selected. Uncover relies on this to
    // select the same element again.
    EXPECT_EQ(m_page.GetSelectedElement(), a);
    EXPECT_FALSE(static_cast<Focusable*>(a)->IsSelected());

    m_log.clear();
    m_page.Uncover(&focusing);
    // Cover was called twice, yet one Uncover ends the covered state: it is not counted.
    EXPECT_FALSE(m_page.IsCovered());
    EXPECT_EQ(m_log, (CallLog{"h 4 " + std::to_string(Id::Hash("focusing").GetValue()), "a select 4 0 0"}));
    EXPECT_TRUE(static_cast<Focusable*>(a)->IsSelected());
}

TEST_F(PageTest, DeactivateEndsTheHoverAndTheCaptureBeforeTheHandlersHear)
{
    Element* slider = kelst_test::AddFocusable(&m_page, &m_log, "slider", {0, 10, 0, 10});
    kelst_test::QuadOf(slider)->m_captures = true;
    // The move comes first because it sets the hover. The press then sets the capture, so that
    // Deactivate has both to end.
    m_page.MouseMove(kelst_test::Pointer(5, 5, 0), false);
    m_page.MouseDown(kelst_test::Pointer(5, 5), true, false);
    ASSERT_EQ(m_page.GetCapturedElement(), slider);
    AddHandler("h");
    m_log.clear();
    m_page.Deactivate();
    // Losing the capture makes no call on the slider; it shows only in the page's state.
    EXPECT_EQ(m_log, (CallLog{"slider leave", "h 2"}));
    EXPECT_EQ(m_page.GetHoverElement(), nullptr);
    EXPECT_EQ(m_page.GetCapturedElement(), nullptr);
}

TEST_F(PageTest, PointerEnteredAndLeftAnswerWhetherAHandlerStoppedTheWalk)
{
    EXPECT_FALSE(m_page.PointerEntered());
    AddHandler("h")->m_answers = {15};
    EXPECT_FALSE(m_page.PointerEntered());
    EXPECT_TRUE(m_page.PointerLeft());
    EXPECT_EQ(m_log, (CallLog{"h 14", "h 15"}));
}

TEST_F(PageTest, AHandlerThatClearsTheHandlersDuringTheWalkEndsIt)
{
    // Empties the handler list from inside a handler's own call. The entry is logged first, and no
    // member is used after ClearHandlers. Since it returns false, the walk would go on to the
    // first handler if the page did not notice that the list had changed.
    struct Clearing : RecordingPageHandler {
        using RecordingPageHandler::RecordingPageHandler;
        bool OnUpdate(Page* page, UInt32 elapsed) override
        {
            RecordingPageHandler::OnUpdate(page, elapsed);
            page->ClearHandlers();
            return false;
        }
    };
    AddHandler("first");
    m_page.AddHandler(new Clearing(&m_log, "clearing"));
    m_page.Update(1);
    EXPECT_EQ(m_log, (CallLog{"clearing 5 1"}));
    EXPECT_EQ(m_page.GetHandlerCount(), 0u);
}

}  // namespace
