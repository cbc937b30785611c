/*
 * Tests a keyframe first alone, then on a running timeline. Alone, it must keep its frame index
 * and curve apart, report missing parts and free what it was given. On the timeline, a keyframe's
 * frame times the area's 40 ms a frame gives its time; SetTime places the area there and Update
 * moves it on, and the tests read the effect from the widget's current state and from a log that
 * the keyframes' actions write.
 */
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

TEST(KelstKeyframe, FrameIndexAndCurveShareOneWordWithoutDisturbingEachOther)
{
    kelst_test::RecordingAssertManager asserts;
    Keyframe keyframe(new ImageState);
    EXPECT_EQ(keyframe.GetFrameIdx(), 0u);
    EXPECT_EQ(keyframe.GetCurve(), 0u);
    // 2047 sets all 11 bits of the index, so a curve that spilled into them, or an index that
    // spilled into the curve, would show in the checks below.
    keyframe.SetFrameIdx(Keyframe::MAX_FRAMEIDX);
    keyframe.SetCurve(6);
    EXPECT_EQ(keyframe.GetFrameIdx(), 2047u);
    EXPECT_EQ(keyframe.GetCurve(), 6u);
    // 2048 needs a twelfth bit. The call is refused as a whole: cutting it to 11 bits would leave
    // index 0 instead of the old 2047.
    keyframe.SetFrameIdx(2048);
    EXPECT_TRUE(asserts.Has("frameIdx <= MAX_FRAMEIDX"));
    EXPECT_EQ(keyframe.GetFrameIdx(), 2047u);
    EXPECT_EQ(keyframe.GetCurve(), 6u);
}

TEST(KelstKeyframe, MissingStateListOrActionAreReported)
{
    kelst_test::RecordingAssertManager asserts;
    Keyframe withoutState(nullptr);
    EXPECT_TRUE(asserts.Has("state"));
    Keyframe keyframe(new ImageState);
    keyframe.ReserveActions(0);
    EXPECT_EQ(keyframe.GetActionCount(), 0u);
    EXPECT_EQ(keyframe.GetAction(0), nullptr);
    EXPECT_TRUE(asserts.Has("m_actions"));
    // A null action is reported and not stored, so the count stays at 0.
    keyframe.AddAction(nullptr);
    EXPECT_TRUE(asserts.Has("action"));
    EXPECT_EQ(keyframe.GetActionCount(), 0u);
}

TEST(KelstKeyframe, AKeyframeOwnsItsStateAndActions)
{
    // It stands before the first new so that the keyframe, its state and its actions are all
    // counted.
    kelst_test::CountingAllocator allocator;
    Keyframe* keyframe = new Keyframe(new ImageState);
    keyframe->ReserveActions(2);
    ActionStop* stop = new ActionStop;
    ActionPopPage* pop = new ActionPopPage;
    keyframe->AddAction(stop);
    keyframe->AddAction(pop);
    ASSERT_EQ(keyframe->GetActionCount(), 2u);
    EXPECT_EQ(keyframe->GetAction(0), stop);
    EXPECT_EQ(keyframe->GetAction(1), pop);
    EXPECT_EQ(keyframe->GetAction(2), nullptr);
    // Nothing else here deletes the state or the two actions, so a live count of 0 shows that the
    // keyframe freed them.
    delete keyframe;
    EXPECT_EQ(allocator.GetLiveCount(), 0u);
}

using kelst_test::CallLog;

// One element of a 40 ms-a-frame area whose keyframes move xMin.
struct Timeline {
    Timeline()
    {
        DisplayStack::Create();
        InterpolationTables::Create();
        m_area.SetFrameDuration(40);
        m_element = kelst_test::AddElement(&m_area, &m_log, "shape", {0, 1, 0, 1});
        m_element->SetWidget(new RectShape);
        m_element->GetWidget()->SetCurrentState(new RectShapeState);
    }
    // This body runs before the members are destroyed, so the area and its element go after both
    // shared objects are gone.
    ~Timeline()
    {
        InterpolationTables::Destroy();
        DisplayStack::Destroy();
    }

    // The returned pointer lets a case attach actions after the keyframe has joined the element.
    // The cases add their keyframes in rising frame order.
    Keyframe* Add(UInt32 frame, UInt32 curve, Int16 xMin)
    {
        RectShapeState* state = new RectShapeState;
        state->GetRectProperties().m_rect.xMin = xMin;
        state->GetStateProperties().m_mask = 0x2;
        Keyframe* keyframe = new Keyframe(state);
        keyframe->SetFrameIdx(frame);
        keyframe->SetCurve(curve);
        m_element->AddKeyframe(keyframe);
        return keyframe;
    }
    // Fires nothing itself: it attaches an action that logs when the keyframe fires. An entry such
    // as "ten 400 1" is the name, the time 10 * 40 and the keyframe's index.
    void Fire(Keyframe* keyframe, const std::string& name) { keyframe->AddAction(new kelst_test::LoggingAction(&m_log, name)); }
    // Reads what the widget shows now, not a keyframe's own state, so a blended value is visible
    // here. The cast relies on the constructor having given the widget a rectangle state.
    std::string XMin() const
    {
        const RectState* state = static_cast<const RectState*>(m_element->GetWidget()->GetCurrentState());
        return std::to_string(state->GetRect().xMin);
    }
    std::string Log() const
    {
        std::string all;
        for (const std::string& entry : m_log)
            all += (all.empty() ? "" : ", ") + entry;
        return all;
    }

