/*
 * Provides two drivers on top of AsynchDriver: AsynchDevice reads regular host files by
 * descriptor, and AsynchGeneric passes reads on to whichever other device of the file system owns
 * the path behind its prefix. Both supply the same physical open, read and close steps, where a
 * read answers 0 or an error code. MountAsynchDevices builds the pair from the shared settings, so
 * these must be filled in before it is called. OpenAsynchFile then chooses the driver for a path,
 * falling back to the generic one when the owner is not asynchronous itself.
 */
#include "trov/asynch/trov_asynch_device.h"

#include "platform/base/plt_regular_file.h"

#include "trov/core/trov_memory.h"
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_device_set.h"
#include "trov/filesystem/trov_filesystem.h"
#include "trov/filesystem/trov_host_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace Trov {
namespace {

const char kGenericPrefix[] = "asynchgeneric:";
// sizeof counts the terminator, so 15 - 1 = 14 characters.
constexpr u32 GenericPrefixLength = sizeof kGenericPrefix - 1;

// A file under the generic driver. Files that cannot be positioned (the LZO
// device's) are read forward, and reopened when a read goes back.
struct GenericHandle {
    // ulPosition is the offset of the next byte pFile will deliver; files without positioning
    // depend on it to tell a forward read from one that goes back. szPath is kept for reopening
    // the file.
    File* pFile;
    u64 ulPosition;
    bool bPositionable;
    char szPath[PathBufferSize];
};

File* OpenForGeneric(const char* szPath, bool* pPositionable)
{
    FileSystem* fs = GetFileSystem();
    // Positioning is asked for first. Only the error Unsupported leads to a second, plain open, so
    // a missing file is not tried twice. The caller closes the result.
    File* f = fs->Open(szPath, FileModeRead | FileModeBlock | FileModePositionable);
    *pPositionable = f != nullptr;
    if (!f && GetLastError() == Unsupported)
        f = fs->Open(szPath, FileModeRead | FileModeBlock);
    return f;
}

// Reads until size bytes or the end; answers the count.
u32 ReadFully(File* pFile, u8* pDestination, u32 ulSize)
{
    // A device may deliver less than asked, hence the loop. A failure and the end of the file look
    // the same here, so callers compare the count with what they need.
    u32 total = 0;
    while (total < ulSize) {
        u32 got = 0;
        if (!FileSystem::Read(pFile, ulSize - total, pDestination + total, &got) || got == 0)
            break;
        total += got;
    }
    return total;
}

// The drivers are built in place in static storage, so unmounting runs their destructors by hand
// and frees nothing. The two pointers also serve as the mark that the drivers are mounted.
alignas(AsynchDevice) unsigned char g_aDeviceStorage[sizeof(AsynchDevice)];
alignas(AsynchGeneric) unsigned char g_aGenericStorage[sizeof(AsynchGeneric)];
AsynchDevice* g_pDevice = nullptr;
AsynchGeneric* g_pGeneric = nullptr;

}  // namespace

// ================================================================ configurations

AsynchConfig AsynchDeviceConfig()
{
    AsynchConfig c;
    // 64 sectors of 2048 bytes make a cluster of 128 KiB, and 16 clusters make 2 MiB.
    c.ulSectorSize = 2048;
    c.ulSectorsPerCluster = 4 * 16;
    c.ulClusterCount = 16;
    c.ulRequestCount = 32;
    c.ulMBufCount = 32;
    c.ulBufferAlignment = 512;
    c.bBlocking = false;
    c.ulRetries = 2;
    c.ulStackSize = 16 * 1024;
    c.lPriority = 1;
    return c;
}

AsynchConfig AsynchGenericConfig(u32 ulBaseCount)
{
    AsynchConfig c;
    c.ulSectorSize = 2048;
    c.ulSectorsPerCluster = 32;
    // The base count scales the pools together: 8 gives 8 clusters, 16 requests and 16 MBufs. A
    // cluster here is 32 * 2048 bytes, 64 KiB.
    c.ulClusterCount = ulBaseCount;
    c.ulRequestCount = 2 * ulBaseCount;
    c.ulMBufCount = 2 * ulBaseCount;
    c.ulBufferAlignment = 8;
    c.bBlocking = true;
    c.ulRetries = 0;
    c.ulStackSize = 0;
    c.lPriority = 1;
    return c;
}

AsynchSettings& GetAsynchSettings()
{
    // Built on the first call and shared from then on. MountAsynchDevices copies the values, so
    // later changes do not reach drivers already running.
    static AsynchSettings s_settings;
    return s_settings;
}

// ================================================================ AsynchDevice

