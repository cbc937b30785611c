#include "trov/init/trov_init.h"
#include "trov/asynch/trov_asynch_device.h"

#include "trov/core/trov_console.h"
#include "trov/core/trov_console_net.h"
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_factory.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_network.h"
#include "trov/core/trov_text.h"
#include "trov/core/trov_thread.h"
#include "trov/filesystem/trov_device_set.h"
#include "trov/filesystem/trov_filesystem.h"
#include "trov/filesystem/trov_remote_device.h"

namespace Trov {


namespace {

CoreRecord g_stCore;
u32 g_ulLibraryUsers = 0;
CoreRecord* g_pStartedCore = nullptr;

// "devices" and "files" console commands of the file system.
s32 DevicesCommand(u32 level, u32, char**)
{
    FileSystem* fs = GetFileSystem();
    return fs ? fs->ListDevices(level) : -1;
}

s32 FilesCommand(u32 level, u32 count, char** arguments)
{
    FileSystem* fs = GetFileSystem();
    if (!fs)
        return -1;
    // Optional parameter "path": show the whole name of every file.
    bool fullPath = false;
    for (u32 i = 0; i < count && arguments; ++i)
        fullPath |= StrICmp(arguments[i], "path") == 0;
    return fs->ListFiles(level, fullPath);
}

void RegisterLibraryCommands(ConsoleRegistry* console, ClassFactory* factory)
{
    // One failure skips the registrations after it.
    if (console->RegisterCommand("trov\\core", Delegate::FromObjectFunction(&ClassFactory::ConsoleDump, factory),
                                 "classfactory", "Class Factory Registered Classes") < 0)
        return;
    if (console->RegisterCommand("trov\\filesystem", Delegate::FromFunction(&DevicesCommand), "devices",
                                 "Show all devices") < 0)
        return;
    console->RegisterCommand("trov\\filesystem", Delegate::FromFunction(&FilesCommand), "files",
                             "Show all files stats");
}

}  // namespace

CoreRecord* GetCoreRecord()
{
    return &g_stCore;
}

CoreRecord* Init(CoreRecord* pRecord)
{
    if (!pRecord || pRecord->m_bStarted)
        return pRecord;

    // 1. The memory-pages interface is a constant object of the memory module
    //    (GetPageAllocator): nothing to build.
    // 2. The file system record, before any device.
    MountFileSystem();
    // 3. The memory manager, before anything allocates through it.
    InitMemoryManager();
    // 4. The thread registry.
    InitThreadRegistry();
    // 5. Thread-local slots B and A and the per-thread error hook.
    InstallThreadErrorHook();
    // 6. The default allocator: registered in slot 0 and made the default.
    InstallDefaultAllocator();
    // 7. The console menu registry with its root menu.
    g_pConsoleRegistry = pRecord->m_oConsole.Construct(GetDefaultAllocator());
    // 8. The network: only a warning when it does not start.
    pRecord->m_bNetworkStarted = false;
    pRecord->m_bNetworkStarted = Network::Start();
    if (!pRecord->m_bNetworkStarted)
        LogF(LogWarning, "Warning: network not initialized!\n");
    // 9. The class factory, published before it registers its static table.
    g_pClassFactory = pRecord->m_oClassFactory.Construct();
    g_pClassFactory->RegisterStaticClasses();
    //    The core big-file device's file factories are a constant table
    //    (trov_bigfile_device.h): nothing to build.
    // 10. No console connections record: named pipes are not offered, so no
    //   message host is built.
    // 11. Nothing to publish: Trov::OpenAsynchFile finds its driver through
    //   the device table.
    // 12. The telnet server: constructed, its listener added, published and
    //   started (it logs its own warnings without a network).
    StartTelnetServer();
    // 13. The device set: the disk device, the "remote:" device and the
    //   asynchronous drivers, then the aliases "game:", "dvd:" and "host:".
    //   The "lzo:" device is mounted by its users.
    MountDiskDevice();
    MountRemoteDevice();
    if (!MountAsynchDevices()) {
        // Which one stopped decides what still reads: a path the drive
        // driver does not serve goes through the generic one.
        const bool bDevice = GetAsynchDevice() && GetAsynchDevice()->IsRegistered();
        const bool bGeneric = GetAsynchGeneric() && GetAsynchGeneric()->IsRegistered();
        if (bGeneric)
            Log(LogError, "Trov: the asynchronous file driver Trov::AsynchDevice did not start: the drives' files are "
                          "read through Trov::AsynchGeneric\n");
        else if (bDevice)
            Log(LogError, "Trov: the asynchronous file driver Trov::AsynchGeneric did not start: the drives' files "
                          "are read, no path outside them is\n");
        else
            Log(LogError, "Trov: neither asynchronous file driver (Trov::AsynchDevice, Trov::AsynchGeneric) started: "
                          "no file of the game can be read\n");
    }
    MountAliases();
    // 14. The post-start assertion hook.
    InstallPostStartAssertHook();
    // 15. The library's console commands.
    RegisterLibraryCommands(g_pConsoleRegistry, g_pClassFactory);

    pRecord->m_bStarted = true;
    return pRecord;
}

void Shutdown(CoreRecord* pRecord)
{
    if (!pRecord || !pRecord->m_bStarted)
        return;
    // The device set in reverse.
    UnmountAliases();
    UnmountAsynchDevices();
    UnmountRemoteDevice();
    UnmountDiskDevice();
    // The telnet server: stopped without a time limit, its connections taken
    // down and destroyed. (No named-pipe host is built.)
    StopTelnetServer();
    g_pClassFactory = nullptr;
    pRecord->m_oClassFactory.Destroy();
    if (pRecord->m_bNetworkStarted)
        Network::Stop();
    pRecord->m_bNetworkStarted = false;
    g_pConsoleRegistry = nullptr;
    pRecord->m_oConsole.Destroy();
    RemoveDefaultAllocator();
    RemoveThreadErrorHook();
    ShutdownThreadRegistry();
    ShutdownMemoryManager();
    UnmountFileSystem();
    pRecord->m_bStarted = false;
}

CoreRecord* AddLibraryUser()
{
    if (++g_ulLibraryUsers == 1)
        g_pStartedCore = Init(&g_stCore);
    return g_pStartedCore;
}

void RemoveLibraryUser()
{
    if (!g_ulLibraryUsers)
        return;
    if (--g_ulLibraryUsers == 0) {
        Shutdown(g_pStartedCore);
        g_pStartedCore = nullptr;
    }
}

u32 GetLibraryUserCount()
{
    return g_ulLibraryUsers;
}

}  // namespace Trov
