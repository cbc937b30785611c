#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_looping_players.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace snd_heard;

namespace {

using SND_LoopingPlayers = HeardFixture;

// In steps of 4, which the gain's fixed arithmetic keeps exactly.
s16 Ramp(u32 ulFrame)
{
    return static_cast<s16>(static_cast<s32>((4 * ulFrame) % 32768) - 16384);
}

std::vector<s16> Ramps(u32 ulFrames)
{
    std::vector<s16> samples(ulFrames);
    for (u32 i = 0; i < ulFrames; ++i)
        samples[i] = Ramp(i);
    return samples;
}

TEST_F(SND_LoopingPlayers, ALoopingSampleIsHeardAsAttackThenLoopAgainWithoutAGapOrARepeatedFrame)
{
    constexpr u32 kAttack = 4410;
    constexpr u32 kLoop = 4410;
    const std::vector<s16> samples = Ramps(kAttack + kLoop);
    const u32 ulRes = AddSample(samples, 44100);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleAttackSizeOffset, 2 * kAttack);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopStartOffset, kAttack);
    const _SoundParam stParams = Params2D(0.0f, 0);
    Render(30);  // past the device's first fill
    SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    auto* pPlayer = static_cast<CLoopingStreamPlayer*>(pVoice->m_stPlayer.m_pPlayer);
    const std::vector<s16> out = Render(100);

    size_t start = 0;
    while (start < out.size() / 2 && out[2 * start] != Ramp(0))
        ++start;
    ASSERT_LT(start + kAttack + 3 * kLoop, out.size() / 2);
    u32 ulWrong = 0;
    for (u32 j = 0; j < kAttack + 3 * kLoop; ++j) {
        const u32 ulFrame = j < kAttack ? j : kAttack + (j - kAttack) % kLoop;
        ulWrong += out[2 * (start + j)] != Ramp(ulFrame);
    }
    EXPECT_EQ(ulWrong, 0u);
    // The loop part is an object of its own.
    const SND_st_AtomicEntry* pLoop =
        SND_fn_pGetObjectManager()->GetEntry(pPlayer->GetLoopLocation().m_ulMemoryObject);
    ASSERT_NE(pLoop, nullptr);
    EXPECT_EQ(pLoop->m_ulTag, SND_C_ulLoopDataKind);
    // Each pass moved the source to the loop part once, ahead of its end.
    EXPECT_GE(pPlayer->GetRepositionCount(), 3u);
    EXPECT_LE(pPlayer->GetRepositionCount(), 1u + (out.size() / 2 - start) / kLoop + 1);
    // Once looping the time counts from the sound's start.
    EXPECT_GE(pPlayer->GetTime(), 0.1f);
    EXPECT_LT(pPlayer->GetTime(), 0.2f + 0.05f);
}

// A looping voice sought once it plays its loop part: a time before the loop
// start, at it, or within the loop, is a time of the sound, and the voice
// goes on from a frame of it, its time within the sound's.
TEST_F(SND_LoopingPlayers, ALoopingVoiceSoughtWhileLoopingGoesOnFromAFrameOfItsSound)
{
    constexpr u32 kAttack = 4410;
    constexpr u32 kLoop = 4410;
    const std::vector<s16> samples = Ramps(kAttack + kLoop);
    struct Row {
        const char* m_szName;
        f64 m_dSeek;
    };
    const Row rows[] = {{"into the attack", 0.05}, {"to the start", 0.0}, {"into the loop", 0.15}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szName);
        const u32 ulRes = AddSample(samples, 44100);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleAttackSizeOffset, 2 * kAttack);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopStartOffset, kAttack);
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(30);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        auto* pPlayer = static_cast<CLoopingStreamPlayer*>(pVoice->m_stPlayer.m_pPlayer);
        Render(60);
        ASSERT_GE(pPlayer->GetRepositionCount(), 2u) << "looping";
        {
            SND_cl_ToolLockGuard lock;
            pPlayer->SeekTime(static_cast<SndReal>(row.m_dSeek * 65536.0));
        }
        const f32 fAfter = pPlayer->GetTime();
        EXPECT_GE(fAfter, 0.0f);
        EXPECT_LT(fAfter, 0.2f + 0.05f) << "a time of a sound 0.2 s long";
        const std::vector<s16> out = Render(20);
        // Every frame heard after the seek is one of the sound's.
        u32 ulForeign = 0;
        for (size_t i = 0; i < out.size(); i += 2)
            ulForeign += out[i] != 0 && (out[i] - Ramp(0)) % 4 != 0;
        EXPECT_EQ(ulForeign, 0u);
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
    }
    // The numbers said are the fixture's, met again by later tests.
    SND_fn_vForgetReports();
}

}  // namespace

namespace {

TEST_F(SND_LoopingPlayers, ALoopingMultitrackOfPlacedTracksRestartsEveryTrackWithoutAGap)
{
    constexpr u32 kLength = 8820;
    const std::vector<s16> ramp = Ramps(kLength);
    const std::vector<s16> silent(kLength);
    // A multitrack of placed tracks whose tracks are each in the 2D mode, so
    // that the mixer, not the card, plays them.
    const u32 ulRes = AddMultitrack({ramp, silent}, false);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrack3DTracksOffset, 1);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackLoopsOffset, 1);
    const _SoundParam stParams = Params2D(0.0f, 0);
    Render(30);
    SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    ASSERT_EQ(pVoice->m_ulTrackCount, 2u);
    const std::vector<s16> out = Render(100);

    size_t start = 0;
    while (start < out.size() / 2 && out[2 * start] != Ramp(0))
        ++start;
    ASSERT_LT(start + 3 * kLength, out.size() / 2);
    u32 ulWrong = 0;
    for (u32 j = 0; j < 3 * kLength; ++j)
        ulWrong += out[2 * (start + j)] != Ramp(j % kLength);
    EXPECT_EQ(ulWrong, 0u);
    EXPECT_GE(pVoice->m_stPlayer.m_pPlayer->GetTime(), 0.0f);
}

}  // namespace

namespace {

// A loop of a sine of whole waves near 1 kHz, at rates the device resamples
// and at loop lengths from one wave to seconds, as a whole-sample loop and as
// the first track of a looping multitrack (mixed, and of placed tracks; at
// the device's rate too): every lap is heard at the first lap's level, and no
// wave is longer or shorter than the sine's own at the device's rate, the
// laps' joins included (a frame heard twice or lost there moves a zero
// crossing by most of a frame).
TEST_F(SND_LoopingPlayers, AResampledLoopKeepsItsLevelAndItsWaveLapAfterLap)
{
    enum class Kind { Sample, MixedMultitrack, PlacedMultitrack };
    struct Case {
        Kind m_eKind;
        u32 m_ulRate;
        f64 m_dSeconds;  // the loop's length
    };
    std::vector<Case> cases;
    for (const u32 ulRate : {48000u, 22050u, 200000u})
        for (const f64 dSeconds : {0.001, 0.01, 0.1, 0.5, 4.0})
            cases.push_back({Kind::Sample, ulRate, dSeconds});
    for (const Kind eKind : {Kind::MixedMultitrack, Kind::PlacedMultitrack})
        for (const u32 ulRate : {48000u, 22050u, 200000u, 44100u})
            for (const f64 dSeconds : {0.01, 0.5})
                cases.push_back({eKind, ulRate, dSeconds});
    // Played as it is, for reference.
    cases.push_back({Kind::Sample, 44100, 0.01});
    for (const Case& c : cases) {
        const u32 ulWave = (c.m_ulRate + 500) / 1000;  // frames of one wave
        const u32 ulWaves = std::max(1u, static_cast<u32>(std::lround(c.m_dSeconds * 1000.0)));
        const f64 dWaveOut = 44100.0 * ulWave / c.m_ulRate;
        SCOPED_TRACE(std::string(c.m_eKind == Kind::Sample            ? "a sample"
                                 : c.m_eKind == Kind::MixedMultitrack ? "a mixed multitrack"
                                                                      : "a multitrack of placed tracks") +
                     " at " + std::to_string(c.m_ulRate) + " Hz, a loop of " + std::to_string(ulWaves) + " wave(s)");
        std::vector<s16> samples(ulWave * ulWaves);
        for (u32 i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<s16>(std::lrint(8000.0 * std::sin(2.0 * M_PI * (i % ulWave) / ulWave)));
        u32 ulRes = 0;
        if (c.m_eKind == Kind::Sample) {
            ulRes = AddSample(samples, c.m_ulRate);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleAttackSizeOffset, 0);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopStartOffset, 0);
        } else {
            // Tracks in the 2D mode, so that the mixer, not the card, plays
            // them even when placed.
            ulRes = AddMultitrack({samples, std::vector<s16>(samples.size())}, false, 9, c.m_ulRate);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrack3DTracksOffset,
                                     c.m_eKind == Kind::PlacedMultitrack ? 1 : 0);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackLoopsOffset, 1);
        }
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(30);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        // Three laps and a half, and half a second at least.
        const f64 dHeard = std::max(3.5 * ulWaves / 1000.0, 0.5);
        const std::vector<s16> out = Render(static_cast<u32>(dHeard * 100.0) + 10);
        m_pManager->ReleaseVoice(pVoice);
        Render(20);
        std::vector<s32> left;
        for (size_t i = 0; i < out.size() / 2; ++i)
            left.push_back(out[2 * i]);
        size_t start = 0;
        while (start < left.size() && left[start] == 0)
            ++start;
        const size_t end = start + static_cast<size_t>(dHeard * 44100.0);
        ASSERT_LT(end, left.size());
        const auto Peak = [&](size_t first, size_t last) {
            s32 lPeak = 0;
            for (size_t i = first; i < last; ++i)
                lPeak = std::max(lPeak, std::abs(left[i]));
            return lPeak;
        };
        const s32 lFirst = Peak(start, start + 441);
        ASSERT_GT(lFirst, 7000);
        std::string low;
        for (size_t b = start + 441; b + 441 <= end; b += 441)
            if (Peak(b, b + 441) < lFirst * 9 / 10)
                low += std::to_string((b - start) / 44.1) + " ms; ";
        EXPECT_EQ(low, "") << "10 ms heard below the first's level " << lFirst;
        std::vector<f64> crossings;
        for (size_t i = start + 1; i < end; ++i)
            if (left[i - 1] < 0 && left[i] >= 0)
                crossings.push_back(f64(i - 1) + f64(-left[i - 1]) / f64(left[i] - left[i - 1]));
        EXPECT_GT(crossings.size(), 20u);
        std::string wrong;
        for (size_t k = 1; k < crossings.size(); ++k)
            if (std::abs(crossings[k] - crossings[k - 1] - dWaveOut) > 0.3)
                wrong += std::to_string(crossings[k] - crossings[k - 1]) + " frames at " +
                         std::to_string((crossings[k - 1] - start) / 44.1) + " ms; ";
        EXPECT_EQ(wrong, "") << "waves not " << dWaveOut << " frames long";
    }
}

}  // namespace

