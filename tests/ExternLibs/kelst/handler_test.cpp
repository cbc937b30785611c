/*
 * Checks how events reach the handlers of an element and how an ActionEventHandler stores and runs
 * actions for them. An event enters through a widget's input slot or through RaiseEvent and is
 * offered to the element's enabled handlers, the last added first, until one answers true. The
 * first tests look at the action lists alone: ownership, bounds and reports. The later ones use a
 * fixture whose handlers and actions write to one log, so a test reads from it who was called and
 * in which order.
 */
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

TEST(KelstActionEventHandler, KeepsOneActionListPerEventAndOwnsTheActions)
{
    // Declared first so that it sees each allocation below. A live count of 0 at the end proves
    // that the handler freed its lists and both actions.
    kelst_test::CountingAllocator allocator;
    ActionEventHandler* handler = new ActionEventHandler;
    EXPECT_TRUE(handler->IsEnabled());
    // Reserving does not add: event 2 still counts no actions afterwards.
    handler->ReserveActions(0, 2);
    EXPECT_EQ(handler->GetActionCount(2), 0u);
    ActionPushPage* push = new ActionPushPage;
    ActionPopPage* pop = new ActionPopPage;
    handler->AddAction(push, 2);
    handler->AddAction(pop, 11);
    EXPECT_EQ(handler->GetActionCount(2), 1u);
    EXPECT_EQ(handler->GetActionCount(11), 1u);
    EXPECT_EQ(handler->GetActionCount(0), 0u);
    EXPECT_EQ(handler->GetAction(0, 2), push);
    EXPECT_EQ(handler->GetAction(0, 11), pop);
    RefPtr<EventHandler> counted(handler);
    // Drops the only reference, which deletes the handler and its actions. The raw pointers push
    // and pop must not be used after this.
    counted.Reset();
    EXPECT_EQ(allocator.GetLiveCount(), 0u);
}

TEST(KelstActionEventHandler, AMissingListOrAnIndexOutOfRangeReportsAndAnswersNull)
{
    struct Case {
        Int32 m_index;
        Int32 m_event;
        const char* m_report;
    };
    // Only event 1 has a list, with one action. Index 1 is therefore the first beyond its end,
    // event 3 is valid but has no list, and event 12 is the first beyond the last valid one, 11.
    const Case cases[] = {
        {0, 3, "m_actions[event]"},
        {-1, 1, "actionIndex >= 0"},
        {1, 1, "actionIndex < int(m_actions[event]->size())"},
        {0, 12, "event >= 0 && event < NB_EVENTS"},
        {0, -1, "event >= 0 && event < NB_EVENTS"},
    };
    ActionEventHandler handler;
    handler.AddAction(new ActionStop, 1);
    for (const Case& c : cases) {
        // A new recorder for each case keeps a report from an earlier case from satisfying a later
        // check.
        kelst_test::RecordingAssertManager asserts;
        EXPECT_EQ(handler.GetAction(c.m_index, c.m_event), nullptr) << c.m_report;
        EXPECT_TRUE(asserts.Has(c.m_report)) << c.m_report;
        // Counting is more tolerant than fetching: an event without a list, or one out of range,
        // simply counts 0.
        EXPECT_EQ(handler.GetActionCount(c.m_event), c.m_event == 1 ? 1u : 0u) << c.m_report;
    }
}

TEST(KelstActionEventHandler, AnActionForAnEventOutOfRangeIsReportedAndLeftToTheCaller)
{
    kelst_test::RecordingAssertManager asserts;
    ActionEventHandler handler;
    // Lives on the stack, so the handler must not take it over: deleting it would be an error. The
    // rejected call leaves it with the test.
    ActionStop stop;
    handler.AddAction(&stop, ActionEventHandler::NB_EVENTS);
    handler.AddAction(nullptr, 0);
    EXPECT_TRUE(asserts.Has("event >= 0 && event < NB_EVENTS"));
    EXPECT_TRUE(asserts.Has("action"));
    for (Int32 event = 0; event < ActionEventHandler::NB_EVENTS; ++event)
        EXPECT_EQ(handler.GetActionCount(event), 0u) << event;
}

