// A page's focus and the routing of keys and pointer events through it.
#include "ExternLibs/kelst/Include/Common/kelst/page.h"

#include <gtest/gtest.h>

#include <vector>

#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using kelst_test::AddFocusable;
using kelst_test::AddPageInstance;
using kelst_test::CallLog;
using kelst_test::Pointer;
using kelst_test::QuadOf;

// The first pair spans x and the second y, so (5, 5) falls in kLeft, (25, 5) in kRight, and (50,
// 5) in neither.
constexpr Rect kLeft = {0, 10, 0, 10};
constexpr Rect kRight = {20, 30, 0, 10};

class PageFocusTest : public ::testing::Test {
protected:
    CallLog m_log;
    Page m_page;
};

struct DefaultCase {
    const char* m_name;
    // Per element in document order: default, enabled.
    std::vector<std::pair<bool, bool>> m_flags;
    // Index of the chosen element, -1 for none.
    int m_chosen;
};

// The first case puts an enabled element that is not a default ahead of two defaults. Index 1 must
// win, which shows that being a default outweighs coming earlier.
TEST_F(PageFocusTest, TheDefaultFocusIsTheFirstEnabledDefaultElseTheFirstEnabled)
{
    const DefaultCase cases[] = {
        {"two defaults: the first wins", {{false, true}, {true, true}, {true, true}}, 1},
        {"a disabled default is skipped", {{true, false}, {true, true}}, 1},
        {"no default: the first enabled", {{false, false}, {false, true}, {false, true}}, 1},
        {"all disabled: no selection", {{true, false}, {false, false}}, -1},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        // A fresh page and log for each case keep one selection from carrying over into the next.
        CallLog log;
        Page page;
        std::vector<Focusable*> focusables;
        for (size_t i = 0; i < c.m_flags.size(); ++i) {
            Focusable* focusable = AddFocusable(&page, &log, "e" + std::to_string(i), kLeft);
            focusable->SetDefault(c.m_flags[i].first);
            focusable->SetEnabled(c.m_flags[i].second);
            focusables.push_back(focusable);
        }
        page.SelectDefaultFocus();
        // The casts are safe to read as indexes because -1 is handled first and stands for null.
        EXPECT_EQ(page.GetSelectedElement(), c.m_chosen < 0 ? nullptr : focusables[size_t(c.m_chosen)]);
    }
}

TEST_F(PageFocusTest, SelectDefaultFocusUnselectsTheOthersThenSelectsTheChosenOne)
{
    Focusable* a = AddFocusable(&m_page, &m_log, "a", kLeft);
    AddFocusable(&m_page, &m_log, "b", kLeft);
    Focusable* c = AddFocusable(&m_page, &m_log, "c", kLeft);
    // Selected directly on the element, without telling the page. SelectDefaultFocus still finds
    // and unselects it, while b, which was not selected, gets no call.
    c->SetSelected(true);
    m_page.SelectDefaultFocus();
    EXPECT_EQ(m_log, (CallLog{"c unselect", "a select 4 0 0"}));
    EXPECT_TRUE(a->IsSelected());
    EXPECT_FALSE(c->IsSelected());
}

// The choice follows the links: p is the sole element of the outer page, x is the default of inner
// and so beats the earlier w, and y is the sole element of innermost. Each page stores its own
// selection.
TEST_F(PageFocusTest, APageInstanceChosenAsDefaultChoosesTheLinkedPagesDefaultRecursively)
{
    Page inner, innermost;
    inner.SetId(Id::Hash("inner"));
    innermost.SetId(Id::Hash("innermost"));
    Focusable* y = AddFocusable(&innermost, &m_log, "y", kLeft);
    AddFocusable(&inner, &m_log, "w", kLeft);
    Focusable* x = AddPageInstance(&inner, &m_log, "x", &innermost);
    x->SetDefault(true);
    Focusable* p = AddPageInstance(&m_page, &m_log, "p", &inner);

    m_page.SelectDefaultFocus();
    EXPECT_EQ(m_page.GetSelectedElement(), p);
    EXPECT_EQ(inner.GetSelectedElement(), x);
    EXPECT_EQ(innermost.GetSelectedElement(), y);
    EXPECT_TRUE(y->IsSelected());
}

