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
    // The host folder of a file the user named on the command line by its
    // absolute path (ServeCommandLineFile); empty: none.
    char szCommandLineFolder[1024] = {};
};
DeviceSetSettings& GetDeviceSetSettings();

// A file the user named on the command line by an absolute host path
// ("/home/me/game/data.big") is served as that host file: its folder joins
// the disk prefixes, as the aliases' folders do, so the path opens through
// the disk and asynchronous devices unchanged. Call it before the device set
// is mounted. Anything else (a relative or drive-letter path, or null)
// serves no such folder and answers false, as does a file in the host's root
// folder, which would serve the whole host.
bool ServeCommandLineFile(const char* szPath);

// The configured drive root or the default one.
const char* GetDriveRoot();
// The disk prefixes (BuildDrivePrefixList): "\\", the host folders of the
// aliases and of a command-line file, the drives under the drive root.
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
