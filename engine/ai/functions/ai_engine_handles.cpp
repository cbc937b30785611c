#include "engine/ai/functions/ai_engine_handles.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_script_names.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/shaders/mat_free_listener.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/physics/nav_shape.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_timeline.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

// One line per id: a script calling every frame with a stale handle would
// otherwise fill the log.
void Refused(u16 uwId, const void* pHandle, const char* szKind)
{
    static AI_st_SaidOnce s_stSaid;
    if (AI_fn_bFirstSaid(&s_stSaid, uwId)) {
        if (AI_fn_bScriptNameIsStale(pHandle))
            Trov::LogF(Trov::LogWarning,
                       "AI: engine function %u not called: the %s %p named was freed (whatever is there now is not "
                       "what the script was given)\n",
                       u32(uwId), szKind, pHandle);
        else
            Trov::LogF(Trov::LogWarning, "AI: engine function %u not called: %p names no live %s\n", u32(uwId),
                       pHandle, szKind);
    }
}

const char* KindName(LOA_TypeId uwType)
{
    switch (uwType) {
    case AI_C_uwTypeMixPreset: return "mix preset";
    case AI_C_uwTypeSharedAnimValue: return "animated value";
    default: return "resource";
    }
}

}  // namespace

namespace {

// The owners a hand-out asks whether what it gives is a thing of their kind.
bool LoadedLivesAt(const void* p)
{
    return AI_fn_uwGetResourceType(p) != 0;
}

bool ShapeLivesAt(const void* p)
{
    bool bListed = false;
    WOR_fn_vForEachNavShape(WOR_g_CurrentWorld, [&](const NAV_st_NavShape* s) { bListed = bListed || s == p; });
    return bListed;
}

bool TimelineLivesAt(const void* p)
{
    return AI_fn_uwGetResourceType(p) == AI_C_uwTypeTimeline || SEQ_fn_bIsListedTimeline(p);
}

}  // namespace

void AI_fn_vListenForFreedScriptNames()
{
    // Materials are told through the scripts' reference table's listener,
    // which notes them too.
    static const bool s_bListening =
        (TEX_fn_vSetFreeListener(&AI_fn_vScriptNamedThingFreed),
         SND_fn_vSetBankGroupFreeListener(&AI_fn_vScriptNamedThingFreed),
         BIG_fn_vSetForgetListener(&AI_fn_vScriptNamedThingFreed),
         NAV_fn_vSetShapeFreeListener(&AI_fn_vScriptNamedThingFreed),
         SEQ_fn_vSetTimelineFreeListener(&AI_fn_vScriptNamedThingFreed), AI_fn_ulScriptMaterialReferences(nullptr),
         AI_fn_vSetScriptKindOwner(AI_C_ucGivenTexture, &TEX_fn_bIsLiveTexture),
         AI_fn_vSetScriptKindOwner(AI_C_ucGivenMaterial, &MAT_fn_bIsLiveMaterial),
         AI_fn_vSetScriptKindOwner(AI_C_ucGivenBankGroup, &SND_fn_bIsLiveBankGroup),
         AI_fn_vSetScriptKindOwner(AI_C_ucGivenShape, &ShapeLivesAt),
         AI_fn_vSetScriptKindOwner(AI_C_ucGivenLoaded, &LoadedLivesAt),
         AI_fn_vSetScriptKindOwner(AI_C_ucGivenTimeline, &TimelineLivesAt),
         AI_fn_vSetScriptKindOwner(AI_C_ucGivenModel, &AI_fn_bIsModel), true);
    (void)s_bListening;
}

void AI_fn_vGiveToScripts(const void* p, u8 ucKinds)
{
    AI_fn_vListenForFreedScriptNames();
    AI_fn_vGivenToScripts(p, ucKinds);
}

namespace {

bool IsResourceOfType(const void* p, u32 ulType)
{
    return AI_fn_uwGetResourceType(p) == ulType;
}

}  // namespace

bool AI_fn_bScriptNamesLive(const void* p, AI_tdpfnIsLive pfnIsLive, u32 ulKind)
{
    AI_fn_vListenForFreedScriptNames();
    return AI_fn_bScriptNameHolds(p, pfnIsLive, ulKind);
}

