#pragma once
// Movies on the headless device with a game folder of their own: a temporary
// folder served as "game:", the engine settings under it, the movie runtime
// on a clock the test moves, and the system event queue.
#include "engine/foundation/big_packs.h"
#include "engine/foundation/eng_events.h"
#include "engine/graphicdxkit/vid_video_internal.h"
#include "gdrv_fixture.h"
#include "platform/win32/win32_registry.h"
#include "tools/lib/movie_writer.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>

// The game folder and the movie runtime's clock, for any fixture that plays
// movies: OpenFolder() after the driver exists, CloseFolder() before it goes.
class VID_MovieFolder {
protected:
    static u64& Now()
    {
        static u64 s_ullNow = 1000;
        return s_ullNow;
    }
    static u64 Clock() { return Now(); }

    void OpenFolder()
    {
        char pattern[] = "/tmp/kova-video-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Root = pattern;
        ASSERT_TRUE(Trov::MountFileSystem());
        m_Prefixes = m_Root + "/";
        m_Prefixes.push_back('\0');
        m_pDisk = new Trov::DiskDevice(m_Prefixes.c_str(), nullptr);
        ASSERT_TRUE(m_oGame.Set(("game:=" + m_Root + "/").c_str()));
        const char* szHome = std::getenv("KOVA_HOME");
        m_OldHome = szHome ? szHome : "";
        ::setenv("KOVA_HOME", m_Root.c_str(), 1);
        SetSetting("CreateVideoDecoderThread", 0);
        Now() = 1000;
        BinkSetClock(&Clock);
        ENG_fn_vInitSystemEvents();
        VID_fn_vInitMovieRuntime();
    }
    void CloseFolder()
    {
        VID_fn_vDestroyVideoManager();
        BIG_fn_vResetPackTable();
        ENG_fn_vCloseSystemEvents();
        BinkSetClock(nullptr);
        BinkSetFileCalls(nullptr);
        VID_fn_vSetMasterVolumeValue(0.0f);
        VID_fn_vSetAllocator(nullptr);
        m_oGame.~DeviceAlias();
        new (&m_oGame) Trov::DeviceAlias();
        delete m_pDisk;
        Trov::UnmountFileSystem();
        if (m_OldHome.empty())
            ::unsetenv("KOVA_HOME");
        else
            ::setenv("KOVA_HOME", m_OldHome.c_str(), 1);
        std::filesystem::remove_all(m_Root);
    }

    void SetSetting(const char* szName, u32 ulValue)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  0);
        const BYTE bytes[4] = {BYTE(ulValue), BYTE(ulValue >> 8), BYTE(ulValue >> 16), BYTE(ulValue >> 24)};
        ASSERT_EQ(RegSetValueEx(h, szName, 0, REG_DWORD, bytes, 4), 0);
        RegCloseKey(h);
    }

    static KovaTools::MovieFile Movie(u32 frames = 4, u32 tracks = 1, u16 width = 8, u16 height = 4)
    {
        KovaTools::MovieFile m;
        m.width = width;
        m.height = height;
        m.frames = frames;
        m.frameRate = 10;
        m.audioTracks = tracks;
        return m;
    }
    // Writes a movie under the game folder ('/' separated).
    void WriteMovie(const std::string& relative, const KovaTools::MovieFile& movie)
    {
        const std::string path = m_Root + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(KovaTools::WriteFileBytes(path, KovaTools::MakeMovie(movie)));
    }

    // One engine frame of the video module: the frame task Video, the
    // loader's turn (it hands the disk over at once: nothing else loads) and
    // a tenth of a second.
    static void VideoFrame()
    {
        VideoService();
        Now() += 100;
    }
    // The frame without the clock. While the loader thread opens a movie,
    // however many passes that takes must not count as played time, or a
    // slow machine finds the movie frames ahead of where a test looks.
    static void VideoService()
    {
        VID_st_VideoManager* pstManager = VID_fn_pstGetVideoManager();
        VID_fn_vUpdateVideos();
        if (pstManager && VID_fn_ulGetLoadingMode(pstManager) == VID_C_ulLoadingFull)
            VID_fn_vSetLoadingMode(pstManager, VID_C_ulLoadingDone);
    }
    // Passes until the stream's movie has left the loader thread; bounded by
    // passes, not time.
    static void UntilOpened(u32 ulKey)
    {
        for (int i = 0; i < 5000 && VID_fn_lGetStreamState(ulKey) == s32(VID_C_ulStateCreated); ++i) {
            VideoService();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStateCreated));
    }

    std::string m_Root;
    std::string m_Prefixes;
    std::string m_OldHome;
    Trov::DiskDevice* m_pDisk = nullptr;
    Trov::DeviceAlias m_oGame;
};

class VID_Test : public GDRV_Test, protected VID_MovieFolder {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        OpenFolder();
    }
    void TearDown() override
    {
        CloseFolder();
        GDRV_Test::TearDown();
    }
};
