#include "ExternLibs/kelst/Include/Common/kelst/element.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

using Log = std::vector<std::string>;

// Stores the address it was asked to copy from and copies no values, so a test can tell which
// keyframe's state the element handed to the widget.
class RecordingState : public ScaleState {
public:
    explicit RecordingState(bool asks = false) : m_requires(asks) {}
    void CopyFrom(const EngineObject* from) override { m_copiedFrom = from; }
    // Stands for a state that wants blending even where the keyframe's curve is 0.
    bool RequiresInterpolation() const override { return m_requires; }

    const EngineObject* m_copiedFrom = nullptr;
    bool m_requires;
};

// Calls no base method in its overrides, so the log holds just the calls made by the element. Its
// current state is a RecordingState from the start, and GetRecordingState's cast is valid only as
// long as nobody replaces it.
class RecordingWidget : public Image {
public:
    explicit RecordingWidget(Log* log) : m_log(log) { SetCurrentState(new RecordingState); }
    void Draw() override { m_log->push_back("draw"); }
    void Interpolate(const InterpolationInfo* info) override
    {
        // Kept by value, as the pointer need not outlive the call. Blends write nothing to the
        // log; tests look at this vector instead.
        m_interpolations.push_back(*info);
    }
    void Update(UInt32 time, UInt32 elapsed) override { m_log->push_back("update " + std::to_string(time) + " " + std::to_string(elapsed)); }
    void SetTime(UInt32 time, bool force) override { m_log->push_back("settime " + std::to_string(time) + (force ? " force" : "")); }
    RecordingState* GetRecordingState() const { return static_cast<RecordingState*>(GetCurrentState()); }

    Log* m_log;
    std::vector<InterpolationInfo> m_interpolations;
};

class RecordingAction : public ActionStop {
public:
    RecordingAction(Log* log, std::string name, std::function<void(Element*)> effect = {})
        : m_log(log), m_name(std::move(name)), m_effect(std::move(effect))
    {
    }
    void Execute(Element* element, UInt32 time, Int32 keyframeIdx) override
    {
        // Logged before the effect runs, so whatever the effect causes appears after this entry:
        // "goto 10 1" comes ahead of the "settime 0" it triggers.
        m_log->push_back(m_name + " " + std::to_string(time) + " " + std::to_string(keyframeIdx));
        if (m_effect)
            m_effect(element);
    }

    Log* m_log;
    std::string m_name;
    std::function<void(Element*)> m_effect;
};

// The two flags are the answers given to the element; true ends the walk over the handlers in that
// phase.
class RecordingDrawHandler : public DrawHandler {
public:
    RecordingDrawHandler(Log* log, std::string name, bool before, bool after, bool enabled = true)
        : DrawHandler(enabled), m_log(log), m_name(std::move(name)), m_before(before), m_after(after)
    {
    }
    bool BeforeDraw(Element*) override
    {
        m_log->push_back("before " + m_name);
        return m_before;
    }
    bool AfterDraw(Element*) override
    {
        m_log->push_back("after " + m_name);
        return m_after;
    }

    Log* m_log;
    std::string m_name;
    bool m_before;
    bool m_after;
};

// Members are built in this order and destroyed in reverse: the assert recorder is in place before
// the element exists, and the log outlives the element and the widget that writes to it. m_widget
// is a plain pointer for the tests to look through; the element owns the widget once SetWidget has
// it.
struct ElementTest : ::testing::Test {
    ElementTest()
    {
        DisplayStack::Create();
        m_element.SetWidget(m_widget);
    }
    ~ElementTest() override { DisplayStack::Destroy(); }

    // The frame index has to be set before the keyframe is added, because the element sorts by it
    // on insertion. The element owns the keyframe; the returned pointer is for adding actions and
    // comparing.
    Keyframe* AddKeyframe(UInt32 frameIdx, UInt32 curve = 0, bool asks = false)
    {
        Keyframe* keyframe = new Keyframe(new RecordingState(asks));
        keyframe->SetFrameIdx(frameIdx);
        keyframe->SetCurve(curve);
        m_element.AddKeyframe(keyframe);
        return keyframe;
    }

