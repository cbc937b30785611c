// The whole road of a sound, at the output stand-in's two usual rates: a
// sound folder written by the sample set writer, started by the sound
// module; world resources (a bank group, a sound bank) read by the loader,
// whose bank the load thread loads; events played for game objects, mixed by
// the sound engine and played by the loopback device, whose samples the
// tests measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_composite_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/load_entry.h"
#include "engine/foundation/loa_loader.h"
#include "engine/physics/nav_records.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_engine_effects.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_sound_banks.h"
#include "engine/sound/snd_sound_folder_fixture.h"
#include "engine/sound/snd_sound_object_maker.h"
#include "engine/sound/snd_volume_lines.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_calls.h"
#include "platform/dsound/dsound.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/sound_sample_set.h"
#include "tools/lib/vusk_object_writer.h"
#include "trov/filesystem/fs_test_support.h"
#include "trov/core/trov_system.h"

namespace {

constexpr u32 kGroupKey = 0x7E00, kBankKey = 0x7E01;
constexpr u8 kPlainLine = 0, kEffectLine = 1;
constexpr f64 kSilentDb = -60.0;

using Frames = std::vector<s16>;  // interleaved stereo

// The sound engine's timers (its fades among them) count the device's time:
// the performance counter moves on only with what the loopback device has
// played, however fast the machine renders it.
std::atomic<u64> g_ullDeviceTime{0};
u64 DeviceTime()
{
    return g_ullDeviceTime.load();
}

// The level in dB of full scale of one frequency in one channel.
f64 Level(const Frames& stereo, u32 ulChannel, f64 dFrequency, u32 ulRate)
{
    std::complex<f64> sum = 0;
    const size_t frames = stereo.size() / 2;
    for (size_t f = 0; f < frames; ++f)
        sum += static_cast<f64>(stereo[2 * f + ulChannel]) * std::polar(1.0, -2.0 * M_PI * dFrequency * f / ulRate);
    const f64 dAmplitude = frames ? 2.0 * std::abs(sum) / static_cast<f64>(frames) / 32767.0 : 0.0;
    return 20.0 * std::log10(std::max(dAmplitude, 1e-9));
}

// The loudest sample of both channels, in dB of full scale.
f64 Peak(const Frames& stereo)
{
    s32 lPeak = 0;
    for (s16 s : stereo)
        lPeak = std::max(lPeak, std::abs(static_cast<s32>(s)));
    return 20.0 * std::log10(std::max(lPeak, 1) / 32767.0);
}

// The frames from the first to the end one (clamped to what there is).
Frames Part(const Frames& stereo, size_t first, size_t end)
{
    end = std::min(end, stereo.size() / 2);
    first = std::min(first, end);
    return Frames(stereo.begin() + static_cast<std::ptrdiff_t>(2 * first),
                  stereo.begin() + static_cast<std::ptrdiff_t>(2 * end));
}

// The first frame louder than -40 dB; the end when none is.
size_t Onset(const Frames& stereo)
{
    for (size_t f = 0; f < stereo.size() / 2; ++f)
        if (std::abs(static_cast<s32>(stereo[2 * f])) > 327 || std::abs(static_cast<s32>(stereo[2 * f + 1])) > 327)
            return f;
    return stereo.size() / 2;
}

// The largest step between neighbouring frames of one channel.
s32 LargestStep(const Frames& stereo, u32 ulChannel)
{
    s32 lLargest = 0;
    for (size_t f = 1; f < stereo.size() / 2; ++f)
        lLargest = std::max(lLargest, std::abs(s32(stereo[2 * f + ulChannel]) - s32(stereo[2 * f - 2 + ulChannel])));
    return lLargest;
}

class SND_EndToEnd : public kova_test::SoundFolderTest, public ::testing::WithParamInterface<u32> {
protected:
    void SetUp() override
    {
        SoundFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        DS_st_Machine stMachine;
        stMachine.m_eKind = DS_te_DeviceKind::Loopback;
        stMachine.m_ulMixRate = Rate();
        DS_fn_vSetMachine(stMachine);
        // The sound engine reads its options from the folder the program
        // runs in: this test's own, which goes with the sound folder.
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Sound);
        std::ofstream("VUSK.INI") << "[Renderer options]\nOutput frequency=" << Rate() << "\n";
        m_ullTicksPerStep = Trov::GetPerformanceFrequency() / 100;
        g_ullDeviceTime = Trov::GetPerformanceCounter();
        Trov::SetPerformanceCounter(&DeviceTime, Trov::GetPerformanceFrequency());
    }
    void TearDown() override
    {
        if (g_pstSoundContext && g_pstSoundContext->m_ucStarted) {
            SND_fn_lStopAllVolumeLines(g_pstSoundContext);
            SND_fn_vUpdateSound(g_pstSoundContext);
        }
        if (m_pGroup)
            SND_fn_vReleaseBankGroup(m_pGroup);
        if (m_pBank)
            SND_fn_vReleaseBankResource(m_pBank);
        if (g_pstSoundContext)
            SND_fn_vProcessBankRequests(g_pstSoundContext);
        if (m_bKeys)
            BIG_fn_poGetKeyManager()->vClose(true);
        delete m_pObjects;
        ENG_fn_vArrayFree(&m_stShape.m_stSubShapes);
        if (!m_Previous.empty())
            std::filesystem::current_path(m_Previous);
        SoundFolderTest::TearDown();
        Trov::SetPerformanceCounter(nullptr, 0);
    }
    u32 Rate() const { return GetParam(); }

    // Two lines at 0 dB in a group at 0 dB: one to play on, one for the
    // effects.
    void LoadLines()
    {
        KovaTools::VolumeLines v;
        v.groups = {{.name = "Game", .value = 0.0f, .handle = 0}};
        v.lines = {{.name = "Plain", .volume = 0.0f, .group = 0, .playWithoutPosition = 0, .distanceCallback = 0,
                    .spare = 0},
                   {.name = "Effects", .volume = 0.0f, .group = 0, .playWithoutPosition = 0, .distanceCallback = 0,
                    .spare = 0}};
        kova_test::LoadEntry entry(KovaTools::WriteVolumeLines(v), {});
        ASSERT_TRUE(SND_fn_bReadVolumeLines(g_pstVolumeLines, entry.Get()));
    }

    // The sound started over the writer's folder, then the world's bank
    // group of the set's two events and its sound bank (a volumetric sound
    // of the looping event) read by the loader; their bank is loaded by the
    // load thread before the loading ends.
    void Start(const KovaTools::SoundSampleSetOptions& options = {})
    {
        LoadLines();
        m_Set = KovaTools::WriteSoundSampleSet(m_Module.string(), options);
        m_dFrequency = options.frequency;
        ASSERT_TRUE(m_Set.written);
        ASSERT_TRUE(SND_fn_bStartSound(nullptr, nullptr));
        ASSERT_EQ(g_pstSoundContext->m_ucReady, 1);
        ASSERT_EQ(g_pstSoundContext->m_ucEffectsRegistered, 1);
        GiveLoaderTheWakeCallback();
        LOA_cl_Loader* pLoader = LOA_fn_pGetLoader();

        KovaTools::BankGroup g;
        g.flags = SND_C_ucBankGroupExplicitKey;
        g.bankKey = m_Set.bankKey;
        for (u32 ulEvent : {m_Set.playEvent, m_Set.loopEvent}) {
            KovaTools::BankGroupEntry e;
            e.index = static_cast<u8>(g.entries.size());
            e.editorId = ulEvent & 0x0FFFFFFF;
            g.entries.push_back(e);
        }
        KovaTools::SoundBank b;
        b.bankKey = m_Set.bankKey;
        b.sourceKind = SND_C_ucSoundBankSourceList;
        b.sourceIds = {m_Set.loopEvent & 0x0FFFFFFF};
        KovaTools::BigFileWriter w;
        w.Add(kGroupKey, SND_C_uwTypeBankGroup, KovaTools::MakeBankGroupEntry(g));
        w.Add(kBankKey, SND_C_uwTypeSoundBank, KovaTools::MakeEntry(KovaTools::WriteSoundBank(b)));
        const std::string path = (m_Sound / "world.big").string();
        ASSERT_TRUE(w.Write(path));
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        ASSERT_TRUE(km->bOpen(path.c_str()) && km->bReadKeyTable());
        m_bKeys = true;
        void* pGroup = nullptr;
        void* pBank = nullptr;
        ASSERT_TRUE(pLoader->bLoadIndex(BIG_fn_lKeyToIndex(kGroupKey), 1, nullptr, &pGroup));
        ASSERT_TRUE(pLoader->bLoadIndex(BIG_fn_lKeyToIndex(kBankKey), 1, nullptr, &pBank));
        pLoader->vRunIdleCallbacks();
        LOA_fn_vWaitForAllLoads();
        m_pGroup = static_cast<SND_st_BankGroup*>(pGroup);
        m_pBank = static_cast<SND_st_SoundBank*>(pBank);
        ASSERT_NE(m_pGroup, nullptr);
        ASSERT_NE(m_pBank, nullptr);
    }

