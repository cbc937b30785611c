#include "engine/exe/eng_trace_objects.h"

#include "engine/animation/ani_actor.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "platform/base/plt_switches.h"
#include "platform/d3d9/d3d9_machine.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr f64 kPeriod = 0.25;

std::vector<u32> s_aulKeys;
// The last multiple of the period logged; -1 before the first lines.
s64 s_llLastTick = -1;
// Frames whose poses were logged.
u32 s_ulPoseFrames = 0;
constexpr u32 kPoseFrames = 8;

constexpr u32 kFnvBasis = 2166136261u;
u32 Fold(u32 ulHash, const void* pData, size_t ulBytes)
{
    const auto* p = static_cast<const u8*>(pData);
    for (size_t i = 0; i < ulBytes; ++i)
        ulHash = (ulHash ^ p[i]) * 16777619u;
    return ulHash;
}

// The palette a skinned draw takes (the animation's when it holds bones),
// folded as the draw uploads it: the three stored rows of each bone, in bone
// order, as a sub-mesh palette listing every bone in order puts them.
u32 PaletteChecksum(const GAO_st_Visual* pVisual, u32* pulBones)
{
    const GAO_st_MatrixPalette* pPalette =
        pVisual->m_pstExternalPalette && pVisual->m_pstExternalPalette->m_pstBoneMatrices ? pVisual->m_pstExternalPalette
                                                                                          : pVisual->m_pstPalette;
    *pulBones = 0;
    u32 ulHash = kFnvBasis;
    if (!pPalette || !pPalette->m_pstBoneMatrices)
        return ulHash;
    *pulBones = pPalette->m_ucBoneCount;
    for (u32 i = 0; i < pPalette->m_ucBoneCount; ++i)
        ulHash = Fold(ulHash, &pPalette->m_pstBoneMatrices[i].m[0][0], 12 * sizeof(f32));
    return ulHash;
}

IDirect3DDevice9* TraceDevice()
{
    GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver();
    return poDriver ? poDriver->m_pDevice : nullptr;
}

// Whether a draw's first stream is one of the skinned meshes of the visual's
// geometry (any level).
bool DrawsVisualSkin(const D3D9_st_LoggedCall& c, const GAO_st_Visual* pVisual)
{
    const GDRV_st_Geometry* g = pVisual->m_pGeometry;
    if (!g || !g->m_astElements || !c.m_astStreams[0].m_pBuffer)
        return false;
    const auto* pStream = static_cast<const IDirect3DResource9*>(c.m_astStreams[0].m_pBuffer);
    for (u32 i = 0; i < g->m_ucRecordCount; ++i) {
        const GDRV_st_Mesh* m = g->m_astElements[i].m_pstMesh;
        if (m && m->m_pstVertexBuffer && m->m_pstVertexBuffer->m_pBuffer == pStream && (m->m_ulFlags & GDRV_C_ulMeshSkinned))
            return true;
    }
    return false;
}

// The skinned draws of the visual in the calls logged over the frame: the
// bone-palette registers each one read, folded.
void TraceSkinnedDraws(u32 ulKey, const GAO_st_Visual* pVisual, u32 ulBones,
                       const std::vector<D3D9_st_LoggedCall>& astCalls)
{
    const s32 lRegister = REN_fn_lVertexRegister(REN_eVertexRegister_BonePalette);
    if (lRegister < 0 || ulBones == 0 || u32(lRegister) + 3 * ulBones > 256)
        return;
    for (const D3D9_st_LoggedCall& c : astCalls) {
        if (c.m_eCall != D3D9_eLoggedCall::DrawIndexedPrimitive || !DrawsVisualSkin(c, pVisual))
            continue;
        const u32 ulHash = Fold(kFnvBasis, &c.m_afVertexConstants[4 * lRegister], 12 * ulBones * sizeof(f32));
        char szLine[160];
        std::snprintf(szLine, sizeof szLine,
                      "kova: skinned draw of 0x%08X in frame %u: registers c%d-c%u, palette checksum 0x%08X\n", ulKey,
                      s_ulPoseFrames + 1, lRegister, u32(lRegister) + 3 * ulBones - 1, ulHash);
        Trov::LogF(Trov::LogInfo, "%s", szLine);
    }
}

