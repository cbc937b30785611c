/*
 * Checks an area's state, its list of elements and its rectangle, mostly through recording
 * elements. Each of these writes a line to a shared log when the area tells it to play, update or
 * draw, so the order and the arguments of those calls can be compared as text. Tests clear the log
 * once their preparations have written to it. A recorder of failed assertions is made where a call
 * is expected to report, and pages stand in where an area without a fixed rectangle is needed.
 */
#include "ExternLibs/kelst/Include/Common/kelst/area.h"

#include <gtest/gtest.h>

#include <optional>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using kelst_test::CallLog;

// The tests make their areas as locals, so these are gone before TearDown destroys the display
// stack, and the log outlives the elements that write to it.
class AreaTest : public ::testing::Test {
protected:
    void SetUp() override { DisplayStack::Create(); }
    void TearDown() override { DisplayStack::Destroy(); }

    CallLog m_log;
};

TEST_F(AreaTest, ANewAreaIsVisibleAndPlayingAtTimeZeroWithTenFramesASecondAndAFixedRectangle)
{
    Area area;
    EXPECT_TRUE(area.IsVisible());
    EXPECT_TRUE(area.IsPlaying());
    EXPECT_EQ(area.GetTime(), 0u);
    // The duration of a frame is in milliseconds: 100 of them make ten frames a second.
    EXPECT_EQ(area.GetFrameDuration(), 100);
    EXPECT_EQ(area.GetFixedRect(), (Rect{0, 100, 0, 100}));
    EXPECT_FALSE(area.HasNoFixedRect());
    EXPECT_EQ(area.GetConfig(), nullptr);

    // A page differs from a plain area here: its rectangle comes from its elements, which the
    // GetRect test relies on.
    Page page;
    EXPECT_TRUE(page.HasNoFixedRect());
}

TEST_F(AreaTest, SetPlayingTellsTheWidgetsOnlyWhenTheStateChanges)
{
    Area area;
    kelst_test::AddElement(&area, &m_log, "a", {0, 10, 0, 10});
    kelst_test::AddElement(&area, &m_log, "b", {0, 10, 0, 10});
    // A new area is already playing, so this changes nothing and must not reach the widgets.
    area.SetPlaying(true);
    EXPECT_TRUE(m_log.empty());
    area.SetPlaying(false);
    EXPECT_FALSE(area.IsPlaying());
    EXPECT_EQ(m_log, (CallLog{"a playing 0", "b playing 0"}));
}

TEST_F(AreaTest, UpdateAdvancesOnlyAPlayingAreaButUpdatesTheElementsEitherWay)
{
    Area area;
    kelst_test::AddElement(&area, &m_log, "a", {0, 10, 0, 10});
    area.Update(16);
    EXPECT_EQ(area.GetTime(), 16u);
    area.SetPlaying(false);
    // Stopping the area has logged a line for the element, which would stand before the update's.
    m_log.clear();
    area.Update(20);
    EXPECT_EQ(area.GetTime(), 16u);
    // The first number is the area's time, still 16 because it is stopped; the second is the step,
    // which is passed on all the same.
    EXPECT_EQ(m_log, (CallLog{"a update 16 20"}));
}

TEST_F(AreaTest, DrawDrawsTheElementsInDocumentOrderOnlyWhileVisible)
{
    Area area;
    kelst_test::AddElement(&area, &m_log, "a", {0, 10, 0, 10});
    kelst_test::AddElement(&area, &m_log, "b", {0, 10, 0, 10});
    area.Draw();
    EXPECT_EQ(m_log, (CallLog{"a draw", "b draw"}));
    m_log.clear();
    // The second argument says whether the elements follow. With false they keep their own
    // visibility, and the area alone holds back the drawing.
    area.SetVisible(false, false);
    area.Draw();
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(area.GetElement(0)->IsVisible());
    // The area is hidden already, yet the call must still reach the elements when asked to.
    area.SetVisible(false, true);
    EXPECT_FALSE(area.GetElement(0)->IsVisible());
}

