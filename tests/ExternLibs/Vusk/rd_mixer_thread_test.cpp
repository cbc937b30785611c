#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"

#include "platform/win32/win32_process.h"
#include "rd_renderer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using rd_test::RendererFixture;
using snd_fake::ScriptTool;

constexpr u32 kSize = 69632;      // the output buffer at 44100 Hz stereo
constexpr s32 kLeastLead = 13230;  // 75 ms of it

class RD_MixerFeed : public RendererFixture {
protected:
    void StartScripted()
    {
        ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
        ASSERT_EQ(m_pRenderer->GetOutputBufferSize(), kSize);
        DS_fn_astTakeCopies(Output());  // the clearing at the opening
        m_pSource = Connect();
        // Frame f holds 1000 + f on the left and -(1000 + f) on the right:
        // never zero, and every copy shows which frames it carries.
        for (u32 f = 0; f < 200000; ++f) {
            m_pSource->m_Pcm.push_back(static_cast<s16>(1000 + f % 30000));
            m_pSource->m_Pcm.push_back(static_cast<s16>(-(1000 + static_cast<s32>(f % 30000))));
        }
    }

    IDirectSoundBuffer* Output() const { return m_pRenderer->GetOutputBuffer(); }

    // The cursors move to (play, write), then one step runs.
    std::vector<DS_st_Copy> Step(DWORD ulPlay, DWORD ulWrite)
    {
        const DWORD aulPair[2] = {ulPlay, ulWrite};
        EXPECT_TRUE(DS_fn_bScriptCursors(Output(), aulPair, 1));
        EXPECT_TRUE(DS_fn_bStepScript(Output()));
        EXPECT_TRUE(m_pRenderer->MixStep());
        return DS_fn_astTakeCopies(Output());
    }

    static std::vector<s16> Samples(const DS_st_Copy& stCopy)
    {
        std::vector<s16> samples(stCopy.m_aucBytes.size() / 2);
        std::memcpy(samples.data(), stCopy.m_aucBytes.data(), samples.size() * 2);
        return samples;
    }

    static bool AllZero(const u8* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            if (p[i])
                return false;
        return true;
    }

    ScriptTool* m_pSource = nullptr;
};

// The first feed comes once the device has taken 3000 bytes: it writes from
// the block the device is in, whose frames before the device's (750 - 512)
// were taken already as silence, and starts the source at the device's frame.
constexpr u32 kFramesTakenBeforeTheFirstFeed = (3000 - 2048) / 4;

TEST_F(RD_MixerFeed, TheFirstFeedIsAnUnderrunRestartingAtTheAlignedWriteCursor)
{
    StartScripted();
    // Nothing moved yet: nothing to do.
    EXPECT_TRUE(Step(0, 0).empty());
    const auto copies = Step(0, 3000);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].m_ulOffset, 2048u);
    // 75 ms is the least lead: 13230 bytes make twelve whole blocks.
    EXPECT_EQ(m_pRenderer->GetTargetLead(), kLeastLead);
    ASSERT_EQ(copies[0].m_aucBytes.size(), 12u * 1024);
    const std::vector<s16> samples = Samples(copies[0]);
    // None of the source is lost behind the device: its first frame is the
    // device's.
    constexpr u32 kSkip = kFramesTakenBeforeTheFirstFeed;
    for (u32 f = 0; f < kSkip; ++f)
        ASSERT_EQ(samples[2 * f], 0) << "frame " << f << ", taken before the feed";
    EXPECT_EQ(samples[2 * kSkip], 1000);
    EXPECT_EQ(samples[2 * kSkip + 1], -1000);
    EXPECT_EQ(samples.back(), -static_cast<s32>(1000 + 12 * 256 - kSkip - 1));
    EXPECT_EQ(m_pRenderer->GetLatencyBytes(), 2048u + 12 * 1024);
    EXPECT_EQ(m_pRenderer->GetLatency(), static_cast<SndReal>((2048.0f + 12 * 1024) / 176400.0f * 65536.0f));
    // The restart took the write cursor down to 2048, so the next step sees
    // it move; once it stands still nothing is written.
    EXPECT_EQ(Step(1000, 3000).size(), 1u);
    EXPECT_TRUE(Step(1500, 3000).empty());
}

