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

void DefaultErrorHook(bool bGet, ErrorCode* pCode);

}  // namespace Trov
