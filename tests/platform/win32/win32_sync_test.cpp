// Private mutexes, events and the waits over them.
#include "platform/win32/win32_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A mutex counts its owner's takes: the other thread is shut out until the owner has released as
// often as it took, and a release by a thread that does not own it fails.
TEST(W32_Sync, APrivateMutexIsReentrantForItsOwnerOnly)
{
    // TRUE makes this thread the owner from the start, so the wait below is already the second
    // take: the count goes 1, 2, then 1 and 0 with the two releases.
    HANDLE mutex = CreateMutex(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    // Two takes: one release leaves it held, so another thread cannot take it.
    EXPECT_TRUE(ReleaseMutex(mutex));
    DWORD other = 0;
    BOOL otherRelease = TRUE;
    // Ownership belongs to a thread, so the refused calls have to come from another one. Joining
    // at once makes its results readable without a lock.
    std::thread([&] {
        otherRelease = ReleaseMutex(mutex);
        other = WaitForSingleObject(mutex, 0);
    }).join();
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    std::thread([&] {
        other = WaitForSingleObject(mutex, 0);
        ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0);
    // Not held any more: a release fails.
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_TRUE(CloseHandle(mutex));
    // A closed handle names no object any more, so the wait fails instead of timing out.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
}

TEST(W32_Sync, AMutexWhoseOwnerEndsIsAbandonedOnce)
{
    HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    // The thread ends without releasing either take, and that is what abandons the mutex.
    std::thread([&] {
        WaitForSingleObject(mutex, INFINITE);
        WaitForSingleObject(mutex, INFINITE);
    }).join();
    // The owner's two takes went with it: one wait owns it once.
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
    // The abandoned wait did take the mutex, so one release frees it. The next taker then gets the
    // plain WAIT_OBJECT_0, not WAIT_ABANDONED again.
    EXPECT_TRUE(ReleaseMutex(mutex));
    DWORD other = 0;
    std::thread([&] {
        other = WaitForSingleObject(mutex, 0);
        ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0);
    CloseHandle(mutex);
}

TEST(W32_Sync, AWaitOverAMutexAndAnEventAnswersTheFirstThatComes)
{
    HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const HANDLE both[2] = {mutex, event};
    // The event is not set, so only index 0 can answer. This thread now owns the mutex, which
    // leaves the event as the only thing that can end the waiter's wait below.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);

    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForMultipleObjects(2, both, FALSE, INFINITE); });
    // It does not matter whether the waiter is already waiting: the event stays set until a wait
    // consumes it.
    EXPECT_TRUE(SetEvent(event));
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0 + 1);
    // The automatic-reset event was reset by the wait it ended.
    std::thread([&] { result = WaitForMultipleObjects(2, both, FALSE, 0); }).join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);

    // A manual-reset event stays set until it is reset.
    HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    // Waiting for all handles at once is refused as a bad parameter, not answered with a timeout.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Each call checks the kind of its handle: a mutex cannot be set, nor an event released.
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_FALSE(ReleaseMutex(event));
    ReleaseMutex(mutex);
    for (HANDLE h : {mutex, event, manual})
        CloseHandle(h);
}

TEST(W32_Sync, CreationCanBeMadeToFail)
{
    // One count covers both kinds: the mutex and the event below use up the 2, so the third
    // creation succeeds.
    W32_fn_vFailNextSyncCreations(2);
    EXPECT_EQ(CreateMutex(nullptr, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, nullptr), nullptr);
    HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    EXPECT_NE(mutex, nullptr);
    CloseHandle(mutex);
    // The count is used up by now; this one fails because the event has a name.
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "named"), nullptr);
}

TEST(W32_Sync, TheSystemIsOfTheNtFamily)
{
    OSVERSIONINFOA info = {};
    // dwOSVersionInfoSize is still 0 here, and the call fails until the caller has filled it in.
    EXPECT_FALSE(GetVersionExA(&info));
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

}  // namespace
