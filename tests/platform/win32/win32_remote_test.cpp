// Windows of another process: the test binary starts itself again as that
// other process (the test W32_RemoteChild.Run, which only acts when the
// environment asks it to).
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_message.h"
#include "tests/common/allocation_hook.h"
#include "win32_test_support.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

LRESULT PlainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(hWnd, message, wParam, lParam);
}

// Runs this binary's W32_RemoteChild.Run with KOVA_REMOTE_ACTION set; answers
// its exit status.
int RunChild(const char* action)
{
    char self[4096];
    const DWORD n = GetModuleFileName(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self)
        return -1;
    setenv("KOVA_REMOTE_ACTION", action, 1);
    char filter[] = "--gtest_filter=W32_RemoteChild.Run";
    char* argv[] = {self, filter, nullptr};
    pid_t pid;
    const int spawned = posix_spawn(&pid, self, nullptr, nullptr, argv, environ);
    unsetenv("KOVA_REMOTE_ACTION");
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class W32_Remote : public W32_cl_Home {
protected:
    void SetUp() override
    {
        W32_cl_Home::SetUp();
        W32_fn_vSetQuitAfterPasses(0);
        WNDCLASSEX wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "KovaRemoteClass";
        RegisterClassEx(&wc);
    }
};

// The number of a peer's "show <n>" and "flash <n>": only a decimal in int
// range with nothing after it is taken; anything else names no number.
TEST(W32_RemoteNumber, OnlyADecimalInIntRangeWithNothingAfterIt)
{
    const struct {
        const char* text;
        bool taken;
        int value;
    } cases[] = {
        {"9", true, 9},
        {"-3", true, -3},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"5x", false, 0},
        {"5 ", false, 0},
        {" 5", false, 0},
        {"", false, 0},
        {"x", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        int value = 77;
        EXPECT_EQ(W32_fn_bReadRemoteNumber(c.text, &value), c.taken) << '"' << c.text << '"';
        EXPECT_EQ(value, c.taken ? c.value : 77) << '"' << c.text << '"';
    }
}

}  // namespace

TEST(W32_RemoteChild, Run)
{
    const char* action = std::getenv("KOVA_REMOTE_ACTION");
    if (!action)
        GTEST_SKIP() << "runs only as the other process of W32_Remote";
    HWND h = FindWindow("KovaRemoteClass", "Remote Window");
    if (std::string(action) == "absent")
        std::_Exit(h == nullptr ? 0 : 1);
    if (!h || !IsWindowVisible(h) || IsZoomed(h))
        std::_Exit(2);
    // What a second instance does to bring the first to the front.
    BringWindowToTop(h);
    ShowWindow(h, SW_RESTORE);
    SetForegroundWindow(h);
    std::_Exit(0);
}

TEST_F(W32_Remote, AnotherProcessBringsTheWindowToTheFront)
{
    W32_st_Recorder recorder;
    W32_fn_vSetObserver(&recorder);
    HWND h = CreateWindowEx(0, "KovaRemoteClass", "Remote Window", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(RunChild("raise"), 0);

    // The requests are carried out on this thread, in the next pump.
    EXPECT_EQ(W32_fn_ulGetRaiseCount(h), 0u);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(recorder.m_oRemote, (std::vector<std::string>{"top", "show 9", "foreground"}));
    EXPECT_EQ(W32_fn_ulGetRaiseCount(h), 2u);
    EXPECT_EQ(GetForegroundWindow(), h);
    DestroyWindow(h);

    // A destroyed window cannot be found any more.
    EXPECT_EQ(RunChild("absent"), 0);
}

TEST_F(W32_Remote, LeftOverSocketOfAnEndedProcessIsTakenOver)
{
    // A socket file nobody listens on, as an instance that crashed leaves it.
    const std::string path = W32_fn_oWindowSocketPath("KovaRemoteClass", "Remote Window");
    ASSERT_FALSE(path.empty());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);

    HWND h = CreateWindowEx(0, "KovaRemoteClass", "Remote Window", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RunChild("raise"), 0);
    DestroyWindow(h);
}

