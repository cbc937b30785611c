/*
 * Checks how the mixer manager starts, stops and drives its renderer, using the fixture's
 * recording renderer. Most tests set a configuration hook if they need one, call Start, and then
 * compare the manager's answers or the ordered list of renderer events. The manager comes from
 * SND_fn_pGetToolManager and is stopped, not destroyed, between tests, so several tests look at
 * what a failed start or a stop leaves behind for the next one.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_pitch_tool.h"
#include "ExternLibs/Vusk/snd_tool_manager_fixture.h"
#include "trov/filesystem/fs_test_support.h"

#include <algorithm>
#include <thread>

using namespace snd_manager_test;

using SND_ToolManagerStart = ManagerFixture;

TEST_F(SND_ToolManagerStart, BuildsTheMasterGraphIntoTheRendererAndRefusesASecondStart)
{
    RecordingRenderer* pRenderer = nullptr;
    ASSERT_EQ(Start(&pRenderer), 0);
    EXPECT_TRUE(m_pManager->IsInitialised());
    CResamplerTool* pOutput = m_pManager->GetMasterOutput();
    ASSERT_NE(pOutput, nullptr);
    EXPECT_EQ(pRenderer->GetInput(), pOutput);
    EXPECT_EQ(pOutput->GetInput(), m_pManager->GetMasterBus());
    EXPECT_EQ(m_pManager->GetRendererPort(), 5);

    // The second start must change nothing: the same output, renderer and connection are checked
    // again below.
    EXPECT_EQ(m_pManager->Init(kStereo44, nullptr), -1);
    EXPECT_TRUE(m_pManager->IsInitialised());
    EXPECT_EQ(m_pManager->GetMasterOutput(), pOutput);
    EXPECT_EQ(m_pManager->GetRenderer(), pRenderer);
    EXPECT_EQ(pRenderer->GetInput(), pOutput);
}

TEST_F(SND_ToolManagerStart, AFailedPrivateEffectRegistrationAnswersMinusOneAndLeavesTheToolLockFree)
{
    // The private effects already registered make their registration fail.
    SND_st_PrivateEffectIds stIds = {};
    ASSERT_EQ(SND_fn_lRegisterPrivateEffects(&stIds), SND_C_lEffectOk);
    EXPECT_EQ(m_pManager->Init(kStereo44, nullptr), -1);
    EXPECT_FALSE(m_pManager->IsInitialised());
    EXPECT_EQ(m_pManager->GetRenderer(), nullptr);
    // The lock has to be tried from another thread, because the depth is counted for the thread
    // that asks. If Init had kept the lock, this thread would wait in the enter call and join
    // would not return. A depth of 1 is its own entry alone, and 99 shows whether the value was
    // written at all.
    u32 ulDepthThere = 99;
    std::thread other([&] {
        EnterCriticalSectionTool_();
        ulDepthThere = SND_fn_ulGetToolLockDepth();
        QuitCriticalSectionTool();
    });
    other.join();
    EXPECT_EQ(ulDepthThere, 1u);
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), 0u);
    // The registration outlives the test, and leaving it in place would make the next Init fail in
    // the same way.
    SND_fn_lUnregisterPrivateEffects(&stIds);
}

TEST_F(SND_ToolManagerStart, ARendererWithoutVoicesIsReported)
{
    // Must exist before Start, since the message is logged during the start.
    kova_test::LogCapture log;
    m_pConfigure = [](RecordingRenderer* p) { p->m_ulVoices = 0; };
    Start();
    EXPECT_EQ(log.CountContaining("Sound error 8"), 1u);
    EXPECT_EQ(log.CountContaining("Number of voices is set to \"0\" in your .ini file!"), 1u);
}

TEST_F(SND_ToolManagerStart, TheSpeakerLayoutFollowsTheRenderersConfiguration)
{
    struct Case {
        u32 m_ulRendererMode;
        u32 m_ulMode;
        u32 m_ulPositionFormat;
    };
    // Only renderer mode 3 is taken over, with position format 2. Modes 1, 2 and 4 all end as mode
    // 1 with position format 0.
    for (const Case& c : {Case{3, 3, 2}, Case{1, 1, 0}, Case{2, 1, 0}, Case{4, 1, 0}}) {
        static u32 s_ulMode;
        // Assigned separately because the initialiser of a static runs only once, while the value
        // must change on every pass. It is static so that the lambda can read it without a
        // capture.
        s_ulMode = c.m_ulRendererMode;
        m_pConfigure = [](RecordingRenderer* p) { p->m_ulSpeakerMode = s_ulMode; };
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(m_pManager->GetSpeakerMode(), c.m_ulMode) << c.m_ulRendererMode;
        EXPECT_EQ(m_pManager->GetPositionFormat(), c.m_ulPositionFormat) << c.m_ulRendererMode;
        // Without this stop the next pass would be refused, as Init answers -1 while the manager
        // is running.
        m_pManager->Uninit();
    }
}

TEST_F(SND_ToolManagerStart, StopDisconnectsTheMasterOutputBeforeTheRendererGoesAndAStartAfterItStartsAgain)
{
    ASSERT_EQ(Start(), 0);
    m_pManager->Uninit();
    EXPECT_FALSE(m_pManager->IsInitialised());
    EXPECT_EQ(m_pManager->GetRenderer(), nullptr);
    EXPECT_EQ(m_pManager->GetMasterBus(), nullptr);
    // The order is the point: the disconnect has to reach a renderer that still exists.
    const std::vector<std::string> expected = {"disconnect 5", "destroyed"};
    EXPECT_EQ(RecordingRenderer::Events(), expected);

    RecordingRenderer* pSecond = nullptr;
    ASSERT_EQ(Start(&pSecond), 0);
    EXPECT_EQ(pSecond->GetInput(), m_pManager->GetMasterOutput());
}

TEST_F(SND_ToolManagerStart, OperationsOfAStoppedManagerAnswerTheirStoppedValues)
{
    EXPECT_FLOAT_EQ(m_pManager->GetVoiceTime(nullptr), -65536.0f);
    EXPECT_EQ(m_pManager->IsEaxSupported(), 0u);
    EXPECT_EQ(m_pManager->QueryRenderer(7), 0);
    m_pManager->Update();
    EXPECT_TRUE(RecordingRenderer::Events().empty());
}

TEST_F(SND_ToolManagerStart, TheFrameUpdateRunsTheVoiceBudgetThenTheRenderersUpdate)
{
    // A voice with a hardware track waits in the voice base: the budget pass
    // starts it (its stream buffer), then the renderer updates.
    m_pConfigure = [](RecordingRenderer* p) { p->m_lHardware = 1; };
    ASSERT_EQ(Start(), 0);
    const u32 ulRes = AddMultitrack({{1, 0}}, true);
    const _SoundParam stParams = Params3D();
    SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    // Playing alone creates no stream buffer. The voice waits until Update gives it one.
    EXPECT_TRUE(RecordingRenderer::Events().empty());
    m_pManager->Update();
    const std::vector<std::string> expected = {"stream buffer 0", "update"};
    EXPECT_EQ(RecordingRenderer::Events(), expected);
}

TEST_F(SND_ToolManagerStart, ASpeakerConfigurationResizesTheVoiceBaseAndListenersReachTheRenderer)
{
    RecordingRenderer* pRenderer = nullptr;
    ASSERT_EQ(Start(&pRenderer), 0);
    EXPECT_EQ(m_pManager->GetVoiceBase().m_ulCapacity, 16u);
    // Changed after the start, so a capacity of 24 proves that the renderer is asked for its
    // voices again.
    pRenderer->m_ulVoices = 24;
    EXPECT_EQ(m_pManager->SetSpeakerConfiguration(3), 0u);
    EXPECT_EQ(m_pManager->GetVoiceBase().m_ulCapacity, 24u);
    EXPECT_EQ(m_pManager->SetSpeakerConfiguration(1), 1u);

    const SND_st_MicrophoneData stListener = {};
    m_pManager->ActivateListener(&stListener);
    m_pManager->SetListener(&stListener);
    m_pManager->DeactivateListener();
    const std::vector<std::string> expected = {"activate listener", "listener", "deactivate listener"};
    EXPECT_EQ(RecordingRenderer::Events(), expected);
}

TEST_F(SND_ToolManagerStart, AStartThatFailsAfterTheRegistrationCanBeTriedAgain)
{
    m_pConfigure = [](RecordingRenderer* p) { p->m_bRefuseInput = true; };
    EXPECT_EQ(Start(), -1);
    EXPECT_FALSE(m_pManager->IsInitialised());
    EXPECT_EQ(m_pManager->GetRenderer(), nullptr);
    // There is no "disconnect 5" here because the connection was refused, so there was nothing to
    // undo before the renderer went.
    EXPECT_EQ(RecordingRenderer::Events(), (std::vector<std::string>{"destroyed"}));

    m_pConfigure = nullptr;
    // Success shows that the failed start took back its private effect registration; a leftover
    // one would make this answer -1.
    EXPECT_EQ(Start(), 0);
}