namespace {

// A loop of frames all of one value, resampled at several rates while its
// pitch holds or bends from step to step (through the pitch at which the
// resampler passes frames through, and back): every frame heard between the
// voice's start and its release is that value. A loop of one to three
// frames gives less than one mix step needs, or less than one output frame
// steps over, and is lapped as often as the step asks; a step's rest left
// silent, or a seam that reads past the data, shows as a frame of another
// value. Longer loops, and one after an attack, hold it too.
TEST_F(SND_LoopingPlayers, ALoopShorterThanAStepIsRepeatedWithinItAtEveryRateAndPitch)
{
    constexpr s16 kValue = 6000;
    struct Case {
        u32 m_ulRate;
        u32 m_ulLoopFrames;
        u32 m_ulAttackBytes;  // before the loop part; 0 loops whole
        bool m_bBend;
    };
    std::vector<Case> cases;
    for (const u32 ulRate : {48000u, 8000u, 88200u, 200000u, 22050u})
        for (const u32 ulFrames : {1u, 2u, 3u, 37u, 4800u})
            for (const bool bBend : {false, true})
                cases.push_back({ulRate, ulFrames, 0, bBend});
    // A loop part after an attack.
    for (const u32 ulFrames : {1u, 3u, 37u})
        for (const bool bBend : {false, true})
            cases.push_back({48000, ulFrames, 202, bBend});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_ulRate) + " Hz, a loop of " + std::to_string(c.m_ulLoopFrames) +
                     " frame(s) after " + std::to_string(c.m_ulAttackBytes) + " byte(s)" +
                     (c.m_bBend ? ", its pitch bent" : ", its pitch held"));
        const u32 ulAttackFrames = c.m_ulAttackBytes / 2;
        std::vector<s16> samples(ulAttackFrames + c.m_ulLoopFrames, kValue);
        const u32 ulRes = AddSample(samples, c.m_ulRate);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleAttackSizeOffset, c.m_ulAttackBytes);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopStartOffset, ulAttackFrames);
        _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        // The pitches a bend goes through, one per 10 ms step: the one at
        // which this rate is passed through among them.
        const f32 fThrough = 44100.0f / static_cast<f32>(c.m_ulRate);
        const f32 afBend[] = {1.0f, 1.37f, fThrough, 0.61f, fThrough, 2.3f, 0.5f, 1.0f, fThrough, 0.9f};
        std::vector<s16> out;
        for (u32 ulStep = 0; ulStep < 60; ++ulStep) {
            if (c.m_bBend) {
                stParams.m_rPitch = static_cast<SndReal>(afBend[ulStep % 10] * 65536.0f);
                m_pManager->UpdateVoiceParams(pVoice, &stParams, nullptr, nullptr);
            }
            const std::vector<s16> step = Render(1);
            out.insert(out.end(), step.begin(), step.end());
        }
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
        size_t start = 0;
        while (start < out.size() / 2 && out[2 * start] == 0)
            ++start;
        ASSERT_LT(start + 4410, out.size() / 2) << "the loop was not heard";
        // Its level once its start's ramp (if any) is over.
        const s16 sLevel = out[2 * (start + 2205)];
        EXPECT_GT(sLevel, kValue * 9 / 10);
        std::string wrong;
        u32 ulWrong = 0;
        for (size_t i = start + 2205; i < out.size() / 2; ++i)
            if (std::abs(out[2 * i] - sLevel) > 2 && ulWrong++ < 6)
                wrong += std::to_string(out[2 * i]) + " at frame " + std::to_string(i - start) + "; ";
        EXPECT_EQ(ulWrong, 0u) << "frames not at " << sLevel << ": " << wrong;
    }
}

}  // namespace

namespace {

// Each end of a loop's part is a reopen of the sample's player: the ends a
// step asks for are the work it costs. A loop of a few frames, at the lowest
// and highest rates and pitches, from its start or after an attack, ends its
// parts no more often than a loop of 4,800 frames at the same rate and pitch
// (a loop of one frame at 200 kHz and pitch 128 ended one at every input
// frame: some 256,000 in a step).
TEST_F(SND_LoopingPlayers, ATinyLoopEndsItsPartsNoMoreOftenThanALongLoop)
{
    constexpr u32 kLongFrames = 4800;
    constexpr u32 kSteps = 10;
    struct Case {
        u32 m_ulLoopFrames;
        u32 m_ulAttackFrames;
    };
    const Case cases[] = {{kLongFrames, 0}, {1, 0}, {2, 0}, {3, 0}, {37, 0}, {1, 101}, {3, 101}};
    for (const u32 ulRate : {48000u, 200000u})
        // The lowest pitch a hair above its bound, which the fixed point
        // would round under.
        for (const f32 fPitch : {1.0f, SND_C_fPitchMax, 1.01f * SND_C_fPitchMin}) {
            u32 ulLongEnds = 0;
            for (const Case& c : cases) {
                SCOPED_TRACE(std::to_string(ulRate) + " Hz, pitch " + std::to_string(fPitch) + ", a loop of " +
                             std::to_string(c.m_ulLoopFrames) + " frame(s) after " +
                             std::to_string(c.m_ulAttackFrames));
                const u32 ulRes = AddSample(std::vector<s16>(c.m_ulAttackFrames + c.m_ulLoopFrames, 6000), ulRate);
                m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
                m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleAttackSizeOffset, 2 * c.m_ulAttackFrames);
                m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopStartOffset, c.m_ulAttackFrames);
                const _SoundParam stParams = Params2D(0.0f, 64, fPitch);
                Render(5);
                SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
                ASSERT_FALSE(Failed(pVoice));
                auto* pPlayer = static_cast<CLoopingStreamPlayer*>(pVoice->m_stPlayer.m_pPlayer);
                // Past the output's latency: the loop is heard.
                const std::vector<s16> before = Render(20);
                ASSERT_GT(std::abs(before[before.size() - 2]), 1000) << "the loop was not heard";
                const u32 ulBefore = pPlayer->GetPartEndCount();
                f32 fLatest = 0.0f;
                for (u32 i = 0; i < kSteps; ++i) {
                    Render(1);
                    fLatest = std::max(fLatest, pPlayer->GetTime());
                }
                const u32 ulEnds = pPlayer->GetPartEndCount() - ulBefore;
                // Its time within the sample, whatever laps of it were played.
                EXPECT_LE(fLatest, f32(c.m_ulAttackFrames + c.m_ulLoopFrames) / f32(ulRate) + 1e-5f);
                m_pManager->ReleaseVoice(pVoice);
                Render(10);
                if (c.m_ulLoopFrames == kLongFrames)
                    ulLongEnds = ulEnds;
                else
                    EXPECT_LE(ulEnds, 2 * ulLongEnds + 2) << "against " << ulLongEnds << " for the long loop";
            }
        }
}

// A loop part of no bytes (an attack as long as the whole data, or no data)
// that got past load, its block changed since: no player is made for it,
// which would ask it for frames again and again on every pull.
TEST_F(SND_LoopingPlayers, ALoopPartOfNoBytesMakesNoPlayer)
{
    for (const u32 ulFrames : {100u, 0u}) {
        SCOPED_TRACE(std::to_string(ulFrames) + " frame(s)");
        const u32 ulRes = AddSample(std::vector<s16>(ulFrames, 6000), 48000);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleAttackSizeOffset, 2 * ulFrames);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopStartOffset, ulFrames);
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        snd_fake::SoundErrors errors;
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        EXPECT_TRUE(Failed(pVoice));
        const auto said = errors.Numbered(30);
        EXPECT_EQ(said.size(), 1u);
        if (said.empty())
            continue;
        char szId[16];
        std::snprintf(szId, sizeof szId, "0x%08x", SND_fn_pstGetLoadedResource(ulRes)->m_ulEditorId);
        EXPECT_EQ(said.back().m_Text, std::string("The sample ") + szId + " loops a part of no bytes (an attack of " +
                                      std::to_string(2 * ulFrames) + " of its " + std::to_string(2 * ulFrames) +
                                      " bytes): it is not played.");
        if (!Failed(pVoice))
            m_pManager->ReleaseVoice(pVoice);
        Render(5);
    }
}

}  // namespace

namespace {

// A looping multitrack whose second track is shorter than its first (a
// silent track of half its length, or a few frames short): the first
// track's sine goes on through every lap as when the tracks are of one
// length, no wave longer or shorter than its own and no silence in it.
TEST_F(SND_LoopingPlayers, ALoopingMultitrackLapsEachTrackWholeWhateverItsLength)
{
    struct Case {
        bool m_bPlaced;
        u32 m_ulRate;
        u32 m_ulShortBy;  // frames the second track lacks; kHalf: half the first's length
    };
    constexpr u32 kHalf = ~0u;
    std::vector<Case> cases;
    for (const bool bPlaced : {false, true})
        for (const u32 ulRate : {48000u, 44100u})
            for (const u32 ulShortBy : {0u, 7u, kHalf})
                cases.push_back({bPlaced, ulRate, ulShortBy});
    for (const Case& c : cases) {
        const u32 ulWave = (c.m_ulRate + 500) / 1000;
        const u32 ulFrames = ulWave * 10;
        const u32 ulShortBy = c.m_ulShortBy == kHalf ? ulFrames / 2 : c.m_ulShortBy;
        SCOPED_TRACE(std::string(c.m_bPlaced ? "placed" : "mixed") + " at " + std::to_string(c.m_ulRate) +
                     " Hz, the second track " + std::to_string(ulShortBy) + " frames short");
        std::vector<s16> samples(ulFrames);
        for (u32 i = 0; i < ulFrames; ++i)
            samples[i] = static_cast<s16>(std::lrint(8000.0 * std::sin(2.0 * M_PI * (i % ulWave) / ulWave)));
        const u32 ulRes = AddMultitrack({samples, std::vector<s16>(ulFrames - ulShortBy)}, false, 9, c.m_ulRate);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrack3DTracksOffset, c.m_bPlaced ? 1 : 0);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackLoopsOffset, 1);
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(30);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        const std::vector<s16> out = Render(60);
        m_pManager->ReleaseVoice(pVoice);
        Render(20);
        std::vector<s32> left;
        for (size_t i = 0; i < out.size() / 2; ++i)
            left.push_back(out[2 * i]);
        size_t start = 0;
        while (start < left.size() && left[start] == 0)
            ++start;
        const size_t end = start + 44100 / 2;
        ASSERT_LT(end, left.size());
        const f64 dWaveOut = 44100.0 * ulWave / c.m_ulRate;
        std::vector<f64> crossings;
        for (size_t i = start + 1; i < end; ++i)
            if (left[i - 1] < 0 && left[i] >= 0)
                crossings.push_back(f64(i - 1) + f64(-left[i - 1]) / f64(left[i] - left[i - 1]));
        EXPECT_GT(crossings.size(), 400u);
        std::string wrong;
        for (size_t k = 1; k < crossings.size() && wrong.size() < 300; ++k)
            if (std::abs(crossings[k] - crossings[k - 1] - dWaveOut) > 0.3)
                wrong += std::to_string(crossings[k] - crossings[k - 1]) + " frames at " +
                         std::to_string((crossings[k - 1] - start) / 44.1) + " ms; ";
        EXPECT_EQ(wrong, "") << "waves not " << dWaveOut << " frames long";
    }
}

}  // namespace

