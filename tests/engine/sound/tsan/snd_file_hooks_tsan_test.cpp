// The mixer manager mixing a voice streamed from the engine's stream archive
// on a thread of its own, while a game thread plays, updates and lets go of
// the voice and another program replaces the archive's bytes and cuts them
// short, under ThreadSanitizer: the core library's transfer thread, the
// mixer and the game meet only where the sound engine locks.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "engine/sound/snd_archive_files_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace snd_heard;

namespace {

class SND_StreamedVoiceUnderThreads : public HeardFixture {
protected:
    void SetUp() override
    {
        // The device's output library would probe the desktop's sound server
        // first, whose threads the sanitizer cannot see into.
        setenv("ALSOFT_DRIVERS", "null", 1);
        HeardFixture::SetUp();
    }
    void TearDown() override
    {
        HeardFixture::TearDown();
        m_Archives.Unmount();
    }
    bool MountStreamed() override { return m_Archives.Mount({{"unused.bin", "x"}}, m_Streamed); }

    // The fixture holds the tool lock for tests that step alone; here every
    // thread takes it as the engine's do.
    void FreeTheTool()
    {
        while (m_ulToolLocks > 0) {
            QuitCriticalSectionTool();
            --m_ulToolLocks;
        }
    }
    void TakeTheTool()
    {
        EnterCriticalSectionTool_();
        ++m_ulToolLocks;
    }

    snd_archive_files::MountedArchives m_Archives;
};

TEST_F(SND_StreamedVoiceUnderThreads, AStreamedVoicePlaysOnWhileItsFileIsReplacedAndCutShort)
{
    // Two seconds at 22.05 kHz: 88200 bytes, a few of the stream's chunks.
    const std::vector<s16> tone = Sine(441.0, 16000.0, 22050, 2 * 22050);
    const u32 ulRes = AddSample(tone, 22050, true);
    const snd_archive_files::MountedArchives::Files original = m_Streamed;
    snd_archive_files::MountedArchives::Files other = m_Streamed;
    for (char& c : other.back().second)
        c = static_cast<char>(c ^ 0x5A);
    const _SoundParam stParams = Params2D(-6.0f);
    FreeTheTool();

    std::atomic<bool> bMixing{true};
    std::thread mixer([&] {
        // Sixty seconds of sound, in 10 ms steps; each step takes the tool
        // lock itself.
        for (u32 i = 0; i < 6000 && bMixing; ++i)
            Render(1);
    });
    std::thread files([&] {
        // Whole, replaced by other bytes, cut inside the sample's data, cut
        // inside the archive's header, whole again.
        for (u32 round = 0; round < 200; ++round) {
            switch (round % 4) {
            case 0: m_Archives.ReplaceStreamArchive(other); break;
            case 1: m_Archives.CutStreamArchive(50000); break;
            case 2: m_Archives.CutStreamArchive(20); break;
            default: m_Archives.ReplaceStreamArchive(original); break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    u32 ulPlays = 0;
    u32 ulEnded = 0;
    SToolVoice* pVoice = nullptr;
    for (u32 round = 0; round < 400; ++round) {
        {
            SND_cl_ToolLockGuard lock;
            if (pVoice && m_pManager->UpdateVoice(pVoice, nullptr) == 0) {
                ++ulEnded;
                pVoice = nullptr;
            } else if (pVoice && round % 25 == 0) {
                // Let go of mid-stream.
                m_pManager->ReleaseVoice(pVoice);
                pVoice = nullptr;
            }
            if (!pVoice) {
                SToolVoice* pNew = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
                if (!Failed(pNew)) {
                    pVoice = pNew;
                    ++ulPlays;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    files.join();
    bMixing = false;
    mixer.join();

    TakeTheTool();
    if (pVoice)
        m_pManager->ReleaseVoice(pVoice);
    EXPECT_GT(ulPlays, 0u);
    EXPECT_LE(ulEnded, ulPlays);
    // Every voice ended or let go leaves nothing behind in the manager.
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
}

}  // namespace

namespace {

// Tiny streamed loops, PCM and compressed, whose bytes the mixer takes into
// memory and makes ready to lap on its own thread, while a game thread plays
// and lets go of them, the error display forgets what it said and cut voices
// are counted: they meet only where the sound engine locks.
TEST_F(SND_StreamedVoiceUnderThreads, TinyStreamedLoopsMadeReadyByTheMixerMeetTheGameOnlyUnderLocks)
{
    std::vector<f32> samples(3000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.4f * static_cast<f32>(std::sin(2.0 * 3.14159265358979 * 1000.0 * i / 44100.0));
    const KovaTools::Bytes ogg = KovaTools::WriteOggVorbis(samples, 1, 44100, 1.0f);
    std::string damaged(ogg.begin(), ogg.end());
    damaged[damaged.size() * 3 / 4] = static_cast<char>(damaged[damaged.size() * 3 / 4] ^ 0x55);
    u32 aulRes[3] = {AddCodedSample(std::string(74, '\x10'), 37, 48000, SND_C_ulFormatPcm, true),
                     AddCodedSample(std::string(ogg.begin(), ogg.end()), 3000, 44100, SND_C_ulFormatOggVorbis, true),
                     AddCodedSample(damaged, 3000, 44100, SND_C_ulFormatOggVorbis, true)};
    u32 aulIds[3] = {};
    for (u32 i = 0; i < 3; ++i) {
        m_Blocks.SetResourceWord(aulRes[i], SND_C_ulSampleLoopsOffset, 1);
        aulIds[i] = m_Blocks.GetResource(aulRes[i])->m_ulEditorId;
    }
    const _SoundParam stParams = Params2D(-6.0f);
    FreeTheTool();

    std::atomic<bool> bMixing{true};
    std::thread mixer([&] {
        for (u32 i = 0; i < 6000 && bMixing; ++i)
            Render(1);
    });
    std::atomic<bool> bSaying{true};
    std::thread display([&] {
        for (u32 i = 0; bSaying; ++i) {
            SND_fn_vForgetReports();
            (void)m_pManager->GetCutVoiceCount(SND_C_ulResourceSample, aulIds[i % 3]);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    u32 ulPlays = 0;
    SToolVoice* apVoices[6] = {};
    for (u32 round = 0; round < 300; ++round) {
        {
            SND_cl_ToolLockGuard lock;
            SToolVoice*& rpVoice = apVoices[round % 6];
            if (rpVoice)
                m_pManager->ReleaseVoice(rpVoice);
            rpVoice = nullptr;
            SToolVoice* pNew = m_pManager->PlayResource(aulRes[round % 3], &stParams, 0, 10, nullptr);
            if (!Failed(pNew)) {
                rpVoice = pNew;
                ++ulPlays;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bSaying = false;
    display.join();
    bMixing = false;
    mixer.join();

    TakeTheTool();
    for (SToolVoice* pVoice : apVoices)
        if (pVoice)
            m_pManager->ReleaseVoice(pVoice);
    EXPECT_GT(ulPlays, 0u);
    Render(5);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
}

}  // namespace
