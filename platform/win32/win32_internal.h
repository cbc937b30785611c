#pragma once
// Shared parts of the stand-in's files (not for engine code).
#include "platform/win32/win32_message.h"
#include "platform/win32/win32_process.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

struct SDL_Window;

// Modules and text.
HMODULE W32_fn_hExecutableModule();
HMODULE W32_fn_hFindLoadedModule(const char* name);
bool W32_fn_bModulePath(HMODULE hModule, std::string* path);
// UTF-8 to UTF-16 with terminator; answers the length without terminator, or
// 0xFFFFFFFF (output cut and terminated) when it does not fit.
u32 W32_fn_ulUtf8ToUtf16(const char* text, WCHAR* out, u32 capacity);
std::string W32_fn_oUtf16ToUtf8(const WCHAR* text);

// What another process asks of one of our windows.
enum W32_eRemote : u8 {
    W32_eRemote_Top,
    W32_eRemote_Show,
    W32_eRemote_Foreground,
    W32_eRemote_Flash,
};

struct W32_st_RemoteAction {
    HWND m_hWnd;
    W32_eRemote m_eRequest;
    int m_iArgument;
};

struct W32_st_Queue {
    std::mutex m_oLock;
    std::deque<MSG> m_oPosted;
    std::deque<W32_st_RemoteAction> m_oActions;
    bool m_bQuit = false;
    int m_iExitCode = 0;
};

// The calling thread's queue, made on first use.
std::shared_ptr<W32_st_Queue> W32_fn_poThreadQueue();

struct W32_st_Window {
    std::string m_oClass;
    std::string m_oTitle;
    bool m_bRemote = false;  // a window of another process, reached through m_oSocketPath
    std::string m_oSocketPath;
    int m_iListenFd = -1;  // our top-level windows listen on m_oSocketPath

    WNDPROC m_pfnWndProc = nullptr;
    HINSTANCE m_hInstance = nullptr;
    HCURSOR m_hClassCursor = nullptr;
    DWORD m_ulStyle = 0;  // the style asked at creation, kept; nothing reads it
    SDL_Window* m_pSdl = nullptr;
    u32 m_ulSdlId = 0;
    std::shared_ptr<W32_st_Queue> m_poQueue;

    // Read by the socket service thread: change under the window table lock.
    bool m_bVisible = false;
    bool m_bZoomed = false;
    u32 m_ulRaiseCount = 0;
};

// Window table access. The owner thread may use its windows' records freely
// until it destroys them; any other thread holds the window state lock while
// it looks a window up and reads it (records are freed under that lock).
W32_st_Window* W32_fn_pGetWindow(HWND hWnd);
std::mutex& W32_fn_oWindowLock();
HWND W32_fn_hWindowFromSdl(u32 sdlWindowId);
// Every local window of the calling thread's queue, for SDL_QUIT.
void W32_fn_vCollectThreadWindows(const W32_st_Queue* queue, std::deque<HWND>* windows);
// Carries out a request of another process on the owner thread.
void W32_fn_vRunRemoteAction(const W32_st_RemoteAction& action);
// SDL focus events of a window.
void W32_fn_vFocusChanged(HWND hWnd, bool gained);
void W32_fn_vSdlShown(HWND hWnd, bool visible);
void W32_fn_vSdlZoomed(HWND hWnd, bool zoomed);
// Whether SDL's video was started by the stand-in, and on which thread.
bool W32_fn_bIsSdlThread();
bool W32_fn_bSdlVideoStarted();

// Sockets that make top-level windows reachable from other processes.
std::string W32_fn_oWindowSocketPath(const std::string& className, const std::string& title);
// Starts listening for the window (nothing when another live process listens
// on that path already).
void W32_fn_vServeWindow(HWND hWnd, W32_st_Window* window);
void W32_fn_vStopServing(W32_st_Window* window);
// One request line to a window socket; false without an answer.
bool W32_fn_bRemoteRequest(const std::string& path, const std::string& request, std::string* answer);
// The number of a peer's "show <n>" or "flash <n>": decimal, in int range,
// nothing after it; false for anything else (a peer's number is not trusted).
bool W32_fn_bReadRemoteNumber(const char* text, int* value);
