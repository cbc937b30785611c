// The slider: range, value, its scrollables, the part states, keys and
// dragging through a page.
#include <gtest/gtest.h>

#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/support/kelst_menus.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using kelst_test::CallLog;
using kelst_test::MenuHost;

// Keeps the values it is told in order; a test clears the list first to see what a single call
// caused.
class RecordingScrollable : public IScrollable {
public:
    void OnScrollValue(Int32 value) override { m_values.push_back(value); }
    std::vector<Int32> m_values;
};

// A vertical, ascending slider from 0 to 10 on a page, below a button
// "above": a header and a footer 20 x 10, a track 20 x 100 and a knob
// 20 x 20, each a button area whose time is ten times its focus state.
class KelstSlider : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_page.SetId(Id::Hash("page"));
        m_page.SetConfig(&m_config);
        m_above = m_host.Add<Focusable>(&m_page, WidgetType::BUTTON_INSTANCE, "above");
        m_element = m_host.Add<Focusable>(&m_page, WidgetType::SLIDER, "s");
        // The tests follow this link both ways: DOWN from the button selects the slider, and UP
        // from a slider already at its maximum selects the button.
        MenuHost::Join(m_above, m_element, Focusable::DOWN);
        m_slider = static_cast<Slider*>(m_element->GetWidget());
        // Rectangles are written xMin, xMax, yMin, yMax. Both arrays are indexed by link, so their
        // entries must stay in the order of the slider's link numbers: header, footer, knob,
        // track.
        const Rect sizes[Slider::NB_LINKS] = {{0, 20, 0, 10}, {0, 20, 0, 10}, {0, 20, 0, 20}, {0, 20, 0, 100}};
        const char* names[Slider::NB_LINKS] = {"header", "footer", "knob", "track"};
        for (Int32 link = 0; link < Slider::NB_LINKS; ++link) {
            Button& part = m_parts[link];
            part.SetId(Id::Hash(names[link]));
            part.SetFrameDuration(1);
            part.SetFixedRect(sizes[link]);
            kelst_test::AddTimed(&part, &m_host.m_log, names[link], sizes[link], {0});
            m_slider->GetAreaLink(link).SetArea(&part);
            m_slider->GetAreaLink(link).SetTimingStrategy(TimingStrategyType::TICK);
        }
        m_slider->GetProperties().m_orientation = SliderProperties::VERTICAL;
        // The scrollable is attached through the element, not through the slider widget; passing
        // null detaches it again.
        m_scrollable.SetScrollSlider(m_element);
        m_stack.Push(&m_page, true, 0);
        m_element->SetDefault(true);
        m_page.SelectDefaultFocus();
        // Choosing the default focus and pushing the page may log events, so the log is emptied
        // last and a test sees only its own.
        m_host.m_log.clear();
    }
    // Takes the page off the stack while the fixture's members are all still alive.
    void TearDown() override { m_stack.Pop(true, 0); }

    // Turns a part's time back into its focus state, so a time of 30 is state 3. In these tests 0
    // is a part at rest, 1 the knob held by the pointer, 2 a disabled part and 3 the knob of a
    // slider that has the focus.
    Int32 StateOf(Int32 link) const { return Int32(m_parts[link].GetTime() / 10); }
    // Sends the press and the release through the stack, not to the slider, so the release goes to
    // whichever element is selected by then.
    void Key(UInt32 code)
    {
        const KeyEvent key = kelst_test::Key(code);
        m_stack.HandleKeyDown(key);
        m_stack.HandleKeyUp(key);
    }
    // The parts drawn, in order.
    CallLog Drawn()
    {
        // Empties the log, draws once and keeps the first word of each draw entry, which is the
        // part's name. The order matters: a part drawn later lies over the earlier ones, as the
        // knob does over the track.
        m_host.m_log.clear();
        m_slider->Draw();
        CallLog drawn;
        for (const std::string& call : m_host.m_log)
            if (call.find(" draw") != std::string::npos)
                drawn.push_back(call.substr(0, call.find(' ')));
        return drawn;
    }

    MenuHost m_host;
    kelst_test::FixedDisplayConfiguration m_config{640, 480, 0, 0};
    Page m_page;
    Button m_parts[Slider::NB_LINKS];
    Focusable* m_above = nullptr;
    Focusable* m_element = nullptr;
    Slider* m_slider = nullptr;
    RecordingScrollable m_scrollable;
    PageStack m_stack{true, true};
};

