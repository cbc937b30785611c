#include "engine/ai/functions/ai_script_functions.h"

#include "engine/ai/functions/ai_world_functions.h"

namespace {

// Scripts give every argument as a 32-bit cell.
s32 WorldLoad(const u32* a)
{
    return AI_fn_lWorldRequestLoad(a[0], static_cast<u8>(a[1] != 0));
}
s32 WorldLoadState(const u32* a)
{
    return AI_fn_lWorldRequestLoadState(a[0]);
}
s32 WorldIncludeState(const u32* a)
{
    return AI_fn_lWorldRequestIncludeState(a[0]);
}
s32 WorldSwitch(const u32* a)
{
    return AI_fn_lWorldRequestSwitch(a[0], static_cast<u8>(a[1] != 0), static_cast<u8>(a[2]));
}
s32 WorldFree(const u32* a)
{
    return AI_fn_lWorldRequestFree(a[0]);
}
s32 WorldInclude(const u32* a)
{
    return AI_fn_lWorldRequestInclude(a[0]);
}
s32 WorldRemove(const u32* a)
{
    return AI_fn_lWorldRequestRemove(a[0]);
}

constexpr AIM_st_Function kFunctions[] = {
    {"WorldLoad", 2, &WorldLoad},       {"WorldLoadState", 1, &WorldLoadState},
    {"WorldIncludeState", 1, &WorldIncludeState}, {"WorldSwitch", 3, &WorldSwitch},
    {"WorldFree", 1, &WorldFree},       {"WorldInclude", 1, &WorldInclude},
    {"WorldRemove", 1, &WorldRemove},
};

}  // namespace

const AIM_st_Function* AI_fn_pstGetScriptFunctions(u32* pulCount)
{
    *pulCount = sizeof(kFunctions) / sizeof(kFunctions[0]);
    return kFunctions;
}