    kelst_test::RecordingAssertManager m_asserts;
    Log m_log;
    Element m_element;
    RecordingWidget* m_widget = new RecordingWidget(&m_log);
};

TEST_F(ElementTest, BetweenKeyframesTheWidgetBlendsOrTakesTheCurrentState)
{
    // A blend needs either a curve other than 0 or a target state that asks for one. With neither,
    // the state of the keyframe already reached is copied unchanged.
    struct Case {
        UInt32 m_curve;
        bool m_requires;
        bool m_blends;
    };
    const Case cases[] = {{1, false, true}, {0, false, false}, {0, true, true}};
    for (const Case& c : cases) {
        Element element;
        RecordingWidget* widget = new RecordingWidget(&m_log);
        element.SetWidget(widget);
        Keyframe* first = new Keyframe(new RecordingState);
        Keyframe* second = new Keyframe(new RecordingState(c.m_requires));
        second->SetFrameIdx(10);
        // The curve is set on the later keyframe, the one being approached, and that is the curve
        // the blend must report.
        second->SetCurve(c.m_curve);
        element.AddKeyframe(first);
        element.AddKeyframe(second);

        // At 100 ms a frame the keyframes start at 0 and 1000, so 250 ms lies a quarter of the way
        // between them and gives position 0.25.
        element.Update(250, 0, 100, false);
        EXPECT_EQ(element.GetCurrentKeyframe(), 0);
        if (c.m_blends) {
            // Fatal on failure, since the next line indexes the vector.
            ASSERT_EQ(widget->m_interpolations.size(), 1u) << c.m_curve;
            const InterpolationInfo& info = widget->m_interpolations[0];
            EXPECT_FLOAT_EQ(info.m_position, 0.25f);
            EXPECT_EQ(info.m_curve, c.m_curve);
            EXPECT_EQ(info.m_from, first->GetState());
            EXPECT_EQ(info.m_to, second->GetState());
            EXPECT_EQ(widget->GetRecordingState()->m_copiedFrom, nullptr);
        } else {
            EXPECT_TRUE(widget->m_interpolations.empty());
            EXPECT_EQ(widget->GetRecordingState()->m_copiedFrom, first->GetState());
        }
    }
}

TEST_F(ElementTest, AtOrBeyondTheLastStartTheLastStateIsCopied)
{
    AddKeyframe(0, 1);
    Keyframe* last = AddKeyframe(10, 1);
    // Frame 10 at 100 ms starts at 1000, so the first pass hits the start exactly and the second
    // lies far beyond it.
    for (UInt32 time : {1000u, 5000u}) {
        // Cleared each time, or the second pass would succeed on the pointer left by the first.
        m_widget->GetRecordingState()->m_copiedFrom = nullptr;
        m_element.Update(time, 0, 100, false);
        EXPECT_EQ(m_element.GetCurrentKeyframe(), 1) << time;
        EXPECT_EQ(m_widget->GetRecordingState()->m_copiedFrom, last->GetState()) << time;
    }
    EXPECT_TRUE(m_widget->m_interpolations.empty());
}

TEST_F(ElementTest, BeforeTheFirstKeyframeThereIsNoneAndNothingIsDrawn)
{
    AddKeyframe(5);
    m_element.AddDrawHandler(RefPtr<DrawHandler>(new RecordingDrawHandler(&m_log, "h", false, false)));
    // Frame 5 starts at 500, so 499 is the last millisecond without a current keyframe, which the
    // index -1 stands for.
    m_element.Update(499, 0, 100, false);
    EXPECT_EQ(m_element.GetCurrentKeyframe(), -1);
    EXPECT_EQ(m_widget->GetRecordingState()->m_copiedFrom, nullptr);
    // Drops what Update logged, so that the check below sees Draw alone. The handler would have
    // written "before h" had the walk over handlers begun.
    m_log.clear();
    m_element.Draw();
    EXPECT_TRUE(m_log.empty());
}

