#include "trov/core/trov_log.h"

#include "platform/base/plt_log.h"
#include "trov/core/trov_format.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <mutex>
#include <thread>

namespace Trov {
namespace {

// The sink table is read by every logging thread while console connections
// add and remove their sinks. Each slot has a state word: bit 31 says the slot
// is enabled, the low bits count the calls in progress. A logger enters a slot
// only while it is enabled; a remover disables the slot and waits until the
// calls in progress on other threads have left before it forgets the sink, so
// a removed sink is never called once RemoveLogSink has returned.
constexpr u32 kEnabled = 0x80000000u;
constexpr u32 kCallers = ~kEnabled;

struct alignas(64) SinkSlot {
    std::atomic<u32> m_ulState{0};
    Delegate m_oSink;  // written only while the slot is disabled and idle
};

struct SinkTable {
    SinkSlot m_aSlots[LogSinkSlots];
    std::atomic<u32> m_ulUsed{0};
    std::mutex m_oWriteLock;  // serialises adding and removing
};

constinit SinkTable g_oSinks;
std::atomic<u32> g_ulDebuggerOutput{2};
std::atomic<AssertHookFunction> g_pfnAssertHook{&InitialAssertHook};

// The platform stand-ins sit below this library and log through a hook: from
// start-up on, their text reaches the same sinks as everything else.
[[maybe_unused]] const bool g_bPlatformLogHooked = (PLT_fn_vSetLogHook(&Log), true);

// Calls of each slot in progress on this thread (a sink may log, or remove itself).
thread_local u32 t_aulInSink[LogSinkSlots];

SinkTable& Sinks()
{
    // Set up on first use: slot 0 receives the default sink.
    static const bool s_bSetUp = [] {
        g_oSinks.m_aSlots[0].m_oSink = Delegate::FromFunction(&DefaultLogSink);
        g_oSinks.m_aSlots[0].m_ulState.store(kEnabled, std::memory_order_release);
        g_oSinks.m_ulUsed.store(1, std::memory_order_release);
        return true;
    }();
    (void)s_bSetUp;
    return g_oSinks;
}

const char* OrNull(const char* s)
{
    return s ? s : "(null)";
}

}  // namespace

void Log(u32 level, const char* text)
{
    SinkTable& table = Sinks();
    const u32 used = table.m_ulUsed.load(std::memory_order_acquire);
    for (u32 i = 0; i < used; ++i) {
        SinkSlot& slot = table.m_aSlots[i];
        u32 state = slot.m_ulState.load(std::memory_order_relaxed);
        bool entered = false;
        while (state & kEnabled) {
            if (slot.m_ulState.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                                     std::memory_order_relaxed)) {
                entered = true;
                break;
            }
        }
        if (!entered)
            continue;
        const Delegate sink = slot.m_oSink;
        ++t_aulInSink[i];
        sink.Invoke<void, u32, const char*>(level, text);
        --t_aulInSink[i];
        slot.m_ulState.fetch_sub(1, std::memory_order_release);
    }
}

void LogF(u32 level, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const u32 length = Format(buffer, sizeof buffer, format, args);
    va_end(args);
    PLT_fn_vEndCutLine(buffer, sizeof buffer, length);
    Log(level, buffer);
}

bool AddLogSink(const Delegate& sink)
{
    SinkTable& table = Sinks();
    std::lock_guard<std::mutex> guard(table.m_oWriteLock);
    for (u32 i = 0; i < LogSinkSlots; ++i) {
        SinkSlot& slot = table.m_aSlots[i];
        // A slot whose removed sink is still running on its own thread stays taken.
        if (slot.m_ulState.load(std::memory_order_acquire) != 0 || !slot.m_oSink.IsEmpty())
            continue;
        slot.m_oSink = sink;
        slot.m_ulState.store(kEnabled, std::memory_order_release);
        if (table.m_ulUsed.load(std::memory_order_relaxed) < i + 1)
            table.m_ulUsed.store(i + 1, std::memory_order_release);
        return true;
    }
    return false;
}

