/*
 * Runs timeline and page actions against real areas and checks where they leave their target. An
 * action reaches its area through its link and is run by a keyframe during Update, or directly
 * through Execute or StopAt. The fixture's two areas differ in that only one holds the element,
 * which decides how an action given that element behaves. Failed library assertions are collected,
 * so a test can tell an action that quietly does nothing from one that reports. The page test
 * replaces the fixture's display stack with an engine and must put it back before TearDown.
 */
#include "ExternLibs/kelst/Include/Common/kelst/action.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/engine.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using kelst_test::CallLog;

// The log is declared before the areas, so it is destroyed after them and outlives the element
// that writes to it.
class KelstActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplayStack::Create();
        m_area.SetFrameDuration(40);
        m_other.SetFrameDuration(40);
        m_element = kelst_test::AddElement(&m_area, &m_log, "e", {0, 10, 0, 10});
        // With frames of 40 ms the two keyframes lie at 0 and 480 ms. They are added in order of
        // time, so index 1 is frame 12.
        for (UInt32 frame : {0u, 12u}) {
            Keyframe* keyframe = new Keyframe(new ImageState);
            keyframe->SetFrameIdx(frame);
            m_element->AddKeyframe(keyframe);
        }
    }
    void TearDown() override { DisplayStack::Destroy(); }

    // The caller owns the action returned. A null area is allowed and leaves the link unresolved.
    template <class T>
    T* Aimed(Area* area)
    {
        T* action = new T;
        action->GetAreaLink().SetArea(area);
        return action;
    }
    ActionGotoFrame* GotoFrame(Area* area, UInt32 frame)
    {
        ActionGotoFrame* action = Aimed<ActionGotoFrame>(area);
        action->m_targetFrame = Int32(frame);
        return action;
    }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    CallLog m_log;
    Area m_area;
    Area m_other;
    Element* m_element = nullptr;
};