struct LeadStep {
    DWORD m_ulPlay;
    DWORD m_ulWrite;
    s32 m_lExpected;  // 0: only the bounds are checked
};

TEST_F(RD_MixerFeed, TheLeadStaysBetween75MsAndWhatTheBufferHoldsBeyondTheGap)
{
    StartScripted();
    const LeadStep aSteps[] = {
        {0, 3000, kLeastLead},
        {2000, 4764, 0},
        {4000, 5000, 0},   // a short advance
        {5000, 40000, 0},  // a long one: the lead takes the advance
        {9000, 69632 + 500, 0},  // wrapped
        // Play cursor far behind: the buffer holds only S - G beyond the gap.
        {10000, 10000 + 60000, static_cast<s32>(kSize) - 60000},
        {70000, 69632 + 75000, 0},
    };
    for (const LeadStep& s : aSteps) {
        Step(s.m_ulPlay, s.m_ulWrite);
        const s32 lGap = static_cast<s32>((s.m_ulWrite % kSize + kSize - s.m_ulPlay % kSize) % kSize);
        const s32 lLead = m_pRenderer->GetTargetLead();
        if (s.m_lExpected) {
            EXPECT_EQ(lLead, s.m_lExpected) << s.m_ulPlay << " " << s.m_ulWrite;
        }
        EXPECT_LE(lLead, static_cast<s32>(kSize) - lGap) << s.m_ulPlay << " " << s.m_ulWrite;
        if (static_cast<s32>(kSize) - lGap >= kLeastLead) {
            EXPECT_GE(lLead, kLeastLead) << s.m_ulPlay << " " << s.m_ulWrite;
        }
    }
}

TEST_F(RD_MixerFeed, AfterAThousandStepsWithoutResetTheLeadFallsBackToTheEstimate)
{
    StartScripted();
    // A steady cursor, 10 ms a step: the estimate is 3 x 1764 bytes.
    std::vector<DWORD> aulPairs;
    for (u32 i = 1; i <= 1001; ++i) {
        aulPairs.push_back(i * 1764 - 1764);
        aulPairs.push_back(i * 1764);
    }
    ASSERT_TRUE(DS_fn_bScriptCursors(Output(), aulPairs.data(), 1001));
    for (u32 i = 1; i <= 1001; ++i) {
        ASSERT_TRUE(DS_fn_bStepScript(Output()));
        m_pRenderer->MixStep();
        if (i == 1000) {
            EXPECT_EQ(m_pRenderer->GetTargetLead(), kLeastLead);
        }
    }
    EXPECT_EQ(m_pRenderer->GetTargetLead(), 3 * 1764);
}

struct AnswerCase {
    s32 m_lCode;
    u32 m_ulFrames;
    u32 m_ulDataBytes;  // of each 1024-byte block
};

