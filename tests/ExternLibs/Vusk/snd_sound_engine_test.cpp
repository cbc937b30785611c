#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_engine.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/snd_event_instances_fixture.h"

#include "platform/dsound/dsound.h"
#include "platform/win32/win32_process.h"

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
    sndCMap* pMap = SND_fn_pGetOwnResourceNotificationMap();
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
