#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_dsp.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/snd_engine_voices_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace snd_instance_test;

constexpr u32 kObject = 7;

SndReal Real(f32 f)
{
    SndReal r = 0;
    SND_fn_vFloatToReal(f, &r);
    return r;
}

// What the game's extra callback answers and what it was asked.
struct ExtraGame {
    f32 m_fPitch = 1.0f;
    f32 m_fPan = 64.0f;
    f32 m_fVolume = 1.0f;
    bool m_bAskedPitch = false;
    bool m_bAskedPan = false;
    bool m_bAskedVolume = false;
};
ExtraGame g_stGame;

void Extra(u32, SNDObjectHandle* phEvent, f32* pfPitch, f32* pfPan, f32* pfVolume)
{
    g_stGame.m_bAskedPitch = pfPitch != nullptr;
    g_stGame.m_bAskedPan = pfPan != nullptr;
    g_stGame.m_bAskedVolume = pfVolume != nullptr;
    if (pfPitch)
        *pfPitch = g_stGame.m_fPitch;
    if (pfPan)
        *pfPan = g_stGame.m_fPan;
    if (pfVolume)
        *pfVolume = g_stGame.m_fVolume;
    phEvent->Release();
}

f32 SynthFloat(u32, u32 ulIndex)
{
    return 0.5f + static_cast<f32>(ulIndex);
}

bool SynthFlag(u32, u32 ulIndex)
{
    return ulIndex != 3;
}

class SND_InstanceSteps : public InstancesFixture {
protected:
    void SetUp() override
    {
        InstancesFixture::SetUp();
        g_stGame = {};
        _SND_tdstObjectTypeCallbacks stCallbacks = {};
        stCallbacks.m_pfnExtra = &Extra;
        stCallbacks.m_pfnSynthFloat = &SynthFloat;
        stCallbacks.m_pfnSynthFlag = &SynthFlag;
        m_hExtraType = SND_fn_hAddSoundObjectType(&stCallbacks, nullptr);
    }
    void TearDown() override
    {
        m_hEvent.Release();
        InstancesFixture::TearDown();
    }
    // The block after the extras of an event with the coefficient words.
    _SoundParam Extras(u32 ulType, u32 ulWord12, u32 ulWord16, u32 ulWord20 = 0)
    {
        m_hEvent = Event(ulType, {{12, ulWord12}, {16, ulWord16}, {20, ulWord20}});
        _SoundParam stParams = {};
        stParams.m_rPitch = Real(1.25f);
        stParams.m_rVolume = Real(-10.0f);
        stParams.m_ucPan = 64;
        const SND_st_InstanceParamInput stInput = {kObject, m_hExtraType, &m_hEvent, Real(1.25f), 0};
        SND_fn_vComputeExtraParams(stInput, &stParams);
        return stParams;
    }

    // The last event made, as its faults name it.
    std::string EventId() const
    {
        char sz[16];
        std::snprintf(sz, sizeof sz, " 0x%08x",
                      SND_fn_ulEventWord(&m_EventsWithData.back().m_stBlock, SND_C_ulEventEditorIdOffset));
        return sz;
    }

    SND_tdhObjectType m_hExtraType = SND_C_hNoObjectType;
    SNDObjectHandle m_hEvent;
};

const std::string kPitchBelowZero =
    "The resulting pitch of the Extra_Pitch event callback was below 0. Verify Coefficient A and B of the Extra Pitch "
    "(or Extra All) event";

TEST_F(SND_InstanceSteps, AnExtraPitchScalesTheStartPitchAndABadResultPlaysAtOne)
{
    struct Case {
        f32 m_fGamePitch;
        f32 m_fPitch;
        bool m_bReported;
    };
    for (const Case& c : {Case{1.0f, 1.25f, false}, Case{3.0f, 2.5f, false}, Case{-2.0f, 1.0f, true},
                          Case{-1.0f, 1.0f, true}}) {
        const size_t before = m_Errors.Numbered(8).size();
        g_stGame.m_fPitch = c.m_fGamePitch;
        const _SoundParam st = Extras(SND_E_Event_ExtraPitch, Real(0.5f), Real(0.5f));
        EXPECT_NEAR(SND_fn_fRealToFloat(&st.m_rPitch), c.m_fPitch, 1e-4f) << c.m_fGamePitch;
        const auto errors = m_Errors.Numbered(8);
        ASSERT_EQ(errors.size(), before + (c.m_bReported ? 1u : 0u)) << c.m_fGamePitch;
        if (c.m_bReported) {
            EXPECT_EQ(errors.back().m_Text, kPitchBelowZero + EventId());
            EXPECT_EQ(errors.back().m_ulLevel, SND_C_ulErrorLevelError);
        }
        EXPECT_TRUE(g_stGame.m_bAskedPitch && !g_stGame.m_bAskedPan && !g_stGame.m_bAskedVolume);
    }
}

