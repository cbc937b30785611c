// The renderer's mixer thread on the headless device, mixing on its own
// 10 ms clock, while game threads play, move, fade and stop voices under the
// sound lock, under ThreadSanitizer.
#include "ExternLibs/Vusk/snd_resource_fixture.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_composite_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_deferred_calls.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace snd_resource_test;

class RD_MixerThreadUnderThreads : public ResourceFixture {
protected:
    void SetUp() override
    {
        // The device's output library would probe the desktop's sound server
        // first, whose own threads the sanitizer cannot see into: this test
        // is about the mixer's.
        setenv("ALSOFT_DRIVERS", "null", 1);
        ResourceFixture::SetUp();
    }

    DS_te_DeviceKind DeviceKind() const override { return DS_te_DeviceKind::Headless; }

    // Two seconds of sound mixed in software, its bytes all `fill`: every
    // voice outlives a few of the mixer's steps.
    SNDObjectHandle MixedSample(u8 fill)
    {
        constexpr u32 kBytes = 2 * 2 * 44100;
        const u32 ulData = 0x30000E00 | fill;
        Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, Bytes(kBytes, fill)));
        return LoadResource(Mixed(HardwareSample(0x600 | fill, ulData, kBytes)));
    }

    // The fixture holds the tool lock and a still clock so that its tests
    // step the mixer themselves; here the mixer thread takes the lock on its
    // own and mixes as the real clock goes.
    void FreeTheMixer()
    {
        Trov::SetPerformanceCounter(nullptr, 0);
        while (m_ulToolLocks > 0) {
            QuitCriticalSectionTool();
            --m_ulToolLocks;
        }
    }
};

TEST_F(RD_MixerThreadUnderThreads, VoicesPlayMoveFadeAndStopWhileTheMixerThreadMixes)
{
    const SNDObjectHandle hSample = MixedSample(0x11);
    ASSERT_NE(hSample.GetObject(), nullptr);
    FreeTheMixer();

    std::atomic<u32> ulPlayed{0};
    auto game = [&](u32 ulSeed) {
        for (u32 i = 0; i < 150; ++i) {
            SND_cl_SoundLockGuard lock;
            _SoundParam stParams = Flat();
            stParams.m_ucPan = static_cast<u8>((ulSeed * 37 + i) % 129);
            const s32 lVoice = SND_fn_lPlayResource(hSample.GetId(), 0, &stParams, 0, 0, nullptr, nullptr);
            if (lVoice == SND_C_lNoResVoice)
                continue;
            ++ulPlayed;
            // Moved across the field and faded down, a step at a time.
            for (u32 ulStep = 1; ulStep <= 4; ++ulStep) {
                stParams.m_ucPan = static_cast<u8>((stParams.m_ucPan + 32) % 129);
                stParams.m_rVolume = -static_cast<SndReal>(ulStep * 6) * 65536;
                SND_fn_lUpdateResourceVoice(lVoice, &stParams, nullptr, nullptr);
            }
            if (i % 3 != 0)
                SND_fn_vStopResourceVoice(lVoice);
        }
    };
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 3; ++t)
        threads.emplace_back(game, t);
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(ulPlayed.load(), 0u);

    // One voice left to play stays a voice of the mixer while its thread
    // steps over it (twenty of its 10 ms periods).
    s32 lVoice = SND_C_lNoResVoice;
    {
        SND_cl_SoundLockGuard lock;
        for (s32 l = 0; l < static_cast<s32>(SND_C_ulResVoiceCount); ++l)
            SND_fn_vStopResourceVoice(l);
        _SoundParam stParams = Flat();
        lVoice = SND_fn_lPlayResource(hSample.GetId(), 0, &stParams, 0, 0, nullptr, nullptr);
    }
    ASSERT_NE(lVoice, SND_C_lNoResVoice);
    for (u32 i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SND_cl_SoundLockGuard lock;
        EXPECT_GE(SND_fn_fGetResourceVoiceTime(lVoice), 0.0f);
    }
    SND_cl_SoundLockGuard lock;
    SND_fn_vStopResourceVoice(lVoice);
}

