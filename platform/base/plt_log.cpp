#include "platform/base/plt_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

constinit std::atomic<PLT_tdpfn_vLogHook> g_pfnHook{nullptr};

}  // namespace

void PLT_fn_vSetLogHook(PLT_tdpfn_vLogHook pfnHook)
{
    g_pfnHook.store(pfnHook, std::memory_order_release);
}

void PLT_fn_vLogF(u32 ulLevel, const char* szFormat, ...)
{
    char szText[1024];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText, sizeof szText, szFormat, args);
    va_end(args);
    if (PLT_tdpfn_vLogHook pfnHook = g_pfnHook.load(std::memory_order_acquire))
        pfnHook(ulLevel, szText);
    else
        std::fputs(szText, stderr);
}
