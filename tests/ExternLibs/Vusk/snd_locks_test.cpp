/*
 * Exercises the sound lock and the tool lock: their making on the first enter, tear-down, failed
 * creation, abandonment by a thread, and the owner record used in the report. The locks and owner
 * records are global, so tests tear them down or free them around their own work. Captured error
 * reports, picked by number, show what an enter noticed. Including snd_lock_threads.h also builds
 * its threaded tests into this program.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_renderer_queries.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "platform/win32/win32_process.h"
#include "snd_lock_threads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

TEST(SND_Locks, TheFirstEnterMakesTheLocksAndATearDownForgetsThem)
{
    // Earlier tests may have left locks behind, and the first enter can only be seen from a
    // torn-down state.
    SND_fn_vDesInitThreadSnd();
    EXPECT_EQ(SND_fn_bIsThreadSndInitialized(), 0u);
    EXPECT_FALSE(SND_fn_bAreSoundLocksCreated());
    SND_fn_vEnterCriticalSectionThreadSnd_();
    EXPECT_EQ(SND_fn_bIsThreadSndInitialized(), 1u);
    EXPECT_TRUE(SND_fn_bAreSoundLocksCreated());
    // Torn down while held: the next enter makes fresh locks that are free.
    SND_fn_vDesInitThreadSnd();
    EXPECT_EQ(SND_fn_bIsThreadSndInitialized(), 0u);
    // Entering the tool lock makes the sound lock as well, which the other thread then takes.
    EnterCriticalSectionTool_();
    EXPECT_EQ(SND_fn_bIsThreadSndInitialized(), 1u);
    bool bOtherEntered = false;
    // Only another thread can show that the lock is free, because its owner could simply enter
    // again.
    std::thread([&] {
        SND_fn_vEnterCriticalSectionThreadSnd_();
        bOtherEntered = true;
        SND_fn_vQuitCriticalSectionThreadSnd();
    }).join();
    EXPECT_TRUE(bOtherEntered);
    // Only the tool lock is quit: the sound enter above belonged to the locks that were torn down.
    QuitCriticalSectionTool();
}

TEST(SND_Locks, WithoutItsMutexEveryEnterReportsAndRunsUnlocked)
{
    snd_fake::SoundErrors errors;
    // Locks that already exist would not be created again, and the failures ordered next would not
    // be met.
    SND_fn_vDesInitThreadSnd();
    // One failure for each of the two locks.
    W32_fn_vFailNextSyncCreations(2);
    SND_fn_vEnterCriticalSectionThreadSnd_();
    // Initialized and created are separate answers: the attempt counts as made even though it
    // failed, so later enters do not try again.
    EXPECT_EQ(SND_fn_bIsThreadSndInitialized(), 1u);
    EXPECT_FALSE(SND_fn_bAreSoundLocksCreated());
    SND_fn_vEnterCriticalSectionThreadSnd_();
    EnterCriticalSectionTool_();
    SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(nullptr);
    EXPECT_EQ(SND_fn_ulGetSoundLockDepth(), 0u);
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), 0u);
    SND_fn_vQuitCriticalSectionThreadSnd();
    const auto reports = errors.Numbered(31);
    // Four enters give four reports, two for each lock; the quit without a lock adds none.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].m_Text, "g_hMutexSnd is NULL; maybe VUSK is currenlty not initialized.");
    EXPECT_EQ(reports[1].m_Text, reports[0].m_Text);
    EXPECT_EQ(reports[2].m_Text, "g_hMutexTool is NULL; maybe VUSK is currenlty not initialized.");
    EXPECT_EQ(reports[3].m_Text, reports[2].m_Text);
    SND_fn_vDesInitThreadSnd();
}

TEST(SND_Locks, AnAbandonedLockIsReportedWithItsOwnerText)
{
    snd_fake::SoundErrors errors;
    CThreadSndInformer* pInformer = SND_fn_pGetThreadSndInformer();
    ASSERT_NE(pInformer, nullptr);
    u32 ulOwner = 0;
    // The thread ends without quitting, which abandons the lock. The join also makes ulOwner
    // complete before it is read.
    std::thread([&] {
        SND_fn_vEnterCriticalSectionThreadSnd_();
        SND_fn_pGetThreadSndInformer()->SetLastCriticalSectionOwner("snd_project.cpp", 418);
        ulOwner = SND_GetCurrentThreadId();
    }).join();
    // The next enter still gets the lock, and it is the one that reports the abandonment.
    SND_fn_vEnterCriticalSectionThreadSnd_();
    SND_fn_vQuitCriticalSectionThreadSnd();
    const auto reports = errors.Numbered(2);
    ASSERT_EQ(reports.size(), 1u);
    char acExpected[96];
    std::snprintf(acExpected, sizeof acExpected, "Last call by thread %x (line 418 of snd_project.cpp)", ulOwner);
    EXPECT_EQ(reports[0].m_Text, acExpected);
    EXPECT_EQ(reports[0].m_ulLevel, 3u);
    *pInformer = CThreadSndInformer();
    SND_fn_vFreeThreadInformers();
}

TEST(SND_Locks, AnOwnerRecordNobodyFilledGivesAnEmptyText)
{
    CThreadInformer informer;
    // Starting with some text shows that an empty record clears the message and does not just
    // leave it alone.
    sndCString message("previous");
    informer.GetLastCriticalSectionOwnerMessage(message);
    EXPECT_STREQ(message.c_str(), "");
    // The id is printed in lower-case hexadecimal without a prefix: 0xABC becomes abc.
    informer.ulThreadId = 0xABC;
    informer.file = "a.cpp";
    informer.line = 7;
    informer.GetLastCriticalSectionOwnerMessage(message);
    EXPECT_STREQ(message.c_str(), "Last call by thread abc (line 7 of a.cpp)");
    // An owner record that cannot be made gives none.
    SND_fn_vFreeThreadInformers();
    {
        // The records were freed just before, so the getter has to allocate and fails. Memory is
        // back once this scope ends, and the same call then succeeds.
        snd_fake::NoSoundMemory noMemory;
        EXPECT_EQ(SND_fn_pGetThreadToolInformer(), nullptr);
    }
    EXPECT_NE(SND_fn_pGetThreadToolInformer(), nullptr);
    SND_fn_vFreeThreadInformers();
}

TEST(SND_Locks, WithoutAMixerTheRendererQueriesAnswerNothing)
{
    EXPECT_EQ(SND_fn_bIsEaxSupported(), 0u);
    EXPECT_EQ(SND_fn_bSetEaxEnabled(1), 0u);
    EXPECT_EQ(SND_fn_lGetRendererCaps(), 0);
    // The queries must not leave the sound lock held when there is no mixer to ask.
    EXPECT_EQ(SND_fn_ulGetSoundLockDepth(), 0u);
}

}  // namespace