// The callback is asked at every update of every instance of the event: a
// pitch below 0 is said once for the event, naming it, however many updates
// meet it.
TEST_F(SND_InstanceSteps, AnExtraPitchBelowZeroAtEveryUpdateIsSaidOnceForItsEvent)
{
    g_stGame.m_fPitch = -2.0f;
    const size_t before = m_Errors.Numbered(8).size();
    std::vector<std::string> named;
    for (u32 ulEvent = 0; ulEvent < 2; ++ulEvent) {
        EXPECT_EQ(Extras(SND_E_Event_ExtraPitch, Real(0.5f), Real(0.5f)).m_rPitch, SND_C_rOne);
        named.push_back(kPitchBelowZero + EventId());
        const SND_st_InstanceParamInput stInput = {kObject, m_hExtraType, &m_hEvent, Real(1.25f), 0};
        for (u32 ulUpdate = 0; ulUpdate < 200; ++ulUpdate) {
            _SoundParam stParams = {};
            stParams.m_rPitch = Real(1.25f);
            SND_fn_vComputeExtraParams(stInput, &stParams);
            EXPECT_EQ(stParams.m_rPitch, SND_C_rOne);
        }
    }
    const auto errors = m_Errors.Numbered(8);
    ASSERT_EQ(errors.size(), before + 2);
    EXPECT_EQ(errors[before].m_Text, named[0]);
    EXPECT_EQ(errors[before + 1].m_Text, named[1]);
}

TEST_F(SND_InstanceSteps, AnExtraVolumeOnlyLowersAndStopsAtTheFloor)
{
    struct Case {
        f32 m_fGameVolume;
        f32 m_fVolume;
    };
    // A = 1, B = 0: the game's value is the decibels.
    for (const Case& c : {Case{3.0f, -10.0f}, Case{-6.0f, -16.0f}, Case{-90.0f, -96.0f}, Case{-200.0f, -96.0f}}) {
        g_stGame.m_fVolume = c.m_fGameVolume;
        const _SoundParam st = Extras(SND_E_Event_ExtraVolume, Real(1.0f), 0);
        EXPECT_FLOAT_EQ(SND_fn_fRealToFloat(&st.m_rVolume), c.m_fVolume) << c.m_fGameVolume;
    }
}

TEST_F(SND_InstanceSteps, AnExtraPanIsClampedAndReplacesThePlacement)
{
    for (const auto& [fGamePan, ucPan] : {std::pair{200.0f, u8{128}}, std::pair{-5.0f, u8{0}},
                                          std::pair{30.7f, u8{30}}}) {
        g_stGame.m_fPan = fGamePan;
        const _SoundParam st = Extras(SND_E_Event_ExtraPan, Real(1.0f), 0);
        EXPECT_EQ(st.m_ucPan, ucPan) << fGamePan;
        EXPECT_TRUE(st.m_ulFlags & SND_C_ulParamNoPosition);
    }
}

TEST_F(SND_InstanceSteps, AnExtraAllAsksOnlyForTheQuantitiesItsPairsName)
{
    g_stGame.m_fPitch = 2.0f;
    const u32 ulPitchPair = SND_fn_rtSndRealToSndRealTwin(Real(1.0f), 0);
    const _SoundParam st = Extras(SND_E_Event_ExtraAll, ulPitchPair, 0, 0);
    EXPECT_TRUE(g_stGame.m_bAskedPitch);
    EXPECT_FALSE(g_stGame.m_bAskedPan);
    EXPECT_FALSE(g_stGame.m_bAskedVolume);
    EXPECT_NEAR(SND_fn_fRealToFloat(&st.m_rPitch), 2.5f, 1e-3f);
    EXPECT_EQ(st.m_ucPan, 64);
}