// Handles copied, assigned and released by game threads, outside the sound
// lock and inside it (where each enter only counts), while the mixer thread
// plays a voice of the same resource: every count comes back.
TEST_F(RD_MixerThreadUnderThreads, HandlesAreCopiedAndReleasedOnSeveralThreadsWhileTheMixerThreadMixes)
{
    const SNDObjectHandle hSample = MixedSample(0x12);
    ASSERT_NE(hSample.GetObject(), nullptr);
    FreeTheMixer();
    auto references = [&] {
        SND_cl_SoundLockGuard lock;
        return SND_fn_pGetObjectManager()->GetRefCount(hSample.GetId());
    };
    s32 lVoice = SND_C_lNoResVoice;
    {
        SND_cl_SoundLockGuard lock;
        _SoundParam stParams = Flat();
        lVoice = SND_fn_lPlayResource(hSample.GetId(), 0, &stParams, 0, 0, nullptr, nullptr);
    }
    ASSERT_NE(lVoice, SND_C_lNoResVoice);
    const u32 ulBefore = references();

    std::atomic<u32> ulLeftLocked{0};
    auto game = [&](u32 ulSeed) {
        for (u32 i = 0; i < 2000; ++i) {
            SNDObjectHandle hCopy(hSample);
            SNDObjectHandle hAssigned;
            hAssigned = hCopy;
            if ((i + ulSeed) % 2 == 0) {
                SND_cl_SoundLockGuard lock;
                SNDObjectHandle hInside(hAssigned);
                hInside.Assign(hCopy);
                hInside.Release();
            }
            hAssigned.Release();
        }
        ulLeftLocked += SND_fn_ulGetSoundLockDepth();
    };
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 4; ++t)
        threads.emplace_back(game, t);
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(ulLeftLocked.load(), 0u);
    EXPECT_EQ(references(), ulBefore);
    EXPECT_NE(hSample.GetObject(), nullptr);
    SND_cl_SoundLockGuard lock;
    SND_fn_vStopResourceVoice(lVoice);
}

// A looping voice of 4 ms on a stream buffer: the mixer thread refills it
// under the tool lock and reopens its data on every lap, while a game thread
// runs the sound task's update, which takes the tool lock inside the sound
// lock. Neither waits for the other: the update goes through, the mixer never
// waited for the sound lock, and the voice still plays.
TEST_F(RD_MixerThreadUnderThreads, AShortLoopRefilledByTheMixerWhileTheSoundTaskUpdatesDoesNotDeadlock)
{
    constexpr u32 kFrames = 176;  // 4 ms at 44.1 kHz
    constexpr u32 ulData = 0x30000E40;
    std::vector<s16> sine(kFrames);
    for (u32 f = 0; f < kFrames; ++f)
        sine[f] = static_cast<s16>(std::lrint(8000.0 * std::sin(2.0 * M_PI * f / kFrames)));
    Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::WritePcm16(sine)));
    // Mixed by the sound engine onto a stream buffer (its reverb word asks
    // for the device's buffers), looping whole: no attack part.
    KovaTools::SoundResource sample = Mixed(HardwareSample(0x640, ulData, 2 * kFrames));
    sample.words.insert(sample.words.end(),
                        {{52u, 1u}, {80u, 0u}, {84u, 0u}, {88u, kFrames}, {92u, 2 * kFrames}});
    const SNDObjectHandle hLoop = LoadResource(sample);
    ASSERT_NE(hLoop.GetObject(), nullptr);
    ASSERT_NE(SND_fn_ulResourceWord(Block(hLoop), SND_C_ulSampleLoopsOffset), 0u);
    FreeTheMixer();
    const u32 ulFaults = SND_fn_ulGetLockOrderFaults();
    s32 lVoice = SND_C_lNoResVoice;
    {
        SND_cl_SoundLockGuard lock;
        _SoundParam stParams = Flat();
        lVoice = SND_fn_lPlayResource(hLoop.GetId(), 0, &stParams, 0, 0, nullptr, nullptr);
    }
    ASSERT_NE(lVoice, SND_C_lNoResVoice);

    std::promise<void> updated;
    std::thread task([&] {
        for (u32 i = 0; i < 300; ++i) {
            SND_cl_SoundLockGuard lock;
            // Work of its own under the sound lock first, as the task's
            // update does before it reaches the mixer's.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            SND_fn_vSynchroResourceLayer();
        }
        updated.set_value();
    });
    // Bounded: deadlocked threads can only be left behind.
    if (updated.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "the sound task's update and the mixer thread wait for each other's lock\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    task.join();
    EXPECT_EQ(SND_fn_ulGetLockOrderFaults(), ulFaults) << "the mixer waited for the sound lock";
    SND_cl_SoundLockGuard lock;
    EXPECT_GE(SND_fn_fGetResourceVoiceTime(lVoice), 0.0f) << "the loop plays on";
    SND_fn_vStopResourceVoice(lVoice);
}

