// The system event queue: reservation, cross-thread posting and the AI-side
// take, appending, and close.
#include "engine/foundation/eng_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Gives each test a new queue and closes it afterwards. The global pointer is therefore null again
// between tests, which SystemEventsClosedTest checks first.
class SystemEventsTest : public ::testing::Test {
protected:
    void SetUp() override { ENG_fn_vInitSystemEvents(); }
    void TearDown() override { ENG_fn_vCloseSystemEvents(); }

    // Copies the bytes out instead of casting the pointer, since a byte array promises no u32
    // alignment.
    static u32 Payload(const ENG_st_SystemEvent* pstEvent)
    {
        u32 ulValue = 0;
        std::memcpy(&ulValue, pstEvent->m_aucPayload, sizeof(ulValue));
        return ulValue;
    }
};

TEST_F(SystemEventsTest, StartsValidWithTenEntriesReservedInEachList)
{
    ENG_st_SystemEventQueue* pstQueue = ENG_g_pstSystemEvents;
    ASSERT_NE(pstQueue, nullptr);
    EXPECT_TRUE(pstQueue->m_bValid);
    EXPECT_NE(pstQueue->m_poLock, nullptr);
    EXPECT_EQ(pstQueue->m_stCurrent.m_ulCapacity, 10u);
    EXPECT_EQ(pstQueue->m_stIncoming.m_ulCapacity, 10u);
    EXPECT_EQ(pstQueue->m_stCurrent.m_ulCount, 0u);
    EXPECT_EQ(pstQueue->m_stIncoming.m_ulCount, 0u);

    // A second creation keeps the queue that exists.
    ENG_fn_vInitSystemEvents();
    // The pointer must be unchanged: replacing the queue would drop its events, and TearDown
    // closes just once.
    EXPECT_EQ(ENG_g_pstSystemEvents, pstQueue);
}

TEST_F(SystemEventsTest, EventFromAnotherThreadIsReadOnlyAfterTheTake)
{
    std::thread oPoster([] { EXPECT_TRUE(ENG_fn_bPostSystemEvent(ENG_C_ulSystemEventMovieEnded, 7)); });
    // The join orders the post before the checks below, so the incoming count can be read here
    // without the lock.
    oPoster.join();

    // Searches see the current list alone; the posted event waits in the incoming list until the
    // take moves it.
    EXPECT_EQ(ENG_fn_pstFindSystemEvent(ENG_C_ulSystemEventMovieEnded), nullptr);
    EXPECT_EQ(ENG_g_pstSystemEvents->m_stIncoming.m_ulCount, 1u);

    ENG_fn_vTakeSystemEvents();
    const ENG_st_SystemEvent* pstEvent = ENG_fn_pstFindSystemEvent(ENG_C_ulSystemEventMovieEnded);
    ASSERT_NE(pstEvent, nullptr);
    EXPECT_EQ(Payload(pstEvent), 7u);
    EXPECT_EQ(ENG_g_pstSystemEvents->m_stIncoming.m_ulCount, 0u);
    EXPECT_EQ(ENG_fn_pstFindSystemEvent(3), nullptr);
}

TEST_F(SystemEventsTest, ManyPostersLoseNothingAndTakesKeepTheOrder)
{
    constexpr u32 kThreads = 4;
    constexpr u32 kEach = 250;
    std::thread aoPosters[kThreads];
    for (u32 t = 0; t < kThreads; ++t)
        aoPosters[t] = std::thread([t] {
            // The kind names the poster and the payload counts its posts, so the check below can
            // follow each thread separately however the threads interleave.
            for (u32 i = 0; i < kEach; ++i)
                ENG_fn_bPostSystemEvent(t, i);
        });
    for (std::thread& oPoster : aoPosters)
        oPoster.join();
    ENG_fn_vTakeSystemEvents();

    // A reference, so the counts read after the second take are the live ones.
    const ENG_st_Array& stCurrent = ENG_g_pstSystemEvents->m_stCurrent;
    ASSERT_EQ(stCurrent.m_ulCount, kThreads * kEach);
    // Each poster's events keep their order.
    u32 aulNext[kThreads] = {};
    const ENG_st_SystemEvent* pstEvents = ENG_fn_pArrayData<ENG_st_SystemEvent>(&stCurrent);
    for (u32 i = 0; i < stCurrent.m_ulCount; ++i) {
        const u32 ulKind = pstEvents[i].m_ulKind;
        // Stops the test before a wrong kind can index past aulNext.
        ASSERT_LT(ulKind, kThreads);
        // The kind picks the poster's counter, which holds the payload due next. The sequence (2,
        // 0), (0, 0), (2, 1) passes, while (2, 1) before (2, 0) fails.
        EXPECT_EQ(Payload(&pstEvents[i]), aulNext[ulKind]++);
    }

    // A later take appends after what the current list holds.
    ENG_fn_bPostSystemEvent(42, 1);
    ENG_fn_vTakeSystemEvents();
    EXPECT_EQ(stCurrent.m_ulCount, kThreads * kEach + 1);
    // The data pointer is fetched again because appending may have moved the storage, leaving
    // pstEvents stale. Index 1000 is the first place after the 4 * 250 earlier events.
    EXPECT_EQ(ENG_fn_pArrayData<ENG_st_SystemEvent>(&stCurrent)[kThreads * kEach].m_ulKind, 42u);
}

TEST_F(SystemEventsTest, AppendPairsGrowsToTheNeededCountAndCopiesInOrder)
{
    ENG_st_Array stArray;
    ENG_st_SystemEvent astEvents[13];
    for (u32 i = 0; i < 13; ++i)
        astEvents[i] = ENG_st_SystemEvent{i, {u8(i), 0, 0, 0}};
    ASSERT_TRUE(ENG_fn_vAppendPairs(&stArray, astEvents, 3));
    // The second append has to grow the array from 3 to 13 entries and keep the first three.
    // Appending 0 entries then succeeds and changes nothing.
    ASSERT_TRUE(ENG_fn_vAppendPairs(&stArray, astEvents + 3, 10));
    EXPECT_TRUE(ENG_fn_vAppendPairs(&stArray, astEvents, 0));
    ASSERT_EQ(stArray.m_ulCount, 13u);
    EXPECT_GE(stArray.m_ulCapacity, 13u);
    EXPECT_EQ(std::memcmp(stArray.m_pData, astEvents, sizeof(astEvents)), 0);
    ENG_fn_vArrayFree(&stArray);
}

// Uses no fixture, as it needs to start without a queue. Taking and finding must then do nothing
// rather than follow the null pointer.
TEST(SystemEventsClosedTest, PostingWithoutAQueueIsRefusedAndCloseClearsEverything)
{
    EXPECT_EQ(ENG_g_pstSystemEvents, nullptr);
    EXPECT_FALSE(ENG_fn_bPostSystemEvent(1, 0));
    ENG_fn_vTakeSystemEvents();
    EXPECT_EQ(ENG_fn_pstFindSystemEvent(1), nullptr);

    ENG_fn_vInitSystemEvents();
    // This event is never taken, so the close has to discard a queue that still holds one.
    ENG_fn_bPostSystemEvent(1, 0);
    ENG_fn_vCloseSystemEvents();
    EXPECT_EQ(ENG_g_pstSystemEvents, nullptr);
    ENG_fn_vCloseSystemEvents();  // a second close finds nothing to free
}

}  // namespace
