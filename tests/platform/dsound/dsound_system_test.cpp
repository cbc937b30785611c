// What the system device plays while the thread that tops up its queues is
// held up, recorded by OpenAL's own WAV writer. OpenAL reads its settings
// once a process, so each recording is made in a process of its own (a
// death-test child, run afresh from the start), and judged here.
#include "tests/platform/dsound/dsound_fixture.h"
#include "tests/platform/dsound/dsound_steps.h"

#include "platform/base/plt_log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace DSoundTest {
namespace {

constexpr DWORD k2D = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
constexpr DWORD k3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
constexpr float kAmplitude = 12000.0f;
constexpr u32 kMs = kRate / 1000;  // frames of a millisecond at the device's rate

void vSleepMs(double dMs)
{
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(dMs * 1000.0)));
}

std::FILE* g_pLog = nullptr;
void vKeepLine(u32, const char* szText)
{
    if (g_pLog) {
        std::fputs(szText, g_pLog);
        std::fflush(g_pLog);
    }
}

// Where one recording and its log lines go: a folder of this run's own,
// named to the child through the environment it inherits, and a name for
// the case, so that the child, which runs the test again from its start,
// finds the same names.
struct Files {
    std::string m_sConf;
    std::string m_sWav;
    std::string m_sLog;
};

Files stFiles(const std::string& sCase)
{
    constexpr const char* kFolder = "KOVA_SYSTEM_RECORDINGS";
    if (!std::getenv(kFolder)) {
        std::string folder = ::testing::TempDir() + "kova_system_XXXXXX";
        if (mkdtemp(folder.data()))
            setenv(kFolder, folder.c_str(), 1);
    }
    const char* folder = std::getenv(kFolder);
    // Gone with the last recording of an earlier case: made again.
    if (folder)
        mkdir(folder, 0700);
    const std::string stem = std::string(folder ? folder : "/tmp") + "/" + sCase;
    return {stem + ".conf", stem + ".wav", stem + ".log"};
}

// Read and judged, a recording goes; its folder with the last of them.
void vForget(const Files& f)
{
    if (std::getenv("KOVA_KEEP_RECORDINGS"))
        return;
    for (const std::string& path : {f.m_sConf, f.m_sWav, f.m_sLog})
        std::remove(path.c_str());
    if (const char* folder = std::getenv("KOVA_SYSTEM_RECORDINGS"))
        std::remove(folder);
}