TEST_F(KelstSlider, AnEmptyRangeDeactivatesIt)
{
    EXPECT_EQ(Drawn(), (CallLog{"header", "footer", "track", "knob"}));
    EXPECT_EQ(StateOf(Slider::KNOB_LINK), 3);
    // At value 0 the knob covers 90 to 110, so y = 50 falls on the bare track between 10 and 110.
    EXPECT_EQ(m_slider->HitPart({10, 50}), Slider::PART_TRACK);

    // Minimum and maximum are equal, so there is nothing to slide: the knob is no longer drawn,
    // the parts turn disabled and no point hits a part.
    m_slider->SetRange(0, 0);
    EXPECT_FALSE(m_slider->IsActive());
    EXPECT_EQ(Drawn(), (CallLog{"header", "footer", "track"}));
    for (Int32 link = 0; link < Slider::NB_LINKS; ++link)
        EXPECT_EQ(StateOf(link), 2) << link;
    // One point each inside the header, the track and the footer, which end at 10, 110 and 120.
    for (Point point : {Point{10, 5}, Point{10, 50}, Point{10, 115}})
        EXPECT_EQ(m_slider->HitPart(point), Slider::PART_NONE);
}

TEST_F(KelstSlider, ANewRangeBringsTheValueInsideAndTellsTheScrollables)
{
    m_slider->SetValue(10.0f);
    // Forgets the 10 just told, so the list shows only what the new range causes: 10 is cut to 5
    // and told once.
    m_scrollable.m_values.clear();
    m_slider->SetRange(0, 5);
    EXPECT_EQ(m_slider->GetValue(), 5.0f);
    EXPECT_EQ(m_scrollable.m_values, (std::vector<Int32>{5}));

    // Detached: told nothing more.
    m_scrollable.SetScrollSlider(nullptr);
    EXPECT_EQ(m_slider->GetScrollableCount(), 0u);
    m_slider->SetValue(1.0f);
    EXPECT_EQ(m_scrollable.m_values, (std::vector<Int32>{5}));
}

TEST_F(KelstSlider, ScrollablesHearOnlyAChangeOfTheRoundedValue)
{
    m_slider->SetIntegerValues(true);
    struct Step {
        Float32 m_value;
        std::vector<Int32> m_told;
        bool m_canIncrease;
    };
    // The value starts at 0, so 2.4 is told as 2. Going from 2.4 to 2.2 stays at 2 and tells
    // nothing. 9.6 rounds to 10, and the slider can no longer increase although the value passed
    // in lies below the maximum.
    const Step steps[] = {{2.4f, {2}, true}, {2.6f, {3}, true}, {2.4f, {2}, true}, {2.2f, {}, true},
                          {9.6f, {10}, false}};
    for (const Step& step : steps) {
        m_scrollable.m_values.clear();
        m_slider->SetValue(step.m_value);
        EXPECT_EQ(m_scrollable.m_values, step.m_told) << step.m_value;
        EXPECT_EQ(m_slider->CanIncrease(), step.m_canIncrease) << step.m_value;
    }
}

TEST_F(KelstSlider, AtItsMaximumTheHeaderIsDisabledAndUpMovesTheFocus)
{
    m_slider->SetValue(10.0f);
    EXPECT_EQ(StateOf(Slider::HEADER_LINK), 2);
    EXPECT_EQ(StateOf(Slider::FOOTER_LINK), 0);
    // With the maximum on top, the knob's top edge meets the track's, at 10, just below the
    // header.
    EXPECT_EQ(m_slider->GetPartRect(Slider::KNOB_LINK), (Rect{0, 20, 10, 30}));

    Key(kelst_test::keys::DOWN);
    EXPECT_EQ(m_slider->GetValue(), 9.0f);
    EXPECT_EQ(StateOf(Slider::HEADER_LINK), 0);
    Key(kelst_test::keys::UP);
    EXPECT_EQ(m_slider->GetValue(), 10.0f);
    EXPECT_EQ(m_page.GetSelectedElement(), m_element);
    m_host.m_log.clear();
    // The value cannot rise further, so this press moves the focus instead of the knob. The slider
    // gets the key down, and the button, selected in between, gets the key up.
    Key(kelst_test::keys::UP);
    EXPECT_EQ(m_slider->GetValue(), 10.0f);
    EXPECT_EQ(m_page.GetSelectedElement(), m_above);
    EXPECT_EQ(m_host.Events(), (CallLog{"s keydown", "s killfocus", "above setfocus", "above keyup"}));

    // The ends: the header's is the maximum.
    m_page.ChangeSelection(m_element);
    Key(kelst_test::keys::END);
    EXPECT_EQ(m_slider->GetValue(), 0.0f);
    Key(kelst_test::keys::HOME);
    EXPECT_EQ(m_slider->GetValue(), 10.0f);
}