    // Frames of 10 ms: the objects' tracking and the sound update, then
    // 10 ms the device plays and a mixer step after it (the mixer thread's
    // own steps find nothing more to do). With a period above 1 the game's
    // frame (the tracking and the sound update) comes only every ulPeriod
    // steps, the first at step ulFirst, as a slow frame of the game leaves
    // the mixer stepping alone.
    Frames Run(f64 dSeconds, u32 ulPeriod = 1, u32 ulFirst = 0)
    {
        const u32 ulSteps = static_cast<u32>(std::lround(dSeconds * 100.0));
        const u32 ulFrames = Rate() / 100;
        Frames out;
        for (u32 i = 0; i < ulSteps; ++i) {
            if (i >= ulFirst && (i - ulFirst) % ulPeriod == 0) {
                SND_fn_vUpdateSoundGaoInfoTask();
                SND_fn_vUpdateSound(g_pstSoundContext);
            }
            Frames block(2 * ulFrames);
            EXPECT_EQ(DS_fn_lRenderLoopback(ulFrames, block.data()), static_cast<s32>(ulFrames));
            out.insert(out.end(), block.begin(), block.end());
            g_ullDeviceTime += m_ullTicksPerStep;
            RDSound3D::GetSingleton()->MixStep();
        }
        return out;
    }

    f64 Left(const Frames& v) const { return Level(v, 0, m_dFrequency, Rate()); }
    f64 Right(const Frames& v) const { return Level(v, 1, m_dFrequency, Rate()); }
    f64 Loudest(const Frames& v) const { return std::max(Left(v), Right(v)); }
    size_t Seconds(f64 d) const { return static_cast<size_t>(std::lround(d * Rate())); }

    // The sine's level on the side it is played on at a distance, by the
    // project's default roll-off (0 dB up to saturation, the inverse
    // distance law after it).
    f64 ExpectedAt(f64 dDistance) const
    {
        return 20.0 * std::log10(m_Set.amplitude) + 20.0 * std::log10(std::min(1.0, m_Set.rollOff[0] / dDistance));
    }

    // Plays the set's sine at group volumes from 0 dB to beyond +96 dB on
    // the mixed voice paths or on the device's own buffers.
    void ExpectEndsAtEveryVolume(bool bSoftware);
    // Pauses the set's play event without a fade and resumes it, flat and
    // placed, two ways, at two phases of the sine.
    void ExpectPausesWithoutAStep();
    // Plays a sequence of four slices whose middle two loop.
    void ExpectTheLoopRegionWithoutAHole(u32 ulLoopCount);

    s32 PlayOn(GAO_st_GameObject* o, u32 ulEntry, u8 ucLine)
    {
        return SND_fn_lPlayObjectSound(nullptr, m_pGroup, o, ulEntry, ucLine, 0);
    }
    // The set's event without object: heard where the listener is.
    static s32 PlayFlat(u32 ulEvent, u8 ucLine)
    {
        u32 ulEditorId = ulEvent & 0x0FFFFFFF;
        return SND_fn_lPlaySoundEvent(nullptr, g_pstSoundContext, &ulEditorId, ucLine, 0);
    }

    // The headless device from the next start on, recording into a file in
    // a folder of its own inside the sound folder (which goes with the
    // test), by the wall clock: the folder.
    std::filesystem::path RecordOnTheHeadlessDevice(const char* szFile)
    {
        const std::filesystem::path folder = m_Sound / "recording";
        std::filesystem::create_directories(folder);
        ::setenv("KOVA_SOUND_WAV", (folder / szFile).c_str(), 1);
        DS_st_Machine stMachine;
        stMachine.m_eKind = DS_te_DeviceKind::Headless;
        stMachine.m_ulMixRate = Rate();
        DS_fn_vSetMachine(stMachine);
        Trov::SetPerformanceCounter(nullptr, 0);
        return folder;
    }

    // The play event placed 10 units right, the game's frame every
    // ulFrameMs on the wall clock until the sequence ended, and 250 ms more.
    void PlayOnTheClock(u32 ulRun, u32 ulFrameMs)
    {
        const auto Frame = [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ulFrameMs));
            SND_fn_vUpdateSoundGaoInfoTask();
            SND_fn_vUpdateSound(g_pstSoundContext);
        };
        ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
        for (u32 f = 0; f < 2000 / ulFrameMs && SND_fn_ulGetSequenceVoiceCount(); ++f)
            Frame();
        ASSERT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "run " << ulRun << " ends";
        // Runs apart on the recording even when a loaded machine holds the
        // clock thread back and it then mixes 100 ms at once.
        for (u32 f = 0; f < 250 / ulFrameMs + 1; ++f)
            Frame();
    }

    // The recording in the folder, as far as it reached the file: it is
    // written under a temporary name, its header's sizes at the close; the
    // last 250 ms of silence cover what the writer still holds. Each of its
    // ulRuns runs (from its first sound to the first 100 ms of silence),
    // placed right: the sine's seconds heard once, no silence and no step
    // above the sine's own inside it. Kept, when a run fails.
    void ExpectEachRunWholeAndSeamless(const std::filesystem::path& folder, u32 ulRuns, f64 dSeconds)
    {
        constexpr u32 kChannel = 1;  // the side it is placed on
        std::string path;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            path = entry.path().string();
        Frames out;
        if (std::FILE* pFile = std::fopen(path.c_str(), "rb")) {
            std::fseek(pFile, 0, SEEK_END);
            const long lBytes = std::ftell(pFile);
            out.resize(lBytes > 44 ? static_cast<size_t>(lBytes - 44) / 4 * 2 : 0);
            std::fseek(pFile, 44, SEEK_SET);
            out.resize(std::fread(out.data(), 4, out.size() / 2, pFile) * 2);
            std::fclose(pFile);
        }
        const size_t frames = out.size() / 2;
        u32 runs = 0;
        for (size_t f = 0; f < frames;) {
            if (!out[2 * f] && !out[2 * f + 1]) {
                ++f;
                continue;
            }
            const size_t first = f;
            size_t quiet = 0;
            for (; f < frames && quiet < Seconds(0.1); ++f)
                quiet = out[2 * f] || out[2 * f + 1] ? 0 : quiet + 1;
            ASSERT_LT(runs, ulRuns);
            SCOPED_TRACE(::testing::Message() << "run " << runs << " at frame " << first);
            ++runs;
            const Frames run = Part(out, first, f - quiet + 1);
            const size_t onset = Onset(run);
            size_t last = onset;
            for (size_t g = onset; g < run.size() / 2; ++g)
                if (run[2 * g + kChannel])
                    last = g;
            ASSERT_GT(last, onset + Seconds(dSeconds - 0.1)) << "the slices are heard";
            const s32 lOwn = LargestStep(Part(run, onset + Seconds(0.02), onset + Seconds(0.2)), kChannel);
            ASSERT_GT(lOwn, 100);
            const Frames whole = Part(run, onset + Seconds(0.02), last - Seconds(0.02));
            EXPECT_LE(LargestStep(whole, kChannel), lOwn + 1) << "the sine's own step " << lOwn;
            // Frames within a quarter of the sine's own step of silence: the
            // sine crosses that band in half a frame.
            size_t longest = 0, within = 0;
            for (size_t g = 0; g < whole.size() / 2; ++g) {
                within = 4 * std::abs(s32(whole[2 * g + kChannel])) <= lOwn ? within + 1 : 0;
                longest = std::max(longest, within);
            }
            EXPECT_LE(longest, 1u) << "the longest silence between the slices, in frames";
            // Heard once: its length, and the 10 ms its last frame falls over.
            EXPECT_GE(last + 1 - onset, Seconds(dSeconds) - Seconds(0.01)) << "frames heard";
            EXPECT_LE(last + 1 - onset, Seconds(dSeconds) + Seconds(0.02)) << "frames heard";
        }
        EXPECT_EQ(runs, ulRuns);
        if (::testing::Test::HasFailure() && !path.empty()) {
            const std::string kept = ::testing::TempDir() + "snd_seam_" + std::to_string(::getpid()) + ".failed.raw";
            std::error_code ec;
            std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, ec);
            std::fprintf(stderr, "the recording (its header not written) is kept: %s\n", kept.c_str());
        }
    }

    KovaTools::SoundSampleSet m_Set;
    f64 m_dFrequency = 1000.0;
    SND_st_BankGroup* m_pGroup = nullptr;
    SND_st_SoundBank* m_pBank = nullptr;
    bool m_bKeys = false;
    std::filesystem::path m_Previous;
    u64 m_ullTicksPerStep = 0;
    kova_test::SoundObjectMaker* m_pObjects = new kova_test::SoundObjectMaker;
    NAV_st_NavShape m_stShape = {};
    NAV_st_SubShape m_astSubShapes[4] = {};
};

TEST_P(SND_EndToEnd, TheDataSetLoadsThroughTheLoadThread)
{
    Start();
    EXPECT_EQ(g_pstSoundContext->m_ucStarted, 1);
    EXPECT_EQ(SND_fn_pGetToolManager()->GetOutputFormat().m_ulFrequency, Rate()) << "the mixer runs at the device's rate";
    EXPECT_EQ(m_pGroup->m_ulBankKey, m_Set.bankKey);
    EXPECT_EQ(m_pGroup->m_ucNotReady, 0);
    EXPECT_EQ(SND_fn_ulGetBankRequestCount(m_Set.bankKey), 2u) << "the group and the sound bank hold it";
    EXPECT_EQ(LOA_fn_pGetLoader()->m_ulPendingExternalWork, 0u) << "the load thread's pass ended its unit";
    EXPECT_FALSE(LOA_fn_bIsBusy());
    for (u32 ulEvent : {m_Set.playEvent, m_Set.loopEvent}) {
        SNDObjectHandle h = SND_fn_hGetSoundEventHandleFromEditorId(ulEvent & 0x0FFFFFFF);
        EXPECT_FALSE(h.IsEmpty()) << std::hex << ulEvent;
        h.Release();
    }
    // Scripts read an entry's value: the length of the resource its event plays.
    GAO_st_GameObject* o = m_pObjects->New({});
    SND_st_ObjectSoundComponent* c = kova_test::SoundObjectMaker::Component(o);
    c->m_pstBankGroup = m_pGroup;
    EXPECT_NEAR(SND_fn_fGetEntryEventValue(o, 0, 0), 4.0f, 1e-3f);
    EXPECT_EQ(SND_fn_fGetEntryEventValue(o, 0, 2), 0.0f) << "no such entry";
    EXPECT_EQ(SND_fn_fGetEntryEventValue(o, 0, 0x100), 0.0f);
    EXPECT_EQ(SND_fn_fGetEntryEventValue(o, 1, 0), 0.0f) << "no such slot";
    c->m_pstBankGroup = nullptr;
}

