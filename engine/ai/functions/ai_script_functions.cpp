#include "engine/ai/functions/ai_script_functions.h"

#include "engine/ai/functions/ai_view_functions.h"
#include "engine/ai/functions/ai_world_functions.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "trov/core/trov_log.h"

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

// View-settings records a script asked for, until it activates them. The
// loader fills the slot when the record is in (a reference of the script's).
struct PendingSettings {
    u32 m_ulKey;
    void* m_pSlot;
};
PendingSettings g_astPending[4] = {};

PendingSettings* FindPending(u32 ulKey)
{
    for (PendingSettings& st : g_astPending)
        if (st.m_ulKey == ulKey)
            return &st;
    return nullptr;
}
// Asks the loader for the record; 1 when asked, 0 when no slot is free or
// the loader refuses.
s32 ViewSettingsLoad(const u32* a)
{
    PendingSettings* p = FindPending(a[0]);
    if (!p)
        p = FindPending(0);
    if (!p || p->m_pSlot)
        return 0;
    p->m_ulKey = a[0];
    if (!LOA_fn_bAcquireKey(a[0], &p->m_pSlot, nullptr)) {
        *p = {};
        return 0;
    }
    return 1;
}
// 1 once the record is in.
s32 ViewSettingsLoaded(const u32* a)
{
    const PendingSettings* p = FindPending(a[0]);
    return p && p->m_pSlot ? 1 : 0;
}
// Registers the record as an override of the active viewport (id 2066) and
// blends it in over the given milliseconds (id 2067); the override's key, or
// -1 when nothing was registered.
s32 ViewSettingsActivate(const u32* a)
{
    PendingSettings* p = FindPending(a[0]);
    auto* pstSettings = p ? static_cast<REN_st_ViewSettings*>(p->m_pSlot) : nullptr;
    const s32 lKey = AI_fn_lViewRegisterSettings(pstSettings);
    if (lKey != -1)
        AI_fn_vViewActivateSettings(lKey, static_cast<f32>(a[1]) * 0.001f);
    Trov::LogF(Trov::LogInfo, "kova: view settings 0x%08X on the active viewport: override %d\n", a[0], lKey);
    // The override holds its own reference now.
    REN_fn_vReleaseViewSettings(pstSettings);
    if (p)
        *p = {};
    return lKey;
}

constexpr AIM_st_Function kFunctions[] = {
    {"WorldLoad", 2, &WorldLoad},       {"WorldLoadState", 1, &WorldLoadState},
    {"WorldIncludeState", 1, &WorldIncludeState}, {"WorldSwitch", 3, &WorldSwitch},
    {"WorldFree", 1, &WorldFree},       {"WorldInclude", 1, &WorldInclude},
    {"WorldRemove", 1, &WorldRemove},
    {"ViewSettingsLoad", 1, &ViewSettingsLoad}, {"ViewSettingsLoaded", 1, &ViewSettingsLoaded},
    {"ViewSettingsActivate", 2, &ViewSettingsActivate},
};

}  // namespace

const AIM_st_Function* AI_fn_pstGetScriptFunctions(u32* pulCount)
{
    *pulCount = sizeof(kFunctions) / sizeof(kFunctions[0]);
    return kFunctions;
}