// The pixel rectangle the object's world box projects to in the viewport,
// so that a run can tell its pixels in a screenshot; nothing without
// bounds or with a corner on or behind the camera plane.
void TraceScreenBox(u32 ulKey, const GAO_st_GameObject* o, const REN_st_Viewport* pstViewport)
{
    if (!pstViewport || !(o->m_ulIdentityFlags & GAO_C_ulBounds) || !o->m_pstBounds)
        return;
    const GEO_st_Box& b = o->m_pstBounds->m_stWorldBox;
    f32 afMin[2] = {GEO_C_fHuge, GEO_C_fHuge}, afMax[2] = {-GEO_C_fHuge, -GEO_C_fHuge};
    for (u32 c = 0; c < 8; ++c) {
        const f32 afCorner[3] = {(c & 1) ? b.m_stMax.x : b.m_stMin.x, (c & 2) ? b.m_stMax.y : b.m_stMin.y,
                                 (c & 4) ? b.m_stMax.z : b.m_stMin.z};
        f32 afOut[3] = {};
        REN_fn_vProjectToViewport(pstViewport, afOut, afCorner);
        if (afOut[2] < 0.0f)
            return;
        for (u32 i = 0; i < 2; ++i) {
            afMin[i] = std::min(afMin[i], afOut[i]);
            afMax[i] = std::max(afMax[i], afOut[i]);
        }
    }
    Trov::LogF(Trov::LogInfo, "kova: screen box of 0x%08X: x %d-%d, y %d-%d\n", ulKey,
               Trov::FloatToInt<s32>(std::floor(afMin[0])), Trov::FloatToInt<s32>(std::ceil(afMax[0])),
               Trov::FloatToInt<s32>(std::floor(afMin[1])), Trov::FloatToInt<s32>(std::ceil(afMax[1])));
}

GAO_st_GameObject* FindObject(u32 ulKey)
{
    const WOR_st_SlotTable& t = WOR_g_CurrentWorld->mo_AllGameObjectTable;
    const auto* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(&t);
    for (u32 i = 0; pSlots && i < t.m_ulCount; ++i) {
        if (WOR_fn_bIsSlotFree(&pSlots[i]))
            continue;
        auto* o = static_cast<GAO_st_GameObject*>(pSlots[i].m_pObject);
        if (o && BIG_fn_lGetKeyOfObject(o) == ulKey)
            return o;
    }
    return nullptr;
}

// An object's own effect list: each element's kind and, for an emitter,
// the particles it keeps alive and how often it has been updated.
void TraceEffectList(s64 llTick, u32 ulKey, const GAO_st_GameObject* o)
{
    const PAR_st_EffectList* pList = (o->m_ulIdentityFlags & GAO_C_ulEffectList) && o->m_pstExtended
                                         ? o->m_pstExtended->m_pstEffectList
                                         : nullptr;
    if (!pList)
        return;
    std::string strElements;
    for (u32 i = 0; pList->m_pstEntries && i < pList->m_ucCount; ++i) {
        const PAR_st_AttachedEffect& e = pList->m_pstEntries[i];
        char sz[64];
        if (e.m_ulKind == PAR_C_ulElementEmitter && e.m_p_Object) {
            const auto* pInstance = static_cast<const PAR_st_EmitterInstance*>(e.m_p_Object);
            std::snprintf(sz, sizeof sz, "%s emitter %u live", strElements.empty() ? "" : ",",
                          u32(pInstance->m_uwLiveCount));
        } else {
            std::snprintf(sz, sizeof sz, "%s kind %u", strElements.empty() ? "" : ",", e.m_ulKind);
        }
        strElements += sz;
    }
    char szLine[256];
    std::snprintf(szLine, sizeof szLine, "kova: t=%.2f effect list of 0x%08X: %u element%s:%s\n",
                  static_cast<f64>(llTick) * kPeriod, ulKey, u32(pList->m_ucCount), pList->m_ucCount == 1 ? "" : "s",
                  strElements.c_str());
    Trov::LogF(Trov::LogInfo, "%s", szLine);
}

}  // namespace

std::vector<u32> ENG_fn_aulParseTraceKeys(const char* szValue)
{
    std::vector<u32> aulKeys;
    if (!szValue)
        return aulKeys;
    const char* p = szValue;
    while (*p) {
        while (*p == ',' || *p == ' ')
            ++p;
        if (!*p)
            break;
        char* pEnd = nullptr;
        errno = 0;
        const unsigned long ul = std::strtoul(p, &pEnd, 16);
        const bool bNumber = pEnd != p && errno == 0 && ul <= 0xFFFFFFFFul && (*pEnd == ',' || *pEnd == '\0' || *pEnd == ' ');
        if (bNumber)
            aulKeys.push_back(static_cast<u32>(ul));
        // An entry that is no key is passed over up to the next comma, said.
        const char* pEntry = p;
        p = pEnd != p ? pEnd : p;
        while (*p && *p != ',')
            ++p;
        if (!bNumber) {
            const std::string sEntry(pEntry, p);
            if (PLT_fn_bFirstSaying(("KOVA_TRACE_OBJECTS entry " + sEntry).c_str()))
                Trov::LogF(Trov::LogWarning,
                           "KOVA_TRACE_OBJECTS entry \"%s\" is no key (a hexadecimal number below 2^32): it is passed over\n",
                           sEntry.c_str());
        }
    }
    return aulKeys;
}

