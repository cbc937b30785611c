#pragma once
// The sound module over the engine's sound folder, which the tests write
// beside the test program (the engine's data folder): the tests that use it
// (and the module's own tests) take the folder in turn. The file system serves the program's folder, the
// loader exists, the sound device is the loopback one, the sound engine and
// its binding are connected and the module is initialised; the tear-down
// stops sound and closes the module.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_paths.h"
#include "engine/foundation/load_entry.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/sound/snd_connect.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_volume_lines.h"
#include "platform/dsound/dsound.h"
#include "tools/lib/sound_binding_writer.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

namespace kova_test {

class SoundFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The binding's entries in the sound engine's, the world's and the
        // loader's tables, as the engine connects them.
        SND_fn_vConnect();
        namespace fs = std::filesystem;
        char szFolder[ENG_C_ulMaxPath] = {};
        ENG_fn_vGetModuleFolder(szFolder);
        m_Module = szFolder;
        m_Lock = m_Module / "Sound_Bin_PC.lock";
        // The folder beside the test programs is one for every test program
        // that ctest runs at once: a test takes it whole. On a loaded machine
        // with two processors the others' tests can hold it for minutes. The
        // hold is the system's lock on a file, which ends with its process:
        // a run cut short leaves nothing that blocks the next one.
        std::error_code ec;
        if (fs::is_directory(m_Lock, ec))
            fs::remove(m_Lock, ec);  // the empty folder older runs held
        m_iLock = ::open(m_Lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(m_iLock, 0) << m_Lock << " cannot be opened: " << std::strerror(errno);
        u32 ulTries = 0;
        while (::flock(m_iLock, LOCK_EX | LOCK_NB) != 0 && ++ulTries < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_LT(ulTries, 30000u) << m_Lock << " held for ten minutes by another test program";
        m_bLocked = true;
        m_Sound = m_Module / "Sound_Bin_PC";
        fs::remove_all(m_Sound);
        fs::create_directories(m_Sound);

        ASSERT_TRUE(Trov::MountFileSystem());
        m_Prefixes = m_Module.string();
        m_Prefixes.push_back('\0');
        m_pDisk = new Trov::DiskDevice(m_Prefixes.c_str(), nullptr);
        BIG_fn_vCreate();
        ASSERT_NE(LOA_fn_pGetLoader(), nullptr);
        DS_st_Machine stMachine;
        stMachine.m_eKind = DS_te_DeviceKind::Loopback;
        DS_fn_vSetMachine(stMachine);
        SND_fn_vInitSoundModule();
        ASSERT_NE(g_pstSoundContext, nullptr);
    }
    void TearDown() override
    {
        SND_fn_vStopSound(g_pstSoundContext);
        SND_fn_vCloseSoundModule();
        BIG_fn_vDestroy();
        delete m_pDisk;
        Trov::UnmountFileSystem();
        // A test that never took the folder leaves it to the one that has it.
        if (m_bLocked) {
            std::error_code ec;
            std::filesystem::remove_all(m_Sound, ec);
            m_bLocked = false;
        }
        if (m_iLock >= 0)
            ::close(m_iLock);  // lets the lock go
        m_iLock = -1;
    }

    // A volume-lines resource of two lines in two groups, read as the loader
    // reads it.
    void LoadVolumeLines()
    {
        KovaTools::VolumeLines v;
        v.groups = {{.name = "Music", .value = 0.0f, .handle = 0}, {.name = "Effects", .value = -3.0f, .handle = 0}};
        v.lines = {{.name = "Movies", .volume = 0.0f, .group = 0, .playWithoutPosition = 0, .distanceCallback = 0,
                    .spare = 0},
                   {.name = "Steps", .volume = -6.0f, .group = 1, .playWithoutPosition = 0, .distanceCallback = 0,
                    .spare = 0}};
        kova_test::LoadEntry entry(KovaTools::WriteVolumeLines(v), {});
        ASSERT_TRUE(SND_fn_bReadVolumeLines(g_pstVolumeLines, entry.Get()));
    }
    // The start gives the loader its pending-work callback once per
    // program; a test's loader may be new.
    static void GiveLoaderTheWakeCallback()
    {
        const ENG_st_Array& stWork = LOA_fn_pGetLoader()->m_stPendingWork;
        const auto* pfnCallbacks = ENG_fn_pArrayData<LOA_fn_ulPendingWorkCallback>(&stWork);
        for (u32 i = 0; i < stWork.m_ulCount; ++i)
            if (pfnCallbacks[i] == &SND_fn_bWakeLoadUpdateThread)
                return;
        LOA_fn_vAddPendingWorkCallback(&SND_fn_bWakeLoadUpdateThread);
    }
    void WriteFile(const std::string& name, const KovaTools::Bytes& bytes)
    {
        ASSERT_TRUE(KovaTools::WriteFileBytes((m_Sound / name).string(), bytes));
    }

    std::filesystem::path m_Module, m_Sound, m_Lock;
    std::string m_Prefixes;
    Trov::DiskDevice* m_pDisk = nullptr;
    int m_iLock = -1;
    bool m_bLocked = false;
};

}  // namespace kova_test