class RD_MixerAnswers : public RD_MixerFeed, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RD_MixerAnswers, EachBlockKeepsWhatTheInputProducedAndIsZeroedAfter)
{
    const AnswerCase& c = GetParam();
    StartScripted();
    m_pSource->m_Steps = {{c.m_lCode, c.m_ulFrames}};
    const auto copies = Step(0, 1024);
    ASSERT_EQ(copies.size(), 1u);
    const std::vector<u8>& bytes = copies[0].m_aucBytes;
    ASSERT_EQ(bytes.size() % 1024, 0u);
    for (size_t b = 0; b < bytes.size(); b += 1024) {
        EXPECT_TRUE(AllZero(bytes.data() + b + c.m_ulDataBytes, 1024 - c.m_ulDataBytes)) << b;
        if (c.m_ulDataBytes) {
            EXPECT_NE(bytes[b], 0) << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RD_MixerAnswers,
                         ::testing::Values(AnswerCase{SND_C_lToolData, ScriptTool::kAll, 1024},
                                           AnswerCase{SND_C_lToolData, 128, 512},
                                           AnswerCase{SND_C_lToolEnd, 64, 256},
                                           AnswerCase{SND_C_lToolNotReady, 0, 0},
                                           AnswerCase{SND_C_lToolSilence, ScriptTool::kAll, 0},
                                           AnswerCase{SND_C_lToolSilenceEnd, ScriptTool::kAll, 0},
                                           AnswerCase{SND_C_lToolSilenceEndNear, ScriptTool::kAll, 0},
                                           AnswerCase{SND_C_lToolError, 0, 0}));

TEST_F(RD_MixerFeed, AFailedPullIsSilenceNotTheBlockOfALapBefore)
{
    StartScripted();
    // A steady cursor for two laps of the ring; the input fails in the second.
    std::vector<DWORD> aulPairs;
    for (u32 i = 1; i <= 80; ++i) {
        aulPairs.push_back(i * 1764 - 1764);
        aulPairs.push_back(i * 1764);
    }
    ASSERT_TRUE(DS_fn_bScriptCursors(Output(), aulPairs.data(), 80));
    for (u32 i = 1; i <= 40; ++i) {
        ASSERT_TRUE(DS_fn_bStepScript(Output()));
        m_pRenderer->MixStep();
    }
    u32 ulWritten = 0;
    for (const DS_st_Copy& stCopy : DS_fn_astTakeCopies(Output())) {
        ASSERT_FALSE(AllZero(stCopy.m_aucBytes.data(), stCopy.m_aucBytes.size()));
        ulWritten += static_cast<u32>(stCopy.m_aucBytes.size());
    }
    ASSERT_GE(ulWritten, kSize);  // every block of the staging ring holds sound
    m_pSource->m_Steps = {{SND_C_lToolError, 0}};
    for (u32 i = 41; i <= 80; ++i) {
        ASSERT_TRUE(DS_fn_bStepScript(Output()));
        m_pRenderer->MixStep();
    }
    const auto copies = DS_fn_astTakeCopies(Output());
    ASSERT_FALSE(copies.empty());
    for (const DS_st_Copy& stCopy : copies)
        EXPECT_TRUE(AllZero(stCopy.m_aucBytes.data(), stCopy.m_aucBytes.size())) << stCopy.m_ulOffset;
}

TEST_F(RD_MixerFeed, ALostBufferIsRestoredAndLockedOnceMore)
{
    StartScripted();
    ASSERT_TRUE(DS_fn_bLoseBuffer(Output()));
    const auto copies = Step(0, 3000);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].m_ulOffset, 2048u);

    // Any other failure of the lock skips the write; the next step writes.
    ASSERT_TRUE(DS_fn_bFailNextLock(Output(), DSERR_INVALIDPARAM));
    EXPECT_TRUE(Step(1764, 4764).empty());
    const auto next = Step(3528, 6528);
    ASSERT_EQ(next.size(), 1u);
}

