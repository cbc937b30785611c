// Areas shown inside other areas: placement, timing, labels and materials,
// and the button instances' focus states and input.
#include <gtest/gtest.h>

#include <functional>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/support/kelst_menus.h"

namespace {

using namespace kelst;
using kelst_test::CallLog;
using kelst_test::MenuHost;

// Drives area instances through a page and reads back what happened from three places: the call
// log in m_host, the clocks of the instances and of the shown area, and the global display stack.
// The first fixture keeps one shown area with one timed item. Its tests link instances to that
// area, set times, draw, and compare the log. The log and the shown area's clock are shared by all
// instances, so a test sets the time first, then clears the log, then draws. The button fixture
// adds a page stack, which carries keys to the selected element and on to its button instance.
class KelstAreaInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_shown.SetId(Id::Hash("shown"));
        m_shown.SetFrameDuration(10);
        // An empty rectangle counts as having no fixed one, so the extent comes from the item's
        // own 10 by 10 square. The nesting test reads {0, 10, 0, 10} back through an instance.
        m_shown.SetFixedRect(Rect());
        m_item = kelst_test::AddTimed(&m_shown, &m_host.m_log, "item", {0, 10, 0, 10}, {0});
        m_page.SetId(Id::Hash("page"));
    }

    // An instance element on the page showing m_shown.
    AreaInstance* AddInstance(const std::string& name, WidgetType type = WidgetType::AREA_INSTANCE,
                              TimingStrategyType strategy = TimingStrategyType::NO_TIME_CHANGE)
    {
        // With the default strategy the instance leaves the shown area's clock alone, which is why
        // the tests using it call m_shown.SetTime themselves before drawing.
        return MenuHost::Link(m_host.Add(&m_page, type, name), &m_shown, strategy);
    }
    // The cast is unchecked, so it holds only for widgets whose current state is a ScaleState or
    // derives from it.
    ScaleState* StateOf(AreaInstance* instance) { return static_cast<ScaleState*>(instance->GetCurrentState()); }
    // The log of the drawing without the transform stack.
    CallLog Drawn()
    {
        m_host.m_log.clear();
        m_page.Draw();
        CallLog drawn;
        // rfind with position 0 can match only at the start of the string, so this is a prefix
        // test. Tests that care about placement read m_host.m_log directly instead.
        for (const std::string& call : m_host.m_log)
            if (call.rfind("matrix", 0) != 0)
                drawn.push_back(call);
        return drawn;
    }

    // The item receives the address of this host's log. Declared first, the host is destroyed
    // after both the area and the page.
    MenuHost m_host;
    Area m_shown;
    Element* m_item = nullptr;
    // Declared after m_shown and so destroyed before it: the instances on the page go while the
    // area they point to still exists.
    Page m_page;
};

TEST_F(KelstAreaInstance, TwoTickInstancesOfOneAreaDrawItAtTheirOwnTimes)
{
    auto* first = static_cast<AutonomousAreaInstance*>(
        AddInstance("first", WidgetType::AUTONOMOUS_AREA_INSTANCE, TimingStrategyType::TICK));
    auto* second = static_cast<AutonomousAreaInstance*>(
        AddInstance("second", WidgetType::AUTONOMOUS_AREA_INSTANCE, TimingStrategyType::TICK));
    // Different starting clocks show that the instances do not share one: a step of 30 ms gives
    // 100 + 30 = 130 and 250 + 30 = 280.
    first->m_ownTime = 100;
    second->m_ownTime = 250;
    m_page.SetPlaying(true);
    m_page.Update(30);
    EXPECT_EQ(first->m_ownTime, 130u);
    EXPECT_EQ(second->m_ownTime, 280u);
    // The tail of a draw entry is label, material and colour. A dash means that no label is set.
    const std::string white = " - null FFFFFFFF";
    // The area has a single clock, so each instance must write its own time into it right before
    // its own drawing. If both times were written first, both items would be drawn at 280.
    EXPECT_EQ(Drawn(), (CallLog{"item time 130 0", "item draw" + white, "item time 280 0", "item draw" + white}));
}

