// The sample player heard on the loopback device, over samples in memory
// and streamed from the engine's stream archive.
// They sit with the engine's sound binding: the files come through its
// archives (snd_archive_files_fixture.h).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"
#include "trov/filesystem/fs_test_support.h"

#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "engine/sound/snd_archive_files_fixture.h"

#include <chrono>
#include <thread>

using namespace snd_heard;

namespace {

// Streamed samples are read from the engine's stream archive.
class SND_SamplePlayer : public HeardFixture {
protected:
    void TearDown() override
    {
        HeardFixture::TearDown();
        m_Archives.Unmount();
    }
    bool MountStreamed() override { return m_Archives.Mount({{"unused.bin", "x"}}, m_Streamed); }

    snd_archive_files::MountedArchives m_Archives;
};

CSamplePlayer* PlayerOf(SToolVoice* pVoice)
{
    return static_cast<CSamplePlayer*>(pVoice->m_stPlayer.m_pPlayer);
}

TEST_F(SND_SamplePlayer, AMonoSampleAtMinus6DbPannedLeftIsHeardOnTheLeftAtHalfAmplitudeResampled)
{
    const u32 ulRes = AddSample(Sine(441.0, 16000.0, 22050, 3 * 22050), 22050);
    const _SoundParam stParams = Params2D(-6.0f, 0);
    ASSERT_FALSE(Failed(m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr)));
    const std::vector<s16> steady = LastSecond(Render(150));
    const f64 dExpected = 16000.0 * std::pow(10.0, -6.0 / 20.0);
    EXPECT_NEAR(Amplitude(steady, 0, 441.0), dExpected, dExpected * 0.05);
    EXPECT_LT(Amplitude(steady, 0, 882.0), dExpected * 0.02) << "played at its own rate";
    EXPECT_LT(Amplitude(steady, 1, 441.0), dExpected * 0.02);
}

TEST_F(SND_SamplePlayer, PitchAboveOneIsClampedForAStreamedSampleOnly)
{
    const std::vector<s16> tone = Sine(441.0, 16000.0, 22050, 4 * 22050);
    const u32 ulMemory = AddSample(tone, 22050);
    const u32 ulStreamed = AddSample(tone, 22050, true);
    const _SoundParam stParams = Params2D(0.0f, 64, 1.5f);

    kova_test::LogCapture log;
    SToolVoice* pMemory = m_pManager->PlayResource(ulMemory, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pMemory));
    EXPECT_EQ(log.CountContaining("Sound error 29"), 0u);
    const std::vector<s16> steady = LastSecond(Render(150));
    // 441 Hz at 1.5: two crossings a period.
    EXPECT_NEAR(ZeroCrossings(steady, 0), 2 * 661.5, 2 * 661.5 * 0.01);
    m_pManager->ReleaseVoice(pMemory);

    SToolVoice* pStreamed = m_pManager->PlayResource(ulStreamed, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pStreamed));
    const std::string text = "Pitch factor cannot be greater than 1.0 for streamed resource 0x" +
                             [&] {
                                 char sz[16];
                                 std::snprintf(sz, sizeof sz, "%x", m_Blocks.GetResource(ulStreamed)->m_ulEditorId);
                                 return std::string(sz);
                             }() +
                             ".\nPitch ratio will be clamp to 1.0)";
    EXPECT_EQ(log.CountContaining("Sound error 29"), 1u);
    EXPECT_EQ(log.CountContaining(text), 1u);
    EXPECT_EQ(PlayerOf(pStreamed)->GetChain()->GetResampler()->GetPitch(), SND_C_lPitchOne);
    EXPECT_EQ(m_pManager->UpdateVoiceParams(pStreamed, &stParams, nullptr, nullptr), 1);
    EXPECT_EQ(log.CountContaining("Sound error 29"), 2u) << "once per parameter change";
}

TEST_F(SND_SamplePlayer, AnOggSampleStreamedFromTheArchivePlaysToItsEndAndItsVoiceIsFoundEnded)
{
    std::vector<f32> samples(22050 / 4);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<f32>(std::sin(2.0 * M_PI * 441.0 * i / 22050.0));
    const KovaTools::Bytes ogg = KovaTools::WriteOggVorbis(samples, 1, 22050);
    std::vector<s16> unused(1);
    const u32 ulRes = AddSample(unused, 22050, true);
    m_Streamed.back().second.assign(ogg.begin(), ogg.end());
    ASSERT_TRUE(MountStreamed());
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleDataFormatOffset, SND_C_ulFormatOggVorbis);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLocationOffset + 28, static_cast<u32>(ogg.size()));
    const _SoundParam stParams = Params2D();
    SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    std::vector<s16> heard;
    bool bEnded = false;
    // The stream reads asynchronously: a bounded number of steps.
    for (u32 i = 0; i < 2000 && !bEnded; ++i) {
        const std::vector<s16> block = Render(1);
        heard.insert(heard.end(), block.begin(), block.end());
        bEnded = m_pManager->UpdateVoice(pVoice, nullptr) == 0;
        if (!bEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(bEnded);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
    // What the device still held when the voice ended.
    const std::vector<s16> tail = Render(50);
    heard.insert(heard.end(), tail.begin(), tail.end());
    // A quarter second of the tone at 441 Hz, at 0.5 of full scale.
    u32 ulLoud = 0;
    for (size_t f = 0; f < heard.size() / 2; ++f)
        ulLoud += std::abs(heard[2 * f]) > 8000;
    EXPECT_NEAR(ulLoud, 44100 / 4 * 2 / 3, 44100 / 4 / 10);
}

}  // namespace
