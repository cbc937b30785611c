// The animation request functions as AI code calls them: by id, on the
// current object's actor, through the request graph.
#include "engine/ai/functions/ai_animation_request_functions.h"
#include "tests/engine/ai/functions/ai_animation_fixture.h"

namespace {

using kova_test::AnimatedObjectTest;
using kova_test::Body;

class AnimRequestFunctions : public AnimatedObjectTest {};

TEST_F(AnimRequestFunctions, EveryIdLeavesTheRequestContextReleased)
{
    // The calls run in this order on one actor, so the readers near the end meet whatever the
    // plays before them left behind.
    const std::vector<std::pair<u16, std::vector<u32>>> calls = {
        {460, {100}},           {463, {}},
        {465, {}},              {482, {100, F(0.0f)}},
        {484, {101, F(0.0f), F(0.5f)}}, {485, {100, 101, F(0.5f), F(0.0f)}},
        {488, {100, 101, F(0.5f), F(0.0f), F(0.2f)}}, {489, {102, F(0.0f)}},
        {490, {}},              {491, {100, 101, F(0.0f), F(0.5f)}},
        {492, {}},              {493, {F(0.5f), 0}},
        {494, {F(3.0f)}},       {495, {F(0.5f)}},
        {498, {}},              {499, {}},
        {500, {}},              {501, {}},
        {502, {0xFFFF}},        {505, {}},
        {507, {0}},             {508, {}},
        {509, {0}},
    };
    for (const auto& [id, cells] : calls) {
        Call(id, cells);
        // The request context is shared, so an actor or binding left in it would still be there
        // for the next call.
        EXPECT_EQ(C()->m_pstActor, nullptr) << id;
        EXPECT_EQ(C()->m_pstBinding, nullptr) << id;
    }
    EXPECT_EQ(B()->m_hGraph, C()->m_hGraph) << "the actor keeps the request graph";
}

TEST_F(AnimRequestFunctions, ACrossFadeOfTimeZeroPlaysAndALongerOnePushesTheLayers)
{
    // The cells are item, phase and fade time. Without a fade time the item simply starts in layer
    // 0.
    Call(484, {100, F(0.25f), F(0.0f)});
    EXPECT_EQ(SlotItem(0, 0), 100u);
    EXPECT_EQ(State(Slot(0, 0)).m_fTime, 0.25f);
    EXPECT_EQ(RootLink(0), 1.0f);
    EXPECT_EQ(SlotItem(1, 0), 0xFFFFu) << "a play pushes nothing";

    // The old item moves to layer 1 and the new one takes layer 0. The weights start at 0 and 1,
    // so the fade begins with the old item alone, and the root keeps the 0.5 still to run.
    Call(484, {101, F(0.0f), F(0.5f)});
    EXPECT_EQ(SlotItem(0, 0), 101u);
    EXPECT_EQ(SlotItem(1, 0), 100u);
    EXPECT_EQ(RootLink(0), 0.0f);
    EXPECT_EQ(RootLink(1), 1.0f);
    const ANI_st_ChannelState& root = State(C()->m_uwRoot);
    EXPECT_EQ(root.m_ucSelectedSlot, 0);
    EXPECT_EQ(root.m_fCrossfadeLeft, 0.5f);
}

TEST_F(AnimRequestFunctions, SixCrossFadesKeepTheFiveNewestInTheLayers)
{
    const std::vector<u16> ids = {100, 101, 102, 103, 104, 106};
    for (u16 id : ids)
        Call(484, {id, F(0.0f), F(0.3f)});
    // Layer 0 holds the newest, ids[5] = 106, and layer 4 holds ids[1] = 101. Item 100 has been
    // pushed out.
    for (u32 l = 0; l < 5; ++l)
        EXPECT_EQ(SlotItem(l, 0), ids[5 - l]) << l;
}

TEST_F(AnimRequestFunctions, AQueueStartsOnAnIdleActorAndFollowsOnAPlayingOne)
{
    Call(489, {102, F(0.25f)});
    EXPECT_EQ(SlotItem(0, 0), 102u);
    EXPECT_EQ(State(Slot(0, 0)).m_fTime, 0.25f);
    EXPECT_TRUE(Call(465));
    EXPECT_FALSE(Call(463));

    // Something plays now, so 103 becomes the next item of the same slot and 102 is not disturbed.
    Call(489, {103, F(0.0f)});
    EXPECT_EQ(SlotItem(0, 0), 102u);
    EXPECT_EQ(ANI_fn_ulGetNodeSecondAnimation(Slot(0, 0), B()), 103u);
    EXPECT_EQ(Call(498), 103u);
}

TEST_F(AnimRequestFunctions, AQueueOfTwoOnAnIdleActorTakesThePhaseBeforeTheWeight)
{
    // 491 takes phase, then weight, whereas 485 takes weight, then phase. Here 0.3 is the phase of
    // both slots and 0.7 the weight of the second.
    Call(491, {100, 101, F(0.3f), F(0.7f)});
    EXPECT_EQ(SlotItem(0, 0), 100u);
    EXPECT_EQ(SlotItem(0, 1), 101u);
    EXPECT_FLOAT_EQ(SlotLink(0, 1), 0.7f);
    EXPECT_FLOAT_EQ(State(Slot(0, 0)).m_fTime, 0.3f);
    EXPECT_FLOAT_EQ(State(Slot(0, 1)).m_fTime, 0.3f);
}

TEST_F(AnimRequestFunctions, TheFirstWeightOfATwoItemPlayIsOneLessTheSecond)
{
    Call(485, {100, 101, F(0.3f), F(0.0f)});
    EXPECT_FLOAT_EQ(CallF(499), 0.3f);
    // The first weight is worked out as 1 - 0.3. The link of the first slot itself stays at 1, as
    // the next test shows.
    EXPECT_FLOAT_EQ(CallF(505), 0.7f);
}

TEST_F(AnimRequestFunctions, ASeekOnAOneFrameItemAndAWeightPastTheActiveNodesChangeNothing)
{
    // A seek is given in frames and divided by the item's last frame. With one frame that would be
    // a division by zero, so the phase must stay where it is.
    Call(482, {kOneFrame, F(0.0f)});
    Call(494, {F(5.0f)});
    EXPECT_EQ(State(C()->m_auwLayers[0]).m_fTime, 0.0f);
    EXPECT_EQ(State(Slot(0, 0)).m_fTime, 0.0f);

    Call(482, {100, F(0.0f)});
    // The item has 31 frames, so frame 15 of 30 is phase 0.5.
    Call(494, {F(15.0f)});
    EXPECT_FLOAT_EQ(State(Slot(0, 0)).m_fTime, 0.5f);
    EXPECT_FLOAT_EQ(CallF(501), 15.0f);

    // Two slots play: n = 2 names no active node, n = 1 the second slot.
    Call(485, {100, 101, F(0.3f), F(0.0f)});
    ASSERT_EQ(Call(508), 2u);
    // Counting starts at 0, so with two active nodes 2 is the first number out of range.
    Call(493, {F(0.9f), 2});
    EXPECT_FLOAT_EQ(SlotLink(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(SlotLink(0, 1), 0.3f);
    Call(493, {F(0.9f), 1});
    EXPECT_FLOAT_EQ(SlotLink(0, 1), 0.9f);
}

TEST_F(AnimRequestFunctions, WhatPlaysIsReadBack)
{
    Call(482, {103, F(0.5f)});
    EXPECT_TRUE(Call(460, {103}));
    EXPECT_FALSE(Call(460, {104}));
    EXPECT_FALSE(Call(460, {999})) << "no such item";
    EXPECT_EQ(Call(509, {0}), 103u);
    EXPECT_EQ(Call(509, {1}), 0xFFFFu);
    EXPECT_FLOAT_EQ(CallF(500), 0.5f);
    EXPECT_EQ(Call(498), 0xFFFFFFFFu) << "no next item";
    EXPECT_EQ(Call(507, {0}) & 0xFFu, 0u);
    EXPECT_EQ(Call(507, {3}) & 0xFFu, 255u);
    // 0xFFFF asks for the item now playing, here 103 with its 31 frames.
    EXPECT_FLOAT_EQ(CallF(502, {0xFFFF}), 31.0f);
    Call(495, {F(0.75f)});
    EXPECT_FLOAT_EQ(State(C()->m_auwLayers[0]).m_fTime, 0.75f);
}

TEST_F(AnimRequestFunctions, WithoutAnActorNothingIsSelectedAndTheAnswersAreNone)
{
    Body* plain = NewWithoutActor();
    Target(&plain->o);
    EXPECT_EQ(Call(508), 0u);
    EXPECT_FALSE(Call(463));
    EXPECT_FALSE(Call(465));
    // Even a play that finds no actor must leave the context empty, which the last check confirms.
    Call(482, {100, F(0.0f)});
    EXPECT_EQ(Call(509, {0}), 0xFFFFu);
    EXPECT_EQ(C()->m_pstActor, nullptr);
}

}  // namespace
