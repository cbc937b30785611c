#pragma once
// The one virtual file system of the core library: it keeps the registered
// devices and aliases, picks the device for a path and hands the request to
// it. Paths keep the engine's syntax ("game:data\x.bin", "C:\Play\x.bin");
// every path, whoever supplies it, reaches a file only through the device
// table, and the device decides what its root is.
#include "trov/core/trov_signal.h"
#include "trov/core/trov_types.h"
#include "trov/filesystem/trov_device.h"
#include "trov/filesystem/trov_path.h"

#include <mutex>

namespace Trov {

// Events of the file system's signal, in order.
enum FileSystemEvent : u32 {
    FileSystemDeviceRegistered,    // argument: Device*
    FileSystemDeviceUnregistered,  // Device*
    FileSystemAliasRegistered,     // DeviceAlias*
    FileSystemAliasUnregistered,   // DeviceAlias*
    FileSystemFileOpened,          // File* (null when the open failed)
    FileSystemFileClosed,          // File*
    FileSystemDeviceReport,        // DeviceReport*
    FileSystemEventCount
};

// Argument of FileSystemDeviceReport.
struct DeviceReport {
    Device* pDevice;
    File* pFile;
    u32 ulCode;
};

// The size of every path expansion buffer: results are cut at 254 characters.
constexpr u32 PathBufferSize = 255;

// name=target, split at the first '='; the name keeps its colon ("game:").
class DeviceAlias {
public:
    DeviceAlias() = default;
    // Unregisters itself when it held a text.
    ~DeviceAlias();
    DeviceAlias(const DeviceAlias&) = delete;
    DeviceAlias& operator=(const DeviceAlias&) = delete;

    // Copies at most 255 characters. Without '=' nothing is registered; an
    // alias that held a text is unregistered first. False when there is no
    // '=' or the file system refuses the alias.
    bool Set(const char* szText);
    const char* GetName() const { return m_szText; }
    u32 GetNameLength() const { return m_ulNameLength; }
    const char* GetTarget() const { return m_szText + m_ulNameLength + 1; }
    bool IsRegistered() const { return m_bRegistered; }

    ListLinks<DeviceAlias> m_Links;

private:
    friend class FileSystem;
    char m_szText[256] = {};  // name NUL target
    u32 m_ulNameLength = 0;
    bool m_bRegistered = false;
};

class FileSystem {
public:
    FileSystem();
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // ---- registry ----
    // Conflict (9) when a prefix of the device, after alias expansion,
    // already selects a device with the same capability bits.
    bool RegisterDevice(Device* pDevice);
    void UnregisterDevice(Device* pDevice);
    // Conflict (9) when a device serves the alias's name.
    bool RegisterAlias(DeviceAlias* pAlias);
    void UnregisterAlias(DeviceAlias* pAlias);

    // ---- lookup ----
    // First alias (registration order) whose name starts the path, expanded
    // recursively; the result is cut to size - 1 characters. Answers the
    // length written.
    u32 ExpandAliases(const char* szPath, char* szBuffer, u32 ulSize);
    // The most specialised device that serves the path with every wanted
    // bit, or null. *pRefused (optional) tells whether a device matched the
    // prefix but lacked a bit.
    Device* FindDevice(const char* szPath, u32* pPrefixLength, u32 ulWantedMode, bool* pRefused = nullptr);

    // ---- files ----
    File* Open(const char* szPath, u32 ulMode);
    // Adds the file's counts to its device, emits file closed and lets the
    // device close it. A file without a device is ignored.
    void Close(File* pFile);
    bool GetFileMode(const char* szPath, u32* pMode);
    // Opens the source (R, B) and the destination (W, C, B) and copies
    // through a 4096-byte buffer.
    bool CopyFile(const char* szSource, const char* szDestination);

    // ---- path operations (each resolves its paths first) ----
    // Stores the device, prefix length and expanded text in the path. Fails
    // with DeviceNotFound, or Unsupported when a device matched but cannot
    // serve every mode bit (path operations reach only 0xFF devices).
    bool ResolvePath(Path* pPath);
    bool Exist(Path* pPath);
    bool IsDirectory(Path* pPath);
    bool CreateFile(Path* pPath);
    bool CreateDirectory(Path* pPath);
    bool CopyOrMove(Path* pSource, Path* pDestination, bool bMove);
    PathIterator* CreatePathIterator(Path* pDirectory, const char* szFilter);

    // ---- guarded file operations: every read and write of the system goes
    // through these; they check the file's mode bits and keep its counters
    // and its device's error state ----
    static bool Read(File* pFile, u32 ulSize, void* pBuffer, u32* pRead);
    static bool Write(File* pFile, u32 ulSize, const void* pBuffer, u32* pWritten);
    static bool GetRemaining(File* pFile, u64* pRemaining);
    static bool SetPosition(File* pFile, u64* pPosition);
    static bool GetPosition(File* pFile, u64* pPosition);

    // ---- signal ----
    // Four listeners per event; false when the event's table is full.
    // Listeners are called outside the file system's lock.
    bool AddListener(u32 ulEvent, const SignalEntry& listener);
    bool RemoveListener(u32 ulEvent, const SignalEntry& listener);
    // Answers the OR of the listeners' answers.
    u32 Emit(u32 ulEvent, void* pArgument);

    u32 GetGeneration() const;

    // ---- console listings ("devices", "files"); both answer -1 and print
    // only when the level allows output ----
    s32 ListDevices(u32 ulLevel);
    s32 ListFiles(u32 ulLevel, bool bFullPath);

    // The forwarder installed as every registered device's callback.
    static s32 DeviceCallbackForwarder(void* pContext, Device* pDevice, File* pFile, u32 ulCode);

private:
    u32 ExpandLocked(const char* szPath, char* szBuffer, u32 ulSize, u32 ulDepth);
    Device* FindLocked(const char* szPath, u32* pPrefixLength, u32 ulWantedMode, bool* pRefused);
    // Alias expansion, device selection and separator rewriting in one go.
    Device* Select(const char* szPath, char* szExpanded, u32* pPrefixLength, u32 ulWantedMode, bool* pRefused);
    bool CrossDeviceCopy(Path* pSource, Path* pDestination, bool bSourceIsDirectory);
    bool CopyOrMoveResolved(Path* pSource, Path* pDestination, bool bMove);
    void BumpGeneration();

    using EventSignal = Signal<FileSystemEventCount, 4>;
    EventSignal m_Signal;
    IntrusiveList<Device, &Device::m_RegistryLinks> m_Devices;
    IntrusiveList<DeviceAlias, &DeviceAlias::m_Links> m_Aliases;
    mutable std::recursive_mutex m_Lock;
    u32 m_ulGeneration = 0;
};

// The library-wide file system; null while it is not mounted.
FileSystem* GetFileSystem();

// Makes the library's file system and publishes it (Trov::Init, before any
// device); false when it is already mounted.
bool MountFileSystem();
// Tears it down (Trov::Shutdown, after the devices).
void UnmountFileSystem();

// Appends the last name component of a path's resolved text to another path
// (used to copy or move a file into a directory).
void AppendLastName(Path* pDestination, const Path* pSource, bool bSourceIsDirectory);

}  // namespace Trov
