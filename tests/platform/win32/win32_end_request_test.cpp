// Requests to end the process, sent to a child whose main loop is stuck or
// answers: the child starts SDL's events as the game does, so without the
// door SDL's own handler would turn the request into an event nobody reads.
#include "platform/win32/win32_end_request.h"
#include "platform/win32/win32_message.h"
#include "win32_test_support.h"

#include <SDL.h>

#include <csignal>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

enum class Loop {
    Stuck,              // reads requests once, then never again
    Pumps,              // reads them from the start and ends in its own time
    StartsSlowly,       // its start-up outlasts the grace period
    ReadBeforeStart,    // messages were read before the answering began, then starts slowly
    HoldsWhileLoading,  // holds the clock over work that outlasts it
    HangsWhenEnding,    // reads the request, then never ends
    AskedThenHolds,     // the request comes during a frame; a world change follows
};

struct Ending {
    bool m_bEnded = false;   // within the test's bound
    int m_lStatus = 0;
    std::string m_sSaid;     // the child's standard error
};

// Up to 30 s for the child to end, then it is killed and the case fails.
constexpr int kBoundMs = 30000;

// Sleeps that long whatever signals come meanwhile.
void Wait(u32 ulSeconds)
{
    timespec stNow, stEnd;
    ::clock_gettime(CLOCK_MONOTONIC, &stEnd);
    stEnd.tv_sec += ulSeconds;
    do {
        ::usleep(10000);
        ::clock_gettime(CLOCK_MONOTONIC, &stNow);
    } while (stNow.tv_sec < stEnd.tv_sec || (stNow.tv_sec == stEnd.tv_sec && stNow.tv_nsec < stEnd.tv_nsec));
}

// True when WM_QUIT came.
bool Pump()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT)
            return true;
    return false;
}

[[noreturn]] void RunChild(u32 ulGrace, u32 ulEnding, Loop eLoop, int lReadyFd, int lSayFd)
{
    ::dup2(lSayFd, STDERR_FILENO);
    if (eLoop == Loop::ReadBeforeStart)
        Pump();
    W32_fn_vAnswerEndRequests(ulGrace, ulEnding);
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    const bool bStartsSlowly = eLoop == Loop::StartsSlowly || eLoop == Loop::ReadBeforeStart;
    if (!bStartsSlowly)
        Pump();
    if (eLoop == Loop::HoldsWhileLoading)
        W32_fn_vHoldEndRequestClock(true);
    (void)!::write(lReadyFd, "r", 1);
    if (eLoop == Loop::AskedThenHolds) {
        ::usleep(300000);
        W32_fn_vHoldEndRequestClock(true);
        Wait(ulGrace * 3);
        W32_fn_vHoldEndRequestClock(false);
    }
    if (bStartsSlowly || eLoop == Loop::HoldsWhileLoading)
        Wait(ulGrace * 3);
    if (eLoop == Loop::HoldsWhileLoading)
        W32_fn_vHoldEndRequestClock(false);
    for (;;) {
        if (eLoop != Loop::Stuck && Pump()) {
            if (eLoop == Loop::HangsWhenEnding)
                for (;;)
                    ::pause();
            // Past the grace period, to show the read request stopped it.
            Wait(ulGrace * 3);
            ::_exit(0);
        }
        ::usleep(10000);
    }
}

Ending SendRequests(u32 ulGrace, Loop eLoop, int lRequests, int lSignal, u32 ulEnding = W32_C_ulEndingSeconds)
{
    int aiReady[2], aiSay[2];
    EXPECT_EQ(::pipe(aiReady), 0);
    EXPECT_EQ(::pipe(aiSay), 0);
    const pid_t child = ::fork();
    if (child == 0)
        RunChild(ulGrace, ulEnding, eLoop, aiReady[1], aiSay[1]);
    ::close(aiReady[1]);
    ::close(aiSay[1]);
    Ending stEnding;
    char c = 0;
    EXPECT_EQ(::read(aiReady[0], &c, 1), 1);
    for (int i = 0; i < lRequests; ++i) {
        if (i)
            ::usleep(200000);  // lets the first be taken before the next comes
        ::kill(child, lSignal);
    }
    for (int ms = 0; ms < kBoundMs && !stEnding.m_bEnded; ms += 20) {
        if (::waitpid(child, &stEnding.m_lStatus, WNOHANG) == child)
            stEnding.m_bEnded = true;
        else
            ::usleep(20000);
    }
    if (!stEnding.m_bEnded) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &stEnding.m_lStatus, 0);
    }
    char acBuffer[512];
    for (ssize_t n; (n = ::read(aiSay[0], acBuffer, sizeof acBuffer)) > 0;)
        stEnding.m_sSaid.append(acBuffer, static_cast<size_t>(n));
    ::close(aiReady[0]);
    ::close(aiSay[0]);
    return stEnding;
}