TEST_F(KelstActionTest, AGotoFrameOntoItsOwnKeyframeStopsItsOwnAreaInsteadOfLooping)
{
    Keyframe* twelve = m_element->GetKeyframe(1);
    twelve->AddAction(GotoFrame(&m_area, 12));
    // 440 ms is frame 11; the update of 40 ms brings the area to 480, frame 12, and so runs the
    // action that aims at that same frame.
    m_area.SetTime(440, false);
    m_area.Update(40);
    EXPECT_FALSE(m_area.IsPlaying());
    EXPECT_EQ(m_area.GetTime(), 480u);

    // Aimed at frame 12 of an area the element is not in: nothing at all.
    m_other.SetTime(100, false);
    std::unique_ptr<ActionGotoFrame> elsewhere(GotoFrame(&m_other, 12));
    // 480 ms is frame 12 at 40 ms a frame, the action's own target, so it counts as a jump onto
    // its own keyframe. The area to stop would be the element's, and m_other is not that one.
    elsewhere->Execute(m_element, 480, 1);
    EXPECT_TRUE(m_other.IsPlaying());
    EXPECT_EQ(m_other.GetTime(), 100u);
    // From a keyframe at another frame, or from a handler, it jumps.
    elsewhere->Execute(m_element, 0, 0);
    EXPECT_EQ(m_other.GetTime(), 480u);
    // The last jump left the area at 480, so it is moved away to make the next one visible.
    m_other.SetTime(0, false);
    elsewhere->Execute();
    EXPECT_EQ(m_other.GetTime(), 480u);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstActionTest, TimelineActionsMoveTheirTargetAndALinkWithoutAreaDoesNothing)
{
    // The times are what m_other must show after each case. They stay at 80 throughout, also for
    // StopAt with 7, because the element is not in m_other.
    const struct {
        const char* name;
        std::function<void()> run;
        bool playing;
        UInt32 time;
    } cases[] = {
        {"stop", [&] { std::unique_ptr<ActionStop>(Aimed<ActionStop>(&m_other))->Execute(); }, false, 80},
        {"continue after stop",
         [&] {
             // The loop below has just set the area playing, so it is stopped first to give the
             // action something to change.
             m_other.SetPlaying(false);
             std::unique_ptr<ActionContinue>(Aimed<ActionContinue>(&m_other))->Execute();
         },
         true, 80},
        {"stop at, element of another area",
         [&] { std::unique_ptr<ActionStop>(Aimed<ActionStop>(&m_other))->StopAt(m_element, 7); }, false, 80},
        {"unresolved links",
         [&] {
             std::unique_ptr<ActionStop>(Aimed<ActionStop>(nullptr))->Execute();
             std::unique_ptr<ActionContinue>(Aimed<ActionContinue>(nullptr))->Execute();
             std::unique_ptr<ActionGotoFrame>(GotoFrame(nullptr, 3))->Execute(m_element, 0, 1);
             // No engine exists in this test, and the check at its end wants no reports, so a push
             // without an area must give up before it asks for the engine.
             std::unique_ptr<ActionPushPage>(Aimed<ActionPushPage>(nullptr))->Execute();
         },
         true, 80},
    };
    for (const auto& c : cases) {
        // State and time are set again for every case, since the case before may have stopped the
        // area.
        m_other.SetPlaying(true);
        m_other.SetTime(80, false);
        c.run();
        EXPECT_EQ(m_other.IsPlaying(), c.playing) << c.name;
        EXPECT_EQ(m_other.GetTime(), c.time) << c.name;
    }
    // StopAt on the element's own area also puts it at the time.
    std::unique_ptr<ActionStop>(Aimed<ActionStop>(&m_area))->StopAt(m_element, 7);
    EXPECT_FALSE(m_area.IsPlaying());
    // The time is taken as milliseconds and not rounded to a frame: 7 stays 7 although a frame
    // lasts 40.
    EXPECT_EQ(m_area.GetTime(), 7u);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstActionTest, PagesArePushedWithTheirFocusAndPoppedByLayer)
{
    // The engine makes its own DisplayStack.
    DisplayStack::Destroy();
    Engine::Create();
    // The stack belongs to the engine, so this pointer must not be used after Engine::Destroy.
    PageStack* stack = Engine::Get()->GetPageStack();
    Page below;
    Page page;
    kelst_test::AddFocusable(&page, &m_log, "first", {0, 10, 0, 10});
    Focusable* preferred = kelst_test::AddFocusable(&page, &m_log, "preferred", {0, 10, 20, 30});
    // The default element is the second one added, so finding it selected shows that the push did
    // not just take the first.
    preferred->SetDefault(true);
    stack->Push(&below, true, 0);

    std::unique_ptr<ActionPushPage> push(Aimed<ActionPushPage>(&page));
    push->m_modal = true;
    push->m_layer = 2;
    push->Execute();
    ASSERT_EQ(stack->GetPageCount(), 2u);
    EXPECT_EQ(stack->GetEntry(1).m_page, &page);
    EXPECT_EQ(stack->GetEntry(1).m_modal, 1);
    EXPECT_EQ(stack->GetEntry(1).m_layer, 2);
    EXPECT_EQ(page.GetSelectedElement(), preferred);

    // Layer 0 holds only the page below.
    std::unique_ptr<ActionPopPage> pop(new ActionPopPage);
    // The action's layer is left as constructed, which is 0. The page below goes although the
    // other one lies above it, because that one is on layer 2.
    pop->Execute();
    ASSERT_EQ(stack->GetPageCount(), 1u);
    EXPECT_EQ(stack->GetEntry(0).m_page, &page);
    pop->m_layer = 2;
    pop->Execute();
    EXPECT_EQ(stack->GetPageCount(), 0u);

    // An area that is no page never reaches the stack.
    std::unique_ptr<ActionPushPage> notAPage(Aimed<ActionPushPage>(&m_other));
    notAPage->Execute();
    EXPECT_EQ(stack->GetPageCount(), 0u);
    // Exactly one report also means that the pushes and pops before it raised none.
    ASSERT_EQ(m_asserts.GetReports().size(), 1u);
    EXPECT_EQ(m_asserts.GetReports()[0].m_expression, "GetLink()->GetArea()->GetType() == AreaType::PAGE");
    Engine::Destroy();
    // TearDown destroys a display stack, and the engine took its own away, so the fixture's is
    // made again.
    DisplayStack::Create();

    // Without an engine there is no stack to use.
    m_asserts.Clear();
    // The link still leads to a valid page, so this push gets as far as the missing engine and
    // reports it, unlike the push without an area in the test above.
    push->Execute();
    pop->Execute();
    EXPECT_EQ(m_asserts.GetReports().size(), 2u);
    EXPECT_TRUE(m_asserts.Has("ms_singleton != 0"));
}

}  // namespace
