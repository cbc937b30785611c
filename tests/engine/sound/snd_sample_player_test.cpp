// The sample player heard on the loopback device, over samples in memory
// and streamed from the engine's stream archive.
// They sit with the engine's sound binding: the files come through its
// archives (snd_archive_files_fixture.h).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_segment_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"
#include "trov/filesystem/fs_test_support.h"

#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "ExternLibs/Vusk/snd_lock_elsewhere.h"
#include "engine/sound/snd_archive_files_fixture.h"
#include "tools/lib/trov_big_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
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
    // Parameters come with every update: the sample is said once.
    for (u32 i = 0; i < 100; ++i)
        EXPECT_EQ(m_pManager->UpdateVoiceParams(pStreamed, &stParams, nullptr, nullptr), 1);
    EXPECT_EQ(log.CountContaining("Sound error 29"), 1u);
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

// A streamed sample whose stream archive was cut inside its data after it
// was mounted (the file's table still states the whole length): the read
// comes short, which is said once, and the wave falls from where it was cut
// (on a crest) to silence with no step larger than the sine's own.
TEST_F(SND_SamplePlayer, AStreamedSampleWhoseArchiveIsCutInsideItsDataFallsToSilenceAndSaysItOnce)
{
    // 441 Hz at 44.1 kHz: a crest every 100 frames from frame 25.
    constexpr u32 kFrames = 44100;
    constexpr u32 kCutFrame = 22025;
    const std::vector<s16> tone = Sine(441.0, 16000.0, 44100, kFrames);
    const u32 ulRes = AddSample(tone, 44100, true);
    ASSERT_TRUE(MountStreamed());
    // Where the file's bytes lie in the archive the writer makes of it.
    KovaTools::TrovBigWriter writer(KovaTools::SoundArchiveOptions());
    for (const auto& [file, data] : m_Streamed)
        writer.AddStored(file, KovaTools::Bytes(data.begin(), data.end()));
    const KovaTools::Bytes archive = writer.Build();
    const KovaTools::Bytes data(m_Streamed.back().second.begin(), m_Streamed.back().second.end());
    const auto at = std::search(archive.begin(), archive.end(), data.begin(), data.end());
    ASSERT_NE(at, archive.end());
    m_Archives.CutStreamArchive(static_cast<u64>(at - archive.begin()) + 2 * kCutFrame);

    kova_test::LogCapture log;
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
    const std::vector<s16> tail = Render(20);
    heard.insert(heard.end(), tail.begin(), tail.end());
    // The last frame heard; the sine's own largest step in the 100 ms
    // before the end's, and the largest of the end's 100 ms.
    size_t last = 0;
    for (size_t f = 0; f < heard.size() / 2; ++f)
        if (heard[2 * f] || heard[2 * f + 1])
            last = f;
    ASSERT_GT(last, 2 * 4410u);
    const auto largestStep = [&](size_t first, size_t end) {
        s32 lLargest = 0;
        for (size_t f = first + 1; f < end && f < heard.size() / 2; ++f)
            for (size_t c = 0; c < 2; ++c)
                lLargest = std::max(lLargest, std::abs(heard[2 * f + c] - heard[2 * f + c - 2]));
        return lLargest;
    };
    const s32 lOwn = largestStep(last - 2 * 4410, last - 4410);
    ASSERT_GT(lOwn, 500);
    EXPECT_LE(largestStep(last - 4410, last + 2), lOwn)
        << "the sine's own step " << lOwn << "; the last frames " << heard[2 * last - 2] << ", " << heard[2 * last];
    // Heard to about where it was cut, not to the length the table states.
    EXPECT_LT(last, kFrames - 4410);
    char szName[32];
    std::snprintf(szName, sizeof szName, "End of file %s occured too soon", m_Streamed.back().first.c_str());
    EXPECT_EQ(log.CountContaining(szName), 1u);
}

