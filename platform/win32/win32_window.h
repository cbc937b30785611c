#pragma once
// Window classes, windows and their window procedures, over SDL2 windows.
//
// A window is an SDL window (hidden until shown; WS_POPUP is borderless; the
// size given is the client size, so AdjustWindowRect changes nothing). Runs
// without a display use SDL_VIDEODRIVER=dummy, under which windows exist but
// draw nothing. Focus and the foreground window are tracked by the stand-in:
// a window created visible becomes the foreground window and receives
// WM_SETFOCUS, as a new window of the foreground process does; SDL's focus
// events move it afterwards.
//
// Top-level windows can be found and brought to the front from other
// processes: each listens on a Unix socket in the runtime folder named after
// its class and title; FindWindow in another process connects to it and the
// window functions below forward to the owner, which carries the request out
// on its own thread during its next PeekMessage.
#include "platform/win32/win32_types.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_SYSCOMMAND commands (the low four bits of wParam are the system's own).
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;

// WM_SETCURSOR hit-test code of the client area.
constexpr WORD HTCLIENT = 1;

// Virtual keys that the key messages carry (letters and digits are their
// upper-case ASCII codes).
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_F4 = 0x73;
constexpr WPARAM VK_F10 = 0x79;
constexpr WPARAM VK_F12 = 0x7B;

// Class and window styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// FlashWindowEx.
constexpr DWORD FLASHW_STOP = 0;
constexpr DWORD FLASHW_CAPTION = 0x1;
constexpr DWORD FLASHW_TRAY = 0x2;
constexpr DWORD FLASHW_ALL = 0x3;

struct FLASHWINFO {
    UINT cbSize;
    HWND hwnd;
    DWORD dwFlags;
    UINT uCount;
    DWORD dwTimeout;
};

struct WNDCLASSEX {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
    HICON hIconSm;
};

struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

// Standard cursor names.
inline const char* const IDC_ARROW = MAKEINTRESOURCE(32512);

// 0 when the class exists already (ERROR_CLASS_ALREADY_EXISTS) or the
// description lacks a name or procedure.
ATOM RegisterClassEx(const WNDCLASSEX* windowClass);
BOOL UnregisterClass(const char* className, HINSTANCE instance);

// Sends WM_NCCREATE and WM_CREATE to the procedure before it answers; with
// WS_VISIBLE the window is shown and activated (WM_SETFOCUS). Null when the
// class is unknown, SDL cannot make the window, or the procedure refuses.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_KILLFOCUS (when it has the focus), WM_DESTROY and WM_NCDESTROY,
// then frees the window.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);

// The default handling: WM_CLOSE destroys the window; WM_SYSCOMMAND SC_CLOSE
// sends WM_CLOSE, SC_MINIMIZE / SC_MAXIMIZE / SC_RESTORE change the window;
// Alt or F10 released (WM_SYSKEYUP) sends WM_SYSCOMMAND SC_KEYMENU, Alt+F4
// sends SC_CLOSE; WM_SETCURSOR over the client area sets the class cursor.
// SC_KEYMENU, SC_SCREENSAVE and SC_MONITORPOWER do nothing here (the
// stand-in has no menus and leaves the screen saver to SDL, which keeps it
// off while a window exists). Everything else answers 0 (WM_NCCREATE TRUE).
LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Window of another process (FindWindow) or of this one.
HWND FindWindow(const char* className, const char* windowName);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hWnd);
BOOL BringWindowToTop(HWND hWnd);
HWND GetLastActivePopup(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsZoomed(HWND hWnd);
// Answers whether the window was visible before.
BOOL ShowWindow(HWND hWnd, int command);
BOOL FlashWindowEx(const FLASHWINFO* info);

BOOL GetClientRect(HWND hWnd, RECT* rect);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);

// Cursors and icons. Null cursor hides the pointer; the arrow shows it.
HCURSOR LoadCursor(HINSTANCE instance, const char* cursorName);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The executable carries no icon resources here: always null.
HICON LoadIcon(HINSTANCE instance, const char* iconName);

// Our own: the number of times another process (or this one) brought the
// window to the front (BringWindowToTop / SetForegroundWindow carried out).
u32 W32_fn_ulGetRaiseCount(HWND hWnd);
// Our own: the window's SDL window, null for windows of other processes.
struct SDL_Window* W32_fn_pGetSdlWindow(HWND hWnd);
