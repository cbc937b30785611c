#pragma once
// Message box and task dialog: the text always goes to stderr; where a real
// display exists an SDL message box shows it too and waits for the answer.
// Without a display (no DISPLAY / WAYLAND_DISPLAY, or SDL_VIDEODRIVER dummy or
// offscreen) nothing blocks and the default button is the answer.
#include "platform/win32/win32_types.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDCLOSE = 8;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// MB_OK, MB_OKCANCEL or MB_YESNO with an optional icon; answers the button
// chosen (without a display: the first one).
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

// Common buttons and icons of TaskDialog.
constexpr DWORD TDCBF_OK_BUTTON = 0x0001;
constexpr DWORD TDCBF_YES_BUTTON = 0x0002;
constexpr DWORD TDCBF_NO_BUTTON = 0x0004;
constexpr DWORD TDCBF_CANCEL_BUTTON = 0x0008;
constexpr DWORD TDCBF_RETRY_BUTTON = 0x0010;
constexpr DWORD TDCBF_CLOSE_BUTTON = 0x0020;
inline const WCHAR* const TD_WARNING_ICON = MAKEINTRESOURCEW(0xFFFF);
inline const WCHAR* const TD_ERROR_ICON = MAKEINTRESOURCEW(0xFFFE);
inline const WCHAR* const TD_INFORMATION_ICON = MAKEINTRESOURCEW(0xFFFD);

// The common controls' TaskDialog (reached through LoadLibrary("comctl32.dll")
// and GetProcAddress, as on the real system). Texts are UTF-16; any of them
// may be null. The chosen button goes to *button when given (without a
// display: the first common button). S_OK.
HRESULT TaskDialog(HWND owner, HINSTANCE instance, const WCHAR* windowTitle, const WCHAR* mainInstruction,
                   const WCHAR* content, DWORD commonButtons, const WCHAR* icon, int* button);
using PFN_TaskDialog = HRESULT (*)(HWND, HINSTANCE, const WCHAR*, const WCHAR*, const WCHAR*, DWORD, const WCHAR*,
                                   int*);