TEST_F(PageFocusTest, ChangeSelectionUnselectsTheOldSelectsTheNewAndStoresIt)
{
    Focusable* a = AddFocusable(&m_page, &m_log, "a", kLeft);
    Focusable* b = AddFocusable(&m_page, &m_log, "b", kLeft);
    m_page.ChangeSelection(a);
    m_page.ChangeSelection(b);
    // Changing to null unselects b and selects nothing in its place.
    m_page.ChangeSelection(nullptr);
    EXPECT_EQ(m_log, (CallLog{"a select 4 0 0", "a unselect", "b select 4 0 0", "b unselect"}));
    EXPECT_EQ(m_page.GetSelectedElement(), nullptr);
}

TEST_F(PageFocusTest, AKeyAHandlerAnswersStillReachesTheElementsButNotTheEarlierHandlers)
{
    AddFocusable(&m_page, &m_log, "a", kLeft);
    m_page.SelectDefaultFocus();
    m_page.AddHandler(new kelst_test::RecordingPageHandler(&m_log, "first"));
    kelst_test::RecordingPageHandler* last = new kelst_test::RecordingPageHandler(&m_log, "last");
    last->m_answers = {8};
    m_page.AddHandler(last);
    m_log.clear();
    // The handler's true answer ends the walk over the handlers but is not what KeyDown returns.
    // The element received the key without answering it, so the result is false.
    EXPECT_FALSE(m_page.KeyDown({13}, true));
    EXPECT_EQ(m_log, (CallLog{"last 8 13", "a keydown 13"}));
}

// An outer page with a linked page whose selected element answers every key,
// and a disabled selected focusable of its own that answers none.
class LinkedKeyTest : public PageFocusTest {
protected:
    void SetUp() override
    {
        Focusable* x = AddFocusable(&m_inner, &m_log, "x", kLeft);
        QuadOf(x)->m_answers = {"keydown", "keyup"};
        m_inner.SelectDefaultFocus();
        AddPageInstance(&m_page, &m_log, "p", &m_inner);
        m_own = AddFocusable(&m_page, &m_log, "own", kRight);
        m_own->SetEnabled(false);
        // Stored directly, because choosing a default focus would pass over a disabled element.
        // The selection is therefore m_own and not the page instance, and yet keys still reach the
        // linked page.
        m_page.SetSelectedElement(m_own);
        m_log.clear();
    }

    Page m_inner;
    Focusable* m_own = nullptr;
};

TEST_F(LinkedKeyTest, AKeyDownALinkedPageConsumedSkipsTheDisabledSelection)
{
    // The true answer comes from x in the linked page. The outer selection is disabled and is not
    // called.
    EXPECT_TRUE(m_page.KeyDown({40}, true));
    EXPECT_EQ(m_log, (CallLog{"x keydown 40"}));
}

TEST_F(LinkedKeyTest, AKeyUpReachesTheDisabledSelectionAndItsAnswerReplacesTheLinkedPages)
{
    // Here x answers true as well, but the disabled selection is called after it, and its false
    // becomes the result.
    EXPECT_FALSE(m_page.KeyUp({40}, true));
    EXPECT_EQ(m_log, (CallLog{"x keyup 40", "own keyup 40"}));
}

TEST_F(PageFocusTest, APressOverASliderCapturesItSoMovesAndTheReleaseReachItAnywhere)
{
    Focusable* slider = AddFocusable(&m_page, &m_log, "slider", kLeft);
    QuadOf(slider)->m_captures = true;
    AddFocusable(&m_page, &m_log, "b", kRight);
    EXPECT_TRUE(m_page.MouseDown(Pointer(5, 5), true, false));
    EXPECT_EQ(m_page.GetCapturedElement(), slider);
    m_log.clear();
    // The pointer is now over b, but the captured slider gets the move and b is not entered. The
    // release at (100, 100) lies over no element and still reaches the slider.
    EXPECT_TRUE(m_page.MouseMove(Pointer(25, 5, 0), false));
    EXPECT_TRUE(m_page.MouseUp(Pointer(100, 100), true, false));
    EXPECT_EQ(m_log, (CallLog{"slider move 0 25 5", "slider up 1 100 100"}));
}