// A streamed sample starts from its first frame, however long its first
// read takes: a sine starting at zero is heard rising from silence with no
// step larger than its own, whether the mix's first pulls found its data
// there or not.
TEST_F(SND_SamplePlayer, AStreamedSampleStartsFromItsFirstFrameWithoutAStep)
{
    const std::vector<s16> tone = Sine(441.0, 16000.0, 44100, 44100);
    const u32 ulRes = AddSample(tone, 44100, true);
    ASSERT_TRUE(MountStreamed());
    for (u32 ulPlay = 0; ulPlay < 8; ++ulPlay) {
        SCOPED_TRACE(::testing::Message() << "play " << ulPlay);
        const _SoundParam stParams = Params2D();
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        std::vector<s16> heard;
        size_t first = 0;
        // The stream reads asynchronously: a bounded number of steps, until
        // a tenth of a second has been heard.
        for (u32 i = 0; i < 2000; ++i) {
            const std::vector<s16> block = Render(1);
            heard.insert(heard.end(), block.begin(), block.end());
            while (first < heard.size() / 2 && !heard[2 * first] && !heard[2 * first + 1])
                ++first;
            if (heard.size() / 2 >= first + 4410)
                break;
            m_pManager->UpdateVoice(pVoice, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(heard.size() / 2, first + 4410);
        s32 lOwn = 0;
        for (size_t f = first + 2206; f < first + 4410; ++f)
            lOwn = std::max(lOwn, std::abs(heard[2 * f] - heard[2 * f - 2]));
        ASSERT_GT(lOwn, 500);
        s32 lStart = 0;
        for (size_t f = std::max<size_t>(first, 1); f < first + 2205; ++f)
            for (size_t c = 0; c < 2; ++c)
                lStart = std::max(lStart, std::abs(heard[2 * f + c] - heard[2 * f + c - 2]));
        EXPECT_LE(lStart, lOwn + 1) << "the first frames heard, from frame " << first << ": " << heard[2 * first]
                                    << ", " << heard[2 * first + 2] << ", " << heard[2 * first + 4];
        m_pManager->ReleaseVoice(pVoice);
        Render(20);
    }
}

// The mixer pulls holding the tool lock alone; the sound task takes the tool
// lock inside the sound lock. A theme's next part comes to be wanted (its
// end-near, then the next-part hook) while another thread holds the sound
// lock: nothing waits for it, and the part, in memory or streamed (whose
// file is looked for in the data directories under the sound lock), is
// still heard right after the first once the lock is free again.
TEST_F(SND_SamplePlayer, AThemesNextPartWantedWhileTheSoundLockIsTakenWaitsForNothingAndIsHeardOnTime)
{
    for (const bool bStreamed : {false, true}) {
        SCOPED_TRACE(bStreamed ? "streamed next part" : "next part in memory");
        constexpr u32 kFirst = 44100, kNext = 22050;
        std::vector<s16> a(kFirst), b(kNext);
        for (u32 i = 0; i < kFirst; ++i)
            a[i] = Ramp(i);
        for (u32 i = 0; i < kNext; ++i)
            b[i] = Ramp(kFirst + i);
        const u32 ulA = AddSample(a, 44100), ulB = AddSample(b, 44100, bStreamed);
        snd_fake::ThemeDescription theme;
        theme.m_Parts = {{ulA}, {ulB}};
        const _SoundParam stParams = Params2D(0.0f, 0);
        const SND_st_ThemeRequest stRequest = {{0, -1}, SND_C_ulThemeNoJump};
        // A channel of its own for each row.
        static u32 s_aulOwners[2];
        Render(30);
        ASSERT_NE(SND_fn_pAddThemeToChannel(&s_aulOwners[bStreamed], m_Blocks.AddTheme(theme), &stParams, &stRequest,
                                            0, 10, nullptr),
                  reinterpret_cast<SThemePlaylist*>(~uintptr_t(0)));
        const u32 ulFaults = SND_fn_ulGetLockOrderFaults();
        snd_test::SoundLockElsewhere elsewhere;
        // 0.7 s: past the first part's end-near, half a second before its
        // end, and short of the end.
        std::vector<s16> out = Render(70);
        elsewhere.Join();
        EXPECT_EQ(SND_fn_ulGetLockOrderFaults(), ulFaults) << "the mixer waited for the sound lock";
        const std::vector<s16> rest = Render(120);
        out.insert(out.end(), rest.begin(), rest.end());
        size_t start = 0;
        EXPECT_EQ(RampErrors(out, kFirst + kNext, &start), 0u) << "the first part, then the next, whole";
    }
}

// A looping streamed voice reopens its file on every lap, in the mixer's
// pull under the tool lock alone. The file's name was found when the voice
// started: the laps do not look for it again in the data directories, which
// takes the sound lock, so laps made while another thread holds it wait for
// nothing, and the loop goes on.
TEST_F(SND_SamplePlayer, AStreamedLoopsLapsWhileTheSoundLockIsTakenWaitForNothing)
{
    // 0.6 s: a lap this long is read from the file at every lap, not held.
    constexpr u32 kLoop = 26460;
    std::vector<s16> loop(kLoop);
    for (u32 i = 0; i < kLoop; ++i)
        loop[i] = static_cast<s16>(2000 + i % 1000);  // never near 0
    const u32 ulRes = AddSample(loop, 44100, true);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
    const _SoundParam stParams = Params2D(0.0f, 0);
    Render(30);
    ASSERT_FALSE(Failed(m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr)));
    Render(20);
    const u32 ulFaults = SND_fn_ulGetLockOrderFaults();
    snd_test::SoundLockElsewhere elsewhere;
    Render(130);  // two laps
    elsewhere.Join();
    EXPECT_EQ(SND_fn_ulGetLockOrderFaults(), ulFaults) << "a lap waited for the sound lock";
    // Panned full left: the left channel of the last lap's length.
    const std::vector<s16> out = Render(70);
    u32 ulSilent = 0;
    for (size_t i = out.size() - 2 * kLoop; i < out.size(); i += 2)
        ulSilent += out[i] == 0;
    EXPECT_EQ(ulSilent, 0u) << "the loop goes on";
}

}  // namespace

