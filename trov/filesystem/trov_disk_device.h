#pragma once
// The disk device: the files and folders of the local machine. It is the only
// device that writes local files and the one that answers every path
// operation for local paths; read-only opens of the same prefixes go to the
// asynchronous device, which serves them with fewer capabilities. Engine
// paths become host paths as trov_host_path.h describes.
#include "trov/filesystem/trov_device.h"
#include "trov/filesystem/trov_host_path.h"
#include "trov/filesystem/trov_path.h"

namespace Trov {

class DiskDevice : public Device {
public:
    // Display name "disk:", capability 0xFF. szPrefixes: NUL-separated list
    // ended by an empty entry (null keeps "disk:"); szDriveRoot: the folder
    // holding the drive folders (null or empty: drive and network prefixes
    // map nowhere). Registers itself; check IsRegistered().
    DiskDevice(const char* szPrefixes, const char* szDriveRoot, Allocator* pAllocator = nullptr);
    ~DiskDevice() override;

    bool GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode) override;
    s32 GetTypeId() override;
    bool GetAttributes(Path* pPath, u32* pMode) override;
    bool SetAttributes(Path* pPath, u32* pMode) override;
    bool Exist(Path* pPath) override;
    bool IsDirectory(Path* pPath) override;
    bool IsFile(Path* pPath) override;
    bool CreateFile(Path* pPath) override;
    bool CreateDirectory(Path* pPath) override;
    s32 AccessTime(Path* pPath) override;
    s32 CreationTime(Path* pPath) override;
    s32 ModificationTime(Path* pPath) override;
    bool Touch(Path* pPath) override;
    bool Delete(Path* pPath) override;
    bool Copy(Path* pSource, Path* pDestination) override;
    bool Move(Path* pSource, Path* pDestination) override;
    PathIterator* CreatePathIterator(Path* pDirectory, const char* szFilter) override;
    void DestroyPathIterator(PathIterator* pIterator) override;
    File* Open(const char* szPath, u32 ulPrefixLength, u32 ulMode) override;

    const char* GetDriveRoot() const { return m_szDriveRoot; }
    // The host path of an engine path; reports PathNotFound when its prefix
    // maps nowhere.
    bool MapPath(const char* szPath, u32 ulPrefixLength, HostPath* pOut);
    bool MapPath(const Path* pPath, HostPath* pOut);

private:
    // Mode bits a file allows: R with read permission, W, A and D with
    // write permission, C, B, O and S always.
    bool HostFileMode(HostPath* pHost, u32* pMode);
    // Existing path or NotFound reported.
    bool LocateExisting(const Path* pPath, HostPath* pHost, struct stat* pStat);
    bool MakeDirectories(HostPath* pHost, bool bExistingIsFine);
    bool DeleteTree(char* szHost, u32 ulLength);
    bool CopyOrMoveTree(char* szSource, u32 ulSourceLength, char* szDestination, u32 ulDestinationLength,
                        bool bMove);
    bool CopyHostFile(const char* szSource, const char* szDestination);
    bool MoveHostFile(const char* szSource, const char* szDestination);

    char m_szDriveRoot[1024] = {};
};

class DiskFile : public File {
public:
    DiskFile(Device* pDevice, u32 ulMode, int iHandle, u64 ulPosition);
    ~DiskFile() override;

    bool Read(void* pBuffer, u32 ulSize, u32* pRead) override;
    bool Write(const void* pBuffer, u32 ulSize, u32* pWritten) override;
    bool GetRemaining(u64* pRemaining) override;
    bool SetPosition(u64* pPosition) override;
    bool GetPosition(u64* pPosition) override;
    u64 GetSize() override;
    bool IsEndOfFile() override;

    int GetHandle() const { return m_iHandle; }

private:
    int m_iHandle;
    u64 m_ulPosition;  // as last known to the file
};

}  // namespace Trov