TEST_F(AreaTest, CopyFromCopiesIdentityFlagsTimingAndRectangleButNoElements)
{
    Area from;
    from.SetId(Id::Hash("from"));
    kelst_test::AddElement(&from, &m_log, "a", {0, 10, 0, 10});
    from.SetVisible(false, false);
    from.SetPlaying(false);
    from.SetFrameDuration(40);
    from.SetTime(120, false);
    from.SetFixedRect({1, 2, 3, 4});

    Area to;
    kelst_test::AddElement(&to, &m_log, "b", {0, 10, 0, 10});
    // Stopping the source logged "a playing 0" in the same log; without this it would be the front
    // entry checked below.
    m_log.clear();
    to.CopyFrom(&from);
    EXPECT_EQ(to.GetId(), Id::Hash("from"));
    EXPECT_FALSE(to.IsVisible());
    EXPECT_FALSE(to.IsPlaying());
    EXPECT_EQ(to.GetFrameDuration(), 40);
    EXPECT_EQ(to.GetTime(), 120u);
    EXPECT_EQ(to.GetFixedRect(), (Rect{1, 2, 3, 4}));
    // The target keeps its own element and gains none from the source.
    ASSERT_EQ(to.GetElementCount(), 1u);
    EXPECT_EQ(to.GetElement(0)->GetId(), Id::Hash("b"));
    // The playing state goes through slot 4, so the own widgets hear of it.
    EXPECT_EQ(m_log.front(), "b playing 0");

    kelst_test::RecordingAssertManager asserts;
    // A null source is reported instead of being followed.
    to.CopyFrom(nullptr);
    EXPECT_TRUE(asserts.Has("from != 0"));
}

TEST_F(AreaTest, AnElementWhoseIdentifierIsPresentIsReportedAndAddedAndFindFindsTheFirst)
{
    kelst_test::RecordingAssertManager asserts;
    Area area;
    Element* first = kelst_test::AddElement(&area, &m_log, "same", {0, 10, 0, 10});
    EXPECT_TRUE(asserts.GetReports().empty());
    // A second element with the same identifier raises a report but is not refused: it goes in at
    // index 1, and a search keeps finding the one at index 0.
    Element* second = kelst_test::AddElement(&area, &m_log, "same", {0, 10, 0, 10});
    EXPECT_TRUE(asserts.Has("!FindElement(element->GetId())"));
    EXPECT_EQ(area.GetElementCount(), 2u);
    EXPECT_EQ(area.FindElement(Id::Hash("same")), first);
    EXPECT_EQ(area.GetElementIndex(second), 1);
}

TEST_F(AreaTest, RemoveElementKeepsTheOthersInOrderAndDeletesNothing)
{
    kelst_test::RecordingAssertManager asserts;
    Area area;
    kelst_test::AddElement(&area, &m_log, "a", {0, 10, 0, 10});
    Element* b = kelst_test::AddElement(&area, &m_log, "b", {0, 10, 0, 10});
    kelst_test::AddElement(&area, &m_log, "c", {0, 10, 0, 10});
    EXPECT_EQ(area.RemoveElement(b), b);
    EXPECT_EQ(area.GetElementCount(), 2u);
    EXPECT_EQ(area.GetElement(1)->GetId(), Id::Hash("c"));
    // The element is no longer in the area, so null comes back and nothing is removed. A null
    // argument gives the same result, but with a report.
    EXPECT_EQ(area.RemoveElement(b), nullptr);
    EXPECT_EQ(area.RemoveElement(nullptr), nullptr);
    EXPECT_TRUE(asserts.Has("element"));
    // Removal hands the element back to the caller, so the test has to delete it.
    delete b;
}

// One call of GetRect on a page with at most one element; no quad means a page without elements. A
// Rect lists minimum and maximum of one axis, then of the other.
struct RectCase {
    const char* m_name;
    std::optional<Rect> m_quad;
    bool m_startFromEmpty;
    Rect m_expected;
};

TEST_F(AreaTest, GetRectUnitesTheQuadsFromTheOriginOrFromEmptyWithMaximaFromZero)
{
    // From the origin, minima and maxima both start at 0, so {10, 30, 20, 40} grows to {0, 30, 0,
    // 40}. From empty, the minima come from the quad but the maxima still start at 0: {-30, -10,
    // -40, -20} gives {-30, 0, -40, 0}, since 0 is greater than -10 and -20. Without elements both
    // ways give all zeros.
    const RectCase cases[] = {
        {"nothing, from the origin", std::nullopt, false, {0, 0, 0, 0}},
        {"nothing, from empty", std::nullopt, true, {0, 0, 0, 0}},
        {"positive quad, from the origin", Rect{10, 30, 20, 40}, false, {0, 30, 0, 40}},
        {"positive quad, from empty", Rect{10, 30, 20, 40}, true, {10, 30, 20, 40}},
        {"negative quad, from the origin", Rect{-30, -10, -40, -20}, false, {-30, 0, -40, 0}},
        {"negative quad, from empty", Rect{-30, -10, -40, -20}, true, {-30, 0, -40, 0}},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        Page page;
        if (c.m_quad)
            kelst_test::AddElement(&page, &m_log, "quad", *c.m_quad);
        EXPECT_EQ(page.GetRect(c.m_startFromEmpty), c.m_expected);
    }

    // An area with a fixed rectangle returns it unchanged, even though this quad reaches past it
    // on every side.
    Area fixed;
    kelst_test::AddElement(&fixed, &m_log, "quad", {-30, 300, -40, 400});
    EXPECT_EQ(fixed.GetRect(false), (Rect{0, 100, 0, 100}));
}

}  // namespace
