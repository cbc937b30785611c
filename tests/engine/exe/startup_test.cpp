// The start-up, main-loop and shut-down orders, followed through the shell's
// step hook. Calls into subsystems that cannot do their work here
// (no data loaded, no device) answer their failure values; the hook replaces a few
// answers to reach the later steps.
#include "engine/exe/eng_core_library.h"
#include "engine/exe/eng_window.h"
#include "engine/exe/eng_engine_modules.h"
#include "engine/foundation/eng_engine.h"
#include "engine/exe/gdrv_graphics_modules.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/world/eng_state.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/core/trov_blockpool.h"
#include "trov/core/trov_console_net.h"
#include "trov/init/trov_init.h"
#include "platform/d3d9/d3d9_machine.h"
#include "platform/win32/win32_dialog.h"
#include "shell_test_support.h"

#include <set>

namespace {

using StepList = std::vector<std::string>;

const StepList kStartToEngine = {
    "SetCurrentDirectory", "Trov settings", "Trov::Init", "Trov::BlockPool", "ENG_fn_vInitBase", "AI_fn_vInitAI",
    "AI_fn_lFindAIDll",    "ENG_fn_bInitEngine",
};
const StepList kStartToWindow = {
    "GDRV_fn_vInitGraphicsLoaders",
    "ENG_fn_bOpenBigFile",
    "BIG_fn_vLoadPositionTableAtStart",
    "ENG_fn_vLoadLocalizedText",
    "ENG_fn_vLoadEngineState",
    "SEQ_fn_vEmptyTimelineReferenceTable",
    "NAV_fn_vResetPathQueue",
    "RegisterClassEx",
    "CreateWindowEx",
    "GDRV_fn_bInitGraphicsDevice",
};
const StepList kStartAfterDevice = {
    "REN_fn_pstCreateViewport",   "ENG_fn_bStartSoundAndMovieAudio", "SHC_fn_vCompileStartupShaders",
    "ENG_fn_vStartLoadingScreen", "ENG_fn_bApplyOption",             "PFX_fn_vCompileHdrShaders",
};
const StepList kInitialMap = {
    "GDRV_fn_vInitGraphicsManagers", "ENG_fn_bLoadInitialMap",    "ENV_fn_vSetStreamedTextures",
    "LOA_fn_vNextLoadTracker",       "LOA_fn_vStartTracking",     "LOA_cl_Loader::bLoadIndex",
    "LOA_fn_vWaitForAllLoads",       "MessageBox",                "ENG_fn_vStopLoadingScreen",
};
const StepList kShutDown = {
    "ENG_fn_vResetEngine",          "GDRV_fn_vCloseGraphics", "BIG_fn_vFreePositionTable",
    "ENG_fn_vCloseEngine",          "AI_fn_vCloseAI",         "GDRV_fn_vCloseGraphicsDevice",
    "ENG_fn_vCloseBase",            "Trov::BlockPool delete", "Trov::Shutdown",
};
// Steps the shell takes only when what they act on exists (the sequence
// manager, the engine state, a world, a viewport, the input manager, an HDR
// driver). Which exist depends on the data a run loads, so the orders are
// compared without them and they are checked on their own.
const std::set<std::string> kConditional = {
    "SEQ_fn_vReinit",       "LOA_fn_bAcquireKey",           "WOR_fn_vFreeWorld",         "REN_fn_vFreeViewport",
    "WOR_fn_vForgetViewport",
    "INP_fn_vStopVibration", "GDRV_fn_ucAcquireRenderTarget", "GDRV_fn_bShareDepthBuffer",
};

StepList Join(std::initializer_list<StepList> parts)
{
    StepList all;
    for (const StepList& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class ENG_StartUp : public ENG_cl_ShellTest {
protected:
    StepList Fixed()
    {
        StepList out;
        for (const std::string& step : Steps().m_oSteps)
            if (!kConditional.count(step))
                out.push_back(step);
        return out;
    }
    void SetUp() override
    {
        ENG_cl_ShellTest::SetUp();
        // Tests run side by side: the console server takes any free port.
        Trov::GetConsoleServerSettings().usPort = 0;
        D3D9_fn_vResetMachine();
    }
    void TearDown() override
    {
        D3D9_fn_vResetMachine();
        ENG_cl_ShellTest::TearDown();
    }
    // The program as WinMain runs it, without the single-instance and parental steps.
    void Run(const char* szCommandLine = "")
    {
        ENG_st_Application app = {};
        ENG_g_pstApplication = &app;
        ENG_fn_vRunApplication(nullptr, szCommandLine);
        // The shell leaves its window to the end of the process; tests close it.
        if (app.m_hWnd)
            DestroyWindow(app.m_hWnd);
        ENG_g_pstApplication = nullptr;
    }
};

}  // namespace

TEST_F(ENG_StartUp, RefusedGraphicsDeviceEndsStartUpAndShutDownRunsInFull)
{
    D3D9_fn_rstGetMachine().m_hCreateDeviceResult = D3DERR_NOTAVAILABLE;
    // What the core library steps left for the engine base to find.
    u32 ulUsers = 0;
    u32 ulPageSize = 0;
    Steps().m_oOnStep = [&](const std::string& step) {
        if (step == "ENG_fn_vInitBase") {
            ulUsers = Trov::GetLibraryUserCount();
            ulPageSize = ENG_fn_poGetBlockPool() ? ENG_fn_poGetBlockPool()->PageSize() : 0;
        }
    };
    Run();
    EXPECT_EQ(ulUsers, 1u);
    EXPECT_EQ(ulPageSize, 16532u);
    EXPECT_EQ(Trov::GetAsynchSettings().ulGenericBaseCount, 16u);
    EXPECT_EQ(Trov::GetAsynchSettings().stDevice.ulMBufCount, 64u);
    EXPECT_EQ(Trov::GetLibraryUserCount(), 0u);
    EXPECT_EQ(ENG_fn_poGetBlockPool(), nullptr);
    EXPECT_EQ(Fixed(), Join({kStartToEngine, kStartToWindow, kShutDown}));
    EXPECT_TRUE(m_oPlatform.m_oBoxes.empty());
    EXPECT_EQ(GDRV_fn_poGetDriver(), nullptr);
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}

TEST_F(ENG_StartUp, FailedEngineInitialisationEndsStartUp)
{
    Steps().m_oAnswers["ENG_fn_bInitEngine"] = {0};
    Run();
    EXPECT_EQ(Fixed(), Join({kStartToEngine, kShutDown}));
}

TEST_F(ENG_StartUp, MissingBigFileEndsSilentlyAfterTheLoadingScreen)
{
    Steps().m_oAnswers["GDRV_fn_bInitGraphicsDevice"] = {1};
    // A loading screen that shows its first image on the third look.
    Steps().m_oAnswers["ENG_fn_vStartLoadingScreen"] = {1};
    Steps().m_oAnswers["ENG_fn_bLoadingScreenReady"] = {0, 0, 1};
    Run("/bgl <missing.big>");
    const StepList expected = Join({kStartToEngine, kStartToWindow,
                                 {"REN_fn_pstCreateViewport", "ENG_fn_bStartSoundAndMovieAudio",
                                  "SHC_fn_vCompileStartupShaders", "ENG_fn_vStartLoadingScreen",
                                  "ENG_fn_bLoadingScreenReady", "ENG_fn_bLoadingScreenReady",
                                  "ENG_fn_bLoadingScreenReady", "ENG_fn_bApplyOption", "PFX_fn_vCompileHdrShaders",
                                  "ENG_fn_vStopLoadingScreen"},
                                 kShutDown});
    EXPECT_EQ(Fixed(), expected);
    EXPECT_TRUE(m_oPlatform.m_oBoxes.empty());
}

TEST_F(ENG_StartUp, NoInitialWorldShowsTheStartupErrorAndShutsDown)
{
    // The graphics device is really made (headless), and released again.
    Steps().m_oAnswers["ENG_fn_bOpenBigFile"] = {1};
    // No loading screen thread: how often the shell looks for its first
    // image would depend on timing.
    Steps().m_oAnswers["ENG_fn_vStartLoadingScreen"] = {0};
    // With an engine state record, a refused "/key" world falls back to the
    // record's first world.
    bool bEngineState = false;
    Steps().m_oOnStep = [&](const std::string& step) {
        if (step == "LOA_cl_Loader::bLoadIndex")
            bEngineState = ENG_fn_pstGetEngineState() != nullptr;
    };
    Run("/key 0x1234");
    EXPECT_EQ(Steps().Has("LOA_fn_bAcquireKey"), bEngineState);
    EXPECT_FALSE(Steps().Has("WOR_fn_vFreeWorld"));
    EXPECT_EQ(Fixed(), Join({kStartToEngine, kStartToWindow, kStartAfterDevice, kInitialMap, kShutDown}));
    ASSERT_EQ(m_oPlatform.m_oBoxes.size(), 1u);
    EXPECT_EQ(m_oPlatform.m_oBoxes[0], "Startup Error|Failed to load initial map.  The game will shutdown now.");
    EXPECT_EQ(m_oPlatform.m_uiLastBoxType, MB_OK);
    EXPECT_FALSE(Steps().Has("ENG_fn_lRunFrame"));
    EXPECT_EQ(GDRV_fn_poGetDriver(), nullptr);
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}

TEST_F(ENG_StartUp, InitialMapWithoutWorldAnswersFalse)
{
    ENG_st_Application app = {};
    EXPECT_FALSE(ENG_fn_bLoadInitialMap(&app));
    EXPECT_EQ(WOR_g_CurrentWorld, nullptr);
    EXPECT_EQ(m_oPlatform.m_oBoxes,
              (std::vector<std::string>{"Startup Error|Failed to load initial map.  The game will shutdown now."}));
}

namespace {

class ENG_MainLoop : public ENG_cl_ShellTest {
protected:
    void SetUp() override
    {
        ENG_cl_ShellTest::SetUp();
        m_stApp = {};
        ENG_g_pstApplication = &m_stApp;
        m_hWnd = ENG_fn_hMakeGameWindow(ENG_fn_lWindowProc, 64);
        ASSERT_NE(m_hWnd, nullptr);
        Steps().m_oSteps.clear();
    }
    void TearDown() override
    {
        if (IsWindow(m_hWnd))
            DestroyWindow(m_hWnd);
        ENG_cl_ShellTest::TearDown();
    }
    // Posts WM_CLOSE to the window the n-th time a step is reached.
    void CloseAt(const std::string& step, size_t n)
    {
        auto seen = std::make_shared<size_t>(0);
        HWND hWnd = m_hWnd;
        Steps().m_oOnStep = [=](const std::string& s) {
            if (s == step && ++*seen == n)
                PostMessage(hWnd, WM_CLOSE, 0, 0);
        };
    }

    ENG_st_Application m_stApp;
    HWND m_hWnd = nullptr;
};

const StepList kPass = {"ENG_fn_lRunFrame", "WOR_fn_vServiceWorldRequests", "TestCooperativeLevel", "ENG_fn_vPumpMessages"};

}  // namespace

TEST_F(ENG_MainLoop, CloseEndsTheLoop)
{
    Steps().m_oAnswers["TestCooperativeLevel"] = {D3D_OK};
    CloseAt("ENG_fn_lRunFrame", 2);
    ENG_fn_vRunMainLoop(&m_stApp);
    EXPECT_EQ(Steps().m_oSteps, Join({kPass, kPass}));
    EXPECT_EQ(ENG_g_QuitFlag, 1);
    EXPECT_FALSE(IsWindow(m_hWnd));
}

TEST_F(ENG_MainLoop, QuitMessageEndsTheLoop)
{
    Steps().m_oAnswers["TestCooperativeLevel"] = {D3D_OK};
    W32_fn_vSetQuitAfterPasses(3);
    ENG_fn_vRunMainLoop(&m_stApp);
    EXPECT_EQ(Steps().m_oSteps, Join({kPass, kPass, kPass}));
    EXPECT_EQ(ENG_g_QuitFlag, 1);
    EXPECT_TRUE(IsWindow(m_hWnd));
}

TEST_F(ENG_MainLoop, WhileTheDeviceIsLostNoFrameRunsButCloseStillEnds)
{
    // No driver exists: the device counts as lost.
    CloseAt("ENG_fn_vPumpMessages", 3);
    ENG_fn_vRunMainLoop(&m_stApp);
    EXPECT_EQ(Steps().m_oSteps,
              (StepList{"ENG_fn_lRunFrame", "WOR_fn_vServiceWorldRequests", "TestCooperativeLevel", "ENG_fn_vPumpMessages",
                     "TestCooperativeLevel", "ENG_fn_vPumpMessages", "TestCooperativeLevel", "ENG_fn_vPumpMessages"}));
    EXPECT_EQ(ENG_g_QuitFlag, 1);
}

TEST_F(ENG_MainLoop, DeviceNotResetIsRecovered)
{
    Steps().m_oAnswers["TestCooperativeLevel"] = {D3DERR_DEVICENOTRESET, D3D_OK};
    CloseAt("ENG_fn_vPumpMessages", 2);
    ENG_fn_vRunMainLoop(&m_stApp);
    EXPECT_EQ(Steps().m_oSteps,
              (StepList{"ENG_fn_lRunFrame", "WOR_fn_vServiceWorldRequests", "TestCooperativeLevel",
                     "GDRV_fn_vRecoverDevice", "ENG_fn_vPumpMessages", "TestCooperativeLevel",
                     "ENG_fn_vPumpMessages"}));
}

TEST_F(ENG_MainLoop, LostDeviceIsWaitedForThenResetByTheDriver)
{
    ASSERT_TRUE(GDRV_fn_bInitGraphicsDevice(true, m_hWnd, 64, 64));
    IDirect3DDevice9* pDevice = GDRV_fn_poGetDriver()->m_pDevice;
    // Lost during the first pass; usable again (waiting for its reset) when
    // the second test of the device comes.
    auto seen = std::make_shared<size_t>(0);
    Steps().m_oOnStep = [=](const std::string& s) {
        if (s != "TestCooperativeLevel")
            return;
        ++*seen;
        if (*seen == 1)
            D3D9_fn_vLoseDevice(pDevice);
        else if (*seen == 2)
            D3D9_fn_vRegainDevice(pDevice);
    };
    W32_fn_vSetQuitAfterPasses(3);
    ENG_fn_vRunMainLoop(&m_stApp);
    EXPECT_EQ(Steps().Count("GDRV_fn_vRecoverDevice"), 1u);
    EXPECT_EQ(D3D9_fn_stGetCounters(pDevice).m_ulResets, 1u);
    EXPECT_EQ(pDevice->TestCooperativeLevel(), D3D_OK);
    GDRV_fn_vCloseGraphicsDevice();
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}