TEST_F(SND_InstanceSteps, TheSynthParametersFollowTheEventsMasks)
{
    const SNDObjectHandle hEvent = Event(SND_E_Event_Play, {{SND_C_ulEventSynthFloatMaskOffset, 0x5},
                                                            {SND_C_ulEventSynthFlagMaskOffset, 0xC}});
    const SND_st_InstanceParamInput stInput = {kObject, m_hExtraType, &hEvent, SND_C_rOne, 0};
    _SoundParam stParams = {};
    SND_fn_vComputeSynthParams(stInput, &stParams);
    const SND_st_GameParameters* pGame = SND_fn_pGetGameParameters();
    EXPECT_FLOAT_EQ(pGame->m_afValues[0], 0.5f);
    EXPECT_FLOAT_EQ(pGame->m_afValues[1], 0.0f);
    EXPECT_FLOAT_EQ(pGame->m_afValues[2], 2.5f);
    // Bit 3 asked and answered false, bit 2 asked and true, bit 0 not asked.
    EXPECT_EQ(pGame->m_ulConditionMask, 0x4u);
}

TEST_F(SND_InstanceSteps, ASynthPlayWithoutItsCallbackFails)
{
    u32 ulResourceBlock = 0;
    const SNDObjectHandle hResource(m_UpperHalf.AddObject(&ulResourceBlock));
    const SNDObjectHandle hEvent =
        Event(SND_E_Event_Play, {{SND_C_ulEventReferenceOffset, hResource.GetId()}, {SND_C_ulEventSynthOffset, 1}});
    struct Case {
        u32 m_ulOperation;
        const char* m_szText;
    };
    for (const Case& c : {Case{SND_C_ulSynthOpImpact, "Invalid Synth Impact Callback."},
                          Case{SND_C_ulSynthOpRolling, "Invalid Synth Rolling Callback."},
                          Case{SND_C_ulSynthOpScraping, "Invalid Synth Scraping Callback."}}) {
        const size_t before = m_Errors.Numbered(8).size();
        SND_st_Instance* pOut = nullptr;
        EXPECT_FALSE(SND_fn_lPlayEventByType(SND_C_lNoRequestKey, kObject, m_hExtraType, hEvent, 0, 0.0f, 0, 0,
                                             c.m_ulOperation, nullptr, &pOut));
        const auto errors = m_Errors.Numbered(8);
        ASSERT_EQ(errors.size(), before + 1);
        EXPECT_EQ(errors.back().m_Text, c.m_szText);
        EXPECT_EQ(Count(), 0u);
    }
    // Ending a rolling contact that does not play succeeds without instance.
    SND_st_Instance* pOut = nullptr;
    EXPECT_TRUE(SND_fn_lPlayEventByType(SND_C_lNoRequestKey, kObject, m_hExtraType, hEvent, 0, 0.0f, 0, 0,
                                        SND_C_ulSynthOpEndRolling, nullptr, &pOut));
    EXPECT_EQ(pOut, nullptr);
}

// The synth events on the synthesizer's voices, with one object type whose
// impact callback strikes as hard as the test says.
class SND_SynthInstances : public snd_resource_test::EngineVoicesFixture {
protected:
    void SetUp() override
    {
        EngineVoicesFixture::SetUp();
        m_hType = SND_fn_hAddSoundObjectType(nullptr, nullptr);
        ASSERT_NE(m_hType, SND_C_hNoObjectType);
        SND_cl_SoundLockGuard lock;
        SND_fn_pGetObjectType(m_hType)->m_apfnSynth[SND_C_ulSynthOpImpact - 1] = &Strike;
        SND_fn_pGetObjectType(m_hType)->m_apfnSynth[SND_C_ulSynthOpRolling - 1] = &Roll;
        s_fStrength = 0.6f;
    }
    // Sound texture 7 rolls the sample of resource kTexture at speed 1.0.
    KovaTools::VuskProject Project() const override
    {
        KovaTools::VuskProject project;
        project.soundTextures = {{7, KovaTools::kVuskResourceKind | kTexture, 0x3F800000, 0}};
        return project;
    }
    static constexpr u32 kTexture = 0x62F;

    // A synth-flagged play event over a synth resource whose two modes ring
    // at 440 and 1320 Hz.
    SNDObjectHandle SynthEvent(u32 ulEditorId)
    {
        constexpr u32 kShift = SND_C_ulDiskTypeWordShift;
        static const SND_st_ResonatorMode s_astModes[2] = {{440.0f, 1.0f, -8.0f}, {1320.0f, 0.5f, -12.0f}};
        KovaTools::SoundResource synth;
        synth.editorId = ulEditorId;
        synth.type = SND_C_ulResourceType9;
        const auto* pModes = reinterpret_cast<const u8*>(s_astModes);
        synth.data.assign(pModes, pModes + sizeof s_astModes);
        synth.words = {{SND_C_ulSynthChannelsOffset + kShift, 1},
                       {SND_C_ulSynthFrequencyOffset + kShift, 44100},
                       {SND_C_ulSynthModeCountOffset + kShift, 2},
                       {SND_C_ulSynthModeScaleOffset + kShift, 0x3E800000}};  // 0.25
        LoadResource(synth);
        return LoadEvent(KovaTools::VuskEvent::Resource(ulEditorId, SND_E_Event_Play, ulEditorId)
                             .Set(SND_C_ulEventPositionedOffset, 0)
                             .Set(SND_C_ulEventSynthOffset, 1));
    }
    s32 Strike(const SNDObjectHandle& hEvent)
    {
        return SND_fn_lSendSoundRequestOnChannel(kObject, m_hType, hEvent, 0, SND_C_ulSynthOpImpact, 0.0f, 0);
    }
    f64 Heard(u32 ulSteps) { return snd_heard::Amplitude(Render(ulSteps), 0, 440.0); }