TEST_F(ElementTest, UpdateRunsTheActionsOfTheKeyframesTheElapsedTimePassed)
{
    // 40 ms frames: frame 24 starts at 960, frame 25 at 1000.
    AddKeyframe(24)->AddAction(new RecordingAction(&m_log, "at960"));
    AddKeyframe(25)->AddAction(new RecordingAction(&m_log, "at1000"));
    // The span covered excludes its beginning and includes its end: from 960 to 1000, the keyframe
    // at 960 belongs to the previous update and only the one at 1000 runs.
    m_element.Update(1000, 40, 40, true);
    EXPECT_EQ(m_log, (Log{"at1000 1000 1", "update 1000 40"}));

    m_log.clear();
    // The last argument switches the actions off; the widget is updated all the same.
    m_element.Update(1000, 40, 40, false);
    EXPECT_EQ(m_log, (Log{"update 1000 40"}));
}

TEST_F(ElementTest, SetTimeRunsOnlyTheFirstKeyframeStartingExactlyThen)
{
    AddKeyframe(24)->AddAction(new RecordingAction(&m_log, "at960"));
    AddKeyframe(25)->AddAction(new RecordingAction(&m_log, "first"));
    AddKeyframe(25)->AddAction(new RecordingAction(&m_log, "second"));
    // Unlike Update, SetTime covers no span. Of the two keyframes at 1000 only the first, at index
    // 1, runs.
    m_element.SetTime(1000, 40, true, true);
    EXPECT_EQ(m_log, (Log{"first 1000 1", "settime 1000 force"}));

    m_log.clear();
    // 990 falls between the starts at 960 and 1000, so no action runs although actions are
    // allowed.
    m_element.SetTime(990, 40, true, false);
    EXPECT_EQ(m_log, (Log{"settime 990"}));
}

TEST_F(ElementTest, AnActionThatMovesTheTimelineStopsTheRemainingKeyframes)
{
    AddKeyframe(0);
    Keyframe* jump = AddKeyframe(1);
    // The inner SetTime passes false for running actions, so the jump itself executes nothing at
    // time 0.
    jump->AddAction(new RecordingAction(&m_log, "goto", [](Element* element) { element->SetTime(0, 10, false, false); }));
    jump->AddAction(new RecordingAction(&m_log, "sameKeyframe"));
    AddKeyframe(2)->AddAction(new RecordingAction(&m_log, "later"));
    m_element.Update(20, 20, 10, true);
    // The update from 0 to 20 reaches the jump at 10 and would go on to the keyframe at 20. The
    // jump ends that walk, but the rest of its own keyframe's actions still run, and the widget
    // still gets the original time. Actions receive their keyframe's start, 10, not the update's
    // 20.
    EXPECT_EQ(m_log, (Log{"goto 10 1", "settime 0", "sameKeyframe 10 1", "update 20 20"}));
    EXPECT_EQ(m_element.GetCurrentKeyframe(), 0);
}

TEST_F(ElementTest, AnInvisibleElementNeitherMovesNorDraws)
{
    AddKeyframe(0)->AddAction(new RecordingAction(&m_log, "action"));
    m_element.SetVisible(false);
    // Time 0 is exactly the keyframe's start, so a visible element would run the action here.
    m_element.SetTime(0, 10, true, false);
    m_element.Update(10, 10, 10, true);
    m_element.Draw();
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_widget->GetRecordingState()->m_copiedFrom, nullptr);
}