TEST_P(SND_EndToEnd, APositionedEventIsHeardAtItsRollOffLevelOnItsSide)
{
    Start();
    struct Case {
        f32 fX;
        u32 ulChannel;  // the louder one
    } const cases[] = {{10.0f, 1}, {-10.0f, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fX);
        GAO_st_GameObject* o = m_pObjects->New({k.fX, 0.0f, 0.0f});
        const s32 lRequest = PlayOn(o, 0, kPlainLine);
        ASSERT_NE(lRequest, -1);
        const Frames out = Part(Run(1.0), Seconds(0.5), Seconds(1.0));
        const f64 dNear = Level(out, k.ulChannel, m_dFrequency, Rate());
        const f64 dFar = Level(out, 1 - k.ulChannel, m_dFrequency, Rate());
        EXPECT_NEAR(dNear, ExpectedAt(10.0), 2.0);
        EXPECT_LT(dFar, dNear - 20.0);
        SND_fn_ulStopSoundRequest(0, lRequest, 0.0f);
        Run(0.3);
    }
}

// On the device's own buffers a placed voice takes the project's roll-off in
// its volume, as the mixed path does, and its direction from the device's 3D
// algorithm (full HRTF), which adds no distance law of its own: each channel
// falls from 10 to 20 units by the roll-off, the near side is within the
// head's few decibels of the mixed path's level and the far side is quieter
// without the mixed path's silence.
TEST_P(SND_EndToEnd, AHardwareVoiceTakesTheProjectsRollOffAndTheDevicesDirection)
{
    ASSERT_NO_FATAL_FAILURE(Start({.software = false}));
    for (const f32 fSide : {1.0f, -1.0f}) {
        SCOPED_TRACE(fSide > 0.0f ? "on the right" : "on the left");
        const u32 ulNear = fSide > 0.0f ? 1 : 0;
        std::array<std::array<f64, 2>, 2> aadLevels{};  // [10 units, 20 units][channel]
        for (const u32 ulAt : {0u, 1u}) {
            const f32 fDistance = ulAt ? 20.0f : 10.0f;
            const s32 lRequest = PlayOn(m_pObjects->New({fSide * fDistance, 0.0f, 0.0f}), 0, kPlainLine);
            ASSERT_NE(lRequest, -1);
            const Frames out = Part(Run(1.0), Seconds(0.5), Seconds(1.0));
            aadLevels[ulAt] = {Left(out), Right(out)};
            SND_fn_ulStopSoundRequest(0, lRequest, 0.0f);
            Run(0.3);
        }
        EXPECT_NEAR(aadLevels[0][ulNear], ExpectedAt(10.0), 4.0);
        EXPECT_LT(aadLevels[0][1 - ulNear], aadLevels[0][ulNear] - 3.0);
        EXPECT_GT(aadLevels[0][1 - ulNear], aadLevels[0][ulNear] - 20.0);
        for (const u32 ulChannel : {0u, 1u})
            EXPECT_NEAR(aadLevels[1][ulChannel] - aadLevels[0][ulChannel], ExpectedAt(20.0) - ExpectedAt(10.0), 0.5)
                << "channel " << ulChannel;
    }
}

// An event whose own roll-off the distance door refuses (a fade end that is
// no number) plays by the project's default: heard no louder than it, not
// at the sine's full level; one line names the event.
TEST_P(SND_EndToEnd, AnEventWithARefusedRollOffIsHeardNoLouderThanTheDefault)
{
    kova_test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Start({.eventRollOff = {1.0f, -1.0f, 5.0f, std::numeric_limits<f32>::quiet_NaN()}}));
    GAO_st_GameObject* o = m_pObjects->New({10.0f, 0.0f, 0.0f});
    const s32 lRequest = PlayOn(o, 0, kPlainLine);
    ASSERT_NE(lRequest, -1);
    const Frames out = Part(Run(1.0), Seconds(0.5), Seconds(1.0));
    EXPECT_LE(Right(out), ExpectedAt(10.0) + 1.0);
    EXPECT_NEAR(Right(out), ExpectedAt(10.0), 2.0);
    EXPECT_EQ(log.CountContaining("RollOff's distances must be finite numbers. The default roll-off plays."), 1u);
    SND_fn_ulStopSoundRequest(0, lRequest, 0.0f);
    Run(0.3);
}

TEST_P(SND_EndToEnd, AStopWithAHalfSecondFadeIsSilentHalfASecondLater)
{
    // A quarter of a second of sine, looped: still heard a second on.
    Start({.frequency = 1000.0, .rate = 48000, .seconds = 0.25});
    const s32 lRequest = PlayFlat(m_Set.loopEvent, kPlainLine);
    ASSERT_NE(lRequest, -1);
    const f64 dFull = Loudest(Part(Run(1.0), Seconds(0.5), Seconds(1.0)));
    EXPECT_NEAR(dFull, 20.0 * std::log10(m_Set.amplitude), 1.0);

    SND_fn_ulStopSoundRequest(0, lRequest, 0.5f);
    const Frames after = Run(1.5);
    // What the device plays lags the sound engine: the fade is heard from
    // the first 10 ms that are no longer at full level.
    const size_t step = Seconds(0.01);
    size_t start = 0;
    while (start < after.size() / 2 && Peak(Part(after, start, start + step)) > dFull - 1.0)
        start += step;
    ASSERT_LT(start, Seconds(0.5));
    const f64 dMiddle = Peak(Part(after, start + Seconds(0.2), start + Seconds(0.3)));
    EXPECT_LT(dMiddle, dFull - 3.0) << "fading";
    EXPECT_GT(dMiddle, kSilentDb) << "a fade, not a cut";
    EXPECT_LT(Peak(Part(after, start + Seconds(0.5) + step, start + Seconds(0.9))), kSilentDb);
    EXPECT_FALSE(SND_fn_bIsSoundRequestPlaying(lRequest));
}

// An event the sound engine refused at its load (here one of an unknown
// type) cannot play: its play is refused, with one line naming it however
// often it is asked for; an event no bank loaded likewise.
TEST_P(SND_EndToEnd, APlayOfAnEventRefusedAtItsLoadIsRefusedWithOneLine)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const KovaTools::Bytes image = KovaTools::WriteVuskEvent(KovaTools::VuskEvent::Make(0xABC, 13));
    SNDObjectHandle hRefused = SND_fn_hLoadAtomicObject(0x10000ABC, image.data(), u32(image.size()));
    EXPECT_EQ(hRefused.GetObject(), nullptr);
    hRefused.Release();
    kova_test::LogCapture log;
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(PlayFlat(0x10000ABC, kPlainLine), -1);
        EXPECT_EQ(PlayFlat(0x10000ABD, kPlainLine), -1);
        Run(0.02);
    }
    EXPECT_EQ(log.CountContaining("Sound3D cannot play event 0xabc (object 0x10000abc); its load was refused."), 1u);
    EXPECT_EQ(log.CountContaining("Sound3D cannot play event 0xabd (object 0x10000abd); event is not loaded."), 1u);
}

// A world's free stops every volume line at once (the world's objects and
// banks go right after): the voice playing the sine mid-wave fades out over a
// few milliseconds of the mix instead of jumping to 0, so no step of what
// the device plays is larger than the sine's own, and the sound is gone
// within the fade. The device plays the stop as late as the mixer's lead,
// which grows when the mixer thread's steps come irregularly (a busy
// machine): the fall is looked for, not expected at a fixed time.
TEST_P(SND_EndToEnd, TheWorldFreeStopsAPlayingVoiceWithoutAStep)
{
    // A 1025 Hz sine turns a quarter of a cycle every 10 ms step: the stops
    // after 0.51 and 0.52 s meet it at phases half a cycle apart, so at least
    // one of them finds it far from 0. The voice is flat (heard where the
    // listener is, on both sides) or placed 10 units to the right, where its
    // own buffer plays it (heard on the right).
    ASSERT_NO_FATAL_FAILURE(Start({.frequency = 1025.0, .rate = 48000, .seconds = 4.0}));
    const std::pair<bool, f64> stops[] = {{false, 0.51}, {false, 0.52}, {true, 0.51}, {true, 0.52}};
    for (const auto& [bPlaced, dPlayed] : stops) {
        SCOPED_TRACE(::testing::Message() << (bPlaced ? "placed " : "flat ") << dPlayed);
        if (bPlaced)
            ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
        else
            ASSERT_NE(PlayFlat(m_Set.playEvent, kPlainLine), -1);
        Frames out = Run(dPlayed);
        const size_t stop = out.size() / 2;
        ASSERT_GT(SND_fn_lStopAllVolumeLines(g_pstSoundContext), 0);
        const Frames after = Run(0.6);
        out.insert(out.end(), after.begin(), after.end());
        const size_t first = Onset(out);
        ASSERT_LT(first, Seconds(0.3));
        for (u32 ulChannel : bPlaced ? std::vector<u32>{1u} : std::vector<u32>{0u, 1u}) {
            SCOPED_TRACE(ulChannel);
            // The sine's own largest step, from its steady part.
            const s32 lOwn = LargestStep(Part(out, first + Seconds(0.05), stop), ulChannel);
            ASSERT_GT(lOwn, 100);
            EXPECT_LE(LargestStep(Part(out, first + Seconds(0.05), out.size() / 2), ulChannel), lOwn);
            // The fall, from the last millisecond still at the sine's full
            // swing to the first silent one, takes about the fade's time.
            auto swing = [&](size_t f) {
                s32 lMax = 0;
                for (size_t g = f; g < f + Seconds(0.001) && g < out.size() / 2; ++g)
                    lMax = std::max(lMax, std::abs(s32(out[2 * g + ulChannel])));
                return lMax;
            };
            const s32 lFull = swing(stop - Seconds(0.01));
            size_t fall = stop - Seconds(0.01);
            while (fall < out.size() / 2 && swing(fall) > lFull * 9 / 10)
                ++fall;
            size_t silent = fall;
            while (silent < out.size() / 2 && swing(silent) > 0)
                ++silent;
            // The mixer's lead is at most the output buffer's 0.4 s.
            ASSERT_LT(fall, stop + Seconds(0.4)) << "the stop is heard";
            EXPECT_GT(silent - fall, Seconds(0.002)) << "a fade, not a cut";
            EXPECT_LT(silent - fall, Seconds(SND_C_ulStopFadeMilliseconds / 1000.0 + 0.002));
            EXPECT_LT(Peak(Part(out, silent, out.size() / 2)), kSilentDb) << "stopped";
        }
    }
}

