#pragma once
// The library's two asynchronous drivers and the asynchronous open.
// `Trov::AsynchDevice` reads local files (the disk device's prefixes, read
// only) with pread on its I/O thread; `Trov::AsynchGeneric`
// ("asynchgeneric:") reads any path of the file system through an ordinary
// file on its own thread, so that every readable path can be read
// asynchronously.
#include "trov/asynch/trov_asynch_driver.h"

namespace Trov {

class AsynchDevice : public AsynchDriver {
public:
    // szPrefixes: NUL-separated list ended by an empty entry; szDriveRoot as
    // for the disk device (trov_host_path.h). Starts its I/O thread.
    AsynchDevice(const char* szPrefixes, const char* szDriveRoot, const AsynchConfig& config,
                 Allocator* pAllocator = nullptr);
    ~AsynchDevice() override;

    // 0xA9 when the file exists.
    bool GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode) override;
    s32 GetTypeId() override;

protected:
    bool OpenPhysical(const char* szPath, u32 ulPrefixLength, u64* pStart, u64* pSize, PhysicalHandle* pHandle) override;
    void ClosePhysical(PhysicalHandle hHandle) override;
    u32 ReadPhysical(PhysicalHandle hHandle, u64 ulPosition, u32 ulSize, u8* pDestination, u32 ulNeeded,
                     u32* pGot) override;

private:
    char m_szDriveRoot[1024] = {};
};

class AsynchGeneric : public AsynchDriver {
public:
    AsynchGeneric(const AsynchConfig& config, Allocator* pAllocator = nullptr);
    ~AsynchGeneric() override;

    // 0x29 when the path after the prefix opens for reading.
    bool GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode) override;
    s32 GetTypeId() override;

protected:
    bool OpenPhysical(const char* szPath, u32 ulPrefixLength, u64* pStart, u64* pSize, PhysicalHandle* pHandle) override;
    void ClosePhysical(PhysicalHandle hHandle) override;
    u32 ReadPhysical(PhysicalHandle hHandle, u64 ulPosition, u32 ulSize, u8* pDestination, u32 ulNeeded,
                     u32* pGot) override;
};

// The shipped configurations.
AsynchConfig AsynchDeviceConfig();
// Clusters = base count; requests and MBufs twice it.
AsynchConfig AsynchGenericConfig(u32 ulBaseCount);

// Settings a host may change before the drivers are mounted.
struct AsynchSettings {
    AsynchConfig stDevice = AsynchDeviceConfig();
    u32 ulGenericBaseCount = 16;
    // 2: user buffers of half a cluster or more are read straight from disk.
    u32 ulReadMode = 2;
    // Prefixes of the asynchronous device; an empty list takes the drive list
    // of the disk device.
    char szDevicePrefixes[Device::PrefixListSize] = {};
};
AsynchSettings& GetAsynchSettings();

// The device set's asynchronous members (after the disk, LZO and remote
// devices): the asynchronous device, then the generic one. False when one
// could not be built or registered.
bool MountAsynchDevices();
// True while both drivers are mounted and registered (their threads run).
bool AsynchDevicesRunning();
void UnmountAsynchDevices();
AsynchDevice* GetAsynchDevice();
AsynchGeneric* GetAsynchGeneric();

// Opens a file for asynchronous reads: on the asynchronous driver that
// serves the path for reading, or else through "asynchgeneric:". Null on
// failure (reported).
AsynchFile* OpenAsynchFile(const char* szPath);

}  // namespace Trov