    // A strength of 0 or less answers that there is nothing to strike.
    static bool Strike(u32, void* pValues)
    {
        static_cast<SND_st_SynthValues*>(pValues)->m_afValues[1] = s_fStrength;
        return s_fStrength > 0.0f;
    }
    static inline f32 s_fStrength = 0.0f;
    // Rolling on texture 7 at full speed.
    static bool Roll(u32, void* pValues)
    {
        f32* pf = static_cast<SND_st_SynthValues*>(pValues)->m_afValues;
        const u32 ulTexture = 7;
        std::memcpy(&pf[1], &ulTexture, sizeof ulTexture);
        pf[2] = 1.0f;
        return true;
    }

    SND_tdhObjectType m_hType = SND_C_hNoObjectType;
};

// An impact gets a voice of the synthesizer: its modes ring out of the
// device, and its instance lasts while they ring.
TEST_F(SND_SynthInstances, AnImpactIsHeardWhileItRings)
{
    const SNDObjectHandle hEvent = SynthEvent(0x621);
    EXPECT_LT(Heard(10), 1.0);
    const s32 lRequest = Strike(hEvent);
    ASSERT_GT(lRequest, 0);
    SND_fn_vSynchroSound();
    // The device plays what was mixed a fifth of a second ago.
    EXPECT_GT(Heard(30), 1000.0);

    u32 ulFrames = 0;
    for (; SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lRequest)) && ulFrames < 1000; ++ulFrames) {
        Render(1);
        SND_fn_vSynchroSound();
    }
    EXPECT_FALSE(SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lRequest)));
    EXPECT_GT(ulFrames, 5u);
    Heard(30);
    EXPECT_LT(Heard(10), 1.0);
}

// A callback that gives nothing to strike starts no voice: the play fails
// and leaves no instance.
TEST_F(SND_SynthInstances, AnImpactWithoutValuesIsNotPlayed)
{
    const SNDObjectHandle hEvent = SynthEvent(0x622);
    s_fStrength = 0.0f;
    EXPECT_EQ(Strike(hEvent), SND_C_lPlayFailed);
    EXPECT_EQ(SND_fn_pGetInstanceList()->GetCount(), 0u);
    SND_fn_vSynchroSound();
    EXPECT_LT(Heard(10), 1.0);
}

// Pausing, resuming and stopping a synth instance reach its voice.
TEST_F(SND_SynthInstances, PauseResumeAndStopReachTheVoice)
{
    const SNDObjectHandle hEvent = SynthEvent(0x623);
    const s32 lRequest = Strike(hEvent);
    ASSERT_GT(lRequest, 0);
    SND_fn_vSynchroSound();
    SND_fn_vPauseSoundObjectWithFade(kObject, m_hType, 0.0f, 0);
    SND_fn_vSynchroSound();
    Heard(30);
    EXPECT_LT(Heard(10), 1.0);
    EXPECT_TRUE(SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lRequest)));

    SND_fn_vResumeSoundObjectWithFade(kObject, m_hType, 0.0f, 0);
    SND_fn_vSynchroSound();
    EXPECT_GT(Heard(30), 1000.0);

    SND_fn_vKillObjectWithFade(kObject, m_hType, 0.0f, 0, nullptr, 0);
    EXPECT_FALSE(SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lRequest)));
    SND_fn_vSynchroSound();
    Heard(30);
    EXPECT_LT(Heard(10), 1.0);
}