// A line's group may lift its lines by up to +96 dB; a voice is never
// louder than full scale, and however loud it was asked to be it ends where
// a voice at 0 dB does. Each voice path plays the sine to its natural end
// (the data's last frame lies on a zero crossing, so an end before it shows
// as a step) and to a world free mid-wave: its end has no step larger than
// the sine's own, and the natural end lasts the data's whole length. A NaN
// group value is silence. A sample meant for the device's own buffers plays
// there when placed; played flat, the renderer cannot take it and it is
// mixed.
void SND_EndToEnd::ExpectEndsAtEveryVolume(bool bSoftware)
{
    struct Path {
        const char* m_szName;
        bool m_bPlaced;
    };
    const std::vector<Path> paths = bSoftware ? std::vector<Path>{{"master bus", false}, {"stream buffer", true}}
                                              : std::vector<Path>{{"hardware voice", true}, {"flat, mixed", false}};
    const f32 afVolumes[] = {0.0f, 6.0f, 20.0f, 96.0f, 200.0f, std::numeric_limits<f32>::infinity(),
                             std::numeric_limits<f32>::quiet_NaN()};
    const f64 dDataSeconds = 0.5;
    constexpr u32 kChannel = 1;  // the placed sine's side; the flat one is on both
    for (const Path& path : paths)
        for (const f32 fVolume : afVolumes)
            for (const f64 dStop : {0.0, 0.31, 0.32}) {
                SCOPED_TRACE(::testing::Message() << path.m_szName << ", group at " << fVolume << " dB, "
                                                  << (dStop > 0.0 ? "stopped" : "to its end"));
                SND_fn_vSetVolumeGroupValue(0, fVolume);
                if (path.m_bPlaced)
                    ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
                else
                    ASSERT_NE(PlayFlat(m_Set.playEvent, kPlainLine), -1);
                Frames out = Run(dStop > 0.0 ? dStop : 1.0);
                if (dStop > 0.0) {
                    ASSERT_GT(SND_fn_lStopAllVolumeLines(g_pstSoundContext), 0);
                    const Frames after = Run(0.6);
                    out.insert(out.end(), after.begin(), after.end());
                }
                Run(0.1);
                if (std::isnan(fVolume)) {
                    EXPECT_LT(Peak(out), kSilentDb);
                    continue;
                }
                size_t last = 0;
                for (size_t f = 0; f < out.size() / 2; ++f)
                    if (out[2 * f + kChannel])
                        last = f;
                const size_t first = Onset(out);
                ASSERT_LT(first + Seconds(0.1), last);
                const size_t tail = last - Seconds(0.05);
                const s32 lOwn = LargestStep(Part(out, first, tail), kChannel);
                ASSERT_GT(lOwn, 100);
                EXPECT_LE(LargestStep(Part(out, tail, last + 2), kChannel), lOwn) << "the sine's own step " << lOwn;
                // The end is the data's last frame (the step check above).
                // The start may lose up to one mixing step: on an idle
                // machine the master bus starts a voice a few milliseconds
                // into its data, a fault of the start still open.
                if (dStop == 0.0) {
                    EXPECT_GE(last + 1 - first, Seconds(dDataSeconds) - Seconds(0.01)) << "frames heard";
                }
            }
    SND_fn_vSetVolumeGroupValue(0, 0.0f);
}

TEST_P(SND_EndToEnd, AMixedVoiceAtAnyVolumeEndsOnItsLastFrameAndStopsWithoutAStep)
{
    ASSERT_NO_FATAL_FAILURE(Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.5}));
    ExpectEndsAtEveryVolume(true);
}

TEST_P(SND_EndToEnd, AHardwareVoiceAtAnyVolumeEndsOnItsLastFrameAndStopsWithoutAStep)
{
    ASSERT_NO_FATAL_FAILURE(Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.5, .software = false}));
    ExpectEndsAtEveryVolume(false);
}

// The set's play event made a sequence of the sine cut in two, each slice a
// sample on the device's own buffers: the sequence plays them one after the
// other, heard as the one sine at its level, as long as its data, and ends
// after its last slice.
TEST_P(SND_EndToEnd, ASequenceOfTheSinesSlicesIsHeardAsTheWholeSine)
{
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.5, .software = false, .sequenceParts = 2}));
    ASSERT_EQ(m_Set.partResources.size(), 2u);
    ASSERT_NE(PlayFlat(m_Set.playEvent, kPlainLine), -1);
    Frames out = Run(0.1);
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 1u) << "the play event plays the sequence";
    const Frames rest = Run(0.9);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "it ended after its last slice";
    const size_t first = Onset(out);
    size_t last = first;
    for (size_t f = first; f < out.size() / 2; ++f)
        if (out[2 * f])
            last = f;
    // The second slice starts once the first has ended: a mixing step or two
    // between them at most.
    EXPECT_GE(last + 1 - first, Seconds(0.5) - Seconds(0.01)) << "frames heard";
    EXPECT_LE(last + 1 - first, Seconds(0.5) + Seconds(0.03)) << "frames heard";
    const f64 dLevel = 20.0 * std::log10(m_Set.amplitude);
    EXPECT_NEAR(Left(Part(out, first + Seconds(0.05), first + Seconds(0.2))), dLevel, 1.0) << "the first slice";
    EXPECT_NEAR(Left(Part(out, first + Seconds(0.3), first + Seconds(0.45))), dLevel, 1.0) << "the second slice";
}

// Two slices of 242.3 ms placed 10 units right, which the device's own
// buffers play: the second slice goes on from the first's last frame on the
// same output, with no silence and no step larger than the sine's own
// between them, wherever the seam falls among the device's mixes (a first
// mix of ulBefore frames moves every later 5 ms slice: ulBefore steps across
// a whole slice, 7 frames at a time) and wherever the game's frame, which
// comes only every 250 ms, falls after it (at step ulBefore % 25 of its
// 25). A slice that is no whole number of game frames nor of mixes: the
// first one's end never falls on the frame that would start the second.
// The sequence ends at a frame after its last slice.
TEST_P(SND_EndToEnd, APlacedSequencesSecondSliceGoesOnFromTheFirstsLastFrame)
{
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.4846, .software = false, .sequenceParts = 2}));
    constexpr u32 kChannel = 1;  // the side it is placed on
    constexpr u32 kFrameSteps = 25;
    const u32 ulSlice = Rate() / 200;
    for (u32 ulBefore = 0; ulBefore < ulSlice; ulBefore += 7) {
        SCOPED_TRACE(::testing::Message() << "a first mix of " << ulBefore << " frames, the game's frame at step "
                                          << ulBefore % kFrameSteps);
        ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
        Frames out(2 * static_cast<size_t>(ulBefore));
        if (ulBefore) {
            ASSERT_EQ(DS_fn_lRenderLoopback(ulBefore, out.data()), static_cast<s32>(ulBefore));
        }
        const Frames rest = Run(0.8, kFrameSteps, ulBefore % kFrameSteps);
        out.insert(out.end(), rest.begin(), rest.end());
        const size_t first = Onset(out);
        size_t last = first;
        for (size_t f = first; f < out.size() / 2; ++f)
            if (out[2 * f + kChannel])
                last = f;
        ASSERT_GT(last, first + Seconds(0.3)) << "the slices are heard";
        const s32 lOwn = LargestStep(Part(out, first + Seconds(0.02), first + Seconds(0.2)), kChannel);
        ASSERT_GT(lOwn, 100);
        const Frames whole = Part(out, first + Seconds(0.02), last - Seconds(0.02));
        EXPECT_LE(LargestStep(whole, kChannel), lOwn + 1) << "the sine's own step " << lOwn;
        // Frames within a quarter of the sine's own step of silence: the sine
        // crosses that band in half a frame.
        size_t quiet = 0, run = 0;
        for (size_t f = 0; f < whole.size() / 2; ++f) {
            run = 4 * std::abs(s32(whole[2 * f + kChannel])) <= lOwn ? run + 1 : 0;
            quiet = std::max(quiet, run);
        }
        EXPECT_LE(quiet, 1u) << "the longest silence between the slices, in frames";
        EXPECT_GE(last + 1 - first, Seconds(0.4846) - Seconds(0.01)) << "frames heard";
        Run(0.3);
        EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "the sequence ended after its last slice";
    }
}