// A device mixing on its own clock may take on while the bus fills the
// copy a Lock gave, here past the bytes being written (the scripted device
// steps at the Lock). It took silence there: the blocks, from the frame the
// bus had reached, are heard from the next block the device has not reached,
// rising from the gap, and the next step goes on right after them.
TEST_F(RD_MixerFeed, BlocksTheDeviceRanIntoWhileTheyWereWrittenAreHeardWholeAfterTheGap)
{
    StartScripted();
    // The first feed: twelve blocks from 2048 on, the source's frames from
    // the device's frame on (0 to 3071 - kFramesTakenBeforeTheFirstFeed).
    constexpr s32 kFrom = 3072 - static_cast<s32>(kFramesTakenBeforeTheFirstFeed);
    ASSERT_EQ(Step(0, 3000).size(), 1u);
    // The device moves to 4764 and the bus writes three blocks from 14336
    // (frames kFrom on); at their Lock the device runs to 15872.
    const DWORD aulScript[] = {1000, 4764, 12000, 15872};
    ASSERT_TRUE(DS_fn_bScriptCursors(Output(), aulScript, 2));
    ASSERT_TRUE(DS_fn_bStepScript(Output()));
    ASSERT_TRUE(DS_fn_bStepScriptAtLocks(Output(), TRUE));
    ASSERT_TRUE(m_pRenderer->MixStep());
    ASSERT_TRUE(DS_fn_bStepScriptAtLocks(Output(), FALSE));
    const std::vector<s16> ring = [&] {
        void* apPart[2] = {};
        DWORD aulBytes[2] = {};
        EXPECT_EQ(Output()->Lock(0, 0, &apPart[0], &aulBytes[0], &apPart[1], &aulBytes[1], DSBLOCK_ENTIREBUFFER),
                  DS_OK);
        std::vector<s16> samples(aulBytes[0] / 2);
        std::memcpy(samples.data(), apPart[0], aulBytes[0]);
        Output()->Unlock(apPart[0], 0, apPart[1], 0);
        return samples;
    }();
    ASSERT_EQ(ring.size() * 2, kSize);
    for (u32 ulByte = 15872; ulByte < 16384; ulByte += 2)
        ASSERT_EQ(ring[ulByte / 2], 0) << "the gap up to the next block, byte " << ulByte;
    constexpr u32 kFadeFrames = 441;
    for (u32 k = 0; k < 768; ++k) {
        s16 asExpected[2] = {static_cast<s16>(1000 + kFrom + static_cast<s32>(k)),
                             static_cast<s16>(-(1000 + kFrom + static_cast<s32>(k)))};
        RD_fn_vFadeInFrame(asExpected, 2, k, kFadeFrames);
        const u32 ulAt = 16384 / 2 + 2 * k;
        ASSERT_EQ(ring[ulAt], asExpected[0]) << "frame " << k << " after the gap";
        ASSERT_EQ(ring[ulAt + 1], asExpected[1]) << "frame " << k << " after the gap";
    }
    DS_fn_astTakeCopies(Output());
    // The next step writes on from 19456 with frame kFrom + 768.
    const auto next = Step(14000, 17000);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next[0].m_ulOffset, 19456u);
    const std::vector<s16> samples = Samples(next[0]);
    EXPECT_EQ(samples[0], 1000 + kFrom + 768);
}

