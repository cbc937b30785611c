#include "trov/core/trov_log.h"

#include <cstdarg>
#include <cstdio>

namespace Trov {

void Log(u32 level, const char* text)
{
    if (text && (level & LogAll))
        std::fputs(text, stderr);
}

void LogF(u32 level, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Log(level, buffer);
}

}  // namespace Trov