// A sequence of four slices of 100 whole waves of a 1000 Hz sine, placed 10
// units right on the device's own buffers, whose loop region (the middle
// two) plays ulLoopCount + 1 times, or without end until the request is
// stopped (0): the parts go on through the loop's turn as through any seam,
// with no silence and no step above the sine's own, the game's frame every
// 20 ms; the sequence plays the slices the region asks for, then ends (or
// stops without a step).
void SND_EndToEnd::ExpectTheLoopRegionWithoutAHole(u32 ulLoopCount)
{
    ASSERT_NO_FATAL_FAILURE(Start({.frequency = 1000.0, .rate = 48000, .seconds = 0.4, .software = false,
                                   .sequenceParts = 4, .sequenceLoops = true, .sequenceLoopStart = 1,
                                   .sequenceLoopEnd = 2, .sequenceLoopCount = ulLoopCount}));
    constexpr u32 kChannel = 1;  // the side it is placed on
    const s32 lRequest = PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine);
    ASSERT_NE(lRequest, -1);
    Frames out = Run(ulLoopCount ? 1.0 : 1.23, 2);
    if (!ulLoopCount) {
        EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 1u) << "it plays on";
        SND_fn_ulStopSoundRequest(0, lRequest, 0.0f);
        const Frames after = Run(0.5);
        out.insert(out.end(), after.begin(), after.end());
    }
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "the sequence ended";
    const size_t first = Onset(out);
    size_t last = first;
    for (size_t f = first; f < out.size() / 2; ++f)
        if (out[2 * f + kChannel])
            last = f;
    ASSERT_GT(last, first + Seconds(0.5)) << "the slices are heard";
    const s32 lOwn = LargestStep(Part(out, first + Seconds(0.02), first + Seconds(0.08)), kChannel);
    ASSERT_GT(lOwn, 100);
    EXPECT_LE(LargestStep(Part(out, first + Seconds(0.02), last + 2), kChannel), lOwn + 1)
        << "the sine's own step " << lOwn;
    const Frames whole = Part(out, first + Seconds(0.02), last - Seconds(0.02));
    size_t quiet = 0, run = 0;
    for (size_t f = 0; f < whole.size() / 2; ++f) {
        run = 4 * std::abs(s32(whole[2 * f + kChannel])) <= lOwn ? run + 1 : 0;
        quiet = std::max(quiet, run);
    }
    EXPECT_LE(quiet, 1u) << "the longest silence between the slices, in frames";
    if (ulLoopCount) {
        const f64 dHeard = 0.1 * (2 + 2 * (ulLoopCount + 1));
        EXPECT_GE(last + 1 - first, Seconds(dHeard) - Seconds(0.01)) << "frames heard";
        EXPECT_LE(last + 1 - first, Seconds(dHeard) + Seconds(0.02)) << "frames heard";
    }
}

TEST_P(SND_EndToEnd, APlacedSequencePlaysItsLoopRegionTwiceWithoutAHole)
{
    ExpectTheLoopRegionWithoutAHole(1);
}

TEST_P(SND_EndToEnd, APlacedSequenceLoopingWithoutEndGoesOnWithoutAHoleUntilStopped)
{
    ExpectTheLoopRegionWithoutAHole(0);
}

// Six slices of 100 ms placed 10 units right on the device's own buffers,
// the odd ones at half the rate (the sine's same span resampled): a part
// of another format cannot follow the one before on its output, so it
// starts after that one's end, a hole faded on both edges. Each slice is
// heard once and in its turn, never over another: no step above the sine's
// own, the sine heard for its length less at most the fades, with the
// game's frame every 10 ms or every 60 ms; the sequence ends.
TEST_P(SND_EndToEnd, APlacedSequenceOfPartsAlternatingFormatsHearsEachOnceBetweenFadedHoles)
{
    constexpr f64 kLength = 0.6;
    ASSERT_NO_FATAL_FAILURE(Start({.frequency = 1025.0, .rate = 48000, .seconds = kLength, .software = false,
                                   .sequenceParts = 6, .sequenceOddRate = 24000}));
    constexpr u32 kChannel = 1;  // the side it is placed on
    for (const u32 ulFrameSteps : {1u, 6u}) {
        SCOPED_TRACE(::testing::Message() << "the game's frame every " << ulFrameSteps * 10 << " ms");
        ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
        const Frames out = Run(2.0, ulFrameSteps);
        EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "the sequence ended after its last slice";
        const size_t first = Onset(out);
        ASSERT_LT(first + Seconds(0.042), out.size() / 2) << "the sine is heard";
        const auto Energy = [&](size_t from, size_t to) {
            f64 d = 0.0;
            for (size_t f = from; f < to; ++f)
                d += f64(out[2 * f + kChannel]) * out[2 * f + kChannel];
            return d;
        };
        const f64 dPerFrame = Energy(first + Seconds(0.02), first + Seconds(0.06)) / f64(Seconds(0.04));
        const f64 dHeard = Energy(0, out.size() / 2) / dPerFrame / Rate();
        EXPECT_LE(dHeard, kLength + 0.01) << "seconds of the sine heard";
        EXPECT_GE(dHeard, kLength - 5 * 0.02) << "seconds of the sine heard";
        size_t last = first;
        for (size_t f = first; f < out.size() / 2; ++f)
            if (out[2 * f + kChannel])
                last = f;
        // The sine's own step in either format, inside the first slice and
        // inside the second (the device's resampling of each differs a
        // little).
        const s32 lOwn = std::max(LargestStep(Part(out, first + Seconds(0.02), first + Seconds(0.06)), kChannel),
                                  LargestStep(Part(out, first + Seconds(0.15), first + Seconds(0.19)), kChannel));
        ASSERT_GT(lOwn, 100);
        EXPECT_LE(LargestStep(Part(out, first, last + 2), kChannel), lOwn + 1) << "the sine's own step " << lOwn;
        Run(0.3);
    }
}

// The play event a multi event whose two children play the same sequence
// of two slices placed 10 units right: two sequences, each under a key of
// its own, heard together as the one sine at twice its amplitude, each
// second slice going on from its first's last frame (no silence, no step
// above the sine's own) and both ending after it; stopped inside the first
// slice, both are silent after the stop's fade and gone.
TEST_P(SND_EndToEnd, AMultiEventPlayingOneSequenceTwiceHearsBothTogetherAndEndsBoth)
{
    ASSERT_NO_FATAL_FAILURE(Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.4846, .software = false,
                                   .sequenceParts = 2, .playThroughMulti = 2}));
    constexpr u32 kChannel = 1;  // the side it is placed on
    // One sine's level there: the looping event's, the same sine on the
    // device's own buffers.
    const s32 lLoop = PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 1, kPlainLine);
    ASSERT_NE(lLoop, -1);
    const f64 dOne = Right(Part(Run(0.3), Seconds(0.1), Seconds(0.25)));
    SND_fn_ulStopSoundRequest(0, lLoop, 0.0f);
    Run(0.3);
    for (const bool bStopped : {false, true}) {
        SCOPED_TRACE(bStopped ? "stopped inside the first slice" : "to its end");
        const s32 lRequest = PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine);
        ASSERT_NE(lRequest, -1);
        Frames out = Run(0.1, 5);
        EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 2u) << "one sequence a child";
        const size_t stop = out.size() / 2;
        if (bStopped)
            SND_fn_ulStopSoundRequest(0, lRequest, 0.0f);
        const Frames rest = Run(0.9, 5);
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "both sequences ended";
        const size_t first = Onset(out);
        size_t last = first;
        for (size_t f = first; f < out.size() / 2; ++f)
            if (out[2 * f + kChannel])
                last = f;
        ASSERT_LT(first + Seconds(0.06), stop) << "the sine is heard";
        const s32 lOwn = LargestStep(Part(out, first + Seconds(0.02), first + Seconds(0.06)), kChannel);
        ASSERT_GT(lOwn, 100);
        EXPECT_LE(LargestStep(Part(out, first + Seconds(0.02), last + 2), kChannel), lOwn + 1)
            << "the sine's own step " << lOwn;
        if (bStopped) {
            EXPECT_LT(last, stop + Seconds(0.4)) << "nothing is heard after the stop's fade";
            continue;
        }
        EXPECT_NEAR(Right(Part(out, first + Seconds(0.05), first + Seconds(0.2))), dOne + 6.02, 1.0) << "first slices";
        EXPECT_NEAR(Right(Part(out, first + Seconds(0.3), first + Seconds(0.45))), dOne + 6.02, 1.0)
            << "second slices";
        const Frames whole = Part(out, first + Seconds(0.02), last - Seconds(0.02));
        size_t quiet = 0, run = 0;
        for (size_t f = 0; f < whole.size() / 2; ++f) {
            run = 4 * std::abs(s32(whole[2 * f + kChannel])) <= lOwn ? run + 1 : 0;
            quiet = std::max(quiet, run);
        }
        EXPECT_LE(quiet, 1u) << "the longest silence between the slices, in frames";
        EXPECT_GE(last + 1 - first, Seconds(0.4846) - Seconds(0.01)) << "frames heard";
        EXPECT_LE(last + 1 - first, Seconds(0.4846) + Seconds(0.02)) << "frames heard";
    }
}