// A window made while the system starts no thread is made all the same; only
// other processes cannot reach it. Once threads start again, the next window
// is reached as before.
TEST_F(W32_Remote, AWindowWithoutItsServiceThreadIsMadeButNotReached)
{
    HWND h = nullptr;
    {
        kova_test::FailingThreadStart oRefuse;
        h = CreateWindowEx(0, "KovaRemoteClass", "Remote Window", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                           nullptr, nullptr, nullptr);
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RunChild("absent"), 0);
    DestroyWindow(h);

    h = CreateWindowEx(0, "KovaRemoteClass", "Remote Window", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                       nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RunChild("raise"), 0);
    DestroyWindow(h);
}

namespace {

// The window's owner is stopped or hung: its socket is there and listening,
// but nothing takes the connections queued on it, nor answers. Finding the
// window (what a second instance of the game does at start, before it ends)
// ends all the same: once the owner's queue is full, and while signals keep
// cutting the wait for the answer short, as a profiling timer's or a
// child's would.
void NoteSignal(int) {}

TEST_F(W32_Remote, AHungOwnerHoldsNoFinderForGood)
{
    struct sigaction stNew {}, stOld{};
    stNew.sa_handler = &NoteSignal;
    stNew.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGUSR2, &stNew, &stOld), 0);
    const std::string path = W32_fn_oWindowSocketPath("KovaRemoteClass", "Remote Window");
    ASSERT_FALSE(path.empty());
    struct Case {
        const char* szWhat;
        bool bFull;
        bool bSignals;
    };
    for (const Case& c : {Case{"room", false, false}, Case{"queue full", true, false},
                          Case{"room, signals every 100 ms", false, true}}) {
        SCOPED_TRACE(c.szWhat);
        unlink(path.c_str());
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, c.bFull ? 0 : 8), 0);
        std::vector<int> queued;
        for (int i = 0; c.bFull && i < 64; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                break;
            }
            queued.push_back(fd);
        }
        HWND h = reinterpret_cast<HWND>(1);
        std::atomic<bool> done{false};
        std::thread finder([&] {
            h = FindWindow("KovaRemoteClass", "Remote Window");
            done = true;
        });
        // A guard against a hang, not a measure: 30 s, against a wait of 2 s.
        for (int i = 0; i < 300 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (c.bSignals && !done)
                pthread_kill(finder.native_handle(), SIGUSR2);
        }
        const bool bEnded = done;
        if (!bEnded)
            shutdown(listener, SHUT_RDWR);
        close(listener);
        for (int fd : queued)
            close(fd);
        finder.join();
        EXPECT_TRUE(bEnded) << "the finder waited for good on an owner that neither takes nor answers";
        EXPECT_EQ(h, nullptr);
        unlink(path.c_str());
    }
    sigaction(SIGUSR2, &stOld, nullptr);
}

}  // namespace

namespace {

// A window made while another process's window of the same class and title
// is stopped or hung, its queue full: the liveness check of the socket ends,
// and takes that owner for alive (its socket is left to it).
TEST_F(W32_Remote, AWindowMadeBesideAHungOwnerIsMadeAndLeavesItsSocket)
{
    const std::string path = W32_fn_oWindowSocketPath("KovaRemoteClass", "Remote Window");
    ASSERT_FALSE(path.empty());
    unlink(path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    struct stat stBefore {};
    ASSERT_EQ(stat(path.c_str(), &stBefore), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    // A guard against a hang, not a measure: 30 s, against a wait of 2 s.
    std::atomic<bool> made{false}, freed{false};
    std::thread guard([&] {
        for (int i = 0; i < 300 && !made; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!made) {
            freed = true;
            shutdown(listener, SHUT_RDWR);
        }
    });
    HWND h = CreateWindowEx(0, "KovaRemoteClass", "Remote Window", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
    made = true;
    guard.join();
    EXPECT_FALSE(freed) << "the window waited for good on an owner that takes no client";
    EXPECT_NE(h, nullptr);
    struct stat stAfter {};
    EXPECT_EQ(stat(path.c_str(), &stAfter), 0);
    EXPECT_EQ(stAfter.st_ino, stBefore.st_ino) << "the live owner's socket was taken over";
    if (h)
        DestroyWindow(h);
    close(listener);
    for (int fd : queued)
        close(fd);
    unlink(path.c_str());
}

}  // namespace
