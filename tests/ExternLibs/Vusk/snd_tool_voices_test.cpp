/*
 * Plays voices through the tool manager and checks where their tracks end up: as inputs of the
 * master bus, in buffers of the renderer, or nowhere when a play is refused. The earlier tests run
 * on a recording renderer and fake players, so they read counters, voice records and the shared
 * call log. The heard tests render through a device into sample vectors and measure amplitudes,
 * steps between samples or a known ramp. Player factories and the renderer's configuration have to
 * be set before the plays that rely on them. A voice pointer is dead once it has been released or
 * an update has returned 0 for it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/rd_renderer_fixture.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "ExternLibs/Vusk/snd_tool_manager_fixture.h"
#include "tests/platform/dsound/dsound_steps.h"

#include <cmath>
#include <complex>

using namespace snd_manager_test;

using SND_ToolVoices = ManagerFixture;

namespace {

// Passed to the fixture through m_pConfigure before Start, so the renderer already answers 1 when
// the test plays its first voice. Tests that need both answers set m_lHardware themselves between
// plays.
void OfferHardware(RecordingRenderer* p)
{
    p->m_lHardware = 1;
}

}  // namespace

TEST_F(SND_ToolVoices, MonoPlacedTracksGoToStreamBuffersAndTheStereoTrackToTheMasterBus)
{
    RecordingRenderer* pRenderer = nullptr;
    m_pConfigure = &OfferHardware;
    ASSERT_EQ(Start(&pRenderer), 0);
    // Track 0 stereo, track 1 mono, track 2 mono and 2D, track 3 mono.
    const u32 ulRes = AddMultitrack({{2, 0}, {1, 0}, {1, 3}, {1, 2}}, true);
    // The volume is set to something other than the neutral one, -196608 in 16.16 fixed point, so
    // that the check on the buffer's parameters below can tell the real block from a neutral copy.
    _SoundParam stParams = Params3D();
    stParams.m_rVolume = -3 * 0x10000;
    SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    ASSERT_EQ(pVoice->m_ulTrackCount, 4u);
    // A track leaves the mix only if it is mono and placed. Track 0 fails on its two channels and
    // track 2 on its mode 3, which gives 1, 0, 1, 0 and two hardware tracks.
    const u32 aulSoftware[4] = {1, 0, 1, 0};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(pVoice->m_pTracks[i].m_ulSoftware, aulSoftware[i]) << i;
    EXPECT_EQ(pVoice->m_ulHardwareTracks, 2u);

    // The play only decides which tracks are hardware ones; their buffers are looked for after a
    // manager pass, so this call has to come before the checks on m_Buffers.
    m_pManager->Update();
    ASSERT_EQ(pRenderer->m_Buffers.size(), 2u);
    // Buffer indices and track indices differ: the buffers follow the order of the hardware
    // tracks, so buffer 0 serves track 1 and buffer 1 serves track 3. The source of buffer 0 must
    // therefore be the player's output 1, not its output 0.
    EXPECT_EQ(pRenderer->m_Buffers[0].m_ulTrack, 1u);
    EXPECT_EQ(pRenderer->m_Buffers[1].m_ulTrack, 3u);
    EXPECT_EQ(pRenderer->m_Buffers[0].m_pSource, pVoice->m_stPlayer.m_pPlayer->GetOutput(1));
    // The buffers get the real block; the player's copy is neutral.
    EXPECT_EQ(pRenderer->m_Buffers[0].m_stParams.m_rVolume, -3 * 0x10000);
    // Only the mixed tracks, 0 and 2, are expected to hold an input id of the bus, which matches
    // the two inputs counted next. Zero is a valid id.
    EXPECT_GE(pVoice->m_pTracks[0].m_lId, 0);
    EXPECT_GE(pVoice->m_pTracks[2].m_lId, 0);
    EXPECT_EQ(m_pManager->GetMasterBus()->GetInputCount(), 2u);
    EXPECT_EQ(Log().m_Formats[1].m_ulChannels, 1u);

    // Its release takes the hardware part out of the voice base too.
    m_pManager->ReleaseVoice(pVoice);
    // Both lists are checked because the voice is known to the manager and to its voice base. Two
    // buffers destroyed and no bus input left show that each kind of track was undone.
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
    EXPECT_EQ(m_pManager->GetVoiceBase().m_lstVoices.GetCount(), 0u);
    EXPECT_EQ(pRenderer->m_ulDestroyed, 2u);
    EXPECT_EQ(m_pManager->GetMasterBus()->GetInputCount(), 0u);
}

// The same kind of placed multitrack as above, with a renderer left at its default answer: the
// mono track now joins the stereo one on the bus. The voice keeps playing while the samples below
// are started.
TEST_F(SND_ToolVoices, WithoutHardwarePlaybackEveryTrackIsMixedAndASampleFollowsTheRenderer)
{
    RecordingRenderer* pRenderer = nullptr;
    ASSERT_EQ(Start(&pRenderer), 0);
    const _SoundParam stParams = Params3D();
    SToolVoice* pVoice = m_pManager->PlayResource(AddMultitrack({{2, 0}, {1, 0}}, true), &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    EXPECT_EQ(pVoice->m_ulHardwareTracks, 0u);
    EXPECT_EQ(pVoice->m_stPlayer.m_lState, SND_C_lPlayerPlaying);
    EXPECT_EQ(m_pManager->GetMasterBus()->GetInputCount(), 2u);

    // The answer is changed between plays, so each sample shows what the renderer said at its own
    // start: 0 gives a software track, 1 a hardware one.
    for (s32 lAnswer : {0, 1}) {
        pRenderer->m_lHardware = lAnswer;
        SToolVoice* pSample = m_pManager->PlayResource(AddSample(), &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pSample));
        EXPECT_EQ(pSample->m_pTracks[0].m_ulSoftware, lAnswer ? 0u : 1u);
    }
}

// A sample meant for the device's own buffers is a hardware voice only where
// the renderer takes it with the play's parameters; otherwise it is mixed,
// and a parameter update keeps it.
TEST_F(SND_ToolVoices, ASampleForTheDevicesBuffersIsMixedWhereTheRendererCannotTakeIt)
{
    RecordingRenderer* pRenderer = nullptr;
    ASSERT_EQ(Start(&pRenderer), 0);
    snd_fake::ResourceDescription description;
    // Zero marks the resource as meant for the device's buffers. The voice's own m_ulSoftware,
    // checked below, starts from this wish but must end up with the renderer's answer.
    description.m_ulSoftware = 0;
    const u32 ulSample = m_Blocks.AddResource(description);
    const _SoundParam stParams = Params3D();
    for (s32 lAnswer : {0, 1}) {
        SCOPED_TRACE(lAnswer);
        pRenderer->m_lHardware = lAnswer;
        SToolVoice* pVoice = m_pManager->PlayResource(ulSample, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        // One value serves as flag and as count. The voice has a single track, so a mixed voice
        // means exactly one bus input and a hardware voice none; this holds only because the
        // release at the end of each round empties the bus again.
        const u32 ulMixed = lAnswer ? 0u : 1u;
        EXPECT_EQ(pVoice->m_ulSoftware, ulMixed);
        EXPECT_EQ(pVoice->m_pTracks[0].m_ulSoftware, ulMixed);
        EXPECT_EQ(m_pManager->GetMasterBus()->GetInputCount(), ulMixed);
        // A result other than 0 means the voice was kept. The update must not drop a voice whose
        // track was moved from the device's buffers into the mix.
        EXPECT_NE(m_pManager->UpdateVoiceParams(pVoice, &stParams, nullptr, nullptr), 0);
        EXPECT_EQ(m_pManager->GetVoiceCount(), 1u);
        m_pManager->ReleaseVoice(pVoice);
        EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
    }
}

// The life of such a voice hangs on two things, its player and its hardware buffers, and
// UpdateVoice may destroy it only when both are done. The test ends the player first and then
// changes the buffer's state alone.
TEST_F(SND_ToolVoices, AFinishedPlayerStaysAliveWhileAHardwareTrackStillPlays)
{
    RecordingRenderer* pRenderer = nullptr;
    m_pConfigure = &OfferHardware;
    ASSERT_EQ(Start(&pRenderer), 0);
    const _SoundParam stParams = Params3D();
    SToolVoice* pVoice = m_pManager->PlayResource(AddMultitrack({{1, 0}}, true), &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    // Without this pass there would be no buffer whose state could be set below.
    m_pManager->Update();
    ASSERT_EQ(pRenderer->m_Buffers.size(), 1u);
    // The flag lives in the shared log and makes the fake player report its end. With the buffer
    // at state 2 the voice outlives it; at state 4 UpdateVoice returns 0 and destroys the voice
    // together with its buffer, after which pVoice must not be used.
    Log().m_bFinished = true;
    pRenderer->m_Buffers[0].m_ulState = 2;
    EXPECT_NE(m_pManager->UpdateVoice(pVoice, nullptr), 0);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 1u);
    pRenderer->m_Buffers[0].m_ulState = 4;
    EXPECT_EQ(m_pManager->UpdateVoice(pVoice, nullptr), 0);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
    EXPECT_EQ(pRenderer->m_ulDestroyed, 1u);
}

TEST_F(SND_ToolVoices, AVoiceWhoseTracksCannotStartIsDestroyed)
{
    ASSERT_EQ(Start(), 0);
    const _SoundParam stParams = Params3D();
    // The fake player now has no output to give, so the failure comes after the voice record was
    // begun. Counting voices and bus inputs afterwards shows that the half-made voice was taken
    // back completely.
    Log().m_bNoOutput = true;
    EXPECT_TRUE(Failed(m_pManager->PlayResource(AddSample(), &stParams, 0, 10, nullptr)));
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
    EXPECT_EQ(m_pManager->GetMasterBus()->GetInputCount(), 0u);

    // With the sound engine's own players back, the same voice is refused too.
    Log().m_bNoOutput = false;
    // The flag is cleared first, so the second refusal cannot come from the fake player's missing
    // output. Null puts the built-in factories back.
    SND_fn_vSetPlayerFactories(nullptr);
    EXPECT_TRUE(Failed(m_pManager->PlayResource(AddSample(), &stParams, 0, 10, nullptr)));
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
}

TEST_F(SND_ToolVoices, VoiceTimeAndItsStoppedAndNullAnswers)
{
    // This has to run before Start: an uninitialised manager answers -65536, while a running one
    // answers -1 for a null voice. A caller can thus tell the two apart, and neither can be
    // mistaken for a playing time.
    EXPECT_FLOAT_EQ(m_pManager->GetVoiceTime(nullptr), -65536.0f);
    ASSERT_EQ(Start(), 0);
    EXPECT_FLOAT_EQ(m_pManager->GetVoiceTime(nullptr), -1.0f);
    const _SoundParam stParams = Params3D();
    SToolVoice* pVoice = m_pManager->PlayResource(AddSample(), &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    EXPECT_FLOAT_EQ(m_pManager->GetVoiceTime(pVoice), 1.5f);
    m_pManager->ReleaseVoice(pVoice);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
    EXPECT_EQ(m_pManager->GetMasterBus()->GetInputCount(), 0u);
}

// A voice lives on while a track of it accepts new parameters. Here there is just one track, so
// its refusal is enough to destroy the record.
TEST_F(SND_ToolVoices, ParametersRefusedByEveryTrackDestroyTheRecord)
{
    ASSERT_EQ(Start(), 0);
    const _SoundParam stParams = Params3D();
    SToolVoice* pVoice = m_pManager->PlayResource(AddSample(), &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    EXPECT_EQ(m_pManager->UpdateVoiceParams(pVoice, &stParams, nullptr, nullptr), 1);
    // The accepted update reached the player exactly once; the play itself left no entry in this
    // list.
    ASSERT_EQ(Log().m_Params.size(), 1u);

    // From here the player refuses parameters. The 0 returned is the only notice the caller gets,
    // and pVoice is invalid after it.
    Log().m_bFinished = true;
    EXPECT_EQ(m_pManager->UpdateVoiceParams(pVoice, &stParams, nullptr, nullptr), 0);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
}

TEST_F(SND_ToolVoices, ATrackVolumeGrowsTheChannelTableAndReachesEverySoftwarePlayer)
{
    ASSERT_EQ(Start(), 0);
    // Channel 7 gets two entries with known values, so that growing the table can be seen to keep
    // them.
    sndCUIntArray* pVolumes = m_UpperHalf.AddMTTChannel(7);
    ASSERT_NE(pVolumes, nullptr);
    ASSERT_TRUE(pVolumes->Resize(2));
    (*pVolumes)[0] = 11;
    (*pVolumes)[1] = 12;
    const _SoundParam stParams = Params3D();
    ASSERT_FALSE(Failed(m_pManager->PlayResource(AddSample(), &stParams, 0, 10, nullptr)));
    ASSERT_FALSE(Failed(m_pManager->PlayResource(AddSample(), &stParams, 0, 10, nullptr)));

    // Track 5 of channel 7 lies beyond the two entries, so the table grows to 6: entries 0 and 1
    // keep 11 and 12, entries 2 to 4 are filled with 0, and entry 5 takes the volume. The negative
    // volume is stored by its bits in an unsigned word, 0xFFFA0000.
    m_pManager->SetMTTTrackVolume(-6 * 0x10000, 0, 0, 5, 7);
    // The array is read through the pointer obtained before the call: growing changes its
    // contents, while the array object stays where it was.
    const sndCUIntArray& rTable = *pVolumes;
    ASSERT_EQ(rTable.GetCount(), 6u);
    const u32 aulExpected[6] = {11, 12, 0, 0, 0, static_cast<u32>(-6 * 0x10000)};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(rTable[i], aulExpected[i]) << i;
    // One entry for each of the two playing samples, so the volume goes to the voices already
    // started and not just into the table.
    EXPECT_EQ(Log().m_SourceFadeTracks, (std::vector<u32>{5, 5}));

    // A negative track index must neither grow the table, where it would become a huge unsigned
    // index, nor reach the players: both sizes stay as they were.
    m_pManager->SetMTTTrackVolume(0, 0, 0, -1, 7);
    EXPECT_EQ(rTable.GetCount(), 6u);
    EXPECT_EQ(Log().m_SourceFadeTracks.size(), 2u);
}

// ---- heard on the loopback device ----

namespace {

// The amplitude of one frequency in the left channel.
f64 Amplitude(const std::vector<s16>& stereo, f64 dFrequency)
{
    // Correlates the left samples, which are the even ones of the interleaved pairs, with one
    // complex tone and scales by 2 / frames, so a sine of peak 8000 gives about 8000. The result
    // is exact when the stretch holds whole periods, as one second does for 440, 660 and 880 Hz.
    // The vector must hold at least one frame, since the sum is divided by their count.
    std::complex<f64> sum = 0;
    const size_t frames = stereo.size() / 2;
    for (size_t f = 0; f < frames; ++f)
        sum += static_cast<f64>(stereo[2 * f]) * std::polar(1.0, -2.0 * M_PI * dFrequency * f / 44100.0);
    return 2.0 * std::abs(sum) / static_cast<f64>(frames);
}

// Runs the real renderer with tone players in place of the stream players. Log, tones and
// factories are shared by all tests, so they are set anew before each test and the factories are
// put back after it.
class SND_ToolVoicesHeard : public rd_test::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        Log() = PlayerLog();
        Tones().clear();
        SND_st_PlayerFactories stFactories;
        stFactories.m_pfnStream = &CreateTonePlayer;
        SND_fn_vSetPlayerFactories(&stFactories);
    }
    void TearDown() override
    {
        // The manager is shut down first, while the factories and the device its voices were made
        // with still stand; the base fixture takes its own part down last.
        SND_fn_pGetToolManager()->Uninit();
        SND_fn_vSetPlayerFactories(nullptr);
        RendererFixture::TearDown();
    }
};

}  // namespace

TEST_F(SND_ToolVoicesHeard, TwoTonePlayersStartedThroughPlayResourceAreHeardMixed)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
    CToolManager* pManager = SND_fn_pGetToolManager();
    RDSound3D* pRenderer = m_pRenderer;
    // The manager receives the renderer together with the function that destroys it, hence the
    // fixture's pointer is cleared below: two owners would destroy it twice. The local pRenderer
    // stays valid until Uninit and is used to drive the mix.
    pManager->InstallRenderer(pRenderer, [](RDRenderer* p) {
        auto* pSound = static_cast<RDSound3D*>(p);
        RDSound3D::Destroy(&pSound);
    });
    m_pRenderer = nullptr;
    ASSERT_EQ(pManager->Init(rd_test::kStereo44, nullptr), 0);

    snd_fake::ResourceDescription description;
    const u32 ulLow = m_Blocks.AddResource(description);
    const u32 ulHigh = m_Blocks.AddResource(description);
    // Mixed by the manager: the renderer keeps samples of this mode that are
    // not placed off its own buffers.
    for (u32 ulRes : {ulLow, ulHigh})
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleModeOffset, SND_C_ulSampleMode2D);
    // The second number is a level in decibels, as the expected amplitude shows: 16384 *
    // 10^(-6/20) is about 8211. Tones are looked up by resource, so they have to be entered before
    // the plays.
    Tones()[ulLow] = {440.0, -6.0};
    Tones()[ulHigh] = {880.0, -6.0};
    _SoundParam stParams = {};
    stParams.m_rPitch = SND_C_rOne;
    stParams.m_ucPan = 64;
    stParams.m_ulFlags = SND_C_ulParamNoPosition;
    ASSERT_FALSE(Failed(pManager->PlayResource(ulLow, &stParams, 0, 10, nullptr)));
    ASSERT_FALSE(Failed(pManager->PlayResource(ulHigh, &stParams, 0, 10, nullptr)));

    std::vector<s16> out;
    // Each round mixes one step and then takes 441 frames, a hundredth of a second, from the
    // device. After 150 rounds there are 66150 frames, of which the first 22050 are dropped and
    // the last 44100 measured.
    for (u32 i = 0; i < 150; ++i) {
        ASSERT_TRUE(pRenderer->MixStep());
        std::vector<s16> block(2 * 441);
        ASSERT_EQ(DS_fn_lRenderLoopback(441, block.data()), 441);
        out.insert(out.end(), block.begin(), block.end());
    }
    // Past the start-up latency, one whole second.
    const std::vector<s16> steady(out.end() - 2 * 44100, out.end());
    const f64 dExpected = 16384.0 * std::pow(10.0, -6.0 / 20.0);
    // Each tone must be there at its own full level, within about 411 of 8211. A voice that was
    // lost, doubled or scaled down because of the other one would miss that.
    EXPECT_NEAR(Amplitude(steady, 440.0), dExpected, dExpected * 0.05);
    EXPECT_NEAR(Amplitude(steady, 880.0), dExpected, dExpected * 0.05);
    // Neither player makes 660 Hz, so at most 2 %, about 164, is allowed there. This guards
    // against distortion or noise passing for the two tones.
    EXPECT_LT(Amplitude(steady, 660.0), dExpected * 0.02);
}

// ---- transitions and synths ----

namespace {

// Stands in for a theme's player: one tone tool per track, a current part that stays the first
// one, and a log of the parts asked for next. It owns the tools that the factory pushes into
// m_Tools.
class TransitionPlayer : public QuietPlayer<CTransitionPlayerFace> {
public:
    TransitionPlayer(u32 ulTracks, u32 ulFirst) : QuietPlayer<CTransitionPlayerFace>(ulTracks), m_ulCurrent(ulFirst) {}
    ~TransitionPlayer() override
    {
        for (ToneTool*& p : m_Tools)
            SND_fn_vDestroyTool(&p);
    }
    // The index is not checked, so the factory must have pushed one tool for every track before
    // the player is handed out.
    CTool* GetOutput(u32 ulTrack) override { return m_Tools[ulTrack]; }
    u32 GetCurrentPart() override { return m_ulCurrent; }
    // Takes any part. A part that the test sees refused was therefore refused by the manager, and
    // the missing log entry proves that the player was not even asked.
    s32 SetNextPart(u32 ulPart) override
    {
        Log().m_Calls.push_back("next " + std::to_string(ulPart));
        return 1;
    }
    u32 m_ulCurrent;
    std::vector<ToneTool*> m_Tools;
};

// A one-track player that writes each generator call into the log. The log's single finished flag
// ends both the player and its generators, so a test can let a synth run out in one step.
class SynthPlayer : public QuietPlayer<CSynthPlayerFace> {
public:
    SynthPlayer() : QuietPlayer<CSynthPlayerFace>(1) { SND_fn_lCreateTool(&m_pTool, kStereo44, 200.0, 1000.0); }
    ~SynthPlayer() override { SND_fn_vDestroyTool(&m_pTool); }
    CTool* GetOutput(u32) override { return m_pTool; }
    bool IsFinished() override { return Log().m_bFinished; }
    void StartImpact(const f32*) override { Log().m_Calls.push_back("impact"); }
    // Only the first of the values is logged, which is enough to show that the request's array
    // arrived.
    void SetRollingValues(const f32* pf) override { Log().m_Calls.push_back("rolling " + std::to_string(pf[0])); }
    void SetScrapingValues(const f32*) override { Log().m_Calls.push_back("scraping"); }
    void StopGenerator(u32 ulKind) override { Log().m_Calls.push_back("stop " + std::to_string(ulKind)); }
    bool IsGeneratorPlaying(u32) override { return !Log().m_bFinished; }
    ToneTool* m_pTool = nullptr;
};

// Builds the player in memory from the sound engine's allocator with placement new, so it must not
// be released with a plain delete. The arguments are taken by value.
template <class T, class... A>
T* MakePlayer(A... args)
{
    return new (SND_fn_pAlloc(sizeof(T), alignof(T))) T(args...);
}

class SND_ToolThemesAndSynths : public ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        // Starts from the factories the base fixture has installed and replaces just two, so the
        // other kinds of voice keep their fake players.
        SND_st_PlayerFactories stFactories = SND_fn_rstGetPlayerFactories();
        stFactories.m_pfnTransition = [](CPlayer** pp, const SND_st_PlayerRequest* pRequest) -> s32 {
            // Tools are pushed in track order, each in the format the request gives for that
            // track, so the index in m_Tools is the track number. The player is handed out only
            // after the list is complete.
            auto* p = MakePlayer<TransitionPlayer>(pRequest->m_ulTrackCount, pRequest->m_ulFirstPart);
            for (u32 i = 0; i < pRequest->m_ulTrackCount; ++i) {
                ToneTool* pTool = nullptr;
                SND_fn_lCreateTool(&pTool, pRequest->m_pFormats[i], 300.0, 1000.0);
                p->m_Tools.push_back(pTool);
            }
            *pp = p;
            return 0;
        };
        stFactories.m_pfnSynth = [](CPlayer** pp, const SND_st_PlayerRequest*) -> s32 {
            *pp = MakePlayer<SynthPlayer>();
            return 0;
        };
        // Installed before Start, so the manager never runs with the unchanged set in these tests.
        SND_fn_vSetPlayerFactories(&stFactories);
        ASSERT_EQ(Start(), 0);
    }

    u32 AddTheme(u32 ulFirstPart)
    {
        snd_fake::ThemeDescription description;
        description.m_Parts = {{ulFirstPart}};
        return m_Blocks.AddTheme(description);
    }

    u32 AddHardwareSample(u32 ulEditorId)
    {
        snd_fake::ResourceDescription description;
        description.m_ulEditorId = ulEditorId;
        description.m_ulSoftware = 0;
        return m_Blocks.AddResource(description);
    }
};

}  // namespace

TEST_F(SND_ToolThemesAndSynths, AThemeRefusesHardwareSamplePartsAndOtherTrackCombinations)
{
    const _SoundParam stParams = Params3D();
    // A hardware sample is tried first as the opening part and then as the part to follow an
    // acceptable one. Both must fail without leaving a voice, since a theme's parts are all played
    // through one mixed player.
    const u32 ulHardware = AddHardwareSample(0x00020003);
    EXPECT_TRUE(Failed(m_pManager->PlayTransition(AddTheme(ulHardware), ulHardware, 0, &stParams, 0, 10, 0, nullptr)));
    const u32 ulFirst = AddMultitrack({{1, 0}, {1, 0}}, true);
    const u32 ulTheme = AddTheme(ulFirst);
    EXPECT_TRUE(Failed(m_pManager->PlayTransition(ulTheme, ulFirst, ulHardware, &stParams, 0, 10, 0, nullptr)));
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);

    // The same theme and first part succeed with 0 in place of the next part, so the refusal above
    // was due to the hardware sample alone.
    SToolVoice* pVoice = m_pManager->PlayTransition(ulTheme, ulFirst, 0, &stParams, 0, 10, 0, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    EXPECT_EQ(pVoice->m_ulTrackCount, 2u);
    EXPECT_EQ(pVoice->m_stPlayer.m_ulPlayKind, SND_C_ulPlayTransition);
    EXPECT_EQ(m_pManager->GetMasterBus()->GetInputCount(), 2u);

    // A following part must have the track layout of the playing one. The first candidate has two
    // mono tracks too, but the second of them is in mode 3; the plain sample has no such tracks at
    // all.
    const u32 ulOtherModes = AddMultitrack({{1, 0}, {1, 3}}, true);
    const u32 ulSameModes = AddMultitrack({{1, 0}, {1, 0}}, true);
    EXPECT_EQ(m_pManager->SetNextTransitionPart(pVoice, ulOtherModes), 0);
    EXPECT_EQ(m_pManager->SetNextTransitionPart(pVoice, AddSample()), 0);
    EXPECT_EQ(m_pManager->SetNextTransitionPart(pVoice, ulHardware), 0);
    EXPECT_EQ(m_pManager->SetNextTransitionPart(pVoice, ulSameModes), 1);
    // The log holds the accepted part only, so the three refusals were made before the player was
    // called.
    EXPECT_EQ(Log().m_Calls, (std::vector<std::string>{"next " + std::to_string(ulSameModes)}));
}

TEST_F(SND_ToolThemesAndSynths, ASynthRequestOfAnUnknownKindDestroysTheVoiceMadeForIt)
{
    snd_fake::ResourceDescription description;
    description.m_ulType = SND_C_ulResourceType9;
    const u32 ulSynth = m_Blocks.AddResource(description);
    const _SoundParam stParams = Params3D();
    // No generator answers to kind 3. The failure comes with no voice passed in, so the one made
    // for this request has to go as well.
    SND_st_SynthRequest stRequest = {3, {0.5f, 0, 0, 0}};
    // Only the address matters: it is stored as the voice's owner and compared below.
    int owner = 0;
    EXPECT_TRUE(Failed(m_pManager->PlaySynthVoice(nullptr, ulSynth, 0, &stParams, &stRequest, &owner, 10, nullptr)));
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);

    stRequest.m_ulKind = SND_C_ulSynthRolling;
    SToolVoice* pVoice = m_pManager->PlaySynthVoice(nullptr, ulSynth, 0, &stParams, &stRequest, &owner, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    EXPECT_EQ(pVoice->m_pOwner, &owner);
    EXPECT_EQ(pVoice->m_stPlayer.m_ulPlayKind, SND_C_ulPlaySynth);
    // A refused request on a voice that exists leaves it.
    stRequest.m_ulKind = 7;
    // The existing voice is passed this time. It was not made for this request, so the refusal
    // must leave it playing and the count at 1.
    EXPECT_TRUE(Failed(m_pManager->PlaySynthVoice(pVoice, ulSynth, 0, &stParams, &stRequest, &owner, 10, nullptr)));
    EXPECT_EQ(m_pManager->GetVoiceCount(), 1u);

    // While the generator plays, stopping returns 1 and the voice stays. Once it has finished, the
    // same call returns 0 and destroys the voice, yet still reaches the player first, hence the
    // second "stop 1" in the log. The refused kinds left no entry.
    EXPECT_EQ(m_pManager->StopSynth(pVoice, SND_C_ulSynthRolling), 1);
    Log().m_bFinished = true;
    EXPECT_EQ(m_pManager->StopSynth(pVoice, SND_C_ulSynthRolling), 0);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
    EXPECT_EQ(Log().m_Calls,
              (std::vector<std::string>{"rolling " + std::to_string(0.5f), "stop 1", "stop 1"}));
}

// ---- pauses heard ----

namespace {

class SND_PausedVoicesHeard : public snd_heard::HeardFixture {
protected:
    // No flag is set, so the position counts and the multitrack's tracks are placed instead of
    // played flat.
    static _SoundParam InFront()
    {
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = 64;
        stParams.m_stPosition = {1.0f, 0.0f, 0.0f};
        return stParams;
    }
};

constexpr u32 kPauseWave = 400;  // frames: no mix block nor slice is a whole number of them
constexpr u32 kPauseFade = 441;  // the stop fade at 44.1 kHz

}  // namespace

// A voice paused without a fade, mixed on the master bus or written into
// stream buffers of the device (flat, or placed tracks), at several places
// of the mix's blocks, and resumed later or at once: no step larger than the
// sine's own into the pause's silence or out of it. (A placed track's filter
// rings a few hundredths over the sine's own step as the wave rises through
// it, as it does at the voice's start: allowed 5 %.)
TEST_F(SND_PausedVoicesHeard, APauseAndItsResumeAreHeardWithoutAStepMixedOrStreamed)
{
    enum class Way { Mixed, Streamed, StreamedPlaced };
    struct Case {
        const char* m_szName;
        Way m_eWay;
        u32 m_ulPauseStep;   // mix steps heard before the pause
        // Neighbouring step counts in the table put the pause at different points of the wave,
        // because a mix step is not a whole number of its periods. A pause that happened to fall
        // on a zero crossing would hide a missing fade.
        u32 m_ulResumeStep;  // mix steps after it; 0: resumed with it
    };
    const Case cases[] = {
        {"mixed, paused after 20 steps", Way::Mixed, 20, 5},
        {"mixed, paused after 21 steps", Way::Mixed, 21, 5},
        {"mixed, paused after 22 steps", Way::Mixed, 22, 5},
        {"mixed, paused after 23 steps", Way::Mixed, 23, 5},
        {"mixed, paused after 24 steps", Way::Mixed, 24, 5},
        {"mixed, resumed with its pause", Way::Mixed, 22, 0},
        {"mixed, resumed on the step after", Way::Mixed, 22, 1},
        {"streamed, paused after 20 steps", Way::Streamed, 20, 5},
        {"streamed, paused after 21 steps", Way::Streamed, 21, 5},
        {"streamed, paused after 23 steps", Way::Streamed, 23, 5},
        {"streamed, resumed with its pause", Way::Streamed, 22, 0},
        {"streamed placed, paused after 20 steps", Way::StreamedPlaced, 20, 5},
        {"streamed placed, paused after 23 steps", Way::StreamedPlaced, 23, 5},
        {"streamed placed, resumed with its pause", Way::StreamedPlaced, 22, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        // A period of 400 frames is 110.25 Hz. At its peak of 8000 the sine moves by at most about
        // 8000 * 2 * pi / 400 = 126 from one frame to the next, so a cut near the crest stands out
        // clearly. Two seconds outlast every case.
        const std::vector<s16> sine = snd_heard::Sine(44100.0 / kPauseWave, 8000.0, 44100, 2 * 44100);
        u32 ulRes = 0;
        if (c.m_eWay == Way::Mixed) {
            ulRes = AddSample(sine, 44100);
        } else {
            ulRes = AddMultitrack({sine, sine}, c.m_eWay == Way::StreamedPlaced);
            // Flat, the multitrack's mix goes to a stream buffer when it asks.
            m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackHardwareOffset, 1);
        }
        const _SoundParam stParams = c.m_eWay == Way::StreamedPlaced ? InFront() : Params2D();
        std::vector<s16> out = Render(30);  // past the device's first fill
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(snd_heard::Failed(pVoice));
        // Makes sure that the case takes the path its name says: none for the bus, one buffer for
        // the flat multitrack's mix, and one for each of the two placed tracks.
        ASSERT_EQ(pVoice->m_ulHardwareTracks, c.m_eWay == Way::Mixed ? 0u : c.m_eWay == Way::Streamed ? 1u : 2u);
        m_pManager->Update();  // the voice base's pass and the stream buffers' first fill
        const std::vector<s16> before = Render(c.m_ulPauseStep);
        out.insert(out.end(), before.begin(), before.end());
        // The samples are interleaved, so half the vector's size is the frame at which the pause
        // is asked for.
        const size_t ulPausedAt = out.size() / 2;
        m_pManager->PauseVoice(pVoice);
        // The resume comes before any further step is rendered. The loop below counts from 1, so
        // it cannot resume such a case a second time.
        if (!c.m_ulResumeStep)
            m_pManager->ResumeVoice(pVoice);
        for (u32 ulStep = 1; ulStep <= 25; ++ulStep) {
            const std::vector<s16> piece = Render(1);
            out.insert(out.end(), piece.begin(), piece.end());
            if (ulStep == c.m_ulResumeStep)
                m_pManager->ResumeVoice(pVoice);
        }
        // Finds the first frame with sound in either channel. The search stops at the pause, and
        // the assertion after it then fails if nothing was heard.
        size_t first = 0;
        while (first < ulPausedAt && !out[2 * first] && !out[2 * first + 1])
            ++first;
        // Past its start (a placed track's filter rings in there).
        ASSERT_LT(first + 44100 / 20 + 2000, ulPausedAt);
        // The sine's own largest step is taken from the 2000 frames before the pause, five full
        // periods, so the steepest part of the wave is in it. The assertion above keeps this
        // stretch clear of the voice's start.
        const s32 lOwn = DSoundTest::stMeasureStretch(out, ulPausedAt - 2000, ulPausedAt, 0).m_lLargestStep;
        // Guards the measure itself: with a silent or nearly silent voice the comparison below
        // would prove nothing.
        ASSERT_GT(lOwn, 20);
        // One unit covers rounding. For a placed track, an own step of 120 allows 126.
        const s32 lAllowed = c.m_eWay == Way::StreamedPlaced ? lOwn + lOwn / 20 : lOwn + 1;
        EXPECT_LE(DSoundTest::stMeasureStretch(out, first + 44100 / 20, out.size() / 2, lOwn).m_lLargestStep, lAllowed)
            << "the sine's own step " << lOwn;
        // Heard again after the resume.
        EXPECT_GT(DSoundTest::stMeasureStretch(out, out.size() / 2 - 2000, out.size() / 2, 0).m_lLargestStep,
                  lOwn / 2);
        // The voice is released and ten more steps are rendered, so that its last sound is not
        // heard at the start of the next case.
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
    }
}

// A voice paused and resumed at once, then paused again or released the
// moment its first pause's fade has been heard, before any of its rise: the
// second pause's fade, or the release's, falls from the level the voice has
// risen to, never from its full level, mixed or streamed. No step larger than
// the sine's own anywhere, and paused again, it is heard again once resumed.
TEST_F(SND_PausedVoicesHeard, APauseOrAReleaseDuringAResumesRiseFallsFromTheRisingLevel)
{
    enum class Way { Mixed, Streamed };
    struct Case {
        const char* m_szName;
        Way m_eWay;
        bool m_bRelease;  // released instead of paused again
        u32 m_ulSteps;    // mix steps between the first pause and the second
    };
    const Case cases[] = {
        {"mixed, paused again after one step", Way::Mixed, false, 1},
        {"mixed, released after one step", Way::Mixed, true, 1},
        {"streamed, paused again after one step", Way::Streamed, false, 1},
        {"streamed, released after one step", Way::Streamed, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        const std::vector<s16> sine = snd_heard::Sine(44100.0 / kPauseWave, 8000.0, 44100, 2 * 44100);
        u32 ulRes = 0;
        if (c.m_eWay == Way::Mixed) {
            ulRes = AddSample(sine, 44100);
        } else {
            // Flat and asking for a stream buffer, the two tracks are mixed by the player and
            // leave as one stream.
            ulRes = AddMultitrack({sine, sine}, false);
            m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackHardwareOffset, 1);
        }
        const _SoundParam stParams = Params2D();
        std::vector<s16> out = Render(30);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(snd_heard::Failed(pVoice));
        m_pManager->Update();
        const std::vector<s16> before = Render(22);
        out.insert(out.end(), before.begin(), before.end());
        const size_t ulPausedAt = out.size() / 2;
        // Nothing is rendered between the two calls, so the resume is already waiting while the
        // pause's fade is still to be heard. The one step after them ends that fade, and the next
        // pause or release finds the rise at its very beginning.
        m_pManager->PauseVoice(pVoice);
        m_pManager->ResumeVoice(pVoice);
        const std::vector<s16> between = Render(c.m_ulSteps);
        out.insert(out.end(), between.begin(), between.end());
        if (c.m_bRelease)
            m_pManager->ReleaseVoice(pVoice);
        else
            m_pManager->PauseVoice(pVoice);
        // (The device hears the mix some steps after it is made.)
        std::vector<s16> after = Render(20);
        out.insert(out.end(), after.begin(), after.end());
        // Only the voice paused again is resumed. A released one must not be touched, so its
        // output simply ends with the 20 steps above.
        if (!c.m_bRelease) {
            m_pManager->ResumeVoice(pVoice);
            after = Render(20);
            out.insert(out.end(), after.begin(), after.end());
        }
        size_t first = 0;
        while (first < ulPausedAt && !out[2 * first] && !out[2 * first + 1])
            ++first;
        ASSERT_LT(first + 2000, ulPausedAt);
        const s32 lOwn = DSoundTest::stMeasureStretch(out, ulPausedAt - 2000, ulPausedAt, 0).m_lLargestStep;
        ASSERT_GT(lOwn, 20);
        // A fade that began at full level although the voice had barely risen would jump up from
        // near silence and show here as a step far larger than the sine's own.
        EXPECT_LE(DSoundTest::stMeasureStretch(out, first + 44100 / 20, out.size() / 2, lOwn).m_lLargestStep, lOwn + 1)
            << "the sine's own step " << lOwn;
        // The last 2000 frames tell the two endings apart: near silence after a release, and at
        // least half the sine's own step once the voice was resumed.
        const s32 lLast = DSoundTest::stMeasureStretch(out, out.size() / 2 - 2000, out.size() / 2, 0).m_lLargestStep;
        if (c.m_bRelease)
            EXPECT_LE(lLast, 1) << "heard after the release's fade";
        else
            EXPECT_GT(lLast, lOwn / 2) << "not heard again after the resume";
        // The released cases have given their voice back already, so a second release is left out
        // for them.
        if (!c.m_bRelease)
            m_pManager->ReleaseVoice(pVoice);
        Render(10);
    }
}

// The frames under a mixed voice's pause's fade and under its rise are the
// voice's next ones: it goes on after the pause with none lost nor played
// twice beyond the fades, resumed later or at once.
TEST_F(SND_PausedVoicesHeard, AMixedVoiceGoesOnAfterItsPauseWithTheFramesAfterItsFades)
{
    // With 5 the pause lasts a while between its two fades; with 0 the rise follows the fall
    // directly. The number of frames used up must be the same, since a paused voice stands still.
    for (const u32 ulResumeStep : {5u, 0u}) {
        SCOPED_TRACE(ulResumeStep ? "resumed later" : "resumed with its pause");
        // The ramp of steps of 4 the bus keeps exactly, short of its wrap.
        std::vector<s16> ramp(8000);
        // Each value names its own frame: frame j is -16384 + 4 * j, which ends at 15612 for 8000
        // frames. A lost or repeated frame can thus be read straight from the output.
        for (u32 j = 0; j < ramp.size(); ++j)
            ramp[j] = snd_heard::Ramp(j);
        const u32 ulRes = AddSample(ramp, 44100);
        const _SoundParam stParams = Params2D();
        Render(30);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(snd_heard::Failed(pVoice));
        std::vector<s16> out = Render(15);
        m_pManager->PauseVoice(pVoice);
        if (!ulResumeStep)
            m_pManager->ResumeVoice(pVoice);
        for (u32 ulStep = 1; ulStep <= 15; ++ulStep) {
            const std::vector<s16> piece = Render(1);
            out.insert(out.end(), piece.begin(), piece.end());
            if (ulStep == ulResumeStep)
                m_pManager->ResumeVoice(pVoice);
        }
        size_t start = 0;
        // Called just for the place where the ramp begins in the output; the errors it counts are
        // expected here, because of the fades.
        snd_heard::RampErrors(out, 0, &start);
        ASSERT_LT(start, out.size() / 2);
        // The last of the ramp heard as it is before the fade shapes it...
        u32 ulBefore = 0;
        // Counts the frames from the start that are still unchanged. The count is also the index
        // of the first ramp frame that the fade has altered.
        while (start + ulBefore < out.size() / 2 && out[2 * (start + ulBefore)] == snd_heard::Ramp(ulBefore))
            ++ulBefore;
        // ...and the first frame of the run heard as it is after the rise.
        u32 ulAfter = 0;
        // Looks for the first frame after the fade from which 100 frames in a row follow the ramp,
        // as a faded sample may match a ramp value by chance. The bound on f keeps the whole run
        // inside the output.
        for (size_t f = start + ulBefore; f + 100 < out.size() / 2 && !ulAfter; ++f) {
            const s32 lValue = out[2 * f] + 16384;
            // Values off the grid of 4 cannot be ramp frames. Zero is skipped because it is
            // ambiguous: it is the ramp's frame 4096 and also the silence of the pause.
            if (lValue % 4 || out[2 * f] == 0)
                continue;
            // Turns the value back into its frame: -12384 gives 4000 / 4 = frame 1000.
            const u32 j = static_cast<u32>(lValue / 4);
            bool bRun = true;
            for (u32 k = 1; k < 100 && bRun; ++k)
                bRun = out[2 * (f + k)] == snd_heard::Ramp(j + k);
            if (bRun && j > ulBefore)
                ulAfter = j;
        }
        // Two fades of 441 frames use up 882 frames of the ramp, so if the fall begins at frame
        // 600 the voice must be whole again near frame 1482. Frames that ran on during the silence
        // would widen the gap, and repeated ones would narrow it.
        ASSERT_GT(ulAfter, 0u) << "the ramp never goes on";
        // The two fades shape the frames between (their outer frames keep
        // the ramp's own values, so a few of them are counted outside).
        EXPECT_NEAR(static_cast<f64>(ulAfter - ulBefore), 2.0 * kPauseFade, 40.0);
        m_pManager->ReleaseVoice(pVoice);
        Render(10);
    }
}