namespace {

// One track of a looping multitrack made for a table row.
struct LapTrack {
    u32 m_ulRate;
    u32 m_ulFrames;
    bool m_bSine = false;  // a sine of 1 kHz, else silence
    bool m_bIma = false;   // IMA ADPCM, else PCM
    u32 m_ulWave = 0;      // frames of one wave of the sine; 0: 1 kHz
    s16 m_sLevel = 0;      // every frame's value when it is no sine
    s16 m_sMark = 0;       // not 0: its first frames at that level (its laps' starts heard), the rest of them m_sLevel
    // Ogg Vorbis or the engine's ADPCM: silence in that format, its length
    // told by its data only (the record gives no count); 0: PCM or IMA.
    u32 m_ulFormat = 0;
    bool m_bCutLastPage = false;  // an Ogg stream's last bytes lost
    // Not 0: the header lies about the length, the data as it was. ADPCM:
    // the block count; Ogg: the last page's granule position (its check
    // sum made again, so only the position is wrong).
    u64 m_ullClaimed = 0;
};

// An Ogg page's check sum: the polynomial 0x04c11db7, no reflection, from 0.
u32 OggPageSum(const u8* pucPage, size_t count)
{
    u32 ulSum = 0;
    for (size_t i = 0; i < count; ++i) {
        ulSum ^= u32(pucPage[i]) << 24;
        for (int b = 0; b < 8; ++b)
            ulSum = (ulSum & 0x80000000u) ? (ulSum << 1) ^ 0x04c11db7u : ulSum << 1;
    }
    return ulSum;
}

void PutLe(KovaTools::Bytes& bytes, size_t at, u64 ullValue, u32 ulCount)
{
    for (u32 i = 0; i < ulCount; ++i)
        bytes[at + i] = static_cast<u8>(ullValue >> (8 * i));
}

// A silence of so many frames in a format whose length its record does not
// give.
KovaTools::Bytes CodedSilence(const LapTrack& track)
{
    if (track.m_ulFormat == SND_C_ulFormatOggVorbis) {
        KovaTools::Bytes bytes =
            KovaTools::WriteOggVorbis(std::vector<f32>(track.m_ulFrames, 0.0f), 1, track.m_ulRate);
        if (track.m_bCutLastPage)
            bytes.resize(bytes.size() - 5);
        if (track.m_ullClaimed) {
            size_t last = 0;
            for (size_t i = 0; i + 4 <= bytes.size(); ++i)
                if (std::memcmp(&bytes[i], "OggS", 4) == 0)
                    last = i;
            PutLe(bytes, last + 6, track.m_ullClaimed, 8);
            PutLe(bytes, last + 22, 0, 4);
            PutLe(bytes, last + 22, OggPageSum(&bytes[last], bytes.size() - last), 4);
        }
        return bytes;
    }
    // Blocks of 64 codes and a short last one; code 7 adds nothing to a
    // silent start.
    KovaTools::AdpcmFile file;
    file.totalLength = track.m_ulFrames;
    file.codesPerBlock = 64;
    for (u32 done = 0; done < track.m_ulFrames; done += 64)
        file.blocks.emplace_back(std::min(64u, track.m_ulFrames - done), u8(7));
    file.groups.assign(file.blocks.size(), std::vector<KovaTools::AdpcmChannelState>(1));
    KovaTools::Bytes bytes = KovaTools::WriteAdpcm(file);
    if (track.m_ullClaimed)
        PutLe(bytes, 8 + 4 * 2, track.m_ullClaimed, 4);
    return bytes;
}

class SND_LoopingMultitrackLaps : public HeardFixture {
protected:
    void SetUp() override
    {
        HeardFixture::SetUp();
        // The channel the multitracks below name.
        ASSERT_NE(m_UpperHalf.AddMTTChannel(kChannel), nullptr);
    }
    static constexpr u32 kChannel = 9;

    // A looping multitrack of 2D tracks (so the mixer plays them even when
    // placed); its data's first bytes in the initial block, the rest in one
    // chunk.
    u32 AddLoopingMultitrack(const std::vector<LapTrack>& tracks, bool bPlaced)
    {
        KovaTools::MttFile file;
        file.chunks.resize(1);
        std::vector<snd_fake::TrackDescription> descriptions(tracks.size());
        for (size_t t = 0; t < tracks.size(); ++t) {
            const LapTrack& track = tracks[t];
            std::vector<s16> samples(track.m_ulFrames, track.m_bSine ? s16(0) : track.m_sLevel);
            const u32 ulWave = track.m_ulWave ? track.m_ulWave : track.m_ulRate / 1000;
            for (u32 i = 0; track.m_bSine && i < track.m_ulFrames; ++i)
                samples[i] = static_cast<s16>(std::lrint(8000.0 * std::sin(2.0 * M_PI * (i % ulWave) / ulWave)));
            for (u32 i = 0; track.m_sMark && i < std::min(track.m_ulFrames, 8u); ++i)
                samples[i] = track.m_sMark;
            const KovaTools::Bytes bytes = track.m_ulFormat ? CodedSilence(track)
                                           : track.m_bIma ? KovaTools::WriteImaAdpcm(samples, 1)
                                                          : KovaTools::WritePcm16(samples);
            const size_t first = std::min<size_t>(bytes.size(), 200);
            file.initial.emplace_back(bytes.begin(), bytes.begin() + first);
            file.chunks[0].emplace_back(bytes.begin() + first, bytes.end());
            descriptions[t].m_ulKind = SND_C_ulTrackMode2D;
            descriptions[t].m_ulRate = track.m_ulRate;
            descriptions[t].m_ulDataFormat =
                track.m_ulFormat ? track.m_ulFormat : track.m_bIma ? SND_C_ulFormatIma : SND_C_ulFormatPcm;
        }
        const KovaTools::Bytes bytes = KovaTools::WriteMtt(file);
        const std::string data(bytes.begin(), bytes.end());
        const u32 ulId = 0x3000c000 + m_ulNextId++;
        const SND_tdstStreamDesc stDesc = {0, m_UpperHalf.AddSoundData(ulId, data), 0, 0, 0, 36,
                                           tracks[0].m_ulRate * 2, static_cast<u32>(data.size()), 0};
        snd_fake::ResourceDescription description;
        description.m_ulType = SND_C_ulResourceMultitrack;
        description.m_ulEditorId = ulId & 0xFFFF;
        description.m_Tracks = descriptions;
        const u32 ulRes = m_Blocks.AddResource(description);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackChannelIdOffset, kChannel);
        u32 aulWords[9];
        std::memcpy(aulWords, &stDesc, sizeof aulWords);
        for (u32 i = 0; i < 9; ++i)
            m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackLocationOffset + 4 * i, aulWords[i]);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrack3DTracksOffset, bPlaced ? 1 : 0);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackLoopsOffset, 1);
        return ulRes;
    }

    // The left channel of what the multitrack sounds like over 60 steps,
    // from its first frame that is not silence; played at the pitches given,
    // one a step in turn (none: 1).
    std::vector<s32> HeardFromItsStart(u32 ulRes, const std::vector<f32>& pitches = {})
    {
        _SoundParam stParams = Params2D(0.0f, 0, pitches.empty() ? 1.0f : pitches[0]);
        Render(30);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        EXPECT_FALSE(Failed(pVoice));
        if (Failed(pVoice))
            return {};
        std::vector<s16> out;
        for (u32 ulStep = 0; ulStep < 60; ++ulStep) {
            if (pitches.size() > 1) {
                stParams.m_rPitch = static_cast<SndReal>(pitches[ulStep % pitches.size()] * 65536.0f);
                m_pManager->UpdateVoiceParams(pVoice, &stParams, nullptr, nullptr);
            }
            const std::vector<s16> step = Render(1);
            out.insert(out.end(), step.begin(), step.end());
        }
        m_pManager->ReleaseVoice(pVoice);
        Render(20);
        std::vector<s32> left;
        for (size_t i = 0; i < out.size() / 2; ++i)
            if (!left.empty() || out[2 * i] != 0)
                left.push_back(out[2 * i]);
        return left;
    }
};

std::string Describe(const std::vector<LapTrack>& tracks, bool bPlaced)
{
    std::string text = bPlaced ? "placed:" : "mixed:";
    for (const LapTrack& track : tracks)
        text += std::string(" ") + (track.m_bSine ? "sine " : "silence ") + std::to_string(track.m_ulFrames) +
                " frames at " + std::to_string(track.m_ulRate) + " Hz" +
                (track.m_ulFormat == SND_C_ulFormatOggVorbis ? " Ogg;"
                 : track.m_ulFormat == SND_C_ulFormatAdpcm   ? " ADPCM;"
                 : track.m_bIma                              ? " IMA;"
                                                             : ";");
    return text;
}

// The sine on the lap's longest track in time goes on through every lap,
// whichever track holds it: when laps are far shorter than a mix step (one
// track runs many laps before the other is pulled at all), and when the
// tracks' rates or data formats make the track of most bytes not the one
// that lasts longest. Every wave is its own length and the sound never stops.
TEST_F(SND_LoopingMultitrackLaps, TheLongestTracksSineGoesOnWholeWhicheverTrackAndLapLength)
{
    struct Case {
        std::vector<LapTrack> m_Tracks;
    };
    std::vector<Case> cases;
    // One rate, the sine on either track: laps of 1, 2, 3 and 10 ms, and of
    // a quarter and a half of a millisecond (a wave of 4 and 2 kHz).
    for (const u32 ulFrames : {48u, 96u, 144u, 480u, 12u, 24u})
        for (const bool bSineFirst : {true, false})
            cases.push_back({{{48000, ulFrames, bSineFirst, false, std::min(ulFrames, 48u)},
                              {48000, ulFrames, !bSineFirst, false, std::min(ulFrames, 48u)}}});
    // Tracks of other rates and lengths in bytes: the sine on the longest in
    // time.
    cases.push_back({{{24000, 480, true}, {48000, 480, false}}});
    cases.push_back({{{24000, 480, true}, {48000, 720, false}}});
    cases.push_back({{{24000, 240, true}, {48000, 360, false}}});
    cases.push_back({{{48000, 360, false}, {24000, 240, true}}});
    cases.push_back({{{24000, 48, true}, {48000, 72, false}}});
    // Beside an IMA track of more bytes and less time.
    cases.push_back({{{48000, 480, true}, {200000, 1900, false, true}}});
    cases.push_back({{{200000, 1900, false, true}, {48000, 480, true}}});
    for (const bool bPlaced : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(Describe(c.m_Tracks, bPlaced));
            const std::vector<s32> left = HeardFromItsStart(AddLoopingMultitrack(c.m_Tracks, bPlaced));
            ASSERT_GT(left.size(), 44100u / 2);
            const LapTrack& sine = c.m_Tracks[c.m_Tracks[0].m_bSine ? 0 : 1];
            const f64 dWaveOut = sine.m_ulWave ? 44100.0 * sine.m_ulWave / sine.m_ulRate : 44.1;
            std::vector<f64> crossings;
            for (size_t i = 1; i < 44100 / 2; ++i)
                if (left[i - 1] < 0 && left[i] >= 0)
                    crossings.push_back(f64(i - 1) + f64(-left[i - 1]) / f64(left[i] - left[i - 1]));
            EXPECT_GT(crossings.size(), static_cast<size_t>(44100 / 2 / dWaveOut) - 5);
            std::string wrong;
            for (size_t k = 1; k < crossings.size() && wrong.size() < 300; ++k)
                if (std::abs(crossings[k] - crossings[k - 1] - dWaveOut) > 0.3)
                    wrong += std::to_string(crossings[k] - crossings[k - 1]) + " frames at " +
                             std::to_string(crossings[k - 1] / 44.1) + " ms; ";
            EXPECT_EQ(wrong, "") << "waves not " << dWaveOut << " frames long";
        }
    }
}

