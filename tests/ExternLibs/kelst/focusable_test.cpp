/*
 * Checks how flags, event handlers and neighbour links decide which element is selected and which
 * state it shows. The first tests drive single elements directly; the later ones send key events
 * through a page stack, which passes them to the selected element and moves the selection along
 * the links. Handlers write to a shared log, so the order of events is checked along with the
 * flags. The page fixtures link their elements, push the page, select its default focus and only
 * then clear the log, and they pop the page again while it still exists.
 */
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/support/kelst_menus.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

// Counts the calls a Focusable makes to its widget, so that a test can tell one notification for a
// combined change from one for each flag.
class NotifiedWidget : public ButtonInstance {
public:
    void OnFocusableChanged(Focusable*) override { ++m_notifications; }
    int m_notifications = 0;
};

TEST(KelstFocusable, StartsEnabledOnlyAndNamesItsFocusState)
{
    Focusable focusable;
    EXPECT_TRUE(focusable.IsEnabled());
    EXPECT_FALSE(focusable.IsDefault() || focusable.IsPressed() || focusable.IsSelected() || focusable.IsOver());
    struct Case {
        bool m_pressed;
        bool m_over;
        bool m_selected;
        Int32 m_state;
    };
    // The cases fix the precedence: pressed gives 1 even when over and selected are set, over
    // gives 4 even when selected, selected alone gives 3, and no flag gives 0.
    const Case cases[] = {{false, false, false, 0}, {true, true, true, 1}, {false, true, true, 4},
                          {false, false, true, 3}};
    for (const Case& c : cases) {
        Focusable f;
        f.SetPressed(c.m_pressed);
        f.SetOver(c.m_over);
        f.SetSelected(c.m_selected);
        EXPECT_EQ(f.GetFocusState(), c.m_state);
        f.SetEnabled(false);
        // Disabled outranks the other flags: each case above ends in 2, whatever it showed before.
        EXPECT_EQ(f.GetFocusState(), 2);
    }
}

TEST(KelstFocusable, DisablingClearsPressedAndOverAndADisabledElementTakesNoFocus)
{
    Focusable focusable;
    NotifiedWidget* widget = new NotifiedWidget;
    focusable.SetWidget(widget);
    focusable.SetPressed(true);
    focusable.SetOver(true);
    // One notification for each flag that changed.
    EXPECT_EQ(widget->m_notifications, 2);
    focusable.SetEnabled(false);
    EXPECT_FALSE(focusable.IsPressed());
    EXPECT_FALSE(focusable.IsOver());
    // Disabling clears two flags and changes a third, yet the widget hears of it once: the count
    // goes from 2 to 3.
    EXPECT_EQ(widget->m_notifications, 3);
    // Neither the plain setter nor the focus operation selects a disabled element, and the
    // unchanged count of 3 shows that the widget isn't told of the attempts.
    focusable.SetSelected(true);
    EXPECT_FALSE(focusable.SetFocus(4, nullptr, nullptr));
    EXPECT_FALSE(focusable.IsSelected());
    EXPECT_EQ(widget->m_notifications, 3);

    focusable.SetEnabled(true);
    // The result is not checked, because it tells whether a handler answered and not whether the
    // focus was taken. Without handlers, success shows only in IsSelected.
    focusable.SetFocus(4, nullptr, nullptr);
    EXPECT_TRUE(focusable.IsSelected());
    focusable.KillFocus();
    EXPECT_FALSE(focusable.IsSelected());
}

