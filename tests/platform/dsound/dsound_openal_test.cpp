// What the loopback device mixes from playing buffers: the ring in order,
// cursors, levels and pan, frequency, 3D placement, Doppler, deferred settings.
#include "tests/platform/dsound/dsound_fixture.h"
#include "tests/platform/dsound/dsound_steps.h"

#include "platform/base/plt_log.h"

#include <string>

namespace DSoundTest {
namespace {

constexpr DWORD k2D = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
constexpr DWORD k3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
constexpr u32 kChunkBytes = kRate / 100 * 4;  // 10 ms of 16-bit stereo

class LoopbackTest : public DeviceFixture {
protected:
    void SetUp() override { vOpen(DS_te_DeviceKind::Loopback); }
};

TEST_F(LoopbackTest, LoopingRingIsHeardInOrderWithCursorsFollowingTheMix)
{
    // 400 ms of stereo, as the renderer's output buffer: a ramp on each channel.
    constexpr u32 kBytes = 69632;
    constexpr u32 kFrames = kBytes / 4;
    std::vector<s16> ramp(2 * kFrames);
    for (u32 i = 0; i < kFrames; ++i) {
        ramp[2 * i] = static_cast<s16>(static_cast<s32>(i) - 8704);
        ramp[2 * i + 1] = static_cast<s16>(8704 - static_cast<s32>(i) * 3 / 2);
    }
    IDirectSoundBuffer* buffer = pFilled(2, ramp, k2D | DSBCAPS_LOCSOFTWARE);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    constexpr u32 kStep = 1000;  // frames per render; not a multiple of the chunk
    u32 mixed = 0;
    while (mixed < 2 * kFrames + 3000) {
        DWORD play = 0;
        DWORD write = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        ASSERT_EQ(play, mixed % kFrames * 4) << "after " << mixed << " frames";
        // 10 ms queued beyond the play position, and the rest of the chunk
        // that reached it.
        const u32 lead = (write + kBytes - play) % kBytes;
        ASSERT_LE(lead, 2 * kChunkBytes) << "after " << mixed << " frames";
        const std::vector<s16> out = aswRender(kStep);
        for (u32 i = 0; i < kStep; ++i) {
            const u32 frame = (mixed + i) % kFrames;
            ASSERT_NEAR(out[2 * i], ramp[2 * frame], 1) << "frame " << mixed + i;
            ASSERT_NEAR(out[2 * i + 1], ramp[2 * frame + 1], 1) << "frame " << mixed + i;
        }
        mixed += kStep;
    }
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_F(LoopbackTest, LockAroundTheEndWritesBothPartsInOrder)
{
    constexpr u32 kBytes = 69632;
    IDirectSoundBuffer* buffer = pBuffer(2, kRate, kBytes, k2D);
    ASSERT_NE(buffer, nullptr);
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0;
    DWORD bytes2 = 0;
    ASSERT_EQ(buffer->Lock(67584, 4096, &part1, &bytes1, &part2, &bytes2, 0), DS_OK);
    EXPECT_EQ(bytes1, 2048u);
    EXPECT_EQ(bytes2, 2048u);
    // 1024 frames counting up across both parts.
    std::vector<s16> counting(2048);
    for (u32 i = 0; i < 2048; ++i)
        counting[i] = static_cast<s16>(100 + i / 2);
    std::memcpy(part1, counting.data(), bytes1);
    std::memcpy(part2, counting.data() + bytes1 / 2, bytes2);
    ASSERT_EQ(buffer->Unlock(part1, bytes1, part2, bytes2), DS_OK);

    ASSERT_EQ(buffer->SetCurrentPosition(67584), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const std::vector<s16> out = aswRender(1024);
    for (u32 i = 0; i < 2048; ++i)
        ASSERT_NEAR(out[i], counting[i], 1) << "sample " << i;
}

TEST_F(LoopbackTest, LockedBytesAreHeardOnlyAfterUnlock)
{
    // A looping ring of 4096 frames of 1000, written over while it plays.
    constexpr u32 kFrames = 4096;
    IDirectSoundBuffer* buffer = pFilled(1, std::vector<s16>(kFrames, 1000), k2D);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0;
    DWORD bytes2 = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_ENTIREBUFFER), DS_OK);
    // Half written, as a writer caught mid-block: none of it is played.
    std::vector<s16> half(kFrames / 2, -2000);
    std::memcpy(part1, half.data(), half.size() * 2);
    std::vector<s16> out = aswRender(2 * kFrames);
    for (u32 i = 0; i < 2 * kFrames; ++i)
        ASSERT_NEAR(out[2 * i], 1000, 1) << "frame " << i;
    std::memcpy(static_cast<s16*>(part1) + half.size(), half.data(), half.size() * 2);
    ASSERT_EQ(buffer->Unlock(part1, bytes1, part2, bytes2), DS_OK);
    // What was already queued plays out, then the whole new block.
    out = aswRender(2 * kFrames);
    for (u32 i = kFrames; i < 2 * kFrames; ++i)
        ASSERT_NEAR(out[2 * i], -2000, 1) << "frame " << i;
}

TEST_F(LoopbackTest, OneShotPlayStopsAtTheEndAndRewinds)
{
    IDirectSoundBuffer* buffer = pFilled(1, aswTone(3000, 1000.0f, 8000.0f), k2D);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const std::vector<s16> out = aswRender(6000);
    EXPECT_GT(dRms(out, 0, 0, 3000), 5000.0);
    EXPECT_EQ(dRms(out, 0, 3000, 6000), 0.0);
    DWORD status = 0;
    DWORD play = 1;
    DWORD write = 1;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    EXPECT_EQ(play, 0u);
}

std::string g_sLog;

void KeepLog(u32, const char* szText)
{
    g_sLog += szText;
}

// With no memory left for what OpenAL takes from the C library, a playing
// voice queues nothing more and goes silent once its queue has played, said
// once; nothing ends, the looping play stays a play, and the sound comes back
// when memory does. A one-shot play that cannot start is not taken as ended.
TEST_F(LoopbackTest, WithoutMemoryForOpenAlVoicesFallSilentAndComeBack)
{
    IDirectSoundBuffer* looping = pFilled(1, aswTone(8820, 1000.0f, 8000.0f), k2D);
    IDirectSoundBuffer* oneShot = pFilled(1, aswTone(4410, 500.0f, 8000.0f), k3D);
    ASSERT_NE(looping, nullptr);
    ASSERT_NE(oneShot, nullptr);
    ASSERT_EQ(looping->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_GT(dRms(aswRender(4410), 0, 0, 4410), 3000.0);

    g_sLog.clear();
    PLT_fn_vSetLogHook(&KeepLog);
    DS_fn_vRefuseOpenAlMemory(TRUE);
    ASSERT_EQ(oneShot->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(looping->SetVolume(-600), DS_OK);
    // What was queued (at most 20 ms) plays out, then silence.
    const std::vector<s16> starved = aswRender(8820);
    DS_fn_vRefuseOpenAlMemory(FALSE);
    PLT_fn_vSetLogHook(nullptr);
    EXPECT_EQ(dRms(starved, 0, 2205, 8820), 0.0);
    EXPECT_EQ(dRms(starved, 1, 2205, 8820), 0.0);
    const std::size_t said = g_sLog.find("the sound output found no memory for");
    EXPECT_NE(said, std::string::npos) << g_sLog;
    EXPECT_EQ(g_sLog.find("the sound output found no memory for", said + 1), std::string::npos) << g_sLog;
    DWORD status = 0;
    ASSERT_EQ(looping->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    ASSERT_EQ(oneShot->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, DSBSTATUS_PLAYING);

    // Both are heard again: the one-shot from its start, to its end.
    const std::vector<s16> back = aswRender(8820);
    EXPECT_GT(dRms(back, 0, 441, 4410), 3000.0);
    ASSERT_EQ(looping->Stop(), DS_OK);
    aswRender(4410);
    ASSERT_EQ(oneShot->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
}

TEST_F(LoopbackTest, StopKeepsThePositionThatPlayResumesFrom)
{
    std::vector<s16> ramp(8000);
    for (u32 i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<s16>(i);
    IDirectSoundBuffer* buffer = pFilled(1, ramp, k2D);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    aswRender(1500);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    DWORD play = 0;
    DWORD write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 3000u);
    EXPECT_EQ(dRms(aswRender(500), 0, 0, 500), 0.0);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const std::vector<s16> out = aswRender(10);
    EXPECT_EQ(out[0], 1500);
    EXPECT_EQ(out[18], 1509);
}

// A stream writer finds the ring's offset of the next byte the device takes
// from the taken count: whatever moves the write cursor moves the count with
// it, or an overtaken writer goes on at the wrong place and the device plays
// old bytes again.
TEST_F(LoopbackTest, TheTakenCountFollowsTheWriteCursor)
{
    enum class Move { Stop, StopAndPlay, PositionWhilePlaying, PositionWhileStopped, PositionBehind };
    const struct {
        Move eMove;
        const char* szName;
    } cases[] = {
        {Move::Stop, "stop"},
        {Move::StopAndPlay, "stop and play again"},
        {Move::PositionWhilePlaying, "position set ahead while playing"},
        {Move::PositionWhileStopped, "position set while stopped"},
        {Move::PositionBehind, "position set behind the play cursor"},
    };
    std::vector<s16> ramp(8000);
    for (u32 i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<s16>(i);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        IDirectSoundBuffer* buffer = pFilled(1, ramp, k2D);
        ASSERT_NE(buffer, nullptr);
        const u64 ullSize = 2 * ramp.size();
        const auto expectFollows = [&](const char* szWhen) {
            DWORD play = 0;
            DWORD write = 0;
            u64 ullTaken = 0;
            ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
            ASSERT_TRUE(DS_fn_bGetTakenBytes(buffer, &ullTaken));
            EXPECT_EQ(ullTaken % ullSize, write) << szWhen;
        };
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        aswRender(1500);
        expectFollows("playing");
        switch (c.eMove) {
        case Move::Stop:
            ASSERT_EQ(buffer->Stop(), DS_OK);
            break;
        case Move::StopAndPlay:
            ASSERT_EQ(buffer->Stop(), DS_OK);
            ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            break;
        case Move::PositionWhilePlaying:
            ASSERT_EQ(buffer->SetCurrentPosition(12000), DS_OK);
            break;
        case Move::PositionWhileStopped:
            ASSERT_EQ(buffer->Stop(), DS_OK);
            ASSERT_EQ(buffer->SetCurrentPosition(12000), DS_OK);
            ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            break;
        case Move::PositionBehind:
            ASSERT_EQ(buffer->SetCurrentPosition(200), DS_OK);
            break;
        }
        expectFollows("just after the move");
        aswRender(5000);
        expectFollows("played on past the ring's end");
    }
}

TEST_F(LoopbackTest, ABufferContinuedOnAnothersSourceGoesOnWithoutAGapAndLoopsItsOwnRing)
{
    struct Case {
        const char* m_szName;
        DWORD m_ulFlags;
        DWORD m_ulRate;
    };
    // One sine split as a sound with an attack and a loop is: the first
    // buffer holds the attack and runs on into the loop's data, the second
    // holds the loop, whole waves, so that its laps have no seam either.
    constexpr u32 kAttackFrames = 4000;
    constexpr u32 kRunOnFrames = 4000;
    constexpr u32 kLoopFrames = 6000;
    vPlaceListener();
    for (const Case& c : {Case{"flat, pass-through", k2D, kRate}, Case{"placed, resampled", k3D, 22050}}) {
        SCOPED_TRACE(c.m_szName);
        const std::vector<s16> sine = aswTone(kAttackFrames + kLoopFrames, 441.0f, 8000.0f);
        const auto from = sine.begin() + kAttackFrames;
        IDirectSoundBuffer* attack =
            pFilled(1, std::vector<s16>(sine.begin(), from + kRunOnFrames), c.m_ulFlags, c.m_ulRate);
        IDirectSoundBuffer* loop = pFilled(1, std::vector<s16>(from, sine.end()), c.m_ulFlags, c.m_ulRate);
        ASSERT_NE(attack, nullptr);
        ASSERT_NE(loop, nullptr);
        if (c.m_ulFlags & DSBCAPS_CTRL3D)
            for (IDirectSoundBuffer* buffer : {attack, loop}) {
                auto* buffer3D = pQuery<IDirectSound3DBuffer8>(buffer, IID_IDirectSound3DBuffer8);
                ASSERT_EQ(buffer3D->SetPosition(0.0f, 0.0f, 1.0f, DS3D_IMMEDIATE), DS_OK);
            }
        ASSERT_EQ(attack->Play(0, 0, 0), DS_OK);
        // Steps of uneven lengths until the attack is heard past its end.
        std::vector<s16> out;
        DWORD play = 0;
        DWORD write = 0;
        for (u32 step = 0; play < 2 * kAttackFrames; ++step) {
            ASSERT_LT(step, 100u);
            const std::vector<s16> piece = aswRender(441 + step % 7);
            out.insert(out.end(), piece.begin(), piece.end());
            ASSERT_EQ(attack->GetCurrentPosition(&play, &write), DS_OK);
        }
        ASSERT_EQ(DS_fn_hContinueOn(attack, loop, 2 * kAttackFrames, 0, DSBPLAY_LOOPING),
                  DS_OK);
        DWORD status = 0;
        ASSERT_EQ(attack->GetStatus(&status), DS_OK);
        EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
        ASSERT_EQ(loop->GetStatus(&status), DS_OK);
        EXPECT_EQ(status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
        // The play cursor goes on, counted in the loop's ring.
        DWORD loopPlay = 0;
        DWORD loopWrite = 0;
        ASSERT_EQ(loop->GetCurrentPosition(&loopPlay, &loopWrite), DS_OK);
        EXPECT_EQ(loopPlay, play - 2 * kAttackFrames);
        const size_t handed = out.size() / 2;
        // Past a lap of the loop.
        const u32 lap = kLoopFrames * kRate / c.m_ulRate;
        const std::vector<s16> after = aswRender(lap + kRate / 10);
        out.insert(out.end(), after.begin(), after.end());
        const size_t end = out.size() / 2;
        const s32 own = stMeasureStretch(out, end - kRate / 20, end, 0).m_lLargestStep;
        ASSERT_GT(own, 50);
        const StepsAndQuiet figures = stMeasureStretch(out, handed - kRate / 20, end, own);
        // One for the rounding of the mix to 16 bits, half a unit on each frame.
        EXPECT_LE(figures.m_lLargestStep, own + 1) << "the sine's own step " << own;
        EXPECT_LE(figures.m_ulLongestQuiet, 1u);
        ASSERT_EQ(loop->Stop(), DS_OK);
    }
}

// The attack's own end is already queued when the hand-over comes (it holds
// only a few ms more than the attack): the loop still goes on from the
// attack's last frame, with no silence between them. Also a one-shot turned
// into a loop by a second Play after its end was queued.
TEST_F(LoopbackTest, ALateHandOverOrLateLoopGoesOnWithoutAGap)
{
    constexpr u32 kAttackFrames = 4000;
    constexpr u32 kRunOnFrames = 200;  // less than what the device queues ahead
    constexpr u32 kLoopFrames = 6000;
    vPlaceListener();
    for (const bool bHandOver : {true, false})
        for (const DWORD flags : {k2D, k3D}) {
            SCOPED_TRACE(::testing::Message() << (bHandOver ? "hand-over" : "second play looping") << ", "
                                              << (flags == k3D ? "placed" : "flat"));
            const std::vector<s16> sine = aswTone(kAttackFrames + kLoopFrames, 441.0f, 8000.0f);
            const auto from = sine.begin() + kAttackFrames;
            IDirectSoundBuffer* attack = pFilled(
                1, bHandOver ? std::vector<s16>(sine.begin(), from + kRunOnFrames) : aswTone(6000, 441.0f, 8000.0f),
                flags);
            IDirectSoundBuffer* loop = pFilled(1, std::vector<s16>(from, sine.end()), flags);
            ASSERT_NE(attack, nullptr);
            ASSERT_NE(loop, nullptr);
            if (flags == k3D)
                for (IDirectSoundBuffer* buffer : {attack, loop}) {
                    auto* buffer3D = pQuery<IDirectSound3DBuffer8>(buffer, IID_IDirectSound3DBuffer8);
                    ASSERT_EQ(buffer3D->SetPosition(0.0f, 0.0f, 1.0f, DS3D_IMMEDIATE), DS_OK);
                }
            ASSERT_EQ(attack->Play(0, 0, 0), DS_OK);
            const u32 until = bHandOver ? kAttackFrames : 6000 - 150;
            std::vector<s16> out;
            DWORD play = 0;
            DWORD write = 0;
            for (u32 step = 0; play < 2 * until; ++step) {
                ASSERT_LT(step, 200u);
                const std::vector<s16> piece = aswRender(97 + step % 7);
                out.insert(out.end(), piece.begin(), piece.end());
                ASSERT_EQ(attack->GetCurrentPosition(&play, &write), DS_OK);
            }
            if (bHandOver)
                ASSERT_EQ(DS_fn_hContinueOn(attack, loop, 2 * kAttackFrames, 0, DSBPLAY_LOOPING), DS_OK);
            else
                ASSERT_EQ(attack->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            const size_t handed = out.size() / 2;
            const std::vector<s16> after = aswRender(kRate / 5);
            out.insert(out.end(), after.begin(), after.end());
            const size_t end = out.size() / 2;
            const s32 own = stMeasureStretch(out, end - kRate / 20, end, 0).m_lLargestStep;
            ASSERT_GT(own, 50);
            const StepsAndQuiet figures = stMeasureStretch(out, handed - kRate / 100, end, own);
            EXPECT_LE(figures.m_lLargestStep, own + 1) << "the sine's own step " << own;
            EXPECT_LE(figures.m_ulLongestQuiet, 1u) << "frames of silence in a sound that goes on";
            loop->Stop();
            attack->Stop();
        }
}

// A writer that falls behind leaves its voice past the mark; what was heard
// last falls to silence, and goes on falling on the source it is handed to.
TEST_F(LoopbackTest, AFallPastTheWritersMarkGoesOnWhereTheVoiceIsHandedOver)
{
    enum class To { None, WrittenSilence, NotWrittenYet };
    const struct {
        To eTo;
        const char* szName;
    } cases[] = {
        {To::None, "the voice plays on by itself"},
        {To::WrittenSilence, "handed over mid-fall to a ring written with silence"},
        {To::NotWrittenYet, "handed over mid-fall to a ring its writer has not reached"},
    };
    // 441 Hz, whole waves: the last frame before the mark is near a peak.
    constexpr u32 kFrames = 10000;
    constexpr u32 kStart = 9500;
    constexpr u32 kMark = 9925;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        IDirectSoundBuffer* from = pFilled(1, aswTone(kFrames, 441.0f, 8000.0f), k2D);
        IDirectSoundBuffer* to = pFilled(1, std::vector<s16>(kFrames, 0), k2D);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        // One chunk from kStart is queued at once, and in it the first
        // frames past the mark: the rest of the fall is queued later.
        ASSERT_EQ(from->SetCurrentPosition(2 * kStart), DS_OK);
        u64 ullTaken = 0;
        ASSERT_TRUE(DS_fn_bGetTakenBytes(from, &ullTaken));
        ASSERT_TRUE(DS_fn_bSetFilledTo(from, ullTaken + 2 * (kMark - kStart)));
        if (c.eTo == To::NotWrittenYet) {
            ASSERT_TRUE(DS_fn_bSetFilledTo(to, 0));
        }
        ASSERT_EQ(from->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        DWORD play = 0;
        DWORD write = 0;
        ASSERT_EQ(from->GetCurrentPosition(&play, &write), DS_OK);
        ASSERT_GT(write, 2 * kMark);
        if (c.eTo != To::None) {
            ASSERT_EQ(DS_fn_hContinueOn(from, to, write, 0, DSBPLAY_LOOPING), DS_OK);
        }
        const std::vector<s16> out = aswRender(2000);
        const s32 own = stMeasureStretch(out, 0, kMark - kStart - 10, 0).m_lLargestStep;
        ASSERT_GT(own, 200);
        const StepsAndQuiet figures = stMeasureStretch(out, 0, out.size() / 2, own);
        EXPECT_LE(figures.m_lLargestStep, own + 1) << "the sine's own step " << own;
        // Fallen still within the fade and the chunk it began in.
        for (size_t f = 2 * (kMark - kStart) + kRate / 100; f < out.size() / 2; ++f)
            ASSERT_LE(std::abs(out[2 * f]), 1) << "frame " << f;
        ASSERT_EQ(from->Stop(), DS_OK);
        ASSERT_EQ(to->Stop(), DS_OK);
    }
}

TEST_F(LoopbackTest, AHandOverWithACeilingGoesThroughOnlyWhileTheDeviceHasNotTakenPastIt)
{
    // The receiving ring is silent, the handing one a tone: what is heard
    // after the call says whether the hand-over went through.
    IDirectSoundBuffer* from = pFilled(1, aswTone(10000, 441.0f, 8000.0f), k2D);
    IDirectSoundBuffer* to = pFilled(1, std::vector<s16>(10000, 0), k2D);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    ASSERT_EQ(from->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    u64 ullLooked = 0;
    ASSERT_TRUE(DS_fn_bGetTakenBytes(from, &ullLooked));
    // The device takes on after the writer's look.
    (void)aswRender(2000);
    DWORD play = 0;
    DWORD write = 0;
    ASSERT_EQ(from->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(DS_fn_hContinueOnAheadOfDevice(from, to, write, 0, DSBPLAY_LOOPING, ullLooked), S_FALSE);
    DWORD status = 0;
    ASSERT_EQ(to->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    std::vector<s16> out = aswRender(4000);
    s32 lLoudest = 0;
    for (size_t f = out.size() / 2 - 1000; f < out.size() / 2; ++f)
        lLoudest = std::max<s32>(lLoudest, std::abs(out[2 * f]));
    EXPECT_GT(lLoudest, 4000) << "the tone goes on where the hand-over was refused";
    // With a ceiling at the count as it stands, it goes through.
    u64 ullNow = 0;
    ASSERT_TRUE(DS_fn_bGetTakenBytes(from, &ullNow));
    ASSERT_EQ(from->GetCurrentPosition(&play, &write), DS_OK);
    ASSERT_EQ(DS_fn_hContinueOnAheadOfDevice(from, to, write, 0, DSBPLAY_LOOPING, ullNow), DS_OK);
    out = aswRender(4000);
    lLoudest = 0;
    for (size_t f = out.size() / 2 - 1000; f < out.size() / 2; ++f)
        lLoudest = std::max<s32>(lLoudest, std::abs(out[2 * f]));
    EXPECT_LE(lLoudest, 1) << "the silent ring is heard once handed over";
    ASSERT_EQ(to->Stop(), DS_OK);
}

TEST_F(LoopbackTest, ALoopingRingShorterThanAChunkPlaysWithoutASilentRun)
{
    // Rings of a few frames, as a sound's loop may be: a level held on two
    // frames, and one wave of a 1 ms ring, flat and placed.
    struct Case {
        const char* m_szName;
        u32 m_ulFrames;
        DWORD m_ulFlags;
        DWORD m_ulRate;
    };
    vPlaceListener();
    for (const Case& c : {Case{"2 frames, flat", 2, k2D, kRate}, Case{"1 ms, flat", 44, k2D, kRate},
                          Case{"1 ms, placed, resampled", 22, k3D, 22050}}) {
        SCOPED_TRACE(c.m_szName);
        const std::vector<s16> ring = c.m_ulFrames == 2
                                          ? std::vector<s16>(2, 3000)
                                          : aswTone(c.m_ulFrames, static_cast<float>(kRate) / c.m_ulFrames, 8000.0f);
        IDirectSoundBuffer* buffer = pFilled(1, ring, c.m_ulFlags, c.m_ulRate);
        ASSERT_NE(buffer, nullptr);
        if (c.m_ulFlags & DSBCAPS_CTRL3D) {
            auto* buffer3D = pQuery<IDirectSound3DBuffer8>(buffer, IID_IDirectSound3DBuffer8);
            ASSERT_EQ(buffer3D->SetPosition(0.0f, 0.0f, 1.0f, DS3D_IMMEDIATE), DS_OK);
        }
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        std::vector<s16> out;
        for (u32 step = 0; step < 20; ++step) {
            const std::vector<s16> piece = aswRender(441 + step % 7);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        // From 10 ms in, past the start of a placed voice's filter.
        const StepsAndQuiet figures = stMeasureStretch(out, kRate / 100, out.size() / 2, 0);
        EXPECT_LE(figures.m_ulLongestQuiet, 1u);
        // Flat at the device's rate, each frame is the ring's, lap after lap.
        if (!(c.m_ulFlags & DSBCAPS_CTRL3D)) {
            for (size_t f = 0; f < out.size() / 2; ++f)
                ASSERT_NEAR(out[2 * f], ring[f % c.m_ulFrames], 1) << "frame " << f;
        }
        ASSERT_EQ(buffer->Stop(), DS_OK);
    }
}

// A buffer handed a voice takes on its queued chunks and its write cursor
// moves to where they end in its ring: its count of bytes taken follows the
// cursor there and holds those chunks, so that the count modulo the ring is
// the write cursor whatever it plays, and a Stop, which takes back the chunks
// not played, handed ones among them, keeps it so.
TEST_F(LoopbackTest, AHandedOverVoiceKeepsItsNewBuffersCountOnItsWriteCursor)
{
    constexpr u32 kFrames = 10000;
    constexpr u32 kSize = 2 * kFrames;
    const struct {
        const char* szName;
        bool bFromWrite;  // pFrom's write cursor is the offset given, else 0
        DWORD ulToOffset;
    } cases[] = {
        {"the write cursor on the receiver's start", true, 0},
        {"the write cursor on the receiver's middle", true, 2 * 3000},
        {"both rings at the same offsets", false, 0},
    };
    const auto onCursor = [](IDirectSoundBuffer* buffer) {
        DWORD play = 0;
        DWORD write = 0;
        u64 taken = 0;
        if (buffer->GetCurrentPosition(&play, &write) != DS_OK || !DS_fn_bGetTakenBytes(buffer, &taken))
            return std::string("no cursor or count");
        return taken % kSize == write ? std::string()
                                      : "a count of " + std::to_string(taken) + " for the write cursor " +
                                            std::to_string(write);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        IDirectSoundBuffer* from = pFilled(1, aswTone(kFrames, 441.0f, 8000.0f), k2D);
        IDirectSoundBuffer* to = pFilled(1, aswTone(kFrames, 441.0f, 8000.0f), k2D);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        ASSERT_EQ(from->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        aswRender(300);
        DWORD play = 0;
        DWORD write = 0;
        ASSERT_EQ(from->GetCurrentPosition(&play, &write), DS_OK);
        ASSERT_GT(write, play);
        ASSERT_EQ(DS_fn_hContinueOn(from, to, c.bFromWrite ? write : 0, c.ulToOffset, DSBPLAY_LOOPING), DS_OK);
        EXPECT_EQ(onCursor(to), "") << "handed over";
        aswRender(100);
        EXPECT_EQ(onCursor(to), "") << "a handed chunk played";
        ASSERT_EQ(to->Stop(), DS_OK);
        EXPECT_EQ(onCursor(to), "") << "stopped";
        ASSERT_EQ(to->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        aswRender(100);
        EXPECT_EQ(onCursor(to), "") << "played again";
        ASSERT_EQ(to->Stop(), DS_OK);
    }
}

// The receiving buffer need not be fresh: one played and stopped, or moved
// by a set position, has a count and a cursor of its own; a buffer handed a
// voice may hand it back; a smaller ring takes on chunks past its size. In
// every case its count modulo its ring stays its write cursor, through a
// Stop and a play again.
TEST_F(LoopbackTest, AHandedOverVoiceKeepsTheCountOnTheCursorWhateverTheReceiverDidBefore)
{
    constexpr u32 kFrames = 10000;
    const struct {
        const char* szName;
        u32 ulToFrames;      // the receiver's ring
        u32 ulPlayedBefore;  // frames the receiver played, then stopped, before
        DWORD ulSetTo;       // a position the receiver was set to before, or ~0
        bool bBack;          // the voice is handed back to the first buffer
        DWORD ulFlags;
    } cases[] = {
        {"a receiver played and stopped", kFrames, 3700, ~0u, false, DSBPLAY_LOOPING},
        {"a receiver set to a position", kFrames, 0, 2 * 4321, false, DSBPLAY_LOOPING},
        {"handed back", kFrames, 0, ~0u, true, DSBPLAY_LOOPING},
        {"a smaller receiving ring", 700, 0, ~0u, false, DSBPLAY_LOOPING},
        {"a one-shot hand-over", kFrames, 1200, ~0u, false, 0},
    };
    const auto onCursor = [](IDirectSoundBuffer* buffer, u32 ulSize) {
        DWORD play = 0;
        DWORD write = 0;
        u64 taken = 0;
        if (buffer->GetCurrentPosition(&play, &write) != DS_OK || !DS_fn_bGetTakenBytes(buffer, &taken))
            return std::string("no cursor or count");
        return taken % ulSize == write ? std::string()
                                       : "a count of " + std::to_string(taken) + " for the write cursor " +
                                             std::to_string(write);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const u32 kToSize = 2 * c.ulToFrames;
        IDirectSoundBuffer* from = pFilled(1, aswTone(kFrames, 441.0f, 8000.0f), k2D);
        IDirectSoundBuffer* to = pFilled(1, aswTone(c.ulToFrames, 441.0f, 8000.0f), k2D);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        if (c.ulPlayedBefore) {
            ASSERT_EQ(to->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            aswRender(c.ulPlayedBefore);
            ASSERT_EQ(to->Stop(), DS_OK);
        }
        if (c.ulSetTo != ~0u) {
            ASSERT_EQ(to->SetCurrentPosition(c.ulSetTo), DS_OK);
        }
        EXPECT_EQ(onCursor(to, kToSize), "") << "before";
        ASSERT_EQ(from->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        aswRender(300);
        DWORD play = 0;
        DWORD write = 0;
        ASSERT_EQ(from->GetCurrentPosition(&play, &write), DS_OK);
        ASSERT_EQ(DS_fn_hContinueOn(from, to, write, 0, c.ulFlags), DS_OK);
        EXPECT_EQ(onCursor(to, kToSize), "") << "handed over";
        EXPECT_EQ(onCursor(from, 2 * kFrames), "") << "the giver";
        aswRender(100);
        EXPECT_EQ(onCursor(to, kToSize), "") << "a handed chunk played";
        IDirectSoundBuffer* last = to;
        u32 ulLastSize = kToSize;
        if (c.bBack) {
            ASSERT_EQ(to->GetCurrentPosition(&play, &write), DS_OK);
            ASSERT_EQ(DS_fn_hContinueOn(to, from, write, write, c.ulFlags), DS_OK);
            last = from;
            ulLastSize = 2 * kFrames;
            EXPECT_EQ(onCursor(from, ulLastSize), "") << "handed back";
            aswRender(100);
        }
        ASSERT_EQ(last->Stop(), DS_OK);
        EXPECT_EQ(onCursor(last, ulLastSize), "") << "stopped";
        ASSERT_EQ(last->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        aswRender(100);
        EXPECT_EQ(onCursor(last, ulLastSize), "") << "played again";
        ASSERT_EQ(last->Stop(), DS_OK);
    }
}

// A refused hand-over changes nothing: the first buffer plays on where it
// was, the second stays as it was.
TEST_F(LoopbackTest, AContinuationThatCannotBeIsRefusedAndChangesNothing)
{
    constexpr DWORD kBytes = 8820;
    struct Case {
        const char* m_szName;
        HRESULT m_hExpected;
        WORD m_uwToChannels;
        DWORD m_ulToRate;
        DWORD m_ulToFlags;
        DWORD m_ulFromOffset;
        DWORD m_ulToOffset;
        bool m_bFromPlays;
        bool m_bToPlays;
        bool m_bToLost;
    };
    const Case cases[] = {
        {"the first does not play", DSERR_INVALIDCALL, 1, kRate, k2D, 0, 0, false, false, false},
        {"the second plays", DSERR_INVALIDCALL, 1, kRate, k2D, 0, 0, true, true, false},
        {"another rate", DSERR_INVALIDPARAM, 1, 22050, k2D, 0, 0, true, false, false},
        {"other channels", DSERR_INVALIDPARAM, 2, kRate, k2D, 0, 0, true, false, false},
        {"3D control on one", DSERR_INVALIDPARAM, 1, kRate, k3D, 0, 0, true, false, false},
        {"first offset within a frame", DSERR_INVALIDPARAM, 1, kRate, k2D, 3, 0, true, false, false},
        {"first offset past its ring", DSERR_INVALIDPARAM, 1, kRate, k2D, kBytes + 2, 0, true, false, false},
        {"second offset at its ring's end", DSERR_INVALIDPARAM, 1, kRate, k2D, 0, kBytes, true, false, false},
        {"the second lost", DSERR_BUFFERLOST, 1, kRate, k2D, 0, 0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        IDirectSoundBuffer* from = pFilled(1, aswTone(kBytes / 2, 441.0f, 8000.0f), k2D);
        IDirectSoundBuffer* to = pBuffer(c.m_uwToChannels, c.m_ulToRate, kBytes, c.m_ulToFlags);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        if (c.m_bFromPlays) {
            ASSERT_EQ(from->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        }
        if (c.m_bToPlays) {
            ASSERT_EQ(to->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        }
        if (c.m_bToLost) {
            ASSERT_TRUE(DS_fn_bLoseBuffer(to));
        }
        aswRender(1000);
        EXPECT_EQ(DS_fn_hContinueOn(from, to, c.m_ulFromOffset, c.m_ulToOffset, DSBPLAY_LOOPING), c.m_hExpected);
        DWORD play = 0;
        DWORD write = 0;
        ASSERT_EQ(from->GetCurrentPosition(&play, &write), DS_OK);
        EXPECT_EQ(play, c.m_bFromPlays ? 2000u : 0u);
        DWORD status = 0;
        ASSERT_EQ(from->GetStatus(&status), DS_OK);
        EXPECT_EQ((status & DSBSTATUS_PLAYING) != 0, c.m_bFromPlays);
        ASSERT_EQ(to->GetStatus(&status), DS_OK);
        EXPECT_EQ((status & DSBSTATUS_PLAYING) != 0, c.m_bToPlays);
        ASSERT_EQ(from->Stop(), DS_OK);
        ASSERT_EQ(to->Stop(), DS_OK);
    }
    IDirectSoundBuffer* one = pFilled(1, aswTone(kBytes / 2, 441.0f, 8000.0f), k2D);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(DS_fn_hContinueOn(one, one, 0, 0, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(DS_fn_hContinueOn(one, nullptr, 0, 0, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(DS_fn_hContinueOn(m_pPrimary, one, 0, 0, 0), DSERR_INVALIDPARAM);
}

// Levels of a 2D buffer on a mono 1 kHz tone: each channel's gain against the
// tone, sample by sample, and the zero crossings against the tone's own.
struct LevelCase {
    const char* m_szName;
    LONG m_lVolume;
    LONG m_lPan;
    DWORD m_ulFrequency;
    double m_dLeftGain;  // negative: not checked sample by sample
    double m_dRightGain;
    u32 m_ulCrossingFactor;
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.m_szName;
}

class LevelTest : public LoopbackTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, ReachesTheOutputAsSet)
{
    const LevelCase& c = GetParam();
    const std::vector<s16> tone = aswTone(kRate, 1000.0f, 16000.0f);
    IDirectSoundBuffer* buffer = pFilled(1, tone, k2D);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->SetVolume(c.m_lVolume), DS_OK);
    ASSERT_EQ(buffer->SetPan(c.m_lPan), DS_OK);
    ASSERT_EQ(buffer->SetFrequency(c.m_ulFrequency), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    constexpr u32 kFrames = 4410;
    const std::vector<s16> out = aswRender(kFrames);
    if (c.m_dLeftGain >= 0.0) {
        for (u32 i = 0; i < kFrames; ++i) {
            ASSERT_NEAR(out[2 * i], tone[i] * c.m_dLeftGain, 1.0) << "left " << i;
            ASSERT_NEAR(out[2 * i + 1], tone[i] * c.m_dRightGain, 1.0) << "right " << i;
        }
    }
    const std::vector<s16> toneStereo = [&] {
        std::vector<s16> s(2 * kFrames);
        for (u32 i = 0; i < kFrames; ++i)
            s[2 * i] = tone[i];
        return s;
    }();
    const u32 expected = ulZeroCrossings(toneStereo, 0, 0, kFrames) * c.m_ulCrossingFactor;
    EXPECT_NEAR(ulZeroCrossings(out, 0, 0, kFrames), expected, 2u);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTest,
                         ::testing::Values(LevelCase{"HalfVolume", -602, 0, kRate, 0.5, 0.5, 1},
                                           LevelCase{"Silent", DSBVOLUME_MIN, 0, kRate, 0.0, 0.0, 0},
                                           LevelCase{"PanLeft", 0, DSBPAN_LEFT, kRate, 1.0, 0.0, 1},
                                           LevelCase{"HalfRight", 0, 602, kRate, 0.5, 1.0, 1},
                                           LevelCase{"Centre", 0, 0, kRate, 1.0, 1.0, 1},
                                           LevelCase{"DoubleFrequency", 0, 0, 2 * kRate, -1.0, -1.0, 2},
                                           // played faster, the queue still outlasts each slice
                                           LevelCase{"ThreefoldFrequency", 0, 0, 3 * kRate, -1.0, -1.0, 3}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.m_szName; });

class ThreeDTest : public LoopbackTest {
protected:
    // A looping mono 1 kHz tone on a 3D buffer, without distance attenuation.
    IDirectSound3DBuffer8* p3DTone(IDirectSoundBuffer** ppBuffer = nullptr)
    {
        vPlaceListener();
        IDirectSoundBuffer* buffer = pFilled(1, aswTone(kRate, 1000.0f, 16000.0f), k3D);
        if (!buffer)
            return nullptr;
        auto* buffer3D = pQuery<IDirectSound3DBuffer8>(buffer, IID_IDirectSound3DBuffer8);
        EXPECT_EQ(buffer3D->SetMinDistance(1.0e9f, DS3D_IMMEDIATE), DS_OK);
        EXPECT_EQ(buffer3D->SetMaxDistance(1.0e9f, DS3D_IMMEDIATE), DS_OK);
        if (ppBuffer)
            *ppBuffer = buffer;
        return buffer3D;
    }

    // The tone playing at (1, 0, 0), on the listener's right.
    IDirectSound3DBuffer8* pToneOnTheRight()
    {
        IDirectSoundBuffer* buffer = nullptr;
        IDirectSound3DBuffer8* buffer3D = p3DTone(&buffer);
        if (!buffer3D)
            return nullptr;
        EXPECT_EQ(buffer3D->SetPosition(1.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
        EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        return buffer3D;
    }

    // 100 ms, after 10 ms for a change to settle: is that channel clearly louder?
    static void vExpectLouder(u32 ulChannel)
    {
        aswRender(441);
        const std::vector<s16> out = aswRender(4410);
        EXPECT_GT(dRms(out, ulChannel, 0, 4410), 1.5 * dRms(out, 1 - ulChannel, 0, 4410));
    }
};

TEST_F(ThreeDTest, SourceOnTheRightIsLouderOnTheRightAndDisabledIsCentred)
{
    IDirectSound3DBuffer8* buffer3D = pToneOnTheRight();
    ASSERT_NE(buffer3D, nullptr);
    vExpectLouder(1);

    ASSERT_EQ(buffer3D->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE), DS_OK);
    aswRender(441);
    const std::vector<s16> out = aswRender(4410);
    const double left = dRms(out, 0, 0, 4410);
    EXPECT_GT(left, 1000.0);
    EXPECT_NEAR(dRms(out, 1, 0, 4410), left, left * 0.01);
}

TEST_F(ThreeDTest, SourceApproachingAtATenthOfTheSpeedOfSoundIsRaised)
{
    IDirectSoundBuffer* buffer = nullptr;
    IDirectSound3DBuffer8* buffer3D = p3DTone(&buffer);
    ASSERT_NE(buffer3D, nullptr);
    ASSERT_EQ(buffer3D->SetPosition(0.0f, 0.0f, 10.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(buffer3D->SetVelocity(0.0f, 0.0f, -34.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const std::vector<s16> out = aswRender(kRate);
    const double ratio = ulZeroCrossings(out, 0, 0, kRate) / 2000.0;
    EXPECT_NEAR(ratio, 340.0 / 306.0, 340.0 / 306.0 * 0.005);
}

TEST_F(ThreeDTest, DeferredPositionIsHeardOnlyAfterTheCommit)
{
    IDirectSound3DBuffer8* buffer3D = pToneOnTheRight();
    ASSERT_NE(buffer3D, nullptr);
    ASSERT_EQ(buffer3D->SetPosition(-1.0f, 0.0f, 0.0f, DS3D_DEFERRED), DS_OK);
    vExpectLouder(1);
    ASSERT_EQ(m_pListener->CommitDeferredSettings(), DS_OK);
    vExpectLouder(0);
}

TEST_F(ThreeDTest, DeferredListenerTurnIsHeardOnlyAfterTheCommit)
{
    ASSERT_NE(pToneOnTheRight(), nullptr);
    // Turned round: the source on +x is now on the listener's left.
    DS3DLISTENER turned = {};
    turned.dwSize = sizeof turned;
    turned.vOrientFront = {0.0f, 0.0f, -1.0f};
    turned.vOrientTop = {0.0f, 1.0f, 0.0f};
    turned.flDistanceFactor = 1.0f;
    turned.flRolloffFactor = 1.0f;
    turned.flDopplerFactor = 1.0f;
    ASSERT_EQ(m_pListener->SetAllParameters(&turned, DS3D_DEFERRED), DS_OK);
    vExpectLouder(1);
    ASSERT_EQ(m_pListener->CommitDeferredSettings(), DS_OK);
    vExpectLouder(0);
}

}  // namespace
}  // namespace DSoundTest
