// Button and check box areas showing a focus state, and the cursor area.
#include <gtest/gtest.h>

#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_menus.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using kelst_test::CallLog;

class KelstButtonArea : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Timings count in frames, so a state's start in milliseconds-like time units is its
        // timing times 40: timing 30 gives 1200.
        m_button.SetFrameDuration(40);
        m_button.SetPlaying(false);
    }

    // The element reports to m_log under its name, and its keyframes are given in frames, the same
    // unit as the button's timings.
    Element* AddTimed(const std::string& name, std::initializer_list<UInt32> frames)
    {
        return kelst_test::AddTimed(&m_button, &m_log, name, {0, 10, 0, 10}, frames);
    }

    CallLog m_log;
    Button m_button;
};

TEST_F(KelstButtonArea, EachStateStartsItsSegmentAtItsFrameTimesTheFrameDuration)
{
    m_button.SetFocusState(3, false, false);
    EXPECT_EQ(m_button.GetTime(), 1200u);
    struct Case {
        UInt32 m_time;
        UInt32 m_next;
    };
    // Starts lie at 0, 400, 800, 1200 and 1600. The answer is the next start strictly after the
    // time given, so 1200 yields 1600. From the last start on there is none, and the time comes
    // back unchanged.
    const Case cases[] = {{0, 400}, {1199, 1200}, {1200, 1600}, {1600, 1600}, {5000, 5000}};
    for (const Case& c : cases)
        EXPECT_EQ(m_button.GetNextStateTime(c.m_time), c.m_next) << c.m_time;
}

TEST_F(KelstButtonArea, ShowingTheStateShownDoesNotRestartButStillMovesTheElementsWithForce)
{
    AddTimed("e", {30});
    m_button.SetFocusState(3, false, false);
    m_log.clear();
    // State 3 is already shown, so the button stays stopped, yet the element is still sent to
    // 1200. The change to state 4 below both moves it and starts playing.
    m_button.SetFocusState(3, false, true);
    EXPECT_FALSE(m_button.IsPlaying());
    EXPECT_EQ(m_log, (CallLog{"e time 1200 1"}));

    m_log.clear();
    m_button.SetFocusState(4, false, true);
    EXPECT_TRUE(m_button.IsPlaying());
    EXPECT_EQ(m_button.GetTime(), 1600u);
    EXPECT_EQ(m_log, (CallLog{"e time 1600 1"}));
}

TEST_F(KelstButtonArea, StartingPlaysTheElementsWithAKeyframeInTheCurrentSegment)
{
    AddTimed("before", {35});
    AddTimed("at", {35, 40});
    AddTimed("after", {60});
    AddTimed("inside", {32});
    struct Case {
        const char* m_name;
        Int32 m_state;
        CallLog m_started;
    };
    // A segment runs from its state's timing to the next one. State 3 covers frames 30 to 40,
    // which takes in 32 and 35 but not 60. State 4 begins at 40, so "at" qualifies through its
    // second keyframe while 32 and 35 are already past.
    const Case cases[] = {
        // The last segment runs on: whatever starts at or after it.
        {"last segment", 4, {"at playing 1", "after playing 1"}},
        {"a middle segment", 3, {"before playing 1", "at playing 1", "inside playing 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        // The case before left the button playing. Stopping it, then clearing the log after the
        // state change, leaves just the lines caused by the start.
        m_button.SetPlaying(false);
        m_button.SetFocusState(c.m_state, false, false);
        m_log.clear();
        m_button.SetPlaying(true);
        EXPECT_EQ(m_log, c.m_started);
    }
}

TEST_F(KelstButtonArea, StoppingWithPropagateStopsEveryElementEvenWhenAlreadyStopped)
{
    // Without keyframes the element belongs to no segment, which shows that a propagated stop does
    // not select by keyframe as a start does.
    AddTimed("e", {});
    m_button.SetPlaying(false, true);
    EXPECT_EQ(m_log, (CallLog{"e playing 0"}));
    m_log.clear();
    m_button.SetPlaying(false, false);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(KelstButtonArea, AStatePastTheTableIsReportedAndRefused)
{
    // Must exist before the bad calls, as it collects their reports for the checks below.
    kelst_test::RecordingAssertManager asserts;
    m_button.SetFocusState(1, false, false);
    m_button.SetFocusState(5, false, true);
    EXPECT_TRUE(asserts.Has("stateIndex < int(m_timings.size())"));
    m_button.SetFocusState(-1, false, true);
    EXPECT_TRUE(asserts.Has("stateIndex >= 0"));
    // Still the start of state 1, 10 * 40: neither refused call moved the time or started the
    // button, although both passed true as last argument.
    EXPECT_EQ(m_button.GetTime(), 400u);
    EXPECT_FALSE(m_button.IsPlaying());
    m_button.CopyFrom(nullptr);
    EXPECT_TRUE(asserts.Has("from != 0"));
}

TEST(KelstCheckBoxArea, ACopyKeepsAllTenTimingsOfItsSource)
{
    CheckBox source;
    ASSERT_EQ(source.GetTimingCount(), 10);
    EXPECT_EQ(source.GetTiming(9), 90);
    // Values 100 to 109 differ from the initial ones, such as 90 at index 9, so a timing left
    // uncopied would show.
    for (Int32 s = 0; s < 10; ++s)
        source.SetTiming(s, 100 + s);
    CheckBox copy;
    copy.CopyFrom(&source);
    for (Int32 s = 0; s < 10; ++s)
        EXPECT_EQ(copy.GetTiming(s), 100 + s) << s;
    // A plain button copies what it has room for.
    Button button;
    button.CopyFrom(&source);
    EXPECT_EQ(button.GetTimingCount(), 5);
    EXPECT_EQ(button.GetTiming(4), 104);
}

TEST(KelstCursorArea, TheOffsetMovesTheDrawnAreaFromWhereThePageStackPutsIt)
{
    CallLog log;
    kelst_test::RecordingMatrixStack matrices(&log);
    // The stack is created before the page draws and destroyed once drawing is done.
    DisplayStack::Create();
    Cursor cursor;
    kelst_test::AddElement(&cursor, &log, "arrow", {0, 8, 0, 8});
    cursor.GetProperties().m_offset = Point{-8, -8};
    Cursor copy;
    copy.CopyFrom(&cursor);
    EXPECT_EQ(copy.GetProperties().m_offset.x, -8);

    Page page;
    page.PushCursor(&cursor, false);
    log.clear();
    page.DrawCursor(100, 50);
    // The two translations nest, so the arrow's origin ends up at 100 - 8, 50 - 8, that is 92, 42.
    // Each push has its pop, leaving the matrix stack level.
    EXPECT_EQ(log, (CallLog{"matrix push", "matrix translate 100 50 0", "matrix push", "matrix translate -8 -8 0",
                            "arrow draw", "matrix pop", "matrix pop"}));
    DisplayStack::Destroy();
}

}  // namespace
