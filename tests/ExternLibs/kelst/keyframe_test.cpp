#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

TEST(KelstKeyframe, FrameIndexAndCurveShareOneWordWithoutDisturbingEachOther)
{
    kelst_test::RecordingAssertManager asserts;
    Keyframe keyframe(new ImageState);
    EXPECT_EQ(keyframe.GetFrameIdx(), 0u);
    EXPECT_EQ(keyframe.GetCurve(), 0u);
    keyframe.SetFrameIdx(Keyframe::MAX_FRAMEIDX);
    keyframe.SetCurve(6);
    EXPECT_EQ(keyframe.GetFrameIdx(), 2047u);
    EXPECT_EQ(keyframe.GetCurve(), 6u);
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
    keyframe.AddAction(nullptr);
    EXPECT_TRUE(asserts.Has("action"));
    EXPECT_EQ(keyframe.GetActionCount(), 0u);
}

TEST(KelstKeyframe, AKeyframeOwnsItsStateAndActions)
{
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
    delete keyframe;
    EXPECT_EQ(allocator.GetLiveCount(), 0u);
}

}  // namespace
