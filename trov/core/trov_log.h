#pragma once
// The core library's log: a level bit per message, handed to the sinks.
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

void Log(u32 level, const char* text);
void LogF(u32 level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace Trov