// The device runs past the blocks being written, and again while they are
// written once more after that gap (the script steps at every Lock, the
// rewrite's own included): the blocks are heard once, whole, from the first
// block the device had not reached at the last gap, rising from it once —
// shaped twice, the rise would dip to half its level midway.
TEST_F(RD_MixerFeed, BlocksOvertakenTwiceInOneWriteRiseOnceFromTheLastGap)
{
    struct Case {
        const char* m_pszName;
        std::vector<DWORD> m_aulScript;  // (play, write) pairs: the first now, the rest one per Lock
    };
    const Case aCases[] = {
        {"past the blocks' start twice", {1000, 4764, 12000, 15872, 12500, 15872, 13000, 15872, 14000, 17000}},
        {"the second time into the moved blocks' middle",
         {1000, 4764, 12000, 15872, 12500, 16000, 13000, 16100, 15000, 18500}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        TearDown();
        SetUp();
        StartScripted();
        ASSERT_EQ(Step(0, 3000).size(), 1u);
        ASSERT_TRUE(DS_fn_bScriptCursors(Output(), c.m_aulScript.data(), static_cast<u32>(c.m_aulScript.size() / 2)));
        ASSERT_TRUE(DS_fn_bStepScript(Output()));
        ASSERT_TRUE(DS_fn_bStepScriptAtLocks(Output(), TRUE));
        ASSERT_TRUE(m_pRenderer->MixStep());
        ASSERT_TRUE(DS_fn_bStepScriptAtLocks(Output(), FALSE));
        u64 ullTaken = 0;
        ASSERT_TRUE(DS_fn_bGetTakenBytes(Output(), &ullTaken));
        void* apPart[2] = {};
        DWORD aulBytes[2] = {};
        ASSERT_EQ(Output()->Lock(0, 0, &apPart[0], &aulBytes[0], &apPart[1], &aulBytes[1], DSBLOCK_ENTIREBUFFER), DS_OK);
        std::vector<s16> ring(aulBytes[0] / 2);
        std::memcpy(ring.data(), apPart[0], aulBytes[0]);
        Output()->Unlock(apPart[0], 0, apPart[1], 0);
        // The first block the device had not reached at the last gap.
        const u32 ulAt = static_cast<u32>((ullTaken + 1023) / 1024 * 1024);
        constexpr u32 kFadeFrames = 441;
        s32 lWorst = 0;
        u32 ulWorst = 0;
        for (u32 k = 0; k < 768; ++k) {
            constexpr s32 kFrom = 3072 - static_cast<s32>(kFramesTakenBeforeTheFirstFeed);
            s16 asExpected[2] = {static_cast<s16>(1000 + kFrom + static_cast<s32>(k)),
                                 static_cast<s16>(-(1000 + kFrom + static_cast<s32>(k)))};
            RD_fn_vFadeInFrame(asExpected, 2, k, kFadeFrames);
            for (u32 c2 = 0; c2 < 2; ++c2) {
                const s32 lMiss = std::abs(ring[(ulAt / 2 + 2 * k + c2) % ring.size()] - asExpected[c2]);
                if (lMiss > lWorst) {
                    lWorst = lMiss;
                    ulWorst = k;
                }
            }
        }
        EXPECT_EQ(lWorst, 0) << "the largest miss, at frame " << ulWorst << " after the gap; the device at "
                             << ullTaken << ", the blocks from " << ulAt;
        DS_fn_astTakeCopies(Output());
        const auto next = Step(static_cast<DWORD>(ulAt - 2000), static_cast<DWORD>(ulAt + 600));
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(next[0].m_ulOffset, ulAt + 3072);
        EXPECT_EQ(Samples(next[0])[0], 1000 + 3072 - static_cast<s32>(kFramesTakenBeforeTheFirstFeed) + 768);
    }
}

// ---- the mixer thread ----

TEST_F(RD_MixerFeed, TheStopEventEndsAStepWaitingForTheToolLockWithoutIt)
{
    StartScripted();
    bool bStepped = true;
    u32 ulDepth = 99;
    std::thread other([&] {
        bStepped = m_pRenderer->MixStep();
        ulDepth = SND_fn_ulGetToolLockDepth();
    });
    // This thread holds the tool lock: the step waits until the stop event.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(m_pRenderer->GetStopEvent());
    other.join();
    EXPECT_FALSE(bStepped);
    EXPECT_EQ(ulDepth, 0u);
}

TEST_F(RD_MixerFeed, TheStopEventSetWhenTheLockIsTakenEndsTheStepWithTheLockGivenBack)
{
    StartScripted();
    const DWORD aulPair[2] = {0, 3000};
    ASSERT_TRUE(DS_fn_bScriptCursors(Output(), aulPair, 1));
    ASSERT_TRUE(DS_fn_bStepScript(Output()));
    SetEvent(m_pRenderer->GetStopEvent());
    const u32 ulDepth = SND_fn_ulGetToolLockDepth();
    EXPECT_FALSE(m_pRenderer->MixStep());
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), ulDepth);
    EXPECT_TRUE(DS_fn_astTakeCopies(Output()).empty());
}

TEST_F(RD_MixerFeed, DestroyJoinsTheRunningThreadBeforeReleasingAnything)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Headless), 0);
    Connect();
    m_pScript->m_Steps = {{SND_C_lToolData}};
    // The thread runs on its own clock once the lock is free.
    QuitCriticalSectionTool();
    m_ulToolLocks = 0;
    auto requests = [&] {
        EnterCriticalSectionTool_();
        const size_t n = m_pScript->m_Requests.size();
        QuitCriticalSectionTool();
        return n;
    };
    for (u32 i = 0; i < 1000 && requests() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(requests(), 3u);
    RDSound3D::Destroy(&m_pRenderer);
    const size_t ulAfter = m_pScript->m_Requests.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_pScript->m_Requests.size(), ulAfter);
    EXPECT_EQ(RDSound3D::GetDSObject(), nullptr);
}

// ---- on the loopback device ----