// The two slices stopped inside the first, while the second waits on its
// end: by the world's free and by the request's stop. The first falls over
// the stop's fade and the second is never heard; the sequence and the
// resource voices of both slices are gone.
TEST_P(SND_EndToEnd, APlacedSequenceStoppedWhileItsSecondSliceWaitsIsSilentAfterTheFade)
{
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.4846, .software = false, .sequenceParts = 2}));
    constexpr u32 kChannel = 1;  // the side it is placed on
    for (const bool bWorldFree : {true, false}) {
        SCOPED_TRACE(bWorldFree ? "the world's free" : "the request's stop");
        const s32 lRequest = PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine);
        ASSERT_NE(lRequest, -1);
        Frames out = Run(0.1);
        const size_t stop = out.size() / 2;
        if (bWorldFree)
            ASSERT_GT(SND_fn_lStopAllVolumeLines(g_pstSoundContext), 0);
        else
            SND_fn_ulStopSoundRequest(0, lRequest, 0.0f);
        const Frames after = Run(0.6);
        out.insert(out.end(), after.begin(), after.end());
        ASSERT_LT(Onset(out), stop) << "the first slice is heard";
        // The mixer's lead is at most the output buffer's 0.4 s.
        size_t last = 0;
        for (size_t f = 0; f < out.size() / 2; ++f)
            if (out[2 * f + kChannel])
                last = f;
        EXPECT_LT(last, stop + Seconds(0.4)) << "nothing is heard after the stop's fade";
        EXPECT_LT(Peak(Part(out, stop + Seconds(0.4), out.size() / 2)), kSilentDb);
        EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u);
        u32 ulHeld = 0;
        for (s32 l = 0; l < static_cast<s32>(SND_C_ulResVoiceCount); ++l)
            if (const SND_st_ResVoice* pVoice = SND_fn_pstGetResVoice(l); pVoice && !pVoice->m_ulFree)
                ++ulHeld;
        EXPECT_EQ(ulHeld, 0u) << "resource voices left playing, the waiting slice's among them";
    }
}

// The sine cut into slices, placed 10 units right on the device's own
// buffers, stopped by the world's free while a slice that followed the one
// before it on the device sounds, the parts after it waiting behind it: the
// slice heard fades out, no step larger than the sine's own, and nothing is
// heard after the fade. A fade, not a cut: from the last crest at the
// sine's full level, its crests take milliseconds to fall below half of it
// (a part cut off and falling into the silence after its end drops there
// within a half wave).
TEST_P(SND_EndToEnd, APlacedSequenceStoppedWhileASliceThatFollowedSoundsFadesOut)
{
    // 30 slices of 16.2 ms, stopped 10 ms apart: the stops fall 3.2, 5.6,
    // 7.0, 9.4, 13.2 and 15.6 ms into a slice, with less than a fade left
    // of it beyond what the device has queued or with room for one. A
    // 1025 Hz sine turns a quarter of a cycle every 10 ms step, so the stops
    // also meet it at phases apart.
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.4846, .software = false, .sequenceParts = 30}));
    constexpr u32 kChannel = 1;  // the side it is placed on
    for (const f64 dPlayed : {0.20, 0.21, 0.22, 0.23, 0.24, 0.25}) {
        SCOPED_TRACE(::testing::Message() << "stopped after " << dPlayed << " s");
        ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
        Frames out = Run(dPlayed);
        const size_t stop = out.size() / 2;
        ASSERT_GT(SND_fn_lStopAllVolumeLines(g_pstSoundContext), 0);
        const Frames after = Run(0.6);
        out.insert(out.end(), after.begin(), after.end());
        const size_t first = Onset(out);
        ASSERT_LT(first, Seconds(0.1));
        const s32 lOwn = LargestStep(Part(out, first + Seconds(0.05), first + Seconds(0.1)), kChannel);
        ASSERT_GT(lOwn, 100);
        EXPECT_LE(LargestStep(Part(out, first + Seconds(0.05), out.size() / 2), kChannel), lOwn + 1)
            << "the sine's own step " << lOwn;
        s32 lLevel = 0;
        for (size_t f = first + Seconds(0.05); f < first + Seconds(0.1); ++f)
            lLevel = std::max(lLevel, std::abs(s32(out[2 * f + kChannel])));
        size_t full = 0, half = 0;
        for (size_t f = stop; f < out.size() / 2; ++f) {
            const s32 l = 100 * std::abs(s32(out[2 * f + kChannel]));
            full = l >= 95 * lLevel ? f : full;
            half = l >= 50 * lLevel ? f : half;
        }
        ASSERT_GT(full, stop) << "the sine sounds on at the stop";
        EXPECT_GE(half, full + Seconds(0.002)) << "fallen from the full level to half of it in that many frames";
        EXPECT_LT(Peak(Part(out, stop + Seconds(0.4), out.size() / 2)), kSilentDb) << "nothing after the fade";
        EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u);
    }
}

// The sine cut into slices shorter than the time between two of the
// sequence's steps (the game's frame, slow or not), placed 10 units right
// on the device's own buffers: a step that finds a slice ended may find the
// slice that followed it on the device ended too. Each slice is heard once:
// the frames heard are the sine's, no more, and the sequence ends. The
// slices started ahead outlast two of the game's frames, a frame of 250 ms
// among them: each follows the last frame of the one before, no hole and no
// step at any seam.
TEST_P(SND_EndToEnd, APlacedSequenceOfSlicesShorterThanAGameFrameHearsEachSliceOnce)
{
    // 120 slices of 16.2 ms: more than one frame of the slowest game starts
    // ahead, so the chain is topped up across its steps.
    constexpr f64 kLength = 1.9384;
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = kLength, .software = false, .sequenceParts = 120}));
    constexpr u32 kChannel = 1;  // the side it is placed on
    for (const u32 ulFrameSteps : {25u, 6u, 2u}) {
        SCOPED_TRACE(::testing::Message() << "the game's frame every " << ulFrameSteps * 10 << " ms");
        ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
        const Frames out = Run(4.5, ulFrameSteps);
        EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "the sequence ended after its last slice";
        // How long the sine sounds in all, by its energy against that of 40 ms
        // of it near its start (41 whole periods): a slice heard twice adds
        // its length, the ring-out of the 3D filter at a slice's end next to
        // nothing.
        const size_t first = Onset(out);
        ASSERT_LT(first + Seconds(0.042), out.size() / 2) << "the sine is heard";
        const auto Energy = [&](size_t from, size_t to) {
            f64 d = 0.0;
            for (size_t f = from; f < to; ++f)
                d += f64(out[2 * f + kChannel]) * out[2 * f + kChannel];
            return d;
        };
        const f64 dPerFrame = Energy(first + Seconds(0.002), first + Seconds(0.042)) / f64(Seconds(0.04));
        const f64 dHeard = Energy(0, out.size() / 2) / dPerFrame / Rate();
        EXPECT_NEAR(dHeard, kLength, 0.01) << "seconds of the sine heard";
        size_t last = first;
        for (size_t f = first; f < out.size() / 2; ++f)
            if (out[2 * f + kChannel])
                last = f;
        ASSERT_GT(last, first + Seconds(kLength - 0.1)) << "the slices are heard";
        const s32 lOwn = LargestStep(Part(out, first + Seconds(0.002), first + Seconds(0.012)), kChannel);
        ASSERT_GT(lOwn, 100);
        const Frames whole = Part(out, first + Seconds(0.002), last - Seconds(0.02));
        EXPECT_LE(LargestStep(whole, kChannel), lOwn + 1) << "the sine's own step " << lOwn;
        // Frames within a quarter of the sine's own step of silence: the sine
        // crosses that band in half a frame.
        size_t quiet = 0, run = 0;
        for (size_t f = 0; f < whole.size() / 2; ++f) {
            run = 4 * std::abs(s32(whole[2 * f + kChannel])) <= lOwn ? run + 1 : 0;
            quiet = std::max(quiet, run);
        }
        EXPECT_LE(quiet, 1u) << "the longest silence between the slices, in frames";
    }
}

// The slices shorter than a game frame paused by the game while slices
// wait behind the current one, and resumed: each waiting slice follows the
// one before again, so after the resume no hole is heard between them.
TEST_P(SND_EndToEnd, APlacedSequenceOfShortSlicesPausedWhileSlicesWaitGoesOnWithoutAHoleOnResume)
{
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.4846, .software = false, .sequenceParts = 30}));
    constexpr u32 kChannel = 1;  // the side it is placed on
    constexpr u32 kFrameSteps = 2;
    ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
    Frames out = Run(0.1, kFrameSteps);
    SND_fn_vPauseAllObjectTypes();
    const Frames paused = Run(0.1, kFrameSteps);
    SND_fn_vResumeAllObjectTypes();
    const size_t resumed = out.size() / 2 + paused.size() / 2;
    out.insert(out.end(), paused.begin(), paused.end());
    const Frames rest = Run(1.0, kFrameSteps);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "the sequence ended after its last slice";
    const size_t first = Onset(out);
    ASSERT_LT(first + Seconds(0.05), resumed) << "the sine is heard before the pause";
    const s32 lOwn = LargestStep(Part(out, first + Seconds(0.002), first + Seconds(0.012)), kChannel);
    ASSERT_GT(lOwn, 100);
    // After the resume's own edge: from the first frame heard again on.
    size_t again = resumed;
    while (again < out.size() / 2 && 4 * std::abs(s32(out[2 * again + kChannel])) <= lOwn)
        ++again;
    size_t last = again;
    for (size_t f = again; f < out.size() / 2; ++f)
        if (out[2 * f + kChannel])
            last = f;
    ASSERT_GT(last, again + Seconds(0.2)) << "the slices after the resume are heard";
    const Frames whole = Part(out, again + Seconds(0.02), last - Seconds(0.02));
    size_t quiet = 0, run = 0;
    for (size_t f = 0; f < whole.size() / 2; ++f) {
        run = 4 * std::abs(s32(whole[2 * f + kChannel])) <= lOwn ? run + 1 : 0;
        quiet = std::max(quiet, run);
    }
    EXPECT_LE(quiet, 1u) << "the longest silence between the slices after the resume, in frames";
}

