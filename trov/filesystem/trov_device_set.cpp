/*
 * Mounts the disk device and the three path aliases from one shared settings object. The settings
 * give the drive root and the folders to serve; these become the prefix list handed to the disk
 * device, and the aliases point at the same folders. The settings are read while mounting, so they
 * must be filled in first.
 */
#include "trov/filesystem/trov_device_set.h"

#include "trov/core/trov_text.h"

#include <cstring>
#include <new>
#include <unistd.h>

namespace Trov {
namespace {

// Room for one device, built in place by MountDiskDevice and destroyed by an explicit destructor
// call; g_pDisk is null while no device is mounted.
alignas(DiskDevice) unsigned char g_aDiskStorage[sizeof(DiskDevice)];
DiskDevice* g_pDisk = nullptr;

DeviceAlias g_aAliases[3];
const char* const kAliasNames[3] = {"game:=", "dvd:=", "host:="};

// Both buffers are refilled at each call of their getter, so a pointer returned earlier shows the
// newest text.
char g_szDriveRoot[1024];
char g_szDrivePrefixes[Device::PrefixListSize];

// An alias's folder: the configured one or the current one.
const char* AliasFolder(const char* szConfigured, const char* szCurrent)
{
    return szConfigured[0] ? szConfigured : szCurrent;
}

}  // namespace

DeviceSetSettings& GetDeviceSetSettings()
{
    static DeviceSetSettings s_settings;
    return s_settings;
}

const char* GetDriveRoot()
{
    const DeviceSetSettings& s = GetDeviceSetSettings();
    if (s.szDriveRoot[0])
        StrCopy(sizeof g_szDriveRoot, s.szDriveRoot, g_szDriveRoot, sizeof g_szDriveRoot);
    else
        GetDefaultDriveRoot(g_szDriveRoot, sizeof g_szDriveRoot);
    return g_szDriveRoot;
}

const char* GetDrivePrefixList()
{
    // The host folders the aliases stand for are served, not the whole host.
    const DeviceSetSettings& s = GetDeviceSetSettings();
    char current[PathBufferSize] = {};
    if (!::getcwd(current, sizeof current))
        current[0] = 0;
    const char* folders[4] = {AliasFolder(s.szGameDirectory, current), AliasFolder(s.szDvdDirectory, current),
                              AliasFolder(s.szHostDirectory, current), s.szCommandLineFolder};
    BuildDrivePrefixList(GetDriveRoot(), folders, 4, g_szDrivePrefixes, sizeof g_szDrivePrefixes);
    return g_szDrivePrefixes;
}

bool ServeCommandLineFile(const char* szPath)
{
    DeviceSetSettings& s = GetDeviceSetSettings();
    // Cleared first, so a refused path also drops the folder of an earlier call.
    s.szCommandLineFolder[0] = 0;
    if (!szPath || szPath[0] != '/')
        return false;
    // The leading '/' guarantees a match. For "/home/me/a.big" the last slash is at 8, which
    // leaves "/home/me".
    const size_t length = static_cast<size_t>(std::strrchr(szPath, '/') - szPath);
    if (length == 0 || length >= sizeof s.szCommandLineFolder)
        return false;
    std::memcpy(s.szCommandLineFolder, szPath, length);
    s.szCommandLineFolder[length] = 0;
    return true;
}

bool MountDiskDevice()
{
    if (g_pDisk)
        return false;
    const char* prefixes = GetDrivePrefixList();
    g_pDisk = new (g_aDiskStorage) DiskDevice(prefixes, GetDriveRoot());
    if (g_pDisk->IsRegistered())
        return true;
    // Destroying the unregistered device resets g_pDisk, so mounting can be tried again.
    UnmountDiskDevice();
    return false;
}

void UnmountDiskDevice()
{
    if (!g_pDisk)
        return;
    g_pDisk->~DiskDevice();
    g_pDisk = nullptr;
}

DiskDevice* GetDiskDevice()
{
    return g_pDisk;
}

bool MountAliases()
{
    const DeviceSetSettings& s = GetDeviceSetSettings();
    const char* directories[3] = {s.szGameDirectory, s.szDvdDirectory, s.szHostDirectory};
    char current[PathBufferSize] = {};
    if (!::getcwd(current, sizeof current))
        current[0] = 0;
    bool ok = true;
    for (u32 i = 0; i < 3; ++i) {
        char text[256];
        StrCopy(sizeof text, kAliasNames[i], text, sizeof text);
        StrAppend(text, sizeof text, AliasFolder(directories[i], current));
        // The separator goes on even after a directory that ends in one.
        StrAppend(text, sizeof text, "\\");
        // Set comes before "&& ok", so a failed alias does not keep the later ones from being
        // tried.
        ok = g_aAliases[i].Set(text) && ok;
    }
    return ok;
}

void UnmountAliases()
{
    FileSystem* fs = GetFileSystem();
    // Counts 2, 1, 0 without the unsigned index wrapping inside the body.
    for (u32 i = 3; i-- > 0;)
        if (fs && g_aAliases[i].IsRegistered())
            fs->UnregisterAlias(&g_aAliases[i]);
}

}  // namespace Trov