namespace {

// A streamed PCM loop of a few frames to a step's worth, and one of 4,096
// frames at the highest rate: every frame heard after its start is the
// loop's value, as for the same loop held in memory (the first row). Each lap
// reopens the file; a lap that waits for its bytes is heard as silence.
// The file is read on the stream thread, which a loaded machine may run
// long after the steps here, rendered as fast as they can be: the voice is
// waited for until it is heard, and every frame from there on is judged.
TEST_F(SND_SamplePlayer, AStreamedLoopOfAFewFramesIsHeardWholeAsInMemory)
{
    struct Case {
        u32 m_ulFrames;
        u32 m_ulRate;
        bool m_bStreamed;
    };
    const Case cases[] = {{1, 48000, false},  {1, 48000, true},     {37, 48000, true},
                          {441, 44100, true}, {15, 200000, true},   {4096, 200000, true}};
    constexpr s16 kValue = 6000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_bStreamed ? "streamed" : "in memory") + ", a loop of " +
                     std::to_string(c.m_ulFrames) + " frame(s) at " + std::to_string(c.m_ulRate) + " Hz");
        const u32 ulRes = AddSample(std::vector<s16>(c.m_ulFrames, kValue), c.m_ulRate, c.m_bStreamed);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        const auto* pSegment = static_cast<const CSegmentTool*>(pVoice->m_stPlayer.m_pPlayer->GetOutput(0));
        auto loud = [&](s16 sLeft) { return std::abs(sLeft) >= kValue / 2; };
        std::vector<s16> out;
        size_t start = 0;
        // Bounded: two seconds of steps and 1 ms between them.
        for (u32 i = 0; i < 200; ++i) {
            const std::vector<s16> block = Render(1);
            out.insert(out.end(), block.begin(), block.end());
            while (start < out.size() / 2 && !loud(out[2 * start]))
                ++start;
            if (start < out.size() / 2)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_LT(start, out.size() / 2) << "never heard";
        // Its start, the laps read from the file, and those held after them.
        const std::vector<s16> rest = Render(40);
        out.insert(out.end(), rest.begin(), rest.end());
        const u32 ulCut = pSegment->GetCutPullCount();
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
        EXPECT_EQ(ulCut, 0u) << "pull(s) cut short";
        u32 ulSilent = 0;
        size_t first = 0;
        for (size_t i = start; i < out.size() / 2; ++i)
            if (!loud(out[2 * i]) && ulSilent++ == 0)
                first = i;
        EXPECT_EQ(ulSilent, 0u) << "frames of " << out.size() / 2 - start << " from the start at " << start
                                << " heard near silent, the first at " << first;
    }
}

}  // namespace

