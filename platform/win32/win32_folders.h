#pragma once
// Module and current folders, and the folders where the program may write.
#include "platform/win32/win32_types.h"

// The executable's instance (hModule null) or a module loaded by LoadLibrary.
HMODULE GetModuleHandle(const char* moduleName);

// Full path of the executable (hModule null: /proc/self/exe) or of a loaded
// module. Copies at most size - 1 characters and a terminator; answers the
// length copied, or size with ERROR_INSUFFICIENT_BUFFER when the path was cut;
// 0 on failure.
DWORD GetModuleFileName(HMODULE hModule, char* buffer, DWORD size);
inline DWORD GetModuleFileNameA(HMODULE hModule, char* buffer, DWORD size)
{
    return GetModuleFileName(hModule, buffer, size);
}
// The same path in UTF-16.
DWORD GetModuleFileNameW(HMODULE hModule, WCHAR* buffer, DWORD size);

// Length of the current folder without terminator; when the buffer is too
// small, the size needed including the terminator. 0 on failure.
DWORD GetCurrentDirectory(DWORD size, char* buffer);
BOOL SetCurrentDirectory(const char* path);

// Our own: folders for the files the program writes. With KOVA_HOME set, every
// one of them lies under it; otherwise they follow the XDG conventions. The
// folder is created when missing; false when it cannot be (or does not fit).
enum W32_eFolder {
    W32_eFolder_Runtime,  // locks and sockets of a running instance
    W32_eFolder_Config,   // settings
};
bool W32_fn_bGetFolder(W32_eFolder folder, char* buffer, u32 size);
