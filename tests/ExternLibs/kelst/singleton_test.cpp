/*
 * Exercises a singleton's life: creation through the library's allocator, lookup, destruction, and
 * the reports for calls made in the wrong state. The static pointer outlives a test, so a test
 * that creates an object also destroys it, or the next Create would find one in place.
 */
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"

#include <gtest/gtest.h>

#include <new>

#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

class Counter : public kelst::Singleton<Counter> {
public:
    Counter() { ++ms_live; }
    ~Counter() { --ms_live; }
    // Constructions less destructions, kept across tests; it must be back at zero before the next
    // test counts from it.
    static inline int ms_live = 0;
};

TEST(KelstSingleton, CreateMakesOneObjectFromTheLibraryAllocatorAndDestroyGivesItBack)
{
    kelst_test::CountingAllocator allocator;
    Counter::Create();
    ASSERT_NE(Counter::Get(), nullptr);
    EXPECT_EQ(Counter::ms_live, 1);
    EXPECT_TRUE(allocator.IsLive(Counter::Get()));
    Counter::Destroy();
    EXPECT_EQ(Counter::ms_live, 0);
    EXPECT_EQ(allocator.GetLiveCount(), 0u);
}

// With no memory for it, Create throws (the host's out-of-memory path ends
// the game) instead of leaving a null that Get() would hand to callers that
// do not test it; the next Create, with memory, makes it.
TEST(KelstSingleton, CreateWithoutMemoryThrowsAndLeavesNoneBehind)
{
    kelst_test::CountingAllocator allocator;
    // Refuses from the first allocation on, so the constructor never runs and the live count stays
    // at zero.
    allocator.RefuseFrom(0);
    EXPECT_THROW(Counter::Create(), std::bad_alloc);
    EXPECT_TRUE(allocator.Refused());
    EXPECT_FALSE(Counter::Exists());
    EXPECT_EQ(Counter::ms_live, 0);
    allocator.Disarm();
    Counter::Create();
    EXPECT_TRUE(Counter::Exists());
    Counter::Destroy();
    EXPECT_EQ(allocator.GetLiveCount(), 0u);
}

TEST(KelstSingleton, ASecondCreateReportsAndKeepsTheFirst)
{
    kelst_test::RecordingAssertManager asserts;
    Counter::Create();
    Counter* first = Counter::Get();
    Counter::Create();
    // The second call is reported and constructs nothing: the address and the live count stay as
    // they were.
    EXPECT_TRUE(asserts.Has("ms_singleton == 0"));
    EXPECT_EQ(Counter::Get(), first);
    EXPECT_EQ(Counter::ms_live, 1);
    Counter::Destroy();
}

TEST(KelstSingleton, GetAndDestroyWithoutAnObjectReportAndDoNothing)
{
    kelst_test::RecordingAssertManager asserts;
    EXPECT_EQ(Counter::Get(), nullptr);
    Counter::Destroy();
    ASSERT_EQ(asserts.GetReports().size(), 2u);
    EXPECT_EQ(asserts.GetReports()[0].m_expression, "ms_singleton != 0");
    EXPECT_EQ(asserts.GetReports()[1].m_expression, "ms_singleton != 0");
}

TEST(KelstSingleton, SetLendsTheHostsObject)
{
    kelst_test::RecordingAssertManager asserts;
    Counter host;
    // Set takes the address of an object on the test's stack and no Destroy follows, since the
    // allocator never supplied it.
    Counter::Set(&host);
    EXPECT_EQ(Counter::Get(), &host);
    EXPECT_TRUE(asserts.GetReports().empty());
    // One call breaks both of Set's conditions: an object is already set, and the new pointer is
    // null.
    Counter::Set(nullptr);
    EXPECT_TRUE(asserts.Has("ms_singleton == 0"));
    EXPECT_TRUE(asserts.Has("singleton != 0"));
}

}  // namespace