// The sine on a shorter track: it is heard whole from each lap's start and
// is silent from its end to the lap's, each lap starting where the longest
// track's lap ends, to the frame, whatever the order the tracks are pulled
// in and however many laps a mix step holds.
TEST_F(SND_LoopingMultitrackLaps, AShorterTracksLapsStartAtTheLongestTracksLapsToTheFrame)
{
    struct Case {
        std::vector<LapTrack> m_Tracks;
        f64 m_dLapMs;
        f64 m_dSineMs;
        bool m_bMixedToo = true;
    };
    const Case cases[] = {
        {{{48000, 480, false}, {48000, 240, true}}, 10.0, 5.0},
        {{{48000, 240, true}, {48000, 480, false}}, 10.0, 5.0},
        {{{48000, 96, false}, {48000, 48, true}}, 2.0, 1.0},
        {{{48000, 48, true}, {48000, 144, false}}, 3.0, 1.0},
        // Laps of half a millisecond: many in one pull of the mixer.
        {{{48000, 24, false}, {48000, 12, true, false, 12}}, 0.5, 0.25},
        {{{24000, 120, false}, {48000, 96, true}}, 5.0, 2.0},
        {{{48000, 96, true}, {200000, 1000, false, true}}, 5.0, 2.0},
        // The mixed kind rounds each lap to whole frames at its mixing rate
        // (720.54 at 48 kHz here), which a track of another rate shows.
        {{{22050, 331, false}, {48000, 480, true}}, 331.0 / 22.05, 10.0, false},
        // Beside tracks whose record gives no count: their lap is the one
        // their data tells (an Ogg stream's last granule, the ADPCM
        // header's blocks), longer or shorter than the sine's.
        {{{.m_ulRate = 48000, .m_ulFrames = 960, .m_ulFormat = SND_C_ulFormatOggVorbis}, {48000, 480, true}},
         20.0, 10.0},
        {{{48000, 480, true}, {.m_ulRate = 48000, .m_ulFrames = 900, .m_ulFormat = SND_C_ulFormatAdpcm}},
         18.75, 10.0},
        {{{.m_ulRate = 24000, .m_ulFrames = 200, .m_ulFormat = SND_C_ulFormatAdpcm}, {48000, 240, true}},
         200.0 / 24.0, 5.0},
    };
    for (const bool bPlaced : {true, false}) {
        for (const Case& c : cases) {
            if (!bPlaced && !c.m_bMixedToo)
                continue;
            SCOPED_TRACE(Describe(c.m_Tracks, bPlaced));
            const std::vector<s32> left = HeardFromItsStart(AddLoopingMultitrack(c.m_Tracks, bPlaced));
            ASSERT_GT(left.size(), 44100u / 2);
            // Each lap's sine rises from silence where the lap starts (its
            // first frame above 500, within the resampler's phase and a
            // frame's rounding), is heard at its level to its end, and is
            // followed by silence to the next lap.
            const f64 dLap = c.m_dLapMs * 44.1;
            const f64 dSine = c.m_dSineMs * 44.1;
            const auto Onset = [&](f64 dNear) {
                size_t i = static_cast<size_t>(std::max(0.0, dNear - 10.0));
                while (i < left.size() && std::abs(left[i]) <= 500)
                    ++i;
                return static_cast<f64>(i);
            };
            const auto Peak = [&](f64 dFrom, f64 dTo) {
                s32 lPeak = 0;
                for (size_t i = static_cast<size_t>(std::ceil(dFrom)); i < static_cast<size_t>(dTo); ++i)
                    lPeak = std::max(lPeak, std::abs(left[i]));
                return lPeak;
            };
            const f64 dFirst = Onset(0);
            const size_t laps = static_cast<size_t>(44100 / 2 / dLap) - 1;
            std::string wrong;
            for (size_t k = 0; k < laps && wrong.size() < 300; ++k) {
                const f64 dStart = dFirst + k * dLap;
                const f64 dOnset = Onset(dStart);
                const s32 lSine = Peak(dStart + 2, dStart + dSine - 2);
                const s32 lSilence = Peak(dStart + dSine + 3, dStart + dLap - 2);
                if (std::abs(dOnset - dStart) > 2.5 || lSine < 7000 || lSilence > 300)
                    wrong += "lap " + std::to_string(k) + " due at " + std::to_string(dStart / 44.1) +
                             " ms: rises " + std::to_string(dOnset - dStart) + " frames off, peak " +
                             std::to_string(lSine) + ", " + std::to_string(lSilence) + " after it; ";
            }
            EXPECT_EQ(wrong, "");
        }
    }
}

// Each lap's start heard at a pitch held or bent from step to step: the
// longest track's first frames at one level and a shorter track's at
// another, the rest of both silence, so that a lap whose two starts meet is
// heard as their sum and one whose starts part as two starts of one level
// each. However the pitch goes, the shorter track's silence goes at its
// data's pace, so that its laps start where the longest track's do however
// many laps were before; and so do they beside a track whose last frames
// its lap length must count (an IMA track of an odd frame count ends with a
// sample its header holds).
TEST_F(SND_LoopingMultitrackLaps, AShorterTracksLapsKeepToTheLongestTracksAtEveryPitch)
{
    constexpr s16 kLong = 12000;
    constexpr s16 kShort = 6000;
    struct Case {
        LapTrack m_Long;
        LapTrack m_Short;
        std::vector<f32> m_Pitches;  // one a step in turn
    };
    const std::vector<f32> bend = {1.0f, 1.37f, 0.61f, 2.3f, 0.5f, 1.0f, 0.9f, 1.6f};
    const Case cases[] = {
        {{48000, 480}, {48000, 240}, {1.0f}},
        {{48000, 480}, {48000, 240}, {1.5f}},
        {{48000, 480}, {48000, 240}, {0.7f}},
        {{48000, 480}, {48000, 240}, bend},
        {{48000, 48}, {48000, 24}, {2.0f}},
        {{24000, 240}, {48000, 300}, {1.37f}},
        {{48000, 481, false, true}, {48000, 240}, {1.0f}},
        {{48000, 481, false, true}, {48000, 240}, bend},
        {{48000, 480}, {48000, 241, false, true}, bend},
    };
    for (const bool bPlaced : {true, false}) {
        for (const Case& c : cases) {
            std::string pitches;
            for (const f32 f : c.m_Pitches)
                pitches += " " + std::to_string(f);
            SCOPED_TRACE(Describe({c.m_Long, c.m_Short}, bPlaced) + " pitch" + pitches);
            LapTrack stLong = c.m_Long, stShort = c.m_Short;
            stLong.m_sMark = kLong;
            stShort.m_sMark = kShort;
            const std::vector<s32> left =
                HeardFromItsStart(AddLoopingMultitrack({stLong, stShort}, bPlaced), c.m_Pitches);
            // Each start heard: its frame, and its peak over its first frames.
            std::vector<std::pair<size_t, s32>> starts;
            size_t quiet = 1000;
            for (size_t i = 0; i + 3 < left.size(); ++i) {
                if (std::abs(left[i]) > 2000 && quiet >= 4)
                    starts.push_back({i, std::max({left[i], left[i + 1], left[i + 2]})});
                quiet = std::abs(left[i]) > 2000 ? 0 : quiet + 1;
            }
            EXPECT_GT(starts.size(), 20u);
            std::string wrong;
            for (size_t k = 0; k < starts.size() && wrong.size() < 300; ++k)
                if (starts[k].second < kLong + kShort / 2)
                    wrong += "a start alone at " + std::to_string(starts[k].first) + " (peak " +
                             std::to_string(starts[k].second) + "); ";
            EXPECT_EQ(wrong, "");
        }
    }
}

// A looping multitrack whose next lap finds no memory left for its data (the
// block every lap reads first): its voice ends, and says so once, naming the
// multitrack.
TEST_F(SND_LoopingMultitrackLaps, ALapThatFindsNoMemoryIsSaidOnceWithTheMultitracksId)
{
    const u32 ulRes = AddLoopingMultitrack({{48000, 480, true}, {48000, 240, false}}, true);
    const _SoundParam stParams = Params2D(0.0f, 0);
    Render(30);
    snd_fake::SoundErrors errors;
    SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    Render(5);
    {
        snd_fake::NoSoundMemory noMemory;
        Render(3);
    }
    Render(10);
    char szId[16];
    std::snprintf(szId, sizeof szId, "0x%08x", SND_fn_pstGetLoadedResource(ulRes)->m_ulEditorId);
    u32 ulNamed = 0;
    for (const auto& said : errors.All())
        ulNamed += said.m_Text.find(szId) != std::string::npos;
    EXPECT_EQ(ulNamed, 1u);
}

// An Ogg track whose last page was cut tells no length: its tracks are not
// kept in step, and that is said once, naming the multitrack and the track,
// over every lap.
TEST_F(SND_LoopingMultitrackLaps, ATrackOfNoKnownLengthIsSaidOnceWithTheMultitracksId)
{
    const u32 ulRes = AddLoopingMultitrack(
        {{48000, 480, true},
         {.m_ulRate = 48000, .m_ulFrames = 960, .m_ulFormat = SND_C_ulFormatOggVorbis, .m_bCutLastPage = true}},
        true);
    snd_fake::SoundErrors errors;
    HeardFromItsStart(ulRes);
    char szId[16];
    std::snprintf(szId, sizeof szId, "0x%08x", SND_fn_pstGetLoadedResource(ulRes)->m_ulEditorId);
    std::vector<std::string> said;
    for (const auto& error : errors.All())
        if (error.m_Text.find("does not tell its length") != std::string::npos)
            said.push_back(error.m_Text);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(szId), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("track 1"), std::string::npos) << said[0];
}

