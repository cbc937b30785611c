// A looping multitrack of placed tracks streamed from the engine's stream
// archive, heard on the loopback device: its one stream is opened again for
// each lap while the tracks play on.
// It sits with the engine's sound binding: the file comes through its
// archives (snd_archive_files_fixture.h).
#include "engine/sound/snd_streamed_multitrack_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace snd_heard;
using snd_streamed_multitrack::LapStarts;
using snd_streamed_multitrack::StreamedTrack;

namespace {

class SND_StreamedMultitrack : public snd_streamed_multitrack::StreamedMultitrackFixture {};

// Laps of 0.5 s of a file larger than the stream reads ahead start on all
// tracks at once, on one stream slot (the fixture's check).
TEST_F(SND_StreamedMultitrack, LapsOfAStreamedPlacedMultitrackStartTogetherOnOneStreamSlot)
{
    CheckLapsStartTogetherOnOneStreamSlot();
}

// Each voice of a multitrack gives its tracks their pitch at every update:
// one out of the resamplers' range is said once for the multitrack, naming
// it, not once for each track of each voice, placed or mixed, in memory or
// streamed (whose pitch is held at 1 from above, not from below).
TEST_F(SND_StreamedMultitrack, APitchOutOfRangeIsSaidOnceForTheMultitrackNotPerTrackAndVoice)
{
    struct Case {
        const char* m_szWhat;
        bool m_bStreamed;
        bool m_bPlaced;
        f32 m_fPitch;
    };
    const Case cases[] = {
        {"mixed in memory, too high", false, false, 300.0f},
        {"placed streamed, too low", true, true, 0.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szWhat);
        const std::vector<s16> wave(441000, 3000);
        const u32 ulRes = c.m_bStreamed ? AddStreamedLoopingMultitrack({{24000, 4800, 6000}, {48000, 24000, 12000}}, 8)
                                        : AddMultitrack({wave, wave, wave}, c.m_bPlaced);
        const _SoundParam stParams = Params2D(0.0f, 0, c.m_fPitch);
        Render(5);
        // What an earlier row said is forgotten.
        snd_fake::SoundErrors errors;
        kova_test::LogCapture log;
        for (u32 ulVoice = 0; ulVoice < 3; ++ulVoice) {
            SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
            ASSERT_FALSE(Failed(pVoice));
            for (u32 i = 0; i < 10; ++i)
                m_pManager->UpdateVoiceParams(pVoice, &stParams, nullptr, nullptr);
            Render(1);
            m_pManager->ReleaseVoice(pVoice);
            Render(20);
        }
        char szId[16];
        std::snprintf(szId, sizeof szId, "0x%08x", m_Blocks.GetResource(ulRes)->m_ulEditorId);
        EXPECT_EQ(log.CountContaining("; played at"), 1u) << log.Text();
        EXPECT_EQ(log.CountContaining(std::string("for multitrack ") + szId), 1u);
    }
}

// The longest track need not be the one read last: a slow track whose bytes
// all lie in the file's first chunk may outlast one whose bytes run to the
// file's end. Every lap still starts on all tracks at once (no start heard
// apart from the others), a lap as long as the longest track, on one stream
// slot.
TEST_F(SND_StreamedMultitrack, LapsKeepTogetherWhicheverTrackIsReadLast)
{
    struct Row {
        const char* m_szWhat;
        std::vector<StreamedTrack> m_Tracks;  // the last one's bytes spread over every chunk
        size_t m_ulLap;                       // frames at 44.1 kHz
        // The level a lap's start reaches with every track's mark heard at
        // once (their sum, less the resampler's phase); one track missing
        // leaves it below.
        s32 m_lAllTogether;
    };
    const Row rows[] = {
        {"the one read last is the longest", {{24000, 4800, 6000}, {48000, 24000, 12000}}, 22050, 16000},
        {"three, the middle longest read first",
         {{48000, 4800, 4000}, {8000, 8000, 8000}, {48000, 24000, 4000}},
         44100,
         14000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szWhat);
        const u32 ulRes = AddStreamedLoopingMultitrack(row.m_Tracks, 8);
        kova_test::LogCapture log;
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        std::vector<s32> left;
        u32 ulMostSlots = 0;
        for (u32 ulStep = 0; ulStep < 500; ++ulStep) {
            const std::vector<s16> step = Render(1);
            for (size_t i = 0; i < step.size() / 2; ++i)
                if (!left.empty() || step[2 * i] != 0)
                    left.push_back(step[2 * i]);
            ulMostSlots = std::max(ulMostSlots, SND_fn_ulGetOpenStreamCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(ulMostSlots, 1u);
        m_pManager->ReleaseVoice(pVoice);
        Render(20);
        EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
        // A slow track's mark is heard rising before its frame, over as many
        // frames as one of its own spans at 44.1 kHz (5.5 at 8 kHz): a lap
        // starts where the level, within that rise of the first frame heard,
        // reaches what every track's mark gives together.
        constexpr size_t kRise = 8;
        std::vector<size_t> together;
        std::string measured;
        std::string wrong;
        for (const auto& [at, peak] : LapStarts(left)) {
            size_t i = at;
            while (i < at + kRise && i < left.size() && std::abs(left[i]) < row.m_lAllTogether)
                ++i;
            measured += std::to_string(at) + ":" + std::to_string(peak) + " ";
            if (i == at + kRise || i == left.size()) {
                wrong += "a start of " + std::to_string(peak) + " at " + std::to_string(at) + " heard apart; ";
                continue;
            }
            const size_t lap = together.empty() ? row.m_ulLap : i - together.back();
            if (lap + 2 < row.m_ulLap || lap > row.m_ulLap + 2)
                wrong += "a lap of " + std::to_string(lap) + " frames at " + std::to_string(i) + "; ";
            together.push_back(i);
        }
        EXPECT_GE(together.size(), 3u) << measured;
        EXPECT_EQ(wrong, "") << measured << log.Text();
    }
}

// The judge of laps heard together: every lap start whose level reaches
// what all the marks give at once, within a slow track's rise of the first
// frame heard, laps apart; the starts so judged and what was wrong.
std::pair<size_t, std::string> JudgeLaps(const std::vector<s32>& left, size_t ulLap, s32 lAllTogether)
{
    constexpr size_t kRise = 8;
    std::vector<size_t> together;
    std::string wrong;
    for (const auto& [at, peak] : LapStarts(left)) {
        size_t i = at;
        while (i < at + kRise && i < left.size() && std::abs(left[i]) < lAllTogether)
            ++i;
        if (i == at + kRise || i == left.size()) {
            wrong += "a start of " + std::to_string(peak) + " at " + std::to_string(at) + " heard apart; ";
            continue;
        }
        const size_t lap = together.empty() ? ulLap : i - together.back();
        if (lap + 2 < ulLap || lap > ulLap + 2)
            wrong += "a lap of " + std::to_string(lap) + " frames at " + std::to_string(i) + "; ";
        together.push_back(i);
    }
    return {together.size(), wrong};
}

// The judge itself, on laps written by hand: one track a mix block late, or
// a lap left out by one track, is caught; laps in step pass.
TEST(SND_StreamedMultitrackJudge, ATrackABlockLateOrALapShortIsCaught)
{
    constexpr size_t kLap = 22050;
    struct Row {
        const char* m_szWhat;
        size_t m_ulLate;     // frames track 1's third lap comes late
        bool m_bSkip;        // track 1's third lap not heard
        bool m_bCaught;
    };
    const Row rows[] = {
        {"in step", 0, false, false},
        {"a block late", 256, false, true},
        {"a few frames late", 12, false, true},
        {"a lap left out", 0, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szWhat);
        std::vector<s32> left(5 * kLap, 0);
        for (size_t lap = 0; lap < 5; ++lap) {
            for (size_t f = 0; f < 8; ++f)
                left[lap * kLap + f] += 12000;
            if (lap == 2 && row.m_bSkip)
                continue;
            const size_t at = lap * kLap + (lap == 2 ? row.m_ulLate : 0);
            for (size_t f = 0; f < 8; ++f)
                left[at + f] += 6000;
        }
        const auto [starts, wrong] = JudgeLaps(left, kLap, 16000);
        EXPECT_EQ(!wrong.empty(), row.m_bCaught) << wrong;
    }
}

// Four tracks of rates apart, and two with a stereo one: every lap still
// starts on all of them at once, a lap as long as the longest track.
TEST_F(SND_StreamedMultitrack, LapsOfManyTracksOfMixedRatesAndChannelsKeepTogether)
{
    struct Row {
        const char* m_szWhat;
        std::vector<StreamedTrack> m_Tracks;
        size_t m_ulLap;  // frames at 44.1 kHz
        s32 m_lAllTogether;
    };
    const Row rows[] = {
        {"four, mixed rates",
         {{8000, 1000, 3000}, {11025, 5512, 3000}, {22050, 2205, 3000}, {48000, 24000, 6000}},
         22050,
         13000},
        {"two, the first stereo", {{24000, 4800, 6000, 2}, {48000, 24000, 12000}}, 22050, 16000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szWhat);
        const u32 ulRes = AddStreamedLoopingMultitrack(row.m_Tracks, 8);
        kova_test::LogCapture log;
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        std::vector<s32> left;
        for (u32 ulStep = 0; ulStep < 600; ++ulStep) {
            const std::vector<s16> step = Render(1);
            for (size_t i = 0; i < step.size() / 2; ++i)
                if (!left.empty() || step[2 * i] != 0)
                    left.push_back(step[2 * i]);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_pManager->ReleaseVoice(pVoice);
        Render(20);
        EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
        std::string measured;
        for (const auto& [at, peak] : LapStarts(left))
            measured += std::to_string(at) + ":" + std::to_string(peak) + " ";
        const auto [together, wrong] = JudgeLaps(left, row.m_ulLap, row.m_lAllTogether);
        EXPECT_GE(together, 3u) << measured;
        EXPECT_EQ(wrong, "") << measured << log.Text();
    }
}

// The file cut short or its reads held while the voice laps: the next lap's
// start never comes. The voice neither spins nor is left holding its stream:
// a cut file is said and the voice ends, held reads leave it waiting in
// silence, and either way its release gives the stream slot back.
TEST_F(SND_StreamedMultitrack, ALapsStartThatNeverComesEndsOrWaitsAndGivesTheSlotBack)
{
    CheckALapsStartThatNeverComes();
}

// The next lap cannot be prepared: the stream archive is gone by the time
// the first track ends its lap (the first lap's file is already open and is
// read to its end). The voice fades out and ends there, rather than playing
// the longer track's lap out towards a lap that cannot come; its stream slot
// is given back, and why is said once, naming the sound's data.
TEST_F(SND_StreamedMultitrack, ALapThatCannotBePreparedEndsTheVoice)
{
    // Tracks of 0.2 s and 1 s, in fewer bytes than the file layer reads at
    // once: the whole lap is read when it is first heard, so when the voice
    // ends follows from the data alone, not from how soon the file thread
    // gets its turn on a busy machine.
    const u32 ulRes = AddStreamedLoopingMultitrack({{24000, 4800, 6000}, {8000, 8000, 12000}}, 16);
    ASSERT_LT(m_ulFileBytes, SND_C_ulDefaultStreamChunk) << "read in one go";
    kova_test::LogCapture log;
    const _SoundParam stParams = Params2D(0.0f, 0);
    Render(5);
    SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    m_Archives.Unmount();
    // Steps of 10 ms from the one the voice is first heard in.
    s32 lHeardAt = -1;
    bool bEnded = false;
    u32 ulStep = 0;
    for (; ulStep < 300 && !bEnded; ++ulStep) {
        const std::vector<s16> step = Render(1);
        if (lHeardAt < 0 && std::any_of(step.begin(), step.end(), [](s16 s) { return s != 0; }))
            lHeardAt = static_cast<s32>(ulStep);
        bEnded = m_pManager->UpdateVoice(pVoice, nullptr) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(lHeardAt, 0);
    EXPECT_TRUE(bEnded) << log.Text();
    // Ended with the short track's lap and the stop fade after it, within
    // that lap's 20 steps from when it was first heard (the voice is heard
    // the device's lead after it is pulled): not after that track's own
    // tail, nor the long one's lap.
    EXPECT_LT(ulStep - static_cast<u32>(lHeardAt), 20u) << log.Text();
    if (!bEnded)
        m_pManager->ReleaseVoice(pVoice);
    Render(20);
    EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
    char szData[16];
    std::snprintf(szData, sizeof szData, "0x%x", m_Blocks.GetResource(ulRes)->m_ulEditorId | 0x30000000);
    EXPECT_EQ(log.CountContaining(szData), 1u) << log.Text();
    // Nothing else is said: the lap's end is no fault of the tracks'.
    EXPECT_EQ(log.CountContaining("Sound error"), 1u) << log.Text();
}

// A track whose coded data ends before its bytes do (bytes after an ADPCM
// stream's last block) ends while the file is still read for the others:
// they play on, their laps together, on one stream slot, and nothing is
// said but what concerns that track.
TEST_F(SND_StreamedMultitrack, ATrackWhoseDataEndsBeforeItsBytesLeavesTheOthersLapsWhole)
{
    struct Row {
        const char* m_szWhat;
        u32 m_ulTrailing;
    };
    for (const Row& row : {Row{"no bytes after its data", 0}, Row{"300 bytes after its data", 300}}) {
        SCOPED_TRACE(row.m_szWhat);
        StreamedTrack coded{24000, 4800, 0};
        coded.m_bAdpcm = true;
        coded.m_ulTrailing = row.m_ulTrailing;
        const u32 ulRes = AddStreamedLoopingMultitrack({coded, {24000, 6000, 9000}, {48000, 24000, 12000}}, 8);
        kova_test::LogCapture log;
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        std::vector<s32> left;
        u32 ulMostSlots = 0;
        bool bEnded = false;
        for (u32 ulStep = 0; ulStep < 500 && !bEnded; ++ulStep) {
            const std::vector<s16> step = Render(1);
            for (size_t i = 0; i < step.size() / 2; ++i)
                if (!left.empty() || step[2 * i] != 0)
                    left.push_back(step[2 * i]);
            ulMostSlots = std::max(ulMostSlots, SND_fn_ulGetOpenStreamCount());
            bEnded = m_pManager->UpdateVoice(pVoice, nullptr) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(bEnded) << log.Text();
        if (!bEnded)
            m_pManager->ReleaseVoice(pVoice);
        Render(20);
        EXPECT_EQ(ulMostSlots, 1u);
        EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
        std::string measured;
        for (const auto& [at, peak] : LapStarts(left))
            measured += std::to_string(at) + ":" + std::to_string(peak) + " ";
        const auto [together, wrong] = JudgeLaps(left, 22050, 19000);
        EXPECT_GE(together, 3u) << measured << log.Text();
        EXPECT_EQ(wrong, "") << measured << log.Text();
    }
}

}  // namespace

// A read of the stream archive that fails once, and is served when asked
// again, is no cut file: the looping voice plays on and keeps its slot.
TEST_F(SND_StreamedMultitrack, AReadThatFailsOnceLeavesTheLappingVoicePlaying)
{
    const u32 ulRes = AddStreamedLoopingMultitrack({{24000, 4800, 6000}, {48000, 120000, 12000}}, 16);
    kova_test::LogCapture log;
    const _SoundParam stParams = Params2D(0.0f, 0);
    Render(5);
    SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    for (u32 ulStep = 0; ulStep < 60; ++ulStep) {
        Render(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EvictStreamArchive();
    m_Archives.FailStreamReads(1);
    bool bEnded = false;
    for (u32 ulStep = 0; ulStep < 300 && !bEnded; ++ulStep) {
        Render(1);
        bEnded = m_pManager->UpdateVoice(pVoice, nullptr) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_Archives.FailStreamReads(0);
    EXPECT_FALSE(bEnded) << log.Text();
    EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), bEnded ? 0u : 1u);
    if (!bEnded)
        m_pManager->ReleaseVoice(pVoice);
    Render(20);
}
