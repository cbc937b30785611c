/*
 * Checks how reported errors are clamped, named and stored, first with the default hook, where all
 * threads share one last error, and then with the per-thread hook that the fixture installs. The
 * shared value outlives a test, so tests that change it under the default hook set it back to Ok;
 * the fixture does so in its teardown. Other threads are joined before their results are read.
 */
#include "trov/core/trov_error.h"

#include <gtest/gtest.h>

#include <thread>

#include "core_test_support.h"
#include "trov/core/trov_thread.h"

namespace {

TEST(ErrorCode, ReportClampsToUnknown)
{
    // Codes above Unknown, which is 27, are stored as Unknown.
    Trov::ReportError(100);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unknown);
    EXPECT_EQ(static_cast<u32>(Trov::GetLastError()), 27u);
    EXPECT_STREQ(Trov::GetErrorName(Trov::GetLastError()), "Unknown");
    Trov::ReportError(Trov::Ok);
}

TEST(ErrorCode, NamesFollowTheCodes)
{
    // The last two rows lie past the named codes and must not index beyond the name table.
    const struct {
        u32 code;
        const char* name;
    } kCases[] = {{0, "Ok"},           {1, "BadParameter"},    {7, "FileNotFound"},      {13, "AlreadyExist"},
                  {19, "OutOfMemory"}, {23, "OutOfMBufs"},     {26, "SharingViolation"}, {27, "Unknown"},
                  {28, "Unknown"},     {0xFFFFFFFF, "Unknown"}};
    for (const auto& c : kCases)
        EXPECT_STREQ(Trov::GetErrorName(c.code), c.name) << c.code;
}

TEST(ErrorCode, DefaultHookSharesOneLastErrorBetweenThreads)
{
    // The test means nothing under a per-thread hook, so it stops here if one was left installed.
    ASSERT_EQ(Trov::GetErrorHook(), &Trov::DefaultErrorHook);
    std::thread([] { Trov::ReportError(Trov::TimeOut); }).join();
    EXPECT_EQ(Trov::GetLastError(), Trov::TimeOut);
    Trov::ReportError(Trov::Ok);
}

// The per-thread hook as Trov::Init installs it.
using PerThreadErrors = CoreTest::PerThreadHook;

TEST_F(PerThreadErrors, ErrorsOfTwoThreadsStayApart)
{
    EXPECT_EQ(Trov::GetErrorHook(), &Trov::ThreadErrorHook);
    EXPECT_GE(Trov::GetErrorSlot(), 0);
    EXPECT_GE(Trov::GetThreadObjectSlot(), 0);
    EXPECT_NE(Trov::GetErrorSlot(), Trov::GetThreadObjectSlot());

    Trov::ReportError(Trov::NotFound);
    Trov::ErrorCode seenByOther = Trov::Ok;
    Trov::ErrorCode otherAfterReport = Trov::Ok;
    // The results are copied out by reference and compared after the join.
    std::thread([&] {
        seenByOther = Trov::GetLastError();  // never reported anything: 0
        Trov::ReportError(Trov::DeviceFull);
        otherAfterReport = Trov::GetLastError();
    }).join();
    EXPECT_EQ(seenByOther, Trov::Ok);
    EXPECT_EQ(otherAfterReport, Trov::DeviceFull);
    EXPECT_EQ(Trov::GetLastError(), Trov::NotFound);
}

TEST_F(PerThreadErrors, ClampsAsTheDefaultHookDoes)
{
    Trov::ReportError(500);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unknown);
}

TEST_F(PerThreadErrors, AfterRemovalTheLastErrorIsGlobalAgain)
{
    // Both slot numbers become -1 on removal, so their bits are collected first; slots 0 and 1,
    // for instance, give the mask 0x3.
    const u32 slots = (1u << Trov::GetErrorSlot()) | (1u << Trov::GetThreadObjectSlot());
    // The teardown removes the hook once more, so a second removal must be harmless.
    Trov::RemoveThreadErrorHook();
    EXPECT_EQ(Trov::GetErrorHook(), &Trov::DefaultErrorHook);
    EXPECT_EQ(Trov::GetErrorSlot(), -1);
    EXPECT_EQ(Trov::GetThreadObjectSlot(), -1);
    // Both slots must be free again in the registry, or repeated installs would use them up.
    EXPECT_EQ(Trov::GetThreadRegistry()->GetSlotMap() & slots, 0u);
    std::thread([] { Trov::ReportError(Trov::Corrupted); }).join();
    EXPECT_EQ(Trov::GetLastError(), Trov::Corrupted);
}

}  // namespace
