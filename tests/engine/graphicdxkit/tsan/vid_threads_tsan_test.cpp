// The video thread's service passes, the movie loader threads and the main
// thread's commands, queries and frame task together: the module's section
// orders every touch of the streams and the queue.
#include "engine/graphicdxkit/vid_video_internal.h"
#include "platform/win32/win32_registry.h"
#include "tools/lib/movie_writer.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives the module a temporary game folder holding one movie and a setting that asks for its
// service thread, then opens six streams and plays the main thread's part in a loop. The loop ends
// once no stream is still in the created state and more than 100 passes have run, or after 20
// seconds. Thread timing differs from run to run, so just two results are checked: all the streams
// have left the created state, and the one without a file has failed. The folder, the setting and
// the file devices must be in place before the manager starts its threads.
TEST(VID_Threads, ServiceLoaderAndMainThreadCommandsTogether)
{
    char pattern[] = "/tmp/kova-video-tsan-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ::setenv("KOVA_HOME", root.c_str(), 1);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &h, nullptr),
              0);
    const BYTE on[4] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueEx(h, "CreateVideoDecoderThread", 0, REG_DWORD, on, 4), 0);
    RegCloseKey(h);
    ASSERT_TRUE(Trov::MountFileSystem());
    std::string prefixes = root + "/";
    // Together with the terminator that c_str() adds, the string now ends in two zero bytes, which
    // closes a list of one prefix.
    prefixes.push_back('\0');
    auto* pDisk = new Trov::DiskDevice(prefixes.c_str(), nullptr);
    auto* pGame = new Trov::DeviceAlias();
    ASSERT_TRUE(pGame->Set(("game:=" + root + "/").c_str()));
    std::filesystem::create_directories(root + "/videos");
    KovaTools::MovieFile movie;
    movie.frames = 30;
    movie.frameRate = 200;
    ASSERT_TRUE(KovaTools::WriteFileBytes(root + "/videos/a.kmv", KovaTools::MakeMovie(movie)));

    VID_st_VideoManager* pstManager = VID_fn_pstCreateVideoManager(3);
    ASSERT_NE(pstManager, nullptr);
    ASSERT_NE(pstManager->m_pstServiceThread, nullptr);
    std::vector<u32> keys;
    for (int round = 0; round < 6; ++round) {
        // Round 3 names a file that was not written, so keys[3] is the stream expected to fail.
        // Odd rounds pass 1 for the flag and even rounds 0.
        const s32 lKey = VID_fn_lOpenStream(round == 3 ? "missing.kmv" : "a.kmv", 0, 0, 0, 0, u8(round & 1), 0.0f);
        ASSERT_GE(lKey, 0);
        keys.push_back(u32(lKey));
        VID_fn_vPlayStream(u32(lKey), u8(round & 1), 0);
        VID_fn_vSetStreamVolume(u32(lKey), -3.0f);
    }
    // A loader that hangs ends in failed expectations below instead of a test that runs on for
    // ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int passes = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // The main thread: the frame task, the world loader handing over the
        // disk, scripts commanding and asking.
        VID_fn_vUpdateVideos();
        if (VID_fn_ulGetLoadingMode(pstManager) == VID_C_ulLoadingFull)
            VID_fn_vSetLoadingMode(pstManager, VID_C_ulLoadingDone);
        for (u32 ulKey : keys) {
            VID_fn_bIsStreamActive(ulKey);
            VID_fn_fGetStreamProgress(ulKey);
            VID_fn_lGetStreamFrame(ulKey);
        }
        if (passes % 7 == 0)
            VID_fn_vPauseAllStreams();
        if (passes % 7 == 3)
            VID_fn_vResumeAllStreams();
        if (passes % 11 == 5)
            VID_fn_vSeekStream(keys[0], 0.5f);
        if (passes % 13 == 0)
            VID_fn_vSetMasterVolume(-1.0f);
        ++passes;
        bool bLoading = false;
        for (u32 ulKey : keys)
            bLoading = bLoading || VID_fn_lGetStreamState(ulKey) == s32(VID_C_ulStateCreated);
        // Even when loading is quick, passes 0 to 100 run, so the rarest command, on each 13th
        // pass, still comes 8 times.
        if (!bLoading && passes > 100)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (u32 ulKey : keys)
        EXPECT_NE(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStateCreated)) << ulKey;
    EXPECT_EQ(VID_fn_lGetStreamState(keys[3]), s32(VID_C_ulStateFailed));
    VID_fn_vStopAllStreams();
    // The manager goes while the file devices its movies are read through still exist.
    VID_fn_vDestroyVideoManager();

    delete pGame;
    delete pDisk;
    Trov::UnmountFileSystem();
    ::unsetenv("KOVA_HOME");
    std::filesystem::remove_all(root);
}

}  // namespace
