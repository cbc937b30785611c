/*
 * Carries the Win32 window calls over to SDL. A handle leads through one process-wide table to a
 * record, which stands either for a window of this process or for one of another process. Show,
 * raise and foreground calls act on SDL directly when made on the owner thread; otherwise they are
 * queued to that thread or sent as text over the window's socket, and queued ones arrive in
 * W32_fn_vRunRemoteAction. A class must be registered before CreateWindowEx can use it. The state
 * lock is held for short reads and writes of the records, not during SDL calls or window
 * procedures.
 */
#include "platform/win32/win32_window.h"

#include "platform/base/plt_log.h"
#include "platform/base/plt_switches.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_observer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>
#include <vector>

namespace {

// A registration that does not depend on the caller's strings: both string pointers inside
// m_stDesc are null.
struct WindowClass {
    std::string m_oName;
    WNDCLASSEX m_stDesc;
};

// Guards g_oClasses. Its entries move when the vector grows or one is erased, so lookups copy the
// description out and keep no pointer into it.
std::mutex g_oClassLock;
std::vector<WindowClass> g_oClasses;

// Guards the window fields that other threads read, and record removal.
std::mutex g_oStateLock;

W32_cl_HandleTable<W32_st_Window>& Windows()
{
    // Never destroyed: the exit clean-up still walks it after static destructors.
    static auto* s_poTable = new W32_cl_HandleTable<W32_st_Window>;
    return *s_poTable;
}

W32_cl_Observer* g_poObserver = nullptr;

// The window with the keyboard focus, which is also the foreground window of
// this process; only the SDL thread changes it.
std::atomic<std::uintptr_t> g_ulFocus{0};

// g_oSdlThread means something only while this is true.
bool g_bSdlVideo = false;
std::thread::id g_oSdlThread;

// The address of a static byte serves as a unique, non-null token; it is compared but not read
// through. A null cursor stands for a hidden pointer.
HCURSOR ArrowCursor()
{
    static char s_cArrow;
    return reinterpret_cast<HCURSOR>(&s_cArrow);
}

HCURSOR g_hCursor = ArrowCursor();

std::uintptr_t Value(HWND hWnd)
{
    return reinterpret_cast<std::uintptr_t>(hWnd);
}

HWND Handle(std::uintptr_t value)
{
    return reinterpret_cast<HWND>(value);
}

// The windows are collected first and stopped after the walk, because stopping the last served one
// joins the service thread, which looks windows up in the same table.
void CleanUpAtExit()
{
    std::vector<W32_st_Window*> windows;
    Windows().ulFindIf([&](std::uintptr_t, W32_st_Window& w) {
        windows.push_back(&w);
        return false;
    });
    // Leave no socket file behind; the process is going anyway, so no
    // messages are sent to procedures whose program state may be gone.
    for (W32_st_Window* w : windows) {
        W32_fn_vStopServing(w);
        if (w->m_pSdl) {
            SDL_DestroyWindow(w->m_pSdl);
            w->m_pSdl = nullptr;
        }
    }
    if (g_bSdlVideo) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_bSdlVideo = false;
    }
}

// The first caller to succeed becomes the SDL thread for the rest of the run. Later calls succeed
// only on that thread, so windows cannot be created on any other.
bool StartSdlVideo()
{
    if (g_bSdlVideo)
        return std::this_thread::get_id() == g_oSdlThread;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        PLT_fn_vLogF(PLT_C_ulLogError, "Windows: cannot start SDL video: %s\n", SDL_GetError());
        return false;
    }
    g_bSdlVideo = true;
    g_oSdlThread = std::this_thread::get_id();
    std::atexit(CleanUpAtExit);
    return true;
}

bool FindClass(const char* name, WNDCLASSEX* desc)
{
    std::lock_guard<std::mutex> guard(g_oClassLock);
    for (const WindowClass& c : g_oClasses) {
        if (strcasecmp(c.m_oName.c_str(), name) == 0) {
            *desc = c.m_stDesc;
            return true;
        }
    }
    return false;
}

