// The loader stream: merged reads, reads that buffers already hold, restarts
// and the time slice of one update (with an injected counter).
#include "tests/engine/foundation/loa_big_fixture.h"
#include "engine/foundation/loa_loader.h"

#include <thread>

using KovaTools::BigFileWriter;
using KovaTools::ByteWriter;
using KovaTools::Bytes;
using KovaTools::MakeEntry;
using kova_test::BigFileTest;
using kova_test::Blobs;
using kova_test::Text;

namespace {

constexpr LOA_TypeId kBlob = 9673;
constexpr LOA_TypeId kFiller = 22768;  // listed without a callback: never loaded here

// Advances 100 ticks (0.0001 s at 1 MHz) every time it is read.
s64 g_llTicks = 0;
// The step is added before the value is returned, so the first reading after a reset to 0 gives
// 100. Two readings in a row differ by 100 however long the machine took, so measured time depends
// on how often the counter is read.
s64 SteppingCounter()
{
    return g_llTicks += 100;
}

class StreamTest : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        LOA_fn_lRegisterType(&Blobs::Load, kBlob);
        LOA_fn_vAddTypeId(kFiller);
    }
    LOA_cl_Stream& Stream() { return LOA_fn_pGetLoader()->m_oStream; }
    // Two small entries with `gap` bytes of another entry between them.
    void OpenTwoApart(u32 gap)
    {
        BigFileWriter w;
        w.Add(0x10, kBlob, Text("first"));
        w.Add(0x20, kFiller, MakeEntry(Bytes(gap, 0x5A)));
        w.Add(0x30, kBlob, Text("second"));
        ASSERT_TRUE(OpenMain(w));
    }
    void RequestBoth(void** a, void** b)
    {
        ASSERT_TRUE(LOA_fn_bAcquireKey(0x10, a, nullptr));
        ASSERT_TRUE(LOA_fn_bAcquireKey(0x30, b, nullptr));
    }
};

TEST_F(StreamTest, EntriesOneHundredKilobytesApartTakeOneRead)
{
    // 102400 bytes of filler lie between the two requested entries. A read count of 1 means that
    // one read ran across the filler to reach both.
    OpenTwoApart(100 * 1024);
    void* a = nullptr;
    void* b = nullptr;
    RequestBoth(&a, &b);
    LOA_fn_vWaitForAllLoads();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(AsBlob(b)->m_Payload, "second");
    EXPECT_EQ(Stream().ulGetReadCount(), 1u);
}

TEST_F(StreamTest, EntriesOneMegabyteApartTakeTwoReads)
{
    // With 1048576 bytes between them the entries are fetched separately, so the largest gap that
    // is read across lies somewhere from 100 KB up to 1 MB.
    OpenTwoApart(1024 * 1024);
    void* a = nullptr;
    void* b = nullptr;
    RequestBoth(&a, &b);
    LOA_fn_vWaitForAllLoads();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(AsBlob(a)->m_Payload, "first");
    EXPECT_EQ(AsBlob(b)->m_Payload, "second");
    EXPECT_EQ(Stream().ulGetReadCount(), 2u);
}

TEST_F(StreamTest, BytesABufferHoldsAreNotReadAgain)
{
    OpenTwoApart(1000);
    // 0x30 has not been requested yet, but the read made for 0x10 also brings in its bytes: the
    // count is still 1 at the end.
    EXPECT_NE(Load(0x10), nullptr);
    EXPECT_EQ(Stream().ulGetReadCount(), 1u);
    void* b = nullptr;
    ASSERT_TRUE(LOA_fn_bAcquireKey(0x30, &b, nullptr));
    // Held bytes do not complete a request on the spot; it waits in the queue for the next update.
    EXPECT_EQ(Stream().ulPendingCount(), 1u);
    LOA_fn_vUpdate(LOA_fn_pGetLoader(), true);  // the buffer has it: done in one update
    EXPECT_EQ(Stream().ulPendingCount(), 0u);
    EXPECT_EQ(AsBlob(b)->m_Payload, "second");
    EXPECT_EQ(Stream().ulGetReadCount(), 1u);
}

