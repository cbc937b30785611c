/*
 * Tests the log's small table of sinks, its output to stderr, the limit on line length, and the
 * assertion report and hooks. Recorders are registered through delegates and note each line, its
 * level and, if asked, the order in which they were called. The table and the debugger setting
 * belong to the whole process, so the LogSinks fixture owns the recorders, takes their sinks out
 * again and restores the setting after each test. Tests about stderr capture it around the log
 * call.
 */
#include "trov/core/trov_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.h"

namespace {

// A sink object recording what reached it.
struct Recorder {
    // Needs a non-null text, so the test that logs a null pointer registers no recorder.
    void Sink(u32 level, const char* text)
    {
        m_levels.push_back(level);
        m_texts.emplace_back(text);
        if (m_pOrder)
            m_pOrder->push_back(m_id);
    }
    int m_id = 0;
    // Shared by several recorders, so it shows who was called first, which their separate lists
    // could not.
    std::vector<int>* m_pOrder = nullptr;
    std::vector<u32> m_levels;
    std::vector<std::string> m_texts;
};

// Makes a new delegate on each call. Removal still finds the sink, so delegates must compare by
// object and member.
Trov::Delegate SinkOf(Recorder& r)
{
    return Trov::Delegate::FromMember<&Recorder::Sink>(&r);
}

// Removes whatever a test added, so the table is as the library set it up.
class LogSinks : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs before the recorders are destroyed, or the table would keep delegates to dead
        // objects. For a recorder that was never added, or is already out, the call just answers
        // false.
        for (auto& r : m_recorders)
            Trov::RemoveLogSink(SinkOf(*r));
        // 2 is the setting that writes to stderr, which other tests here rely on.
        Trov::SetDebuggerOutput(2);
    }
    Recorder& Make(int id = 0, std::vector<int>* order = nullptr)
    {
        m_recorders.push_back(std::make_unique<Recorder>());
        m_recorders.back()->m_id = id;
        m_recorders.back()->m_pOrder = order;
        return *m_recorders.back();
    }
    // Held by pointer so that a recorder's address, stored in its delegate and in the references
    // from Make, stays valid when the vector grows.
    std::vector<std::unique_ptr<Recorder>> m_recorders;
};

// A line longer than the log's buffer reaches every sink cut, marked and
// ended with its newline, never joined to the line after it.
TEST_F(LogSinks, ALineLongerThanTheBufferEndsWithAMarkAndItsNewline)
{
    Recorder& a = Make();
    ASSERT_TRUE(Trov::AddLogSink(SinkOf(a)));
    const std::string sLong(3000, 'x');
    testing::internal::CaptureStderr();
    Trov::LogF(Trov::LogError, "%s\n", sLong.c_str());
    Trov::LogF(Trov::LogError, "next\n");
    const std::string sOut = testing::internal::GetCapturedStderr();
    ASSERT_EQ(a.m_texts.size(), 2u);
    EXPECT_LT(a.m_texts[0].size(), 1024u);
    // The last four bytes are the three of the UTF-8 ellipsis and the newline, all within the
    // limit checked above.
    EXPECT_EQ(a.m_texts[0].substr(a.m_texts[0].size() - 4), "\xE2\x80\xA6\n");
    EXPECT_EQ(a.m_texts[1], "next\n");
    // Looked for as one piece, so the mark, its newline and the next line must follow each other
    // directly.
    EXPECT_NE(sOut.find("\xE2\x80\xA6\nnext\n"), std::string::npos) << sOut;
}

TEST_F(LogSinks, AFifthSinkIsRefused)
{
    Recorder& a = Make();
    Recorder& b = Make();
    Recorder& c = Make();
    Recorder& d = Make();
    // Slot 0 holds the default sink.
    EXPECT_TRUE(Trov::AddLogSink(SinkOf(a)));
    EXPECT_TRUE(Trov::AddLogSink(SinkOf(b)));
    EXPECT_TRUE(Trov::AddLogSink(SinkOf(c)));
    // The default sink, a, b and c fill all four slots.
    EXPECT_FALSE(Trov::AddLogSink(SinkOf(d)));
    EXPECT_EQ(Trov::GetLogSinkUsedCount(), 4u);
}

TEST_F(LogSinks, ARemovedSlotIsReusedAndTheUsedCountStays)
{
    std::vector<int> order;
    Recorder& a = Make(1, &order);
    Recorder& b = Make(2, &order);
    Recorder& c = Make(3, &order);
    Recorder& d = Make(4, &order);
    ASSERT_TRUE(Trov::AddLogSink(SinkOf(a)));
    ASSERT_TRUE(Trov::AddLogSink(SinkOf(b)));
    ASSERT_TRUE(Trov::AddLogSink(SinkOf(c)));
    ASSERT_TRUE(Trov::RemoveLogSink(SinkOf(b)));
    EXPECT_FALSE(Trov::RemoveLogSink(SinkOf(b)));
    // The emptied slot still counts: the answer is 4 with b gone, and 4 again once d has filled
    // the gap.
    EXPECT_EQ(Trov::GetLogSinkUsedCount(), 4u);
    ASSERT_TRUE(Trov::AddLogSink(SinkOf(d)));
    EXPECT_EQ(Trov::GetLogSinkUsedCount(), 4u);
    Trov::SetDebuggerOutput(0);
    Trov::Log(Trov::LogInfo, "x");
    // d took b's slot, before c's.
    EXPECT_EQ(order, (std::vector<int>{1, 4, 3}));
    EXPECT_TRUE(b.m_texts.empty());
}