// Null for an unknown handle and for a window of another process alike. A window that is being
// destroyed is still returned, but with a null m_pSdl.
W32_st_Window* LocalWindow(HWND hWnd)
{
    W32_st_Window* w = W32_fn_pGetWindow(hWnd);
    return (w && !w->m_bRemote) ? w : nullptr;
}

// Blocks until the other process answers or the request times out. An unreachable owner, a timeout
// and a plain "0" all read as false.
bool RemoteAsk(W32_st_Window* w, const std::string& request)
{
    std::string answer;
    return W32_fn_bRemoteRequest(w->m_oSocketPath, request, &answer) && answer == "1";
}

// The new focus is stored before any message goes out, so a procedure that asks for the foreground
// window during WM_KILLFOCUS already sees the new one. Setting the same window again sends
// nothing, which absorbs a later focus report for a window that was given the focus by a call. The
// old window is checked because it may be gone by now.
void SetFocusWindow(HWND hWnd)
{
    const HWND old = Handle(g_ulFocus.exchange(Value(hWnd)));
    if (old == hWnd)
        return;
    if (old && IsWindow(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    if (hWnd)
        SendMessage(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

// A request for a window that the calling thread cannot carry out itself:
// sent to the window's process, or queued to its owner thread. True when
// forwarded (*result then holds the answer: the remote one, or for a queued
// request TRUE, and for ShowWindow the visibility before).
bool Forwarded(HWND hWnd, W32_st_Window* w, W32_eRemote request, int argument, const std::string& text, BOOL* result)
{
    if (w->m_bRemote) {
        *result = RemoteAsk(w, text) ? TRUE : FALSE;
        return true;
    }
    // An equal queue means that the calling thread owns the window and carries the request out
    // itself. This also ends the round trip: when the owner runs a queued "show", its own
    // ShowWindow call comes here and is not queued again.
    if (w->m_poQueue == W32_fn_poThreadQueue())
        return false;
    *result = request == W32_eRemote_Show ? (w->m_bVisible ? TRUE : FALSE) : TRUE;
    std::lock_guard<std::mutex> guard(w->m_poQueue->m_oLock);
    w->m_poQueue->m_oActions.push_back({hWnd, request, argument});
    return true;
}

// A state flag of a window; windows of other processes are asked.
BOOL QueryFlag(HWND hWnd, bool W32_st_Window::*flag, const char* request)
{
    {
        // The lock is dropped before the remote question. The service thread needs it to answer
        // others, so two processes asking each other while holding it would both wait until their
        // requests timed out.
        std::lock_guard<std::mutex> guard(g_oStateLock);
        W32_st_Window* w = W32_fn_pGetWindow(hWnd);
        if (!w)
            return FALSE;
        if (!w->m_bRemote)
            return (w->*flag) ? TRUE : FALSE;
    }
    // Records of other processes' windows are never freed.
    W32_st_Window* w = W32_fn_pGetWindow(hWnd);
    return (w && RemoteAsk(w, request)) ? TRUE : FALSE;
}

void Raise(HWND hWnd, W32_st_Window* w)
{
    if (w->m_pSdl)
        SDL_RaiseWindow(w->m_pSdl);
    // The handle is looked up again under the lock, so the count goes up only if it still names
    // the same record.
    std::lock_guard<std::mutex> guard(g_oStateLock);
    if (W32_fn_pGetWindow(hWnd) == w)
        ++w->m_ulRaiseCount;
}

}  // namespace

void W32_fn_vSetObserver(W32_cl_Observer* observer)
{
    g_poObserver = observer;
}

W32_cl_Observer* W32_fn_poGetObserver()
{
    return g_poObserver;
}

// Null for an unknown handle. Local records are removed under the state lock, so a thread other
// than the owner may use the pointer only while it holds that lock.
W32_st_Window* W32_fn_pGetWindow(HWND hWnd)
{
    return Windows().pFind(Value(hWnd));
}

std::mutex& W32_fn_oWindowLock()
{
    return g_oStateLock;
}

bool W32_fn_bIsSdlThread()
{
    return g_bSdlVideo && std::this_thread::get_id() == g_oSdlThread;
}

bool W32_fn_bSdlVideoStarted()
{
    return g_bSdlVideo;
}

// A walk without a match gives 0, which becomes a null handle.
HWND W32_fn_hWindowFromSdl(u32 sdlWindowId)
{
    return Handle(Windows().ulFindIf([&](std::uintptr_t, W32_st_Window& w) {
        return !w.m_bRemote && w.m_ulSdlId == sdlWindowId;
    }));
}

// The predicate answers false to make the walk visit the whole table. Handles are collected rather
// than pointers, so each can be checked again if an earlier one's handling destroyed its window.
void W32_fn_vCollectThreadWindows(const W32_st_Queue* queue, std::deque<HWND>* windows)
{
    Windows().ulFindIf([&](std::uintptr_t handle, W32_st_Window& w) {
        if (!w.m_bRemote && w.m_poQueue.get() == queue)
            windows->push_back(Handle(handle));
        return false;
    });
}

// A loss counts only if the window still has the focus. When the gain of B is reported before the
// loss of A, the focus is already at B and the late loss must not clear it.
void W32_fn_vFocusChanged(HWND hWnd, bool gained)
{
    if (gained)
        SetFocusWindow(hWnd);
    else if (Handle(g_ulFocus.load()) == hWnd)
        SetFocusWindow(nullptr);
}

void W32_fn_vSdlShown(HWND hWnd, bool visible)
{
    std::lock_guard<std::mutex> guard(g_oStateLock);
    if (W32_st_Window* w = LocalWindow(hWnd))
        w->m_bVisible = visible;
}

void W32_fn_vSdlZoomed(HWND hWnd, bool zoomed)
{
    std::lock_guard<std::mutex> guard(g_oStateLock);
    if (W32_st_Window* w = LocalWindow(hWnd))
        w->m_bZoomed = zoomed;
}

// Runs on the owner thread. The window may have been destroyed since the request was queued, in
// which case the action is dropped without a log line or a call to the observer.
void W32_fn_vRunRemoteAction(const W32_st_RemoteAction& action)
{
    W32_st_Window* w = LocalWindow(action.m_hWnd);
    if (!w)
        return;
    char text[32];
    switch (action.m_eRequest) {
    case W32_eRemote_Top:
        BringWindowToTop(action.m_hWnd);
        std::snprintf(text, sizeof text, "top");
        break;
    case W32_eRemote_Show:
        ShowWindow(action.m_hWnd, action.m_iArgument);
        std::snprintf(text, sizeof text, "show %d", action.m_iArgument);
        break;
    case W32_eRemote_Foreground:
        SetForegroundWindow(action.m_hWnd);
        std::snprintf(text, sizeof text, "foreground");
        break;
    case W32_eRemote_Flash: {
        const FLASHWINFO info = {sizeof(FLASHWINFO), action.m_hWnd, FLASHW_CAPTION,
                                 static_cast<UINT>(action.m_iArgument), 0};
        FlashWindowEx(&info);
        std::snprintf(text, sizeof text, "flash %d", action.m_iArgument);
        break;
    }
    }
    PLT_fn_vLogF(PLT_C_ulLogInfo, "Windows: window \"%s\": %s requested by another instance\n", w->m_oTitle.c_str(), text);
    if (action.m_eRequest == W32_eRemote_Foreground)
        PLT_fn_vLogF(PLT_C_ulLogInfo, "Windows: window \"%s\" raised\n", w->m_oTitle.c_str());
    if (g_poObserver)
        g_poObserver->vOnRemoteRequest(action.m_hWnd, text);
}

ATOM RegisterClassEx(const WNDCLASSEX* desc)
{
    if (!desc || !desc->lpszClassName || !*desc->lpszClassName || !desc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> guard(g_oClassLock);
    for (const WindowClass& c : g_oClasses) {
        // Names that differ only in case count as the same class, as in FindClass, so a lookup can
        // match no more than one entry.
        if (strcasecmp(c.m_oName.c_str(), desc->lpszClassName) == 0) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    WindowClass c;
    c.m_oName = desc->lpszClassName;
    c.m_stDesc = *desc;
    c.m_stDesc.lpszClassName = nullptr;  // the copy of the name lives in m_oName
    c.m_stDesc.lpszMenuName = nullptr;
    g_oClasses.push_back(std::move(c));
    // The size is taken after the insertion, so the first class gets 0xC001 and 0 remains the sign
    // of failure.
    return static_cast<ATOM>(0xC000 + g_oClasses.size());
}

// Windows already made from the class go on working, since each record holds its own copy of the
// procedure and cursor.
BOOL UnregisterClass(const char* className, HINSTANCE)
{
    if (!className)
        return FALSE;
    std::lock_guard<std::mutex> guard(g_oClassLock);
    for (auto it = g_oClasses.begin(); it != g_oClasses.end(); ++it) {
        if (strcasecmp(it->m_oName.c_str(), className) == 0) {
            g_oClasses.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
}

// Builds the window in stages: the SDL window, the record that gives it a handle, the creation
// messages, the socket, and last the showing. Each stage that fails undoes the earlier ones, sets
// the last error and returns null.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    WNDCLASSEX desc;
    if (!className || !FindClass(className, &desc)) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (!StartSdlVideo()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Starts hidden whatever the style says, so nothing appears on screen before the procedure has
    // accepted the window; WS_VISIBLE is honoured at the end.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style & WS_POPUP)
        flags |= SDL_WINDOW_BORDERLESS;
    else if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    const int sx = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
    const int sy = y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
    // Sizes of zero or less become 1, and the default size is 640 by 480.
    const int sw = width == CW_USEDEFAULT ? 640 : std::max(width, 1);
    const int sh = height == CW_USEDEFAULT ? 480 : std::max(height, 1);
    // The Direct3D stand-in draws with OpenGL into the window unless told not
    // to (KOVA_RENDERER=null) or the video driver has no GL ("dummy").
    static const char* const kRenderers[] = {"gl", "null", nullptr};
    // The 1 is the position of "null" in kRenderers, so the order of that list matters.
    const bool bNull = PLT_fn_lSwitchWord("KOVA_RENDERER", kRenderers, "choosing by the display") == 1;
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool gl = !bNull && !(driver && std::strcmp(driver, "dummy") == 0);
    SDL_Window* sdl = gl ? SDL_CreateWindow(windowName ? windowName : "", sx, sy, sw, sh, flags | SDL_WINDOW_OPENGL)
                         : nullptr;
    // Reached both when OpenGL is not wanted and when the OpenGL window could not be made, so a
    // failure there still leaves a plain window.
    if (!sdl)
        sdl = SDL_CreateWindow(windowName ? windowName : "", sx, sy, sw, sh, flags);
    if (!sdl) {
        PLT_fn_vLogF(PLT_C_ulLogError, "Windows: SDL cannot make the window: %s\n", SDL_GetError());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    auto record = std::make_unique<W32_st_Window>();
    // Taken before the record moves into the table, which owns it from then on; the move does not
    // change its address.
    W32_st_Window* w = record.get();
    w->m_oClass = className;
    w->m_oTitle = windowName ? windowName : "";
    w->m_pfnWndProc = desc.lpfnWndProc;
    w->m_hInstance = instance;
    w->m_hClassCursor = desc.hCursor;
    w->m_ulStyle = style;
    w->m_pSdl = sdl;
    w->m_ulSdlId = SDL_GetWindowID(sdl);
    w->m_poQueue = W32_fn_poThreadQueue();
    const HWND hWnd = Handle(Windows().ulAdd(std::move(record)));
    if (!hWnd) {
        SDL_DestroyWindow(sdl);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    // Carries the caller's own arguments, so a CW_USEDEFAULT position or size reaches the
    // procedure unresolved.
    CREATESTRUCT cs = {param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                       windowName, className, exStyle};
    // Zero refuses the window. The procedure then gets WM_NCDESTROY but no WM_DESTROY, as
    // WM_CREATE was never sent. DefWindowProc answers TRUE, so a procedure that passes the message
    // on lets creation proceed.
    if (!w->m_pfnWndProc(hWnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        SendMessage(hWnd, WM_NCDESTROY, 0, 0);
        SDL_DestroyWindow(sdl);
        std::lock_guard<std::mutex> guard(g_oStateLock);
        Windows().poRemove(Value(hWnd));
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // From here on the full DestroyWindow path is used, so a refusal with -1 brings both
    // WM_DESTROY and WM_NCDESTROY.
    if (w->m_pfnWndProc(hWnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hWnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only windows without a parent can be reached from other processes, and only once the
    // procedure has accepted them.
    if (!parent)
        W32_fn_vServeWindow(hWnd, w);
    if (style & WS_VISIBLE) {
        ShowWindow(hWnd, SW_SHOW);
        SetFocusWindow(hWnd);
    }
    return hWnd;
}

BOOL DestroyWindow(HWND hWnd)
{
    W32_st_Window* w = LocalWindow(hWnd);
    if (!w || w->m_poQueue != W32_fn_poThreadQueue() || !w->m_pSdl) {
        SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // m_pSdl marks a window that is not being destroyed yet: a procedure that
    // destroys its window again from WM_DESTROY gets FALSE.
    SDL_Window* sdl = w->m_pSdl;
    w->m_pSdl = nullptr;
    // The focus is cleared before the message is sent, so GetForegroundWindow already gives null
    // inside the handler.
    if (Handle(g_ulFocus.load()) == hWnd) {
        g_ulFocus = 0;
        w->m_pfnWndProc(hWnd, WM_KILLFOCUS, 0, 0);
    }
    // The record stays in the table through both messages, so the procedure can still resolve its
    // handle. It is removed only after the socket, the SDL window and the posted messages are
    // gone.
    w->m_pfnWndProc(hWnd, WM_DESTROY, 0, 0);
    w->m_pfnWndProc(hWnd, WM_NCDESTROY, 0, 0);
    W32_fn_vStopServing(w);
    SDL_DestroyWindow(sdl);
    {
        // Messages still waiting for this window would otherwise be delivered to a dead handle.
        // The queue lock is released before the state lock is taken: the service thread takes the
        // state lock first and the queue lock inside it, so nesting them the other way round here
        // could deadlock.
        std::lock_guard<std::mutex> guard(w->m_poQueue->m_oLock);
        auto& posted = w->m_poQueue->m_oPosted;
        posted.erase(std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == hWnd; }),
                     posted.end());
    }
    std::lock_guard<std::mutex> guard(g_oStateLock);
    Windows().poRemove(Value(hWnd));
    return TRUE;
}

BOOL IsWindow(HWND hWnd)
{
    return W32_fn_pGetWindow(hWnd) ? TRUE : FALSE;
}

LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The observer hears of each message before it is handled, while the window still exists.
    if (g_poObserver)
        g_poObserver->vOnDefWindowProc(hWnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command internally, so 0xF061 still counts as
        // SC_CLOSE (0xF060).
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessage(hWnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hWnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hWnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hWnd, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 of lParam tells that Alt is held. Alt+F4 goes on as WM_SYSCOMMAND, then WM_CLOSE,
        // then DestroyWindow, and the procedure can stop it at either message by not passing it
        // on.
        if (wParam == VK_F4 && (lParam & (1 << 29)))
            SendMessage(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSKEYUP:
        if (wParam == VK_MENU || wParam == VK_F10)
            SendMessage(hWnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SETCURSOR:
        // The low word holds the hit-test code. Outside the client area FALSE tells the caller
        // that no cursor was set.
        if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT) {
            const W32_st_Window* w = LocalWindow(hWnd);
            SetCursor(w ? w->m_hClassCursor : nullptr);
            return TRUE;
        }
        return FALSE;
    default:
        return 0;
    }
}

// Windows of this process come first, and there a null class or title matches any. Another process
// can be searched only with both, because the socket's name is derived from the two together.
HWND FindWindow(const char* className, const char* windowName)
{
    const std::uintptr_t local = Windows().ulFindIf([&](std::uintptr_t, W32_st_Window& w) {
        return !w.m_bRemote && w.m_pSdl && (!className || strcasecmp(w.m_oClass.c_str(), className) == 0) &&
               (!windowName || w.m_oTitle == windowName);
    });
    if (local)
        return Handle(local);
    if (!className || !windowName)
        return nullptr;

    const std::string path = W32_fn_oWindowSocketPath(className, windowName);
    std::string answer;
    // The socket's name holds only a hash, which different names can share, so the owner is asked
    // to compare the real class and title.
    if (path.empty() ||
        !W32_fn_bRemoteRequest(path, std::string("find\t") + className + "\t" + windowName, &answer) ||
        answer != "1")
        return nullptr;
    // A record made by an earlier search is used again, so repeated searches give the same handle
    // and the table does not grow.
    const std::uintptr_t known = Windows().ulFindIf([&](std::uintptr_t, W32_st_Window& w) {
        return w.m_bRemote && w.m_oSocketPath == path;
    });
    if (known)
        return Handle(known);
    auto record = std::make_unique<W32_st_Window>();
    record->m_bRemote = true;
    record->m_oClass = className;
    record->m_oTitle = windowName;
    record->m_oSocketPath = path;
    return Handle(Windows().ulAdd(std::move(record)));
}

// Knows only the focus within this process: while another program is in front, the result is null
// unless a window here is still recorded as focused.
HWND GetForegroundWindow()
{
    const HWND hWnd = Handle(g_ulFocus.load());
    return IsWindow(hWnd) ? hWnd : nullptr;
}

BOOL SetForegroundWindow(HWND hWnd)
{
    W32_st_Window* w = W32_fn_pGetWindow(hWnd);
    BOOL result = FALSE;
    if (!w || Forwarded(hWnd, w, W32_eRemote_Foreground, 0, "foreground", &result))
        return result;
    // Raised first, then given the input focus, and last the focus messages are sent, so the
    // procedure hears of it after SDL has been asked.
    Raise(hWnd, w);
    if (w->m_pSdl)
        SDL_SetWindowInputFocus(w->m_pSdl);
    SetFocusWindow(hWnd);
    return TRUE;
}

BOOL BringWindowToTop(HWND hWnd)
{
    W32_st_Window* w = W32_fn_pGetWindow(hWnd);
    BOOL result = FALSE;
    if (!w || Forwarded(hWnd, w, W32_eRemote_Top, 0, "top", &result))
        return result;
    Raise(hWnd, w);
    return TRUE;
}

HWND GetLastActivePopup(HWND hWnd)
{
    // The stand-in makes no owned pop-ups: a window is its own last active one.
    return IsWindow(hWnd) ? hWnd : nullptr;
}

BOOL IsWindowVisible(HWND hWnd)
{
    return QueryFlag(hWnd, &W32_st_Window::m_bVisible, "visible");
}

BOOL IsZoomed(HWND hWnd)
{
    return QueryFlag(hWnd, &W32_st_Window::m_bZoomed, "zoomed");
}

BOOL ShowWindow(HWND hWnd, int command)
{
    W32_st_Window* w = W32_fn_pGetWindow(hWnd);
    BOOL result = FALSE;
    if (!w || Forwarded(hWnd, w, W32_eRemote_Show, command, "show " + std::to_string(command), &result))
        return result;
    const BOOL wasVisible = w->m_bVisible ? TRUE : FALSE;
    // A window being destroyed has no SDL window left, so nothing is shown and the recorded state
    // stays as it was.
    if (!w->m_pSdl)
        return wasVisible;
    bool visible = true;
    bool zoomed = w->m_bZoomed;
    switch (command) {
    case SW_HIDE:
        SDL_HideWindow(w->m_pSdl);
        visible = false;
        break;
    // A minimized window still counts as visible, so IsWindowVisible stays TRUE; only SW_HIDE
    // clears the flag.
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        SDL_MinimizeWindow(w->m_pSdl);
        zoomed = false;
        break;
    case SW_SHOWMAXIMIZED:
        SDL_ShowWindow(w->m_pSdl);
        SDL_MaximizeWindow(w->m_pSdl);
        zoomed = true;
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        SDL_ShowWindow(w->m_pSdl);
        SDL_RestoreWindow(w->m_pSdl);
        zoomed = false;
        break;
    // Other commands just show the window and keep the zoomed flag as it was.
    default:
        SDL_ShowWindow(w->m_pSdl);
        break;
    }
    // The flags are written under the lock because the service thread and QueryFlag read them from
    // other threads.
    std::lock_guard<std::mutex> guard(g_oStateLock);
    w->m_bVisible = visible;
    w->m_bZoomed = zoomed;
    return wasVisible;
}

// The result is FALSE on every path, so it tells nothing about success.
BOOL FlashWindowEx(const FLASHWINFO* info)
{
    if (!info)
        return FALSE;
    W32_st_Window* w = W32_fn_pGetWindow(info->hwnd);
    if (!w)
        return FALSE;
    if (w->m_bRemote) {
        // Only the count travels, as in "flash 5"; the receiving process fills in FLASHW_CAPTION
        // for the flags itself.
        RemoteAsk(w, "flash " + std::to_string(info->uCount));
        return FALSE;
    }
    // Unlike ShowWindow, a call from another thread is not queued to the owner but has no effect.
    if (w->m_pSdl && W32_fn_bIsSdlThread())
        SDL_FlashWindow(w->m_pSdl, info->dwFlags == FLASHW_STOP ? SDL_FLASH_CANCEL : SDL_FLASH_BRIEFLY);
    return FALSE;
}

BOOL GetClientRect(HWND hWnd, RECT* rect)
{
    W32_st_Window* w = LocalWindow(hWnd);
    if (!w || !w->m_pSdl || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    int width = 0;
    int height = 0;
    // The origin is the window's own corner, so right and bottom equal the size in SDL window
    // units.
    SDL_GetWindowSize(w->m_pSdl, &width, &height);
    *rect = {0, 0, width, height};
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL)
{
    // SDL sizes are client sizes and the window manager adds its own frame.
    return rect ? TRUE : FALSE;
}

HCURSOR LoadCursor(HINSTANCE instance, const char* cursorName)
{
    // IDC_ARROW is compared as a pointer value, not as text. Other cursors are reported as not
    // found.
    if (!instance && cursorName == IDC_ARROW)
        return ArrowCursor();
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// The handle is remembered on any thread, but the pointer is shown or hidden only on the SDL
// thread.
HCURSOR SetCursor(HCURSOR cursor)
{
    const HCURSOR previous = g_hCursor;
    g_hCursor = cursor;
    if (W32_fn_bIsSdlThread())
        SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
    return previous;
}

HCURSOR GetCursor()
{
    return g_hCursor;
}

HICON LoadIcon(HINSTANCE, const char*)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

u32 W32_fn_ulGetRaiseCount(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(g_oStateLock);
    const W32_st_Window* w = W32_fn_pGetWindow(hWnd);
    return w ? w->m_ulRaiseCount : 0;
}

// Null for unknown windows, for those of other processes and for one being destroyed.
// DestroyWindow frees the SDL window, so the pointer must not be kept beyond that.
SDL_Window* W32_fn_pGetSdlWindow(HWND hWnd)
{
    W32_st_Window* w = LocalWindow(hWnd);
    return w ? w->m_pSdl : nullptr;
}
