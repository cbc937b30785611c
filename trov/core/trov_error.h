#pragma once
// The core library's error codes and the replaceable error hook through which
// every operation leaves its last error.
#include "trov/core/trov_types.h"

namespace Trov {

enum ErrorCode : u32 {
    Ok = 0,
    BadParameter,
    OutOfRange,
    Overflow,
    Unsupported,
    NotFound,
    DeviceNotFound,
    FileNotFound,
    PathNotFound,
    Conflict,
    LowLevelError,
    Corrupted,
    Processing,
    AlreadyExist,
    AccessDenied,
    DeviceFull,
    DeviceNotReady,
    NotInitialized,
    WrongVersion,
    OutOfMemory,
    TimeOut,
    InputError,
    OutputError,
    OutOfMBufs,
    OutOfRequests,
    OperationAborted,
    SharingViolation,
    Unknown,
    ErrorCodeCount
};

// hook(get, code): get == false stores *code as the last error, get == true reads it.
using ErrorHook = void (*)(bool bGet, ErrorCode* pCode);

// Name text of a code ("Ok" ... "Unknown"); codes above 27 name "Unknown".
const char* GetErrorName(u32 code);

// Clamps to 27 and stores through the hook.
void ReportError(u32 code);
ErrorCode GetLastError();

ErrorHook GetErrorHook();
// nullptr restores the default hook (one global last error).
void SetErrorHook(ErrorHook hook);

// One global last error shared by all threads (the hook before Trov::Init).
void DefaultErrorHook(bool bGet, ErrorCode* pCode);
// The last error per thread, in slot B of the calling thread's registry
// record (trov_thread.h); a thread's last error starts at 0.
void ThreadErrorHook(bool bGet, ErrorCode* pCode);

// Steps of Trov::Init and Trov::Shutdown (the thread registry must exist):
// InstallThreadErrorHook allocates slots B and A from the thread registry,
// remembers the current hook and installs ThreadErrorHook (false when the
// registry is missing or has no free slots). RemoveThreadErrorHook puts the
// remembered hook back (the default one when none was) and releases both slots.
bool InstallThreadErrorHook();
void RemoveThreadErrorHook();

}  // namespace Trov