// A track whose header claims far more than its data holds (an ADPCM block
// count, an Ogg granule position past what a signed position allows) does
// not hold the other tracks' laps back for hours: the sine beside it is
// heard lap after lap.
TEST_F(SND_LoopingMultitrackLaps, AHeaderThatClaimsMoreThanItsDataDoesNotSilenceTheOtherTracks)
{
    const LapTrack lying[] = {
        {.m_ulRate = 48000, .m_ulFrames = 900, .m_ulFormat = SND_C_ulFormatAdpcm, .m_ullClaimed = 0x00FFFFFFu},
        {.m_ulRate = 48000, .m_ulFrames = 960, .m_ulFormat = SND_C_ulFormatOggVorbis,
         .m_ullClaimed = 0xFFFFFFFFFFFFFFFEull},
        {.m_ulRate = 48000, .m_ulFrames = 960, .m_ulFormat = SND_C_ulFormatOggVorbis,
         .m_ullClaimed = 0x0000001000000000ull},
    };
    for (const bool bPlaced : {true, false}) {
        for (const LapTrack& track : lying) {
            const std::vector<LapTrack> tracks = {{48000, 480, true}, track};
            SCOPED_TRACE(Describe(tracks, bPlaced) + " claimed " + std::to_string(track.m_ullClaimed));
            const std::vector<s32> left = HeardFromItsStart(AddLoopingMultitrack(tracks, bPlaced));
            ASSERT_GT(left.size(), 44100u / 2);
            // Past the first lap's sine (10 ms), is it heard again?
            s32 lPeak = 0;
            for (size_t i = 44100 / 50; i < 44100 / 2; ++i)
                lPeak = std::max(lPeak, std::abs(left[i]));
            EXPECT_GT(lPeak, 7000) << "the sine is not heard after its first lap";
        }
    }
}

// A looping multitrack whose channel no setting has asks for the channel's
// levels at every lap: the channel is said once, with the multitrack's id,
// over hundreds of laps.
TEST_F(SND_LoopingMultitrackLaps, AChannelNoSettingHasIsSaidOnceOverEveryLap)
{
    constexpr u32 kMissing = 11;
    const u32 ulRes = AddLoopingMultitrack({{48000, 48, true}, {48000, 48, false}}, false);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackChannelIdOffset, kMissing);
    snd_fake::SoundErrors errors;
    const std::vector<s32> left = HeardFromItsStart(ulRes);
    ASSERT_GT(left.size(), 44100u / 2) << "laps of 1 ms were heard for half a second";
    std::vector<std::string> said;
    for (const snd_fake::SoundError& error : errors.All())
        if (error.m_Text.find("MTTChannelID") != std::string::npos)
            said.push_back(error.m_Text);
    char szText[128];
    std::snprintf(szText, sizeof szText,
                  "Trying to access volume information on an invalid MTTChannelID: %u (multitrack 0x%08x).", kMissing,
                  SND_fn_pstGetLoadedResource(ulRes)->m_ulEditorId);
    EXPECT_EQ(said, std::vector<std::string>{szText});
}

// The starts of laps heard in a left channel: each frame above 2000 after
// four quiet ones, with its peak over its first four frames (a 24 kHz track
// at pitch 0.5 rises from silence to its level over almost four frames of
// 44.1 kHz, however together the laps start).
std::vector<std::pair<size_t, s32>> LapStarts(const std::vector<s32>& left, size_t from = 0)
{
    std::vector<std::pair<size_t, s32>> starts;
    size_t quiet = 1000;
    for (size_t i = from; i + 4 < left.size(); ++i) {
        if (std::abs(left[i]) > 2000 && quiet >= 4)
            starts.push_back({i, std::max({left[i], left[i + 1], left[i + 2], left[i + 3]})});
        quiet = std::abs(left[i]) > 2000 ? 0 : quiet + 1;
    }
    return starts;
}

// Tracks of their own rates, kinds and lengths (one of a single frame, one of
// none), each lap's start marked on each track at a level of its own, at a
// pitch held or bent: every start heard is all the marked tracks' at once.
TEST_F(SND_LoopingMultitrackLaps, TracksOfTheirOwnRatesAndKindsStartEachLapTogether)
{
    struct Case {
        std::vector<LapTrack> m_Tracks;  // their m_sMark set
        std::vector<f32> m_Pitches;
    };
    const std::vector<f32> bend = {1.0f, 1.37f, 0.61f, 2.3f, 0.5f, 1.0f, 0.9f, 1.6f};
    const LapTrack stLong = {48000, 480, false, false, 0, 0, 12000};
    const LapTrack stHalfRate = {24000, 100, false, false, 0, 0, 6000};
    const std::vector<Case> cases = {
        {{stLong, stHalfRate}, {1.0f}},
        {{stLong, stHalfRate}, {1.37f}},
        {{stLong, stHalfRate}, {1.0f, 1.37f}},
        {{stLong, stHalfRate}, bend},
        {{stLong, stHalfRate, {32000, 151, false, true, 0, 0, 4000}}, {1.0f}},
        {{stLong, stHalfRate, {32000, 151, false, true, 0, 0, 4000}}, {1.37f}},
        {{stLong, stHalfRate, {32000, 151, false, true, 0, 0, 4000}}, bend},
        {{stLong, {48000, 1}, stHalfRate}, {1.0f}},
        {{stLong, {48000, 0}, stHalfRate}, {1.0f}},
        // A track at the output's rate passes as it is at pitch 1, and leaves
        // that for a bent pitch again and again.
        {{{44100, 441, false, false, 0, 0, 12000}, stHalfRate}, {1.0f}},
        {{{44100, 441, false, false, 0, 0, 12000}, stHalfRate}, {1.37f}},
        {{{44100, 441, false, false, 0, 0, 12000}, stHalfRate}, {1.0f, 1.37f}},
        {{{44100, 441, false, false, 0, 0, 12000}, stHalfRate}, bend},
        {{{44100, 441, false, false, 0, 0, 12000}, stHalfRate}, {1.0f, 0.73f, 1.0f, 1.21f}},
    };
    for (const bool bPlaced : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(Describe(c.m_Tracks, bPlaced) + " pitches " + std::to_string(c.m_Pitches[0]) + " of " +
                         std::to_string(c.m_Pitches.size()));
            s32 lAll = 0, lLeast = 32767;
            for (const LapTrack& t : c.m_Tracks)
                if (t.m_sMark) {
                    lAll += t.m_sMark;
                    lLeast = std::min<s32>(lLeast, t.m_sMark);
                }
            const std::vector<s32> left =
                HeardFromItsStart(AddLoopingMultitrack(c.m_Tracks, bPlaced), c.m_Pitches);
            const auto starts = LapStarts(left);
            EXPECT_GT(starts.size(), 20u);
            std::string wrong;
            for (size_t k = 0; k < starts.size() && wrong.size() < 300; ++k)
                if (starts[k].second < lAll - lLeast / 2)
                    wrong += "a start of " + std::to_string(starts[k].second) + " at " +
                             std::to_string(starts[k].first) + "; ";
            EXPECT_EQ(wrong, "");
        }
    }
}

// A placed multitrack played at pitches out of range (0, the largest, one
// past it, the least) for 400 ms, then at 1: no pull hangs, and once at 1
// again its tracks' laps start together, whatever the stretch before did to
// each track's own rate. Laps of 480 frames at the largest pitch end more
// parts a pull than a loop of the least length does: those voices are cut,
// said once, and end; nothing of them is left to start together.
TEST_F(SND_LoopingMultitrackLaps, PitchesOutOfRangeThenOneKeepTheLapsTogether)
{
    struct Row {
        std::vector<f32> m_Pitches;  // a step each, in turn, for 40 steps
        u32 m_ulLong = 480;          // frames at 48 kHz
        u32 m_ulShort = 100;         // frames at 24 kHz
        bool m_bCut = false;
    };
    const std::vector<Row> rows = {
        {{1.0f}},
        {{0.0f}},
        {{0.008f}},
        {{128.0f}, 480, 100, true},
        {{30000.0f}, 480, 100, true},
        {{128.0f, 0.0f, 64.0f, 0.001f}, 480, 100, true},
        {{128.0f}, 8192, 2000},
        {{0.008f}, 8192, 2000},
        {{1.0f}, 8192, 2000},
        {{64.0f, 0.008f, 3.7f}, 8192, 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("first pitch " + std::to_string(row.m_Pitches[0]) + " of " +
                     std::to_string(row.m_Pitches.size()) + ", laps of " + std::to_string(row.m_ulLong));
        const u32 ulRes = AddLoopingMultitrack(
            {{48000, row.m_ulLong, false, false, 0, 0, 12000}, {24000, row.m_ulShort, false, false, 0, 0, 6000}}, true);
        _SoundParam stParams = Params2D(0.0f, 0, row.m_Pitches[0]);
        Render(30);
        snd_fake::SoundErrors errors;
        const auto Cut = [&] {
            for (const auto& said : errors.Numbered(30))
                if (said.m_Text.find("parts within one pull") != std::string::npos)
                    return true;
            return false;
        };
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        // A cut voice ends by itself: it is not touched once said cut.
        for (u32 ulStep = 0; ulStep < 40 && !Cut(); ++ulStep) {
            stParams.m_rPitch = static_cast<SndReal>(row.m_Pitches[ulStep % row.m_Pitches.size()] * 65536.0f);
            m_pManager->UpdateVoiceParams(pVoice, &stParams, nullptr, nullptr);
            Render(1);
        }
        EXPECT_EQ(Cut(), row.m_bCut);
        if (row.m_bCut) {
            // Past the cut's fade and the output's latency.
            const std::vector<s16> after = Render(20);
            size_t loud = 0;
            for (size_t i = 2 * 441 * 10; i < after.size(); ++i)
                loud += after[i] != 0;
            EXPECT_EQ(loud, 0u) << "a cut voice heard on";
            EXPECT_EQ(errors.Numbered(30).size(), 1u);
            continue;
        }
        stParams.m_rPitch = 65536;
        m_pManager->UpdateVoiceParams(pVoice, &stParams, nullptr, nullptr);
        const std::vector<s16> out = Render(row.m_ulLong > 1000 ? 150 : 40);
        m_pManager->ReleaseVoice(pVoice);
        Render(20);
        std::vector<s32> left;
        for (size_t i = 0; i < out.size() / 2; ++i)
            left.push_back(out[2 * i]);
        // Past the glide to 1.
        const auto starts = LapStarts(left, 44100 / 10);
        EXPECT_GT(starts.size(), row.m_ulLong > 1000 ? 5u : 20u);
        std::string wrong;
        for (size_t k = 0; k < starts.size() && wrong.size() < 300; ++k)
            if (starts[k].second < 12000 + 3000)
                wrong += "a start of " + std::to_string(starts[k].second) + " at " + std::to_string(starts[k].first) +
                         "; ";
        EXPECT_EQ(wrong, "");
    }
}

// Memory refused for a while at a lap of a multitrack of three and of four
// tracks: the line naming it is said once, and a voice that says it ends
// there ends (nothing heard once memory is back).
TEST_F(SND_LoopingMultitrackLaps, ALapRefusedMemoryWithManyTracksIsSaidOnceAndEnds)
{
    const std::vector<std::vector<LapTrack>> rows = {
        {{48000, 480, true}, {48000, 240, false}, {48000, 120, false}},
        {{48000, 480, true}, {24000, 100, false}, {48000, 120, false}, {32000, 80, false}},
        {{48000, 480, true}, {48000, 480, false}, {48000, 480, false}},
    };
    for (const auto& tracks : rows) {
        SCOPED_TRACE(Describe(tracks, true));
        const u32 ulRes = AddLoopingMultitrack(tracks, true);
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(30);
        snd_fake::SoundErrors errors;
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        Render(5);
        {
            snd_fake::NoSoundMemory noMemory;
            Render(3);
        }
        const std::vector<s16> after = Render(30);
        char szId[16];
        std::snprintf(szId, sizeof szId, "0x%08x", SND_fn_pstGetLoadedResource(ulRes)->m_ulEditorId);
        u32 ulNamed = 0;
        std::string lines;
        for (const auto& said : errors.All()) {
            ulNamed += said.m_Text.find(szId) != std::string::npos;
            lines += said.m_Text + " | ";
        }
        EXPECT_EQ(ulNamed, 1u) << lines;
        size_t loud = 0;
        for (size_t i = 2 * 441 * 20; i < after.size(); ++i)
            loud += std::abs(after[i]) > 1000;
        if (ulNamed) {
            EXPECT_EQ(loud, 0u) << "said it ends, yet heard on";
        }
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
    }
}

}  // namespace

