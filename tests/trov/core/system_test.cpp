/*
 * Checks the tick-to-microsecond conversion of the stopwatch, the system counter behind it, and
 * the process-wide system information. The stopwatch tests install a fake counter that reads one
 * global, so time moves just when a test adds ticks. The fixture resets that global before a test
 * and puts the system counter back afterwards.
 */
#include "trov/core/trov_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

u64 g_ullNow = 0;
u64 FakeCounter() { return g_ullNow; }

class StopwatchTest : public ::testing::Test {
protected:
    void SetUp() override { g_ullNow = 1000; }
    void TearDown() override { Trov::SetPerformanceCounter(nullptr, 0); }
};

TEST_F(StopwatchTest, ConvertsWithFrequencyDividedFirst)
{
    struct Case {
        u64 frequency;
        // At 1 GHz the divided frequency is 1,000,000, so 1,500 ticks give 1,500,000 / 1,000,000,
        // cut to 1.
        u64 ticks;
        u64 microseconds;
    } cases[] = {
        {3579545, 3579545, 1000152},  // 3,579,545,000 / 3,579 in integers
        {1000000000, 1500, 1},
        {1000000, 2000000, 2000000},
        {500, 250, 500000},           // below 1 kHz the frequency is not divided first
    };
    for (const Case& c : cases) {
        Trov::SetPerformanceCounter(&FakeCounter, c.frequency);
        Trov::Stopwatch w;
        w.Start();
        g_ullNow += c.ticks;
        EXPECT_EQ(w.ElapsedMicroseconds(), c.microseconds) << c.frequency;
    }
}

TEST_F(StopwatchTest, StoppedWatchKeepsItsCount)
{
    Trov::SetPerformanceCounter(&FakeCounter, 3579545);
    Trov::Stopwatch w;
    w.Start();
    g_ullNow += 3579545;
    w.Stop();
    // Counting these ticks too would give 1,279,559 instead.
    g_ullNow += 999999;
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.ElapsedMicroseconds(), 1000152u);
}

TEST_F(StopwatchTest, SystemCounterRunsForward)
{
    Trov::SetPerformanceCounter(nullptr, 0);
    EXPECT_EQ(Trov::GetPerformanceFrequency(), 1000000000u);
    const u64 a = Trov::GetPerformanceCounter();
    const u64 b = Trov::GetPerformanceCounter();
    EXPECT_LE(a, b);
}

TEST(SystemInfo, PrefixListStartsWithNetworkPrefix)
{
    const Trov::SystemInfo& info = Trov::GetSystemInfo();
    EXPECT_EQ(&info, &Trov::GetSystemInfo()) << "built once";
    EXPECT_GE(info.m_ulProcessorCount, 1u);
    EXPECT_GT(info.m_ulGranularity, 0u);
    // A power of two shares no bit with the number one below it.
    EXPECT_EQ(info.m_ulGranularity & (info.m_ulGranularity - 1), 0u);
    std::vector<std::string> prefixes;
    // The strings lie end to end and an empty one closes the list. The two-character first prefix
    // moves p on by 3.
    for (const char* p = info.m_acDefaultPrefixes; *p; p += std::strlen(p) + 1)
        prefixes.emplace_back(p);
    ASSERT_GE(prefixes.size(), 1u);
    EXPECT_EQ(prefixes[0], "\\\\");
    EXPECT_EQ(prefixes, (std::vector<std::string>{"\\\\", "/"}));
}

TEST(SystemInfo, TimeIsSecondsSince1970)
{
    EXPECT_GT(Trov::Time(), 1600000000u);
}

}  // namespace