// A rolling sound plays its texture through the synthesizer until it is
// ended: then it rings out, its instance goes and the device falls silent.
TEST_F(SND_SynthInstances, ARollingSoundPlaysUntilItIsEnded)
{
    SampleEvent(kTexture, snd_heard::Sine(441.0, 8000.0, 44100, 88200));
    const SNDObjectHandle hEvent = SynthEvent(0x624);
    const auto peak = [](const std::vector<s16>& stereo) {
        s32 lPeak = 0;
        for (s16 s : stereo)
            lPeak = std::max(lPeak, std::abs(static_cast<s32>(s)));
        return lPeak;
    };
    const s32 lRequest =
        SND_fn_lSendSoundRequestOnChannel(kObject, m_hType, hEvent, 0, SND_C_ulSynthOpRolling, 0.0f, 0);
    ASSERT_GT(lRequest, 0);
    for (u32 i = 0; i < 30; ++i) {
        Render(1);
        SND_fn_vSynchroSound();
    }
    EXPECT_GT(peak(Render(10)), 1000);
    EXPECT_TRUE(SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lRequest)));

    // The end acts at once and leaves no instance of its own.
    const u32 ulCount = SND_fn_pGetInstanceList()->GetCount();
    EXPECT_GT(SND_fn_lSendSoundRequestOnChannel(kObject, m_hType, hEvent, 0, SND_C_ulSynthOpEndRolling, 0.0f, 0), 0);
    EXPECT_LE(SND_fn_pGetInstanceList()->GetCount(), ulCount);
    u32 ulFrames = 0;
    for (; SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lRequest)) && ulFrames < 1000; ++ulFrames) {
        Render(1);
        SND_fn_vSynchroSound();
    }
    EXPECT_FALSE(SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lRequest)));
    Render(200);
    EXPECT_EQ(peak(Render(10)), 0);
}

}  // namespace

namespace {

using KovaTools::Bytes;

// Sample events whose data their decoder refuses at its first bytes.
class SND_RefusedVoices : public snd_resource_test::EngineVoicesFixture {
protected:
    void SetUp() override
    {
        EngineVoicesFixture::SetUp();
        m_hType = SND_fn_hAddSoundObjectType(nullptr, nullptr);
        ASSERT_NE(m_hType, SND_C_hNoObjectType);
    }
    // An unpositioned play event over a mono 44.1 kHz sample of the format,
    // mixed in software, of the data bytes.
    SNDObjectHandle EventOver(u32 ulEditorId, u32 ulFormat, const Bytes& data)
    {
        const u32 ulData = 0x30000C00 + ulEditorId;
        Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, data));
        KovaTools::SoundResource sample =
            Mixed(snd_resource_test::HardwareSample(ulEditorId, ulData, static_cast<u32>(data.size())));
        for (auto& word : sample.words)
            if (word.first == 60u)
                word.second = ulFormat;
        LoadResource(sample);
        return LoadEvent(KovaTools::VuskEvent::Resource(ulEditorId, SND_E_Event_Play, ulEditorId)
                             .Set(SND_C_ulEventPositionedOffset, 0));
    }
    SND_tdhObjectType m_hType = SND_C_hNoObjectType;
};

// A voice whose decoder refuses its data has nothing to play: its request
// ends within the next frames, as a voice that played to its end, and the
// voice goes back to the free ones.
TEST_F(SND_RefusedVoices, ARefusedVoiceEndsItsRequest)
{
    Bytes ima(400, 0x11);
    ima[0] = 4;  // a version the decoder does not read
    Bytes imaStereoFlag(400, 0x11);
    imaStereoFlag[0] = 5;
    imaStereoFlag[12] = 1;  // stereo data for a mono voice
    struct Case {
        const char* what;
        u32 format;
        Bytes data;
    };
    const Case cases[] = {
        {"IMA of an old version", SND_C_ulFormatIma, ima},
        {"IMA stereo data", SND_C_ulFormatIma, imaStereoFlag},
        {"ADPCM that is not", SND_C_ulFormatAdpcm, Bytes(400, 0x11)},
        {"Ogg that is not", SND_C_ulFormatOggVorbis, Bytes(400, 0x11)},
    };
    u32 ulEditorId = 0x660;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SNDObjectHandle hEvent = EventOver(++ulEditorId, c.format, c.data);
        const s32 lRequest = SND_fn_lSendSoundRequest(1, m_hType, hEvent, 0, 0.0f, 0, SND_C_ulAllTracks);
        ASSERT_GT(lRequest, 0);
        // A second of frames.
        for (u32 ulFrame = 0; ulFrame < 100; ++ulFrame) {
            snd_object_test::g_ullNow += 10;
            SND_fn_vSynchroSound();
            Render(1);
        }
        EXPECT_FALSE(SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lRequest)));
        EXPECT_EQ(SND_fn_pGetInstanceList()->GetCount(), 0u);
        EXPECT_EQ(FreeRecords(), SND_C_ulResVoiceCount);
    }
}

}  // namespace
