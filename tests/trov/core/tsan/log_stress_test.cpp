// Thread-heavy paths of the core library, built again under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "../core_test_support.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_thread.h"

namespace {

TEST(LogStressTsan, SinksComeAndGoWhileEightThreadsLog)
{
    EXPECT_EQ(CoreTest::RunSinkChurn(60), 0);
}

TEST(AllocatorTsan, ThreadsShareBlocks)
{
    constexpr int kThreads = 6;
    std::atomic<u32*> mailbox[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &mailbox] {
            // A fixed seed per thread repeats the same block sizes on each run of the test.
            std::mt19937 rng(static_cast<unsigned>(t) + 3);
            for (int i = 0; i < 3000; ++i) {
                // About seven draws in eight give 1 to 64 words and the rest 1 to 8,000, so blocks
                // range from 4 to 32,000 bytes.
                const u32 words = 1 + rng() % (rng() % 8 ? 64 : 8000);
                u32* p = static_cast<u32*>(Trov::GetDefaultAllocator()->Alloc(words * 4));
                ASSERT_NE(p, nullptr);
                for (u32 w = 0; w < words; ++w)
                    p[w] = w;
                // The first word carries the length, so whoever takes the block knows how far to
                // check. The check therefore starts at word 1.
                p[0] = words;
                // The exchange passes ownership both ways in one step: the new block belongs to
                // the mailbox, and the old one to the caller, who frees it.
                if (u32* old = mailbox[(t + 1) % kThreads].exchange(p, std::memory_order_acq_rel)) {
                    for (u32 w = 1; w < old[0]; ++w)
                        ASSERT_EQ(old[w], w);
                    Trov::Free(old);
                }
            }
        });
    for (auto& th : threads)
        th.join();
    // A mailbox's first exchange returns null, so one block per mailbox is left to free here.
    for (auto& m : mailbox)
        Trov::Free(m.exchange(nullptr));
}

class SpinThread : public Trov::Thread {
public:
    void Run() override
    {
        // The acquire load pairs with the release store made by the test.
        while (!m_stop.load(std::memory_order_acquire))
            Trov::ReportError(Trov::Processing);
    }
    std::atomic<bool> m_stop{false};
};

TEST(ThreadTsan, StartPauseResumeWaitWithPerThreadErrors)
{
    // The registry comes first and goes last, with the error hook removed before it and the
    // threads joined before both.
    Trov::InitThreadRegistry();
    ASSERT_TRUE(Trov::InstallThreadErrorHook());
    std::vector<std::unique_ptr<SpinThread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(std::make_unique<SpinThread>());
        ASSERT_TRUE(threads.back()->Start());
    }
    for (auto& t : threads) {
        ASSERT_TRUE(t->WaitStarted(0));
        t->Pause();
        // Resumed before the stop flag is set, because a suspended body could not see it.
        EXPECT_TRUE(t->Resume(true));
        t->m_stop.store(true, std::memory_order_release);
    }
    for (auto& t : threads)
        EXPECT_TRUE(t->Wait(0));
    // The four bodies kept reporting Processing, yet this thread's own error is untouched.
    EXPECT_EQ(Trov::GetLastError(), Trov::Ok);
    Trov::RemoveThreadErrorHook();
    Trov::ShutdownThreadRegistry();
}

}  // namespace