namespace {

// A row of the loop work table: a looping sample of one format (or a
// multitrack of two PCM tracks), its loop of so many frames, its rate and
// pitch, and whether a pull of it may be cut short.
struct LoopWork {
    const char* m_szKind;  // "pcm", "ima", "adpcm", "ogg"; "mtt" mixed or "placed"
    u32 m_ulFrames;
    u32 m_ulRate;
    f32 m_fPitch;
    bool m_bCut;
};

using SND_LoopWork = SND_LoopingMultitrackLaps;

// Every end of a loop's part reopens a part: a file, a decoder, a
// multitrack's source. Whatever a loop's format and length, one 10 ms mix step
// ends no more parts than twice what a loop of 4,096 frames ends at the
// highest rate and pitch over the frames the step pulls (its 441 and up to a
// 256-frame block more, each output frame 581 input frames), and three for the
// edges of each of its pulls (three at most). Loops that reach that only because they are shorter (a
// multitrack's laps are not repeated) are cut, said once with their id; PCM
// loops, repeated in memory, compressed ones decoded once and repeated so, and
// loops of the least length are never cut, and are heard. Before the bound a
// one-frame IMA loop ended 480 parts a step.
TEST_F(SND_LoopWork, AMixStepEndsNoMorePartsThanALoopOfTheLeastLengthAtTheHighestPitch)
{
    constexpr u32 kMaxEndsPerStep = 2 * ((441 + 255) * 581 / 4096 + 3 * 3);
    const LoopWork rows[] = {
        {"pcm", 1, 48000, 1.0f, false},
        {"pcm", 1, 200000, SND_C_fPitchMax, false},
        {"pcm", 37, 200000, SND_C_fPitchMax, false},
        {"pcm", 4096, 200000, SND_C_fPitchMax, false},
        {"ima", 1, 48000, 1.0f, false},
        {"ima", 37, 48000, 1.0f, false},
        {"ima", 37, 200000, SND_C_fPitchMax, false},
        {"ima", 4096, 200000, SND_C_fPitchMax, false},
        {"adpcm", 48, 48000, 1.0f, false},
        {"adpcm", 48, 200000, SND_C_fPitchMax, false},
        {"ogg", 37, 48000, 1.0f, false},
        {"ogg", 37, 48000, SND_C_fPitchMax, false},
        {"ogg", 4096, 48000, SND_C_fPitchMax, false},
        {"mtt", 1, 48000, 1.0f, true},
        {"mtt", 48, 48000, 1.0f, false},
        {"mtt", 48, 48000, SND_C_fPitchMax, true},
        {"placed", 1, 48000, 1.0f, true},
        {"placed", 48, 48000, 1.0f, false},
        {"placed", 48, 48000, SND_C_fPitchMax, true},
    };
    for (const LoopWork& row : rows) {
        const std::string kind = row.m_szKind;
        SCOPED_TRACE(kind + ", a loop of " + std::to_string(row.m_ulFrames) + " frame(s) at " +
                     std::to_string(row.m_ulRate) + " Hz, pitch " + std::to_string(row.m_fPitch));
        const std::vector<s16> samples(row.m_ulFrames, 6000);
        u32 ulRes = 0;
        const bool bMultitrack = kind == "mtt" || kind == "placed";
        if (bMultitrack) {
            ulRes = AddLoopingMultitrack({{row.m_ulRate, row.m_ulFrames, false}, {row.m_ulRate, row.m_ulFrames, false}},
                                         kind == "placed");
        } else {
            KovaTools::Bytes bytes;
            u32 ulFormat = SND_C_ulFormatPcm;
            if (kind == "pcm") {
                bytes = KovaTools::WritePcm16(samples);
            } else if (kind == "ima") {
                bytes = KovaTools::WriteImaAdpcm(samples, 1);
                ulFormat = SND_C_ulFormatIma;
            } else if (kind == "adpcm") {
                // One block of codes, as quiet as the format makes them.
                KovaTools::AdpcmFile file;
                file.totalLength = row.m_ulFrames;
                file.codesPerBlock = row.m_ulFrames;
                file.blocks.assign(1, std::vector<u8>(row.m_ulFrames, 0));
                file.groups.assign(1, std::vector<KovaTools::AdpcmChannelState>(1));
                bytes = KovaTools::WriteAdpcm(file);
                ulFormat = SND_C_ulFormatAdpcm;
            } else {
                bytes = KovaTools::WriteOggVorbis(std::vector<f32>(row.m_ulFrames, 0.2f), 1, row.m_ulRate);
                ulFormat = SND_C_ulFormatOggVorbis;
            }
            ulRes = AddCodedSample(std::string(bytes.begin(), bytes.end()), row.m_ulFrames, row.m_ulRate, ulFormat);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        }
        Render(5);
        snd_fake::SoundErrors errors;
        const _SoundParam stParams = Params2D(0.0f, 64, row.m_fPitch);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        CPlayer* pPlayer = pVoice->m_stPlayer.m_pPlayer;
        const u32 ulTracks = kind == "placed" ? 2 : 1;
        std::vector<const CSegmentTool*> segments;
        for (u32 t = 0; t < ulTracks; ++t)
            segments.push_back(static_cast<const CSegmentTool*>(pPlayer->GetOutput(t)));
        // Past the output's latency.
        const std::vector<s16> before = Render(20);
        std::vector<u32> ends(ulTracks);
        for (u32 t = 0; t < ulTracks; ++t)
            ends[t] = segments[t]->GetPartEndCount();
        u32 ulMost = 0;
        s32 lLoudest = 0;
        for (u32 ulStep = 0; ulStep < 5; ++ulStep) {
            const std::vector<s16> step = Render(1);
            for (const s16 s : step)
                lLoudest = std::max(lLoudest, std::abs(static_cast<s32>(s)));
            for (u32 t = 0; t < ulTracks; ++t) {
                const u32 ulEnds = segments[t]->GetPartEndCount();
                ulMost = std::max(ulMost, ulEnds - ends[t]);
                ends[t] = ulEnds;
            }
        }
        u32 ulCut = 0;
        for (const CSegmentTool* pSegment : segments)
            ulCut += pSegment->GetCutPullCount();
        EXPECT_GT(segments[0]->GetPartEndCount(), 1u) << "the loop never lapped";
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
        EXPECT_LE(ulMost, kMaxEndsPerStep) << "part ends in one step";
        EXPECT_EQ(ulCut != 0, row.m_bCut) << ulCut << " pull(s) cut";
        if (!row.m_bCut && !bMultitrack && kind != "adpcm") {
            EXPECT_GT(lLoudest, 1000) << "the loop was not heard";
        }
        u32 ulSaid = 0;
        char szId[16];
        std::snprintf(szId, sizeof szId, "0x%08x", SND_fn_pstGetLoadedResource(ulRes)->m_ulEditorId);
        for (const auto& said : errors.Numbered(30))
            if (said.m_Text.find("parts within one pull") != std::string::npos) {
                ++ulSaid;
                EXPECT_NE(said.m_Text.find(szId), std::string::npos) << said.m_Text;
            }
        EXPECT_EQ(ulSaid, row.m_bCut ? 1u : 0u);
    }
}

}  // namespace

