#pragma once
// The core library's device set, in the order Trov::Init builds it: the disk
// device, the LZO and remote devices (their own mount functions), the
// asynchronous drivers (trov/asynch/trov_asynch_device.h), then the aliases
// "game:", "dvd:" and "host:". Shutdown takes them down in reverse order.
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

namespace Trov {

// Settings a host may change before the device set is mounted.
struct DeviceSetSettings {
    // The folder holding one folder per drive letter ("C", "D", ...) and
    // "UNC" for network paths; empty: GetDefaultDriveRoot().
    char szDriveRoot[1024] = {};
    // Targets of the aliases; empty: the current folder.
    char szGameDirectory[256] = {};
    char szDvdDirectory[256] = {};
    char szHostDirectory[256] = {};
};
DeviceSetSettings& GetDeviceSetSettings();

// The configured drive root or the default one.
const char* GetDriveRoot();
// The disk prefixes (BuildDrivePrefixList): "\\", the host folders of the
// aliases, the drives under the drive root.
const char* GetDrivePrefixList();

// Mounts "disk:" with the drive prefixes; false when it could not register.
bool MountDiskDevice();
void UnmountDiskDevice();
DiskDevice* GetDiskDevice();

// "game:=", "dvd:=" and "host:=", each followed by its directory (or the
// current one) and '\'. Mount the disk device with the same settings: it
// serves those folders.
bool MountAliases();
void UnmountAliases();

}  // namespace Trov