AsynchDevice::AsynchDevice(const char* szPrefixes, const char* szDriveRoot, const AsynchConfig& config,
                           Allocator* pAllocator)
    : AsynchDriver("AsynchDevice", config, pAllocator)
{
    // The root and prefixes are set before StartDriver, so that they are in place once the driver
    // runs.
    if (szDriveRoot)
        StrCopy(sizeof m_szDriveRoot, szDriveRoot, m_szDriveRoot, sizeof m_szDriveRoot);
    if (szPrefixes)
        SetPrefixes(szPrefixes);
    StartDriver("Trov::AsynchDevice");
}

AsynchDevice::~AsynchDevice()
{
    // Stopped here and not left to the base class: once this destructor has finished, virtual
    // calls no longer reach this class's physical functions.
    Stop();
}

s32 AsynchDevice::GetTypeId()
{
    static const s32 s_lId = NewTypeId();
    return s_lId;
}

bool AsynchDevice::GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode)
{
    HostPath host;
    struct stat st;
    if (!MapDevicePath(this, m_szDriveRoot, szPath, ulPrefixLength, &host)) {
        ReportError(PathNotFound);
        *pMode = FileModeAll;
        return false;
    }
    // Only the path is looked up. The kind of file is not checked until OpenPhysical, which
    // refuses anything but a regular file.
    if (!LocateHostPath(&host, &st)) {
        ReportErrno(errno);
        *pMode = FileModeAll;
        return false;
    }
    *pMode = FileModeRead | FileModeBlock | FileModePositionable | FileModeModifiable;
    return true;
}

bool AsynchDevice::OpenPhysical(const char* szPath, u32 ulPrefixLength, u64* pStart, u64* pSize,
                                PhysicalHandle* pHandle)
{
    HostPath host;
    if (!MapDevicePath(this, m_szDriveRoot, szPath, ulPrefixLength, &host)) {
        ReportError(PathNotFound);
        return false;
    }
    struct stat st;
    // The result is ignored on purpose: if nothing is found, the open below fails and supplies the
    // reason.
    LocateHostPath(&host, &st);  // the case of the names on disk
    const int fd = PLT_fn_iOpenRegularFile(host.m_sz, O_RDONLY);
    if (fd < 0) {
        // A pipe, device or socket refused for its kind has no reason of the
        // system's; a folder's is the one the system gives for it.
        NoteHostErrno(PLT_fn_bRefusedItsKind() && errno != EISDIR ? 0 : errno);
        ReportError(errno == EISDIR || errno == ENXIO ? AccessDenied
                                                      : ErrorCodeFromSystemError(SystemErrorFromErrno(errno), Unsupported));
        return false;
    }
    // Asking the open descriptor, not the path, ties the kind and size to the very file that will
    // be read, even if the name has since been given to another.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        ReportError(AccessDenied);
        return false;
    }
    *pStart = 0;
    *pSize = static_cast<u64>(st.st_size);
    *pHandle = fd;
    return true;
}

void AsynchDevice::ClosePhysical(PhysicalHandle hHandle)
{
    ::close(static_cast<int>(hHandle));
}

u32 AsynchDevice::ReadPhysical(PhysicalHandle hHandle, u64 ulPosition, u32 ulSize, u8* pDestination, u32 ulNeeded,
                               u32* pGot)
{
    u32 got = 0;
    while (got < ulSize) {
        // pread takes its offset with each call, so the handle carries no position to keep in
        // step.
        const ssize_t n = ::pread(static_cast<int>(hHandle), pDestination + got, ulSize - got,
                                  static_cast<off_t>(ulPosition + got));
        if (n > 0) {
            got += static_cast<u32>(n);
        } else if (n == 0) {
            break;  // the end: a read rounded up to whole sectors stops here
        } else if (errno != EINTR) {
            *pGot = got;
            return SystemErrorFromErrno(errno) == SysErrInvalidDrive ? DeviceNotReady : LowLevelError;
        }
    }
    *pGot = got;
    // Success is measured by ulNeeded, not ulSize: for a file of 5000 bytes, a read of three
    // sectors (6144) that needs 5000 succeeds with 5000.
    return got >= ulNeeded ? 0u : static_cast<u32>(LowLevelError);
}

// ================================================================ AsynchGeneric

AsynchGeneric::AsynchGeneric(const AsynchConfig& config, Allocator* pAllocator)
    : AsynchDriver("AsynchGeneric", config, pAllocator)
{
    // The array has one byte more than the literal fills, and the language zeroes it, so the
    // prefix is followed by its own terminator and then an empty string.
    const char prefixes[GenericPrefixLength + 2] = "asynchgeneric:";
    SetPrefixes(prefixes);
    StartDriver("Trov::AsynchGeneric");
}

AsynchGeneric::~AsynchGeneric()
{
    Stop();
}