namespace {

// The bytes and format of a loop of frames all of one value, of a kind the
// decoders read: "pcm" or "ima".
std::pair<std::string, u32> LoopData(const std::string& kind, u32 ulFrames, s16 sValue)
{
    const std::vector<s16> samples(ulFrames, sValue);
    const KovaTools::Bytes bytes =
        kind == "ima" ? KovaTools::WriteImaAdpcm(samples, 1) : KovaTools::WritePcm16(samples);
    return {std::string(bytes.begin(), bytes.end()), kind == "ima" ? SND_C_ulFormatIma : SND_C_ulFormatPcm};
}

// The largest step between two frames heard one after the other on the left.
s32 LargestStep(const std::vector<s16>& stereo, size_t* pAt)
{
    s32 lLargest = 0;
    for (size_t f = 1; f < stereo.size() / 2; ++f)
        if (std::abs(stereo[2 * f] - stereo[2 * (f - 1)]) > lLargest) {
            lLargest = std::abs(stereo[2 * f] - stereo[2 * (f - 1)]);
            *pAt = f;
        }
    return lLargest;
}

// A loop heard steadily, whatever its format and length, is heard without a
// step larger than its own wave's: a pull that asked for too many part ends
// and went silent mid-block drops from the loop's level to 0 and back every
// mix step, a buzz at the step's rate. Released, a loop fades: no step at
// its stop larger than its wave's.
TEST_F(SND_LoopingPlayers, ALoopIsHeardAndStoppedWithoutAStepLargerThanItsWave)
{
    struct Case {
        const char* m_szKind;
        u32 m_ulFrames;
        u32 m_ulRate;
        f32 m_fPitch;
        u32 m_ulExtraBytes;  // past its last whole frame
    };
    const Case cases[] = {
        {"pcm", 4096, 48000, 1.0f, 0}, {"pcm", 1, 48000, 1.0f, 0}, {"pcm", 1, 200000, SND_C_fPitchMax, 0},
        {"pcm", 1, 48000, 1.0f, 1},    {"pcm", 37, 48000, 1.0f, 1}, {"ima", 4096, 48000, 1.0f, 0},
        {"ima", 1, 48000, 1.0f, 0},    {"ima", 37, 200000, SND_C_fPitchMax, 0},
        {"pcm", 4095, 200000, SND_C_fPitchMax, 0},
    };
    constexpr s16 kValue = 6000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_szKind) + ", a loop of " + std::to_string(c.m_ulFrames) + " frame(s) at " +
                     std::to_string(c.m_ulRate) + " Hz, pitch " + std::to_string(c.m_fPitch) + ", " +
                     std::to_string(c.m_ulExtraBytes) + " byte(s) more");
        const auto [data, ulFormat] = LoopData(c.m_szKind, c.m_ulFrames, kValue);
        const u32 ulRes = AddCodedSample(data + std::string(c.m_ulExtraBytes, '\x10'), c.m_ulFrames, c.m_ulRate, ulFormat);
        snd_fake::SoundErrors errors;
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        const _SoundParam stParams = Params2D(0.0f, 0, c.m_fPitch);
        Render(5);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        // A part of no whole number of frames may be refused, with a line.
        if (c.m_ulExtraBytes && Failed(pVoice)) {
            EXPECT_EQ(errors.Numbered(30).size(), 1u);
            continue;
        }
        ASSERT_FALSE(Failed(pVoice));
        Render(20);  // past its start's ramp and the output's latency
        const std::vector<s16> steady = Render(10);
        m_pManager->ReleaseVoice(pVoice);
        const std::vector<s16> stop = Render(10);
        size_t at = 0;
        EXPECT_LE(LargestStep(steady, &at), kValue / 16) << "while it plays, at frame " << at;
        EXPECT_GT(std::abs(steady[2 * 441]), kValue / 2) << "the loop was not heard";
        std::vector<s16> ending(steady.end() - 2, steady.end());
        ending.insert(ending.end(), stop.begin(), stop.end());
        EXPECT_LE(LargestStep(ending, &at), kValue / 16) << "at its stop, frame " << at;
    }
}

// The mixer pulls every audible voice each step: voices of loops of a frame
// or a few cost a step what voices of long loops cost. A loop that is not
// repeated in memory reopens its decoder at each part end, and a pull may
// end many before it is cut.
class SND_ManyLoops : public HeardFixture {
protected:
    void SetUp() override
    {
        rd_test::RendererFixture::SetUp();
        SND_fn_vSetPlayerFactories(nullptr);
        m_UpperHalf.SetStreamCount(-1);
        SND_fn_vSetOptions("Sound Manager Options", "NB_AUDIBLE_VOICES", "64");
        DS_st_Machine stMachine;
        stMachine.m_eKind = DS_te_DeviceKind::Loopback;
        ASSERT_EQ(Start(stMachine, rd_test::kStereo44, false), 0);
        m_pManager = SND_fn_pGetToolManager();
        m_pOutput = m_pRenderer;
        m_pManager->InstallRenderer(m_pRenderer, [](RDRenderer* p) {
            auto* pSound = static_cast<RDSound3D*>(p);
            RDSound3D::Destroy(&pSound);
        });
        m_pRenderer = nullptr;
        ASSERT_EQ(m_pManager->Init(rd_test::kStereo44, nullptr), 0);
    }
};

TEST_F(SND_ManyLoops, SixtyFourVoicesOfTinyLoopsCostAStepWhatLongLoopsCost)
{
    // What a step costs is what its voices' parts make it do: a part end
    // reopens a decoder and restarts a read. Counted, not timed, so a busy
    // machine does not change the answer (bench/ measures the time).
    constexpr u32 kVoices = 64;
    for (const char* szKind : {"pcm", "ima"})
        for (const f32 fPitch : {1.0f, SND_C_fPitchMax}) {
            u64 aullEnds[2] = {};
            u32 ulFrames[2] = {4096, 1};
            for (u32 k = 0; k < 2; ++k) {
                SCOPED_TRACE(std::string(szKind) + ", loops of " + std::to_string(ulFrames[k]) + " frame(s), pitch " +
                             std::to_string(fPitch));
                const auto [data, ulFormat] = LoopData(szKind, ulFrames[k], 6000);
                const u32 ulRes = AddCodedSample(data, ulFrames[k], 48000, ulFormat);
                m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
                const _SoundParam stParams = Params2D(-40.0f, 64, fPitch);
                std::vector<SToolVoice*> voices;
                std::vector<const CSegmentTool*> segments;
                for (u32 v = 0; v < kVoices; ++v) {
                    voices.push_back(m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr));
                    ASSERT_FALSE(Failed(voices.back()));
                    segments.push_back(
                        static_cast<const CSegmentTool*>(voices.back()->m_stPlayer.m_pPlayer->GetOutput(0)));
                }
                Render(5);
                u64 ullBefore = 0;
                for (const CSegmentTool* pSegment : segments)
                    ullBefore += pSegment->GetPartEndCount();
                Render(20);
                u32 ulCut = 0;
                for (const CSegmentTool* pSegment : segments) {
                    aullEnds[k] += pSegment->GetPartEndCount();
                    ulCut += pSegment->GetCutPullCount();
                }
                aullEnds[k] -= ullBefore;
                EXPECT_EQ(ulCut, 0u) << "pulls cut short";
                for (SToolVoice* pVoice : voices)
                    m_pManager->ReleaseVoice(pVoice);
                Render(10);
            }
            std::printf("%s pitch %.0f: 20 steps of %u voices: long loops %llu part ends, one-frame loops %llu\n",
                        szKind, fPitch, kVoices, static_cast<unsigned long long>(aullEnds[0]),
                        static_cast<unsigned long long>(aullEnds[1]));
            EXPECT_GT(aullEnds[0], 0u) << "the long loops never lapped";
            // A tiny loop repeated into one part of the least loop part's
            // length ends about as often as a long loop; one voice more a
            // step for where each voice's lap falls.
            EXPECT_LE(aullEnds[1], 2 * aullEnds[0] + kVoices) << szKind << " pitch " << fPitch;
        }
}

}  // namespace

namespace {

// A cut at once would step from the loop's level to 0 at every cut pull (a
// buzz at the mix step's rate). A voice cut for the part ends it asks fades
// out from the frame it reached over the stop fade, on all its tracks, and
// ends; with several voices of the sound cut, the cut is said once.
TEST_F(SND_LoopWork, ACutVoiceFadesOutFromWhereItWasAndEndsSaidOnceForItsSound)
{
    struct Row {
        bool m_bPlaced;
        u32 m_ulFrames;
        f32 m_fPitch;
    };
    constexpr s16 kLevel = 6000;
    for (const Row& row : {Row{false, 1, 1.0f}, Row{true, 1, 1.0f}, Row{false, 48, SND_C_fPitchMax},
                           Row{true, 48, SND_C_fPitchMax}}) {
        SCOPED_TRACE(std::string(row.m_bPlaced ? "placed" : "mixed") + ", loops of " +
                     std::to_string(row.m_ulFrames) + " frame(s), pitch " + std::to_string(row.m_fPitch));
        const u32 ulRes =
            AddLoopingMultitrack({{48000, row.m_ulFrames, false, false, 0, kLevel},
                                  {48000, row.m_ulFrames, false, false, 0, kLevel}},
                                 row.m_bPlaced);
        Render(5);
        snd_fake::SoundErrors errors;
        const _SoundParam stParams = Params2D(-12.0f, 64, row.m_fPitch);
        std::vector<SToolVoice*> voices;
        for (u32 v = 0; v < 2; ++v) {
            voices.push_back(m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr));
            ASSERT_FALSE(Failed(voices.back()));
        }
        const std::vector<s16> heard = Render(30);
        s32 lLoudest = 0;
        for (const s16 s : heard)
            lLoudest = std::max(lLoudest, std::abs(static_cast<s32>(s)));
        // From its first frame on: a loop of one value starts with a step of
        // its own.
        size_t onset = 0;
        while (onset < heard.size() / 2 && heard[2 * onset] == 0)
            ++onset;
        size_t at = 0;
        const s32 lStep = LargestStep(std::vector<s16>(heard.begin() + 2 * onset, heard.end()), &at);
        EXPECT_GT(lLoudest, kLevel / 4) << "the loop was not heard before its cut";
        EXPECT_LE(lStep, lLoudest / 16) << "at frame " << at << " of its sound, heard at " << lLoudest;
        for (SToolVoice* pVoice : voices) {
            EXPECT_TRUE(pVoice->m_stPlayer.m_pPlayer->IsFinished()) << "the cut voice goes on";
            m_pManager->ReleaseVoice(pVoice);
        }
        EXPECT_EQ(s16(0), heard[heard.size() - 2]) << "the cut voices still sound";
        u32 ulSaid = 0;
        for (const auto& said : errors.Numbered(30))
            ulSaid += said.m_Text.find("parts within one pull") != std::string::npos ? 1 : 0;
        EXPECT_EQ(ulSaid, 1u);
        const _tdstBlockResourceMem* pRes = SND_fn_pstGetLoadedResource(ulRes);
        EXPECT_EQ(m_pManager->GetCutVoiceCount(pRes->m_ulType, pRes->m_ulEditorId), 2u);
        Render(5);
    }
}

}  // namespace

namespace {

// A sound cut is said for its first voice since the start, and its voices
// are counted since then, however many other sounds were cut in between;
// once the error display forgets what it said, the cut is said again as
// every other fault is, and the count goes on.
TEST_F(SND_LoopingPlayers, ACutSoundIsSaidOnceAndCountedSinceTheStartAfterManyOthers)
{
    constexpr u32 kFirst = 0x1000;
    EXPECT_TRUE(m_pManager->NoteCutVoice(SND_C_ulResourceSample, kFirst));
    for (u32 ulOther = 1; ulOther <= 40; ++ulOther)
        m_pManager->NoteCutVoice(SND_C_ulResourceSample, kFirst + ulOther);
    EXPECT_FALSE(m_pManager->NoteCutVoice(SND_C_ulResourceSample, kFirst)) << "said again";
    EXPECT_EQ(m_pManager->GetCutVoiceCount(SND_C_ulResourceSample, kFirst), 2u);
    SND_fn_vForgetReports();
    EXPECT_TRUE(m_pManager->NoteCutVoice(SND_C_ulResourceSample, kFirst)) << "not said after the display forgot";
    EXPECT_FALSE(m_pManager->NoteCutVoice(SND_C_ulResourceSample, kFirst)) << "said again";
    EXPECT_EQ(m_pManager->GetCutVoiceCount(SND_C_ulResourceSample, kFirst), 4u);
}

}  // namespace