bool RemoveLogSink(const Delegate& sink)
{
    SinkTable& table = Sinks();
    u32 index = LogSinkSlots;
    {
        std::lock_guard<std::mutex> guard(table.m_oWriteLock);
        for (u32 i = 0; i < table.m_ulUsed.load(std::memory_order_relaxed); ++i) {
            SinkSlot& slot = table.m_aSlots[i];
            if ((slot.m_ulState.load(std::memory_order_relaxed) & kEnabled) && slot.m_oSink == sink) {
                slot.m_ulState.fetch_and(kCallers, std::memory_order_acq_rel);
                index = i;
                break;
            }
        }
    }
    if (index == LogSinkSlots)
        return false;
    // Wait, without holding the lock, for the calls of other threads to leave.
    SinkSlot& slot = table.m_aSlots[index];
    // Sinks are short: spin a little before giving the processor away.
    for (u32 spins = 0; (slot.m_ulState.load(std::memory_order_acquire) & kCallers) > t_aulInSink[index]; ++spins) {
        if (spins >= 256)
            std::this_thread::yield();
    }
    std::lock_guard<std::mutex> guard(table.m_oWriteLock);
    slot.m_oSink.Clear();
    return true;
}

u32 GetLogSinkUsedCount()
{
    return Sinks().m_ulUsed.load(std::memory_order_acquire);
}

void DefaultLogSink(u32 level, const char* text)
{
    if ((level & LogAll) && text && g_ulDebuggerOutput.load(std::memory_order_relaxed) == 2)
        DebuggerOutput(text);
}

u32 GetDebuggerOutput()
{
    return g_ulDebuggerOutput.load(std::memory_order_relaxed);
}

void SetDebuggerOutput(u32 value)
{
    g_ulDebuggerOutput.store(value, std::memory_order_relaxed);
}

void DebuggerOutput(const char* text)
{
    // One write per text, one text at a time: threads' lines never come out
    // joined. A write that fails (a reader gone, a full disk) is dropped;
    // the log must not stop the game.
    static std::mutex s_oLock;
    std::lock_guard<std::mutex> guard(s_oLock);
    size_t left = std::strlen(text);
    while (left) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

bool IsDebuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return tracer != 0;
}

void BreakIntoDebugger()
{
    if (IsDebuggerAttached())
        std::raise(SIGTRAP);
    else
        std::abort();
}

u32 FormatAssertReport(char* buffer, u32 size, const char* expression, const char* message, const char* file, u32 line)
{
    if (!buffer || !size)
        return 0;
    const int n = std::snprintf(buffer, size, "\n\n%s(%u) : ASSERT FAILURE: %s(%s)\n", OrNull(file), line,
                                OrNull(expression), OrNull(message));
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return static_cast<u32>(n) < size ? static_cast<u32>(n) : size - 1;
}

int InitialAssertHook(const char* expression, const char* message, const char* file, u32 line)
{
    char report[256];
    PLT_fn_vEndCutLine(report, sizeof report, FormatAssertReport(report, sizeof report, expression, message, file, line));
    std::fputs(report, stdout);
    std::fflush(stdout);
    if (g_ulDebuggerOutput.load(std::memory_order_relaxed) == 2)
        DebuggerOutput(report);
    BreakIntoDebugger();
    return 0;
}

int PostStartAssertHook(const char* expression, const char* message, const char* file, u32 line)
{
    char report[1024];
    PLT_fn_vEndCutLine(report, sizeof report, FormatAssertReport(report, sizeof report, expression, message, file, line));
    Log(LogCritical, report);
    BreakIntoDebugger();
    std::abort();  // continuing from the debugger does not resume the failed code
}

AssertHookFunction GetAssertHook()
{
    return g_pfnAssertHook.load(std::memory_order_acquire);
}

void SetAssertHook(AssertHookFunction hook)
{
    g_pfnAssertHook.store(hook ? hook : &InitialAssertHook, std::memory_order_release);
}

void InstallPostStartAssertHook()
{
    SetAssertHook(&PostStartAssertHook);
}

int Assert(const char* expression, const char* message, const char* file, u32 line)
{
    return GetAssertHook()(expression, message, file, line);
}

}  // namespace Trov
