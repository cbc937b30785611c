/*
 * Exercises handle-based hardware voices end to end, from creation through budget, pause, stop and
 * unload, by listening to rendered output instead of trusting the return values alone. Each test
 * builds a sine sample in memory, starts flat voices panned fully left or right, lets the renderer
 * update, then pulls frames from the loopback device and compares the peak of each side. Rendering
 * moves playback forward, so the order of calls matters: an update puts waiting voices into play,
 * and a looping voice that is dropped, paused or stopped must have its fade rendered and then
 * ended by the mixer step before silence can be expected.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include "rd_renderer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using rd_test::RendererFixture;

constexpr u32 kRate = 44100;
constexpr u32 kFrames = 4410;  // 44 whole periods of 441 Hz: loops without a seam
constexpr u32 kNoBudget = 0xFFFFFFFFu;

struct Level {
    s32 m_lLeft = 0;
    s32 m_lRight = 0;
};

// Hardware voices of the mixer manager over samples loaded by the renderer,
// on the loopback device. Voices are flat and panned hard to one side, so
// each side of the output tells which voice sounds.
class RD_VoiceHandles : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
    }
    // GoogleTest runs this even when the assertion in SetUp fails. Voices go first because they
    // play from the samples unloaded next, and the base fixture goes last because both steps still
    // use what it set up.
    void TearDown() override
    {
        RD_fn_vDestroyVoices();
        for (_tdstBlockResourceMem* pRes : m_Loaded)
            RD_fn_vUnloadResource(pRes, 0);
        RendererFixture::TearDown();
    }

    // A mono 441 Hz sample loaded for hardware play, with that voice budget
    // (kNoBudget: none); its resource entry.
    s32 Load(u32 ulBudget, bool bLoops)
    {
        std::vector<s16> frames(kFrames);
        for (u32 i = 0; i < kFrames; ++i)
            frames[i] = static_cast<s16>(8000 * std::sin(2.0 * 3.14159265358979323846 * 441.0 * i / kRate));
        // The count of loaded samples keeps keys distinct within a test: 0x30000200 for the first,
        // 0x30000201 for the second.
        const u32 ulKey = 0x30000200 + static_cast<u32>(m_Loaded.size());
        const std::string bytes(reinterpret_cast<const char*>(frames.data()), 2 * kFrames);
        const u32 ulData = m_UpperHalf.AddSoundData(ulKey, bytes);
        _tdstBlockResourceDisk stDisk = {};
        // Writes one 32-bit value at a byte offset of the zeroed disk record, so offsets not
        // listed below stay zero. The length goes in one of two places: a sample that plays once
        // has 4410 frames at 80 and 8820 bytes at 84, with 88 and 92 zero, while a looping one has
        // the same two numbers at 88 and 92, with 80 and 84 zero.
        auto set = [&](u32 ulOffset, u32 ulValue) {
            std::memcpy(reinterpret_cast<u8*>(&stDisk) + ulOffset, &ulValue, 4);
        };
        set(0, 0x00030001);
        set(4, SND_C_ulResourceSample);
        set(28, ulKey);
        set(32, 1);  // panned
        set(36, 1);  // reverb send
        set(52, bLoops ? 1 : 0);
        set(68, 1);
        set(72, kRate);
        set(76, 2 * kRate);
        set(84, bLoops ? 0 : 2 * kFrames);  // a looping one is all loop
        set(88, bLoops ? kFrames : 0);
        set(92, bLoops ? 2 * kFrames : 0);
        set(80, bLoops ? 0 : kFrames);
        set(112, SND_C_ulSampleMode2D);
        set(124, ulBudget);
        const u32 ulEntry = m_Blocks.AddResource({});
        _tdstBlockResourceMem* pRes = m_Blocks.GetResource(ulEntry);
        RD_fn_vLoadResource(&stDisk, pRes, ulData);
        pRes->m_ulLoaded = 1;
        m_Loaded.push_back(pRes);
        return static_cast<s32>(ulEntry);
    }
    // Pan 0 is heard on the left only and 128 on the right only, which is what lets two voices be
    // told apart.
    static _SoundParam Flat(u8 ucPan)
    {
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = ucPan;
        stParams.m_ulFlags = SND_C_ulParamNoPosition;
        return stParams;
    }
    // The loudest sample of each side over that many frames.
    static Level Heard(u32 ulFrames = kFrames)
    {
        // Output is interleaved stereo, left then right, hence two values per frame. Each call
        // continues where the last one stopped, so a default call uses up 0.1 s of sound.
        std::vector<s16> out(2 * ulFrames);
        EXPECT_EQ(DS_fn_lRenderLoopback(ulFrames, out.data()), static_cast<s32>(ulFrames));
        Level stLevel;
        for (size_t i = 0; i < out.size(); i += 2) {
            stLevel.m_lLeft = std::max(stLevel.m_lLeft, std::abs(static_cast<s32>(out[i])));
            stLevel.m_lRight = std::max(stLevel.m_lRight, std::abs(static_cast<s32>(out[i + 1])));
        }
        return stLevel;
    }
    s32 Play(s32 lSample, u8 ucPan, s32 lPriority)
    {
        const _SoundParam stParams = Flat(ucPan);
        return RD_fn_hCreateHardwareVoice(lSample, &stParams, lPriority, nullptr);
    }

    // Entries that TearDown unloads; a test that unloads them itself must empty this list.
    std::vector<_tdstBlockResourceMem*> m_Loaded;
};

// Half the sine's peak of 8000, leaving a margin for small level changes while still ruling out
// silence.
constexpr s32 kLoud = 4000;

TEST_F(RD_VoiceHandles, ABudgetOfOneLetsTheHigherPriorityLoopSoundAndTheOtherComesBack)
{
    const s32 lSample = Load(1, true);
    const s32 hLeft = Play(lSample, 0, 5);
    ASSERT_GT(hLeft, 0);
    ASSERT_NE(RD_fn_pstGetHardwareVoice(hLeft), nullptr);
    EXPECT_EQ(RD_fn_pstGetHardwareVoice(hLeft)->m_ulManaged, 1u);
    EXPECT_EQ(Heard().m_lLeft, 0);  // waiting for the budget pass
    EXPECT_EQ(RD_fn_fGetHardwareVoiceTime(hLeft), -1.0f);

    // The first voice of a sample starts at the renderer's update.
    m_pRenderer->Update();
    Level stLevel = Heard();
    EXPECT_GT(stLevel.m_lLeft, kLoud);
    EXPECT_EQ(stLevel.m_lRight, 0);

    // Priority 10 beats the 5 of the left voice, and the budget of 1 leaves room for only one of
    // them.
    const s32 hRight = Play(lSample, 128, 10);
    ASSERT_GT(hRight, 0);
    m_pRenderer->Update();
    // The dropped voice fades out first (the mixer step ends its fade).
    Heard(kRate / 20);
    RD_fn_vSwitchToLoop();
    stLevel = Heard();
    EXPECT_EQ(stLevel.m_lLeft, 0);
    EXPECT_GT(stLevel.m_lRight, kLoud);
    EXPECT_EQ(RD_fn_bPollHardwareVoice(hLeft), 1);  // dropped, not ended: it loops

    // The handle is gone at once, although the sound behind it still has a fade to play. The next
    // update gives the freed place to the waiting left voice.
    RD_fn_vStopHardwareVoice(hRight);
    EXPECT_EQ(RD_fn_pstGetHardwareVoice(hRight), nullptr);
    EXPECT_EQ(RD_fn_bPollHardwareVoice(hRight), 0);
    m_pRenderer->Update();
    // So is the stopped one's.
    Heard(kRate / 20);
    RD_fn_vSwitchToLoop();
    stLevel = Heard();
    EXPECT_GT(stLevel.m_lLeft, kLoud);
    EXPECT_EQ(stLevel.m_lRight, 0);
}

TEST_F(RD_VoiceHandles, AVoiceThatPlaysOnceDroppedByTheBudgetHasEnded)
{
    const s32 lSample = Load(1, false);
    const s32 hLeft = Play(lSample, 0, 5);
    m_pRenderer->Update();
    // This renders all 4410 frames of the sample, so the left voice has no sound left and, unlike
    // in the looping test, no fade needs rendering before the left side is checked for silence.
    EXPECT_GT(Heard().m_lLeft, kLoud);
    const s32 hRight = Play(lSample, 128, 10);
    m_pRenderer->Update();
    const _SoundParam stParams = Flat(0);
    EXPECT_EQ(RD_fn_bSetHardwareVoiceParams(hLeft, &stParams), 0);
    EXPECT_EQ(RD_fn_pstGetHardwareVoice(hLeft), nullptr);
    EXPECT_EQ(RD_fn_bPollHardwareVoice(hRight), 1);
    const Level stLevel = Heard();
    EXPECT_EQ(stLevel.m_lLeft, 0);
    EXPECT_GT(stLevel.m_lRight, kLoud);
}

TEST_F(RD_VoiceHandles, ASampleWithoutBudgetGetsARendererVoiceAtOnceUntilItEnds)
{
    const s32 lSample = Load(kNoBudget, false);
    const _SoundParam stParams = Flat(0);
    // Creation answers -1 for null parameters, for an entry number far past the loaded ones and
    // for a resource of the silence type.
    EXPECT_EQ(RD_fn_hCreateHardwareVoice(lSample, nullptr, 0, nullptr), -1);
    EXPECT_EQ(RD_fn_hCreateHardwareVoice(lSample + 1000, &stParams, 0, nullptr), -1);
    const s32 lSilence = static_cast<s32>(m_Blocks.AddResource({SND_C_ulResourceSilence, 1, 1, {}}));
    EXPECT_EQ(RD_fn_hCreateHardwareVoice(lSilence, &stParams, 0, nullptr), -1);

    const s32 hVoice = Play(lSample, 0, 0);
    ASSERT_GT(hVoice, 0);
    const RD_st_VoiceHandle* pHandle = RD_fn_pstGetHardwareVoice(hVoice);
    ASSERT_NE(pHandle, nullptr);
    EXPECT_EQ(pHandle->m_ulManaged, 0u);
    ASSERT_NE(RD_fn_pstGetVoice(pHandle->m_lVoice), nullptr);
    // Without a budget the renderer voice exists before any update, but it is only prepared, not
    // yet playing.
    EXPECT_EQ(RD_fn_pstGetVoice(pHandle->m_lVoice)->m_ulState, RD_C_ulVoicePrepared);
    m_pRenderer->Update();
    EXPECT_GT(Heard().m_lLeft, kLoud);  // the whole sound
    EXPECT_EQ(Heard().m_lLeft, 0);
    EXPECT_EQ(RD_fn_bPollHardwareVoice(hVoice), 0);
    EXPECT_EQ(RD_fn_pstGetHardwareVoice(hVoice), nullptr);
    EXPECT_EQ(RD_fn_fGetHardwareVoiceTime(hVoice), -1.0f);
}

TEST_F(RD_VoiceHandles, PauseReachesAManagedVoiceWaitingOrPlaying)
{
    // A budget of 2 for a single voice means that silence here can come only from the pause, not
    // from the budget.
    const s32 lSample = Load(2, true);
    const s32 hVoice = Play(lSample, 0, 0);
    RD_fn_vPauseHardwareVoice(hVoice);
    m_pRenderer->Update();
    EXPECT_EQ(Heard().m_lLeft, 0);  // a paused voice is not started
    RD_fn_vResumeHardwareVoice(hVoice);
    m_pRenderer->Update();
    EXPECT_GT(Heard(kFrames / 2).m_lLeft, kLoud);

    RD_fn_vPauseHardwareVoice(hVoice);
    const f32 fPaused = RD_fn_fGetHardwareVoiceTime(hVoice);
    // Half of 4410 frames is 2205, which at 44100 Hz is 0.05 s of play.
    EXPECT_NEAR(fPaused, 0.05f, 0.011f);
    // Its fade is heard, then the mixer step ends it: silence.
    Heard(kRate / 20);
    RD_fn_vSwitchToLoop();
    EXPECT_EQ(Heard().m_lLeft, 0);
    // Exact equality is intended: the position is frozen at the pause, and the fade rendered since
    // then does not count.
    EXPECT_EQ(RD_fn_fGetHardwareVoiceTime(hVoice), fPaused);
    EXPECT_EQ(RD_fn_bPollHardwareVoice(hVoice), 1);
    // No update is needed this time, since the voice had already been started; the earlier resume
    // needed one to start it.
    RD_fn_vResumeHardwareVoice(hVoice);
    EXPECT_GT(Heard().m_lLeft, kLoud);
}

TEST_F(RD_VoiceHandles, UnloadingASampleEndsItsVoicesWhoseHandlesThenFindNothing)
{
    const s32 lManaged = Load(2, true);
    const s32 lDirect = Load(kNoBudget, true);
    const s32 hManaged = Play(lManaged, 0, 0);
    const s32 hDirect = Play(lDirect, 128, 0);
    m_pRenderer->Update();
    Level stLevel = Heard();
    EXPECT_GT(stLevel.m_lLeft, kLoud);
    EXPECT_GT(stLevel.m_lRight, kLoud);

    for (s32 lSample : {lManaged, lDirect})
        RD_fn_vUnloadResource(m_Blocks.GetResource(static_cast<u32>(lSample)), 0);
    // Their stop fades are heard to their end first (the mixer step ends them).
    Heard(kRate / 20);
    RD_fn_vSwitchToLoop();
    stLevel = Heard();
    EXPECT_EQ(stLevel.m_lLeft, 0);
    EXPECT_EQ(stLevel.m_lRight, 0);
    // Stale handles must be harmless: pause and resume do nothing, and the queries answer -1, 0
    // and null for the managed and the direct voice alike.
    for (s32 hVoice : {hManaged, hDirect}) {
        RD_fn_vPauseHardwareVoice(hVoice);
        RD_fn_vResumeHardwareVoice(hVoice);
        EXPECT_EQ(RD_fn_fGetHardwareVoiceTime(hVoice), -1.0f);
        EXPECT_EQ(RD_fn_bPollHardwareVoice(hVoice), 0);
        EXPECT_EQ(RD_fn_pstGetHardwareVoice(hVoice), nullptr);
    }
    m_pRenderer->Update();
    // Both samples are already unloaded, so the list is emptied to stop TearDown from unloading
    // them a second time.
    m_Loaded.clear();
}

}  // namespace