TEST_F(LogSinks, RemovingASinkThatIsNotThereAnswersFalse)
{
    Recorder& a = Make();
    EXPECT_FALSE(Trov::RemoveLogSink(SinkOf(a)));
}

TEST_F(LogSinks, ConsoleRepliesReachTheSinksButNotTheDebugger)
{
    Recorder& a = Make();
    ASSERT_TRUE(Trov::AddLogSink(SinkOf(a)));
    testing::internal::CaptureStderr();
    Trov::Log(Trov::LogConsole, "reply\n");
    const std::string consoleOut = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    Trov::Log(Trov::LogWarning, "warned\n");
    const std::string warningOut = testing::internal::GetCapturedStderr();
    EXPECT_EQ(consoleOut, "");
    EXPECT_EQ(warningOut, "warned\n");
    ASSERT_EQ(a.m_texts.size(), 2u);
    // Sinks get the level unchanged. This one is bit 24, just above the 0xFFFFFF that the filter
    // name "all" covers.
    EXPECT_EQ(a.m_levels[0], 0x1000000u);
    EXPECT_EQ(a.m_texts[0], "reply\n");
}

TEST_F(LogSinks, DebuggerOutputOnlyWithSetting2)
{
    // The values lie on both sides of 2, so the setting is neither a threshold nor a bit: 3 also
    // has the bit of 2 set and still prints nothing.
    for (u32 setting : {0u, 1u, 3u}) {
        Trov::SetDebuggerOutput(setting);
        testing::internal::CaptureStderr();
        Trov::Log(Trov::LogError, "hidden\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << setting;
    }
    Trov::SetDebuggerOutput(2);
    testing::internal::CaptureStderr();
    Trov::Log(Trov::LogError, nullptr);  // a null text is skipped by the default sink
    Trov::LogF(Trov::LogError, "%s %d\n", "shown", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown 7\n");
}

TEST_F(LogSinks, LogFCutsAt1023Characters)
{
    Recorder& a = Make();
    ASSERT_TRUE(Trov::AddLogSink(SinkOf(a)));
    Trov::SetDebuggerOutput(0);
    const std::string big(3000, 'q');
    Trov::LogF(Trov::LogInfo, "%s", big.c_str());
    ASSERT_EQ(a.m_texts.size(), 1u);
    // This text has no newline to keep, and the same limit of less than 1024 applies.
    EXPECT_EQ(a.m_texts[0].size(), 1023u);
}

// A sink that removes itself while it runs.
struct SelfRemover {
    void Sink(u32, const char*)
    {
        ++m_calls;
        // Empties the very slot the log is calling from, so the removal must not wait for the
        // running call to end.
        m_removed = Trov::RemoveLogSink(Trov::Delegate::FromMember<&SelfRemover::Sink>(this));
    }
    int m_calls = 0;
    bool m_removed = false;
};

TEST_F(LogSinks, ASinkMayRemoveItself)
{
    // Not one of the fixture's recorders: its own removal takes it out of the table before it goes
    // out of scope.
    SelfRemover s;
    ASSERT_TRUE(Trov::AddLogSink(Trov::Delegate::FromMember<&SelfRemover::Sink>(&s)));
    Trov::SetDebuggerOutput(0);
    Trov::Log(Trov::LogInfo, "one");
    Trov::Log(Trov::LogInfo, "two");
    EXPECT_TRUE(s.m_removed);
    // The first line triggered the removal, so the second must not arrive.
    EXPECT_EQ(s.m_calls, 1);
}

TEST(LogStress, SinksComeAndGoWhileEightThreadsLog)
{
    EXPECT_EQ(CoreTest::RunSinkChurn(120), 0);
}

TEST(Assertions, ReportText)
{
    char buffer[256];
    const u32 n = Trov::FormatAssertReport(buffer, sizeof buffer, "p != 0", "no device", "dev.cpp", 42);
    EXPECT_STREQ(buffer, "\n\ndev.cpp(42) : ASSERT FAILURE: p != 0(no device)\n");
    EXPECT_EQ(n, std::strlen(buffer));
    char small[16];
    // Answers what was written, not what was needed: 15 characters and the terminator fill the 16
    // bytes. Trov::Format would have counted the whole text.
    EXPECT_EQ(Trov::FormatAssertReport(small, sizeof small, "x", "y", "file.cpp", 1), 15u);
}

TEST(Assertions, NullRestoresTheInitialHookAndInitInstallsThePostStartOne)
{
    // Gives a known start whatever hook was set before; the same call at the end undoes the
    // installation.
    Trov::SetAssertHook(nullptr);
    EXPECT_EQ(Trov::GetAssertHook(), &Trov::InitialAssertHook);
    Trov::InstallPostStartAssertHook();
    EXPECT_EQ(Trov::GetAssertHook(), &Trov::PostStartAssertHook);
    Trov::SetAssertHook(nullptr);
    EXPECT_EQ(Trov::GetAssertHook(), &Trov::InitialAssertHook);
}

TEST(LogFilterNames, TableInConsoleOrder)
{
    const char* names[] = {"info", "msg", "warning", "error", "critical", "all"};
    // The five single filters are one bit each, 1 << i, and "all" is the low 24 bits.
    const u32 values[] = {1, 2, 4, 8, 16, 0xFFFFFF};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(Trov::kLogFilterNames[i].m_pszName, names[i]);
        EXPECT_EQ(Trov::kLogFilterNames[i].m_ulValue, values[i]);
    }
}

}  // namespace