// A pause without a fade, of every sound or of one request, and its resume,
// flat (heard where the listener is) or placed 10 units to the right, at two
// phases half a cycle apart (a 1025 Hz sine turns a quarter of a cycle every
// 10 ms step): the pause is heard as a silence, and neither its edge nor the
// resume's steps larger than the sine's own.
void SND_EndToEnd::ExpectPausesWithoutAStep()
{
    struct Case {
        bool m_bPlaced;
        f64 m_dPlayed;
        bool m_bAll;  // every sound, else the request
    };
    const Case cases[] = {{false, 0.51, true}, {false, 0.52, false}, {true, 0.51, false}, {true, 0.52, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.m_bPlaced ? "placed " : "flat ") << c.m_dPlayed
                                          << (c.m_bAll ? ", every sound" : ", its request"));
        const s32 lRequest = c.m_bPlaced ? PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine)
                                         : PlayFlat(m_Set.playEvent, kPlainLine);
        ASSERT_NE(lRequest, -1);
        Frames out = Run(c.m_dPlayed);
        const size_t paused = out.size() / 2;
        if (c.m_bAll)
            SND_fn_vPauseAllObjectTypes();
        else
            SND_fn_vPauseRequestWithFade(static_cast<u32>(lRequest), 0.0f, 0);
        const Frames hole = Run(0.1);
        out.insert(out.end(), hole.begin(), hole.end());
        if (c.m_bAll)
            SND_fn_vResumeAllObjectTypes();
        else
            SND_fn_vResumeRequestWithFade(static_cast<u32>(lRequest), 0.0f, 0);
        const Frames after = Run(0.4);
        out.insert(out.end(), after.begin(), after.end());
        SND_fn_lStopAllVolumeLines(g_pstSoundContext);
        Run(0.2);
        const size_t first = Onset(out);
        ASSERT_LT(first + Seconds(0.1), paused);
        for (u32 ulChannel : c.m_bPlaced ? std::vector<u32>{1u} : std::vector<u32>{0u, 1u}) {
            SCOPED_TRACE(ulChannel);
            const s32 lOwn = LargestStep(Part(out, first + Seconds(0.05), paused), ulChannel);
            ASSERT_GT(lOwn, 100);
            EXPECT_LE(LargestStep(Part(out, first + Seconds(0.05), out.size() / 2), ulChannel), lOwn + 1)
                << "the sine's own step " << lOwn;
            // (The mixed path is heard 0.1 to 0.2 s after it is mixed.)
            size_t quiet = 0, run = 0;
            for (size_t f = paused; f < out.size() / 2; ++f) {
                run = out[2 * f + ulChannel] ? 0 : run + 1;
                quiet = std::max(quiet, run);
            }
            EXPECT_GE(quiet, Seconds(0.05)) << "the pause was heard";
            EXPECT_GT(LargestStep(Part(out, out.size() / 2 - Seconds(0.02), out.size() / 2), ulChannel), lOwn / 2)
                << "heard again after the resume";
        }
    }
}

TEST_P(SND_EndToEnd, APauseWithoutAFadeOfAMixedSoundAndItsResumeAreHeardWithoutAStep)
{
    ASSERT_NO_FATAL_FAILURE(Start({.frequency = 1025.0, .rate = 48000, .seconds = 2.0}));
    ExpectPausesWithoutAStep();
}

TEST_P(SND_EndToEnd, APauseWithoutAFadeOfADeviceSoundAndItsResumeAreHeardWithoutAStep)
{
    ASSERT_NO_FATAL_FAILURE(Start({.frequency = 1025.0, .rate = 48000, .seconds = 2.0, .software = false}));
    ExpectPausesWithoutAStep();
}

// The pause falls in the first of the sequence's two parts, its current one.
TEST_P(SND_EndToEnd, APauseWithoutAFadeOfASequenceAndItsResumeAreHeardWithoutAStep)
{
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = 2.0, .software = false, .sequenceParts = 2}));
    ExpectPausesWithoutAStep();
}

// The two placed slices when the device may sound one voice at a time: the
// second slice, asked for while the first plays, must not take the first
// one's voice. Both are heard, one after the other, the whole sine.
TEST_P(SND_EndToEnd, APlacedSequenceOnASingleVoiceHearsBothSlicesInTurn)
{
    std::ofstream("VUSK.INI") << "[Renderer options]\nOutput frequency=" << Rate()
                              << "\n[Sound Manager Options]\nNB_AUDIBLE_VOICES=1\n";
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.4846, .software = false, .sequenceParts = 2}));
    constexpr u32 kChannel = 1;  // the side it is placed on
    ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
    const Frames out = Run(1.0);
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "the sequence ended after its last slice";
    const size_t first = Onset(out);
    ASSERT_LT(first + Seconds(0.2), out.size() / 2) << "the sine is heard";
    const f64 dLevel = Level(Part(out, first + Seconds(0.05), first + Seconds(0.2)), kChannel, m_dFrequency, Rate());
    EXPECT_NEAR(Level(Part(out, first + Seconds(0.3), first + Seconds(0.45)), kChannel, m_dFrequency, Rate()), dLevel,
                1.0)
        << "the second slice after the first";
    size_t last = first;
    for (size_t f = first; f < out.size() / 2; ++f)
        if (out[2 * f + kChannel])
            last = f;
    EXPECT_GE(last + 1 - first, Seconds(0.4846)) << "frames heard";
}

// The two placed slices on two voices, the second waiting behind the first,
// when the same two slices started anew on the other side take both voices
// for a frame (the newer ranks first): one pass of the budget ends the
// first slice and the second, which never reached the device. The second
// is not counted as heard behind the first: once the newer sound is
// stopped, it is played, and the sequence ends after it.
TEST_P(SND_EndToEnd, APlacedSequenceWhoseWaitingSliceTheBudgetTakesWithTheCurrentOnePlaysItAfterwards)
{
    std::ofstream("VUSK.INI") << "[Renderer options]\nOutput frequency=" << Rate()
                              << "\n[Sound Manager Options]\nNB_AUDIBLE_VOICES=2\n";
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.4846, .software = false, .sequenceParts = 2}));
    constexpr u32 kRight = 1, kLeft = 0;
    ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
    const Frames before = Run(0.1);
    const f64 dSlice = Level(Part(before, Seconds(0.03), Seconds(0.09)), kRight, m_dFrequency, Rate());
    ASSERT_GT(dSlice, kSilentDb) << "the first slice";
    const s32 lNewer = PlayOn(m_pObjects->New({-10.0f, 0.0f, 0.0f}), 0, kPlainLine);
    ASSERT_NE(lNewer, -1);
    // One frame: its budget pass ends both slices; the newer sound is
    // stopped before the next one.
    Run(0.01);
    SND_fn_ulStopSoundRequest(0, lNewer, 0.0f);
    const Frames after = Run(0.6);
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "both sequences ended";
    // The newer sound's stop fades, then the second slice alone.
    const Frames second = Part(after, Seconds(0.05), Seconds(0.2));
    EXPECT_NEAR(Level(second, kRight, m_dFrequency, Rate()), dSlice, 1.0) << "the second slice";
    EXPECT_GT(Level(second, kRight, m_dFrequency, Rate()), Level(second, kLeft, m_dFrequency, Rate()) + 3.0)
        << "on its side";
}

// The sine's 120 slices of 16.2 ms placed 10 units right when the device
// may sound four voices at a time: the chain started ahead is longer than
// the budget, which takes its tail while it waits, and tops it up again at
// each step. Each slice is heard once and in its turn, never over the one
// before: no step larger than the sine's own, and with the game's frame
// every 10 ms (four slices outlast it) no hole either; the sequence ends.
TEST_P(SND_EndToEnd, APlacedSequenceOfShortSlicesUnderABudgetSmallerThanItsChainHearsEachSliceOnceInTurn)
{
    std::ofstream("VUSK.INI") << "[Renderer options]\nOutput frequency=" << Rate()
                              << "\n[Sound Manager Options]\nNB_AUDIBLE_VOICES=4\n";
    constexpr f64 kLength = 1.9384;
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = kLength, .software = false, .sequenceParts = 120}));
    constexpr u32 kChannel = 1;  // the side it is placed on
    struct Row {
        u32 m_ulFrameSteps;
        f64 m_dRunSeconds;
        bool m_bWithoutHoles;
    };
    for (const Row& row : {Row{1, 3.0, true}, Row{6, 4.5, false}}) {
        SCOPED_TRACE(::testing::Message() << "the game's frame every " << row.m_ulFrameSteps * 10 << " ms");
        ASSERT_NE(PlayOn(m_pObjects->New({10.0f, 0.0f, 0.0f}), 0, kPlainLine), -1);
        const Frames out = Run(row.m_dRunSeconds, row.m_ulFrameSteps);
        EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u) << "the sequence ended after its last slice";
        const size_t first = Onset(out);
        ASSERT_LT(first + Seconds(0.042), out.size() / 2) << "the sine is heard";
        const auto Energy = [&](size_t from, size_t to) {
            f64 d = 0.0;
            for (size_t f = from; f < to; ++f)
                d += f64(out[2 * f + kChannel]) * out[2 * f + kChannel];
            return d;
        };
        // Seconds of the sine heard, by its energy against that of 40 ms of
        // it near its start: a slice heard twice, or over another, adds to
        // it; the fades at a hole's edges take a little of it.
        const f64 dPerFrame = Energy(first + Seconds(0.002), first + Seconds(0.042)) / f64(Seconds(0.04));
        const f64 dHeard = Energy(0, out.size() / 2) / dPerFrame / Rate();
        EXPECT_LE(dHeard, kLength + 0.01) << "seconds of the sine heard";
        size_t last = first;
        for (size_t f = first; f < out.size() / 2; ++f)
            if (out[2 * f + kChannel])
                last = f;
        ASSERT_GT(last, first + Seconds(kLength - 0.1)) << "the slices are heard";
        const s32 lOwn = LargestStep(Part(out, first + Seconds(0.002), first + Seconds(0.012)), kChannel);
        ASSERT_GT(lOwn, 100);
        const Frames whole = Part(out, first + Seconds(0.002), last + 2);
        EXPECT_LE(LargestStep(whole, kChannel), lOwn + 1) << "the sine's own step " << lOwn;
        if (row.m_bWithoutHoles) {
            EXPECT_NEAR(dHeard, kLength, 0.01) << "seconds of the sine heard";
            size_t quiet = 0, run = 0;
            for (size_t f = 0; f + Seconds(0.02) < whole.size() / 2; ++f) {
                run = 4 * std::abs(s32(whole[2 * f + kChannel])) <= lOwn ? run + 1 : 0;
                quiet = std::max(quiet, run);
            }
            EXPECT_LE(quiet, 1u) << "the longest silence between the slices, in frames";
        }
        Run(0.3);
    }
}