namespace {

constexpr s16 kLoopValue = 6000;

// The frames of a render's left channel heard near silent after its first
// loud one, and where that one is.
u32 SilentAfterStart(const std::vector<s16>& out, size_t* pFirstLoud)
{
    size_t i = 0;
    while (i < out.size() / 2 && std::abs(out[2 * i]) < kLoopValue / 2)
        ++i;
    *pFirstLoud = i;
    u32 ulSilent = 0;
    for (; i < out.size() / 2; ++i)
        ulSilent += std::abs(out[2 * i]) < kLoopValue / 2;
    return ulSilent;
}

// A streamed sample whose memory part holds all of it has its short loop's
// bytes at hand: the loop is held from its first lap, with no lap waiting
// for the file, and heard whole from its start.
TEST_F(SND_SamplePlayer, AShortStreamedLoopWhoseMemoryPartHoldsItIsHeardWholeFromItsFirstLap)
{
    struct Case {
        u32 m_ulFrames;
        u32 m_ulRate;
        bool m_bStreamed;
    };
    // The first row, in memory, gives the start every voice has.
    const Case cases[] = {{1, 48000, false}, {1, 48000, true}, {37, 48000, true}, {4096, 200000, true}};
    size_t start = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_bStreamed ? "streamed" : "in memory") + ", a loop of " +
                     std::to_string(c.m_ulFrames) + " frame(s) at " + std::to_string(c.m_ulRate) + " Hz");
        const std::vector<s16> loop(c.m_ulFrames, kLoopValue);
        const u32 ulRes = AddSample(loop, c.m_ulRate, c.m_bStreamed);
        if (c.m_bStreamed) {
            const KovaTools::Bytes bytes = KovaTools::WritePcm16(loop);
            const u32 ulPart =
                m_UpperHalf.AddSoundData(0x3000b000 + c.m_ulFrames, std::string(bytes.begin(), bytes.end()));
            // The location's memory object (a flag for a streamed sample),
            // its memory part and that part's size.
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLocationOffset + 4, ulPart);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLocationOffset + 12, ulPart);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLocationOffset + 16, static_cast<u32>(bytes.size()));
        }
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        const std::vector<s16> out = Render(20);
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
        size_t first = 0;
        EXPECT_EQ(SilentAfterStart(out, &first), 0u) << "frames heard near silent after its start";
        if (!c.m_bStreamed)
            start = first;
        // A voice's start moves by a step or two with the mixer's timing.
        EXPECT_LE(first, start + 3 * 441) << "heard from its start";
    }
}