TEST_F(KelstSlider, DraggingTheKnobBeyondTheTracksEndsClampsTheValue)
{
    // At 0 the knob lies at the track's bottom: 90 to 110.
    m_host.m_log.clear();
    // Presses the knob at its centre, 10 below its top edge. The capture keeps the moves coming to
    // the slider even when the pointer leaves its parts.
    m_stack.HandleCursorDown(kelst_test::Pointer(10, 100));
    EXPECT_TRUE(m_slider->IsDragging());
    EXPECT_EQ(m_page.GetCapturedElement(), m_element);
    EXPECT_EQ(StateOf(Slider::KNOB_LINK), 1);
    struct Move {
        Int16 m_y;
        Float32 m_value;
    };
    // The value follows the distance from the press, over 80 units of sliding room: y = 60 is 40
    // up, half of it, so 5. At -50 the distance is 150 and the value stops at 10. Back at 20 it is
    // exactly 80, still 10, so the overshoot is not added up.
    const Move moves[] = {{60, 5.0f}, {-50, 10.0f}, {20, 10.0f}, {500, 0.0f}, {100, 0.0f}};
    for (const Move& move : moves) {
        m_stack.HandleCursorMove(kelst_test::Pointer(10, move.m_y));
        EXPECT_EQ(m_slider->GetValue(), move.m_value) << move.m_y;
    }
    // Released outside all the parts, yet the drag ends and no part stays pressed.
    m_stack.HandleCursorUp(kelst_test::Pointer(300, 300));
    EXPECT_FALSE(m_slider->IsDragging());
    EXPECT_EQ(m_slider->GetPressedPart(), Slider::PART_NONE);

    // A press on the header steps toward the maximum.
    m_stack.HandleCursorDown(kelst_test::Pointer(10, 5));
    m_stack.HandleCursorUp(kelst_test::Pointer(10, 5));
    EXPECT_EQ(m_slider->GetValue(), 1.0f);
    const CallLog events = m_host.Events();
    // Four equals the number of value changes: to 5, 10 and 0 by dragging and to 1 by the header.
    // The moves to 20 and 100 left the value alone.
    EXPECT_EQ(std::count(events.begin(), events.end(), "s activate"), 4);
}