void* AI_fn_pLiveResource(u16 uwId, const void* pHandle, LOA_TypeId uwType)
{
    if (!pHandle)
        return nullptr;
    if (AI_fn_bScriptNamesLive(pHandle, &IsResourceOfType, uwType))
        return const_cast<void*>(pHandle);
    Refused(uwId, pHandle, KindName(uwType));
    return nullptr;
}

namespace {

// The handle when the module's list of what it made and has not freed holds
// it.
template <typename T>
T* LiveIn(u16 uwId, const void* pHandle, AI_tdpfnIsLive pfnIsLive, const char* szKind)
{
    if (!pHandle)
        return nullptr;
    if (AI_fn_bScriptNamesLive(pHandle, pfnIsLive))
        return static_cast<T*>(const_cast<void*>(pHandle));
    Refused(uwId, pHandle, szKind);
    return nullptr;
}

bool IsLiveMaterial(const void* p, u32)
{
    return MAT_fn_bIsLiveMaterial(p);
}

bool IsLiveTexture(const void* p, u32)
{
    return TEX_fn_bIsLiveTexture(p);
}

}  // namespace

MAT_st_Material* AI_fn_pstLiveMaterial(u16 uwId, const void* pHandle)
{
    return LiveIn<MAT_st_Material>(uwId, pHandle, &IsLiveMaterial, "material");
}

TEX_st_Texture* AI_fn_pstLiveTexture(u16 uwId, const void* pHandle)
{
    return LiveIn<TEX_st_Texture>(uwId, pHandle, &IsLiveTexture, "texture");
}

namespace {

struct ScriptReferences {
    std::mutex oLock;
    std::unordered_map<const void*, u32> oCounts;
};

// A material that goes while the table names it (whoever let go of its last
// reference) leaves it: kept, a later material made at the same address
// would inherit the count, and a script's drop would release a reference
// its keepers hold.
void ForgetFreedMaterial(const MAT_st_Material* pstMaterial);

ScriptReferences& Scripts()
{
    // Never destroyed: a material freed during the exit still asks it.
    static ScriptReferences& s_oScripts = *new ScriptReferences;
    static const bool s_bListening = (MAT_fn_vSetFreeListener(&ForgetFreedMaterial), true);
    (void)s_bListening;
    return s_oScripts;
}

void ForgetFreedMaterial(const MAT_st_Material* pstMaterial)
{
    AI_fn_vScriptNamedThingFreed(pstMaterial);
    ScriptReferences& o = Scripts();
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    o.oCounts.erase(pstMaterial);
}

}  // namespace

void AI_fn_vScriptTookMaterial(const MAT_st_Material* pstMaterial)
{
    if (!pstMaterial)
        return;
    ScriptReferences& o = Scripts();
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    ++o.oCounts[pstMaterial];
}

bool AI_fn_bScriptDropMaterial(u16 uwId, MAT_st_Material* pstMaterial)
{
    if (!pstMaterial)
        return false;
    {
        ScriptReferences& o = Scripts();
        const std::lock_guard<std::mutex> oGuard(o.oLock);
        auto it = o.oCounts.find(pstMaterial);
        if (it == o.oCounts.end()) {
            static AI_st_SaidOnce s_stSaid;
            if (AI_fn_bFirstSaid(&s_stSaid, uwId))
                Trov::LogF(Trov::LogWarning,
                           "AI: engine function %u released nothing: scripts hold no reference of material %p\n",
                           u32(uwId), static_cast<const void*>(pstMaterial));
            return false;
        }
        if (--it->second == 0)
            o.oCounts.erase(it);
    }
    // The script's own reference keeps it live until this release.
    MAT_fn_lReleaseMaterial(pstMaterial);
    return true;
}

u32 AI_fn_ulScriptMaterialReferences(const MAT_st_Material* pstMaterial)
{
    ScriptReferences& o = Scripts();
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    const auto it = o.oCounts.find(pstMaterial);
    return it == o.oCounts.end() ? 0 : it->second;
}