// A short streamed loop whose bytes cannot be read into memory (the stream
// it would take is past the project's limit) still plays, and that its laps
// may be heard with holes is said once for the sample, with its id, however
// many of its voices meet it.
TEST_F(SND_SamplePlayer, AShortStreamedLoopThatCannotBeHeldIsSaidOnceWithItsId)
{
    const u32 ulRes = AddSample(std::vector<s16>(37, kLoopValue), 48000, true);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
    m_UpperHalf.SetStreamCount(1);
    snd_fake::SoundErrors errors;
    kova_test::LogCapture log;
    const _SoundParam stParams = Params2D(0.0f, 0);
    for (u32 ulVoice = 0; ulVoice < 2; ++ulVoice) {
        SCOPED_TRACE("voice " + std::to_string(ulVoice));
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        Render(20);
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
    }
    char szId[16];
    std::snprintf(szId, sizeof szId, "0x%08x", m_Blocks.GetResource(ulRes)->m_ulEditorId);
    // Besides the holes each voice says once as it meets them.
    EXPECT_EQ(log.CountContaining(std::string("Sound error 30")) -
                  log.CountContaining("sound data was not ready while a voice played it: a gap was heard"),
              1u);
    EXPECT_EQ(log.CountContaining(std::string("The sample ") + szId +
                                  " loops a streamed part of 74 bytes, too short for its file to be read again at every "
                                  "lap, and its bytes could not be read into memory"),
              1u);
}

}  // namespace

namespace {

// A streamed loop of a frame, compressed or with a byte past its last whole
// frame, costs a pull what the same loop held in memory costs: no pull is cut
// short and the loop is heard throughout, as for the rows in memory, whether
// its bytes come from the file or from a memory part that holds them all.
TEST_F(SND_SamplePlayer, AStreamedTinyLoopOfAnyFormatIsHeardAsTheSameLoopInMemory)
{
    enum Where { InMemory, Streamed, StreamedWithItsMemoryPart };
    struct Case {
        const char* m_szKind;
        u32 m_ulExtraBytes;  // past its last whole frame
        Where m_eWhere;
    };
    const Case cases[] = {{"pcm", 1, InMemory},
                          {"ima", 0, InMemory},
                          {"pcm", 1, Streamed},
                          {"ima", 0, Streamed},
                          {"pcm", 1, StreamedWithItsMemoryPart},
                          {"ima", 0, StreamedWithItsMemoryPart}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_eWhere == InMemory   ? "in memory "
                                 : c.m_eWhere == Streamed ? "streamed "
                                                          : "streamed with its memory part ") +
                     c.m_szKind + ", " + std::to_string(c.m_ulExtraBytes) + " byte(s) more");
        const std::vector<s16> loop(1, kLoopValue);
        const bool bIma = std::string(c.m_szKind) == "ima";
        const KovaTools::Bytes bytes = bIma ? KovaTools::WriteImaAdpcm(loop, 1) : KovaTools::WritePcm16(loop);
        const std::string data = std::string(bytes.begin(), bytes.end()) + std::string(c.m_ulExtraBytes, '\x10');
        const u32 ulRes =
            AddCodedSample(data, 1, 48000, bIma ? SND_C_ulFormatIma : SND_C_ulFormatPcm, c.m_eWhere != InMemory);
        if (c.m_eWhere == StreamedWithItsMemoryPart) {
            const u32 ulPart =
                m_UpperHalf.AddSoundData(0x3000c000 | (m_Blocks.GetResource(ulRes)->m_ulEditorId & 0xFFF), data);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLocationOffset + 4, ulPart);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLocationOffset + 12, ulPart);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLocationOffset + 16, static_cast<u32>(data.size()));
        }
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        const auto* pSegment = static_cast<const CSegmentTool*>(pVoice->m_stPlayer.m_pPlayer->GetOutput(0));
        // The file is read on the stream thread, which a loaded machine may
        // run long after steps rendered as fast as they can be: the voice is
        // waited for, bounded (two seconds of steps and 1 ms between them),
        // until it is heard.
        std::vector<s16> out;
        size_t first = 0;
        for (u32 i = 0; i < 200; ++i) {
            const std::vector<s16> block = Render(1);
            out.insert(out.end(), block.begin(), block.end());
            SilentAfterStart(out, &first);
            if (first < out.size() / 2)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Its start and the laps after it, every frame from its start judged.
        const std::vector<s16> rest = Render(20);
        out.insert(out.end(), rest.begin(), rest.end());
        const u32 ulCut = pSegment->GetCutPullCount();
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
        EXPECT_EQ(ulCut, 0u) << "pull(s) cut short";
        EXPECT_EQ(SilentAfterStart(out, &first), 0u) << "frames heard near silent after its start at " << first;
        EXPECT_LT(first, out.size() / 2 - rest.size() / 2) << "the loop was not heard";
    }
}

}  // namespace

