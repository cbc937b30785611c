// What kova logs of a run's sound: each request the sound binding records,
// once, and the level of the output's last second once the first request
// has sounded long enough (the sample run checks both).
#include "engine/exe/eng_sound_report.h"

#include "engine/foundation/eng_array.h"
#include "engine/sound/snd_context.h"
#include "tests/platform/dsound/dsound_fixture.h"
#include "tests/trov/filesystem/fs_test_support.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr u32 kEvent = 1;
constexpr s32 kRequest = 7;

// A ready sound context whose sound engine never started (the requests the
// test records are never found playing), and the loopback device as the
// output the level is measured on.
class SoundReport : public DSoundTest::DeviceFixture {
protected:
    void SetUp() override
    {
        g_pstSoundContext = SND_fn_pstCreateSoundContext();
        ASSERT_NE(g_pstSoundContext, nullptr);
        g_pstSoundContext->m_ucReady = 1;
        vOpen(DS_te_DeviceKind::Loopback);
    }
    void TearDown() override
    {
        SND_fn_vDestroySoundContext();
        DeviceFixture::TearDown();
    }

    static size_t Count(kova_test::LogCapture& log, const std::string& text)
    {
        size_t n = 0;
        for (const std::string& line : log.Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
};

// One test: the report keeps what it logged for the whole program.
TEST_F(SoundReport, EachRequestIsLoggedOnceAndTheLevelOnceTheFirstHasSounded)
{
    kova_test::LogCapture log;
    ENG_fn_vReportSound();
    EXPECT_EQ(Count(log, "kova: sound"), 0u) << "nothing recorded, nothing logged";

    const SND_st_PlayingRequest r{&kEvent, nullptr, kRequest, {-1, -1}, 2, 3};
    ASSERT_NE(ENG_fn_pArrayPush(&g_pstSoundContext->m_stPlayingRequests, sizeof r, &r), nullptr);
    IDirectSoundBuffer* buffer = pFilled(1, DSoundTest::aswTone(DSoundTest::kRate, 1000.0f, 16000.0f),
                                         DSBCAPS_CTRLPAN | DSBCAPS_GETCURRENTPOSITION2);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->SetPan(DSBPAN_RIGHT), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ENG_fn_vReportSound();
    aswRender(DSoundTest::kRate);
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    ENG_fn_vReportSound();
    ENG_fn_vReportSound();

    EXPECT_EQ(Count(log, "kova: sound: event 0x00000001 plays on object 0xFFFFFFFF, line 2, channel 3: request 7\n"), 1u)
        << log.Text();
    // 20 log10(16000 / 32768 / sqrt 2), on the right alone.
    EXPECT_EQ(Count(log, "kova: sound: level L -120.0 dB, R -9.2 dB over the last 1.00 s mixed, request 7 ended\n"), 1u)
        << log.Text();
}

}  // namespace