// Calls put off in the mix step (a theme's next part, its player) run with
// both locks held, sound then tool: by the mixer thread when it finds the
// sound lock free, or by the sound task's tool update, which a game thread
// runs here under the sound lock meanwhile. Every call runs once, with both
// locks, and no thread waits for the sound lock under the tool lock alone;
// a thread holding the tool lock alone changes references on more entries
// than any fixed count of slots while the task holds the sound lock.
TEST_F(RD_MixerThreadUnderThreads, PutOffCallsAndReferencesMeetTheSoundTaskInTheLockOrder)
{
    constexpr u32 kEntries = 150;
    std::vector<int> objects(kEntries);
    std::vector<u32> entries;
    for (int& iObject : objects)
        entries.push_back(SND_fn_ulRegisterMemoryObject(&iObject, SND_C_ulTagNotOwned));
    FreeTheMixer();
    const u32 ulFaults = SND_fn_ulGetLockOrderFaults();
    static std::atomic<u32> s_ulRan, s_ulWithoutBoth;
    s_ulRan = 0;
    s_ulWithoutBoth = 0;
    std::atomic<bool> bDone{false};
    std::thread task([&] {
        while (!bDone) {
            SND_cl_SoundLockGuard lock;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            SND_fn_vToolUpdate();
        }
    });
    constexpr u32 kCalls = 200;
    std::thread changes([&] {
        for (u32 i = 0; i < kCalls; ++i) {
            SND_cl_ToolLockGuard tool;
            SND_fn_pAddDeferredCall(
                [](void*) {
                    ++s_ulRan;
                    if (SND_fn_ulGetSoundLockDepth() == 0 || SND_fn_ulGetToolLockDepth() == 0)
                        ++s_ulWithoutBoth;
                },
                nullptr, nullptr);
            const SNDObjectHandle hPassing(entries[i % kEntries]);
            std::vector<SNDObjectHandle> copies(entries.begin(), entries.end());
        }
    });
    changes.join();
    // Bounded: the last calls run within a few of the mixer's steps.
    for (u32 i = 0; i < 200 && s_ulRan < kCalls; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bDone = true;
    task.join();
    EXPECT_EQ(s_ulRan.load(), kCalls);
    EXPECT_EQ(s_ulWithoutBoth.load(), 0u);
    EXPECT_EQ(SND_fn_ulGetLockOrderFaults(), ulFaults) << "a thread waited for the sound lock under the tool lock";
    {
        SND_cl_SoundLockGuard lock;
        SND_fn_vApplyPutOffReferences();
    }
    SND_cl_SoundLockGuard lock;
    for (const u32 ulEntry : entries) {
        EXPECT_EQ(SND_fn_pGetObjectManager()->GetRefCount(ulEntry), 1u) << "the registration's alone";
        SND_fn_ulDropEntryReference(ulEntry);
    }
}

}  // namespace

