#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_engine.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_timers.h"
#include "ExternLibs/Vusk/snd_engine_voices_fixture.h"

#include "platform/dsound/dsound.h"
#include "platform/win32/win32_process.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace snd_instance_test;

TEST(SND_EngineVersion, TheEngineIs28_0_0)
{
    u32 ulMajor = 1, ulMinor = 1, ulPatch = 1;
    SND_fn_bGetEngineVersion(&ulMajor, &ulMinor, &ulPatch);
    EXPECT_EQ(ulMajor, 28u);
    EXPECT_EQ(ulMinor, 0u);
    EXPECT_EQ(ulPatch, 0u);
}

TEST(SND_EngineVersion, AVersionStringIsReadUpToItsDots)
{
    struct Case {
        const char* m_szVersion;
        u32 m_aulExpected[3];
        bool m_bReported;
    };
    const Case cases[] = {
        {"1.2", {1, 0, 0}, false},
        {"3.4.5", {3, 4, 5}, false},
        {"7", {0, 0, 0}, false},
        // Sixteen characters at most: the patch loses its tail.
        {"12.34.56789012345678", {12, 34, 567890123}, false},
        {"M1.2.3", {0, 2, 3}, true},
        // Held at a number's range, not cut to the low bits (1) nor wrapped.
        {"4294967297.2.3", {0xFFFFFFFF, 2, 3}, false},
        {"-1.2.3", {0, 2, 3}, false},
    };
    for (const Case& c : cases) {
        snd_fake::SoundErrors errors;
        u32 aul[3] = {9, 9, 9};
        SND_fn_bParseVersion(&aul[0], &aul[1], &aul[2], c.m_szVersion);
        EXPECT_EQ(aul[0], c.m_aulExpected[0]) << c.m_szVersion;
        EXPECT_EQ(aul[1], c.m_aulExpected[1]) << c.m_szVersion;
        EXPECT_EQ(aul[2], c.m_aulExpected[2]) << c.m_szVersion;
        const auto reported = errors.Numbered(8);
        ASSERT_EQ(reported.size(), c.m_bReported ? 1u : 0u) << c.m_szVersion;
        if (c.m_bReported) {
            EXPECT_EQ(reported[0].m_Text, "Sound engine version cannot begin with the character 'M'.");
        }
    }
}

class SND_SoundEngine : public InstancesFixture {
protected:
    void SetUp() override
    {
        InstancesFixture::SetUp();
        SND_fn_vKillAllObjectTypes();
        SND_fn_vFreeObjectTypes();
        SND_fn_vSetSoundEngineStarted(false);
        m_stInit.m_szSoftDirectory = m_Folder.Path().c_str();
        DS_st_Machine stMachine;
        stMachine.m_eKind = DS_te_DeviceKind::Loopback;
        DS_fn_vSetMachine(stMachine);
    }
    void TearDown() override
    {
        SND_fn_vDesInitSoundEngine();
        SND_fn_vFreeProjectSettings();
        SND_fn_vDesInitSndToc();
        InstancesFixture::TearDown();
    }
    void Start()
    {
        // The resource layer starts the mixer on the loopback device.
        EXPECT_TRUE(SND_fn_bInitSoundEngine(&m_stInit));
        ASSERT_TRUE(SND_fn_bIsSoundEngineStarted());
        SND_fn_vSetProjectInitialized();
    }

    snd_fake::TemporaryFolder m_Folder;
    SND_st_SoundEngineInit m_stInit = {};
};

TEST_F(SND_SoundEngine, AStopAfterAStartLeavesNothingAndASecondStopDoesNothing)
{
    Start();
    EXPECT_TRUE(SND_fn_bObjectTypeExists(SND_C_hDefaultObjectType));
    EXPECT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 1);
    SND_fn_vChangeVolumeObject(7, 1, -6.0f);
    const u32 ulRequest = Linked(Event(SND_E_Event_Play), 7)->m_ulRequestId;
    ASSERT_TRUE(SND_fn_bFindInstanceByRequest(ulRequest));

    SND_fn_vDesInitSoundEngine();
    EXPECT_FALSE(SND_fn_bIsSoundEngineStarted());
    EXPECT_EQ(Count(), 0u);
    EXPECT_FALSE(SND_fn_bObjectTypeExists(SND_C_hDefaultObjectType));
    EXPECT_FALSE(SND_fn_bObjectTypeExists(1));
    EXPECT_EQ(SND_fn_ulGetSoundObjectCount(), 0u);
    SND_fn_vDesInitSoundEngine();
    EXPECT_FALSE(SND_fn_bIsSoundEngineStarted());

    // The next start hands out the default type again, then 1.
    Start();
    EXPECT_TRUE(SND_fn_bObjectTypeExists(SND_C_hDefaultObjectType));
    EXPECT_EQ(SND_fn_hAddSoundObjectType(nullptr, nullptr), 1);
}

