#pragma once
// The core library's log: a message carries a level bit and is handed to up to
// four sinks (slot 0: the default sink, which writes to the debugger output),
// and the assertion hook with its report text.
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_types.h"

namespace Trov {

enum LogLevel : u32 {
    LogInfo = 0x1,
    LogMsg = 0x2,
    LogWarning = 0x4,
    LogError = 0x8,
    LogCritical = 0x10,
    LogAll = 0xFFFFFF,
    // Replies of the debug console: reach only the console connection that asked.
    LogConsole = 0x1000000,
};

// The filter names of the console's filter command, in this order.
struct LogFilterName {
    const char* m_pszName;
    u32 m_ulValue;
};
inline constexpr LogFilterName kLogFilterNames[6] = {
    {"info", LogInfo}, {"msg", LogMsg},           {"warning", LogWarning},
    {"error", LogError}, {"critical", LogCritical}, {"all", LogAll},
};

// Hands the text to every sink in slot order, as sink(level, text).
void Log(u32 level, const char* text);
// Formats into 1,024 characters with the library's formatter (trov_format.h)
// and logs the result.
void LogF(u32 level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A sink is a delegate called as void(u32 level, const char* text).
using LogSinkFunction = void (*)(u32 level, const char* text);
constexpr u32 LogSinkSlots = 4;

// Copies the delegate into the first free slot; false when all four are taken.
bool AddLogSink(const Delegate& sink);
// Empties the first slot holding the same function and object; false when
// none does. Once it has returned, that sink is not called again (a call in
// progress on the calling thread itself, when a sink removes itself, ends
// normally).
bool RemoveLogSink(const Delegate& sink);
// Highest slot used + 1 (never lowered).
u32 GetLogSinkUsedCount();

// The sink of slot 0: levels with a bit of 0xFFFFFF go to the debugger output
// when the debugger output setting is 2.
void DefaultLogSink(u32 level, const char* text);

// Debugger output setting (2 = send log text to the debugger); default 2.
u32 GetDebuggerOutput();
void SetDebuggerOutput(u32 value);
// The debugger's output channel; on Linux that is standard error.
void DebuggerOutput(const char* text);

// True when a debugger is tracing the process.
bool IsDebuggerAttached();
// Stops in the debugger when one is attached; otherwise ends the process.
void BreakIntoDebugger();

// Assertions: hook(expression, message, file, line).
using AssertHookFunction = int (*)(const char* expression, const char* message, const char* file, u32 line);

// "\n\n%s(%u) : ASSERT FAILURE: %s(%s)\n" with file, line, expression, message,
// cut to the buffer. Answers the length written.
u32 FormatAssertReport(char* buffer, u32 size, const char* expression, const char* message, const char* file, u32 line);
// Before Trov::Init: prints the report (256 characters) on standard output and
// to the debugger output when the setting is 2, breaks into the debugger,
// answers 0.
int InitialAssertHook(const char* expression, const char* message, const char* file, u32 line);
// After Trov::Init: logs the report at level critical, breaks into the
// debugger and does not return.
int PostStartAssertHook(const char* expression, const char* message, const char* file, u32 line);

AssertHookFunction GetAssertHook();
// Null restores the initial hook.
void SetAssertHook(AssertHookFunction hook);
// Step of Trov::Init.
void InstallPostStartAssertHook();
// Calls the current hook.
int Assert(const char* expression, const char* message, const char* file, u32 line);

}  // namespace Trov