TEST_F(RD_MixerFeed, AToneFedInLockstepComesOutOfTheLoopbackDeviceSampleForSample)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
    ScriptTool* pSource = Connect();
    std::vector<s16> tone;
    for (u32 f = 0; f < 120000; ++f) {
        const s16 s = static_cast<s16>(std::lrint(12000.0 * std::sin(2.0 * M_PI * 440.0 * f / 44100.0)));
        tone.push_back(s);
        tone.push_back(static_cast<s16>(-s));
    }
    pSource->m_Pcm = tone;

    std::vector<s16> out;
    u32 ulFirstWriteFrame = 0;
    u32 ulLatencyFrames = 0;
    for (u32 i = 0; i < 200; ++i) {
        ASSERT_TRUE(m_pRenderer->MixStep());
        if (!ulLatencyFrames && m_pRenderer->GetLatency() > 0) {
            ulFirstWriteFrame = static_cast<u32>(out.size() / 2);
            ulLatencyFrames = static_cast<u32>(static_cast<f64>(m_pRenderer->GetLatency()) / 65536.0 * 44100.0 + 1);
        }
        std::vector<s16> block(2 * 441);
        ASSERT_EQ(DS_fn_lRenderLoopback(441, block.data()), 441);
        out.insert(out.end(), block.begin(), block.end());
    }
    ASSERT_GT(ulLatencyFrames, 0u);

    u32 ulOnset = 0;
    while (ulOnset < out.size() / 2 && std::abs(out[2 * ulOnset]) <= 1)
        ++ulOnset;
    ASSERT_LT(ulOnset, out.size() / 2);
    EXPECT_LE(ulOnset, ulFirstWriteFrame + ulLatencyFrames);

    // The ring starts on a whole block, behind what the device had queued:
    // find where in the tone the sound begins, then compare every frame.
    auto mismatches = [&](u32 ulToneFrame, u32 ulFrames) {
        u32 bad = 0;
        for (u32 f = 0; f < ulFrames && ulOnset + f < out.size() / 2; ++f)
            for (u32 c = 0; c < 2; ++c)
                bad += std::abs(out[2 * (ulOnset + f) + c] - tone[2 * (ulToneFrame + f) + c]) > 1;
        return bad;
    };
    u32 ulStart = 0;
    while (ulStart < 2048 && mismatches(ulStart, 64) != 0)
        ++ulStart;
    ASSERT_LT(ulStart, 2048u);
    const u32 ulFrames = static_cast<u32>(out.size() / 2) - ulOnset;
    EXPECT_GT(ulFrames, 80000u);
    EXPECT_EQ(mismatches(ulStart, ulFrames), 0u);
}

// The mixer stalled while the loopback device plays on: for less than the
// ring, for more than one lap of it and for several. What the device takes
// past the mixer's last block is silence, never the ring's older mix, and the
// mix goes on afterwards from the frame it had reached, faded in. The source
// is a ramp of distinct values, so any stretch heard twice or skipped shows;
// the voice ends on its last frame.
TEST_F(RD_MixerFeed, AMixerStalledPastTheRingIsHeardAsAGapNeverAsAReplay)
{
    constexpr u32 kFrames = 30000;
    for (const u32 ulStallSteps : {20u, 50u, 130u}) {
        SCOPED_TRACE(ulStallSteps);
        ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
        ScriptTool* pSource = Connect();
        for (u32 f = 0; f < kFrames; ++f)
            pSource->m_Pcm.insert(pSource->m_Pcm.end(),
                                  {static_cast<s16>(f + 1), static_cast<s16>(-static_cast<s32>(f + 1))});
        std::vector<s16> out;
        const auto steps = [&](u32 ulCount, bool bMix) {
            for (u32 i = 0; i < ulCount; ++i) {
                if (bMix) {
                    ASSERT_TRUE(m_pRenderer->MixStep());
                }
                std::vector<s16> block(2 * 441);
                ASSERT_EQ(DS_fn_lRenderLoopback(441, block.data()), 441);
                out.insert(out.end(), block.begin(), block.end());
            }
        };
        steps(30, true);
        steps(ulStallSteps, false);
        steps(kFrames / 441 + 40, true);
        // The mix resumes with a fade-in over the stop fade's 10 ms.
        rd_test::ExpectRampHeardOnceInOrder(out, static_cast<s32>(kFrames), 441, true);
        RDSound3D::Destroy(&m_pRenderer);
        SND_fn_vDestroyTool(&m_pScript);
    }
}