TEST_F(KelstAreaInstance, AnElementsLabelIsItsReferenceElseOverrideElseSharedElseTheOwn)
{
    const WideString referenced = u"ref";
    SharedLabel shared{u"shared", {}};
    // The materials here are addresses of unrelated objects. The test holds only while drawing
    // passes the pointer along without reading through it.
    Material* own = reinterpret_cast<Material*>(&shared);
    Material* overridden = reinterpret_cast<Material*>(&m_shown);
    struct Case {
        const char* m_name;
        bool m_reference, m_override, m_shared, m_materialOverride;
        std::string m_drawn;
    };
    // Each row takes away the strongest label source of the row above, so the next one must win.
    // Only the first row overrides the material; the others expect the instance's own.
    const Case cases[] = {
        {"reference and override", true, true, true, true, "ref " + kelst_test::Address(overridden)},
        {"override", false, true, true, false, "over " + kelst_test::Address(own)},
        {"shared", false, false, true, false, "shared " + kelst_test::Address(own)},
        {"own", false, false, false, false, "own " + kelst_test::Address(own)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        // A new page and instance for each row keep the overrides of one row from reaching the
        // next.
        Page page;
        AreaInstance* instance = MenuHost::Link(m_host.Add(&page, WidgetType::AREA_INSTANCE, "i"), &m_shown);
        instance->m_label = u"own";
        instance->m_material = own;
        if (c.m_override)
            instance->AddLabelOverride(m_item->GetId(), u"over");
        if (c.m_reference)
            instance->AddLabelReference(m_item->GetId(), &referenced, m_item);
        if (c.m_shared)
            instance->SetSharedLabel(&shared);
        if (c.m_materialOverride)
            instance->AddMaterialOverride(m_item->GetId(), overridden);
        // Setting the time writes to the log too, so the log is cleared after this call, not
        // before it.
        m_shown.SetTime(0, false);
        m_host.m_log.clear();
        page.Draw();
        // The last entry is the draw because this instance is neither moved nor scaled. Otherwise
        // a "matrix pop" would follow it.
        EXPECT_EQ(m_host.m_log.back(), "item draw " + c.m_drawn + " FFFFFFFF");
        // The levels pushed for the instance must be gone after the draw, or its label and
        // material would leak into whatever is drawn next.
        EXPECT_EQ(DisplayStack::Get()->GetLabel().m_text, nullptr);
        EXPECT_EQ(DisplayStack::Get()->GetMaterial(), nullptr);
    }
}

TEST_F(KelstAreaInstance, AFixedRectanglesCornerLandsOnThePosition)
{
    AreaInstance* instance = AddInstance("i");
    // Rect takes left, right, top, bottom, so the corner is (10, 20) and the size 100 by 50.
    m_shown.SetFixedRect({10, 110, 20, 70});
    StateOf(instance)->GetScaleProperties().m_scaleX = 2.0f;
    StateOf(instance)->GetScaleProperties().m_scaleY = 2.0f;
    m_shown.SetTime(0, false);
    m_host.m_log.clear();
    m_page.Draw();
    // The translation is the corner times the scale, negated: -(10 * 2) = -20 and -(20 * 2) = -40.
    // A point at the corner then lands on 10 * 2 - 20 = 0 and 20 * 2 - 40 = 0.
    EXPECT_EQ(m_host.m_log, (CallLog{"matrix push", "matrix translate -20 -40 0", "matrix scale 2 2 1",
                                     "item draw - null FFFFFFFF", "matrix pop"}));
    Rect rect;
    instance->GetRect(&rect);
    // The reported rectangle is moved to the origin but not scaled: 110 - 10 = 100 wide and 70 -
    // 20 = 50 high, although the drawing doubles both.
    EXPECT_EQ(rect, (Rect{0, 100, 0, 50}));

    // At the origin with no fixed rectangle, nothing moves.
    m_shown.SetFixedRect(Rect());
    StateOf(instance)->GetScaleProperties() = ScaleStateProperties();
    m_host.m_log.clear();
    m_page.Draw();
    // Even the push and pop are left out when there is nothing to move or scale.
    EXPECT_EQ(m_host.m_log, (CallLog{"item draw - null FFFFFFFF"}));
}

TEST_F(KelstAreaInstance, OnlyAColourOtherThanWhitePushesAColourLevel)
{
    AreaInstance* instance = AddInstance("i");
    m_shown.SetTime(0, false);
    struct Case {
        UInt32 m_color;
        std::string m_drawn;
    };
    // A pushed 0x80 reaches the item as 0x7F in each channel, so a pushed colour does not come
    // through bit for bit. White has to arrive as exactly FFFFFFFF.
    const Case cases[] = {{0xFFFFFFFFu, "FFFFFFFF"}, {0x80808080u, "7F7F7F7F"}};
    for (const Case& c : cases) {
        instance->GetCurrentState()->GetStateProperties().m_color = c.m_color;
        EXPECT_EQ(Drawn(), (CallLog{"item draw - null " + c.m_drawn}));
        EXPECT_EQ(DisplayStack::Get()->GetColor(), 0xFFFFFFFFu);
    }
}

TEST_F(KelstAreaInstance, LevelsRefusedAtTheTopOfTheDisplayStackAreNotPopped)
{
    kelst_test::RecordingAssertManager asserts;
    AreaInstance* instance = AddInstance("i");
    instance->m_label = u"own";
    instance->GetCurrentState()->GetStateProperties().m_color = 0x80808080u;
    m_shown.SetTime(0, false);
    DisplayStack* display = DisplayStack::Get();
    const WideString outer = u"outer";
    // The label is set on the bottom level. Pushing carries the current label up, so it is still
    // the one in force at the top.
    display->SetLabel({&outer, nullptr, nullptr});
    // MAX_STACK - 1 pushes from level 0 end on the last level, so the next push of each kind has
    // to be refused.
    for (int i = 0; i < DisplayStack::MAX_STACK - 1; ++i) {
        display->PushLabel();
        display->PushColor();
        display->PushMaterial();
    }
    // After a refused push the instance must not write its label, material or colour either: that
    // would overwrite the outer level, and the item would show "own".
    EXPECT_EQ(Drawn(), (CallLog{"item draw outer null FFFFFFFF"}));
    EXPECT_TRUE(asserts.Has("m_currentLabel < MAX_STACK-1"));
    EXPECT_TRUE(asserts.Has("m_currentColor < MAX_STACK-1"));
    EXPECT_TRUE(asserts.Has("m_currentMaterial < MAX_STACK-1"));
    EXPECT_FALSE(asserts.Has("m_currentLabel > 0"));
    // Every level pushed before is still there.
    for (int i = 0; i < DisplayStack::MAX_STACK - 1; ++i) {
        // Exactly as many pops as pushes were made above. Had the instance popped a level it was
        // refused, the last round would go below level 0 and report it.
        display->PopLabel();
        display->PopColor();
        display->PopMaterial();
    }
    EXPECT_FALSE(asserts.Has("m_currentLabel > 0") || asserts.Has("m_currentColor > 0"));
    EXPECT_EQ(display->GetLabel().m_text, &outer);
}

TEST_F(KelstAreaInstance, WithoutALinkedAreaEveryOperationIsANoOp)
{
    AreaInstance* instance = AddInstance("i");
    // AddInstance links to m_shown, so the link has to be emptied afterwards.
    instance->GetAreaLink().SetArea(nullptr);
    // Four distinct values reveal any write to the rectangle: without an area it is left as the
    // caller passed it, not set to empty.
    Rect rect = {1, 2, 3, 4};
    instance->GetRect(&rect);
    EXPECT_EQ(rect, (Rect{1, 2, 3, 4}));
    instance->SetTime(50, true);
    instance->Update(50, 10);
    instance->SetPlaying(true, true);
    EXPECT_TRUE(Drawn().empty());
}

// Links made after a load can show an area inside itself: every walk stops
// at the nesting bound instead of at the end of the stack, and the deepest
// level drawn still gets its own display-stack levels.
TEST_F(KelstAreaInstance, AnAreaShownInsideItselfIsWalkedOnlyToTheNestingBound)
{
    kelst_test::RecordingAssertManager asserts;
    MenuHost::Link(m_host.Add(&m_shown, WidgetType::AUTONOMOUS_AREA_INSTANCE, "again"), &m_shown,
                   TimingStrategyType::TICK)
        ->m_label = u"own";
    AreaInstance* outer = AddInstance("outer", WidgetType::AREA_INSTANCE, TimingStrategyType::SYNC);
    outer->m_label = u"own";
    // Only the walks below are judged, so reports from building the self-containing area are
    // dropped.
    asserts.Clear();

    // The page is the first level; the area shows itself on every other.
    // The level's own clock is set before each draw ("item time").
    CallLog drawn = Drawn();
    std::erase_if(drawn, [](const std::string& call) { return call.rfind("item time", 0) == 0; });
    // Each level below the page draws the item once, and the page itself uses up one level, which
    // leaves MAX_NESTING - 1 draws.
    ASSERT_EQ(drawn.size(), size_t(Area::MAX_NESTING - 1));
    for (const std::string& call : drawn)
        EXPECT_EQ(call, "item draw own null FFFFFFFF");
    EXPECT_TRUE(asserts.GetReports().empty());
    EXPECT_EQ(DisplayStack::Get()->GetMaskModeDepth(), 0);

    m_host.m_log.clear();
    // Time, update and playing changes each walk down the nested areas by themselves, so each
    // needs the bound. Returning at all is the main check here; the count after it shows that the
    // walks did reach the item.
    m_page.SetTime(40, true);
    m_page.Update(10);
    m_page.SetPlaying(false, true);
    m_page.SetPlaying(true, true);
    size_t timed = 0;
    for (const std::string& call : m_host.m_log)
        timed += call.rfind("item time", 0) == 0;
    EXPECT_GT(timed, 0u) << timed;
    Rect rect;
    outer->GetRect(&rect);
    EXPECT_EQ(rect, (Rect{0, 10, 0, 10}));
}

// A button instance over a button area of 40 ms frames with the default
// timings, shown in its own element "b" beside "next" (below it).
class KelstButtonInstance : public KelstAreaInstance {
protected:
    void SetUp() override
    {
        // The base fixture gives the page its identifier, so it runs before elements are added to
        // that page.
        KelstAreaInstance::SetUp();
        m_button.SetId(Id::Hash("button"));
        // With 40 ms frames, the times 0, 400, 800, 1200 and 1600 in the tests below are frames 0,
        // 10, 20, 30 and 40.
        m_button.SetFrameDuration(40);
        m_element = m_host.Add<Focusable>(&m_page, WidgetType::BUTTON_INSTANCE, "b");
        m_instance = static_cast<ButtonInstance*>(MenuHost::Link(m_element, &m_button, TimingStrategyType::TICK));
        m_next = m_host.Add<Focusable>(&m_page, WidgetType::BUTTON_INSTANCE, "next");
        // Both elements show the same button area, so its clock tells only what was set last. The
        // tests therefore also check m_ownTime of the instance.
        MenuHost::Link(m_next, &m_button, TimingStrategyType::TICK);
        MenuHost::Join(m_element, m_next, Focusable::DOWN);
        m_stack.Push(&m_page, true, 0);
        m_page.SelectDefaultFocus();
        // Drops the entries logged while the page was pushed and the first element took the focus,
        // so they cannot show up in a test's expected events.
        m_host.m_log.clear();
    }
    // Runs before any member is destroyed, so the page leaves the stack while both still exist.
    void TearDown() override { m_stack.Pop(true, 0); }

    void Press(UInt32 code)
    {
        const KeyEvent key = kelst_test::Key(code);
        m_stack.HandleKeyDown(key);
        // The release is sent through the stack anew. If the press moved the focus, the release
        // goes to the newly selected element, which is why a test expects "next keyup".
        m_stack.HandleKeyUp(key);
    }

    Button m_button;
    Focusable* m_element = nullptr;
    Focusable* m_next = nullptr;
    ButtonInstance* m_instance = nullptr;
    PageStack m_stack{true, true};
};

TEST_F(KelstButtonInstance, TheFocusStatesSegmentPlaysUntilTheNextSegmentStarts)
{
    ASSERT_TRUE(m_element->IsSelected());
    EXPECT_EQ(m_button.GetTime(), 1200u);
    EXPECT_EQ(m_instance->m_ownTime, 1200u);
    EXPECT_EQ(m_instance->m_segmentEnd, 1600u);
    ASSERT_TRUE(m_instance->m_ownPlaying);
    // The steps add up to the last millisecond of the segment: 1200 + 300 + 99 = 1599. One more
    // would reach 1600, where the next segment starts, so the clock holds at 1599 and playing
    // stops.
    m_instance->Update(0, 300);
    m_instance->Update(0, 99);
    EXPECT_EQ(m_instance->m_ownTime, 1599u);
    EXPECT_TRUE(m_instance->m_ownPlaying);
    m_instance->Update(0, 1);
    EXPECT_FALSE(m_instance->m_ownPlaying);
    EXPECT_EQ(m_instance->m_ownTime, 1599u);
    m_instance->Update(0, 500);
    EXPECT_EQ(m_instance->m_ownTime, 1599u);
}

TEST_F(KelstButtonInstance, KeysAndPressesActAsAButtonOnlyWithTheBehaviourOn)
{
    const MouseEvent mouse = kelst_test::Pointer(1, 1);
    struct Case {
        bool m_behaviour;
        bool m_mouseHandled;
        CallLog m_events;
        bool m_moved;
    };
    // With the behaviour on, Enter and a mouse click each end in "b activate", and Down moves the
    // focus to "next". With it off, the same input is only logged, and the mouse calls return true
    // instead of false.
    const Case cases[] = {
        {true, false,
         {"b keydown", "b keyup", "b activate", "b down", "b up", "b activate", "b enter", "b keydown", "b killfocus",
          "next setfocus", "next keyup"},
         true},
        {false, true, {"b keydown", "b keyup", "b down", "b up", "b enter", "b keydown", "b keyup"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_behaviour);
        // The first row ends with "next" selected, so the focus is brought back to "b" by hand.
        // The log is cleared after that, since focus changes are logged.
        m_next->KillFocus();
        m_element->SetFocus(Focusable::DIRECTION_NONE, nullptr, nullptr);
        m_page.UpdateSelection();
        m_instance->m_buttonBehaviour = c.m_behaviour;
        m_host.m_log.clear();
        Press(kelst_test::keys::ENTER);
        EXPECT_EQ(m_instance->OnMouseDown(m_element, &mouse), c.m_mouseHandled);
        // Only the button behaviour turns a mouse press into the pressed state, while the over
        // state checked further down follows the mouse in both rows.
        EXPECT_EQ(m_element->IsPressed(), c.m_behaviour);
        EXPECT_EQ(m_instance->OnMouseUp(m_element, &mouse), c.m_mouseHandled);
        EXPECT_EQ(m_instance->OnMouseEnter(m_element), c.m_mouseHandled);
        EXPECT_TRUE(m_element->IsOver());
        Press(kelst_test::keys::DOWN);
        EXPECT_EQ(m_page.GetSelectedElement(), c.m_moved ? m_next : m_element);
        EXPECT_EQ(m_host.Events(), c.m_events);
        m_instance->OnMouseLeave(m_element);
        EXPECT_FALSE(m_element->IsOver());
    }
}

TEST_F(KelstButtonInstance, TheButtonAreaShowsEachFocusStateOfTheElement)
{
    struct Case {
        const char* m_name;
        std::function<void()> m_change;
        UInt32 m_time;
    };
    // The rows build on each other, and none undoes the one before. Pressed is shown although over
    // was set first, and disabled after both. The last row returns to 0 without clearing over or
    // pressed itself.
    const Case cases[] = {
        {"over", [&] { m_element->SetOver(true); }, 1600},
        {"pressed", [&] { m_element->SetPressed(true); }, 400},
        {"disabled", [&] { m_element->SetEnabled(false); }, 800},
        {"enabled, unselected", [&] { m_element->SetEnabled(true); m_element->KillFocus(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        c.m_change();
        EXPECT_EQ(m_button.GetTime(), c.m_time);
        EXPECT_EQ(m_instance->m_ownTime, c.m_time);
    }
}

TEST_F(KelstButtonInstance, AFocusStatePastTheButtonsTableLeavesItWhereItIs)
{
    kelst_test::RecordingAssertManager asserts;
    Page page;
    Checkable* box = m_host.Add<Checkable>(&page, WidgetType::CHECKBOX_INSTANCE, "box");
    MenuHost::Link(box, &m_button, TimingStrategyType::TICK);
    box->SetSelected(true);
    EXPECT_EQ(m_button.GetTime(), 1200u);
    // Checked and selected together give a state index beyond the button's timing table. It is
    // reported and the clock stays at 1200, instead of a time being read from past the table.
    box->SetChecked(true);
    EXPECT_TRUE(asserts.Has("stateIndex < int(m_timings.size())"));
    EXPECT_EQ(m_button.GetTime(), 1200u);
}

TEST_F(KelstButtonInstance, CallsWithoutAnElementAreReportedAndTouchNothing)
{
    kelst_test::RecordingAssertManager asserts;
    const KeyEvent key = kelst_test::Key(kelst_test::keys::DOWN);
    PageInstance pageInstance;
    struct Case {
        const char* m_name;
        std::function<bool()> m_call;
        const char* m_report;
    };
    // The guards use different expressions, so each row names its own. A Down key that got past
    // its guard could move the selection to "next", which the checks after the call would show.
    const Case cases[] = {
        {"button key down", [&] { return m_instance->OnKeyDown(nullptr, &key); }, "element != 0"},
        {"page instance key down", [&] { return pageInstance.OnKeyDown(nullptr, &key); }, "element != 0"},
        {"button key up", [&] { return m_instance->OnKeyUp(nullptr, &key); }, "pElement"},
        {"button press", [&] { return m_instance->OnMouseDown(nullptr, nullptr); }, "pElement"},
        {"focus change", [&] { m_instance->OnFocusableChanged(nullptr); return false; }, "focusable != 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        asserts.Clear();
        c.m_call();
        EXPECT_TRUE(asserts.Has(c.m_report));
        EXPECT_EQ(m_page.GetSelectedElement(), m_element);
        EXPECT_EQ(m_button.GetTime(), 1200u);
    }
}

TEST(KelstPageInstance, ItsLinkTakesAPrivateCopyWithItsFocusablesMarkedAndCopiesCarryTheEntries)
{
    PageInstance instance;
    // The duplicate flag asks for a copy of the target, and the second flag concerns the
    // focusables in it.
    EXPECT_EQ(instance.GetAreaLink().GetFlags(), AreaLink::FLAG_DUPLICATE | AreaLink::FLAG_CLONE_FOCUSABLES);
    Element entry;
    instance.SetCurrentState(new ScaleState);
    instance.m_elementIds[Focusable::LEFT] = Id(5);
    instance.m_elements[Focusable::LEFT] = &entry;
    instance.m_startOffset = 40;
    PageInstance copy;
    copy.SetCurrentState(new ScaleState);
    copy.CopyFrom(&instance);
    EXPECT_EQ(copy.m_elementIds[Focusable::LEFT], Id(5));
    // The pointer is carried over as it is, so the copy refers to the same element as its source.
    EXPECT_EQ(copy.m_elements[Focusable::LEFT], &entry);
    EXPECT_EQ(copy.m_startOffset, 40u);
}

}  // namespace
