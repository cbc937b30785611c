#pragma once
// Requests to end the process (SIGTERM, SIGINT). The first becomes WM_QUIT
// in the message queue of the thread that pumps SDL's events (any thread's,
// before SDL's video has started), so the game ends as after its own quit.
// A main loop that is stuck never reads it: a second request, or the first
// one left unread for the grace period once a loop has read requests, ends
// the process at once with one line on the standard error and the signal's
// own status, as a process without a handler would end. Start-up reads no
// request: one sent then waits for the loop's first read. An ending that
// hangs after the read is ended the same way after the ending period.
#include "platform/win32/win32_types.h"

constexpr u32 W32_C_ulEndRequestGraceSeconds = 5;
constexpr u32 W32_C_ulEndingSeconds = 30;

// Takes SIGTERM and SIGINT for the process (SDL is told to leave them), from
// a fresh start: no request taken and no loop read, whatever was read before
// the call. Call it before anything starts SDL.
void W32_fn_vAnswerEndRequests(u32 ulGraceSeconds, u32 ulEndingSeconds = W32_C_ulEndingSeconds);
// Called by the loop that reads requests, from its first pass on. True once
// for a request not yet read; reading it ends the grace period and starts
// the ending period.
bool W32_fn_bTakeEndRequest();
// Between its reads, while the loop does long work of its own (a world
// change), a request left unread is not taken for a stuck loop; the grace
// period of one that came meanwhile starts when the hold ends.
void W32_fn_vHoldEndRequestClock(bool bHold);
