/*
 * Keeps the last error behind one atomic function pointer: ReportError and GetLastError call
 * whichever hook is current, with a flag that tells reading from storing. The default hook works
 * on one global value, the thread hook on a slot in the calling thread's record. Installing the
 * thread hook takes the slots first; removal swaps the hook out before it releases them.
 */
#include "trov/core/trov_error.h"

#include "trov/core/trov_thread.h"

#include <atomic>

namespace Trov {
namespace {

// Indexed by ErrorCode, so the order must follow the enum.
const char* const kErrorNames[ErrorCodeCount] = {
    "Ok",          "BadParameter",   "OutOfRange",     "Overflow",      "Unsupported",   "NotFound",
    "DeviceNotFound", "FileNotFound", "PathNotFound",  "Conflict",      "LowLevelError", "Corrupted",
    "Processing",  "AlreadyExist",   "AccessDenied",   "DeviceFull",    "DeviceNotReady", "NotInitialized",
    "WrongVersion", "OutOfMemory",   "TimeOut",        "InputError",    "OutputError",   "OutOfMBufs",
    "OutOfRequests", "OperationAborted", "SharingViolation", "Unknown"};

std::atomic<u32> g_lastError{Ok};
std::atomic<ErrorHook> g_hook{&DefaultErrorHook};
ErrorHook g_previousHook = nullptr;  // remembered by InstallThreadErrorHook
bool g_threadHookInstalled = false;

}  // namespace

const char* GetErrorName(u32 code)
{
    return kErrorNames[code < ErrorCodeCount ? code : Unknown];
}

void DefaultErrorHook(bool bGet, ErrorCode* pCode)
{
    if (bGet)
        *pCode = static_cast<ErrorCode>(g_lastError.load(std::memory_order_relaxed));
    else
        g_lastError.store(*pCode, std::memory_order_relaxed);
}

void ReportError(u32 code)
{
    ErrorCode e = static_cast<ErrorCode>(code > Unknown ? Unknown : code);
    g_hook.load(std::memory_order_acquire)(false, &e);
}

ErrorCode GetLastError()
{
    // Ok remains the answer if an installed hook writes nothing on a read.
    ErrorCode e = Ok;
    g_hook.load(std::memory_order_acquire)(true, &e);
    return e;
}

ErrorHook GetErrorHook()
{
    return g_hook.load(std::memory_order_acquire);
}

void SetErrorHook(ErrorHook hook)
{
    g_hook.store(hook ? hook : &DefaultErrorHook, std::memory_order_release);
}

void ThreadErrorHook(bool bGet, ErrorCode* pCode)
{
    ThreadRegistry* registry = GetThreadRegistry();
    const s32 slot = GetErrorSlot();
    ThreadRecord* record = registry && slot >= 0 ? registry->GetCurrentRecord() : nullptr;
    // Without a registry, a slot or a record for this thread, reads and stores alike use the
    // global value.
    if (!record) {
        DefaultErrorHook(bGet, pCode);
        return;
    }
    if (bGet)
        *pCode = static_cast<ErrorCode>(record->m_aulSlots[slot]);
    else
        record->m_aulSlots[slot] = *pCode;
}

bool InstallThreadErrorHook()
{
    if (g_threadHookInstalled)
        return true;
    if (!AllocateLibrarySlots())
        return false;
    // The flag check above keeps a second call from remembering ThreadErrorHook itself as the
    // previous hook.
    g_previousHook = g_hook.load(std::memory_order_acquire);
    SetErrorHook(&ThreadErrorHook);
    g_threadHookInstalled = true;
    return true;
}

void RemoveThreadErrorHook()
{
    if (!g_threadHookInstalled)
        return;
    SetErrorHook(g_previousHook);
    g_previousHook = nullptr;
    ReleaseLibrarySlots();
    g_threadHookInstalled = false;
}

}  // namespace Trov
