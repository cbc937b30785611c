#include "engine/ai/functions/ai_script_functions.h"

#include "engine/ai/functions/ai_view_functions.h"
#include "engine/ai/functions/ai_world_functions.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/vid_video.h"
#include "trov/core/trov_log.h"

#include <cstdio>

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

// Movies. A script line holds numbers only, so the movies it opens are
// named by number: "%08X.kmv", found as every movie is.
s32 MovieOpen(const u32* a)
{
    char szName[16];
    std::snprintf(szName, sizeof szName, "%08X.kmv", a[0]);
    return VID_fn_lOpenStream(szName, 0, 0, 0, 0, 0, 0.0f);
}
// Shows the stream in a slot of a layer of a render material: 1 once
// attached, 0 while the material is still loading.
void* g_pMovieMaterial = nullptr;
s32 MovieAttach(const u32* a)
{
    if (!g_pMovieMaterial && !LOA_fn_bAcquireKey(a[1], &g_pMovieMaterial, nullptr))
        return 0;
    auto* pstMaterial = static_cast<MAT_st_Material*>(g_pMovieMaterial);
    if (!pstMaterial)
        return 0;
    VID_fn_vAttachStream(pstMaterial, a[0], static_cast<u8>(a[2]), static_cast<u8>(a[3]));
    MAT_fn_lReleaseMaterial(pstMaterial);  // the stream holds its own
    g_pMovieMaterial = nullptr;
    return 1;
}
s32 MoviePlay(const u32* a)
{
    VID_fn_vPlayStream(a[0], static_cast<u8>(a[1] != 0), 0);
    return 0;
}
s32 MovieState(const u32* a)
{
    return VID_fn_lGetStreamState(a[0]);
}
s32 MovieFrame(const u32* a)
{
    return VID_fn_lGetStreamFrame(a[0]);
}

constexpr AIM_st_Function kFunctions[] = {
    {"WorldLoad", 2, &WorldLoad},       {"WorldLoadState", 1, &WorldLoadState},
    {"WorldIncludeState", 1, &WorldIncludeState}, {"WorldSwitch", 3, &WorldSwitch},
    {"WorldFree", 1, &WorldFree},       {"WorldInclude", 1, &WorldInclude},
    {"WorldRemove", 1, &WorldRemove},
    {"ViewSettingsLoad", 1, &ViewSettingsLoad}, {"ViewSettingsLoaded", 1, &ViewSettingsLoaded},
    {"ViewSettingsActivate", 2, &ViewSettingsActivate},
    {"MovieOpen", 1, &MovieOpen},       {"MovieAttach", 4, &MovieAttach},
    {"MoviePlay", 2, &MoviePlay},       {"MovieState", 1, &MovieState},
    {"MovieFrame", 1, &MovieFrame},
};

}  // namespace

const AIM_st_Function* AI_fn_pstGetScriptFunctions(u32* pulCount)
{
    *pulCount = sizeof(kFunctions) / sizeof(kFunctions[0]);
    return kFunctions;
}
