// The package loader thread against the game thread, under ThreadSanitizer:
// requests queued while the thread takes them, and the sound lock holders
// (a language change, the stream table's readers, releases) meeting the
// manager's section.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<u32> g_ulAnswers{0};
std::atomic<u32> g_ulFailures{0};

void Answer(u32, s32 lResult)
{
    if (lResult == SND_E_PackageFailed)
        ++g_ulFailures;
    ++g_ulAnswers;
}

}  // namespace

TEST(SND_PackageLoaderThread, ServesTheQueueWhileSoundLockHoldersUseTheManager)
{
    // No archive is mounted: every package fails to open, on the thread.
    SND_st_PackageManager* pManager = SND_fn_pGetPackageManager();
    ASSERT_NE(pManager, nullptr);
    SND_fn_vStartPackageLoaderThread(pManager);
    // A second start keeps the one thread.
    SND_fn_vStartPackageLoaderThread(pManager);
    for (u32 i = 0; i < 2; ++i)
        ASSERT_TRUE(SND_fn_bRequestPackage(i, i ? "second" : "first", &Answer));
    for (int i = 0; i < 2000 && g_ulAnswers.load() < 2; ++i) {
        {
            SND_cl_SoundLockGuard lock;
            SND_fn_vReloadLocalisedPackages();
            EXPECT_STREQ(SND_fn_pGetPackageStreamFileName(0x50000001), "");
        }
        EXPECT_EQ(SND_fn_lGetPackageStreamOffset(0x50000001), 0);
        EXPECT_FALSE(SND_fn_bReleasePackage(pManager, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(g_ulAnswers.load(), 2u);
    EXPECT_EQ(g_ulFailures.load(), 2u);
    EXPECT_TRUE(SND_fn_bPackageModeDesInit());
}