s32 AsynchGeneric::GetTypeId()
{
    static const s32 s_lId = NewTypeId();
    return s_lId;
}

bool AsynchGeneric::GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode)
{
    bool positionable = false;
    // The mode is found by really opening the inner file and closing it again, so this costs a
    // full open on the other device.
    File* f = OpenForGeneric(szPath + ulPrefixLength, &positionable);
    if (!f) {
        *pMode = FileModeAll;
        return false;
    }
    GetFileSystem()->Close(f);
    *pMode = FileModeRead | FileModeBlock | FileModePositionable;
    return true;
}

bool AsynchGeneric::OpenPhysical(const char* szPath, u32 ulPrefixLength, u64* pStart, u64* pSize,
                                 PhysicalHandle* pHandle)
{
    FileSystem* fs = GetFileSystem();
    const char* inner = szPath + ulPrefixLength;
    // A path that leads back here ("asynchgeneric:asynchgeneric:x") would
    // make this driver's thread wait for itself.
    char expanded[PathBufferSize];
    // Aliases are expanded first, since one of them could hide this driver's own prefix.
    fs->ExpandAliases(inner, expanded, sizeof expanded);
    u32 prefix = 0;
    if (fs->FindDevice(expanded, &prefix, FileModeRead) == this) {
        ReportError(Unsupported);
        return false;
    }
    void* memory = m_pAllocator->AllocAligned(sizeof(GenericHandle), alignof(GenericHandle));
    if (!memory) {
        ReportError(OutOfMemory);
        return false;
    }
    // The braces zero the handle, so ulPosition starts at 0. The handle belongs to the caller as a
    // PhysicalHandle until ClosePhysical frees it.
    GenericHandle* h = new (memory) GenericHandle{};
    StrCopy(sizeof h->szPath, inner, h->szPath, sizeof h->szPath);
    h->pFile = OpenForGeneric(inner, &h->bPositionable);
    u64 size = 0;
    if (h->pFile && h->bPositionable) {
        // The file has just been opened, so what remains is its whole size.
        if (!FileSystem::GetRemaining(h->pFile, &size)) {
            fs->Close(h->pFile);
            h->pFile = nullptr;
        }
    } else if (h->pFile) {
        // Its size is known only by reading it through (the LZO device
        // reports the compressed bytes left); then it starts again. A read
        // that fails before the end fails the open: the size counted so far
        // would cut the file short without a word.
        u8 scratch[4096];
        for (;;) {
            u32 got = 0;
            const bool ok = FileSystem::Read(h->pFile, sizeof scratch, scratch, &got);
            // Counted before the checks, because the last read may fail at the end of the file and
            // still deliver bytes. 10000 bytes come as 4096, 4096 and 1808.
            size += got;
            if (!ok && !h->pFile->IsEndOfFile()) {
                fs->Close(h->pFile);
                h->pFile = nullptr;
                break;
            }
            if (!ok || got == 0)
                break;
        }
        if (h->pFile) {
            fs->Close(h->pFile);
            // Opening again brings the file back to offset 0, matching ulPosition. If this fails,
            // pFile is null and the check below ends the open.
            h->pFile = OpenForGeneric(inner, &h->bPositionable);
        }
    }
    // Every failure after the allocation ends here with the file already closed, so only the
    // handle's memory is left to free.
    if (!h->pFile) {
        m_pAllocator->Free(h);
        return false;
    }
    *pStart = 0;
    *pSize = size;
    *pHandle = reinterpret_cast<PhysicalHandle>(h);
    return true;
}

void AsynchGeneric::ClosePhysical(PhysicalHandle hHandle)
{
    GenericHandle* h = reinterpret_cast<GenericHandle*>(hHandle);
    // pFile is null when ReadPhysical closed the file to go back and could not open it again.
    if (h->pFile)
        GetFileSystem()->Close(h->pFile);
    h->~GenericHandle();
    m_pAllocator->Free(h);
}