TEST(KelstFocusable, CopyFromTakesTheElementPartFlagsAndNeighbours)
{
    kelst_test::RecordingAssertManager asserts;
    Checkable source;
    Checkable neighbour;
    source.SetId(Id::Hash("Ok"));
    source.SetMaskMode(1);
    source.SetDefault(true);
    source.SetSelected(true);
    source.SetNeighbourId(Focusable::LEFT, Id::Hash("Cancel"));
    source.SetNeighbour(Focusable::LEFT, &neighbour);
    source.AddEventHandler(RefPtr<EventHandler>(new EventHandler));

    Checkable copy;
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.GetId(), Id::Hash("Ok"));
    EXPECT_EQ(copy.GetMaskMode(), 1);
    EXPECT_TRUE(copy.IsDefault());
    EXPECT_TRUE(copy.IsSelected());
    EXPECT_TRUE(copy.IsEnabled());
    EXPECT_EQ(copy.GetNeighbourId(Focusable::LEFT), Id::Hash("Cancel"));
    // The link is copied as a pointer: the copy shares the neighbour of the source and makes no
    // element of its own.
    EXPECT_EQ(copy.GetNeighbour(Focusable::LEFT), &neighbour);
    EXPECT_EQ(copy.GetNeighbour(Focusable::UP), nullptr);
    // Handlers stay with the source, so a copied element starts without reactions until some are
    // added to it.
    EXPECT_EQ(copy.GetEventHandlerCount(), 0u);
    EXPECT_TRUE(asserts.GetReports().empty());

    copy.CopyFrom(nullptr);
    EXPECT_TRUE(asserts.Has("focusable != 0"));
}

TEST(KelstFocusable, EventHandlersAreCountedAndAnIndexOutOfRangeIsReported)
{
    kelst_test::RecordingAssertManager asserts;
    Focusable focusable;
    RefPtr<EventHandler> handler(new EventHandler);
    focusable.AddEventHandler(handler);
    // One reference is the local one, the other belongs to the element's list. ClearEventHandlers
    // gives the second one back, which the last check sees as a count of 1.
    EXPECT_EQ(handler->GetRefCount(), 2u);
    EXPECT_EQ(focusable.GetEventHandler(0).GetPtr(), handler.GetPtr());
    // With one handler, index 1 is the first beyond the end. A bad index yields an empty reference
    // as well as a report.
    EXPECT_EQ(focusable.GetEventHandler(1).GetPtr(), nullptr);
    EXPECT_TRUE(asserts.Has("i < int(m_handlers.size())"));
    EXPECT_EQ(focusable.GetEventHandler(-1).GetPtr(), nullptr);
    EXPECT_TRUE(asserts.Has("i >= 0"));
    focusable.AddEventHandler(RefPtr<EventHandler>());
    EXPECT_TRUE(asserts.Has("handler.GetPtr()"));
    focusable.ClearEventHandlers();
    EXPECT_EQ(handler->GetRefCount(), 1u);
}

TEST(KelstFocusable, TheFocusOperationsRaiseTheirEventsOnlyOnAnEnabledElement)
{
    kelst_test::CallLog log;
    Focusable focusable;
    // The raw pointers stay usable after the RefPtrs are handed over, because the element's list
    // keeps both handlers alive.
    kelst_test::EventLog* first = new kelst_test::EventLog(&log, "first");
    kelst_test::EventLog* second = new kelst_test::EventLog(&log, "second");
    focusable.AddEventHandler(RefPtr<EventHandler>(first));
    focusable.AddEventHandler(RefPtr<EventHandler>(second));

    EXPECT_FALSE(focusable.SetFocus(Focusable::DIRECTION_NONE, nullptr, nullptr));
    EXPECT_FALSE(focusable.Activate());
    // From here on the second handler answers the escape event. It was added last and is offered
    // first, so the first handler never hears of the escape.
    second->m_answers = {"escape"};
    EXPECT_TRUE(focusable.Escape());
    EXPECT_FALSE(focusable.KillFocus());
    // The element is no longer selected, so this call raises nothing: the log holds one pair of
    // killfocus entries, not two.
    EXPECT_FALSE(focusable.KillFocus());
    // The last added hears first; an answer stops the offering.
    EXPECT_EQ(log, (kelst_test::CallLog{"second setfocus", "first setfocus", "second activate", "first activate",
                                        "second escape", "second killfocus", "first killfocus"}));

    log.clear();
    // A disabled handler is passed over while its element still raises events, which leaves the
    // first handler as the only listener.
    second->SetEnabled(false);
    focusable.SetFocus(Focusable::UP, nullptr, nullptr);
    // Disabling the element itself silences it: the three operations below add nothing to the log.
    focusable.SetEnabled(false);
    EXPECT_FALSE(focusable.SetFocus(Focusable::UP, nullptr, nullptr));
    EXPECT_FALSE(focusable.Activate());
    EXPECT_FALSE(focusable.Escape());
    EXPECT_EQ(log, (kelst_test::CallLog{"first setfocus"}));
}

