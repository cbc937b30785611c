#pragma once
// Last error, named mutexes, handles and dynamic libraries.
#include "platform/win32/win32_types.h"

// The calling thread's last error.
DWORD GetLastError();
void SetLastError(DWORD code);

// Named mutex: the name (its "Local\" or "Global\" namespace dropped) names a
// lock file in the runtime folder. The first handle on a name holds an
// exclusive flock on it; any further CreateMutex of the same name, in this
// process or another, answers a handle with ERROR_ALREADY_EXISTS until that
// first handle is closed (or its process ends). Only existence is modelled:
// nothing in the engine waits on these mutexes. Null name: a private mutex.
HANDLE CreateMutex(void* securityAttributes, BOOL initialOwner, const char* name);
BOOL CloseHandle(HANDLE handle);

// Dynamic libraries: the system's own library names that the engine looks up
// ("comctl32.dll") are built into the stand-in; any other name goes to dlopen
// as it stands.
HMODULE LoadLibrary(const char* fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
// The system's description of the last library load or look-up that failed
// on this thread (the dynamic loader's text); empty when there is none.
const char* W32_fn_szLibraryErrorText();
