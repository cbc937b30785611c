/*
 * Implements what all devices share, plus the helpers that turn mode bits into letters and host
 * errors into library codes. A device keeps its prefixes as consecutive NUL-terminated strings,
 * which decide whether a path belongs to it, and leaves the registry while that list is replaced.
 * Files are built in memory from the device's allocator, linked into a list under a lock, and
 * unlinked before they are destroyed. Failures pass through one report path that remembers the
 * last code, and the next completion clears it. Operations a device does not override answer
 * Unsupported without touching that remembered code.
 */
#include "trov/filesystem/trov_device.h"

#include "trov/core/trov_memory.h"
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_filesystem.h"

#include <cerrno>
#include <cstring>

namespace Trov {

// Each name is defined once here, so it has a single address and can be compared by pointer.
const char g_szDeviceTypeName[] = "Device";
const char g_szAsynchTypeName[] = "Asynch";

char* FileModeLetters(u32 ulMode, char* szText)
{
    static const char kLetters[] = "RWCBAOSD";
    u32 n = 0;
    // Bit i selects letter i, so 0x29 (bits 0, 3 and 5) gives "RBO". All eight bits fill 8
    // characters plus the NUL.
    for (u32 i = 0; i < 8; ++i)
        if (ulMode & (1u << i))
            szText[n++] = kLetters[i];
    szText[n] = 0;
    return szText;
}

// errno values have no fixed numbers across systems, so this is a switch; the
// Windows numbers are those the devices' error mapping knows.
u32 SystemErrorFromErrno(int iErrno)
{
    switch (iErrno) {
    case 0:
        return 0;
    case ENOENT:
        return SysErrFileNotFound;
    case ENOTDIR:
    case ELOOP:
        return SysErrPathNotFound;
    case EMFILE:
    case ENFILE:
        return SysErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return SysErrAccessDenied;
    case ENOMEM:
        return SysErrNotEnoughMemory;
    case ENODEV:
    case ENXIO:
        return SysErrInvalidDrive;
    case ENOMEDIUM:
        return SysErrNotReady;
    case EBUSY:
    case ETXTBSY:
        return SysErrSharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return SysErrHandleDiskFull;
    case EEXIST:
        return SysErrAlreadyExists;
    case ENOTEMPTY:
        return SysErrDirNotEmpty;
    case ENAMETOOLONG:
        return SysErrFilenameTooLong;
    // Reaches callers as Overflow, because ErrorCodeFromSystemError maps this number there.
    case EOVERFLOW:
        return SysErrWorkingSetQuota;
    // An unlisted errno still becomes a nonzero number, so it cannot be taken for the 0 of
    // success.
    default:
        return SysErrGenFailure;
    }
}

ErrorCode ErrorCodeFromSystemError(u32 ulSystemError, ErrorCode eFallback)
{
    switch (ulSystemError) {
    case SysErrFileNotFound:
        return FileNotFound;
    case SysErrPathNotFound:
        return PathNotFound;
    case SysErrTooManyOpenFiles:
    case SysErrWorkingSetQuota:
        return Overflow;
    case SysErrAccessDenied:
        return AccessDenied;
    case SysErrNotReady:
        return DeviceNotReady;
    case SysErrSharingViolation:
        return SharingViolation;
    case SysErrHandleDiskFull:
        return DeviceFull;
    case SysErrFileExists:
    case SysErrAlreadyExists:
        return AlreadyExist;
    // Zero has no case either and yields the fallback, not Ok, so call this only for failures.
    default:
        return eFallback;
    }
}

// ---------------------------------------------------------------- File

File::File(Device* pDevice, u32 ulMode) : m_pDevice(pDevice), m_ulMode(ulMode)
{
    // With an error pending on the device, its callback runs here while only the File base is
    // built. It must not call the file's virtual methods yet.
    if (m_pDevice)
        m_pDevice->NotifyCompletion(this);
}

File::~File() = default;

void File::SetName(const char* szName)
{
    StrCopy(sizeof m_szName, szName ? szName : "", m_szName, sizeof m_szName);
}

// ---------------------------------------------------------------- Device

Device::Device(const char* szTypeName, u32 ulCapabilities, const char* szDisplayName, Allocator* pAllocator)
    : m_szTypeName(szTypeName),
      m_ulCapabilities(ulCapabilities),
      m_szDisplayName(szDisplayName),
      m_pAllocator(pAllocator ? pAllocator : GetDefaultAllocator())
{
    // The display name is the only prefix until the device set replaces the
    // list; the zeroed last byte ends the list.
    if (szDisplayName && *szDisplayName) {
        StrCopy(sizeof m_szPrefixes - 1, szDisplayName, m_szPrefixes, sizeof m_szPrefixes - 1);
        m_ulPrefixCount = 1;
    }
}

Device::~Device()
{
    // Does nothing when the derived destructor has already unregistered, as the flag is then
    // clear.
    Unregister();
}

bool Device::Register()
{
    FileSystem* fs = GetFileSystem();
    if (!fs) {
        ReportError(NotInitialized);
        return false;
    }
    if (m_bRegistered)
        return true;
    m_bRegistered = fs->RegisterDevice(this);
    return m_bRegistered;
}

void Device::Unregister()
{
    if (!m_bRegistered)
        return;
    // Cleared even when the file system is already gone, so a later call returns at once.
    m_bRegistered = false;
    if (FileSystem* fs = GetFileSystem())
        fs->UnregisterDevice(this);
}

bool Device::SetPrefixes(const char* szList)
{
    const bool wasRegistered = m_bRegistered;
    // The device leaves the registry first, so it is never registered with a half-built list.
    Unregister();
    std::memset(m_szPrefixes, 0, sizeof m_szPrefixes);
    m_ulPrefixCount = 0;
    u32 used = 0;
    for (const char* p = szList; p && *p; p += std::strlen(p) + 1) {
        const u32 n = static_cast<u32>(std::strlen(p));
        // Each prefix, its NUL and the list's final NUL must fit.
        if (used + n + 2 > sizeof m_szPrefixes)
            break;
        std::memcpy(m_szPrefixes + used, p, n);
        used += n + 1;
        ++m_ulPrefixCount;
    }
    // When registration is refused, the new list stays in place and the device remains
    // unregistered.
    return wasRegistered ? Register() : true;
}

const char* Device::GetPrefix(u32 ulIndex) const
{
    const char* p = m_szPrefixes;
    for (u32 i = 0; i < m_ulPrefixCount; ++i, p += std::strlen(p) + 1)
        if (i == ulIndex)
            return p;
    return nullptr;
}

s32 Device::MatchPrefix(const char* szPath) const
{
    const char* p = m_szPrefixes;
    for (u32 i = 0; i < m_ulPrefixCount; ++i, p += std::strlen(p) + 1) {
        const u32 n = static_cast<u32>(std::strlen(p));
        // An empty entry matches an empty path only; otherwise the search moves on to the next
        // prefix.
        if (n == 0) {
            if (!szPath[0])
                return static_cast<s32>(i);
            continue;
        }
        const s32 cmp = m_bCaseSensitive ? PathNCmp(szPath, p, n) : PathNICmp(szPath, p, n);
        if (cmp == 0)
            return static_cast<s32>(i);
    }
    return -1;
}

File* Device::GetOpenFile(u32 ulIndex)
{
    std::lock_guard<std::mutex> lock(m_FilesLock);
    File* f = m_OpenFiles.Head();
    // Index 0 gives the head, and an index past the end gives null. The lock covers the walk only,
    // so the caller must keep the file from being closed while using it.
    while (f && ulIndex--)
        f = m_OpenFiles.Next(f);
    return f;
}

void Device::AddOpenFile(File* pFile)
{
    std::lock_guard<std::mutex> lock(m_FilesLock);
    m_OpenFiles.PushBack(pFile);
}

void Device::RemoveOpenFile(File* pFile)
{
    std::lock_guard<std::mutex> lock(m_FilesLock);
    // The head has no predecessor, hence the second test. A file that was never added fails both,
    // so Close also accepts one.
    if (pFile->m_Links.m_pPrev || m_OpenFiles.Head() == pFile)  // only a file of this list
        m_OpenFiles.Unlink(pFile);
}

void* Device::AllocFile(u32 ulSize)
{
    // Aligned for any ordinary type, since NewFile constructs different file classes in this
    // memory.
    void* p = m_pAllocator->AllocAligned(ulSize, alignof(std::max_align_t));
    if (!p)
        ReportError(OutOfMemory);
    return p;
}

void Device::DestroyFile(File* pFile)
{
    // The file was made with placement new, so its destructor is called explicitly; being virtual,
    // it runs the derived one. Free receives the same pointer, so the File base must sit at the
    // start of the object.
    pFile->~File();
    m_pAllocator->Free(pFile);
}

void Device::Close(File* pFile)
{
    if (!pFile)
        return;
    // Unlinking comes first, so GetOpenFile can no longer reach the file once its destruction
    // begins.
    RemoveOpenFile(pFile);
    DestroyFile(pFile);
}

void Device::AddClosedTotals(u64 ulRead, u64 ulWritten)
{
    m_ulBytesRead.fetch_add(ulRead, std::memory_order_relaxed);
    m_ulBytesWritten.fetch_add(ulWritten, std::memory_order_relaxed);
}

s32 Device::NewTypeId()
{
    static std::atomic<s32> s_lNext{0};
    // The first id handed out is 1, and the atomic increment gives concurrent callers different
    // values.
    return ++s_lNext;
}

void Device::SetCallback(DeviceCallback pfnCallback, void* pContext)
{
    m_pfnCallback = pfnCallback;
    m_pCallbackContext = pContext;
}

// ---------------------------------------------------------------- reports

void Device::ReportError(u32 ulCode, File* pFile)
{
    // Stored before the callback runs, so a callback asking GetLastError sees this code.
    m_ulLastError.store(ulCode, std::memory_order_relaxed);
    // The qualifier selects the library-wide hook; without it the method would call itself.
    Trov::ReportError(ulCode);
    if (m_pfnCallback)
        m_pfnCallback(m_pCallbackContext, this, pFile, ulCode);
}

void Device::NotifyCompletion(File* pFile)
{
    // Reading and clearing in one step lets only one of several concurrent completions announce
    // the recovery. After one error, the first completion calls back with Ok and the second only
    // informs the hook.
    if (m_ulLastError.exchange(0, std::memory_order_relaxed) != 0) {
        Trov::ReportError(Ok);
        if (m_pfnCallback)
            m_pfnCallback(m_pCallbackContext, this, pFile, Ok);
    } else {
        Trov::ReportError(Ok);
    }
}

bool Device::ReportUnsupported()
{
    ReportError(Unsupported);
    return false;
}

void Device::ReportSystemError(u32 ulSystemError, File* pFile)
{
    ReportError(ErrorCodeFromSystemError(ulSystemError), pFile);
}

namespace {
thread_local int tl_iHostErrno = 0;
}  // namespace

void Device::ReportErrno(int iErrno, File* pFile)
{
    // Set before reporting, so the callback can already read it. ENOSPC, for example, becomes
    // SysErrHandleDiskFull (39) and is reported as DeviceFull.
    tl_iHostErrno = iErrno;
    ReportSystemError(SystemErrorFromErrno(iErrno), pFile);
}

void Device::NoteHostErrno(int iErrno)
{
    tl_iHostErrno = iErrno;
}

int Device::LastHostErrno()
{
    return tl_iHostErrno;
}

void Device::ForgetHostErrno()
{
    tl_iHostErrno = 0;
}

// ---------------------------------------------------------------- unsupported defaults
// The base class answers Unsupported through the error hook only: the
// device's callback is not told about operations it never offered.

namespace {
// Unlike ReportUnsupported, this leaves the device's last error alone, so the next completion does
// not call back with Ok on its account.
bool NotOffered()
{
    Trov::ReportError(Unsupported);
    return false;
}
}  // namespace

bool Device::GetAttributes(Path*, u32*) { return NotOffered(); }
bool Device::SetAttributes(Path*, u32*) { return NotOffered(); }
bool Device::Exist(Path*) { return NotOffered(); }
bool Device::IsDirectory(Path*) { return NotOffered(); }
bool Device::IsFile(Path*) { return NotOffered(); }
bool Device::CreateFile(Path*) { return NotOffered(); }
bool Device::CreateDirectory(Path*) { return NotOffered(); }
// The comma operator reports first, then discards the false and yields -1, the failure value for
// times.
s32 Device::AccessTime(Path*) { return NotOffered(), -1; }
s32 Device::CreationTime(Path*) { return NotOffered(), -1; }
s32 Device::ModificationTime(Path*) { return NotOffered(), -1; }
bool Device::Touch(Path*) { return NotOffered(); }
bool Device::Delete(Path*) { return NotOffered(); }
bool Device::Copy(Path*, Path*) { return NotOffered(); }
bool Device::Move(Path*, Path*) { return NotOffered(); }
PathIterator* Device::CreatePathIterator(Path*, const char*) { return NotOffered(), nullptr; }
// Reports nothing, since the base class never hands out an iterator to release.
void Device::DestroyPathIterator(PathIterator*) {}

}  // namespace Trov