TEST_F(ElementTest, AKeyframeOfAnIndexAlreadyThereReportsAndGoesAfterIt)
{
    Keyframe* ten = AddKeyframe(10);
    Keyframe* zero = AddKeyframe(0);
    EXPECT_TRUE(m_asserts.GetReports().empty());
    // The first two keyframes arrive out of order without a report; only the repeated index 10
    // causes one, and the keyframe is inserted nevertheless.
    Keyframe* secondTen = AddKeyframe(10);
    Keyframe* five = AddKeyframe(5);
    EXPECT_TRUE(m_asserts.Has("(*it)->GetFrameIdx() != keyframe->GetFrameIdx()"));
    EXPECT_EQ(m_asserts.GetReports()[0].m_file, "element");
    ASSERT_EQ(m_element.GetKeyframeCount(), 4u);
    const Keyframe* order[] = {zero, five, ten, secondTen};
    for (UInt32 i = 0; i < 4; ++i)
        EXPECT_EQ(m_element.GetKeyframe(i), order[i]) << i;
    EXPECT_EQ(m_element.FindKeyframe(5), five);
    EXPECT_EQ(m_element.FindKeyframe(7), nullptr);
}

TEST_F(ElementTest, AStaticElementIsMarkedAndStillDrawn)
{
    Element element;
    element.SetWidget(new RecordingWidget(&m_log));
    element.SetStatic();
    // -2 marks a static element and differs from -1, which means no keyframe has been reached and
    // stops drawing.
    EXPECT_EQ(element.GetCurrentKeyframe(), -2);
    EXPECT_TRUE(element.IsStatic());
    element.Update(100, 10, 10, true);
    element.Draw();
    EXPECT_EQ(m_log, (Log{"update 100 10", "draw"}));
    EXPECT_TRUE(m_asserts.GetReports().empty());

    AddKeyframe(0);
    // An element that already has keyframes cannot become static without a report.
    m_element.SetStatic();
    EXPECT_TRUE(m_asserts.Has("!m_keyframes"));
}

TEST_F(ElementTest, CopyFromTakesIdentifierKeyframeIndexFlagsAndMaskModeOnly)
{
    Element source;
    source.SetId(Id::Hash("Title"));
    source.SetWidget(new RecordingWidget(&m_log));
    Keyframe* keyframe = new Keyframe(new RecordingState);
    keyframe->SetFrameIdx(3);
    source.AddKeyframe(keyframe);
    source.AddKeyframe(new Keyframe(new RecordingState));
    // At 10 ms a frame, 50 lies beyond frame 3's start at 30, so the index becomes 1. This must
    // come before hiding the source, because an invisible element does not move.
    source.Update(50, 0, 10, false);
    source.SetVisible(false);
    source.SetCopiedWithInstance(true);
    source.SetMaskMode(2);
    source.AddDrawHandler(RefPtr<DrawHandler>(new DrawHandler));

    Element copy;
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.GetId(), Id::Hash("Title"));
    // The index is taken over although the copy has no keyframes yet; they have to be added
    // separately for it to point at anything.
    EXPECT_EQ(copy.GetCurrentKeyframe(), 1);
    EXPECT_FALSE(copy.IsVisible());
    EXPECT_TRUE(copy.IsCopiedWithInstance());
    EXPECT_EQ(copy.GetMaskMode(), 2);
    EXPECT_EQ(copy.GetWidget(), nullptr);
    EXPECT_EQ(copy.GetKeyframeCount(), 0u);
    EXPECT_EQ(copy.GetDrawHandlerCount(), 0u);

    copy.CopyFrom(nullptr);
    EXPECT_TRUE(m_asserts.Has("element != 0"));
}

TEST_F(ElementTest, DrawHandlersRunFromTheLastAndTheFirstTrueStopsEachWalk)
{
    m_element.SetStatic();
    m_element.AddDrawHandler(RefPtr<DrawHandler>(new RecordingDrawHandler(&m_log, "A", false, true)));
    m_element.AddDrawHandler(RefPtr<DrawHandler>(new RecordingDrawHandler(&m_log, "B", true, false)));
    m_element.AddDrawHandler(RefPtr<DrawHandler>(new RecordingDrawHandler(&m_log, "off", true, true, false)));
    m_element.AddDrawHandler(RefPtr<DrawHandler>(new RecordingDrawHandler(&m_log, "C", false, false)));
    m_element.Draw();
    // B's true keeps A from its before call, yet the widget is drawn. The second walk starts again
    // from the last handler, so A gets an after call without a before call. The disabled handler
    // is passed over in both, and its true answers stop nothing.
    EXPECT_EQ(m_log, (Log{"before C", "before B", "draw", "after C", "after B", "after A"}));
}

