// The per-thread objects of the Win32 stand-in: one for each thread, ended
// with it, made with no thread-exit registration of the C runtime's.
#include "platform/win32/win32_thread_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> g_iLive{0};

struct Counted {
    Counted() { ++g_iLive; }
    ~Counted() { --g_iLive; }
    int m_iValue = 0;
};

TEST(W32_ThreadSlot, EachThreadHasItsOwnObjectEndedWithTheThread)
{
    // A slot lives as long as the program, and so does the object of a
    // thread that outlives the test: every thread asking here is the test's
    // own, so a run finds nothing an earlier run made.
    static auto* s_poSlot = new W32_cl_ThreadSlot<Counted>;
    const int before = g_iLive.load();
    std::thread owner([before] {
        s_poSlot->Get().m_iValue = 7;
        EXPECT_EQ(&s_poSlot->Get(), &s_poSlot->Get());
        EXPECT_EQ(g_iLive.load(), before + 1);
        std::thread worker([before] {
            EXPECT_EQ(s_poSlot->Get().m_iValue, 0);
            s_poSlot->Get().m_iValue = 3;
            EXPECT_EQ(g_iLive.load(), before + 2);
        });
        worker.join();
        // The worker's object went with it; the owner's stays.
        EXPECT_EQ(g_iLive.load(), before + 1);
        EXPECT_EQ(s_poSlot->Get().m_iValue, 7);
    });
    owner.join();
    EXPECT_EQ(g_iLive.load(), before);
}

// A thread that never asks makes nothing.
TEST(W32_ThreadSlot, AThreadThatNeverAsksMakesNothing)
{
    static auto* s_poSlot = new W32_cl_ThreadSlot<Counted>;
    const int before = g_iLive.load();
    std::thread([] {}).join();
    EXPECT_EQ(g_iLive.load(), before);
    (void)s_poSlot;
}

}  // namespace
