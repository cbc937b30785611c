#pragma once
// Requests to end the process (SIGTERM, SIGINT). The first becomes WM_QUIT
// in the message queue of the thread that pumps SDL's events (any thread's,
// before SDL's video has started), so the game ends as after its own quit.
// A main loop that is stuck never reads it: a second request, or the first
// one left unread for the grace period, ends the process at once with one
// line on the standard error and the signal's own status, as a process
// without a handler would end.
#include "platform/win32/win32_types.h"

constexpr u32 W32_C_ulEndRequestGraceSeconds = 5;

// Takes SIGTERM and SIGINT for the process (SDL is told to leave them). Call
// it before anything starts SDL.
void W32_fn_vAnswerEndRequests(u32 ulGraceSeconds);
// True once for a request not yet read; reading it stops the grace period.
bool W32_fn_bTakeEndRequest();