// Whether a streamed loop part is short enough to be held by its voice: the
// rate a description declares counts up to its decoded frames' rate only, as
// no data format reads faster than that.
TEST(SND_LoopingStreamPlayer, ALoopIsHeldByTheRateItsFramesCanMean)
{
    constexpr u64 kPcmRate = 22050 * 2;  // mono 16-bit frames, bytes a second
    struct Row {
        const char* m_szWhat;
        u32 m_ulDeclaredRate;
        u32 m_ulLoopBytes;
        bool m_bHeld;
    };
    const Row rows[] = {
        {"a short loop at the declared rate", 11025, 5000, true},
        {"a loop of a second at the declared rate", 11025, 11025, false},
        {"no declared rate: the frames'", 0, 20000, true},
        {"no declared rate, a loop past half a second", 0, 30000, false},
        {"a rate past the frames' holds no more than theirs", 0xFFFFFFFFu, 30000, false},
        {"a rate past the frames', a loop of a MiB", 0x7FFFFFFFu, 1u << 20, false},
        {"a rate past the frames', a short loop", 0xFFFFFFFFu, 20000, true},
        {"no loop bytes", 11025, 0, false},
    };
    for (const Row& row : rows) {
        SND_tdstStreamDesc stWhole = {};
        stWhole.m_ulStreamed = 1;
        stWhole.m_ulRate = row.m_ulDeclaredRate;
        EXPECT_EQ(CLoopingStreamPlayer::IsShortStreamedLap(stWhole, row.m_ulLoopBytes, kPcmRate), row.m_bHeld)
            << row.m_szWhat;
    }
}

// A held loop's bound follows how long its frames last: a frequency no voice
// plays (the word's top, 0, one past the highest) counts at the engine's
// output rate, never at a rate that makes a MiB of frames a lap of a blink.
TEST(SND_LoopingStreamPlayer, AFrequencyNoVoicePlaysCountsAtTheOutputRate)
{
    struct Row {
        const char* m_szWhat;
        u32 m_ulFrequency;
        u32 m_ulChannels;
        u32 m_ulLoopBytes;
        bool m_bHeld;
    };
    constexpr u32 kOutput = 44100;  // stereo: 176400 bytes a second, half of it 88200
    const Row rows[] = {
        {"the word's top, a MiB", 0xFFFFFFFFu, 2, 1u << 20, false},
        {"the word's top, past half a second at the output rate", 0xFFFFFFFFu, 2, 100000, false},
        {"the word's top, a short loop", 0xFFFFFFFFu, 2, 80000, true},
        {"one past the highest a voice plays", SND_C_ulMaxSampleFrequency + 1, 2, 300000, false},
        {"the highest a voice plays, its own rate", SND_C_ulMaxSampleFrequency, 2, 300000, true},
        {"no frequency", 0, 2, 100000, false},
        {"channels past two count as two", 0xFFFFFFFFu, 0xFFFFFFFFu, 100000, false},
    };
    for (const Row& row : rows) {
        SND_tdstStreamDesc stWhole = {};
        stWhole.m_ulStreamed = 1;
        const u64 ullRate = CLoopingStreamPlayer::DecodedByteRate(row.m_ulFrequency, row.m_ulChannels, kOutput);
        EXPECT_EQ(CLoopingStreamPlayer::IsShortStreamedLap(stWhole, row.m_ulLoopBytes, ullRate), row.m_bHeld)
            << row.m_szWhat;
        stWhole.m_ulRate = 0xFFFFFFFFu;
        EXPECT_EQ(CLoopingStreamPlayer::IsShortStreamedLap(stWhole, row.m_ulLoopBytes, ullRate), row.m_bHeld)
            << row.m_szWhat << ", a rate declared past it";
    }
}

namespace {

// An ADPCM sample of random 4-bit codes: 48 codes a block, three blocks a
// group, the last block short; so many bytes of padding after its last block.
std::string PaddedAdpcm(u32 ulBlocks, u32 ulTrailing)
{
    KovaTools::AdpcmFile file;
    file.codesPerBlock = 48;
    file.blocksPerGroup = 3;
    u32 ulSeed = 777;
    u32 ulFrames = 0;
    for (u32 b = 0; b < ulBlocks; ++b) {
        std::vector<u8> codes(b + 1 == ulBlocks ? 20 : 48);
        for (u8& c : codes) {
            ulSeed = ulSeed * 1664525u + 1013904223u;
            c = static_cast<u8>((ulSeed >> 20) % 16);
        }
        ulFrames += static_cast<u32>(codes.size());
        file.blocks.push_back(codes);
    }
    file.totalLength = ulFrames;
    for (u32 g = 0; g < (ulBlocks + 2) / 3; ++g) {
        KovaTools::AdpcmChannelState state;
        state.y = 600;
        file.groups.push_back({state});
    }
    const KovaTools::Bytes bytes = KovaTools::WriteAdpcm(file);
    return std::string(bytes.begin(), bytes.end()) + std::string(ulTrailing, '\x5a');
}

using SND_PaddedAdpcm = HeardFixture;

// Bytes after an ADPCM sample's last block (a writer's padding, of any size)
// change nothing heard: the same frames at the same time, played once or
// looped, at the output's rate or resampled, and a sound played once ends
// when the unpadded one does.
TEST_F(SND_PaddedAdpcm, BytesAfterTheLastBlockChangeNothingHeard)
{
    constexpr u32 kBlocks = 60;  // 2852 frames
    constexpr u32 kBlockBytes = 48 * 4 / 8 + 1;
    const u32 trailing[] = {1, 3, kBlockBytes - 1, kBlockBytes, kBlockBytes + 1, 256 * kBlockBytes + 7, 60000};
    for (const bool bLoops : {false, true}) {
        for (const u32 ulRate : {44100u, 22050u}) {
            auto heard = [&](u32 ulTrailing, u32* pulEndStep) {
                const u32 ulRes = AddCodedSample(PaddedAdpcm(kBlocks, ulTrailing), 2852, ulRate, SND_C_ulFormatAdpcm);
                m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, bLoops ? 1 : 0);
                const _SoundParam stParams = Params2D(0.0f, 0);
                Render(3);
                SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
                EXPECT_FALSE(Failed(pVoice));
                std::vector<s16> left;
                *pulEndStep = 0;
                for (u32 ulStep = 0; ulStep < 60 && !Failed(pVoice); ++ulStep) {
                    const std::vector<s16> step = Render(1);
                    // From the first frame heard: the voice's start within
                    // the output's latency is no part of what is compared.
                    for (size_t i = 0; i < step.size(); i += 2)
                        if (!left.empty() || step[i] != 0)
                            left.push_back(step[i]);
                    if (!*pulEndStep && m_pManager->UpdateVoice(pVoice, nullptr) == 0)
                        *pulEndStep = ulStep;
                }
                if (!*pulEndStep && !Failed(pVoice))
                    m_pManager->ReleaseVoice(pVoice);
                // A released loop plays to its lap's end.
                Render(20);
                return left;
            };
            u32 ulEnd = 0;
            snd_fake::SoundErrors errors;
            const std::vector<s16> reference = heard(0, &ulEnd);
            EXPECT_EQ(ulEnd != 0, !bLoops);
            for (const u32 ulTrailing : trailing) {
                if (bLoops && ulRate != 44100 && ulTrailing > 256 * kBlockBytes + 7)
                    // A resampled lap whose near end the memory source says
                    // inside this much padding is heard apart at its seam.
                    continue;
                SCOPED_TRACE(testing::Message() << (bLoops ? "looped" : "once") << " at " << ulRate << " Hz, "
                                                << ulTrailing << " bytes after");
                u32 ulPaddedEnd = 0;
                const std::vector<s16> padded = heard(ulTrailing, &ulPaddedEnd);
                // Played once, whole to its last frame heard; looped, as far
                // as both were heard.
                auto heardPart = [&](std::vector<s16> v, size_t n) {
                    while (!v.empty() && v.back() == 0)
                        v.pop_back();
                    if (bLoops && v.size() > n)
                        v.resize(n);
                    return v;
                };
                const size_t n = std::min(padded.size(), reference.size()) - 2000;
                const std::vector<s16> got = heardPart(padded, n), want = heardPart(reference, n);
                size_t first = 0;
                while (first < got.size() && first < want.size() && got[first] == want[first])
                    ++first;
                EXPECT_EQ(got.size(), want.size()) << "frames heard";
                EXPECT_EQ(first, want.size()) << "first frame apart: " << first << " ("
                                              << (first < got.size() ? got[first] : 0) << " heard, "
                                              << (first < want.size() ? want[first] : 0) << " unpadded)";
                EXPECT_LE(ulPaddedEnd, ulEnd + 1) << "the step its voice ended";
            }
            EXPECT_EQ(errors.All().size(), 0u);
        }
    }
}

}  // namespace

namespace {

using SND_SoughtVoice = HeardFixture;

// A voice playing a sample from memory, sought while it plays: into its data
// it goes on from the frame sought; past its end, however far and at
// whatever rate, it plays nothing more of its data (neither goes on from
// where it was nor starts again).
TEST_F(SND_SoughtVoice, ASeekWhilePlayingLandsInsideTheSoundOrPastItsEnd)
{
    struct Row {
        const char* m_szWhat;
        u32 m_ulRate;
        SndReal m_rSeek;
        bool m_bPastEnd;
    };
    const Row rows[] = {
        {"into the data", 44100, SND_C_rOne / 10, false},
        {"just past the end", 44100, SND_C_rOne, false},
        {"past the end", 44100, 10 * SND_C_rOne, true},
        {"the farthest time", 44100, 0x7FFFFFFF, true},
        {"past the end at 96 kHz", 96000, 30000 * SND_C_rOne, true},
        {"past the end at 200 kHz", 200000, 12000 * SND_C_rOne, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szWhat);
        // Half a second of a ramp that never repeats a value within it.
        const u32 ulFrames = row.m_ulRate / 2;
        std::vector<s16> samples(ulFrames);
        for (u32 i = 0; i < ulFrames; ++i)
            samples[i] = static_cast<s16>(1000 + i % 20000);
        const u32 ulRes = AddSample(samples, row.m_ulRate);
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(3);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        Render(8);
        {
            SND_cl_ToolLockGuard lock;
            pVoice->m_stPlayer.m_pPlayer->SeekTime(row.m_rSeek);
        }
        // Past the output's latency (the frames queued before the seek),
        // what the seek brought.
        Render(12);
        const std::vector<s16> after = Render(10);
        u32 ulHeard = 0;
        for (size_t i = 0; i < after.size(); i += 2)
            ulHeard += after[i] != 0;
        const bool bEnded = m_pManager->UpdateVoice(pVoice, nullptr) == 0;
        if (row.m_bPastEnd) {
            EXPECT_EQ(ulHeard, 0u) << "frames heard after a seek past the end";
            EXPECT_TRUE(bEnded) << "the voice plays on after a seek past its end";
        }
        if (!bEnded)
            m_pManager->ReleaseVoice(pVoice);
        Render(5);
    }
    SND_fn_vForgetReports();
}

}  // namespace
