/*
 * Gives engine code the Win32 vocabulary: fixed-width integers, handles, status values and helpers
 * that pack and unpack message parameters. Most handles point to distinct incomplete structs, so
 * the compiler rejects one kind passed for another. HRESULT values carry failure in the sign bit,
 * while the ERROR_ codes are unsigned numbers with zero for success, so the two must not be tested
 * the same way.
 */
#pragma once
// Basic types, handles and constants of the Windows interfaces that the engine
// calls. Our stand-in keeps their shapes (names, argument meanings, result codes)
// so that engine code reads as it would against the real system.
#include "platform/base/plt_types.h"

#include <cstdint>

using BOOL = int;
using BYTE = u8;
using WORD = u16;
using UINT = u32;
using DWORD = u32;
using LONG = s32;
using ULONG = u32;
using HRESULT = s32;
using ATOM = u16;
using WCHAR = char16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Handles are opaque tokens; the stand-in validates every one it is given.
using HANDLE = struct HANDLE__*;
using HWND = struct HWND__*;
using HINSTANCE = struct HINSTANCE__*;
using HMODULE = HINSTANCE;
using HICON = struct HICON__*;
using HCURSOR = struct HCURSOR__*;
using HBRUSH = struct HBRUSH__*;
using HMENU = struct HMENU__*;
using FARPROC = void (*)();

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr DWORD MAX_PATH = 260;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// Only the sign counts, so S_FALSE is a success too; a caller that must tell it from S_OK has to
// compare the value itself.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Last-error codes (GetLastError).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// The cast to short brings back the sign: a low word of 0xFFFF is -1, as for a point left of the
// origin.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<short>(LOWORD(static_cast<std::uintptr_t>(l))); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<short>(HIWORD(static_cast<std::uintptr_t>(l))); }
// Each half is cut to 16 bits: (-1, 2) packs to 0x0002FFFF. Going through u32 keeps a negative
// high half from spreading its sign into the upper bits of a 64-bit LPARAM.
constexpr LPARAM MAKELPARAM(int lo, int hi)
{
    return static_cast<LPARAM>(static_cast<u32>((static_cast<u32>(lo) & 0xFFFF) | ((static_cast<u32>(hi) & 0xFFFF) << 16)));
}

// Integer resource names travel in the pointer argument.
inline const char* MAKEINTRESOURCE(std::uintptr_t id) { return reinterpret_cast<const char*>(id & 0xFFFF); }
inline const WCHAR* MAKEINTRESOURCEW(std::uintptr_t id) { return reinterpret_cast<const WCHAR*>(id & 0xFFFF); }
// True for values up to 0xFFFF, null included. Such a pointer is a number and must not be read as
// a string.
inline bool IS_INTRESOURCE(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0; }

struct POINT {
    LONG x;
    LONG y;
};

// The right and bottom edges lie just outside the area, so a width is right - left.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct GUID {
    u32 Data1;
    u16 Data2;
    u16 Data3;
    u8 Data4[8];
};
using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const GUID&;
using REFIID = const GUID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