TEST_F(PageFocusTest, AReleaseOverAnotherElementCallsNoMouseUpAndForgetsThePress)
{
    Focusable* a = AddFocusable(&m_page, &m_log, "a", kLeft);
    AddFocusable(&m_page, &m_log, "b", kRight);
    m_page.MouseDown(Pointer(5, 5), true, false);
    EXPECT_EQ(m_page.GetPressedElement(), a);
    m_log.clear();
    // The press began on a and the release falls on b, so neither is called. Forgetting the press
    // here keeps a later release over a from being paired with it.
    EXPECT_FALSE(m_page.MouseUp(Pointer(25, 5), true, false));
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_page.GetPressedElement(), nullptr);

    m_page.MouseDown(Pointer(5, 5), true, false);
    m_log.clear();
    // The release needs to fall on the pressed element, not on the same point: (6, 6) is still
    // inside a.
    EXPECT_TRUE(m_page.MouseUp(Pointer(6, 6), true, false));
    EXPECT_EQ(m_log, (CallLog{"a up 1 6 6"}));
}

TEST_F(PageFocusTest, OfTwoOverlappingFocusablesTheLaterOneGetsThePress)
{
    Focusable* a = AddFocusable(&m_page, &m_log, "a", kLeft);
    Focusable* b = AddFocusable(&m_page, &m_log, "b", kLeft);
    a->SetSelected(true);
    // Makes the page adopt a, which was selected on the element alone, as its current selection.
    m_page.UpdateSelection();
    m_log.clear();
    EXPECT_TRUE(m_page.MouseDown(Pointer(5, 5), true, false));
    // The other focusables are unselected for the hit, and the old selection
    // once more for the press.
    EXPECT_EQ(m_log, (CallLog{"a unselect", "b down 1 5 5", "a unselect", "b select 4 0 0"}));
    EXPECT_EQ(m_page.GetSelectedElement(), b);
    EXPECT_EQ(m_page.GetCapturedElement(), nullptr);
}

// The instance sits at (100, 50), so (105, 55) becomes (5, 5) for the linked page. The linked page
// is served first, including its own selection, and then p gets the press in the outer
// coordinates. The selection of p is stored without a logged select call.
TEST_F(PageFocusTest, APressInAPageInstanceReachesTheLinkedPageInItsCoordinates)
{
    Page inner;
    Focusable* x = AddFocusable(&inner, &m_log, "x", kLeft);
    Focusable* p = AddPageInstance(&m_page, &m_log, "p", &inner, 100, 50);
    EXPECT_TRUE(m_page.MouseDown(Pointer(105, 55), true, false));
    EXPECT_EQ(m_log, (CallLog{"x down 1 5 5", "x select 4 0 0", "p down 1 105 55"}));
    EXPECT_EQ(m_page.GetSelectedElement(), p);
    EXPECT_EQ(inner.GetSelectedElement(), x);
}

TEST_F(PageFocusTest, MovesEnterAndLeaveTheElementsUnderThePointer)
{
    AddFocusable(&m_page, &m_log, "a", kLeft);
    AddFocusable(&m_page, &m_log, "b", kRight);
    EXPECT_TRUE(m_page.MouseMove(Pointer(5, 5, 0), false));
    EXPECT_TRUE(m_page.MouseMove(Pointer(25, 5, 0), false));
    EXPECT_FALSE(m_page.MouseMove(Pointer(50, 5, 0), false));
    // An element is entered before its first move, and the old one is left before the new one is
    // entered. The last move hits nothing, so it just leaves b and answers false.
    EXPECT_EQ(m_log, (CallLog{"a enter", "a move 0 5 5", "a leave", "b enter", "b move 0 25 5", "b leave"}));
}

