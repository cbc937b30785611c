#pragma once
// The contract every device of the file system follows: `Trov::Device` turns
// the rest of a path into a `Trov::File` or answers a question about it, and
// reports the outcome of each operation through the error hook and its
// completion callback. `Trov::File` is the interface every opened file offers,
// whatever device produced it.
#include "trov/core/trov_error.h"
#include "trov/core/trov_list.h"
#include "trov/core/trov_types.h"

#include <atomic>
#include <mutex>
#include <new>

namespace Trov {

class Allocator;
class Device;
class File;
class Path;
class PathIterator;

// File mode bits. A request names the bits it wants, a device's capability
// word the bits it can honour, a file the bits it was opened with.
enum FileMode : u32 {
    FileModeRead = 0x01,          // R
    FileModeWrite = 0x02,         // W
    FileModeCreate = 0x04,        // C: the file may be created
    FileModeBlock = 0x08,         // B: block access
    FileModeAppend = 0x10,        // A: with C, open or create and position at the end
    FileModePositionable = 0x20,  // O: set/get position allowed (random access)
    FileModeShared = 0x40,        // S: other openers may read, write and delete
    FileModeModifiable = 0x80,    // D: not read-only
    FileModeAll = 0xFF,
};

// Writes the mode letters of the set bits ("RWCBAOSD" order) into text, which
// must hold 9 characters; answers text.
char* FileModeLetters(u32 ulMode, char* szText);

// Completion callback of a device: (context, device, file or null, code).
using DeviceCallback = s32 (*)(void* pContext, Device* pDevice, File* pFile, u32 ulCode);

// The Windows system error numbers the devices report (see
// Device::ReportSystemError); the disk device maps errno onto them.
enum SystemError : u32 {
    SysErrFileNotFound = 2,
    SysErrPathNotFound = 3,
    SysErrTooManyOpenFiles = 4,
    SysErrAccessDenied = 5,
    SysErrNotEnoughMemory = 8,
    SysErrInvalidDrive = 15,
    SysErrNotReady = 21,
    SysErrGenFailure = 31,
    SysErrSharingViolation = 32,
    SysErrHandleDiskFull = 39,
    SysErrFileExists = 80,
    SysErrDirNotEmpty = 145,
    SysErrAlreadyExists = 183,
    SysErrFilenameTooLong = 206,
    SysErrIoIncomplete = 996,
    SysErrWorkingSetQuota = 1453,
};

// The one table from errno to the system error numbers above.
u32 SystemErrorFromErrno(int iErrno);
// The file system's mapping of system errors to error codes: unlisted errors
// give `fallback` (Unknown for every device but the asynchronous one).
ErrorCode ErrorCodeFromSystemError(u32 ulSystemError, ErrorCode eFallback = Unknown);

class File {
public:
    // Links and counters zero; the device's NotifyCompletion runs, which
    // clears a pending error of the device.
    File(Device* pDevice, u32 ulMode);
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    virtual bool Read(void* pBuffer, u32 ulSize, u32* pRead) = 0;
    // Files that cannot be written set the count to 0 and report Unsupported.
    virtual bool Write(const void* pBuffer, u32 ulSize, u32* pWritten) = 0;
    // Size minus position.
    virtual bool GetRemaining(u64* pRemaining) = 0;
    // All ones means the end.
    virtual bool SetPosition(u64* pPosition) = 0;
    virtual bool GetPosition(u64* pPosition) = 0;
    virtual u64 GetSize() = 0;
    virtual bool IsEndOfFile() = 0;

    Device* GetDevice() const { return m_pDevice; }
    u32 GetMode() const { return m_ulMode; }
    // The path the file was opened with, shown by the "files" listing.
    const char* GetName() const { return m_szName; }
    void SetName(const char* szName);

    ListLinks<File> m_Links;  // the device's open-file list
    u64 m_ulBytesRead = 0;
    u64 m_ulBytesWritten = 0;
    Device* m_pDevice;
    u32 m_ulMode;

private:
    char m_szName[256] = {};
};

class Device {
public:
    // Copies the display name in as the only prefix. Derived classes call
    // Register() at the end of their constructor and Unregister() at the
    // start of their destructor. A null allocator means the default one.
    Device(const char* szTypeName, u32 ulCapabilities, const char* szDisplayName, Allocator* pAllocator = nullptr);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // ---- operations, in the order every device implements them ----
    // Which bits an existing file allows. in: wanted bits; out: allowed bits.
    // Failure sets 0xFF and answers false.
    virtual bool GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode) = 0;
    // The index-th open file of the device, or null.
    virtual File* GetOpenFile(u32 ulIndex);
    virtual s32 GetTypeId() = 0;
    virtual bool GetAttributes(Path* pPath, u32* pMode);
    virtual bool SetAttributes(Path* pPath, u32* pMode);
    virtual bool Exist(Path* pPath);
    virtual bool IsDirectory(Path* pPath);
    virtual bool IsFile(Path* pPath);
    virtual bool CreateFile(Path* pPath);
    // Creates missing parents too.
    virtual bool CreateDirectory(Path* pPath);
    // Seconds since 1970, -1 on failure.
    virtual s32 AccessTime(Path* pPath);
    virtual s32 CreationTime(Path* pPath);
    virtual s32 ModificationTime(Path* pPath);
    virtual bool Touch(Path* pPath);
    // A directory goes with its contents.
    virtual bool Delete(Path* pPath);
    // Both paths on this device.
    virtual bool Copy(Path* pSource, Path* pDestination);
    virtual bool Move(Path* pSource, Path* pDestination);
    // Filter: wildcard text or null.
    virtual PathIterator* CreatePathIterator(Path* pDirectory, const char* szFilter);
    virtual void DestroyPathIterator(PathIterator* pIterator);
    virtual File* Open(const char* szPath, u32 ulPrefixLength, u32 ulMode) = 0;
    // Unlinks the file from the open files under the lock, destroys it and
    // returns its memory to the device's allocator.
    virtual void Close(File* pFile);