u32 AsynchGeneric::ReadPhysical(PhysicalHandle hHandle, u64 ulPosition, u32 ulSize, u8* pDestination, u32 ulNeeded,
                                u32* pGot)
{
    GenericHandle* h = reinterpret_cast<GenericHandle*>(hHandle);
    *pGot = 0;
    if (h->bPositionable) {
        u64 position = ulPosition;
        if (!FileSystem::SetPosition(h->pFile, &position))
            return LowLevelError;
    } else {
        // Going back means starting over: after reading up to 8192, a read at 4096 reopens the
        // file and reads through the first 4096 bytes again.
        if (ulPosition < h->ulPosition) {
            GetFileSystem()->Close(h->pFile);
            h->pFile = OpenForGeneric(h->szPath, &h->bPositionable);
            h->ulPosition = 0;
            if (!h->pFile)
                return LowLevelError;
        }
        // Forward to the position, through the destination itself.
        while (h->ulPosition < ulPosition) {
            // Each step is at most ulSize, so it fits the destination, and the wanted data later
            // overwrites what was skipped. A gap of 10000 with a size of 4096 takes steps of 4096,
            // 4096 and 1808.
            const u64 gap = ulPosition - h->ulPosition;
            const u32 step = gap < ulSize ? static_cast<u32>(gap) : ulSize;
            const u32 got = ReadFully(h->pFile, pDestination, step);
            h->ulPosition += got;
            if (got < step)
                return LowLevelError;
        }
    }
    const u32 got = ReadFully(h->pFile, pDestination, ulSize);
    // Set from the count really read, so after a short read it still matches where the file
    // stands.
    h->ulPosition = ulPosition + got;
    *pGot = got;
    return got >= ulNeeded ? 0u : static_cast<u32>(LowLevelError);
}

// ================================================================ the library's drivers

bool MountAsynchDevices()
{
    // A second mount changes nothing and answers false.
    if (g_pDevice || g_pGeneric)
        return false;
    AsynchSettings& s = GetAsynchSettings();
    // A copy, so that setting the shared read mode leaves the stored settings untouched.
    AsynchConfig device = s.stDevice;
    device.ulReadMode = s.ulReadMode;
    // Prefixes from the settings replace the drive list entirely; they are not added to it.
    const char* prefixes = s.szDevicePrefixes[0] ? s.szDevicePrefixes : GetDrivePrefixList();
    g_pDevice = new (g_aDeviceStorage) AsynchDevice(prefixes, GetDriveRoot(), device);
    AsynchConfig generic = AsynchGenericConfig(s.ulGenericBaseCount);
    generic.ulReadMode = s.ulReadMode;
    g_pGeneric = new (g_aGenericStorage) AsynchGeneric(generic);
    // False means that a driver did not register, but both objects exist all the same.
    // UnmountAsynchDevices has to run before another mount can be tried.
    return AsynchDevicesRunning();
}

bool AsynchDevicesRunning()
{
    return g_pDevice && g_pGeneric && g_pDevice->IsRegistered() && g_pGeneric->IsRegistered();
}

void UnmountAsynchDevices()
{
    // Taken down in the reverse of the mounting order. Clearing each pointer makes a second call
    // harmless and lets the drivers be mounted again.
    if (g_pGeneric) {
        g_pGeneric->~AsynchGeneric();
        g_pGeneric = nullptr;
    }
    if (g_pDevice) {
        g_pDevice->~AsynchDevice();
        g_pDevice = nullptr;
    }
}

AsynchDevice* GetAsynchDevice()
{
    return g_pDevice;
}

AsynchGeneric* GetAsynchGeneric()
{
    return g_pGeneric;
}

AsynchFile* OpenAsynchFile(const char* szPath)
{
    FileSystem* fs = GetFileSystem();
    if (!fs) {
        ReportError(NotInitialized);
        return nullptr;
    }
    char expanded[PathBufferSize];
    fs->ExpandAliases(szPath, expanded, sizeof expanded);
    u32 prefix = 0;
    Device* d = fs->FindDevice(expanded, &prefix, FileModeRead);
    char generic[PathBufferSize];
    char* path = expanded;
    // The type name is checked here and again after the fallback, because the cast to AsynchFile
    // at the end relies on the device being an asynchronous one.
    if (!d || d->GetTypeName() != g_szAsynchTypeName) {
        // Any other device is read through the generic driver.
        StrCopy(sizeof generic, kGenericPrefix, generic, sizeof generic);
        StrAppend(generic, sizeof generic, expanded);
        path = generic;
        prefix = GenericPrefixLength;
        // The lookup is repeated with the prefixed path, which finds nothing suitable when the
        // generic driver is not registered.
        d = fs->FindDevice(generic, &prefix, FileModeRead);
        if (!d || d->GetTypeName() != g_szAsynchTypeName) {
            ReportError(DeviceNotFound);
            return nullptr;
        }
    }
    // Done after the lookup, since the separator is a property of the device found. For '/' each
    // backslash is replaced, for '\\' each slash; a device without a separator gets the path
    // unchanged.
    if (const char sep = d->GetSeparator())
        for (char* p = path; *p; ++p)
            if (*p == (sep == '/' ? '\\' : '/'))
                *p = sep;
    File* f = d->Open(path, prefix, FileModeRead);
    // The file is named by the path really opened, so one read through the fallback carries the
    // "asynchgeneric:" prefix in its name.
    if (f)
        f->SetName(path);
    return static_cast<AsynchFile*>(f);
}

}  // namespace Trov
