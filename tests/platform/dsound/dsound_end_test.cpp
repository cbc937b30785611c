// How a one-shot play ends: its last frames, and what the 3D filter still
// owes of them, are heard wherever the end falls among the device's mixes,
// on the loopback device mixed in pieces the test chooses and on the
// headless device mixed by the wall clock.
#include "tests/platform/dsound/dsound_fixture.h"
#include "tests/platform/dsound/dsound_steps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

namespace DSoundTest {
namespace {

constexpr DWORD k3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
// 441 Hz: 100 frames a cycle, so that the last of 4401 frames lies on a
// zero crossing and any end before it shows as a step.
constexpr u32 kDataFrames = 4401;
// The devices mix in slices of 5 ms taken down to whole groups of four.
constexpr u32 kSlice = kRate / 200 / 4 * 4;

std::vector<s16> aswSine()
{
    return aswTone(kDataFrames, 441.0f, 16000.0f);
}

// The last frame of either channel that is not silent; 0 when none is.
size_t ulLastSound(const std::vector<s16>& aswStereo, size_t ulFrom, size_t ulTo)
{
    size_t last = 0;
    for (size_t f = ulFrom; f < ulTo; ++f)
        if (aswStereo[2 * f] || aswStereo[2 * f + 1])
            last = f;
    return last;
}

class EndTest : public DeviceFixture {
protected:
    void TearDown() override
    {
        unsetenv("KOVA_SOUND");
        unsetenv("KOVA_SOUND_WAV");
        DeviceFixture::TearDown();
    }