using kelst_test::CallLog;

// Logs "<name> <event tag>" from every callback and answers m_answer.
class RecordingEventHandler : public EventHandler {
public:
    // By default the handler answers false, which lets the offering go on to handlers added
    // earlier.
    RecordingEventHandler(CallLog* log, std::string name, bool answer = false, bool enabled = true)
        : EventHandler(enabled), m_log(log), m_name(std::move(name)), m_answer(answer)
    {
    }
    bool OnSetFocus(Element*) override { return Log("SetFocus"); }
    bool OnKillFocus(Element*) override { return Log("KillFocus"); }
    bool OnActivate(Element*) override { return Log("Activate"); }
    bool OnEscape(Element*) override { return Log("Escape"); }
    bool OnKeyDown(Element*, const KeyEvent* key) override { return Log("KeyDown " + std::to_string(key->m_key)); }
    bool OnKeyUp(Element*, const KeyEvent* key) override { return Log("KeyUp " + std::to_string(key->m_key)); }
    bool OnMouseDown(Element*, const MouseEvent* mouse) override { return Log("MouseDown " + kelst_test::Describe(mouse)); }
    bool OnMouseUp(Element*, const MouseEvent* mouse) override { return Log("MouseUp " + kelst_test::Describe(mouse)); }
    bool OnMouseDblClick(Element*, UInt32 value) override { return Log("MouseDblClick " + std::to_string(value)); }
    bool OnMouseMove(Element*, const MouseEvent* mouse) override { return Log("MouseMove " + kelst_test::Describe(mouse)); }
    bool OnMouseEnter(Element*) override { return Log("MouseEnter"); }
    bool OnMouseLeave(Element*) override { return Log("MouseLeave"); }

private:
    // Writes the entry before answering, so the handler that ends an offering appears in the log
    // as well.
    bool Log(const std::string& event)
    {
        m_log->push_back(m_name + " " + event);
        return m_answer;
    }

    CallLog* m_log;
    std::string m_name;
    bool m_answer;
};

class KelstEventTest : public ::testing::Test {
protected:
    KelstEventTest()
    {
        m_focusable.SetWidget(new RectShape);
        m_focusable.GetWidget()->SetCurrentState(new RectShapeState);
    }

    Widget* GetWidget() { return m_focusable.GetWidget(); }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    // Declared before m_focusable and therefore destroyed after it, because the handlers held by
    // the element write to this log through a pointer.
    CallLog m_log;
    Focusable m_focusable;
};