    // Every action's link makes its tags through the file factory.
    kelst_test::MemoryFileFactory m_files;
    // Declared before m_area and so destroyed after it, since the element and the logging actions
    // are given its address.
    CallLog m_log;
    Area m_area;
    Element* m_element = nullptr;
};

TEST(KelstTimeline, KeyframesDriveTheElementOnItsAreasTimeline)
{
    kelst_test::RecordingAssertManager asserts;
    const struct {
        const char* name;
        std::function<std::string(Timeline&)> run;
        const char* expected;
    } cases[] = {
        {"a first keyframe at frame 5 shows nothing before 200",
         [](Timeline& t) {
             // Frame 5 starts at 5 * 40 = 200 ms. At 199 there is no current keyframe, index -1,
             // and xMin is still 0; at 200 exactly the keyframe applies.
             t.Add(5, 0, 7);
             t.m_area.SetTime(199, false);
             const std::string before = std::to_string(t.m_element->GetCurrentKeyframe()) + " " + t.XMin();
             t.m_area.SetTime(200, false);
             return before + ", " + std::to_string(t.m_element->GetCurrentKeyframe()) + " " + t.XMin();
         },
         "-1 0, 0 7"},
        {"keyframes at 0 and 10, curve 1, blend halfway at 200",
         [](Timeline& t) {
             // The curve belongs to the keyframe being approached: the first has 0 and the second
             // 1, yet the stretch between them blends. 200 of 400 ms gives 50.
             t.Add(0, 0, 0);
             t.Add(10, 1, 100);
             t.m_area.SetTime(200, false);
             return t.XMin();
         },
         "50"},
        {"with curve 0 the first look holds until 400",
         [](Timeline& t) {
             t.Add(0, 0, 0);
             t.Add(10, 0, 100);
             std::string looks;
             for (UInt32 time : {200u, 399u, 400u}) {
                 t.m_area.SetTime(time, false);
                 looks += t.XMin() + " ";
             }
             return looks;
         },
         "0 0 100 "},
        {"an update from 390 to 410 fires the keyframe at frame 10",
         [](Timeline& t) {
             t.Add(0, 0, 0);
             t.Fire(t.Add(10, 0, 100), "ten");
             // Passing false places the area without firing actions, so the log holds only what
             // Update fires.
             t.m_area.SetTime(390, false);
             t.m_area.Update(20);
             return t.Log();
         },
         "ten 400 1"},
        {"an update ending at 390 does not",
         [](Timeline& t) {
             t.Add(0, 0, 0);
             t.Fire(t.Add(10, 0, 100), "ten");
             t.m_area.SetTime(370, false);
             t.m_area.Update(20);
             return t.Log();
         },
         ""},
        {"two keyframes in one window fire in order",
         [](Timeline& t) {
             t.Add(0, 0, 0);
             t.Fire(t.Add(10, 0, 100), "ten");
             t.Fire(t.Add(11, 0, 110), "eleven");
             // The window runs from 390 to 450 and takes in both 400 and 440. Each entry carries
             // its keyframe's own time, not the end of the update.
             t.m_area.SetTime(390, false);
             t.m_area.Update(60);
             return t.Log();
         },
         "ten 400 1, eleven 440 2"},
        {"unless the first one's action moves the timeline",
         [](Timeline& t) {
             t.Add(0, 0, 0);
             Keyframe* ten = t.Add(10, 0, 100);
             t.Fire(ten, "ten");
             ActionGotoFrame* rewind = new ActionGotoFrame;
             rewind->GetAreaLink().SetArea(&t.m_area);
             // Added after the logging action, so "ten" is logged at 400 before the time goes back
             // to 0. The update then stops: 440 does not fire and the remaining milliseconds are
             // not added.
             ten->AddAction(rewind);
             t.Fire(t.Add(11, 0, 110), "eleven");
             t.m_area.SetTime(390, false);
             t.m_area.Update(60);
             return t.Log() + " at " + std::to_string(t.m_area.GetTime());
         },
         "ten 400 1 at 0"},
        {"a keyframe at 0 fires only when the time is set to 0 with actions on",
         [](Timeline& t) {
             t.Fire(t.Add(0, 0, 0), "zero");
             t.Add(10, 0, 100);
             // Leaving 0 by an update does not fire the keyframe that stands there.
             t.m_area.Update(40);
             t.m_area.SetTime(0, false);
             // Taken before the second SetTime, so the empty text in front of the bar proves that
             // the first two calls fired nothing.
             const std::string quiet = t.Log();
             t.m_area.SetTime(0, true);
             return quiet + "| " + t.Log();
         },
         "| zero 0 0"},
    };
    for (const auto& c : cases) {
        // A new timeline for each case keeps time, keyframes and log from carrying over.
        Timeline timeline;
        EXPECT_EQ(c.run(timeline), c.expected) << c.name;
    }
    EXPECT_TRUE(asserts.GetReports().empty());
}

}  // namespace