TEST_F(SND_SoundEngine, TheStartRefusesToRunWithoutItsLocks)
{
    SND_fn_vDesInitThreadSnd();
    W32_fn_vFailNextSyncCreations(2);
    EXPECT_FALSE(SND_fn_bInitSoundEngine(&m_stInit));
    EXPECT_FALSE(SND_fn_bIsSoundEngineStarted());
    EXPECT_FALSE(SND_fn_bObjectTypeExists(SND_C_hDefaultObjectType));
    SND_fn_vDesInitThreadSnd();
}

u32 g_ulPositionReads = 0;
void CountedPosition(u32, _SND_tdstVectorFloat* pOut)
{
    ++g_ulPositionReads;
    *pOut = {1.0f, 2.0f, 3.0f};
}

TEST_F(SND_SoundEngine, AFrameReadsEachFollowedObjectOnceAndEndsTheVoicesThatEnded)
{
    Start();
    _SND_tdstObjectTypeCallbacks stCallbacks = {};
    stCallbacks.m_pfnPosition = &CountedPosition;
    m_hType = SND_fn_hAddSoundObjectType(&stCallbacks, nullptr);
    const SNDObjectHandle hFollowing = Event(SND_E_Event_Play, {{52, 1}, {SND_C_ulEventPositionedOffset, 1}});
    for (u32 ulObject : {1u, 2u, 1u, 2u, 1u})
        Linked(hFollowing, ulObject);
    g_ulPositionReads = 0;
    SND_fn_vSynchroSound();
    EXPECT_EQ(g_ulPositionReads, 2u);
    // Made straight into the list, their voices never started: every update
    // ended.
    EXPECT_EQ(Count(), 0u);
}

void ReenteringPosition(SND_tdhMicro, _SND_tdstVectorFloat* pOut)
{
    static u32 s_ulDepth = 0;
    *pOut = {};
    if (s_ulDepth++ == 0)
        SND_fn_vSynchroSound();
    --s_ulDepth;
}

TEST_F(SND_SoundEngine, AnUpdateEnteredAgainUnderTheLockIsReportedAndGoesOn)
{
    Start();
    ASSERT_NE(SND_fn_hAddMicro(), SND_fn_hNoMicro());
    SND_st_MicroCallbacks stCallbacks = {};
    stCallbacks.m_pfnPosition = &ReenteringPosition;
    SND_fn_vSetObjectCallbacks(&stCallbacks);
    Linked(Event(SND_E_Event_Play), 7);
    SND_fn_vSynchroSound();
    const auto errors = m_Errors.Numbered(3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].m_Text, "");
    EXPECT_EQ(Count(), 0u);
    // The next frame is a plain one again.
    SND_fn_vSetObjectCallbacks(nullptr);
    SND_fn_vSynchroSound();
    EXPECT_EQ(m_Errors.Numbered(3).size(), 1u);
}

u32 g_ulLockDepthInCallback = 99;
void NotificationCallBack(u32, const void*)
{
    g_ulLockDepthInCallback = SND_fn_ulGetSoundLockDepth();
}

TEST_F(SND_SoundEngine, NotificationsAreDeliveredOnceTheFrameReleasedTheLock)
{
    Start();
    constexpr s32 kKey = 4;
    SND_fn_vSetNotificationCallBack(SND_E_NotifyResources, kKey, &NotificationCallBack);
    // As the voices queue one during the frame.
    sndCMap* pMap = SND_fn_pGetResourceNotificationMap();
    sndCMapNode* pNode = pMap->Find(static_cast<u32>(kKey));
    ASSERT_NE(pNode, pMap->GetHead());
    auto* pArray = static_cast<SND_st_ResourceNotificationArray*>(pNode->m_pValue);
    ASSERT_TRUE(pArray->Resize(1));
    (*pArray)[0] = {1, 2, 3, 4, 5, 0xFFFFFFFFu};
    g_ulLockDepthInCallback = 99;
    SND_fn_vSynchroSound();
    EXPECT_EQ(g_ulLockDepthInCallback, 0u);
}

}  // namespace