// In the child: OpenAL's WAV writer in 10 ms periods, nothing dithered, and
// every line the output says kept.
void vUseWavWriter(const Files& f)
{
    std::ofstream conf(f.m_sConf);
    conf << "[general]\ndrivers = wave\nfrequency = " << kRate
         << "\nchannels = stereo\nsample-type = int16\nperiod_size = " << kRate / 100
         << "\nperiods = 3\ndither = false\n[wave]\nfile = " << f.m_sWav << "\n";
    conf.close();
    setenv("ALSOFT_CONF", f.m_sConf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    g_pLog = std::fopen(f.m_sLog.c_str(), "w");
    PLT_fn_vSetLogHook(&vKeepLine);
}

std::vector<s16> aswReadWav(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<s16> frames;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        u32 size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::string(bytes.data() + at, 4) == "data") {
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            frames.resize(n);
            std::memcpy(frames.data(), bytes.data() + at + 8, n * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return frames;
}

std::vector<std::string> asLines(const std::string& sPath)
{
    std::ifstream in(sPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t ulCount(const std::vector<std::string>& asLog, const std::string& sWhat)
{
    size_t n = 0;
    for (const std::string& line : asLog)
        n += line.find(sWhat) != std::string::npos;
    return n;
}

// The recording judged against the sine's own shape, measured in its first
// steady stretch: its largest step, and its peak.
struct Judged {
    s32 m_lSineStep = 0;
    s32 m_lPeak = 0;
    s32 m_lLargestStep = 0;
    // Where a stretch of silence starts or ends, the peak of the 2 ms
    // beside it, as a share of the sine's: near 1 for a cut, small for a fall.
    double m_dWorstEdge = 0.0;
    size_t m_ulHoles = 0;
    double m_dLowestPeak = 1.0;  // the lowest peak over 5 ms, as a share of the sine's
    size_t m_ulFrames = 0;       // from the first sounding frame to the last
    size_t m_ulQuietAfter = 0;   // frames recorded after the last sounding one
    double m_dEndEdge = 1.0;     // the peak of the 2 ms the sound ends with, as a share
};

s32 lPeak(const std::vector<s16>& w, size_t ulFrom, size_t ulTo)
{
    s32 peak = 0;
    for (size_t f = ulFrom; f < ulTo; ++f)
        peak = std::max({peak, std::abs(w[2 * f]), std::abs(w[2 * f + 1])});
    return peak;
}

Judged stJudge(const std::vector<s16>& w)
{
    Judged j;
    const size_t frames = w.size() / 2;
    size_t first = 0;
    while (first < frames && lPeak(w, first, first + 1) < 200)
        ++first;
    size_t last = frames;
    while (last > first && lPeak(w, last - 1, last) < 200)
        --last;
    if (last < first + 300 * kMs)
        return j;
    j.m_ulFrames = last - first;
    j.m_ulQuietAfter = frames - last;
    j.m_dEndEdge = 0.0;
    const StepsAndQuiet sine = stMeasureStretch(w, first + 50 * kMs, first + 250 * kMs, 0);
    j.m_lSineStep = sine.m_lLargestStep;
    j.m_lPeak = lPeak(w, first + 50 * kMs, first + 250 * kMs);
    // From after the start to the last sounding frame; a Stop ends the sound
    // where it stands, the step it makes into silence is not measured.
    const size_t from = first + 30 * kMs;
    const size_t to = last;
    j.m_lLargestStep = stMeasureStretch(w, from, to, j.m_lSineStep).m_lLargestStep;
    auto quiet = [&](size_t f) { return 4 * lPeak(w, f, f + 1) <= j.m_lSineStep; };
    for (size_t f = from; f < to;) {
        if (!quiet(f)) {
            ++f;
            continue;
        }
        size_t end = f;
        while (end < to && quiet(end))
            ++end;
        if (end - f >= 8) {
            ++j.m_ulHoles;
            const double before = lPeak(w, f - 2 * kMs, f);
            const double after = end < to ? lPeak(w, end, std::min(to, end + 2 * kMs)) : 0.0;
            j.m_dWorstEdge = std::max({j.m_dWorstEdge, before / j.m_lPeak, after / j.m_lPeak});
        }
        f = end;
    }
    if (j.m_lPeak)
        j.m_dEndEdge = static_cast<double>(lPeak(w, last - 2 * kMs, last)) / j.m_lPeak;
    for (size_t f = from; f + 5 * kMs <= to; f += kMs)
        j.m_dLowestPeak = std::min(j.m_dLowestPeak, static_cast<double>(lPeak(w, f, f + 5 * kMs)) / j.m_lPeak);
    return j;
}

class SystemDeviceTest : public DeviceFixture {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Waits until OpenAL has just mixed a period: the play cursor moves a
    // whole period at a time.
    static void vToPeriodStart(IDirectSoundBuffer* pBuffer)
    {
        DWORD play = 0;
        DWORD write = 0;
        pBuffer->GetCurrentPosition(&play, &write);
        const DWORD from = play;
        for (int i = 0; i < 400 && play == from; ++i) {
            vSleepMs(0.1);
            pBuffer->GetCurrentPosition(&play, &write);
        }
    }

    // The pump skips its turns for ulHoldMs, starting dOffsetMs after
    // OpenAL mixed a period.
    static void vHoldPump(IDirectSoundBuffer* pBuffer, double dOffsetMs, u32 ulHoldMs)
    {
        vToPeriodStart(pBuffer);
        vSleepMs(dOffsetMs);
        DS_fn_vHoldSystemPump(TRUE);
        vSleepMs(ulHoldMs);
        DS_fn_vHoldSystemPump(FALSE);
    }

    // A ring of whole waves of a 441 Hz sine (and of 882 Hz on the right of
    // a stereo ring), so that it loops and ends without a step; of a lower
    // one for a ring played faster, so that what is heard is judged alike.
    IDirectSoundBuffer* pSine(WORD uwChannels, DWORD ulRate, u32 ulWaves, DWORD ulFlags, float fHz = 441.0f)
    {
        const u32 frames = static_cast<u32>(std::lround(ulWaves * (ulRate / fHz)));
        const std::vector<s16> left = aswTone(frames, fHz, kAmplitude, ulRate);
        if (uwChannels == 1)
            return pFilled(1, left, ulFlags, ulRate);
        const std::vector<s16> right = aswTone(frames, 2.0f * fHz, kAmplitude, ulRate);
        std::vector<s16> both(2 * frames);
        for (u32 i = 0; i < frames; ++i) {
            both[2 * i] = left[i];
            both[2 * i + 1] = right[i];
        }
        return pFilled(2, both, ulFlags, ulRate);
    }

    void vPlace(IDirectSoundBuffer* pBuffer)
    {
        vPlaceListener();
        auto* placed = pQuery<IDirectSound3DBuffer8>(pBuffer, IID_IDirectSound3DBuffer8);
        if (placed)
            placed->SetPosition(2.0f, 0.0f, 1.0f, DS3D_IMMEDIATE);
    }

    // Ends the child once the device is closed and the recording whole.
    void vEndChild(int lCode)
    {
        TearDown();
        m_apoObjects.clear();
        m_pListener = nullptr;
        m_pPrimary = nullptr;
        m_pDevice = nullptr;
        if (g_pLog)
            std::fclose(g_pLog);
        std::_Exit(lCode);
    }

    static void vSayIdentity(IDirectSoundBuffer* pBuffer)
    {
        std::fprintf(g_pLog, "buffer=%p\n", static_cast<void*>(static_cast<IDirectSoundBuffer8*>(pBuffer)));
        std::fflush(g_pLog);
    }
};

// How long the line that says a gap reports the queue went without a
// top-up; -1 without one.
long lUnpumpedMs(const std::vector<std::string>& asLog)
{
    for (const std::string& line : asLog) {
        const size_t at = line.find("not topped up for ");
        if (at != std::string::npos)
            return std::strtol(line.c_str() + at + 18, nullptr, 10);
    }
    return -1;
}

std::string sIdentity(const std::vector<std::string>& asLog)
{
    return asLog.empty() || asLog[0].rfind("buffer=", 0) != 0 ? std::string("?") : asLog[0].substr(7);
}

struct HoldCase {
    const char* szName;
    WORD uwChannels;
    DWORD ulRate;
    bool b3D;
    u32 ulHoldMs;
    DWORD ulPlayAt = 0;  // the frequency it plays at; its own when 0
};

// Longer than the deepest lead the output queues and the guard behind it:
// a pump held up for this long is heard as a gap, however busy the machine.
constexpr u32 kPastTheDeepestQueueMs = 150;

class HeldPumpTest : public SystemDeviceTest, public ::testing::WithParamInterface<HoldCase> {};

// A hold starting at each quarter of OpenAL's 10 ms period: where the stall
// starts among the mixer's periods and the pump's 5 ms turns decides whether
// the pump comes back to a guard not yet reached, one the mixer is in, or one
// heard whole and a source stopped.
constexpr double kOffsetsMs[] = {0.0, 2.5, 5.0, 7.5};

TEST_P(HeldPumpTest, IsHeardAsAFallAndARiseSaidOnce)
{
    const HoldCase& c = GetParam();
    const Files files = stFiles(std::string(c.szName) + "_" + std::to_string(c.ulHoldMs));
    std::remove(files.m_sWav.c_str());
    EXPECT_EXIT(
        {
            vUseWavWriter(files);
            vOpen(DS_te_DeviceKind::System);
            const float heardAt = c.ulPlayAt ? static_cast<float>(c.ulPlayAt) / static_cast<float>(c.ulRate) : 1.0f;
            // 400 ms: the output keeps what a looping ring queues within
            // half of it, and a busy machine may want the deepest queue.
            IDirectSoundBuffer* buffer = pSine(c.uwChannels, c.ulRate, 176, c.b3D ? k3D : k2D, 441.0f / heardAt);
            if (!buffer)
                vEndChild(2);
            if (c.b3D)
                vPlace(buffer);
            if (c.ulPlayAt && buffer->SetFrequency(c.ulPlayAt) != DS_OK)
                vEndChild(4);
            vSayIdentity(buffer);
            if (buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK)
                vEndChild(3);
            vSleepMs(300);
            for (const double offset : kOffsetsMs) {
                vHoldPump(buffer, offset, c.ulHoldMs);
                vSleepMs(200);
            }
            buffer->Stop();
            vEndChild(0);
        },
        ::testing::ExitedWithCode(0), "");
    const Judged j = stJudge(aswReadWav(files.m_sWav));
    const std::vector<std::string> log = asLines(files.m_sLog);
    vForget(files);
    ASSERT_GT(j.m_ulFrames, 1000 * kMs) << "the recording holds no sine";
    EXPECT_LE(j.m_lLargestStep, j.m_lSineStep + j.m_lSineStep / 20)
        << "a step larger than the sine's own (" << j.m_lSineStep << ")";
    EXPECT_LT(j.m_dWorstEdge, 0.35) << "a hole cut into the sine or out of it";
    if (c.ulHoldMs <= 10) {
        // A machine busy enough to keep the pump away for longer than the
        // queue lasts makes a gap of its own; one said for a pump away for
        // less is the guard's doing.
        const long away = lUnpumpedMs(log);
        if (away >= 20)
            GTEST_SKIP() << "the pump itself was away " << away << " ms";
        EXPECT_EQ(j.m_ulHoles, 0u);
        EXPECT_GT(j.m_dLowestPeak, 0.9) << "a dip";
        EXPECT_EQ(ulCount(log, "ran dry"), 0u);
    } else {
        // A machine that keeps the pump or the mixer late makes the output
        // queue deeper, and a hold within that is not heard; one past the
        // deepest always is. What was heard is said, once.
        const bool heard = j.m_ulHoles > 0 || j.m_dLowestPeak < 0.9;
        if (c.ulHoldMs >= kPastTheDeepestQueueMs)
            EXPECT_TRUE(heard) << "no gap for a pump held past the deepest queue";
        EXPECT_EQ(ulCount(log, "ran dry"), heard ? 1u : 0u) << "the gap said once";
        EXPECT_EQ(ulCount(log, "buffer " + sIdentity(log)), heard ? 1u : 0u) << "the line names the buffer";
    }
}

// Shorter than the queue (none, 10 ms) nothing changes; longer, the source
// runs dry. A buffer played at four times its rate plays its chunks out four
// times as fast.
std::vector<HoldCase> astHoldCases()
{
    std::vector<HoldCase> cases;
    for (const u32 hold : {0u, 10u, 40u, 60u, kPastTheDeepestQueueMs}) {
        cases.push_back({"flat_mono", 1, kRate, false, hold});
        cases.push_back({"flat_stereo", 2, kRate, false, hold});
        cases.push_back({"placed_22k", 1, kRate / 2, true, hold});
        cases.push_back({"raised_4x", 1, kRate / 4, false, hold, kRate});
    }
    return cases;
}

// What the game does to a buffer while its source has run dry, or as it
// rises again: stop it, let a one-shot reach its end, have another follow
// that end, hand a loop on.
enum class Event { StopInTheGap, OneShotEnds, FollowerTakesOver, HandOverInTheGap, HandOverInTheRise };

struct EventCase {
    const char* szName;
    Event eEvent;
};

class EventInAGapTest : public SystemDeviceTest, public ::testing::WithParamInterface<EventCase> {
protected:
    // Waits until a one-shot has less than dMs left to play.
    static void vNearTheEnd(IDirectSoundBuffer* pBuffer, DWORD ulBytes, double dMs)
    {
        const DWORD near = ulBytes - static_cast<DWORD>(dMs * kMs) * 2;
        DWORD play = 0;
        DWORD write = 0;
        for (int i = 0; i < 4000; ++i) {
            pBuffer->GetCurrentPosition(&play, &write);
            if (play >= near)
                return;
            vSleepMs(0.1);
        }
    }

    void vRun(const Files& files, Event eEvent)
    {
        // Past the deepest queue, so that the gap comes whatever lead a busy
        // machine has made the output keep; a one-shot's end falls in it.
        constexpr u32 kHoldMs = kPastTheDeepestQueueMs;
        constexpr u32 kOneShotWaves = 352;
        vUseWavWriter(files);
        vOpen(DS_te_DeviceKind::System);
        IDirectSoundBuffer* a = nullptr;
        IDirectSoundBuffer* b = pSine(1, kRate, 44, k2D);
        const bool oneShot = eEvent == Event::OneShotEnds || eEvent == Event::FollowerTakesOver;
        a = oneShot ? pSine(1, kRate, kOneShotWaves, k2D) : pSine(1, kRate, 44, k2D);
        if (!a || !b)
            vEndChild(2);
        vSayIdentity(a);
        if (a->Play(0, 0, oneShot ? 0 : DSBPLAY_LOOPING) != DS_OK)
            vEndChild(3);
        if (eEvent == Event::FollowerTakesOver && DS_fn_hFollowOn(a, b, DSBPLAY_LOOPING) != DS_OK)
            vEndChild(4);
        vSleepMs(300);
        if (oneShot)
            vNearTheEnd(a, kOneShotWaves * 100 * 2, kHoldMs - 20.0);
        DS_fn_vHoldSystemPump(TRUE);
        vSleepMs(kHoldMs);
        IDirectSoundBuffer* playing = a;
        switch (eEvent) {
        case Event::StopInTheGap:
            a->Stop();
            DS_fn_vHoldSystemPump(FALSE);
            playing = nullptr;
            break;
        case Event::HandOverInTheGap:
        case Event::HandOverInTheRise:
            DS_fn_vHoldSystemPump(FALSE);
            if (eEvent == Event::HandOverInTheRise)
                vSleepMs(4);
            if (DS_fn_hContinueOn(a, b, 0, 0, DSBPLAY_LOOPING) != DS_OK)
                vEndChild(5);
            playing = b;
            break;
        case Event::OneShotEnds:
            DS_fn_vHoldSystemPump(FALSE);
            playing = nullptr;
            break;
        case Event::FollowerTakesOver:
            DS_fn_vHoldSystemPump(FALSE);
            playing = b;
            break;
        }
        vSleepMs(200);
        DWORD status = 0;
        a->GetStatus(&status);
        if (status & DSBSTATUS_PLAYING)
            vEndChild(6);
        if (playing)
            playing->Stop();
        vSleepMs(100);
        vEndChild(0);
    }
};

TEST_P(EventInAGapTest, GoesOnWithoutAStep)
{
    const EventCase& c = GetParam();
    const Files files = stFiles(c.szName);
    std::remove(files.m_sWav.c_str());
    EXPECT_EXIT(vRun(files, c.eEvent), ::testing::ExitedWithCode(0), "");
    const Judged j = stJudge(aswReadWav(files.m_sWav));
    const std::vector<std::string> log = asLines(files.m_sLog);
    vForget(files);
    ASSERT_GT(j.m_ulFrames, 300 * kMs) << "the recording holds no sine";
    EXPECT_LE(j.m_lLargestStep, j.m_lSineStep + j.m_lSineStep / 20)
        << "a step larger than the sine's own (" << j.m_lSineStep << ")";
    EXPECT_LT(j.m_dWorstEdge, 0.35) << "a hole cut into the sine or out of it";
    EXPECT_EQ(ulCount(log, "ran dry"), 1u) << "the gap said once";
    if (c.eEvent == Event::StopInTheGap) {
        // Stopped in the silence after the fall: nothing rises again.
        EXPECT_LT(j.m_dEndEdge, 0.35) << "the sound ends cut, not fallen";
        EXPECT_GT(j.m_ulQuietAfter, 250 * kMs) << "sound after the stop";
    }
}

// What else leaves a playing voice's queue short while its pump keeps its
// turns: OpenAL refused the memory for the chunks that would top it up, or
// the voice's frequency raised, so that what it queued plays out faster.
enum class Short { MemoryRefused, FrequencyRaised };

struct ShortCase {
    const char* szName;
    Short eShort;
};

class ShortQueueTest : public SystemDeviceTest, public ::testing::WithParamInterface<ShortCase> {
protected:
    void vRun(const Files& files, Short eShort)
    {
        vUseWavWriter(files);
        vOpen(DS_te_DeviceKind::System);
        IDirectSoundBuffer* buffer = pSine(1, kRate, 44, k2D);
        if (!buffer)
            vEndChild(2);
        if (buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK)
            vEndChild(3);
        vSleepMs(300);
        for (const double offset : kOffsetsMs) {
            // The sine is judged at its own rate: it is lowered to an eighth
            // of it for a while, and raised back.
            if (eShort == Short::FrequencyRaised) {
                buffer->SetFrequency(kRate / 8);
                vSleepMs(100);
            }
            vToPeriodStart(buffer);
            vSleepMs(offset);
            if (eShort == Short::MemoryRefused) {
                DS_fn_vRefuseOpenAlMemory(TRUE);
                vSleepMs(60);
                DS_fn_vRefuseOpenAlMemory(FALSE);
            } else {
                // The pump misses a turn: what was queued at the low rate
                // lasts less than that at the raised one.
                buffer->SetFrequency(kRate);
                DS_fn_vHoldSystemPump(TRUE);
                vSleepMs(5);
                DS_fn_vHoldSystemPump(FALSE);
            }
            vSleepMs(200);
        }
        buffer->Stop();
        vEndChild(0);
    }
};

TEST_P(ShortQueueTest, FallsAndRisesWithoutAStep)
{
    const ShortCase& c = GetParam();
    const Files files = stFiles(c.szName);
    std::remove(files.m_sWav.c_str());
    EXPECT_EXIT(vRun(files, c.eShort), ::testing::ExitedWithCode(0), "");
    const Judged j = stJudge(aswReadWav(files.m_sWav));
    const std::vector<std::string> log = asLines(files.m_sLog);
    vForget(files);
    ASSERT_GT(j.m_ulFrames, 1000 * kMs) << "the recording holds no sine";
    EXPECT_LE(j.m_lLargestStep, j.m_lSineStep + j.m_lSineStep / 20)
        << "a step larger than the sine's own (" << j.m_lSineStep << ")";
    EXPECT_LT(j.m_dWorstEdge, 0.35) << "a hole cut into the sine or out of it";
    if (c.eShort == Short::FrequencyRaised) {
        // Away for more than the one turn it missed (10 ms between two
        // top-ups, and a millisecond's lateness), the pump leaves the mixer
        // time for two of its 10 ms mixes, which may read the whole 20 ms
        // queued and the guard behind it.
        const long away = lUnpumpedMs(log);
        if (away >= 12)
            GTEST_SKIP() << "the pump itself was away " << away << " ms";
        // (At an eighth of its rate a sine's wave is longer than the
        // stretch a dip is measured over: a gap shows as a hole.)
        EXPECT_EQ(j.m_ulHoles, 0u);
        EXPECT_EQ(ulCount(log, "ran dry"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Shorts, ShortQueueTest,
                         ::testing::Values(ShortCase{"memory_refused", Short::MemoryRefused},
                                           ShortCase{"frequency_raised", Short::FrequencyRaised}),
                         [](const ::testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.szName); });

// A source another buffer played and gave back stands stopped, and OpenAL
// counts every chunk queued on it as played until it is started again: a
// Play on it starts whole, at full level, and says no gap.
TEST_F(SystemDeviceTest, PlayOnASourceGivenBackStartsWhole)
{
    const Files files = stFiles("source_given_back");
    std::remove(files.m_sWav.c_str());
    auto run = [&] {
        vUseWavWriter(files);
        vOpen(DS_te_DeviceKind::System);
        IDirectSoundBuffer* first = pSine(1, kRate, 44, k2D);
        IDirectSoundBuffer* second = pSine(1, kRate, 44, k2D);
        if (!first || !second)
            vEndChild(2);
        // Which lines speak of the second: the first, at silence, may run dry
        // on a loaded machine with nothing heard.
        char named[64];
        std::snprintf(named, sizeof named, "the second is buffer %p\n",
                      static_cast<const void*>(static_cast<IDirectSoundBuffer8*>(second)));
        vKeepLine(0, named);
        // Heard first at silence, so that the recording starts with the second.
        first->SetVolume(DSBVOLUME_MIN);
        first->Play(0, 0, DSBPLAY_LOOPING);
        vSleepMs(50);
        first->Stop();
        second->SetFrequency(kRate);
        if (second->Play(0, 0, DSBPLAY_LOOPING) != DS_OK)
            vEndChild(3);
        vSleepMs(400);
        second->Stop();
        vEndChild(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    const std::vector<s16> w = aswReadWav(files.m_sWav);
    const Judged j = stJudge(w);
    const std::vector<std::string> log = asLines(files.m_sLog);
    vForget(files);
    ASSERT_GT(j.m_ulFrames, 300 * kMs) << "the recording holds no sine";
    size_t first = 0;
    while (first < w.size() / 2 && lPeak(w, first, first + 1) < 200)
        ++first;
    EXPECT_GT(static_cast<double>(lPeak(w, first, first + 2 * kMs)) / j.m_lPeak, 0.9)
        << "the sine's start rises, as after a gap";
    // A gap the second's source really ran into on a loaded machine is said
    // (and is the held-pump tests' to judge); one said with nothing lost is
    // the source given back counted as played.
    std::string second;
    for (const std::string& line : log)
        if (line.rfind("the second is ", 0) == 0)
            second = line.substr(std::strlen("the second is "));
    ASSERT_FALSE(second.empty()) << "the second buffer was not named";
    size_t said = 0;
    for (const std::string& line : log)
        said += line.find("ran dry") != std::string::npos && line.find(second + " (") != std::string::npos;
    if (j.m_ulHoles == 0 && j.m_dLowestPeak > 0.9)
        EXPECT_EQ(said, 0u) << "a gap said of the second with nothing lost";
}

// A pump held up runs every playing voice dry at once: one line says so,
// naming how many, a few of their buffers and how long they went without a
// top-up; a voice is said once, so a second stall of the same voices says
// nothing more.
TEST_F(SystemDeviceTest, VoicesRunDryTogetherAreSaidInOneLine)
{
    constexpr u32 kVoices = 64;
    const Files files = stFiles("run_dry_together");
    std::remove(files.m_sWav.c_str());
    auto run = [&] {
        vUseWavWriter(files);
        vOpen(DS_te_DeviceKind::System);
        std::vector<IDirectSoundBuffer*> buffers;
        for (u32 i = 0; i < kVoices; ++i) {
            IDirectSoundBuffer* buffer = pSine(1, kRate, 44, k2D);
            if (!buffer)
                vEndChild(2);
            // Quiet enough that 64 of them sum within the samples' range.
            buffer->SetVolume(-4000);
            buffers.push_back(buffer);
        }
        // Started one by one, as a game would over some frames.
        for (IDirectSoundBuffer* buffer : buffers) {
            if (buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK)
                vEndChild(3);
            vSleepMs(2);
        }
        vSleepMs(200);
        for (int stall = 0; stall < 2; ++stall) {
            DS_fn_vHoldSystemPump(TRUE);
            vSleepMs(kPastTheDeepestQueueMs);
            DS_fn_vHoldSystemPump(FALSE);
            vSleepMs(200);
        }
        for (IDirectSoundBuffer* buffer : buffers)
            buffer->Stop();
        vEndChild(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    std::vector<std::string> lines;
    for (const std::string& l : asLines(files.m_sLog))
        if (l.find("ran dry") != std::string::npos)
            lines.push_back(l);
    vForget(files);
    // On a calm machine the stall is the one run dry; a loaded one may run
    // some voices dry before it, and says those in lines of their own.
    ASSERT_GE(lines.size(), 1u);
    unsigned long said = 0;
    std::vector<std::string> named;
    for (const std::string& line : lines) {
        const size_t at = line.find("in ");
        const unsigned long voices = at == std::string::npos ? 0 : std::strtoul(line.c_str() + at + 3, nullptr, 10);
        said += voices;
        size_t inLine = 0;
        for (size_t b = line.find("buffer 0x"); b != std::string::npos; b = line.find("buffer 0x", b + 1)) {
            named.push_back(line.substr(b, line.find(' ', b + 7) - b));
            ++inLine;
        }
        EXPECT_EQ(inLine, std::min<unsigned long>(voices, 3)) << line;
        if (voices > 3)
            EXPECT_NE(line.find(" and " + std::to_string(voices - 3) + " more"), std::string::npos) << line;
    }
    // Every voice ran dry in the stall, if not before, and is said once: the
    // second stall says nothing more.
    EXPECT_EQ(said, kVoices);
    EXPECT_LT(lines.size(), said) << "a line a voice, not one a run dry";
    std::sort(named.begin(), named.end());
    EXPECT_EQ(std::adjacent_find(named.begin(), named.end()), named.end()) << "a buffer said twice";
    // The stall alone ran them dry: they went without a top-up for the
    // stall, but for a turn of the pump already under way as it began. (A
    // loaded machine may starve the mixer as well, and the voices run dry
    // after the stall, in gaps of its own.)
    if (lines.size() == 1)
        EXPECT_GE(lUnpumpedMs(lines), static_cast<long>(kPastTheDeepestQueueMs / 2)) << lines.back();
}

// A stream's writer keeps its ring filled a little ahead of what the device
// has taken and marks how far. A pump held up comes back measuring the mixer
// as having taken all that time at once and wants a deeper queue: taking it
// at once, past the mark, would queue the silence there and leave the
// writer's next bytes unheard. The writer keeps up, so nothing is ever taken
// past its mark and the sine is heard whole.
TEST_F(SystemDeviceTest, DeeperQueueWaitsForAStreamsWriter)
{
    constexpr u32 kRingMs = 400;
    constexpr u32 kLeadMs = 50;  // the writer's fill beyond the device's count
    const Files files = stFiles("stream_writer");
    std::remove(files.m_sWav.c_str());
    auto run = [&] {
        vUseWavWriter(files);
        vOpen(DS_te_DeviceKind::System);
        IDirectSoundBuffer* buffer = pBuffer(1, kRate, kRingMs * kMs * 2, k2D);
        u64 base = 0;
        if (!buffer || !DS_fn_bGetTakenBytes(buffer, &base))
            vEndChild(2);
        u64 filled = 0;  // bytes written since base
        // The sine by its count from the start, so that it goes on across
        // the ring's end and over a catch-up alike.
        auto fillTo = [&](u64 ullTo) {
            while (filled < ullTo) {
                const u32 at = static_cast<u32>((base + filled) % (kRingMs * kMs * 2));
                const u32 bytes = static_cast<u32>(std::min<u64>(ullTo - filled, kRingMs * kMs * 2 - at));
                std::vector<s16> part(bytes / 2);
                for (size_t i = 0; i < part.size(); ++i) {
                    const double n = static_cast<double>(filled / 2 + i);
                    const double wave = std::sin(2.0 * 3.14159265358979 * 441.0 * n / kRate);
                    part[i] = static_cast<s16>(std::lround(kAmplitude * wave));
                }
                vWrite(buffer, at, part);
                filled += bytes;
            }
            DS_fn_bSetFilledTo(buffer, base + filled);
        };
        fillTo(kLeadMs * kMs * 2);
        if (buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK)
            vEndChild(3);
        // Overtaken with the writer on its turn, and after the writer itself
        // was kept away for much of its lead.
        u32 overtaken = 0;
        u32 writerAway = 0;
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        bool held = false;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            const long sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            const long stepMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
            last = now;
            if (sinceStart >= 1000)
                break;
            // The pump held while the writer goes on.
            if (!held && sinceStart >= 300) {
                DS_fn_vHoldSystemPump(TRUE);
                held = true;
            }
            if (held && sinceStart >= 400)
                DS_fn_vHoldSystemPump(FALSE);
            u64 taken = 0;
            if (!DS_fn_bGetTakenBytes(buffer, &taken))
                vEndChild(4);
            taken -= base;
            if (taken > filled) {
                if (stepMs > static_cast<long>(kLeadMs) / 5) {
                    ++writerAway;
                } else if (!overtaken++) {
                    std::fprintf(g_pLog, "first overtaken at %ld ms, by %llu bytes\n", sinceStart,
                                 static_cast<unsigned long long>(taken - filled));
                }
                filled = taken;
            }
            fillTo(taken + kLeadMs * kMs * 2);
            vSleepMs(1);
        }
        buffer->Stop();
        std::fprintf(g_pLog, "overtaken=%u away=%u\n", overtaken, writerAway);
        vEndChild(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    const Judged j = stJudge(aswReadWav(files.m_sWav));
    const std::vector<std::string> log = asLines(files.m_sLog);
    vForget(files);
    unsigned overtaken = 0;
    unsigned away = 0;
    std::string first = "never";
    bool said = false;
    for (const std::string& line : log) {
        said = said || std::sscanf(line.c_str(), "overtaken=%u away=%u", &overtaken, &away) == 2;
        if (line.rfind("first overtaken", 0) == 0)
            first = line;
    }
    ASSERT_TRUE(said) << "the writer said nothing";
    EXPECT_EQ(overtaken, 0u) << "the device took what the writer had not written: " << first;
    // A writer itself kept from its turn for much of its lead falls behind
    // whatever the device queues, and its gap is heard.
    if (away)
        GTEST_SKIP() << "the writer itself was away long enough to fall behind, " << away << " times";
    ASSERT_GT(j.m_ulFrames, 800 * kMs) << "the recording holds no sine";
    EXPECT_EQ(j.m_ulHoles, 0u);
    EXPECT_GT(j.m_dLowestPeak, 0.5) << "a dip in the sine";
}

INSTANTIATE_TEST_SUITE_P(Events, EventInAGapTest,
                         ::testing::Values(EventCase{"stop_in_the_gap", Event::StopInTheGap},
                                           EventCase{"one_shot_ends", Event::OneShotEnds},
                                           EventCase{"follower_takes_over", Event::FollowerTakesOver},
                                           EventCase{"hand_over_in_the_gap", Event::HandOverInTheGap},
                                           EventCase{"hand_over_in_the_rise", Event::HandOverInTheRise}),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.szName); });

INSTANTIATE_TEST_SUITE_P(Holds, HeldPumpTest, ::testing::ValuesIn(astHoldCases()),
                         [](const ::testing::TestParamInfo<HoldCase>& info) {
                             return std::string(info.param.szName) + "_" + std::to_string(info.param.ulHoldMs) + "ms";
                         });

}  // namespace
}  // namespace DSoundTest
