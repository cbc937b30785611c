/*
 * Drives the segment tool one pull at a time from a scripted input and checks the frames, the
 * status and the pull on which each callback comes. The fixture starts the manager with a fixed
 * renderer latency, Make connects a segment tool to the input, and Pull sets the input's next
 * answers and asks for 400 frames. Callbacks are kept as text with the pull's number in front, so
 * a test can compare both timing and order. At 8000 Hz a delayed tool has 1000 frames of start
 * delay and of tail, which is two and a half pulls.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_segment_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"

#include "ExternLibs/Vusk/snd_tool_manager_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using snd_fake::ScriptTool;
using snd_manager_test::ManagerFixture;
using snd_manager_test::RecordingRenderer;

// An eighth of a second at 8000 Hz: the tail is 1000 frames.
constexpr SToolFormat kMono8k = {SND_C_ulSamplePcm16, 1, 8000};

class SegmentToolTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        // The latency has to be in place before Start makes the renderer, as the tool's delay is
        // taken from it.
        m_pConfigure = [](RecordingRenderer* p) { p->m_rLatency = SND_C_rOne / 8; };
        ASSERT_EQ(Start(), 0);
        m_pSource = snd_fake::MakeScript(kMono8k);
    }
    void TearDown() override
    {
        // The segment goes first because it is connected to the source; both go before the manager
        // is torn down.
        SND_fn_vDestroyTool(&m_pSegment);
        SND_fn_vDestroyTool(&m_pSource);
        ManagerFixture::TearDown();
    }
    void Make(bool bNoDelay)
    {
        ASSERT_EQ(SND_fn_lCreateSegmentTool(&m_pSegment, kMono8k, bNoDelay), 0);
        ASSERT_EQ(m_pSegment->Connect(m_pSource), 0);
        m_pSegment->SetPartEndCallback(&Note, Name("part end"));
        m_pSegment->SetEndNearCallback(&Note, Name("end near"));
        m_pSegment->SetEndHeardCallback(&Note, Name("end heard"));
        m_pSegment->SetStopDoneCallback(&Note, Name("stop done"));
    }
    // One pull of 400 frames with the input's answers for it.
    s32 Pull(std::vector<ScriptTool::Step> steps)
    {
        m_pSource->m_Steps = std::move(steps);
        // Clearing the requests leaves those of this pull alone to be checked. The pull number
        // rises before Process, so callbacks made inside it carry the current number, counted from
        // 1.
        m_pSource->m_Requests.clear();
        std::vector<s16> out(400);
        SToolBuffer stBuffer = {400, out.data()};
        ++m_ulPull;
        return m_pSegment->Process(&stBuffer, &m_ulProduced, nullptr);
    }
    void* Name(const char* sz)
    {
        m_Names.emplace_back(sz);
        m_Names.back().m_pTest = this;
        // The callbacks keep this address, so the vector must not reallocate. The constructor
        // reserves eight places and one Make uses four.
        return &m_Names.back();
    }
    struct Named {
        explicit Named(const char* sz) : m_sz(sz) {}
        const char* m_sz;
        SegmentToolTest* m_pTest = nullptr;
    };
    static void Note(void* p)
    {
        auto* pNamed = static_cast<Named*>(p);
        pNamed->m_pTest->m_Events.push_back(std::to_string(pNamed->m_pTest->m_ulPull) + " " + pNamed->m_sz);
    }

    ScriptTool* m_pSource = nullptr;
    CSegmentTool* m_pSegment = nullptr;
    std::vector<Named> m_Names = std::vector<Named>();
    std::vector<std::string> m_Events;
    u32 m_ulPull = 0;
    u32 m_ulProduced = 0;

public:
    SegmentToolTest() { m_Names.reserve(8); }
};

TEST_F(SegmentToolTest, WithoutDelayTheEndIsHeardOnThePullThatEndsThePart)
{
    SND_cl_ToolLockGuard lock;
    Make(true);
    EXPECT_EQ(m_pSegment->GetTime(), -1.0f);
    EXPECT_EQ(Pull({{SND_C_lToolData}}), SND_C_lToolData);
    EXPECT_EQ(Pull({{SND_C_lToolData, 100}, {SND_C_lToolEnd, 50}, {SND_C_lToolData}}), SND_C_lToolData);
    EXPECT_EQ(m_ulProduced, 400u);
    // After 100 frames of data, 300 are missing; the ending part gives 50 more, and the next part
    // is asked for the last 250 in the same pull.
    EXPECT_EQ(m_pSource->m_Requests, (std::vector<u32>{400, 300, 250})) << "each pull asks for what is missing";
    // The input never announced a near end, so the tool reports it itself just before the part
    // end. With no delay there is no tail, and the end is heard at once.
    EXPECT_EQ(m_Events, (std::vector<std::string>{"2 end near", "2 part end", "2 end heard"}));
    EXPECT_EQ(m_pSegment->GetTime(), -1.0f);
}

TEST_F(SegmentToolTest, TheTailLastsTheLatencyAndHoldsANearEndMetInIt)
{
    SND_cl_ToolLockGuard lock;
    Make(false);
    for (u32 i = 0; i < 3; ++i)
        Pull({{SND_C_lToolData}});
    // Three pulls are 1200 frames, less the 1000 of the start delay.
    EXPECT_FLOAT_EQ(m_pSegment->GetTime(), 200.0f / 8000.0f) << "the start delay went 200 frames past";
    EXPECT_EQ(Pull({{SND_C_lToolEnd, 100}, {SND_C_lToolData}}), SND_C_lToolData);
    EXPECT_TRUE(m_pSegment->IsInTail());
    EXPECT_EQ(Pull({{SND_C_lToolEndNear}}), SND_C_lToolData) << "taken as data inside the tail";
    EXPECT_EQ(m_Events, (std::vector<std::string>{"4 end near", "4 part end"}));
    Pull({{SND_C_lToolData}});
    // The tail uses up pulls 4, 5 and 6: 1200 frames against 1000. The near end met on pull 5
    // belongs to the next part, so it is held until the earlier end has been heard.
    EXPECT_EQ(m_Events, (std::vector<std::string>{"4 end near", "4 part end", "6 end heard", "6 end near"}));
    EXPECT_FALSE(m_pSegment->IsInTail());
    // The new part's position is what the three pulls ran past the tail, 1200 - 1000.
    EXPECT_EQ(m_pSegment->GetSegmentPosition(), 200);
}

TEST_F(SegmentToolTest, AnInputEndingInTheTailWaitsForTheEndToBeHeard)
{
    SND_cl_ToolLockGuard lock;
    Make(false);
    for (u32 i = 0; i < 3; ++i)
        Pull({{SND_C_lToolData}});
    EXPECT_EQ(Pull({{SND_C_lToolEnd, 100}, {SND_C_lToolFinished, 0}}), SND_C_lToolNotReady);
    EXPECT_EQ(m_ulProduced, 0u);
    EXPECT_EQ(Pull({{SND_C_lToolData}}), SND_C_lToolData);
    // The tail still counts down by the size of the pull while no frames are produced. That is why
    // the end comes on pull 6, as it does with a live input.
    EXPECT_EQ(m_ulProduced, 0u);
    EXPECT_TRUE(m_pSource->m_Requests.empty()) << "an ended input is not asked again";
    EXPECT_FALSE(m_pSegment->IsFinished());
    Pull({{SND_C_lToolData}});
    EXPECT_EQ(m_Events.back(), "6 end heard");
    EXPECT_TRUE(m_pSegment->IsFinished());
    EXPECT_EQ(Pull({{SND_C_lToolData}}), SND_C_lToolFinished);
    // Once finished, the time is -2, which a caller can tell from the -1 of a tool with no time to
    // give.
    EXPECT_EQ(m_pSegment->GetTime(), -2.0f);
}

// Frames that came before the input ran dry within a pull are heard: the
// pull answers data with them, the rest of it silence that the last of them
// falls into over a stop fade (a step to 0 mid-wave is a click), and the
// frames that come back rise from it.
TEST_F(SegmentToolTest, FramesBeforeTheInputRanDryAreKept)
{
    SND_cl_ToolLockGuard lock;
    Make(true);
    // A ramp from 1 to 1000 gives each frame its own value, so a lost or repeated frame shows up
    // in the output.
    for (s16 i = 1; i <= 1000; ++i)
        m_pSource->m_Pcm.push_back(i);
    m_pSource->m_Steps = {{SND_C_lToolData, 100}, {SND_C_lToolNotReady, 0}};
    std::vector<s16> out(400, 0x5a5a);
    SToolBuffer stBuffer = {400, out.data()};
    u32 ulProduced = 0;
    EXPECT_EQ(m_pSegment->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
    EXPECT_EQ(ulProduced, 400u);
    std::vector<s16> expected(400, 0);
    for (s16 i = 0; i < 100; ++i)
        expected[i] = static_cast<s16>(i + 1);
    const u32 ulFade = SND_fn_ulStopFadeFrames(kMono8k.m_ulFrequency);
    // Dividing by ulFade + 1 keeps the fade's first frame just below the last sample, 100, and its
    // last frame just above 0, so neither end is repeated.
    for (u32 k = 0; k < ulFade && 100 + k < 400; ++k)
        expected[100 + k] = static_cast<s16>(
            std::lrint(100.0f * (0.5f + 0.5f * std::cos(3.14159265f * f32(k + 1) / f32(ulFade + 1)))));
    EXPECT_EQ(out, expected);
    // With nothing at all, the pull is still not ready.
    EXPECT_EQ(Pull({{SND_C_lToolNotReady, 0}}), SND_C_lToolNotReady);
    EXPECT_EQ(m_ulProduced, 0u);
    // The frames that come back (101 on) rise from silence over a fade.
    std::vector<s16> back(400, 0);
    SToolBuffer stBack = {400, back.data()};
    m_pSource->m_Steps = {{SND_C_lToolData}};
    EXPECT_EQ(m_pSegment->Process(&stBack, &ulProduced, nullptr), SND_C_lToolData);
    EXPECT_LE(back[0], 2);
    // The ramp itself rises by 1 a frame and the opening gain adds the rest; a jump straight to
    // 101 would break the limit.
    for (u32 f = 1; f < ulFade; ++f)
        EXPECT_LT(back[f] - back[f - 1], 6) << f;
    // Past the fade the samples are unchanged: frame 0 is 101, so frame n is 101 + n.
    EXPECT_EQ(back[ulFade + 5], static_cast<s16>(101 + ulFade + 5));
    // Nothing at all while the voice sounds: the pull is its last frame
    // falling to silence, as data, not a mix cutting it to nothing.
    const s16 sLast = back[399];
    std::vector<s16> dry(400, 0x5a5a);
    SToolBuffer stDry = {400, dry.data()};
    m_pSource->m_Steps = {{SND_C_lToolNotReady, 0}};
    EXPECT_EQ(m_pSegment->Process(&stDry, &ulProduced, nullptr), SND_C_lToolData);
    EXPECT_EQ(ulProduced, 400u);
    for (u32 k = 0; k < 400; ++k) {
        const f32 fGain = k < ulFade ? 0.5f + 0.5f * std::cos(3.14159265f * f32(k + 1) / f32(ulFade + 1)) : 0.0f;
        EXPECT_EQ(dry[k], static_cast<s16>(std::lrint(fGain * f32(sLast)))) << k;
    }
}

TEST_F(SegmentToolTest, StopAfterCallsStopDoneAndStartsOver)
{
    SND_cl_ToolLockGuard lock;
    Make(false);
    for (u32 i = 0; i < 3; ++i)
        Pull({{SND_C_lToolData}});
    // A tenth of a second is 800 frames, or two pulls: nothing is due on pull 4, and the stop is
    // done on pull 5.
    m_pSegment->StopAfter(SND_C_rOne / 10, 7);
    Pull({{SND_C_lToolData}});
    EXPECT_TRUE(m_Events.empty());
    Pull({{SND_C_lToolData}});
    EXPECT_EQ(m_Events, (std::vector<std::string>{"5 stop done"}));
    EXPECT_EQ(m_pSegment->GetSegmentPosition(), 0);
    Pull({{SND_C_lToolData}});
    // Starting over brings back the whole 1000-frame delay, and one pull covers 400 of it, so the
    // position has not moved.
    EXPECT_EQ(m_pSegment->GetSegmentPosition(), 0) << "the start delay runs again";
    EXPECT_EQ(m_Events.size(), 1u) << "no second stop";
}

TEST_F(SegmentToolTest, TakesOnlyItsOwnFormat)
{
    SND_cl_ToolLockGuard lock;
    ASSERT_EQ(SND_fn_lCreateSegmentTool(&m_pSegment, {SND_C_ulSamplePcm16, 2, 8000}, false), 0);
    // The tool is stereo and the source mono. The refused connection must leave no input behind,
    // and Reset has to work without one.
    EXPECT_EQ(m_pSegment->Connect(m_pSource), -1);
    m_pSegment->Reset();
    EXPECT_EQ(m_pSegment->GetInput(), nullptr);
}

}  // namespace
