#include "engine/ai/functions/ai_engine_handles.h"

#include "engine/ai/ai_context.h"
#include "engine/graphicdxkit/shaders/mat_free_listener.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_log.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

// One line per id: a script calling every frame with a stale handle would
// otherwise fill the log.
void Refused(u16 uwId, const void* pHandle, const char* szKind)
{
    static std::atomic<u8> s_aucLogged[(AI_C_ulFunctionSlots + 7) / 8];
    const u8 ucBit = u8(1u << (uwId & 7));
    if (uwId < AI_C_ulFunctionSlots && !(s_aucLogged[uwId >> 3].fetch_or(ucBit) & ucBit))
        Trov::LogF(Trov::LogWarning, "AI: engine function %u not called: %p names no live %s\n", u32(uwId), pHandle,
                   szKind);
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

void* AI_fn_pLiveResource(u16 uwId, const void* pHandle, LOA_TypeId uwType)
{
    if (!pHandle)
        return nullptr;
    if (AI_fn_uwGetResourceType(pHandle) == uwType)
        return const_cast<void*>(pHandle);
    Refused(uwId, pHandle, KindName(uwType));
    return nullptr;
}

namespace {

// The handle when the module's list of what it made and has not freed holds
// it.
template <typename T>
T* LiveIn(u16 uwId, const void* pHandle, bool (*pfnIsLive)(const void*), const char* szKind)
{
    if (!pHandle)
        return nullptr;
    if (pfnIsLive(pHandle))
        return static_cast<T*>(const_cast<void*>(pHandle));
    Refused(uwId, pHandle, szKind);
    return nullptr;
}

}  // namespace

MAT_st_Material* AI_fn_pstLiveMaterial(u16 uwId, const void* pHandle)
{
    return LiveIn<MAT_st_Material>(uwId, pHandle, &MAT_fn_bIsLiveMaterial, "material");
}

TEX_st_Texture* AI_fn_pstLiveTexture(u16 uwId, const void* pHandle)
{
    return LiveIn<TEX_st_Texture>(uwId, pHandle, &TEX_fn_bIsLiveTexture, "texture");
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
            static std::atomic<u8> s_aucLogged[(AI_C_ulFunctionSlots + 7) / 8];
            const u8 ucBit = u8(1u << (uwId & 7));
            if (uwId < AI_C_ulFunctionSlots && !(s_aucLogged[uwId >> 3].fetch_or(ucBit) & ucBit))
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