void ENG_fn_vInitObjectTrace()
{
    ENG_fn_vSetTraceKeys(ENG_fn_aulParseTraceKeys(std::getenv("KOVA_TRACE_OBJECTS")));
}

void ENG_fn_vSetTraceKeys(const std::vector<u32>& aulKeys)
{
    s_aulKeys = aulKeys;
    s_llLastTick = -1;
    s_ulPoseFrames = 0;
    // The device's log holds the frames whose poses are traced.
    if (IDirect3DDevice9* pDevice = TraceDevice())
        D3D9_fn_vLogDraws(pDevice, !s_aulKeys.empty());
}

void ENG_fn_vTracePoses(const REN_st_Viewport* pstViewport)
{
    if (s_aulKeys.empty() || !WOR_g_CurrentWorld || s_ulPoseFrames >= kPoseFrames)
        return;
    IDirect3DDevice9* pDevice = TraceDevice();
    const std::vector<D3D9_st_LoggedCall> astCalls = pDevice ? D3D9_fn_astGetDrawLog(pDevice)
                                                             : std::vector<D3D9_st_LoggedCall>();
    bool bLogged = false;
    for (u32 ulKey : s_aulKeys) {
        const GAO_st_GameObject* o = FindObject(ulKey);
        if (!o || !(o->m_ulIdentityFlags & GAO_C_ulActor) || !o->m_pstActor ||
            !(o->m_ulIdentityFlags & GAO_C_ulVisual) || !o->m_pstVisual)
            continue;
        const MTH_st_Vector3& r = o->m_pstActor->m_stRootTranslation;
        u32 ulBones = 0;
        const u32 ulChecksum = PaletteChecksum(o->m_pstVisual, &ulBones);
        char szLine[160];
        std::snprintf(szLine, sizeof szLine,
                      "kova: pose of 0x%08X in frame %u: root (%.4f, %.4f, %.4f), %u bone(s), palette checksum "
                      "0x%08X\n",
                      ulKey, s_ulPoseFrames + 1, static_cast<f64>(r.x), static_cast<f64>(r.y),
                      static_cast<f64>(r.z), ulBones, ulChecksum);
        Trov::LogF(Trov::LogInfo, "%s", szLine);
        if (s_ulPoseFrames == 0)
            TraceScreenBox(ulKey, o, pstViewport);
        TraceSkinnedDraws(ulKey, o->m_pstVisual, ulBones, astCalls);
        bLogged = true;
    }
    if (bLogged)
        ++s_ulPoseFrames;
    // Switching the log on again empties it for the next frame.
    if (pDevice)
        D3D9_fn_vLogDraws(pDevice, s_ulPoseFrames < kPoseFrames);
}

void ENG_fn_vTraceObjects(f64 dGameTime)
{
    if (s_aulKeys.empty() || !WOR_g_CurrentWorld || dGameTime < 0.0)
        return;
    const s64 llTick = Trov::FloatToInt<s64>(std::floor(dGameTime / kPeriod + 1e-9), s64(0));
    if (llTick <= s_llLastTick)
        return;
    s_llLastTick = llTick;
    for (u32 ulKey : s_aulKeys)
        if (GAO_st_GameObject* o = FindObject(ulKey))
            if (const MTH_st_Vector3* p = GAO_fn_pstGetPosition(o)) {
                // The log's own formatter knows no widths or precisions.
                char szLine[128];
                std::snprintf(szLine, sizeof szLine, "kova: t=%.2f object 0x%08X at (%.3f, %.3f, %.3f)\n",
                              static_cast<f64>(llTick) * kPeriod, ulKey, static_cast<f64>(p->x),
                              static_cast<f64>(p->y), static_cast<f64>(p->z));
                Trov::LogF(Trov::LogInfo, "%s", szLine);
                // A zone-box object has no geometry to see it by: its world
                // box, made from its zones, is what shows it.
                if (o->m_ucKind == GAO_C_ucKindZoneBox && (o->m_ulIdentityFlags & GAO_C_ulBounds) && o->m_pstBounds) {
                    const GEO_st_Box& b = o->m_pstBounds->m_stWorldBox;
                    // Wide enough for an empty box's corners at the float's
                    // largest value.
                    char szBox[384];
                    std::snprintf(szBox, sizeof szBox,
                                  "kova: t=%.2f box of 0x%08X: (%.3f, %.3f, %.3f) to (%.3f, %.3f, %.3f)\n",
                                  static_cast<f64>(llTick) * kPeriod, ulKey, static_cast<f64>(b.m_stMin.x),
                                  static_cast<f64>(b.m_stMin.y), static_cast<f64>(b.m_stMin.z),
                                  static_cast<f64>(b.m_stMax.x), static_cast<f64>(b.m_stMax.y),
                                  static_cast<f64>(b.m_stMax.z));
                    Trov::LogF(Trov::LogInfo, "%s", szBox);
                }
                TraceEffectList(llTick, ulKey, o);
            }
}
