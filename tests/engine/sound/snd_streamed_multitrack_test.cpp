// A looping multitrack of placed tracks streamed from the engine's stream
// archive, heard on the loopback device: its one stream is opened again for
// each lap while the tracks play on.
// It sits with the engine's sound binding: the file comes through its
// archives (snd_archive_files_fixture.h).
#include "engine/sound/snd_streamed_multitrack_fixture.h"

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

}  // namespace
