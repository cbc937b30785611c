/*
 * Formats log text into a fixed stack buffer and passes it to one process-wide hook, or to
 * standard error while the hook is null. The hook is an atomic pointer, so it can be swapped while
 * other threads log.
 */
#include "platform/base/plt_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constinit std::atomic<PLT_tdpfn_vLogHook> g_pfnHook{nullptr};

}  // namespace

void PLT_fn_vSetLogHook(PLT_tdpfn_vLogHook pfnHook)
{
    g_pfnHook.store(pfnHook, std::memory_order_release);
}

void PLT_fn_vEndCutLine(char* szText, std::size_t ulSize, std::size_t ulLength)
{
    static const char c_szMark[] = "\xE2\x80\xA6\n";  // "…" and the newline
    if (ulLength < ulSize || ulSize < sizeof c_szMark)
        return;
    // The mark's size counts its terminator, 3 + 1 + 1 = 5 bytes: in 1024 bytes it starts at 1019
    // or earlier.
    std::size_t ulAt = ulSize - sizeof c_szMark;
    // Not within a character of several bytes.
    while (ulAt > 0 && (static_cast<unsigned char>(szText[ulAt]) & 0xC0) == 0x80)
        --ulAt;
    std::memcpy(szText + ulAt, c_szMark, sizeof c_szMark);
}

void PLT_fn_vLogF(u32 ulLevel, const char* szFormat, ...)
{
    char szText[1024];
    va_list args;
    va_start(args, szFormat);
    const int lLength = std::vsnprintf(szText, sizeof szText, szFormat, args);
    va_end(args);
    if (lLength > 0)
        PLT_fn_vEndCutLine(szText, sizeof szText, static_cast<std::size_t>(lLength));
    if (PLT_tdpfn_vLogHook pfnHook = g_pfnHook.load(std::memory_order_acquire))
        pfnHook(ulLevel, szText);
    else
        std::fputs(szText, stderr);
}
