#pragma once
// Last error, mutexes and events, handles, dynamic libraries and the system's
// version.
#include "platform/win32/win32_types.h"

// The calling thread's last error.
DWORD GetLastError();
void SetLastError(DWORD code);

// Named mutex: the name (its "Local\" or "Global\" namespace dropped) names a
// lock file in the runtime folder. The first handle on a name holds an
// exclusive flock on it; any further CreateMutex of the same name, in this
// process or another, answers a handle with ERROR_ALREADY_EXISTS until that
// first handle is closed (or its process ends). Only existence is modelled:
// nothing in the engine waits on these mutexes, and a wait on one fails.
// Null name: a private mutex that threads wait for. It is re-entrant for its
// owner (each wait that takes it is undone by one ReleaseMutex); ReleaseMutex
// by any other thread fails (ERROR_NOT_OWNER) and changes nothing. When its
// owner thread ends holding it, the mutex is abandoned: the next wait that
// takes it answers WAIT_ABANDONED (+ index) and owns it once.
HANDLE CreateMutex(void* securityAttributes, BOOL initialOwner, const char* name);
BOOL ReleaseMutex(HANDLE mutex);
// Unnamed events only (a name fails with ERROR_INVALID_PARAMETER). An
// automatic-reset event is reset by the wait it ends.
HANDLE CreateEventA(void* securityAttributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE handle);

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
// WAIT_OBJECT_0 when the mutex was taken or the event was set, WAIT_ABANDONED
// for an abandoned mutex (now owned), WAIT_TIMEOUT, or WAIT_FAILED for a
// handle that is neither a private mutex nor an event.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits for the first of the handles in their order (WAIT_OBJECT_0 + index,
// WAIT_ABANDONED + index); waiting for all of them at once is not offered
// (WAIT_FAILED, ERROR_INVALID_PARAMETER).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// For tests: the next `count` creations of private mutexes and events fail
// with ERROR_NOT_ENOUGH_MEMORY.
void W32_fn_vFailNextSyncCreations(u32 count);

// Dynamic libraries: the system's own library names that the engine looks up
// ("comctl32.dll") are built into the stand-in; any other name goes to dlopen
// with its backslashes read as folder separators. The module's file name is
// the name as given.
HMODULE LoadLibrary(const char* fileName);
// A library loaded from bytes the caller read (and checked): they are mapped
// from a private in-memory file, so the file they came from may be replaced
// or truncated while the library runs, as Windows keeps a loaded library's
// file from being overwritten. The module's file name is fileName.
HMODULE W32_fn_hLoadLibraryFromMemory(const char* fileName, const void* bytes, size_t size);
// Shared objects carry no standard-call decoration: a name "name@N" (N
// digits) that the library does not export is looked up again as "name".
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
// The system's description of the last library load or look-up that failed
// on this thread (the dynamic loader's text); empty when there is none.
const char* W32_fn_szLibraryErrorText();

// The system's version: a Windows NT family system (platform id 2), 5.1.
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
// Fails (ERROR_INVALID_PARAMETER) unless the size field is the record's.
BOOL GetVersionExA(OSVERSIONINFOA* info);