// The mixer held back while the loopback device plays on, for a little more
// than its lead and for far more: the device runs past what was written. The
// sine heard falls into the hole and comes back out of it; at neither edge is
// a step larger than the sine's own (one more for rounding).
TEST_F(RD_MixerFeed, AStarvedOutputFallsIntoItsHoleAndRisesOutOfItWithoutAClick)
{
    constexpr u32 kFrames = 60000;
    constexpr u32 kHoleFrames = 44;  // 1 ms of silence
    for (const u32 ulStallSteps : {10u, 14u, 40u}) {
        SCOPED_TRACE(ulStallSteps);
        ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
        ScriptTool* pSource = Connect();
        s32 lOwnStep = 0;
        for (u32 f = 0; f < kFrames; ++f) {
            const s16 s = static_cast<s16>(std::lrint(20000.0 * std::sin(2.0 * M_PI * 769.0 * f / 44100.0)));
            if (f)
                lOwnStep = std::max(lOwnStep, std::abs(s - pSource->m_Pcm[pSource->m_Pcm.size() - 2]));
            pSource->m_Pcm.insert(pSource->m_Pcm.end(), {s, static_cast<s16>(-s)});
        }
        std::vector<s16> out;
        const auto steps = [&](u32 ulCount, bool bMix) {
            for (u32 i = 0; i < ulCount; ++i) {
                if (bMix) {
                    ASSERT_TRUE(m_pRenderer->MixStep());
                }
                std::vector<s16> block(2 * 441);
                ASSERT_EQ(DS_fn_lRenderLoopback(441, block.data()), 441);
                out.insert(out.end(), block.begin(), block.end());
            }
        };
        steps(30, true);
        steps(ulStallSteps, false);
        steps(40, true);
        const size_t ulHeard = out.size() / 2;
        const auto silent = [&](size_t f) { return out[2 * f] == 0 && out[2 * f + 1] == 0; };
        size_t ulFirst = 0;
        while (ulFirst < ulHeard && silent(ulFirst))
            ++ulFirst;
        // The hole: the first run of silence after the sine began.
        size_t ulHoleStart = ulHeard;
        size_t ulHoleEnd = ulHeard;
        for (size_t f = ulFirst; f < ulHeard && ulHoleStart == ulHeard;) {
            size_t ulEnd = f;
            while (ulEnd < ulHeard && silent(ulEnd))
                ++ulEnd;
            if (ulEnd - f >= kHoleFrames) {
                ulHoleStart = f;
                ulHoleEnd = ulEnd;
            }
            f = ulEnd + 1;
        }
        ASSERT_LT(ulHoleStart, ulHeard) << "the stall left no hole";
        ASSERT_LT(ulHoleEnd + 441, ulHeard) << "the sine never came back";
        const auto worstStep = [&](size_t ulFrom, size_t ulTo) {
            s32 lWorst = 0;
            for (size_t f = std::max<size_t>(ulFrom, 1); f < ulTo && f < ulHeard; ++f)
                for (u32 c = 0; c < 2; ++c)
                    lWorst = std::max(lWorst, std::abs(out[2 * f + c] - out[2 * (f - 1) + c]));
            return lWorst;
        };
        // 20 ms each side of each edge.
        EXPECT_LE(worstStep(ulHoleStart - 882, ulHoleStart + 882), lOwnStep + 1)
            << "falling into the hole at frame " << ulHoleStart;
        EXPECT_LE(worstStep(ulHoleEnd - 882, ulHoleEnd + 882), lOwnStep + 1)
            << "rising out of it at frame " << ulHoleEnd;
        RDSound3D::Destroy(&m_pRenderer);
        SND_fn_vDestroyTool(&m_pScript);
    }
}

}  // namespace