// The same two slices on the headless device, which mixes by the wall
// clock on its own thread in two 5 ms slices a 10 ms wake, while the game's
// frame comes every 16 ms: neither divides a slice. 20 plays, each started
// 0.5 ms later into the clock's wake than the one before, so that the seam
// falls at every 0.5 ms (22 frames) across a whole wake, both of its mixes.
// Each is judged on the device's recording: no silence at the seam, no step
// above the sine's own, the whole sine heard once, and the sequence ended.
TEST_P(SND_EndToEnd, OnTheHeadlessDeviceASequencesSecondSliceGoesOnFromTheFirstsLastFrame)
{
    if (Rate() != 44100)
        GTEST_SKIP() << "the device's own clock, one rate is enough";
    const std::filesystem::path folder = RecordOnTheHeadlessDevice("seam.wav");
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.4846, .software = false, .sequenceParts = 2}));
    ::unsetenv("KOVA_SOUND_WAV");
    constexpr u32 kRuns = 20;
    for (u32 i = 0; i < kRuns; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500 * i));
        ASSERT_NO_FATAL_FAILURE(PlayOnTheClock(i, 16));
    }
    ExpectEachRunWholeAndSeamless(folder, kRuns, 0.4846);
}

// Many slices shorter than the game's frame on the headless device: 30
// slices of 16.2 ms, the game's frame every 50 ms, so the chain started
// ahead carries three or four slices from one frame to the next. One run's
// 29 seams fall 6.2 ms apart round the clock's 10 ms wake, no two positions
// in it more than 0.75 ms apart, both of its mixes; 6 runs, each started
// 0.125 ms later into the wake than the one before, fill in between. Each is
// judged on the device's recording: no step above the sine's own, no
// silence, the whole sine heard once, and the sequence ended.
TEST_P(SND_EndToEnd, OnTheHeadlessDeviceAChainOfSlicesShorterThanAGameFrameGoesOnFromEachLastFrame)
{
    if (Rate() != 44100)
        GTEST_SKIP() << "the device's own clock, one rate is enough";
    const std::filesystem::path folder = RecordOnTheHeadlessDevice("chain.wav");
    ASSERT_NO_FATAL_FAILURE(
        Start({.frequency = 1025.0, .rate = 48000, .seconds = 0.4846, .software = false, .sequenceParts = 30}));
    ::unsetenv("KOVA_SOUND_WAV");
    constexpr u32 kRuns = 6;
    for (u32 i = 0; i < kRuns; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(125 * i));
        ASSERT_NO_FATAL_FAILURE(PlayOnTheClock(i, 50));
    }
    ExpectEachRunWholeAndSeamless(folder, kRuns, 0.4846);
}

TEST_P(SND_EndToEnd, ALineWithTheLowPassAt500HzTakesTwentyDecibelsOffA4kHzSine)
{
    Start({.frequency = 4000.0, .rate = 48000, .seconds = 4.0});
    SND_st_SoundContext* c = g_pstSoundContext;
    SND_fn_vSetLineEffectChain(kEffectLine, c);
    const s32 lOpen = PlayFlat(m_Set.loopEvent, kEffectLine);
    ASSERT_NE(lOpen, -1);
    const f64 dOpen = Loudest(Part(Run(1.0), Seconds(0.5), Seconds(1.0)));
    EXPECT_NEAR(dOpen, 20.0 * std::log10(m_Set.amplitude), 1.0) << "the chain starts switched off";
    SND_fn_ulStopSoundRequest(0, lOpen, 0.0f);
    Run(0.3);

    ASSERT_EQ(SND_fn_lSetLineLowPassFilter(kEffectLine, c, 1, 500.0f), 0);
    ASSERT_NE(PlayFlat(m_Set.loopEvent, kEffectLine), -1);
    const f64 dLow = Loudest(Part(Run(1.0), Seconds(0.5), Seconds(1.0)));
    EXPECT_LT(dLow, dOpen - 20.0);
    // The line without the chain is not filtered.
    ASSERT_NE(PlayFlat(m_Set.loopEvent, kPlainLine), -1);
    EXPECT_NEAR(Loudest(Part(Run(1.0), Seconds(0.5), Seconds(1.0))), dOpen, 1.0);
}

TEST_P(SND_EndToEnd, AGatedLineIsSilentInHalfSecondWindows)
{
    Start();
    SND_st_SoundContext* c = g_pstSoundContext;
    SND_fn_vSetLineEffectChain(kEffectLine, c);
    ASSERT_EQ(SND_fn_lSetLineEqFilter(kEffectLine, c, 1, SND_C_ulGateModeSilence, 1.0f, 1000.0f, 20000.0f), 0);
    ASSERT_NE(PlayFlat(m_Set.loopEvent, kEffectLine), -1);
    const Frames out = Run(3.6);
    // The gate opens half a second into each second of the voice: from the
    // first sound on, each half second is heard, then each next one silent.
    const size_t first = Onset(out);
    ASSERT_LT(first, Seconds(1.0));
    const size_t margin = Seconds(0.05);
    for (u32 ulCycle = 0; ulCycle < 2; ++ulCycle) {
        SCOPED_TRACE(ulCycle);
        const size_t open = first + ulCycle * Seconds(1.0);
        EXPECT_NEAR(Loudest(Part(out, open + margin, open + Seconds(0.5) - margin)), 20.0 * std::log10(m_Set.amplitude),
                    1.0);
        EXPECT_LT(Peak(Part(out, open + Seconds(0.5) + margin, open + Seconds(1.0) - margin)), kSilentDb);
    }
}

TEST_P(SND_EndToEnd, AKindFourObjectsVolumetricSoundIsHeardUntilTheObjectIsRemoved)
{
    Start();
    // A square of 20 units around the origin, where the listener stands.
    const MTH_st_Vector3 corners[4] = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    for (u32 i = 0; i < 4; ++i) {
        m_astSubShapes[i].m_stPosition = corners[i];
        ENG_fn_bArrayPushPointer(&m_stShape.m_stSubShapes, &m_astSubShapes[i]);
    }
    GAO_st_GameObject* o = m_pObjects->New({});
    o->m_ucKind = GAO_C_ucKindZoneBox;
    o->m_ucActivityFlags = GAO_C_ucActive;
    SND_st_ObjectSoundComponent* s = kova_test::SoundObjectMaker::Component(o);
    s->m_pstBank = m_pBank;
    ++m_pBank->m_uwRefCount;
    s->m_pstSourceObjects = &m_stShape;

    // Without a tracked record nothing is made.
    SND_fn_vUpdateObjectSlotSounds(o);
    EXPECT_EQ(g_pstSoundContext->m_stVolumetricSounds.m_ulCount, 0u);
    EXPECT_LT(Peak(Run(0.5)), kSilentDb);

    GAO_st_GameObject* pListener = m_pObjects->New({});
    ASSERT_EQ(SND_fn_lAddSoundGaoInfo(pListener, 1), 1);
    SND_fn_vUpdateObjectSlotSounds(o);
    ASSERT_EQ(g_pstSoundContext->m_stVolumetricSounds.m_ulCount, 1u);
    const f64 dHeard = Loudest(Part(Run(1.0), Seconds(0.5), Seconds(1.0)));
    EXPECT_GT(dHeard, -40.0);

    // Its line's group going down 20 dB takes the sound down with it, once.
    SND_fn_vSetVolumeGroupValue(0, -20.0f);
    EXPECT_NEAR(Loudest(Part(Run(1.0), Seconds(0.5), Seconds(1.0))), dHeard - 20.0, 2.0);
    SND_fn_vSetVolumeGroupValue(0, 0.0f);
    EXPECT_NEAR(Loudest(Part(Run(1.0), Seconds(0.5), Seconds(1.0))), dHeard, 2.0);

    // The world takes it away as it lets the object leave.
    void* pSound = WOR_g_stSoundCalls.m_pfnGetVolumetricSound(s);
    ASSERT_EQ(pSound, m_pBank);
    WOR_g_stSoundCalls.m_pfnRemoveObjectVolumetricSound(o, pSound);
    EXPECT_EQ(g_pstSoundContext->m_stVolumetricSounds.m_ulCount, 0u);
    EXPECT_LT(Peak(Part(Run(1.0), Seconds(0.5), Seconds(1.0))), kSilentDb);
    SND_fn_vRemoveSoundGaoInfo(1);
}

INSTANTIATE_TEST_SUITE_P(Rates, SND_EndToEnd, ::testing::Values(48000u, 44100u),
                         [](const ::testing::TestParamInfo<u32>& i) { return std::to_string(i.param); });

}  // namespace
