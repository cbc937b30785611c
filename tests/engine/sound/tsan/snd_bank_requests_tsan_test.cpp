// Bank requests from several threads while the load and update thread makes
// its passes and the loader asks for pending work under its own lock: no
// key is lost, every bank that was let go is unloaded as often as it was
// loaded, and no unit of external work stays open.
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "tests/engine/sound/snd_bank_fixture.h"

using namespace kova_test;

namespace {

constexpr u32 kKept = 200;      // keys 1..200, loaded and kept
constexpr u32 kCycled = 300;    // keys 300..309, loaded and let go again
constexpr u32 kCycledCount = 10;

u32 ObjectOf(u32 ulKey)
{
    return ulKey * 10;
}

class BankRequestThreads : public BankTest {
protected:
    void SetUp() override
    {
        BankTest::SetUp();
        std::vector<KovaTools::BankListRecord> records;
        for (u32 k = 1; k <= kKept; ++k)
            records.push_back({k, {ObjectOf(k)}});
        for (u32 k = kCycled; k < kCycled + kCycledCount; ++k)
            records.push_back({k, {ObjectOf(k)}});
        SetList(records);
        LOA_fn_vAddPendingWorkCallback(&SND_fn_bWakeLoadUpdateThread);
    }
};

TEST_F(BankRequestThreads, RequestsFromTwoThreadsWhilePassesRunLoseNoKeyAndLeaveNoUnitOpen)
{
    ASSERT_TRUE(SND_fn_bStartLoadUpdateThread(m_pContext.get()));
    auto keep = [](u32 ulFirst, u32 ulLast) {
        for (u32 k = ulFirst; k <= ulLast; ++k)
            EXPECT_TRUE(SND_fn_bRequestBankLoad(k));
    };
    std::thread a(keep, 1, kKept / 2);
    std::thread b(keep, kKept / 2 + 1, kKept);
    std::thread cycle([] {
        for (u32 round = 0; round < 50; ++round)
            for (u32 k = kCycled; k < kCycled + kCycledCount; ++k) {
                EXPECT_TRUE(SND_fn_bRequestBankLoad(k));
                EXPECT_TRUE(SND_fn_bRequestBankUnload(k));
            }
    });
    std::thread loader([] {
        for (u32 i = 0; i < 300; ++i) {
            LOA_fn_pGetLoader()->vRunIdleCallbacks();
            std::this_thread::yield();
        }
    });
    for (std::thread* t : {&a, &b, &cycle, &loader})
        t->join();
    SND_fn_vStopLoadUpdateThread();

    std::map<u32, int> loads, unloads;
    for (const BankObjectCall& c : BankObjectRecorder::Take()) {
        (c.m_bLoad ? loads : unloads)[c.m_ulId] += 1;
        // A bank is never unloaded more often than it was loaded.
        EXPECT_LE(unloads[c.m_ulId], loads[c.m_ulId]) << c.m_ulId;
    }
    for (u32 k = 1; k <= kKept; ++k) {
        EXPECT_EQ(loads[ObjectOf(k)], 1) << k;
        EXPECT_EQ(unloads[ObjectOf(k)], 0) << k;
        EXPECT_EQ(SND_fn_ulGetBankRequestCount(k), 1u) << k;
    }
    for (u32 k = kCycled; k < kCycled + kCycledCount; ++k) {
        EXPECT_EQ(loads[ObjectOf(k)], unloads[ObjectOf(k)]) << k;
        EXPECT_EQ(SND_fn_ulGetBankRequestCount(k), 0u) << k;
    }
    EXPECT_TRUE(Queued(true).empty());
    EXPECT_TRUE(Queued(false).empty());
    EXPECT_FALSE(SND_fn_bIsBankWorkUnitOutstanding());
    EXPECT_EQ(PendingWork(), 0u);
}

}  // namespace