namespace {

// A PCM loop part of less than one frame, its block changed since load, has
// nothing to lap: neither streamed nor in memory is a voice made for it, and
// that is said once with its size.
TEST_F(SND_SamplePlayer, ALoopPartOfLessThanAFrameIsNotPlayedStreamedOrInMemory)
{
    for (const bool bStreamed : {false, true}) {
        SCOPED_TRACE(bStreamed ? "streamed" : "in memory");
        const u32 ulRes = AddCodedSample(std::string(1, '\x10'), 1, 48000, SND_C_ulFormatPcm, bStreamed);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        snd_fake::SoundErrors errors;
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        EXPECT_TRUE(Failed(pVoice));
        if (!Failed(pVoice))
            m_pManager->ReleaseVoice(pVoice);
        Render(5);
        char szId[16];
        std::snprintf(szId, sizeof szId, "0x%08x", m_Blocks.GetResource(ulRes)->m_ulEditorId);
        const auto said = errors.Numbered(30);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said.back().m_Text, std::string("The sample ") + szId +
                                          " loops a part of 1 bytes after an attack of 0, less than one of its frames "
                                          "of 2 bytes: it is not played.");
    }
}

}  // namespace

namespace {

// A loop part that holds no frame, its block changed since load, is met at
// every voice started: it is said once for the sample, whether it has no
// bytes or fewer than a frame, streamed or in memory.
TEST_F(SND_SamplePlayer, ALoopPartOfNoFrameIsSaidOnceNotAtEveryVoice)
{
    struct Case {
        const char* m_szWhat;
        u32 m_ulAttackFrames;  // of 2
        u32 m_ulExtraBytes;    // past its last whole frame
        bool m_bStreamed;
        const char* m_szSaid;
    };
    const Case cases[] = {
        {"no bytes in memory", 2, 0, false, "loops a part of no bytes"},
        {"no bytes streamed", 2, 0, true, "loops a part of no bytes"},
        {"less than a frame in memory", 2, 1, false, "less than one of its frames"},
        {"less than a frame streamed", 2, 1, true, "less than one of its frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szWhat);
        const KovaTools::Bytes bytes = KovaTools::WritePcm16(std::vector<s16>(2, kLoopValue));
        const std::string data = std::string(bytes.begin(), bytes.end()) + std::string(c.m_ulExtraBytes, '\x10');
        const u32 ulRes = AddCodedSample(data, 2, 48000, SND_C_ulFormatPcm, c.m_bStreamed);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleAttackSizeOffset, 2 * c.m_ulAttackFrames);
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        // What an earlier sample of the same id said is forgotten.
        snd_fake::SoundErrors errors;
        kova_test::LogCapture log;
        for (u32 ulVoice = 0; ulVoice < 3; ++ulVoice) {
            SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
            EXPECT_TRUE(Failed(pVoice));
            if (!Failed(pVoice))
                m_pManager->ReleaseVoice(pVoice);
            Render(5);
        }
        char szId[16];
        std::snprintf(szId, sizeof szId, "0x%08x", m_Blocks.GetResource(ulRes)->m_ulEditorId);
        EXPECT_EQ(log.CountContaining(c.m_szSaid), 1u);
        EXPECT_EQ(log.CountContaining(std::string("The sample ") + szId + " loops a part of"), 1u);
    }
}

// Each voice of a sample is given its pitch at every update: one out of the
// resampler's range is said once for the sample's data, naming it, not once
// for each of its voices.
TEST_F(SND_SamplePlayer, APitchOutOfRangeIsSaidOnceForTheSampleNotForEachVoice)
{
    const u32 ulRes = AddSample(Sine(441.0, 16000.0, 22050, 22050), 22050);
    const _SoundParam stParams = Params2D(0.0f, 64, 300.0f);
    snd_fake::SoundErrors errors;
    kova_test::LogCapture log;
    for (u32 ulVoice = 0; ulVoice < 3; ++ulVoice) {
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        for (u32 i = 0; i < 20; ++i)
            m_pManager->UpdateVoiceParams(pVoice, &stParams, nullptr, nullptr);
        Render(5);
        m_pManager->ReleaseVoice(pVoice);
        Render(5);
    }
    char szId[16];
    std::snprintf(szId, sizeof szId, "0x%08x", SND_fn_ulResourceDataId(m_Blocks.GetResource(ulRes)));
    EXPECT_EQ(log.CountContaining("outside 0.008..128; played at"), 1u);
    EXPECT_EQ(log.CountContaining(std::string("for sound ") + szId), 1u);
}

// A looping sample whose data no decoder takes past its header meets that
// header again at every voice: it is said once for the sample, as a data
// format no decoder reads is, whether its loop is tiny or long, streamed or
// in memory.
TEST_F(SND_SamplePlayer, ALoopWhoseHeaderIsRefusedIsSaidOnceNotAtEveryVoice)
{
    struct Case {
        u32 m_ulFrames;
        bool m_bStreamed;
    };
    const Case cases[] = {{1, false}, {1, true}, {6000, false}, {6000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_bStreamed ? "streamed" : "in memory") + ", " + std::to_string(c.m_ulFrames) +
                     " frame(s)");
        const KovaTools::Bytes bytes = KovaTools::WriteImaAdpcm(std::vector<s16>(c.m_ulFrames, kLoopValue), 1);
        std::string data(bytes.begin(), bytes.end());
        data[0] = static_cast<char>(data[0] ^ 0x7F);
        const u32 ulRes = AddCodedSample(data, c.m_ulFrames, 48000, SND_C_ulFormatIma, c.m_bStreamed);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
        kova_test::LogCapture log;
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        for (u32 ulVoice = 0; ulVoice < 2; ++ulVoice) {
            SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
            if (Failed(pVoice))
                continue;
            Render(20);
            m_pManager->ReleaseVoice(pVoice);
            Render(10);
        }
        EXPECT_LE(log.CountContaining("IMA-ADPCM version seems to be too old"), 1u);
    }
}