namespace {

using snd_resource_test::HardwareSample;

u32 g_ulVoicePositionReads = 0;
void CountedVoicePosition(u32, _SND_tdstVectorFloat* pOut)
{
    ++g_ulVoicePositionReads;
    *pOut = {};
}

// The engine's instances on real resource voices, with one object type
// whose position callback counts its calls.
class SND_SoundEngineVoices : public snd_resource_test::EngineVoicesFixture {
protected:
    void SetUp() override
    {
        EngineVoicesFixture::SetUp();
        _SND_tdstObjectTypeCallbacks stCallbacks = {};
        stCallbacks.m_pfnPosition = &CountedVoicePosition;
        m_hType = SND_fn_hAddSoundObjectType(&stCallbacks, nullptr);
        ASSERT_NE(m_hType, SND_C_hNoObjectType);
    }

    s32 Send(const SNDObjectHandle& hEvent, u32 ulObject, f32 fFadeIn = 0.0f)
    {
        return SND_fn_lSendSoundRequest(ulObject, m_hType, hEvent, 0, fFadeIn, 0, SND_C_ulAllTracks);
    }
    static f32 PeakOf(const std::vector<s16>& stereo)
    {
        s32 lPeak = 0;
        for (s16 s : stereo)
            lPeak = std::max(lPeak, std::abs(static_cast<s32>(s)));
        return static_cast<f32>(lPeak);
    }

    SND_tdhObjectType m_hType = SND_C_hNoObjectType;
};

// A play request becomes a voice the listener hears: the frames come out of
// the loopback device as the sample holds them, nothing lost or doubled.
TEST_F(SND_SoundEngineVoices, APlayedResourceEventIsHeardAsItsSample)
{
    constexpr u32 kLength = 11025;
    std::vector<s16> ramp(kLength);
    for (u32 i = 0; i < kLength; ++i)
        ramp[i] = snd_heard::Ramp(i);
    const SNDObjectHandle hEvent = SampleEvent(0x601, ramp);
    EXPECT_EQ(PeakOf(Render(10)), 0.0f);

    const s32 lRequest = Send(hEvent, 1);
    ASSERT_GT(lRequest, 0);
    SND_fn_vSynchroSound();
    size_t start = 0;
    EXPECT_EQ(snd_heard::RampErrors(Render(60), kLength, &start), 0u);
}

// The fade-in's clock starts with the sound, not with the request: while the
// voice answers 0.0 s the timer stays paused however long the frames take.
TEST_F(SND_SoundEngineVoices, AFadeInWaitsForItsVoiceToStart)
{
    const SNDObjectHandle hEvent = SampleEvent(0x611, snd_heard::Sine(441.0, 8000.0, 44100, 88200));
    const s32 lRequest = Send(hEvent, 1, 1.0f);
    ASSERT_GT(lRequest, 0);
    SND_st_Instance* pInstance = SND_st_Instance::FindByRequest(static_cast<u32>(lRequest));
    ASSERT_NE(pInstance, nullptr);
    ASSERT_NE(pInstance->m_hFadeInTimer, SND_fn_hNoTimer());
    EXPECT_EQ(pInstance->m_ulFadeInWaiting, 1u);

    // Two seconds pass before the first frame; the voice still reads 0.0
    // when the frame asks it, and only the mixer's step of that frame feeds
    // it.
    snd_object_test::g_ullNow += 2000;
    SND_fn_vSynchroSound();
    EXPECT_EQ(pInstance->m_ulFadeInWaiting, 1u);
    EXPECT_EQ(SND_fn_rGetCurrentTime(pInstance->m_hFadeInTimer), 0);
    ASSERT_GT(SND_fn_fGetResourceVoiceTime(pInstance->m_lVoice), 0.0f);

    SND_fn_vSynchroSound();
    EXPECT_EQ(pInstance->m_ulFadeInWaiting, 0u);
    snd_object_test::g_ullNow += 500;
    EXPECT_EQ(SND_fn_rGetCurrentTime(pInstance->m_hFadeInTimer), SND_fn_rConvertFloatTimeToRealTime(0.5f));
    // Half-way through the fade the sine is heard below its level; once the
    // fade is over, at its level.
    SND_fn_vSynchroSound();
    const f64 dHalf = snd_heard::Amplitude(Render(10), 0, 441.0);
    snd_object_test::g_ullNow += 1000;
    SND_fn_vSynchroSound();
    EXPECT_EQ(pInstance->m_hFadeInTimer, SND_fn_hNoTimer());
    const f64 dFull = snd_heard::Amplitude(Render(10), 0, 441.0);
    EXPECT_GT(dFull, 7500.0);
    EXPECT_GT(dHalf, 100.0);
    EXPECT_LT(dHalf, 0.8 * dFull);
}

// The resource's volume offset and the object type's volume lower a voice
// once, at its start and in every frame after it: a voice that does not
// follow its object keeps its start's block.
TEST_F(SND_SoundEngineVoices, AVoiceKeepsItsLevelFromFrameToFrame)
{
    // -6 dB of the resource, -6 dB of the type: -12 dB, 8000 -> 2009.
    const SNDObjectHandle hEvent =
        SampleEvent(0x641, snd_heard::Sine(441.0, 8000.0, 44100, 88200), -6 * SND_C_rOne);
    SND_fn_vChangeVolumeObjectType(m_hType, -6.0f);
    const s32 lRequest = Send(hEvent, 1);
    ASSERT_GT(lRequest, 0);
    SND_fn_vSynchroSound();
    Render(5);
    const f64 dStart = snd_heard::Amplitude(Render(10), 0, 441.0);
    EXPECT_NEAR(dStart, 2009.0, 60.0);
    for (u32 ulFrame = 0; ulFrame < 3; ++ulFrame) {
        SND_fn_vSynchroSound();
        Render(2);
    }
    EXPECT_NEAR(snd_heard::Amplitude(Render(10), 0, 441.0), dStart, 30.0);
    // The type's volume moves the playing voice.
    SND_fn_vChangeVolumeObjectType(m_hType, 0.0f);
    SND_fn_vSynchroSound();
    Render(5);
    EXPECT_NEAR(snd_heard::Amplitude(Render(10), 0, 441.0), 4009.0, 100.0);
}

// A voice that played to its end answers 0 to its update: the frame ends its
// instance and the request stops playing. Its track plays on a stream buffer,
// which ends once a lap of its 200 ms ring of silence follows the sound.
TEST_F(SND_SoundEngineVoices, AVoiceThatEndedEndsItsInstance)
{
    const SNDObjectHandle hEvent = SampleEvent(0x621, snd_heard::Sine(441.0, 8000.0, 44100, 2205));
    const s32 lRequest = Send(hEvent, 1);
    ASSERT_GT(lRequest, 0);
    SND_fn_vSynchroSound();
    EXPECT_TRUE(SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lRequest)));
    EXPECT_GT(PeakOf(Render(30)), 0.0f);
    SND_fn_vSynchroSound();
    EXPECT_FALSE(SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lRequest)));
    EXPECT_EQ(SND_fn_pGetInstanceList()->GetCount(), 0u);
    EXPECT_EQ(FreeRecords(), SND_C_ulResVoiceCount);
}