    // A second of silence played looping on the device opened last: its
    // cursor moves only as the device mixes.
    void vStartMixClock()
    {
        m_pMixClock = pFilled(2, std::vector<s16>(2 * kRate), DSBCAPS_GETCURRENTPOSITION2);
        ASSERT_NE(m_pMixClock, nullptr);
        ASSERT_EQ(m_pMixClock->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    // Waits until the headless device has mixed ulMilliseconds more. Its
    // clock thread, held back by a busy machine, mixes all that is due at
    // once when it runs again, with everything done meanwhile starting
    // together: what the wall clock alone parts may be heard as one.
    void vWaitMixed(u32 ulMilliseconds)
    {
        const DWORD ring = 4 * kRate;
        DWORD from = 0;
        ASSERT_EQ(m_pMixClock->GetCurrentPosition(&from, nullptr), DS_OK);
        for (DWORD at = from; (at + ring - from) % ring < 4 * kRate / 1000 * ulMilliseconds;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(m_pMixClock->GetCurrentPosition(&at, nullptr), DS_OK);
        }
    }

    IDirectSoundBuffer* m_pMixClock = nullptr;

    // A fresh one-shot 3D buffer of the sine, 10 units to the right.
    IDirectSoundBuffer* pPlaced()
    {
        IDirectSoundBuffer* buffer = pFilled(1, aswSine(), k3D);
        if (!buffer)
            return nullptr;
        auto* buffer3D = pQuery<IDirectSound3DBuffer8>(buffer, IID_IDirectSound3DBuffer8);
        EXPECT_EQ(buffer3D->SetPosition(10.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
        return buffer;
    }
};

// The sine's end falls on each frame of a mixing slice in turn (the slice
// the device pumps before and OpenAL mixes at once): every one of them is
// heard as the same end, the data's last frames and the filter's ring-out
// after them, with no step larger than the sine's own.
TEST_F(EndTest, AOneShotPlacedVoiceEndsTheSameWhereverItsEndFallsInAMix)
{
    vOpen(DS_te_DeviceKind::Loopback);
    vPlaceListener();
    std::vector<s16> reference;
    for (u32 ulBefore = 0; ulBefore < kSlice; ++ulBefore) {
        SCOPED_TRACE(ulBefore);
        IDirectSoundBuffer* buffer = pPlaced();
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        // A first mix of ulBefore frames moves every later slice boundary.
        std::vector<s16> out = ulBefore ? aswRender(ulBefore) : std::vector<s16>();
        const std::vector<s16> rest = aswRender(kDataFrames + 2000 - ulBefore);
        out.insert(out.end(), rest.begin(), rest.end());
        const s32 lOwn = stMeasureStretch(out, 1000, kDataFrames - 500, 1).m_lLargestStep;
        ASSERT_GT(lOwn, 20);
        EXPECT_LE(stMeasureStretch(out, kDataFrames - 500, out.size() / 2, 1).m_lLargestStep, lOwn);
        const size_t last = ulLastSound(out, 0, out.size() / 2);
        EXPECT_GE(last + 1, kDataFrames) << "the data's last frames are heard";
        // The end, frame by frame, as where it falls first.
        std::vector<s16> end(out.begin() + 2 * (kDataFrames - 200), out.end());
        if (reference.empty())
            reference = end;
        size_t differ = 0;
        for (size_t i = 0; i < end.size(); ++i)
            differ += std::abs(end[i] - reference[i]) > 2;
        EXPECT_EQ(differ, 0u) << "last frame heard " << last;
        DWORD status = 0;
        ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
        EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u) << "the play has ended";
    }
}

// One sine split as an attack and its loop, the attack ending on a crest so
// that a loop starting cold after it would show as a step: the attack
// buffer holds no run-on, so its end's silence is queued while the loop
// has not come yet.
constexpr u32 kAttackFrames = 4025;
constexpr u32 kLoopFrames = 6000;  // whole waves: its laps have no seam

struct AttackAndLoop {
    IDirectSoundBuffer* pAttack = nullptr;
    IDirectSoundBuffer* pLoop = nullptr;
};

// What is heard from the hand-over on. Silence no longer than what was
// mixed past the attack's end before the hand-over came (ulPast; the end
// itself, on a crest, is heard as the data holds it), with the first frames
// of the loop's rise (within a quarter step of silence for some 35 frames at
// 44.1 kHz) and the 3D filter's delay; then the loop's wave with no step
// larger than its own, from the first frame out of that silence on.
void vExpectRiseFromTheSilence(const std::vector<s16>& out, size_t ulHanded, size_t ulPast)
{
    const size_t end = out.size() / 2;
    const s32 own = stMeasureStretch(out, end - kRate / 20, end, 0).m_lLargestStep;
    ASSERT_GT(own, 20);
    const StepsAndQuiet quiet = stMeasureStretch(out, ulHanded - kRate / 100, end, own);
    EXPECT_LE(quiet.m_ulLongestQuiet, ulPast + 60) << "frames of silence, " << ulPast << " mixed before the loop came";
    // Where the silence ends, if there is one (a run of two quiet frames).
    size_t rise = ulHanded;
    size_t run = 0;
    for (size_t f = ulHanded - kRate / 100; f < end; ++f) {
        run = 4 * std::max(std::abs(out[2 * f]), std::abs(out[2 * f + 1])) <= own ? run + 1 : 0;
        if (run >= 2)
            rise = f + 1;
    }
    EXPECT_LE(stMeasureStretch(out, rise - 2, end, own).m_lLargestStep, own + 1) << "the sine's own step " << own;
}

// A loop handed on after the attack's end was mixed: the frames of the
// end's silence already mixed are heard, the rest is not, and the loop
// rises from it. The end falls at each place in a slice (a first mix of
// ulBefore frames moves the later slices' boundaries), and the hand-over
// comes before the end or that many frames after it.
TEST_F(EndTest, ALoopHandedOnInTheSilenceAfterTheAttacksEndRisesFromItWithoutAStep)
{
    vOpen(DS_te_DeviceKind::Loopback);
    vPlaceListener();
    const std::vector<s16> sine = aswTone(kAttackFrames + kLoopFrames, 441.0f, 16000.0f);
    for (u32 ulBefore = 1; ulBefore <= kSlice; ulBefore += 19)
        for (const s32 lPast : {-static_cast<s32>(kSlice), -1, 0, 1, 57, static_cast<s32>(kSlice / 2),
                                static_cast<s32>(kSlice) - 1, static_cast<s32>(kSlice)}) {
            SCOPED_TRACE(::testing::Message() << "end " << ulBefore << " frames into the mixes, handed over " << lPast
                                              << " frames after it");
            AttackAndLoop st;
            st.pAttack = pFilled(1, std::vector<s16>(sine.begin(), sine.begin() + kAttackFrames), k3D);
            st.pLoop = pFilled(1, std::vector<s16>(sine.begin() + kAttackFrames, sine.end()), k3D);
            ASSERT_NE(st.pAttack, nullptr);
            ASSERT_NE(st.pLoop, nullptr);
            for (IDirectSoundBuffer* buffer : {st.pAttack, st.pLoop}) {
                auto* buffer3D = pQuery<IDirectSound3DBuffer8>(buffer, IID_IDirectSound3DBuffer8);
                ASSERT_EQ(buffer3D->SetPosition(10.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
            }
            ASSERT_EQ(st.pAttack->Play(0, 0, 0), DS_OK);
            std::vector<s16> out = aswRender(ulBefore);
            const std::vector<s16> rest = aswRender(kAttackFrames + lPast - ulBefore);
            out.insert(out.end(), rest.begin(), rest.end());
            ASSERT_EQ(DS_fn_hContinueOn(st.pAttack, st.pLoop, 2 * kAttackFrames, 0, DSBPLAY_LOOPING), DS_OK);
            const size_t handed = out.size() / 2;
            const std::vector<s16> after = aswRender(kRate / 5);
            out.insert(out.end(), after.begin(), after.end());
            vExpectRiseFromTheSilence(out, handed, static_cast<size_t>(std::max<s32>(lPast, 0)));
            DWORD status = 0;
            ASSERT_EQ(st.pLoop->GetStatus(&status), DS_OK);
            EXPECT_EQ(status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
            st.pLoop->Stop();
            st.pAttack->Stop();
        }
}

// Frames heard, in either channel, from ulFrom on.
size_t ulHeard(const std::vector<s16>& aswStereo, size_t ulFrom)
{
    size_t heard = 0;
    for (size_t f = ulFrom; f < aswStereo.size() / 2; ++f)
        heard += aswStereo[2 * f] || aswStereo[2 * f + 1];
    return heard;
}

// Two parts of one sine, the first ending on a crest, so that any silence
// or restart between them shows as a gap or a step. Flat (panned as stereo)
// or placed 10 units right, as the game plays them.
struct TwoParts {
    IDirectSoundBuffer* pFirst = nullptr;
    IDirectSoundBuffer* pSecond = nullptr;
};

constexpr u32 kSecondFrames = 9000;

// What is heard from the first part's start to the second's end: no
// silence (two frames within a quarter of the sine's own step of zero) and
// no step larger than the sine's own, wherever the seam fell; the second
// part heard to its last frames.
void vExpectOneWave(const std::vector<s16>& out, size_t ulFirst, u32 ulFirstFrames)
{
    const size_t seam = ulFirst + ulFirstFrames;
    const s32 own = stMeasureStretch(out, ulFirst + 500, seam - 500, 0).m_lLargestStep;
    ASSERT_GT(own, 20);
    const StepsAndQuiet across = stMeasureStretch(out, ulFirst + 500, seam + kSecondFrames - 500, own);
    EXPECT_LE(across.m_ulLongestQuiet, 1u) << "frames of silence at the seam";
    EXPECT_LE(across.m_lLargestStep, own + 1) << "the sine's own step " << own;
    EXPECT_GE(ulLastSound(out, ulFirst, out.size() / 2) + 1, seam + kSecondFrames) << "the second part's end";
}

class FollowTest : public EndTest {
protected:
    TwoParts stParts(bool bPlaced, u32 ulFirstFrames)
    {
        const std::vector<s16> sine = aswTone(ulFirstFrames + kSecondFrames, 441.0f, 16000.0f);
        const DWORD flags = bPlaced ? k3D : DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
        TwoParts st;
        st.pFirst = pFilled(1, std::vector<s16>(sine.begin(), sine.begin() + ulFirstFrames), flags);
        st.pSecond = pFilled(1, std::vector<s16>(sine.begin() + ulFirstFrames, sine.end()), flags);
        if (bPlaced && st.pFirst && st.pSecond)
            for (IDirectSoundBuffer* buffer : {st.pFirst, st.pSecond}) {
                auto* buffer3D = pQuery<IDirectSound3DBuffer8>(buffer, IID_IDirectSound3DBuffer8);
                EXPECT_EQ(buffer3D->SetPosition(10.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
            }
        return st;
    }
};

// The second part asked for while the first plays: its first frame follows
// the first's last on the same source, the seam falling on each frame of a
// mixing slice in turn (a first mix of ulBefore frames moves every later
// slice boundary; 220 frames a slice at 44.1 kHz), flat and placed, and
// asked for at the start or 1 ms before the end.
TEST_F(FollowTest, APartFollowingAnotherGoesOnFromItsLastFrameWhereverTheSeamFallsInAMix)
{
    vOpen(DS_te_DeviceKind::Loopback);
    vPlaceListener();
    for (const bool bPlaced : {false, true})
        for (const u32 ulAsked : {0u, kAttackFrames - kRate / 1000})
            for (u32 ulBefore = 1; ulBefore <= kSlice; ++ulBefore) {
                SCOPED_TRACE(::testing::Message() << (bPlaced ? "placed" : "flat") << ", asked " << ulAsked
                                                  << " frames in, seam " << ulBefore << " frames into the mixes");
                const TwoParts st = stParts(bPlaced, kAttackFrames);
                ASSERT_NE(st.pSecond, nullptr);
                ASSERT_EQ(st.pFirst->Play(0, 0, 0), DS_OK);
                std::vector<s16> out = aswRender(ulBefore);
                if (ulAsked) {
                    const std::vector<s16> more = aswRender(ulAsked - ulBefore);
                    out.insert(out.end(), more.begin(), more.end());
                }
                ASSERT_EQ(DS_fn_hFollowOn(st.pFirst, st.pSecond, 0), DS_OK);
                DWORD status = 0;
                ASSERT_EQ(st.pSecond->GetStatus(&status), DS_OK);
                EXPECT_EQ(status & DSBSTATUS_PLAYING, static_cast<DWORD>(DSBSTATUS_PLAYING)) << "waiting, it plays";
                const std::vector<s16> rest = aswRender(kAttackFrames + kSecondFrames + 1500 - std::max(ulBefore, ulAsked));
                out.insert(out.end(), rest.begin(), rest.end());
                vExpectOneWave(out, 0, kAttackFrames);
                ASSERT_EQ(st.pSecond->GetStatus(&status), DS_OK);
                EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u) << "the second part ended";
                ASSERT_EQ(st.pFirst->GetStatus(&status), DS_OK);
                EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
            }
}

// Asked for once the first part's end and the silence behind it are queued
// (a late look): the second part is written over what of that silence was
// not mixed, rising from what was, as a loop handed on late does; a one-shot
// handed on there (DS_fn_hContinueOn without looping) the same.
TEST_F(FollowTest, APartAskedForInTheSilenceAfterTheEndRisesFromItWithoutAStep)
{
    vOpen(DS_te_DeviceKind::Loopback);
    vPlaceListener();
    for (const bool bFollow : {true, false})
        for (const s32 lPast : {-static_cast<s32>(kSlice) + 1, -1, 0, 1, 57, static_cast<s32>(kSlice) - 1}) {
            SCOPED_TRACE(::testing::Message() << (bFollow ? "followed " : "handed on ") << lPast
                                              << " frames after the end");
            const TwoParts st = stParts(true, kAttackFrames);
            ASSERT_NE(st.pSecond, nullptr);
            ASSERT_EQ(st.pFirst->Play(0, 0, 0), DS_OK);
            std::vector<s16> out = aswRender(kAttackFrames + lPast);
            ASSERT_EQ(bFollow ? DS_fn_hFollowOn(st.pFirst, st.pSecond, 0)
                              : DS_fn_hContinueOn(st.pFirst, st.pSecond, 2 * kAttackFrames, 0, 0),
                      DS_OK);
            const size_t handed = out.size() / 2;
            const std::vector<s16> after = aswRender(kRate / 5);
            out.insert(out.end(), after.begin(), after.end());
            vExpectRiseFromTheSilence(out, handed, static_cast<size_t>(std::max<s32>(lPast, 0)));
            st.pSecond->Stop();
        }
}

// A chain: a part follows one that waits itself, the middle one shorter
// than a mix and than what the device keeps queued, so that its end is
// queued in the pump that hands it the source. All three are heard as one
// wave; a stop of the first mid-part ends the wait of both behind it.
TEST_F(FollowTest, APartFollowsOneThatWaitsItselfAndAStopOfTheFirstEndsTheWholeChain)
{
    vOpen(DS_te_DeviceKind::Loopback);
    vPlaceListener();
    constexpr u32 kShort = 150;
    DWORD status = 0;
    const auto playing = [&](IDirectSoundBuffer* buffer) {
        EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
        return (status & DSBSTATUS_PLAYING) != 0;
    };
    for (const bool bStop : {false, true})
        for (const bool bPlaced : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (bPlaced ? "placed" : "flat") << (bStop ? ", stopped" : ""));
            const std::vector<s16> sine = aswTone(kAttackFrames + kShort + kSecondFrames, 441.0f, 16000.0f);
            const DWORD flags = bPlaced ? k3D : DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
            std::vector<IDirectSoundBuffer*> parts;
            for (const auto& [from, to] : {std::pair<u32, u32>{0, kAttackFrames},
                                           {kAttackFrames, kAttackFrames + kShort},
                                           {kAttackFrames + kShort, kAttackFrames + kShort + kSecondFrames}}) {
                parts.push_back(pFilled(1, std::vector<s16>(sine.begin() + from, sine.begin() + to), flags));
                ASSERT_NE(parts.back(), nullptr);
                if (bPlaced) {
                    auto* buffer3D = pQuery<IDirectSound3DBuffer8>(parts.back(), IID_IDirectSound3DBuffer8);
                    EXPECT_EQ(buffer3D->SetPosition(10.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
                }
            }
            ASSERT_EQ(parts[0]->Play(0, 0, 0), DS_OK);
            std::vector<s16> out = aswRender(1000);
            ASSERT_EQ(DS_fn_hFollowOn(parts[0], parts[1], 0), DS_OK);
            ASSERT_EQ(DS_fn_hFollowOn(parts[1], parts[2], 0), DS_OK) << "it follows one that waits";
            EXPECT_TRUE(playing(parts[2])) << "waiting, it plays";
            if (bStop) {
                ASSERT_EQ(parts[0]->Stop(), DS_OK);
                EXPECT_FALSE(playing(parts[1]));
                EXPECT_FALSE(playing(parts[2])) << "it waits no more for an end that will not come";
                EXPECT_EQ(ulHeard(aswRender(kAttackFrames + kShort + kSecondFrames), 500), 0u);
                continue;
            }
            const std::vector<s16> rest = aswRender(kAttackFrames + kShort + kSecondFrames + 1500 - 1000);
            out.insert(out.end(), rest.begin(), rest.end());
            vExpectOneWave(out, 0, kAttackFrames + kShort);
            for (IDirectSoundBuffer* part : parts)
                EXPECT_FALSE(playing(part)) << "every part ended";
        }
}

// What a follow is refused for, changing nothing, and what ends a wait.
TEST_F(FollowTest, AFollowIsRefusedWhereNoEndIsToComeAndAStopEndsTheWait)
{
    vOpen(DS_te_DeviceKind::Loopback);
    const TwoParts st = stParts(false, kAttackFrames);
    const TwoParts placed = stParts(true, kAttackFrames);
    ASSERT_NE(placed.pSecond, nullptr);
    DWORD status = 0;
    const auto playing = [&](IDirectSoundBuffer* buffer) {
        EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
        return (status & DSBSTATUS_PLAYING) != 0;
    };
    EXPECT_EQ(DS_fn_hFollowOn(st.pFirst, st.pSecond, 0), DSERR_INVALIDCALL) << "the first does not play";
    EXPECT_EQ(DS_fn_hFollowOn(st.pFirst, st.pFirst, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(DS_fn_hFollowOn(nullptr, st.pSecond, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(st.pFirst->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(DS_fn_hFollowOn(st.pFirst, st.pSecond, 0), DSERR_INVALIDCALL) << "a loop has no end";
    ASSERT_EQ(st.pFirst->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(DS_fn_hFollowOn(st.pFirst, placed.pSecond, 0), DSERR_INVALIDPARAM) << "3D control differs";
    ASSERT_EQ(placed.pFirst->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(DS_fn_hFollowOn(placed.pFirst, st.pSecond, 0), DSERR_INVALIDPARAM);
    EXPECT_FALSE(playing(st.pSecond));

    // A stop of the follower ends its wait; the first then ends as ever.
    const TwoParts other = stParts(false, kAttackFrames);
    ASSERT_NE(other.pSecond, nullptr);
    ASSERT_EQ(other.pFirst->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(DS_fn_hFollowOn(st.pFirst, st.pSecond, 0), DS_OK);
    EXPECT_EQ(DS_fn_hFollowOn(st.pFirst, other.pSecond, 0), DSERR_INVALIDCALL) << "one follower";
    EXPECT_EQ(DS_fn_hFollowOn(other.pFirst, st.pSecond, 0), DSERR_INVALIDCALL) << "it waits already";
    EXPECT_EQ(DS_fn_hContinueOn(other.pFirst, st.pSecond, 0, 0, 0), DSERR_INVALIDCALL) << "it waits already";
    ASSERT_EQ(other.pFirst->Stop(), DS_OK);
    ASSERT_EQ(st.pSecond->Stop(), DS_OK);
    EXPECT_FALSE(playing(st.pSecond));
    aswRender(kAttackFrames + kSecondFrames);
    EXPECT_FALSE(playing(st.pFirst));
    EXPECT_FALSE(playing(st.pSecond));

    // A stop of the first mid-part: nothing follows.
    ASSERT_EQ(st.pFirst->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(DS_fn_hFollowOn(st.pFirst, st.pSecond, 0), DS_OK);
    aswRender(1000);
    ASSERT_EQ(st.pFirst->Stop(), DS_OK);
    EXPECT_FALSE(playing(st.pSecond));
    EXPECT_EQ(ulHeard(aswRender(kAttackFrames + kSecondFrames), 500), 0u);

    // The first released while the second waits.
    const TwoParts freed = stParts(false, kAttackFrames);
    ASSERT_EQ(freed.pFirst->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(DS_fn_hFollowOn(freed.pFirst, freed.pSecond, 0), DS_OK);
    m_apoObjects.erase(std::find(m_apoObjects.begin(), m_apoObjects.end(), freed.pFirst));
    freed.pFirst->Release();
    EXPECT_FALSE(playing(freed.pSecond));
    EXPECT_EQ(ulHeard(aswRender(kAttackFrames + kSecondFrames), 500), 0u);

    // The follower released while it waits: the first ends as ever.
    const TwoParts gone = stParts(false, kAttackFrames);
    ASSERT_EQ(gone.pFirst->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(DS_fn_hFollowOn(gone.pFirst, gone.pSecond, 0), DS_OK);
    m_apoObjects.erase(std::find(m_apoObjects.begin(), m_apoObjects.end(), gone.pSecond));
    gone.pSecond->Release();
    const std::vector<s16> out = aswRender(kAttackFrames + kSecondFrames);
    // Frames on a zero crossing are heard as silence.
    EXPECT_NEAR(static_cast<double>(ulHeard(out, 0)), kAttackFrames, 100.0);
    EXPECT_FALSE(playing(gone.pFirst));
}

// Once the data's last frame is heard the play has ended, though the
// source still mixes its filter's ring-out: a Play then starts the sound
// again, and a new position waits for the next Play.
TEST_F(EndTest, InTheRingOutAfterItsEndAOneShotHasEndedAndPlaysAgain)
{
    vOpen(DS_te_DeviceKind::Loopback);
    vPlaceListener();
    for (const bool bRewind : {false, true})
        for (const u32 ulPast : {1u, 100u, 300u}) {
            SCOPED_TRACE(::testing::Message() << (bRewind ? "set to frame 2000, " : "") << "played again " << ulPast
                                              << " frames after the end");
            IDirectSoundBuffer* buffer = pPlaced();
            ASSERT_NE(buffer, nullptr);
            ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
            aswRender(kDataFrames + ulPast);
            DWORD status = 0;
            ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
            EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
            u32 ulFrom = 0;
            if (bRewind) {
                ulFrom = 2000;
                ASSERT_EQ(buffer->SetCurrentPosition(2 * ulFrom), DS_OK);
                EXPECT_EQ(ulHeard(aswRender(1000), 600), 0u) << "a new position plays nothing by itself";
                DWORD play = 0;
                ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
                EXPECT_EQ(play, 2 * ulFrom);
            }
            ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
            const size_t heard = ulHeard(aswRender(kDataFrames + 2000), 0);
            EXPECT_NEAR(static_cast<double>(heard), kDataFrames - ulFrom, 200.0);
            buffer->Stop();
        }
}

// A part cut out of a longer wave, its last frame on a crest, falls into the
// silence after its end. Stopped once it has ended for the caller, while
// that fall still sounds (a frame into it, inside a mix, a slice on, most of
// the way down), flat and placed, the fall is heard to its end: no step
// larger than the sine's own, and nothing after it.
TEST_F(EndTest, AStopInTheFallAfterAPartsEndLetsTheFallBeHeard)
{
    vOpen(DS_te_DeviceKind::Loopback);
    vPlaceListener();
    // 100 frames a cycle: the last of 4426 frames lies on a crest.
    constexpr u32 kPartFrames = 4426;
    for (const bool bPlaced : {false, true})
        for (const u32 ulPast : {1u, 57u, kSlice, 300u}) {
            SCOPED_TRACE(::testing::Message() << (bPlaced ? "placed" : "flat") << ", stopped " << ulPast
                                              << " frames after the end");
            IDirectSoundBuffer* buffer =
                pFilled(1, aswTone(kPartFrames, 441.0f, 16000.0f),
                        bPlaced ? k3D : DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY);
            ASSERT_NE(buffer, nullptr);
            if (bPlaced) {
                auto* buffer3D = pQuery<IDirectSound3DBuffer8>(buffer, IID_IDirectSound3DBuffer8);
                ASSERT_EQ(buffer3D->SetPosition(10.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
            }
            ASSERT_TRUE(DS_fn_bFallIntoTheEnd(buffer, TRUE));
            ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
            std::vector<s16> out = aswRender(kPartFrames + ulPast);
            DWORD status = 0;
            ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
            ASSERT_EQ(status & DSBSTATUS_PLAYING, 0u) << "ended for the caller";
            ASSERT_EQ(buffer->Stop(), DS_OK);
            const std::vector<s16> after = aswRender(kRate / 10);
            out.insert(out.end(), after.begin(), after.end());
            const s32 own = stMeasureStretch(out, 500, kPartFrames - 500, 0).m_lLargestStep;
            ASSERT_GT(own, 20);
            EXPECT_LE(stMeasureStretch(out, 500, out.size() / 2, own).m_lLargestStep, own + 1)
                << "the sine's own step " << own;
            EXPECT_EQ(ulHeard(out, kPartFrames + kRate / 40), 0u) << "nothing after the fall";
        }
}

// Reads a 16-bit stereo WAV's frames.
std::vector<s16> aswReadWav(const std::string& sPath)
{
    std::vector<s16> frames;
    std::FILE* file = std::fopen(sPath.c_str(), "rb");
    if (!file)
        return frames;
    u8 header[44] = {};
    if (std::fread(header, 1, sizeof header, file) == sizeof header) {
        const u32 bytes = header[40] | header[41] << 8 | header[42] << 16 | static_cast<u32>(header[43]) << 24;
        frames.resize(bytes / 2);
        frames.resize(std::fread(frames.data(), 2, frames.size(), file) / 2 * 2);
    }
    std::fclose(file);
    return frames;
}

// A recording of the headless device is kept when its test fails, under a
// name of its own (a repeated test records to the same path again), and
// that name said, so that what was heard can be looked at; removed otherwise.
struct KeptOnFailure {
    std::string m_sPath;
    ~KeptOnFailure()
    {
        static u32 s_ulKept = 0;
        if (!::testing::Test::HasFailure()) {
            std::remove(m_sPath.c_str());
            return;
        }
        const std::string kept = m_sPath + "." + std::to_string(++s_ulKept) + ".failed.wav";
        if (std::rename(m_sPath.c_str(), kept.c_str()) == 0)
            std::fprintf(stderr, "the recording is kept: %s\n", kept.c_str());
        else
            std::fprintf(stderr, "the recording is kept: %s\n", m_sPath.c_str());
    }
};

// The headless device mixes what the wall clock says is due, in pieces of
// whatever length the clock thread's wake-ups give: each end falls wherever
// it happens to among its slices, about one in four within the ring-out of
// a slice's end. Twelve one-shot plays, one after the other, are each heard
// to their last frame and rung out without a step.
TEST_F(EndTest, OneShotPlacedVoicesOnTheHeadlessDeviceEndOnTheirLastFrames)
{
    const std::string path = ::testing::TempDir() + "dsound_end_" + std::to_string(getpid()) + ".wav";
    std::remove(path.c_str());
    const KeptOnFailure keep{path};
    setenv("KOVA_SOUND_WAV", path.c_str(), 1);
    vOpen(DS_te_DeviceKind::Headless);
    vPlaceListener();
    ASSERT_NO_FATAL_FAILURE(vStartMixClock());
    constexpr u32 kPlays = 12;
    for (u32 i = 0; i < kPlays; ++i) {
        IDirectSoundBuffer* buffer = pPlaced();
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        DWORD status = DSBSTATUS_PLAYING;
        for (u32 wait = 0; wait < 400 && (status & DSBSTATUS_PLAYING); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
        }
        ASSERT_EQ(status & DSBSTATUS_PLAYING, 0u) << "play " << i << " ends";
        // Silence between the plays, heard; the jitter moves the next start.
        ASSERT_NO_FATAL_FAILURE(vWaitMixed(30));
        std::this_thread::sleep_for(std::chrono::milliseconds(7 * i));
    }
    for (IUnknown* object : m_apoObjects)
        object->Release();
    m_apoObjects.clear();
    m_pListener->Release();
    m_pListener = nullptr;
    m_pPrimary->Release();
    m_pPrimary = nullptr;
    m_pDevice->Release();
    m_pDevice = nullptr;
    const std::vector<s16> out = aswReadWav(path);
    const size_t frames = out.size() / 2;
    // Each play: from its first sound to the first run of 10 ms of silence.
    u32 plays = 0;
    for (size_t f = 0; f < frames;) {
        if (!out[2 * f] && !out[2 * f + 1]) {
            ++f;
            continue;
        }
        const size_t first = f;
        size_t quiet = 0;
        for (; f < frames && quiet < kRate / 100; ++f)
            quiet = out[2 * f] || out[2 * f + 1] ? 0 : quiet + 1;
        const size_t last = ulLastSound(out, first, f);
        SCOPED_TRACE(::testing::Message() << "play " << plays << " at frame " << first);
        ++plays;
        ASSERT_GT(last, first + 1000);
        const s32 lOwn = stMeasureStretch(out, first + 500, last - 500, 1).m_lLargestStep;
        ASSERT_GT(lOwn, 20);
        EXPECT_LE(stMeasureStretch(out, last - 500, last + 2, 1).m_lLargestStep, lOwn)
            << "frames " << out[2 * last] << ", " << out[2 * last + 1] << " then silence";
        EXPECT_GE(last + 1 - first, kDataFrames) << "the data's last frames are heard";
    }
    EXPECT_EQ(plays, kPlays);
}

// The same on the headless device, where the game's look and the clock
// thread's mixes meet wherever the wall clock puts them. Each run waits
// until the attack's play cursor is within 10 ms (one wake of the clock
// thread, two slices) of its end, then 0 to 11.5 ms more in steps of half a
// millisecond (22 frames) before handing over: 24 runs put the hand-over at
// each place among the mixes before the end and past it, up to the end's
// silence fully mixed (then the hand-over is refused: the play has ended).
// Each handed run is checked on the recording: its silence no longer than
// a mix wake and the rise, and no step from there on until the loop's Stop.
TEST_F(EndTest, OnTheHeadlessDeviceALoopHandedOnLateRisesFromTheSilence)
{
    const std::string path = ::testing::TempDir() + "dsound_end_late_" + std::to_string(getpid()) + ".wav";
    std::remove(path.c_str());
    const KeptOnFailure keep{path};
    setenv("KOVA_SOUND_WAV", path.c_str(), 1);
    vOpen(DS_te_DeviceKind::Headless);
    vPlaceListener();
    ASSERT_NO_FATAL_FAILURE(vStartMixClock());
    const std::vector<s16> sine = aswTone(kAttackFrames + kLoopFrames, 441.0f, 16000.0f);
    constexpr u32 kRuns = 24;
    u32 handed = 0;
    for (u32 i = 0; i < kRuns; ++i) {
        IDirectSoundBuffer* attack = pFilled(1, std::vector<s16>(sine.begin(), sine.begin() + kAttackFrames), k3D);
        IDirectSoundBuffer* loop = pFilled(1, std::vector<s16>(sine.begin() + kAttackFrames, sine.end()), k3D);
        ASSERT_NE(attack, nullptr);
        ASSERT_NE(loop, nullptr);
        for (IDirectSoundBuffer* buffer : {attack, loop}) {
            auto* buffer3D = pQuery<IDirectSound3DBuffer8>(buffer, IID_IDirectSound3DBuffer8);
            ASSERT_EQ(buffer3D->SetPosition(10.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
        }
        ASSERT_EQ(attack->Play(0, 0, 0), DS_OK);
        DWORD play = 0;
        DWORD status = DSBSTATUS_PLAYING;
        for (u32 wait = 0; wait < 1000 && play < 2 * (kAttackFrames - kRate / 100) && (status & DSBSTATUS_PLAYING);
             ++wait) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            ASSERT_EQ(attack->GetCurrentPosition(&play, nullptr), DS_OK);
            ASSERT_EQ(attack->GetStatus(&status), DS_OK);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 * i));
        if (DS_fn_hContinueOn(attack, loop, 2 * kAttackFrames, 0, DSBPLAY_LOOPING) == DS_OK) {
            ++handed;
            ASSERT_NO_FATAL_FAILURE(vWaitMixed(100));
        }
        loop->Stop();
        attack->Stop();
        // Runs apart on the recording: the Stop's cut and the next attack's
        // start are heard apart, not together after a mix held back.
        ASSERT_NO_FATAL_FAILURE(vWaitMixed(250));
    }
    for (IUnknown* object : m_apoObjects)
        object->Release();
    m_apoObjects.clear();
    m_pListener->Release();
    m_pListener = nullptr;
    m_pPrimary->Release();
    m_pPrimary = nullptr;
    m_pDevice->Release();
    m_pDevice = nullptr;
    const std::vector<s16> out = aswReadWav(path);
    EXPECT_GE(handed, kRuns / 2) << "hand-overs taken before the end's silence was all mixed";
    const size_t frames = out.size() / 2;
    u32 checked = 0;
    u32 judged = 0;
    // Each run: from its first sound to the first run of 25 ms of silence
    // (longer than any silence inside a run).
    for (size_t f = 0; f < frames;) {
        if (!out[2 * f] && !out[2 * f + 1]) {
            ++f;
            continue;
        }
        const size_t first = f;
        size_t quiet = 0;
        for (; f < frames && quiet < kRate / 40; ++f)
            quiet = out[2 * f] || out[2 * f + 1] ? 0 : quiet + 1;
        const size_t last = ulLastSound(out, first, f);
        // A run refused its hand-over holds the attack alone.
        if (last < first + kAttackFrames + kRate / 20)
            continue;
        SCOPED_TRACE(::testing::Message() << "run at frame " << first);
        ++checked;
        // Before the Stop, which cuts the loop (and its filter rings out).
        const size_t until = last - 200;
        const s32 own = stMeasureStretch(out, until - kRate / 20, until, 0).m_lLargestStep;
        ASSERT_GT(own, 20);
        const size_t attackEnd = first + kAttackFrames;
        // A machine loaded enough to hold the clock thread back past what is
        // queued starves the voice inside its attack, or runs two runs into
        // one stretch: such a run says nothing of the hand-over.
        if (stMeasureStretch(out, first + 500, attackEnd - kRate / 100, own).m_ulLongestQuiet > 1 ||
            stMeasureStretch(out, attackEnd + kRate / 50, until, own).m_ulLongestQuiet > 1)
            continue;
        ++judged;
        EXPECT_LE(stMeasureStretch(out, attackEnd - kRate / 100, until, own).m_ulLongestQuiet, kRate / 100 + 60);
        size_t rise = attackEnd - kRate / 100;
        size_t run = 0;
        for (size_t g = rise; g < until; ++g) {
            run = 4 * std::max(std::abs(out[2 * g]), std::abs(out[2 * g + 1])) <= own ? run + 1 : 0;
            if (run >= 2)
                rise = g + 1;
        }
        EXPECT_LE(stMeasureStretch(out, rise - 2, until, own).m_lLargestStep, own + 1)
            << "the sine's own step " << own << ", the silence ends at frame " << rise;
    }
    EXPECT_LE(checked, handed);
    EXPECT_GT(judged, 0u) << "no run kept its attack and loop whole";
}

// The same on the headless device, which mixes by the wall clock in slices
// whose boundaries move with each wake-up. 20 runs, placed: run i's first
// part is 11 i frames longer (the seam steps across a whole 220-frame
// slice) and starts 0.5 i ms later into the clock's 10 ms wake (across a
// whole wake), the second part asked for right after the first's Play.
// Each run is judged on the recording: no silence at the seam and no step
// above the sine's own, the second part heard to its end.
TEST_F(FollowTest, OnTheHeadlessDeviceAPartFollowingAnotherGoesOnFromItsLastFrame)
{
    const std::string path = ::testing::TempDir() + "dsound_follow_" + std::to_string(getpid()) + ".wav";
    std::remove(path.c_str());
    const KeptOnFailure keep{path};
    setenv("KOVA_SOUND_WAV", path.c_str(), 1);
    vOpen(DS_te_DeviceKind::Headless);
    vPlaceListener();
    ASSERT_NO_FATAL_FAILURE(vStartMixClock());
    constexpr u32 kRuns = 20;
    std::vector<u32> firstFrames;
    for (u32 i = 0; i < kRuns; ++i) {
        firstFrames.push_back(kAttackFrames + 11 * i);
        const TwoParts st = stParts(true, firstFrames.back());
        ASSERT_NE(st.pSecond, nullptr);
        std::this_thread::sleep_for(std::chrono::microseconds(500 * i));
        ASSERT_EQ(st.pFirst->Play(0, 0, 0), DS_OK);
        ASSERT_EQ(DS_fn_hFollowOn(st.pFirst, st.pSecond, 0), DS_OK);
        DWORD status = DSBSTATUS_PLAYING;
        for (u32 wait = 0; wait < 400 && (status & DSBSTATUS_PLAYING); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(st.pSecond->GetStatus(&status), DS_OK);
        }
        ASSERT_EQ(status & DSBSTATUS_PLAYING, 0u) << "run " << i << " ends";
        // Runs apart on the recording by what the device mixed: a clock
        // thread held back by a loaded machine mixes all that is due at once,
        // and wall-clock time alone may leave two runs in one mix.
        ASSERT_NO_FATAL_FAILURE(vWaitMixed(250));
    }
    for (IUnknown* object : m_apoObjects)
        object->Release();
    m_apoObjects.clear();
    m_pListener->Release();
    m_pListener = nullptr;
    m_pPrimary->Release();
    m_pPrimary = nullptr;
    m_pDevice->Release();
    m_pDevice = nullptr;
    const std::vector<s16> out = aswReadWav(path);
    const size_t frames = out.size() / 2;
    u32 runs = 0;
    // Each run: from its first sound to the first run of 25 ms of silence.
    for (size_t f = 0; f < frames;) {
        if (!out[2 * f] && !out[2 * f + 1]) {
            ++f;
            continue;
        }
        const size_t first = f;
        size_t quiet = 0;
        for (; f < frames && quiet < kRate / 40; ++f)
            quiet = out[2 * f] || out[2 * f + 1] ? 0 : quiet + 1;
        ASSERT_LT(runs, kRuns);
        SCOPED_TRACE(::testing::Message() << "run " << runs << " at frame " << first);
        vExpectOneWave(out, first, firstFrames[runs]);
        ++runs;
    }
    EXPECT_EQ(runs, kRuns);
}

}  // namespace
}  // namespace DSoundTest
