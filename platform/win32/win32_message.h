#pragma once
// Thread message queues: PeekMessage / TranslateMessage / DispatchMessage.
//
// Each thread has its own queue; windows belong to the thread that made them.
// PeekMessage first carries out requests that other processes sent to this
// thread's windows (bring to front), then, on the thread that started SDL's
// video, turns SDL's pending events into messages: focus changes are sent
// (WM_SETFOCUS / WM_KILLFOCUS), the pointer sends WM_SETCURSOR and posts
// WM_MOUSEMOVE, keys post WM_KEYDOWN / WM_KEYUP (WM_SYS... while Alt is held),
// typed text posts WM_CHAR (repeat count 1), a close request posts
// WM_SYSCOMMAND SC_CLOSE and SDL_QUIT posts WM_QUIT, as does a request to end
// the process (win32_end_request.h). WM_QUIT comes after every posted message.
//
// Bounded runs: with KOVA_QUIT_AFTER_FRAMES=N in the environment, the N-th time
// that PeekMessage(PM_REMOVE) over all windows finds the queue empty (the end
// of the N-th pass of a message pump) it posts and answers WM_QUIT.
#include "platform/win32/win32_window.h"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// hWnd null: messages of every window of the thread and thread messages.
// min and max 0: every message.
BOOL PeekMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMessage);
// Posting to a window reaches the queue of its thread; null hWnd posts a
// thread message to the calling thread.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Calls the window procedure at once on the window's own thread; from any
// other thread the message is posted instead and 0 answered.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_KEYDOWN of Backspace, Tab, Return and Escape posts the WM_CHAR of 8, 9,
// 13 and 27; every other character arrives as WM_CHAR from SDL's text input.
BOOL TranslateMessage(const MSG* msg);
// The window procedure's answer; 0 for thread messages and unknown windows.
LRESULT DispatchMessage(const MSG* msg);

// Our own: KOVA_QUIT_AFTER_FRAMES as the environment gives it now (0 = no
// bound; a value that is no whole number up to 4294967295 is said and read
// as 0). The program reads it once, as it starts.
u32 W32_fn_ulQuitAfterFromEnvironment();
// Our own: replaces the KOVA_QUIT_AFTER_FRAMES count (0 = no bound) and
// restarts the pass counter.
void W32_fn_vSetQuitAfterPasses(u32 passes);