TEST_F(KelstEventTest, TheWidgetsInputSlotsRaiseTheirEventsOnTheElementsHandlers)
{
    m_focusable.AddEventHandler(RefPtr<EventHandler>(new RecordingEventHandler(&m_log, "h")));
    const KeyEvent key{65};
    const MouseEvent mouse = kelst_test::Pointer(3, 4);
    const struct {
        std::function<bool()> slot;
        const char* logged;
    } cases[] = {
        {[&] { return GetWidget()->OnKeyDown(&m_focusable, &key); }, "h KeyDown 65"},
        {[&] { return GetWidget()->OnKeyUp(&m_focusable, &key); }, "h KeyUp 65"},
        {[&] { return GetWidget()->OnMouseDown(&m_focusable, &mouse); }, "h MouseDown 1 3 4"},
        {[&] { return GetWidget()->OnMouseUp(&m_focusable, &mouse); }, "h MouseUp 1 3 4"},
        {[&] { return GetWidget()->OnMouseDblClick(&m_focusable, 77); }, "h MouseDblClick 77"},
        {[&] { return GetWidget()->OnMouseMove(&m_focusable, &mouse); }, "h MouseMove 1 3 4"},
        {[&] { return GetWidget()->OnMouseEnter(&m_focusable); }, "h MouseEnter"},
        {[&] { return GetWidget()->OnMouseLeave(&m_focusable); }, "h MouseLeave"},
    };
    // Each slot must log exactly one entry, and it returns the handler's answer, which is false
    // here.
    for (const auto& c : cases) {
        m_log.clear();
        EXPECT_FALSE(c.slot()) << c.logged;
        EXPECT_EQ(m_log, CallLog{c.logged});
    }
    // The four selection events go through the same offering.
    for (Int32 event = EVENT_SET_FOCUS; event <= EVENT_ESCAPE; ++event)
        RaiseEvent(&m_focusable, {event, &m_focusable});
    // The log was last cleared before the final slot, so its MouseLeave entry still stands first.
    // The other four show the order of the event constants from EVENT_SET_FOCUS to EVENT_ESCAPE.
    EXPECT_EQ(m_log, (CallLog{"h MouseLeave", "h SetFocus", "h KillFocus", "h Activate", "h Escape"}));
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstEventTest, HandlersAreOfferedLastAddedFirstSkippingDisabledOnesUntilOneHandles)
{
    ActionEventHandler* actions = new ActionEventHandler;
    actions->AddAction(new kelst_test::LoggingAction(&m_log, "action one"), EVENT_KEY_DOWN);
    actions->AddAction(new kelst_test::LoggingAction(&m_log, "action two"), EVENT_KEY_DOWN);
    // Bound to another event: it would show up in the log if the handler ran actions without
    // regard to the event.
    actions->AddAction(new kelst_test::LoggingAction(&m_log, "on key up"), EVENT_KEY_UP);
    RecordingEventHandler* taker = new RecordingEventHandler(&m_log, "taker", true);
    m_focusable.AddEventHandler(RefPtr<EventHandler>(new RecordingEventHandler(&m_log, "first")));
    m_focusable.AddEventHandler(RefPtr<EventHandler>(actions));
    // Added last and set to answer true, so it would end the offering at once if disabled handlers
    // were asked.
    m_focusable.AddEventHandler(RefPtr<EventHandler>(new RecordingEventHandler(&m_log, "disabled", true, false)));

    // The action handler runs its key-down actions and answers false: the
    // earlier handler still sees the key, and so does the widget.
    const KeyEvent key{13};
    EXPECT_FALSE(GetWidget()->OnKeyDown(&m_focusable, &key));
    // Handlers are asked from the last added to the first, but the actions within one handler run
    // in the order they were added.
    EXPECT_EQ(m_log, (CallLog{"action one", "action two", "first KeyDown 13"}));

    m_focusable.AddEventHandler(RefPtr<EventHandler>(taker));
    m_log.clear();
    EXPECT_TRUE(GetWidget()->OnKeyDown(&m_focusable, &key));
    // The taker is now the last added and answers true, so neither the actions nor the first
    // handler get the key.
    EXPECT_EQ(m_log, CallLog{"taker KeyDown 13"});

    // Events without actions run nothing.
    taker->SetEnabled(false);
    m_log.clear();
    EXPECT_FALSE(GetWidget()->OnMouseEnter(&m_focusable));
    EXPECT_EQ(m_log, CallLog{"first MouseEnter"});
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstEventTest, AnElementThatIsNoFocusableHasNoHandlersAndNoElementIsReported)
{
    Element plain;
    const KeyEvent key{1};
    // An element of another kind is a normal case: the slot answers false and reports nothing.
    EXPECT_FALSE(GetWidget()->OnKeyUp(&plain, &key));
    EXPECT_TRUE(m_asserts.GetReports().empty());
    EXPECT_FALSE(GetWidget()->OnKeyUp(nullptr, &key));
    EXPECT_FALSE(GetWidget()->OnMouseEnter(nullptr));
    // One report for each null call and none from the plain element.
    ASSERT_EQ(m_asserts.GetReports().size(), 2u);
    EXPECT_EQ(m_asserts.GetReports()[0].m_expression, "pElement");
    EXPECT_EQ(m_asserts.GetReports()[1].m_expression, "pElement");
}

}  // namespace
