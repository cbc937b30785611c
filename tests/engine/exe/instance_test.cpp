// One instance per session: a second start brings the first one's window to
// the front and ends at once. The first instance here is the test process,
// holding the named mutex and a window of the game's class and title; the
// second is WinMain in this process, or the kova executable itself.
#include "platform/win32/win32_process.h"
#include "kova_test_paths.h"
#include "shell_test_support.h"

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace {

LRESULT PlainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(hWnd, message, wParam, lParam);
}

class ENG_Instance : public ENG_cl_ShellTest {
protected:
    void TearDown() override
    {
        if (m_hWnd && IsWindow(m_hWnd))
            DestroyWindow(m_hWnd);
        if (m_hMutex)
            CloseHandle(m_hMutex);
        ENG_cl_ShellTest::TearDown();
    }
    // The running instance: its mutex and its window.
    void BecomeFirstInstance()
    {
        m_hMutex = CreateMutex(nullptr, FALSE, ENG_C_szMutexName);
        ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
        m_hWnd = ENG_fn_hMakeGameWindow(PlainProc, 64);
        ASSERT_NE(m_hWnd, nullptr);
        // Another window in front of it.
        WNDCLASSEX wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "KovaOther";
        RegisterClassEx(&wc);
        m_hOther = CreateWindowEx(0, "KovaOther", "Other", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_EQ(GetForegroundWindow(), m_hOther);
    }
    void Pump()
    {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
    }
    // Runs the kova executable with this process's environment; its stderr
    // goes to *err. Answers the exit status, -1 when it did not end normally.
    int RunKova(std::string* err, const char* argument = nullptr)
    {
        const std::string binary = std::string(KOVA_BINARY_DIR) + "/bin/kova";
        const std::string errPath = m_oHome + "/kova-stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
        if (argument)
            argv.push_back(const_cast<char*>(argument));
        argv.push_back(nullptr);
        pid_t pid;
        const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        std::ifstream in(errPath);
        std::stringstream text;
        text << in.rdbuf();
        *err = text.str();
        return WEXITSTATUS(status);
    }

    HANDLE m_hMutex = nullptr;
    HWND m_hWnd = nullptr;
    HWND m_hOther = nullptr;
};

}  // namespace

TEST_F(ENG_Instance, SecondStartInThisProcessRaisesTheFirstAndEnds)
{
    BecomeFirstInstance();
    char commandLine[] = "/bgl <x.big>";
    EXPECT_EQ(WinMain(nullptr, nullptr, commandLine, 1), 0);
    // Nothing of the program ran.
    EXPECT_TRUE(Steps().m_oSteps.empty());
    EXPECT_EQ(ENG_g_pstApplication, nullptr);
    EXPECT_EQ(W32_fn_ulGetRaiseCount(m_hWnd), 2u);
    EXPECT_EQ(GetForegroundWindow(), m_hWnd);
    // The first instance's mutex is still the one that exists.
    HANDLE probe = CreateMutex(nullptr, FALSE, ENG_C_szMutexName);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(probe);
}

TEST_F(ENG_Instance, SecondKovaProcessRaisesTheFirstAndExits)
{
    BecomeFirstInstance();
    std::string err;
    ASSERT_EQ(RunKova(&err), 0) << err;
    EXPECT_NE(err.find("already running"), std::string::npos) << err;
    EXPECT_EQ(err.find("kova: Trov::Init"), std::string::npos) << err;

    // The first instance carries the requests out in its next pump.
    Pump();
    EXPECT_EQ(m_oPlatform.m_oRemote, (std::vector<std::string>{"top", "show 9", "foreground"}));
    EXPECT_EQ(W32_fn_ulGetRaiseCount(m_hWnd), 2u);
    EXPECT_EQ(GetForegroundWindow(), m_hWnd);
}

TEST_F(ENG_Instance, MutexWithoutWindowStillEndsTheSecondStart)
{
    m_hMutex = CreateMutex(nullptr, FALSE, ENG_C_szMutexName);
    std::string err;
    ASSERT_EQ(RunKova(&err), 0) << err;
    EXPECT_EQ(err.find("kova: Trov::Init"), std::string::npos) << err;
}

TEST_F(ENG_Instance, LoneKovaRunsStartUpAndShutDownAndFreesTheMutex)
{
    setenv("KOVA_QUIT_AFTER_FRAMES", "3", 1);
    std::string err;
    const int status = RunKova(&err, "/bgl <no such.big>");
    unsetenv("KOVA_QUIT_AFTER_FRAMES");
    ASSERT_EQ(status, 0) << err;
    // The headless graphics device is made; without its big file start-up
    // ends once the options are applied, and shut-down still runs to its
    // last step.
    EXPECT_NE(err.find("kova: GDRV_fn_bInitGraphicsDevice"), std::string::npos) << err;
    EXPECT_NE(err.find("kova: PFX_fn_vCompileHdrShaders"), std::string::npos) << err;
    EXPECT_NE(err.find("kova: ENG_fn_vCloseBase"), std::string::npos) << err;
    EXPECT_NE(err.find("kova: Trov::Shutdown"), std::string::npos) << err;
    HANDLE probe = CreateMutex(nullptr, FALSE, ENG_C_szMutexName);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(probe);
}