    // Host folders make longer prefixes than the drive roots of the original
    // system, so the prefix list holds more than its 128 characters.
    static constexpr u32 PrefixListSize = 512;

    // ---- registration ----
    // Registers in the library's file system; false (Conflict) when another
    // device with the same capabilities already serves one of the prefixes.
    bool Register();
    void Unregister();
    bool IsRegistered() const { return m_bRegistered; }

    // Replaces the prefix list: NUL-terminated prefixes one after the other,
    // ended by an empty one (at most PrefixListSize characters in all). A registered
    // device registers again with the new list (and may then be refused).
    bool SetPrefixes(const char* szList);
    // The index-th prefix or null.
    const char* GetPrefix(u32 ulIndex) const;
    u32 GetPrefixCount() const { return m_ulPrefixCount; }
    // Index of the first prefix the path starts with ('/' equal to '\', case
    // folded unless case-sensitive), or -1.
    s32 MatchPrefix(const char* szPath) const;

    // ---- reports ----
    // Stores the code, hands it (clamped to 27) to the error hook and calls
    // the completion callback with the code as it was.
    void ReportError(u32 ulCode, File* pFile = nullptr);
    // After an error: clears it, reports Ok and calls back with 0 once.
    void NotifyCompletion(File* pFile);
    bool ReportUnsupported();
    // Maps a Windows system error number (ErrorCodeFromSystemError).
    void ReportSystemError(u32 ulSystemError, File* pFile = nullptr);
    // errno -> system error -> code.
    void ReportErrno(int iErrno, File* pFile = nullptr);
    // The errno of the last host call a device reported failed on this
    // thread (ReportErrno, or NoteHostErrno where the code reported is the
    // device's own): the system's reason a caller's refusal line carries.
    // 0 after ForgetHostErrno.
    static void NoteHostErrno(int iErrno);
    static int LastHostErrno();
    static void ForgetHostErrno();

    void SetCallback(DeviceCallback pfnCallback, void* pContext);

    const char* GetTypeName() const { return m_szTypeName; }
    const char* GetDisplayName() const { return m_szDisplayName; }
    u32 GetCapabilities() const { return m_ulCapabilities; }
    bool IsCaseSensitive() const { return m_bCaseSensitive; }
    char GetSeparator() const { return m_cSeparator; }
    u32 GetLastError() const { return m_ulLastError.load(std::memory_order_relaxed); }
    u64 GetBytesRead() const { return m_ulBytesRead.load(std::memory_order_relaxed); }
    u64 GetBytesWritten() const { return m_ulBytesWritten.load(std::memory_order_relaxed); }
    void AddClosedTotals(u64 ulRead, u64 ulWritten);
    Allocator* GetAllocator() const { return m_pAllocator; }

    // Each device class takes the next value of a library-wide counter on
    // its first call: `static const s32 id = Device::NewTypeId(); return id;`
    static s32 NewTypeId();

    // Registry links, owned by the file system's device list.
    ListLinks<Device> m_RegistryLinks;

protected:
    // Open-file list, guarded by the device's lock.
    void AddOpenFile(File* pFile);
    void RemoveOpenFile(File* pFile);
    // Runs the file's destructor and frees it through the device's allocator.
    void DestroyFile(File* pFile);
    // Builds a file in memory from the device's allocator; null (and
    // OutOfMemory reported) when that fails.
    template <typename T, typename... A>
    T* NewFile(A&&... args);
    void* AllocFile(u32 ulSize);

    const char* m_szTypeName;
    u32 m_ulCapabilities;
    const char* m_szDisplayName;
    char m_szPrefixes[PrefixListSize] = {};
    u32 m_ulPrefixCount = 0;
    std::atomic<u64> m_ulBytesRead{0};
    std::atomic<u64> m_ulBytesWritten{0};
    DeviceCallback m_pfnCallback = nullptr;
    void* m_pCallbackContext = nullptr;
    bool m_bCaseSensitive = false;
    char m_cSeparator = 0;
    std::atomic<u32> m_ulLastError{0};

    IntrusiveList<File, &File::m_Links> m_OpenFiles;
    mutable std::mutex m_FilesLock;
    Allocator* m_pAllocator;

private:
    friend class FileSystem;
    bool m_bRegistered = false;
};

template <typename T, typename... A>
T* Device::NewFile(A&&... args)
{
    void* p = AllocFile(sizeof(T));
    return p ? new (p) T(static_cast<A&&>(args)...) : nullptr;
}

// The type name of plain devices and of the asynchronous drivers; the
// asynchronous open compares the pointers.
extern const char g_szDeviceTypeName[];
extern const char g_szAsynchTypeName[];

}  // namespace Trov