TEST_F(ElementTest, AFullyTransparentColourSkipsTheWidgetButNotTheHandlers)
{
    m_element.SetStatic();
    m_element.AddDrawHandler(RefPtr<DrawHandler>(new RecordingDrawHandler(&m_log, "h", false, false)));
    // Clears the alpha byte and leaves the other three unchanged.
    DisplayStack::Get()->MultiplyColor(0x00FFFFFFu);
    m_element.Draw();
    EXPECT_EQ(m_log, (Log{"before h", "after h"}));
}

TEST_F(ElementTest, TheMaskModeReachesTheDisplayStack)
{
    m_element.SetStatic();
    m_element.SetMaskMode(1);
    m_element.Draw();
    EXPECT_EQ(DisplayStack::Get()->GetMaskMode(), 1);
    EXPECT_FLOAT_EQ(DisplayStack::Get()->GetDepth(), 0.99f);
}

// Does without the fixture, whose constructor would create the display stack.
TEST(KelstElement, DrawingWithoutADisplayStackReportsAndDrawsNothing)
{
    kelst_test::RecordingAssertManager asserts;
    Log log;
    Element element;
    element.SetWidget(new RecordingWidget(&log));
    element.SetStatic();
    element.Draw();
    EXPECT_TRUE(asserts.Has("ms_singleton != 0"));
    EXPECT_TRUE(log.empty());
}

TEST(KelstElement, TheElementsPartsComeFromTheirPoolsAndGoBack)
{
    // Created before the pools reserve anything, so that their memory is counted from the first
    // chunk.
    kelst_test::CountingAllocator allocator;
    ASSERT_TRUE(Element::GetPool().Reserve(1));
    ASSERT_TRUE(KeyframeList::GetPool().Reserve(1));
    // The reserved numbers match what is built below: one element with one keyframe list, two
    // keyframes, and a single action on the second of them, which needs one action list.
    ASSERT_TRUE(Keyframe::GetPool().Reserve(2));
    ASSERT_TRUE(ActionList::GetPool().Reserve(1));
    ASSERT_TRUE(ActionStop::GetPool().Reserve(1));
    Element* element = new Element;
    EXPECT_TRUE(Element::GetPool().Contains(element));
    element->ReserveKeyframes(2);
    for (UInt32 frame : {0u, 4u}) {
        Keyframe* keyframe = new Keyframe(new ScaleState);
        keyframe->SetFrameIdx(frame);
        element->AddKeyframe(keyframe);
    }
    element->GetKeyframe(1)->AddAction(new ActionStop);
    EXPECT_TRUE(ActionStop::GetPool().Contains(element->GetKeyframe(1)->GetAction(0)));
    // Deleting the element is enough to release its list, keyframes and actions; after that no
    // pool may hold a chunk and the allocator no live block.
    delete element;
    for (MemoryPoolImpl* pool : {&Element::GetPool(), &KeyframeList::GetPool(), &Keyframe::GetPool(),
                                 &ActionList::GetPool(), &ActionStop::GetPool()})
        EXPECT_EQ(pool->GetChunkCount(), 0u);
    EXPECT_EQ(allocator.GetLiveCount(), 0u);
    // Disabled again, as a load leaves them, for the tests that follow.
    for (MemoryPoolImpl* pool : {&Element::GetPool(), &KeyframeList::GetPool(), &Keyframe::GetPool(),
                                 &ActionList::GetPool(), &ActionStop::GetPool()})
        pool->SetEnabled(false);
}

}  // namespace
