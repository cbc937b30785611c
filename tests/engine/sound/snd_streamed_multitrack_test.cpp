// A looping multitrack of placed tracks streamed from the engine's stream
// archive, heard on the loopback device: its one stream is opened again for
// each lap while the tracks play on.
// It sits with the engine's sound binding: the file comes through its
// archives (snd_archive_files_fixture.h).
#include "engine/sound/snd_streamed_multitrack_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace snd_heard;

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

}  // namespace