class W32_EndRequest : public W32_cl_Home {};

}  // namespace

TEST_F(W32_EndRequest, ASecondRequestEndsAStuckLoopAtOnceWithALine)
{
    struct Case {
        int m_lSignal;
        const char* m_szLine;
    };
    for (const Case& st : {Case{SIGTERM, "a second request to end the process (SIGTERM): it ends now"},
                           Case{SIGINT, "a second request to end the process (SIGINT): it ends now"}}) {
        SCOPED_TRACE(st.m_lSignal);
        // A grace period longer than the test's bound: only the second
        // request can end it in time.
        const Ending stEnding = SendRequests(3600, Loop::Stuck, 2, st.m_lSignal);
        ASSERT_TRUE(stEnding.m_bEnded);
        EXPECT_TRUE(WIFSIGNALED(stEnding.m_lStatus) && WTERMSIG(stEnding.m_lStatus) == st.m_lSignal);
        EXPECT_NE(stEnding.m_sSaid.find(st.m_szLine), std::string::npos) << stEnding.m_sSaid;
    }
}

TEST_F(W32_EndRequest, ARequestLeftUnreadEndsAStuckLoopAfterTheGracePeriod)
{
    const Ending stEnding = SendRequests(1, Loop::Stuck, 1, SIGTERM);
    ASSERT_TRUE(stEnding.m_bEnded);
    EXPECT_TRUE(WIFSIGNALED(stEnding.m_lStatus) && WTERMSIG(stEnding.m_lStatus) == SIGTERM);
    EXPECT_NE(stEnding.m_sSaid.find("did not answer the request to end the process within 1 s"), std::string::npos)
        << stEnding.m_sSaid;
}

TEST_F(W32_EndRequest, ALoopThatReadsTheRequestQuitsAndEndsInItsOwnTime)
{
    const Ending stEnding = SendRequests(1, Loop::Pumps, 1, SIGTERM);
    ASSERT_TRUE(stEnding.m_bEnded);
    EXPECT_TRUE(WIFEXITED(stEnding.m_lStatus) && WEXITSTATUS(stEnding.m_lStatus) == 0);
    EXPECT_EQ(stEnding.m_sSaid.find("kova:"), std::string::npos) << stEnding.m_sSaid;
}

// Start-up and a world change read no request; one sent meanwhile is read
// by the loop afterwards, however long they took.
TEST_F(W32_EndRequest, ARequestDuringLongWorkIsReadByTheLoopAfterIt)
{
    for (Loop eLoop : {Loop::StartsSlowly, Loop::ReadBeforeStart, Loop::HoldsWhileLoading, Loop::AskedThenHolds}) {
        SCOPED_TRACE(static_cast<int>(eLoop));
        // The request that comes before the hold needs the grace period to
        // outlast the pause before the hold on a loaded machine.
        const Ending stEnding = SendRequests(eLoop == Loop::AskedThenHolds ? 2 : 1, eLoop, 1, SIGTERM);
        ASSERT_TRUE(stEnding.m_bEnded);
        EXPECT_TRUE(WIFEXITED(stEnding.m_lStatus) && WEXITSTATUS(stEnding.m_lStatus) == 0) << stEnding.m_sSaid;
        EXPECT_EQ(stEnding.m_sSaid.find("kova:"), std::string::npos) << stEnding.m_sSaid;
    }
}

TEST_F(W32_EndRequest, AnEndingThatHangsAfterTheReadIsEndedAfterTheEndingPeriod)
{
    const Ending stEnding = SendRequests(1, Loop::HangsWhenEnding, 1, SIGTERM, 1);
    ASSERT_TRUE(stEnding.m_bEnded);
    EXPECT_TRUE(WIFSIGNALED(stEnding.m_lStatus) && WTERMSIG(stEnding.m_lStatus) == SIGTERM);
    EXPECT_NE(stEnding.m_sSaid.find("did not end within 1 s of reading the request to end the process"),
              std::string::npos)
        << stEnding.m_sSaid;
}