namespace {

// A sequence of two placed one-shots on the device's own buffers: its
// second part is started while the first sounds, to follow the first's last
// frame on its output, while the mixer thread mixes on the headless
// device's clock and the game thread runs the sound task's update and the
// sequence's own. Played to its end, paused and resumed inside its first
// part, and stopped inside it with the second part waiting: each ends, and
// both parts were asked for as the device's under the sequence's key at the
// play.
TEST_F(RD_MixerThreadUnderThreads, ASequencesNextPartFollowsItsFirstWhileTheMixerThreadMixes)
{
    constexpr u32 kFrames = 4410;  // 100 ms at 44.1 kHz
    constexpr u32 ulData = 0x30000E50;
    std::vector<s16> sine(kFrames);
    for (u32 f = 0; f < kFrames; ++f)
        sine[f] = static_cast<s16>(std::lrint(8000.0 * std::sin(2.0 * M_PI * 441.0 * f / 44100.0)));
    Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::WritePcm16(sine)));
    for (const u32 ulPart : {0x651u, 0x652u})
        ASSERT_NE(LoadResource(HardwareSample(ulPart, ulData, 2 * kFrames)).GetObject(), nullptr);
    const SNDObjectHandle hSequence = LoadResource(KovaTools::VuskSequence(0x653, {0x651, 0x652}));
    ASSERT_NE(hSequence.GetObject(), nullptr);
    FreeTheMixer();
    _SoundParam stParams = Flat();
    stParams.m_ulFlags = 0;
    stParams.m_stPosition = {1.0f, 2.0f, 3.0f};
    enum Round : u32 { PlayedToItsEnd, PausedAndResumed, StoppedInside };
    for (const u32 ulRound : {PlayedToItsEnd, PausedAndResumed, StoppedInside}) {
        SCOPED_TRACE(ulRound);
        s32 lVoice = SND_C_lNoResVoice;
        u32 ulKeyed = 0;
        {
            SND_cl_SoundLockGuard lock;
            ulKeyed = SND_fn_ulToolKeyedVoicesMade();
            lVoice = SND_fn_lPlayResource(hSequence.GetId(), 0, &stParams, 0, 0, nullptr, nullptr);
            EXPECT_EQ(SND_fn_ulToolKeyedVoicesMade() - ulKeyed, 2u) << "both parts wait as the device's";
        }
        ASSERT_NE(lVoice, SND_C_lNoResVoice);
        for (u32 i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            SND_cl_SoundLockGuard lock;
            SND_fn_vSynchroResourceLayer();
            if (ulRound == PausedAndResumed && i == 8)
                SND_fn_vPauseResourceVoice(lVoice);
            if (ulRound == PausedAndResumed && i == 12)
                SND_fn_vResumeResourceVoice(lVoice);
            if (ulRound == StoppedInside && i == 8) {
                SND_fn_vStopResourceVoice(lVoice);
                break;
            }
            _SoundParam stCopy = stParams;
            if (!SND_fn_lUpdateResourceVoice(lVoice, &stCopy, nullptr, nullptr))
                break;
        }
        SND_cl_SoundLockGuard lock;
        EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "the sequence ends";
    }
}

