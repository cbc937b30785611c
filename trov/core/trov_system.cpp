/*
 * Reads processor count, page size and time from the host and turns counter ticks into
 * microseconds. The counter function and its frequency are process-wide atomics that
 * SetPerformanceCounter replaces and Stopwatch reads through the two getters. A stopwatch keeps
 * raw ticks and converts them only when asked, so the counter should not be replaced between its
 * Start and its last reading.
 */
#include "trov/core/trov_system.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace Trov {
namespace {

u64 MonotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

std::atomic<PerformanceCounterFunction> g_pfnCounter{&MonotonicNanoseconds};
std::atomic<u64> g_ullFrequency{1000000000ull};

SystemInfo BuildSystemInfo()
{
    SystemInfo info{};
    // sysconf gives -1 when it cannot tell, hence the fallbacks to one processor and 4096 bytes.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info.m_ulProcessorCount = processors > 0 ? static_cast<u32>(processors) : 1u;
    const long page = sysconf(_SC_PAGESIZE);
    info.m_ulGranularity = page > 0 ? static_cast<u32>(page) : 4096u;
    // Network-path prefix first, then the one root of the local file system.
    static const char kPrefixes[] = "\\\\\0/\0";
    // Six bytes are copied: two backslashes, a zero, the slash, a zero, and the literal's own zero
    // as the empty prefix that ends the list.
    std::memcpy(info.m_acDefaultPrefixes, kPrefixes, sizeof kPrefixes);
    return info;
}

}  // namespace

const SystemInfo& GetSystemInfo()
{
    static const SystemInfo s_info = BuildSystemInfo();
    return s_info;
}

u64 GetPerformanceCounter()
{
    return g_pfnCounter.load(std::memory_order_acquire)();
}

u64 GetPerformanceFrequency()
{
    return g_ullFrequency.load(std::memory_order_acquire);
}

void SetPerformanceCounter(PerformanceCounterFunction counter, u64 frequency)
{
    // If either argument is zero both are replaced, so the system clock is not paired with a
    // foreign frequency.
    if (!counter || !frequency) {
        counter = &MonotonicNanoseconds;
        frequency = 1000000000ull;
    }
    // Stored before the counter, so a thread that loads the new counter also finds its frequency.
    g_ullFrequency.store(frequency, std::memory_order_release);
    g_pfnCounter.store(counter, std::memory_order_release);
}

void Stopwatch::Start()
{
    m_ullElapsed = 0;
    m_ullStart = GetPerformanceCounter();
    m_bRunning = true;
}

void Stopwatch::Stop()
{
    // A second Stop, or one without a Start, leaves the kept count alone.
    if (m_bRunning) {
        m_ullElapsed = GetPerformanceCounter() - m_ullStart;
        m_bRunning = false;
    }
}

u64 Stopwatch::ElapsedMicroseconds() const
{
    const u64 ticks = m_bRunning ? GetPerformanceCounter() - m_ullStart : m_ullElapsed;
    const u64 frequency = GetPerformanceFrequency();
    // The frequency is divided by 1000 first, in integers, as the engine's
    // timings always were; a counter slower than 1 kHz would divide by 0.
    const u64 perMillisecond = frequency / 1000;
    if (!perMillisecond)
        return frequency ? ticks * 1000000ull / frequency : 0;
    // At 1 GHz the divisor is 1000000, so 2500000 ticks give 2500 microseconds.
    return ticks * 1000 / perMillisecond;
}

u32 Time()
{
    return static_cast<u32>(std::time(nullptr));
}

bool GetCalendarTime(s64 llSeconds, bool bLocal, CalendarTime* pOut)
{
    const std::time_t t = static_cast<std::time_t>(llSeconds);
    std::tm tm;
    // The _r forms fill the local tm instead of a shared static one. On failure pOut is left
    // untouched.
    if (!(bLocal ? localtime_r(&t, &tm) : gmtime_r(&t, &tm)))
        return false;
    // tm counts years from 1900 and months from 0: second 0 in universal time arrives as 70 and 0
    // and becomes 1970 and 1.
    pOut->m_uwYear = static_cast<u16>(tm.tm_year + 1900);
    pOut->m_uwMonth = static_cast<u16>(tm.tm_mon + 1);
    pOut->m_uwDay = static_cast<u16>(tm.tm_mday);
    pOut->m_uwHour = static_cast<u16>(tm.tm_hour);
    pOut->m_uwMinute = static_cast<u16>(tm.tm_min);
    pOut->m_uwSecond = static_cast<u16>(tm.tm_sec);
    return true;
}

}  // namespace Trov