TEST_F(KelstSlider, TheKnobStandsFromTheMinimumsEndByTheValuesShareOfTheSlidingSize)
{
    struct Case {
        const char* m_name;
        Int32 m_orientation;
        Int32 m_direction;
        Int32 m_margin;
        Int16 m_knobStart;  // left or top
    };
    // Tracks of 100 from 10 with a knob of 20: 80 to slide, less the
    // margins; the value 2 of 10 is a fifth of it.
    const Case cases[] = {
        {"vertical ascending: the maximum on top", SliderProperties::VERTICAL, SliderProperties::ASCENDING, 0, 74},
        {"vertical descending", SliderProperties::VERTICAL, SliderProperties::DESCENDING, 0, 26},
        {"horizontal ascending: the minimum at the left", SliderProperties::HORIZONTAL, SliderProperties::ASCENDING,
         0, 26},
        {"horizontal descending", SliderProperties::HORIZONTAL, SliderProperties::DESCENDING, 0, 74},
        {"horizontal ascending with margins", SliderProperties::HORIZONTAL, SliderProperties::ASCENDING, 5, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        const bool vertical = c.m_orientation == SliderProperties::VERTICAL;
        // Lengths along the sliding axis, indexed by link like the arrays in SetUp; the other axis
        // is 20 for all parts.
        const Int16 lengths[Slider::NB_LINKS] = {10, 10, 20, 100};
        for (Int32 link = 0; link < Slider::NB_LINKS; ++link)
            m_parts[link].SetFixedRect(vertical ? Rect{0, 20, 0, lengths[link]} : Rect{0, lengths[link], 0, 20});
        m_slider->GetProperties().m_orientation = c.m_orientation;
        m_slider->GetProperties().m_direction = c.m_direction;
        m_slider->GetProperties().m_margin = c.m_margin;
        m_slider->SetValue(2.0f);
        const Rect knob = m_slider->GetPartRect(Slider::KNOB_LINK);
        EXPECT_EQ(vertical ? knob.yMin : knob.xMin, c.m_knobStart);
        Rect box;
        m_slider->GetRect(&box);
        // Header, track and footer add up to 10 + 100 + 10 = 120; the knob lies inside the track
        // and adds nothing.
        EXPECT_EQ(box, vertical ? (Rect{0, 20, 0, 120}) : (Rect{0, 120, 0, 20}));
    }
}

// A horizontal knob with no track has less than nothing to slide: said
// once for the slider, not at every frame's layout.
TEST_F(KelstSlider, AKnobWithoutATrackIsReportedOnceHoweverManyFramesLayItOut)
{
    kelst_test::RecordingAssertManager asserts;
    m_slider->GetProperties().m_orientation = SliderProperties::HORIZONTAL;
    // Without a track the sliding size is 0 less the knob's 20, which breaks the condition counted
    // below.
    m_slider->GetAreaLink(Slider::TRACK_LINK).SetArea(nullptr);
    // Both calls need the knob's place, so the condition could fail several times per frame.
    for (int frame = 0; frame < 5; ++frame) {
        m_slider->Draw();
        m_slider->GetPartRect(Slider::KNOB_LINK);
    }
    size_t said = 0;
    for (const auto& report : asserts.GetReports())
        said += report.m_expression == "slidingAreaSize >= 0";
    EXPECT_EQ(said, 1u);
}

// Bounds the whole Int32 apart: the range is wider than an Int32 holds.
TEST_F(KelstSlider, ARangeFromTheLowestToTheHighestInt32PlacesTheKnobByItsShare)
{
    // Written as a subtraction because 2147483648 does not fit an Int32, so the lowest value
    // cannot be had by negating a literal of that type.
    const Int32 lowest = -0x7FFFFFFF - 1;
    const Int32 highest = 0x7FFFFFFF;
    struct Case {
        bool m_integer;
        Float32 m_value;
        Int16 m_knobStart;
    };
    // The maximum on top: 80 to slide below a header of 10.
    const Case cases[] = {{false, 0.0f, 50},          {true, 0.0f, 50},          {false, Float32(lowest), 90},
                          {true, Float32(lowest), 90}, {false, Float32(highest), 10}, {true, Float32(highest), 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_integer << " " << c.m_value);
        m_slider->SetIntegerValues(c.m_integer);
        m_slider->SetRange(lowest, highest);
        EXPECT_TRUE(m_slider->IsActive());
        m_slider->SetValue(c.m_value);
        Rect box;
        m_slider->GetRect(&box);
        EXPECT_EQ(m_slider->GetPartRect(Slider::KNOB_LINK).yMin, c.m_knobStart);
    }
    // Float32 rounds the highest Int32 up to 2147483648, one past the range; the slider still ends
    // on the maximum itself.
    EXPECT_EQ(m_slider->GetRoundedValue(), highest);
    // A margin the file may hold, wider than any track, moves only the knob.
    for (const Int32 margin : {highest, lowest}) {
        m_slider->GetProperties().m_margin = margin;
        Rect box;
        m_slider->GetRect(&box);
        EXPECT_EQ(m_slider->GetPartRect(Slider::HEADER_LINK), (Rect{0, 20, 0, 10}));
        EXPECT_EQ(m_slider->GetPartRect(Slider::TRACK_LINK), (Rect{0, 20, 10, 110}));
        EXPECT_EQ(m_slider->GetPartRect(Slider::FOOTER_LINK), (Rect{0, 20, 110, 120}));
        // Nothing is expected of the resulting value here; the call runs the drag arithmetic with
        // margins at both limits of Int32.
        m_slider->DragTo(Point{10, 60});
    }
    m_slider->SetRange(lowest, lowest);
    EXPECT_FALSE(m_slider->IsActive());
}

// The focus coming onto a slider from the lowest to the highest Int32 finds
// it active (the range's width is taken in 64 bits), and the keys move it.
TEST_F(KelstSlider, AFullRangeSliderTakesTheFocusActiveAndMovesWithTheKeys)
{
    const Int32 lowest = -0x7FFFFFFF - 1;
    const Int32 highest = 0x7FFFFFFF;
    m_slider->SetRange(lowest, highest);
    m_slider->SetValue(0.0f);
    // Takes the focus off the slider first, so that the DOWN key brings it back along the page's
    // link.
    m_page.ChangeSelection(m_above);
    EXPECT_EQ(m_page.GetSelectedElement(), m_above);
    Key(kelst_test::keys::DOWN);
    ASSERT_EQ(m_page.GetSelectedElement(), m_element);
    EXPECT_TRUE(m_slider->IsActive());
    EXPECT_EQ(Drawn(), (CallLog{"header", "footer", "track", "knob"}));

    // A key step is still 1 in a range this wide: 0 goes to 1, and two DOWN presses then pass 0 to
    // reach -1.
    Key(kelst_test::keys::UP);
    EXPECT_EQ(m_slider->GetValue(), 1.0f);
    Key(kelst_test::keys::DOWN);
    Key(kelst_test::keys::DOWN);
    EXPECT_EQ(m_slider->GetValue(), -1.0f);
    Key(kelst_test::keys::HOME);
    // Compared as the rounded integer, since a Float32 cannot hold the highest Int32 exactly.
    EXPECT_EQ(m_slider->GetRoundedValue(), highest);
    Key(kelst_test::keys::END);
    EXPECT_EQ(m_slider->GetRoundedValue(), lowest);
    EXPECT_EQ(m_page.GetSelectedElement(), m_element);
}

TEST_F(KelstSlider, ACopyTakesTheValuesButNotThePartsOrTheScrollables)
{
    m_slider->SetIntegerValues(true);
    m_slider->GetProperties().m_margin = 3;
    m_slider->SetRange(-5, 5);
    m_slider->SetValue(4.0f);
    Slider copy;
    copy.SetCurrentState(new ScaleState);
    copy.CopyFrom(m_slider);
    EXPECT_EQ(copy.GetMin(), -5);
    EXPECT_EQ(copy.GetValue(), 4.0f);
    EXPECT_TRUE(copy.IsIntegerValues());
    EXPECT_EQ(copy.GetProperties().m_margin, 3);
    EXPECT_EQ(copy.GetProperties().m_orientation, SliderProperties::VERTICAL);
    // The parts and the scrollables stay with the source: the copy has a null area for its knob
    // and an empty list to tell.
    EXPECT_EQ(copy.GetAreaLink(Slider::KNOB_LINK).GetArea(), nullptr);
    EXPECT_EQ(copy.GetScrollableCount(), 0u);
}

TEST_F(KelstSlider, CallsWithoutAnElementOrAStrategyAreReportedAndRefused)
{
    kelst_test::RecordingAssertManager asserts;
    const KeyEvent key = kelst_test::Key(kelst_test::keys::UP);
    m_slider->SetValue(3.0f);
    // Without an element the key is refused before it acts: UP would otherwise have raised the
    // value from 3 to 4.
    EXPECT_FALSE(m_slider->OnKeyDown(nullptr, &key));
    EXPECT_FALSE(m_slider->OnKeyUp(nullptr, &key));
    m_slider->OnFocusableChanged(nullptr);
    EXPECT_TRUE(asserts.Has("element != 0"));
    EXPECT_TRUE(asserts.Has("pFocusable"));
    EXPECT_EQ(m_slider->GetValue(), 3.0f);

    // No strategy answers to this type, so the footer's link is left without one, and the next
    // Update reports it.
    m_slider->GetAreaLink(Slider::FOOTER_LINK).SetTimingStrategy(TimingStrategyType(99));
    m_slider->Update(0, 10);
    EXPECT_TRUE(asserts.Has("m_footerLink.GetTimingStrategy() != 0"));
    m_slider->SetRange(4, 2);
    EXPECT_TRUE(asserts.Has("min <= max"));
    // After the report the minimum wins: the maximum is raised to 4 and the range is empty, not
    // reversed.
    EXPECT_EQ(m_slider->GetMax(), 4);
}

}  // namespace