TEST_F(StreamTest, AfterARestartEverythingIsReadAgain)
{
    OpenTwoApart(1000);
    void* a = nullptr;
    void* b = nullptr;
    RequestBoth(&a, &b);
    Stream().bStep(true);  // issues the read
    EXPECT_EQ(Stream().ulGetReadCount(), 1u);
    // A restart drops the read but keeps both requests. The read count carries on from 1, so
    // fetching them again makes it 2.
    Stream().vRestart();
    EXPECT_FALSE(Stream().bIsReading());
    EXPECT_EQ(Stream().ulPendingCount(), 2u);
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(Stream().ulGetReadCount(), 2u);
    EXPECT_EQ(AsBlob(a)->m_Payload, "first");
    EXPECT_EQ(AsBlob(b)->m_Payload, "second");
}

TEST_F(StreamTest, ClearDropsRequestsWithoutTouchingSlotsOrCallingBack)
{
    OpenTwoApart(1000);
    // Static, so that a lambda without captures can reach it. It outlives one run of the test,
    // hence the reset.
    static u32 s_notifies;
    s_notifies = 0;
    LOA_fn_vSetRequestNotify([](u32, u32, u32, u32) { ++s_notifies; }, 2, 0, 0, 0, 0);
    // A non-null start value shows up a write to the slots, even a write of null.
    void* a = this;
    void* b = this;
    ASSERT_TRUE(Stream().ulPendingCount() == 0);
    LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(0x10), 0, nullptr, &a);
    LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(0x30), 0, nullptr, &b);
    // Issues the read, so the clear comes after a read has begun and not just on a waiting queue.
    Stream().bStep(true);
    Stream().vClear();
    EXPECT_EQ(Stream().ulPendingCount(), 0u);
    EXPECT_EQ(a, this);
    EXPECT_EQ(b, this);
    EXPECT_EQ(s_notifies, 0u);
}

TEST_F(StreamTest, OneTimeSlicedUpdateStopsAfterHalfAMillisecondOfSteps)
{
    BigFileWriter w;
    for (u32 k = 1; k <= 20; ++k)
        w.Add(k, kBlob, Text("small"));
    ASSERT_TRUE(OpenMain(w));
    // The counter is global, so it goes back to 0 before the clock is set up on it.
    g_llTicks = 0;
    ENG_fn_vSetTimeSource(&SteppingCounter, 1000000);
    ENG_fn_vInitClock();
    LOA_fn_pGetLoader()->m_bTimeSliced = 1;
    for (u32 k = 1; k <= 20; ++k)
        ASSERT_TRUE(LOA_fn_bRequestKey(k, 0, nullptr));
    // Updates make no progress until the one read is in; the first that does
    // completes one request per step for 0.0005 s: five steps.
    for (int i = 0; i < 100000 && Blobs::Calls() == 0; ++i) {
        // The loop's limit of 100000 turns a read that never arrives into a failed check instead
        // of a hang.
        LOA_fn_vUpdate(LOA_fn_pGetLoader(), true);
        if (Blobs::Calls() == 0)
            std::this_thread::yield();
    }
    EXPECT_EQ(Blobs::Calls(), 5u);
    LOA_fn_vUpdate(LOA_fn_pGetLoader(), true);
    EXPECT_EQ(Blobs::Calls(), 10u);
    LOA_fn_pGetLoader()->m_bTimeSliced = 0;
    LOA_fn_vUpdate(LOA_fn_pGetLoader(), true);  // not sliced: everything that is in
    EXPECT_EQ(Blobs::Calls(), 20u);
}

TEST_F(StreamTest, QueuingAWorldMovesTheReferencePosition)
{
    LOA_fn_lRegisterType(&Blobs::Load, LOA_C_uwWorldType);
    BigFileWriter w;
    w.Add(0x10, kBlob, Text("thing"));
    w.Add(0x20, LOA_C_uwWorldType, Text("world"));
    ASSERT_TRUE(OpenMain(w));
    BIG_st_KeyEntry stWorld;
    ASSERT_TRUE(BIG_fn_poGetKeyManager()->bGetEntry(1, &stWorld));
    const u32 code = stWorld.m_ulPosition;
    // At position 0 the later check could not tell a moved reference from the starting value.
    ASSERT_NE(code, 0u);
    EXPECT_TRUE(LOA_fn_bRequestKey(0x10, 0, nullptr));
    EXPECT_EQ(Stream().ulGetReferencePosition(), 0u);
    EXPECT_TRUE(LOA_fn_bRequestKey(0x20, 0, nullptr));
    EXPECT_EQ(Stream().ulGetReferencePosition(), code);
    LOA_fn_vStartTracking();
    EXPECT_EQ(Stream().ulGetReferencePosition(), 0u);
    LOA_fn_vWaitForAllLoads();
}

}  // namespace