// Four playing voices on two objects: each frame asks the position of each
// object once, and every voice goes on playing.
TEST_F(SND_SoundEngineVoices, InstancesOfOneObjectShareOneParameterComputation)
{
    SampleEvent(0x631, snd_heard::Sine(441.0, 2000.0, 44100, 44100));
    // Word 52: the voices follow their objects (unplaced: no microphone
    // needed), so every frame asks.
    const SNDObjectHandle hFollowing = LoadEvent(KovaTools::VuskEvent::Resource(0x632, SND_E_Event_Play, 0x631)
                                                     .Set(52, 1)
                                                     .Set(SND_C_ulEventPositionedOffset, 0));
    std::vector<u32> requests;
    // Four: the fixture's mixer has four audible voices.
    for (u32 ulObject : {1u, 2u, 1u, 1u}) {
        const s32 lRequest = Send(hFollowing, ulObject);
        ASSERT_GT(lRequest, 0);
        requests.push_back(static_cast<u32>(lRequest));
    }
    Render(2);
    for (u32 ulFrame = 1; ulFrame <= 3; ++ulFrame) {
        g_ulVoicePositionReads = 0;
        SND_fn_vSynchroSound();
        EXPECT_EQ(g_ulVoicePositionReads, 2u) << "frame " << ulFrame;
        Render(2);
    }
    for (u32 ulRequest : requests) {
        const SND_st_Instance* pInstance = SND_st_Instance::FindByRequest(ulRequest);
        ASSERT_NE(pInstance, nullptr) << ulRequest;
        EXPECT_GT(SND_fn_fGetResourceVoiceTime(pInstance->m_lVoice), 0.0f) << ulRequest;
    }
}

}  // namespace