// Game threads pause and resume voices mixed in software and voices on the
// device's own buffers while the mixer thread mixes: the pause's fade pulled
// ahead on the master bus, written into a hardware voice's ring and ended by
// the mixer's step meet that thread only under the tool lock, and every
// voice plays on after its last resume.
TEST_F(RD_MixerThreadUnderThreads, VoicesPausedAndResumedWhileTheMixerThreadMixes)
{
    constexpr u32 kFrames = 44100;
    constexpr u32 ulData = 0x30000E60;
    std::vector<s16> sine(kFrames);
    for (u32 f = 0; f < kFrames; ++f)
        sine[f] = static_cast<s16>(std::lrint(8000.0 * std::sin(2.0 * M_PI * 441.0 * f / 44100.0)));
    Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::WritePcm16(sine)));
    const SNDObjectHandle hDevice = LoadResource(HardwareSample(0x661, ulData, 2 * kFrames));
    const SNDObjectHandle hMixed = LoadResource(Mixed(HardwareSample(0x662, ulData, 2 * kFrames)));
    ASSERT_NE(hDevice.GetObject(), nullptr);
    ASSERT_NE(hMixed.GetObject(), nullptr);
    FreeTheMixer();
    _SoundParam stPlaced = Flat();
    stPlaced.m_ulFlags = 0;
    stPlaced.m_stPosition = {1.0f, 2.0f, 3.0f};
    auto game = [&](u32 ulSeed) {
        s32 lVoice = SND_C_lNoResVoice;
        {
            SND_cl_SoundLockGuard lock;
            _SoundParam stParams = ulSeed % 2 ? stPlaced : Flat();
            lVoice = SND_fn_lPlayResource((ulSeed % 2 ? hDevice : hMixed).GetId(), 0, &stParams, 0, 0, nullptr,
                                          nullptr);
        }
        if (lVoice == SND_C_lNoResVoice)
            return;
        for (u32 i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + (ulSeed + i) % 4));
            SND_cl_SoundLockGuard lock;
            SND_fn_vSynchroResourceLayer();
            if (i % 2 == 0)
                SND_fn_vPauseResourceVoice(lVoice);
            else
                SND_fn_vResumeResourceVoice(lVoice);
            // Now and then resumed and paused again at once.
            if (i % 7 == 3) {
                SND_fn_vResumeResourceVoice(lVoice);
                SND_fn_vPauseResourceVoice(lVoice);
            }
        }
        SND_cl_SoundLockGuard lock;
        EXPECT_GE(SND_fn_fGetResourceVoiceTime(lVoice), 0.0f);
        SND_fn_vStopResourceVoice(lVoice);
    };
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 4; ++t)
        threads.emplace_back(game, t);
    for (std::thread& t : threads)
        t.join();
}

// Cut voices are noted by the mixer under the tool lock while another thread
// reads their counts: each sound is counted once per voice, and the reader
// never meets the remembered sounds half changed.
TEST_F(RD_MixerThreadUnderThreads, CutVoicesNotedUnderTheToolLockAreCountedOnAnotherThread)
{
    FreeTheMixer();
    CToolManager* pManager = SND_fn_pGetToolManager();
    ASSERT_NE(pManager, nullptr);
    constexpr u32 kSounds = 300;
    constexpr u32 kFirst = 0x7100;
    std::atomic<bool> bDone{false};
    std::thread mixer([&] {
        for (u32 ulLap = 0; ulLap < 2; ++ulLap)
            for (u32 i = 0; i < kSounds; ++i) {
                SND_cl_ToolLockGuard lock;
                pManager->NoteCutVoice(SND_C_ulResourceSample, kFirst + i);
            }
        bDone = true;
    });
    u32 ulSeen = 0;
    while (!bDone)
        ulSeen += pManager->GetCutVoiceCount(SND_C_ulResourceSample, kFirst + ulSeen % kSounds) != 0;
    mixer.join();
    for (u32 i = 0; i < kSounds; ++i)
        EXPECT_EQ(pManager->GetCutVoiceCount(SND_C_ulResourceSample, kFirst + i), 2u) << i;
}

