#include "platform/win32/win32_end_request.h"

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <cerrno>
#include <pthread.h>
#include <unistd.h>

namespace {

enum : int { kNone, kWaiting, kRead };

// Touched from the handlers: lock-free atomics and plain words set before
// the handlers are installed.
std::atomic<int> s_lRequests{0};
std::atomic<int> s_lState{kNone};
std::atomic<int> s_lSignal{SIGTERM};
// Set by the first read: from then on a loop reads requests, and one left
// unread for the grace period means that loop is stuck. Before it, start-up
// may take longer than that, and the request waits for the loop's first read;
// so it does while the loop holds the clock (a world change).
std::atomic<int> s_lLoopReads{0};
std::atomic<int> s_lHeld{0};
unsigned s_uGrace = W32_C_ulEndRequestGraceSeconds;
unsigned s_uEnding = W32_C_ulEndingSeconds;
char s_acLateLine[128];
char s_acEndingLine[128];

static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls from here on.
void Say(const char* sz)
{
    const size_t ulLength = std::strlen(sz);
    for (size_t ulDone = 0; ulDone < ulLength;) {
        const ssize_t lWritten = ::write(STDERR_FILENO, sz + ulDone, ulLength - ulDone);
        if (lWritten <= 0)
            return;
        ulDone += static_cast<size_t>(lWritten);
    }
}

[[noreturn]] void EndNow(int lSignal)
{
    ::signal(lSignal, SIG_DFL);
    // From its own handler the signal is held until the handler returns.
    sigset_t stSet;
    sigemptyset(&stSet);
    sigaddset(&stSet, lSignal);
    ::pthread_sigmask(SIG_UNBLOCK, &stSet, nullptr);
    ::raise(lSignal);
    ::_exit(128 + lSignal);
}

void OnEndRequest(int lSignal)
{
    const int lSavedErrno = errno;
    if (s_lRequests.fetch_add(1) == 0) {
        // The alarm is set before the request shows, so that reading the
        // request always replaces it.
        s_lSignal.store(lSignal);
        if (s_lLoopReads.load() && !s_lHeld.load())
            ::alarm(s_uGrace);
        s_lState.store(kWaiting);
    } else {
        Say(lSignal == SIGINT ? "kova: a second request to end the process (SIGINT): it ends now\n"
                              : "kova: a second request to end the process (SIGTERM): it ends now\n");
        EndNow(lSignal);
    }
    errno = lSavedErrno;
}

// An alarm armed by a request that came just before a hold waits with the
// hold: its release sets the grace period again.
void OnAlarm(int)
{
    const int lState = s_lState.load();
    if (lState == kNone || (lState == kWaiting && s_lHeld.load()))
        return;
    Say(lState == kWaiting ? s_acLateLine : s_acEndingLine);
    EndNow(s_lSignal.load());
}

}  // namespace

void W32_fn_vAnswerEndRequests(u32 ulGraceSeconds, u32 ulEndingSeconds)
{
    s_uGrace = ulGraceSeconds ? ulGraceSeconds : 1;
    s_uEnding = ulEndingSeconds ? ulEndingSeconds : 1;
    std::snprintf(s_acLateLine, sizeof s_acLateLine,
                  "kova: the game did not answer the request to end the process within %u s: it ends now\n",
                  s_uGrace);
    std::snprintf(s_acEndingLine, sizeof s_acEndingLine,
                  "kova: the game did not end within %u s of reading the request to end the process: it ends now\n",
                  s_uEnding);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // From here the answering starts afresh: a loop that read messages
    // before (a parent this process was forked from) is not this process's
    // main loop, and its reads must not shorten this start-up's wait.
    s_lRequests.store(0);
    s_lState.store(kNone);
    s_lLoopReads.store(0);
    s_lHeld.store(0);
    struct sigaction stAction = {};
    sigemptyset(&stAction.sa_mask);
    stAction.sa_flags = SA_RESTART;
    stAction.sa_handler = &OnEndRequest;
    ::sigaction(SIGTERM, &stAction, nullptr);
    ::sigaction(SIGINT, &stAction, nullptr);
    stAction.sa_handler = &OnAlarm;
    ::sigaction(SIGALRM, &stAction, nullptr);
}

bool W32_fn_bTakeEndRequest()
{
    s_lLoopReads.store(1);
    int lExpected = kWaiting;
    if (!s_lState.compare_exchange_strong(lExpected, kRead))
        return false;
    // An ending that hangs (a thread that never joins, a save that never
    // returns) would otherwise hold the process until a second request.
    ::alarm(s_uEnding);
    return true;
}

void W32_fn_vHoldEndRequestClock(bool bHold)
{
    // A request that came while held is given its grace period from now; the
    // alarm is set before the hold is let go, so that one armed before the
    // hold cannot ring in between and end the game.
    if (!bHold && s_lLoopReads.load() && s_lState.load() == kWaiting)
        ::alarm(s_uGrace);
    s_lHeld.store(bHold ? 1 : 0);
}
