// Processor count and the thread-id table.
#include "engine/foundation/eng_processor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(ProcessorCount, RoundsDownToOneTwoFourOrEight)
{
    struct Case {
        u32 ulReported;
        u32 ulCount;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 4}, Case{5, 4}, Case{6, 4},
                          Case{7, 4}, Case{8, 8}, Case{12, 8}, Case{64, 8}}) {
        EXPECT_EQ(ENG_fn_ulRoundProcessorCount(c.ulReported), c.ulCount) << c.ulReported;
        // The reported count is set before the init call, which works out what the getter returns.
        // Zero is kept for the block after the loop, where just the range 1 to 8 is checked.
        ENG_fn_vSetReportedProcessorCount(c.ulReported ? c.ulReported : 1);
        ENG_fn_vInitProcessorCount();
        EXPECT_EQ(ENG_fn_ulGetProcessorCount(), c.ulReported ? c.ulCount : 1u) << c.ulReported;
    }
    ENG_fn_vSetReportedProcessorCount(0);
    ENG_fn_vInitProcessorCount();
    EXPECT_GE(ENG_fn_ulGetProcessorCount(), 1u);
    EXPECT_LE(ENG_fn_ulGetProcessorCount(), 8u);
}

class ThreadSlots : public ::testing::Test {
protected:
    // Drops the slots an earlier test may have left, then initialises again, which the tests rely
    // on for a fresh table.
    void SetUp() override
    {
        ENG_fn_vFreeThreadTable();
        ENG_fn_vInitProcessorCount();
    }
    void TearDown() override { ENG_fn_vFreeThreadTable(); }
};

TEST_F(ThreadSlots, WithoutATableNoThreadHasASlot)
{
    ENG_fn_vFreeThreadTable();
    EXPECT_EQ(ENG_fn_lGetThreadSlot(), -1);
}

TEST_F(ThreadSlots, MainThreadAndWorkersKeepTheirFixedSlots)
{
    ENG_fn_vSetThreadSlot(0);
    EXPECT_EQ(ENG_fn_lGetThreadSlot(), 0);
    EXPECT_EQ(ENG_fn_lGetThreadSlot(), 0);

    // -2 is neither a slot nor the -1 that means none, so it would show that the worker never
    // wrote its result.
    s32 lWorker = -2;
    std::thread([&] {
        ENG_fn_vSetThreadSlot(3);
        lWorker = ENG_fn_lGetThreadSlot();
        // The slot is given back before the thread ends, because the system may hand its id to a
        // later thread.
        ENG_fn_vReleaseThreadSlot(3);
    }).join();
    EXPECT_EQ(lWorker, 3);
}

TEST_F(ThreadSlots, OtherThreadsTakeSlotsFromFifteenDownToSixThenNone)
{
    // All threads stay alive until every one has asked, so no thread id is
    // reused by the system while the table holds it.
    std::mutex oLock;
    std::condition_variable oChanged;
    u32 ulAsked = 0;
    bool bRelease = false;
    // Ten shared slots, 15 down to 6, and one thread more that must get none.
    std::vector<s32> alFirst(11, -2);
    std::vector<s32> alSecond(11, -2);
    std::vector<std::thread> aoThreads;
    for (u32 i = 0; i < 11; ++i) {
        aoThreads.emplace_back([&, i] {
            alFirst[i] = ENG_fn_lGetThreadSlot();
            alSecond[i] = ENG_fn_lGetThreadSlot();
            std::unique_lock<std::mutex> lock(oLock);
            ++ulAsked;
            oChanged.notify_all();
            oChanged.wait(lock, [&] { return bRelease; });
        });
        std::unique_lock<std::mutex> lock(oLock);
        // Waiting here before starting the next thread makes the order of the requests certain:
        // thread 0 gets slot 15, thread 9 gets slot 6 and thread 10 gets -1.
        oChanged.wait(lock, [&] { return ulAsked == i + 1; });
    }
    {
        std::lock_guard<std::mutex> lock(oLock);
        // Set under the lock, so a thread about to wait cannot miss the change and hang the joins
        // below.
        bRelease = true;
        oChanged.notify_all();
    }
    for (std::thread& t : aoThreads)
        t.join();

    for (u32 i = 0; i < 10; ++i) {
        EXPECT_EQ(alFirst[i], static_cast<s32>(15 - i)) << i;
        // Asking again must return the slot already held, not use up another one.
        EXPECT_EQ(alSecond[i], alFirst[i]) << i;
    }
    EXPECT_EQ(alFirst[10], -1);
    EXPECT_EQ(alSecond[10], -1);
}

TEST_F(ThreadSlots, AReleasedWorkerSlotIsFreeAgain)
{
    std::thread([] {
        ENG_fn_vSetThreadSlot(1);
        ENG_fn_vReleaseThreadSlot(1);
        // Not its slot any more: it now takes a shared one.
        EXPECT_EQ(ENG_fn_lGetThreadSlot(), 15);
    }).join();
}

TEST(ThreadIds, DistinctPerThreadAndNeverZero)
{
    const u32 ulMain = ENG_fn_ulGetCurrentThreadId();
    u32 ulOther = 0;
    // The main thread is still alive while the other one asks, so the system cannot give both the
    // same id.
    std::thread([&] { ulOther = ENG_fn_ulGetCurrentThreadId(); }).join();
    EXPECT_NE(ulMain, 0u);
    EXPECT_NE(ulOther, 0u);
    EXPECT_NE(ulMain, ulOther);
    EXPECT_EQ(ENG_fn_ulGetCurrentThreadId(), ulMain);
}

}  // namespace