TEST(KelstFocusable, CheckedStatesFollowTheFiveStatesFromFive)
{
    struct Case {
        const char* m_name;
        bool m_checked, m_selected, m_pressed, m_over, m_enabled;
        Int32 m_state;
    };
    // A checked element shows the unchecked state plus 5. Selected is 3, so checked and selected
    // is 3 + 5 = 8; disabled is 2, so checked and disabled is 7. The precedence among the flags
    // stays the same.
    const Case cases[] = {
        {"checked and selected", true, true, false, false, true, 8},
        {"checked, pressed while selected", true, true, true, false, true, 6},
        {"checked and over", true, false, false, true, true, 9},
        {"checked only", true, false, false, false, true, 5},
        {"checked and disabled", true, true, false, false, false, 7},
        {"unchecked, pressed", false, true, true, false, true, 1},
        {"unchecked and selected, disabled", false, true, true, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        Checkable checkable;
        checkable.SetChecked(c.m_checked);
        checkable.SetSelected(c.m_selected);
        checkable.SetPressed(c.m_pressed);
        checkable.SetOver(c.m_over);
        // Must come last: disabling clears pressed and over and blocks a later selection, so an
        // earlier call would keep the other setters from building the case.
        checkable.SetEnabled(c.m_enabled);
        EXPECT_EQ(checkable.GetFocusState(), c.m_state);
    }
}

TEST(KelstFocusable, ACheckableTogglesWhenActivatedAndADisabledOneStaysAsItIs)
{
    kelst_test::CallLog log;
    Checkable checkable;
    checkable.AddEventHandler(RefPtr<EventHandler>(new kelst_test::EventLog(&log, "box")));
    checkable.Activate();
    EXPECT_TRUE(checkable.IsChecked());
    checkable.Activate();
    EXPECT_FALSE(checkable.IsChecked());
    checkable.SetEnabled(false);
    // No event is raised and the mark is not toggled, which is why the log ends with two
    // activations, not three.
    EXPECT_FALSE(checkable.Activate());
    EXPECT_FALSE(checkable.IsChecked());
    EXPECT_EQ(log, (kelst_test::CallLog{"box activate", "box activate"}));
}

// A column of focusables: each case gives every element's UP neighbour (an
// index, -1 for none) and whether it is enabled; the walk starts at 0.
struct MoveCase {
    const char* m_name;
    // An index may point back to the start, to the element itself or into a ring that leaves the
    // start out.
    std::vector<int> m_up;
    std::vector<bool> m_enabled;
    int m_selected;  // -1: the start keeps the selection
};

TEST(KelstFocusable, MovingUpPassesOverDisabledNeighboursAndStopsWhereTheWalkEnds)
{
    // In the second case the walk goes from 0 to 1, finds it disabled, follows its link to 2 and
    // stops there. In the ring 1, 2, 1 it never comes back to 0, so a walk that watched only for
    // its start would not end.
    const MoveCase cases[] = {
        {"an enabled neighbour", {1, -1}, {true, true}, 1},
        {"a disabled neighbour: its own neighbour", {1, 2, -1}, {true, false, true}, 2},
        {"no neighbour", {-1}, {true}, -1},
        {"disabled neighbours ringing back to the start", {1, 2, 0}, {true, false, false}, -1},
        {"disabled neighbours ringing among themselves", {1, 2, 1}, {true, false, false}, -1},
        {"the start as its own neighbour", {0}, {true}, -1},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        kelst_test::CallLog log;
        // Holding pointers keeps each element at its address while the vector grows, as the
        // neighbour links need.
        std::vector<std::unique_ptr<Focusable>> column;
        for (size_t i = 0; i < c.m_up.size(); ++i) {
            column.push_back(std::make_unique<Focusable>());
            column.back()->AddEventHandler(RefPtr<EventHandler>(new kelst_test::EventLog(&log, std::to_string(i))));
        }
        // A second pass, because a link may point to an element with a higher index, which must
        // exist by then.
        for (size_t i = 0; i < c.m_up.size(); ++i) {
            column[i]->SetNeighbour(Focusable::UP, c.m_up[i] < 0 ? nullptr : column[size_t(c.m_up[i])].get());
            column[i]->SetEnabled(c.m_enabled[i]);
        }
        // The start has to hold the selection first, since a move takes it away from there. The
        // event this raises is dropped from the log.
        column[0]->SetFocus(Focusable::DIRECTION_NONE, nullptr, nullptr);
        log.clear();
        Focusable* moved = column[0]->MoveFocus(Focusable::UP, nullptr);
        if (c.m_selected < 0) {
            EXPECT_EQ(moved, nullptr);
            EXPECT_TRUE(column[0]->IsSelected());
            // A failed move raises no event at all: the start isn't deselected and then selected
            // again.
            EXPECT_TRUE(log.empty());
        } else {
            EXPECT_EQ(moved, column[size_t(c.m_selected)].get());
            EXPECT_FALSE(column[0]->IsSelected());
            EXPECT_TRUE(moved->IsSelected());
            // The old element is told of its loss before the new one hears of its gain.
            EXPECT_EQ(log, (kelst_test::CallLog{"0 killfocus", std::to_string(c.m_selected) + " setfocus"}));
        }
    }
}

class KelstFocusPages : public ::testing::Test {
protected:
    // Buttons a, b, c in a column (a on top), a selected.
    void SetUp() override
    {
        m_page.SetId(Id::Hash("page"));
        for (const char* name : {"a", "b", "c"})
            m_buttons.push_back(m_host.Add<Focusable>(&m_page, WidgetType::BUTTON_INSTANCE, name));
        // The links made here also serve the opposite direction: UP leads from c back to a in the
        // arrow test.
        kelst_test::MenuHost::Join(m_buttons[0], m_buttons[1], Focusable::DOWN);
        kelst_test::MenuHost::Join(m_buttons[1], m_buttons[2], Focusable::DOWN);
        m_stack.Push(&m_page, true, 0);
        // No button is marked as default, and the selection falls on a, the first one added.
        m_page.SelectDefaultFocus();
        m_host.m_log.clear();
    }
    // Takes the page off the stack while the page and its buttons still exist.
    void TearDown() override { m_stack.Pop(true, 0); }

    // Sends a full press but returns only the answer to the key going down, which tells whether an
    // arrow moved the selection.
    bool Press(UInt32 code)
    {
        const KeyEvent key = kelst_test::Key(code);
        const bool down = m_stack.HandleKeyDown(key);
        m_stack.HandleKeyUp(key);
        return down;
    }

    kelst_test::MenuHost m_host;
    Page m_page;
    std::vector<Focusable*> m_buttons;
    PageStack m_stack{true, true};
};

TEST_F(KelstFocusPages, TheArrowsMoveThePagesSelectionPastDisabledButtons)
{
    ASSERT_EQ(m_page.GetSelectedElement(), m_buttons[0]);
    m_buttons[1]->SetEnabled(false);
    EXPECT_TRUE(Press(kelst_test::keys::DOWN));
    EXPECT_EQ(m_page.GetSelectedElement(), m_buttons[2]);
    // There is nothing below c, so the key is not handled and the selection stays.
    EXPECT_FALSE(Press(kelst_test::keys::DOWN));
    EXPECT_EQ(m_page.GetSelectedElement(), m_buttons[2]);
    EXPECT_TRUE(Press(kelst_test::keys::UP));
    EXPECT_EQ(m_page.GetSelectedElement(), m_buttons[0]);
    // The selection moves on key down, so the key up goes to the new element: a gets the first
    // keydown, but c gets the keyup.
    EXPECT_EQ(m_host.Events(), (kelst_test::CallLog{"a keydown", "a killfocus", "c setfocus", "c keyup", "c keydown",
                                                  "c keyup", "c keydown", "c killfocus", "a setfocus", "a keyup"}));
}

TEST_F(KelstFocusPages, AFocusGivenBehindThePagesBackIsAdoptedByTheNextInput)
{
    // Changes the flags of the elements directly. The page's own record still names a until a key
    // comes in.
    m_buttons[0]->KillFocus();
    m_buttons[2]->SetFocus(Focusable::DIRECTION_NONE, nullptr, nullptr);
    EXPECT_EQ(m_page.GetSelectedElement(), m_buttons[0]);
    Press(kelst_test::keys::SPACE);
    EXPECT_EQ(m_page.GetSelectedElement(), m_buttons[2]);
}

TEST_F(KelstFocusPages, DisablingAPressedHoveredSelectionShowsDisabled)
{
    Focusable* a = m_buttons[0];
    a->SetPressed(true);
    a->SetOver(true);
    a->SetEnabled(false);
    // Disabling drops pressed and over but not the selection. The state shown is still 2, since
    // disabled outranks selected.
    EXPECT_TRUE(a->IsSelected());
    EXPECT_FALSE(a->IsPressed() || a->IsOver());
    EXPECT_EQ(a->GetFocusState(), 2);
}

TEST_F(KelstFocusPages, ActivatingARadioButtonUnchecksItsGroupOnce)
{
    Page page;
    std::vector<Radioable*> radios;
    for (const char* name : {"ra", "rb", "rc"})
        radios.push_back(m_host.Add<Radioable>(&page, WidgetType::RADIOBUTTON_INSTANCE, name));
    kelst_test::MenuHost::Join(radios[0], radios[1], Focusable::RIGHT);
    kelst_test::MenuHost::Join(radios[1], radios[2], Focusable::RIGHT);
    // Both others checked, as a group never is: each is unchecked.
    radios[0]->Checkable::SetChecked(true);
    // The qualified call runs the Checkable version whatever Radioable overrides, so two buttons
    // can be checked at the same time.
    radios[1]->Checkable::SetChecked(true);
    m_stack.Push(&page, true, 0);
    page.SelectDefaultFocus();
    Press(kelst_test::keys::RIGHT);
    Press(kelst_test::keys::RIGHT);
    ASSERT_EQ(page.GetSelectedElement(), radios[2]);
    m_host.m_log.clear();

    Press(kelst_test::keys::ENTER);
    EXPECT_FALSE(radios[0]->IsChecked());
    EXPECT_FALSE(radios[1]->IsChecked());
    EXPECT_TRUE(radios[2]->IsChecked());
    // Checked and selected: 5 + 3.
    EXPECT_EQ(radios[2]->GetFocusState(), 8);
    // Activation follows the key up. The two buttons that lose their mark log nothing, so
    // unchecking is silent for their handlers.
    EXPECT_EQ(m_host.Events(), (kelst_test::CallLog{"rc keydown", "rc keyup", "rc activate"}));

    m_host.m_log.clear();
    // Unlike a plain Checkable, a checked radio button does not toggle: activating it again raises
    // no event and leaves the mark in place.
    EXPECT_FALSE(radios[2]->Activate());
    Press(kelst_test::keys::ENTER);
    EXPECT_TRUE(radios[2]->IsChecked());
    EXPECT_EQ(m_host.Events(), (kelst_test::CallLog{"rc keydown", "rc keyup"}));
    // The page is local to this test and would be gone before the fixture's stack, so it has to be
    // popped here.
    m_stack.Pop(false, 0);
}

// An outer page: button "out" left of a sub-page whose elements "in1" and
// "in2" sit side by side; the sub-page's RIGHT entry is in1.
class KelstSubPage : public KelstFocusPages {
protected:
    // Doesn't call the base SetUp, so m_page and m_buttons stay unused and m_outer is the only
    // page on the stack.
    void SetUp() override
    {
        m_inner.SetId(Id::Hash("inner"));
        m_in1 = m_host.Add<Focusable>(&m_inner, WidgetType::BUTTON_INSTANCE, "in1");
        m_in2 = m_host.Add<Focusable>(&m_inner, WidgetType::BUTTON_INSTANCE, "in2");
        kelst_test::MenuHost::Join(m_in1, m_in2, Focusable::RIGHT);
        m_outer.SetId(Id::Hash("outer"));
        m_out = m_host.Add<Focusable>(&m_outer, WidgetType::BUTTON_INSTANCE, "out");
        m_sub = m_host.Add<PageFocusable>(&m_outer, WidgetType::PAGE_INSTANCE, "sub");
        m_instance = static_cast<PageInstance*>(kelst_test::MenuHost::Link(m_sub, &m_inner));
        // The entry is indexed by the direction of travel: a selection that moves RIGHT into the
        // sub-page arrives at in1.
        m_instance->m_elements[Focusable::RIGHT] = m_in1;
        kelst_test::MenuHost::Join(m_out, m_sub, Focusable::RIGHT);
        m_out->SetDefault(true);
        m_stack.Push(&m_outer, true, 0);
        m_outer.SelectDefaultFocus();
        m_host.m_log.clear();
    }
    // Needed before destruction: m_outer belongs to the derived class and is destroyed before
    // m_stack, which belongs to the base.
    void TearDown() override { m_stack.Pop(true, 0); }

    Page m_inner;
    Page m_outer;
    Focusable* m_in1 = nullptr;
    Focusable* m_in2 = nullptr;
    Focusable* m_out = nullptr;
    PageFocusable* m_sub = nullptr;
    PageInstance* m_instance = nullptr;
};

TEST_F(KelstSubPage, TheSelectionEntersBeyondADisabledEntryAndLeavesToTheNeighbour)
{
    ASSERT_EQ(m_outer.GetSelectedElement(), m_out);
    m_in1->SetEnabled(false);
    // The entry in1 is disabled, so the walk goes on in the same direction and ends at in2. Each
    // page keeps its own selection: the outer one holds the sub-page, the inner one holds in2.
    Press(kelst_test::keys::RIGHT);
    EXPECT_EQ(m_outer.GetSelectedElement(), m_sub);
    EXPECT_EQ(m_inner.GetSelectedElement(), m_in2);
    EXPECT_TRUE(m_sub->IsSelected());

    // in2 has no neighbour to the left that is enabled: the sub-page is left.
    Press(kelst_test::keys::LEFT);
    // Leaving follows the sub-page's own LEFT link to out, and both in2 and the sub-page element
    // lose their selection.
    EXPECT_EQ(m_outer.GetSelectedElement(), m_out);
    EXPECT_FALSE(m_in2->IsSelected());
    EXPECT_FALSE(m_sub->IsSelected());
}

TEST_F(KelstSubPage, AHandlerTakingTheEntrySelectsNothingInside)
{
    struct TakesEntry : EventHandler {
        bool OnEnterSubPage(PageInstance*, Element*, Widget*) override { return true; }
    };
    m_sub->AddEventHandler(RefPtr<EventHandler>(new TakesEntry));
    // Empties the selection inside first, so that a leftover from the setup can't be mistaken for
    // an entry.
    m_in1->KillFocus();
    m_inner.SetSelectedElement(nullptr);
    // The handler answers true, which stops the sub-page from choosing an element itself.
    m_sub->SetFocus(Focusable::RIGHT, m_out, nullptr);
    EXPECT_FALSE(m_in1->IsSelected() || m_in2->IsSelected());
    EXPECT_EQ(m_inner.GetSelectedElement(), nullptr);
}

TEST_F(KelstSubPage, ASubPageWithoutAnEnabledElementIsDisabledWhateverItsOwnFlag)
{
    m_in1->SetEnabled(false);
    m_in2->SetEnabled(false);
    // No call disabled m_sub itself: its answer follows from the elements inside, and one enabled
    // element is enough to reverse it.
    EXPECT_FALSE(m_sub->IsEnabled());
    EXPECT_EQ(m_sub->GetFocusState(), 2);
    // The sub-page counts as a disabled neighbour, and with nothing beyond it the move finds no
    // target.
    EXPECT_FALSE(m_out->MoveFocus(Focusable::RIGHT, nullptr));
    m_in2->SetEnabled(true);
    EXPECT_TRUE(m_sub->IsEnabled());
}

}  // namespace
