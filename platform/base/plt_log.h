#pragma once
// The log of the platform stand-ins. The stand-ins sit below the core
// library, so they cannot call its log; the core library hands its log in as
// a hook instead (trov/core/trov_log.cpp does so when it is linked). Until a
// hook is set the text goes to standard error.
#include "platform/base/plt_types.h"
#include <cstddef>

// Levels, numbered as the core library numbers them so that the hook hands
// them on unchanged.
constexpr u32 PLT_C_ulLogInfo = 0x1;
constexpr u32 PLT_C_ulLogWarning = 0x4;
constexpr u32 PLT_C_ulLogError = 0x8;

using PLT_tdpfn_vLogHook = void (*)(u32 ulLevel, const char* szText);

// Null restores standard error.
void PLT_fn_vSetLogHook(PLT_tdpfn_vLogHook pfnHook);

// A line formatted into szText (ulSize bytes) that needed ulLength: one cut
// short is ended with a mark and its newline ("…\n"), so it is never joined
// to the next line and shows it was cut. A whole one is left as it is.
void PLT_fn_vEndCutLine(char* szText, std::size_t ulSize, std::size_t ulLength);

// Formats into 1,024 characters (a longer line is cut, marked and ended) and
// hands the text to the hook.
void PLT_fn_vLogF(u32 ulLevel, const char* szFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