// A tiny streamed Ogg loop with a damaged page is decoded from the copy each
// voice holds in memory: the damage is said once for the sample's data, not
// once for each voice's copy under an id made for that copy.
TEST_F(SND_SamplePlayer, ADamagedTinyStreamedOggLoopIsSaidOnceForItsData)
{
    std::vector<f32> samples(3000);
    u32 ulSeed = 7;
    for (size_t i = 0; i < samples.size(); ++i) {
        ulSeed = ulSeed * 1103515245u + 12345u;
        samples[i] = 0.4f * static_cast<f32>(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0)) +
                     0.4f * (static_cast<f32>(ulSeed >> 8) / 16777216.0f - 0.5f);
    }
    const KovaTools::Bytes ogg = KovaTools::WriteOggVorbis(samples, 1, 44100, 1.0f);
    std::string data(ogg.begin(), ogg.end());
    data[data.size() * 3 / 4] = static_cast<char>(data[data.size() * 3 / 4] ^ 0x55);
    ASSERT_LT(data.size(), 4096u * 2 + 16384u);
    const u32 ulRes = AddCodedSample(data, static_cast<u32>(samples.size()), 44100, SND_C_ulFormatOggVorbis, true);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
    kova_test::LogCapture log;
    const _SoundParam stParams = Params2D(0.0f, 0);
    Render(5);
    for (u32 ulVoice = 0; ulVoice < 3; ++ulVoice) {
        SCOPED_TRACE("voice " + std::to_string(ulVoice));
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        Render(40);
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
    }
    EXPECT_EQ(log.CountContaining("Corrupt or missing data in OggVorbis bitstream"), 1u);
}

}  // namespace

