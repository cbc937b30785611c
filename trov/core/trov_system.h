#pragma once
// System information, the performance counter, the stopwatch and the clock of
// the core library.
#include "trov/core/trov_types.h"

namespace Trov {

struct SystemInfo {
    u32 m_ulProcessorCount;
    u32 m_ulGranularity;  // allocation granularity of the system, in bytes
    // NUL-terminated prefixes one after the other, ended by an empty one: the
    // network-path prefix "\\" first, then the roots of the local file system.
    char m_acDefaultPrefixes[256];
};

// Built on first use, once per process.
const SystemInfo& GetSystemInfo();

// The performance counter: ticks of a monotonic clock and their frequency in
// ticks per second.
u64 GetPerformanceCounter();
u64 GetPerformanceFrequency();

// Replaces the counter (tests drive time by hand); a null counter restores the
// system clock.
using PerformanceCounterFunction = u64 (*)();
void SetPerformanceCounter(PerformanceCounterFunction counter, u64 frequency);

class Stopwatch {
public:
    // Starts (or restarts) counting from now.
    void Start();
    // Keeps the count elapsed since Start.
    void Stop();
    bool IsRunning() const { return m_bRunning; }
    // Running: counter now - start; stopped: the kept count. Converted as
    // ticks * 1000 / (frequency / 1000).
    u64 ElapsedMicroseconds() const;

    u64 m_ullStart = 0;
    u64 m_ullElapsed = 0;
    bool m_bRunning = false;
};

// Seconds since 1970 (32 bits).
u32 Time();

// A moment on the calendar, to the second.
struct CalendarTime {
    u16 m_uwYear;
    u16 m_uwMonth;  // 1 to 12
    u16 m_uwDay;    // 1 to 31
    u16 m_uwHour;
    u16 m_uwMinute;
    u16 m_uwSecond;
};
// Seconds since 1970 as universal time (bLocal false) or in the host's time
// zone; false when the host cannot place that moment.
bool GetCalendarTime(s64 llSeconds, bool bLocal, CalendarTime* pOut);

}  // namespace Trov