// Game threads each play chains of three placed one-shots of 20 ms under a
// key of their own (the serials running on from round to round), poll them
// to their ends or stop them inside, and forget their key, while another
// asks every key's record, now and then forgetting them all, and the mixer
// thread starts the followers (asking the record whether the part before
// was heard) and ends the voices (noting them in it). Every chain ends.
TEST_F(RD_MixerThreadUnderThreads, KeysAskedAndForgottenWhileTheMixerThreadEndsKeyedVoices)
{
    constexpr u32 kFrames = 882;  // 20 ms at 44.1 kHz
    constexpr u32 ulData = 0x30000E70;
    std::vector<s16> sine(kFrames);
    for (u32 f = 0; f < kFrames; ++f)
        sine[f] = static_cast<s16>(std::lrint(8000.0 * std::sin(2.0 * M_PI * 441.0 * f / 44100.0)));
    Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::WritePcm16(sine)));
    const SNDObjectHandle hPart = LoadResource(HardwareSample(0x671, ulData, 2 * kFrames));
    ASSERT_NE(hPart.GetObject(), nullptr);
    FreeTheMixer();
    _SoundParam stPlaced = Flat();
    stPlaced.m_ulFlags = 0;
    stPlaced.m_stPosition = {1.0f, 2.0f, 3.0f};
    constexpr u32 kGames = 3;
    const int aiKeys[kGames] = {};
    std::atomic<u32> ulGamesLeft{kGames};
    std::atomic<u32> ulPlayed{0}, ulHeard{0};
    auto game = [&](u32 ulGame) {
        const void* pKey = &aiKeys[ulGame];
        u32 ulSerial = 0;
        for (u32 ulRound = 0; ulRound < 12; ++ulRound) {
            s32 alVoices[3];
            {
                SND_cl_SoundLockGuard lock;
                for (s32& lVoice : alVoices) {
                    SND_fn_vToolSetFollowTag(pKey, ++ulSerial);
                    _SoundParam stParams = stPlaced;
                    lVoice = SND_fn_lPlayResource(hPart.GetId(), 0, &stParams, 0, 0, nullptr, nullptr);
                    SND_fn_vToolSetFollowTag(nullptr, 0);
                    ulPlayed += lVoice != SND_C_lNoResVoice;
                }
            }
            const bool bStopInside = ulRound % 3 == 2;
            for (u32 i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Asked outside the sound lock too: the record has a lock
                // of its own.
                SND_fn_bToolFollowReached(pKey, ulSerial - 1);
                SND_cl_SoundLockGuard lock;
                SND_fn_vSynchroResourceLayer();
                u32 ulAlive = 0;
                for (s32& lVoice : alVoices) {
                    if (lVoice == SND_C_lNoResVoice)
                        continue;
                    if (bStopInside && i == 10) {
                        SND_fn_vStopResourceVoice(lVoice);
                        lVoice = SND_C_lNoResVoice;
                        continue;
                    }
                    _SoundParam stCopy = stPlaced;
                    if (SND_fn_lUpdateResourceVoice(lVoice, &stCopy, nullptr, nullptr))
                        ++ulAlive;
                    else
                        lVoice = SND_C_lNoResVoice;
                }
                if (!ulAlive) {
                    ulHeard += SND_fn_bToolFollowReached(pKey, ulSerial - 2);
                    break;
                }
            }
            SND_cl_SoundLockGuard lock;
            for (const s32 lVoice : alVoices)
                EXPECT_EQ(lVoice, SND_C_lNoResVoice) << "game " << ulGame << ", round " << ulRound;
            SND_fn_vToolForgetFollowKey(pKey);
        }
        --ulGamesLeft;
    };
    std::thread asker([&] {
        for (u32 i = 0; ulGamesLeft.load() > 0; ++i) {
            for (const int& iKey : aiKeys)
                SND_fn_bToolFollowReached(&iKey, i);
            if (i % 64 == 63)
                SND_fn_vToolForgetFollowKeys();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kGames; ++t)
        threads.emplace_back(game, t);
    for (std::thread& t : threads)
        t.join();
    asker.join();
    EXPECT_GT(ulPlayed.load(), 0u);
    EXPECT_GT(ulHeard.load(), 0u) << "chains whose parts the device took on";
}

}  // namespace