namespace {

// A tiny compressed loop whose only audio page is damaged decodes to no
// frame, as a PCM loop part of less than a frame holds none: it is not
// lapped empty until the voice is cut as if its rate and pitch ended too many
// laps in a pull, in memory or streamed; the same loop intact is heard.
TEST_F(SND_SamplePlayer, ATinyCompressedLoopOfNoFrameIsNotLappedEmpty)
{
    std::vector<f32> samples(3000);
    u32 ulSeed = 7;
    for (size_t i = 0; i < samples.size(); ++i) {
        ulSeed = ulSeed * 1103515245u + 12345u;
        samples[i] = 0.4f * static_cast<f32>(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0)) +
                     0.4f * (static_cast<f32>(ulSeed >> 8) / 16777216.0f - 0.5f);
    }
    const KovaTools::Bytes ogg = KovaTools::WriteOggVorbis(samples, 1, 44100, 1.0f);
    for (const bool bDamaged : {false, true})
        for (const bool bStreamed : {false, true}) {
            SCOPED_TRACE(std::string(bDamaged ? "damaged, " : "intact, ") + (bStreamed ? "streamed" : "in memory"));
            std::string data(ogg.begin(), ogg.end());
            if (bDamaged)
                data[data.size() * 3 / 4] = static_cast<char>(data[data.size() * 3 / 4] ^ 0x55);
            const u32 ulRes =
                AddCodedSample(data, static_cast<u32>(samples.size()), 44100, SND_C_ulFormatOggVorbis, bStreamed);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
            kova_test::LogCapture log;
            const _SoundParam stParams = Params2D(0.0f, 0);
            Render(5);
            SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
            if (Failed(pVoice)) {
                EXPECT_TRUE(bDamaged) << "an intact loop is refused";
                continue;
            }
            const auto* pSegment = static_cast<const CSegmentTool*>(pVoice->m_stPlayer.m_pPlayer->GetOutput(0));
            // A streamed voice is heard once the file layer's thread has
            // read its bytes, which a busy machine makes late against steps
            // rendered as fast as they can be: an intact loop is waited for,
            // bounded (two seconds of steps and 1 ms between them).
            for (u32 i = 0; i < 200; ++i) {
                const std::vector<s16> block = Render(1);
                bool bLoud = false;
                for (size_t k = 0; k < block.size() / 2 && !bLoud; ++k)
                    bLoud = std::abs(block[2 * k]) > 1000;
                if (bLoud || bDamaged || (i >= 20 && !bStreamed))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            Render(bDamaged ? 20 : 2);
            const std::vector<s16> out = Render(20);
            const u32 ulCut = pSegment->GetCutPullCount();
            m_pManager->ReleaseVoice(pVoice);
            Render(10);
            EXPECT_EQ(ulCut, 0u) << "pull(s) cut short";
            EXPECT_EQ(log.CountContaining("parts within one pull"), 0u);
            if (!bDamaged) {
                u32 ulLoud = 0;
                for (size_t i = 0; i < out.size() / 2; ++i)
                    ulLoud += std::abs(out[2 * i]) > 1000;
                EXPECT_GT(ulLoud, out.size() / 4) << "the intact loop was not heard";
            }
        }
}

}  // namespace
