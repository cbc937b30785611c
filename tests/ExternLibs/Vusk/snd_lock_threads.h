#pragma once
// The sound locks between threads; built into the ordinary tests and, once
// more, into the ThreadSanitizer build.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

#include "platform/win32/win32_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace snd_lock_threads {

// Runs fn on a thread and answers whether it finished within a generous
// bound (the answer is only ever read as "it was not blocked for good").
template <class F>
bool FinishesOnAnotherThread(F fn, std::thread* pThread)
{
    std::packaged_task<void()> task(fn);
    std::future<void> done = task.get_future();
    *pThread = std::thread(std::move(task));
    return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

}  // namespace snd_lock_threads

TEST(SND_LockThreads, AReenteredLockBlocksAnotherThreadUntilEachEnterIsQuit)
{
    SND_fn_vEnterCriticalSectionThreadSnd_();
    SND_fn_vEnterCriticalSectionThreadSnd_();
    SND_fn_vQuitCriticalSectionThreadSnd();
    std::atomic<bool> bEntered{false};
    std::thread other([&] {
        SND_fn_vEnterCriticalSectionThreadSnd_();
        bEntered = true;
        SND_fn_vQuitCriticalSectionThreadSnd();
    });
    // Still held once: the other thread cannot have entered, however long it had.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bEntered.load());
    SND_fn_vQuitCriticalSectionThreadSnd();
    other.join();
    EXPECT_TRUE(bEntered.load());
    EXPECT_EQ(SND_fn_ulGetSoundLockDepth(), 0u);
}

TEST(SND_LockThreads, TheMixerEnterReturnsAtOnceWhenItsStopEventIsSet)
{
    HANDLE hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(hStop, nullptr);
    std::promise<void> held, release;
    std::thread holder([&] {
        EnterCriticalSectionTool_();
        held.set_value();
        release.get_future().wait();
        QuitCriticalSectionTool();
    });
    held.get_future().wait();
    SetEvent(hStop);
    EXPECT_FALSE(SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(hStop));
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), 0u);
    release.set_value();
    holder.join();
    // With the lock free and the event reset, the enter takes the lock.
    ResetEvent(hStop);
    EXPECT_TRUE(SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(hStop));
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), 1u);
    QuitCriticalSectionTool();
    CloseHandle(hStop);
}

TEST(SND_LockThreads, ALockAbandonedByItsThreadIsHeldOnceByTheNextEnter)
{
    std::thread([] { SND_fn_vEnterCriticalSectionThreadSnd_(); }).join();
    SND_fn_vEnterCriticalSectionThreadSnd_();
    EXPECT_EQ(SND_fn_ulGetSoundLockDepth(), 1u);
    SND_fn_vQuitCriticalSectionThreadSnd();
    // One quit freed it: a third thread enters.
    std::thread third;
    const bool bFinished = snd_lock_threads::FinishesOnAnotherThread(
        [] {
            SND_fn_vEnterCriticalSectionThreadSnd_();
            SND_fn_vQuitCriticalSectionThreadSnd();
        },
        &third);
    if (!bFinished)
        SND_fn_vQuitCriticalSectionThreadSnd();  // let it end before failing
    third.join();
    EXPECT_TRUE(bFinished);
}