TEST_F(PageFocusTest, ACoveredPageKeepsItsSelectionThroughRefreshSelection)
{
    Focusable* a = AddFocusable(&m_page, &m_log, "a", kLeft);
    m_page.SelectDefaultFocus();
    Page above;
    AddFocusable(&above, &m_log, "f", kLeft);
    // Unselects a but keeps it stored. RefreshSelection must accept that mismatch while the page
    // is covered, or Uncover would have nothing to restore.
    m_page.Cover(&above);
    ASSERT_FALSE(a->IsSelected());
    EXPECT_TRUE(m_page.RefreshSelection());
    EXPECT_EQ(m_page.GetSelectedElement(), a);

    Page uncovered;
    Focusable* b = AddFocusable(&uncovered, &m_log, "b", kLeft);
    // The contrasting case: b is stored but was never selected itself, and the page is not
    // covered. RefreshSelection then drops it and answers false.
    uncovered.SetSelectedElement(b);
    EXPECT_FALSE(uncovered.RefreshSelection());
    EXPECT_EQ(uncovered.GetSelectedElement(), nullptr);
}

TEST_F(PageFocusTest, AdoptingASecondSelectedFocusableIsReported)
{
    kelst_test::RecordingAssertManager asserts;
    Focusable* a = AddFocusable(&m_page, &m_log, "a", kLeft);
    Focusable* b = AddFocusable(&m_page, &m_log, "b", kLeft);
    b->SetSelected(true);
    m_page.SetSelectedElement(b);
    // Two elements now claim the selection, with b still the stored one. UpdateSelection reports
    // the clash and adopts a all the same.
    a->SetSelected(true);
    m_page.UpdateSelection();
    EXPECT_TRUE(asserts.Has("!(m_pSelectedElement && m_pSelectedElement != focusable && m_pSelectedElement->IsSelected())"));
    EXPECT_EQ(m_page.GetSelectedElement(), a);
}

TEST_F(PageFocusTest, APageInstanceWhoseLinkIsNotAPageIsReportedAndSkipped)
{
    kelst_test::RecordingAssertManager asserts;
    Area area;
    Focusable* p = AddPageInstance(&m_page, &m_log, "p", nullptr);
    // Points the instance at a plain area, which has no focus or routing of its own to pass events
    // to.
    static_cast<AreaInstance*>(p->GetWidget())->GetAreaLink().SetArea(&area);
    m_page.SetSelectedElement(p);
    EXPECT_TRUE(asserts.Has("area->IsExactType(AreaType::PAGE)"));
    // Storing the selection and routing a press each make their own check of the link, hence the
    // two different texts.
    EXPECT_FALSE(m_page.MouseDown(Pointer(5, 5), true, false));
    EXPECT_TRUE(asserts.Has("area->GetType() == AreaType::PAGE"));
}

}  // namespace

namespace {

using namespace kelst;

// Page a shows b, which shows a again, so following the links would never end by itself. The walk
// checks m_routing of the linked page, reports when it is not 0 and goes no deeper. The outer
// selection is still made.
TEST(PageFocusCycle, APageShownInsideItselfIsReportedAndWalkedOnce)
{
    kelst_test::RecordingAssertManager asserts;
    kelst_test::CallLog log;
    Page a, b;
    Focusable* toB = kelst_test::AddPageInstance(&a, &log, "toB", &b);
    kelst_test::AddPageInstance(&b, &log, "toA", &a);
    a.SelectDefaultFocus();
    EXPECT_TRUE(asserts.Has("linked->m_routing == 0"));
    EXPECT_EQ(a.GetSelectedElement(), toB);

    // Cleared so that the final check cannot be met by the report from SelectDefaultFocus. It
    // needs at least one report from the four calls below, and reaching it shows that all of them
    // returned.
    asserts.Clear();
    a.KeyDown({1}, true);
    a.MouseDown(kelst_test::Pointer(5, 5), true, false);
    a.MouseMove(kelst_test::Pointer(5, 5, 0), false);
    a.MouseUp(kelst_test::Pointer(5, 5), true, false);
    EXPECT_TRUE(asserts.Has("linked->m_routing == 0"));
}

}  // namespace
