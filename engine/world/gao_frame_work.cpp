#include "engine/world/gao_frame_work.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/foundation/eng_thread.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"

#include "engine/world/wor_categories.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_visibility.h"

// Activation, the delete and box lists and the category lists live in
// wor_activation.cpp and wor_categories.cpp.

void GAO_fn_vUpdateVisibleTables()
{
    GAO_fn_vUpdateVisibleTables(WOR_fn_pstGetCurrentWorld());
}

// The Visibility task: the viewport motion, then the sweeps of the visual
// table, the three waiting groups and the hidden list.

void GAO_fn_vUpdateVisibility(WOR_st_World* pWorld)
{
    WOR_fn_vUpdateViewportMotion(pWorld);
}

void GAO_fn_vTablePassA(WOR_st_World* pWorld, u32 ulPercent)
{
    GAO_fn_vSweepVisualTable(pWorld, ulPercent);
}

void GAO_fn_vTablePassB(WOR_st_World* pWorld, u32 ulPercent)
{
    GAO_fn_vSweepVisibilityGroup2(pWorld, ulPercent);
}

void GAO_fn_vTablePassC(WOR_st_World* pWorld, u32 ulPercent, u32 ulRow)
{
    GAO_fn_vSweepVisibilityGroup(pWorld, static_cast<u8>(ulRow), ulPercent);
}

void GAO_fn_vTablePassD(WOR_st_World* pWorld, u32 ulPercent)
{
    GAO_fn_vSweepVisibilityGroup0(pWorld, ulPercent);
}

void GAO_fn_vTablePassE(WOR_st_World* pWorld, u32 ulPercent)
{
    GAO_fn_vCompactHiddenList(pWorld, ulPercent);
}

// The safe-data snapshot of a frame.

void GAO_fn_vReleaseSafeRecords()
{
    GAO_fn_vApplyElementMaterials();
}

namespace {

void StoreObjects(const WOR_st_ObjectArray& a)
{
    if (!a.m_ppObjects)
        return;
    for (u32 r = 0; r < 32; ++r) {
        const u32 ulEnd = std::min(a.m_aulOffsets[r] + a.m_aulCounts[r], a.m_ulCapacity);
        for (u32 i = a.m_aulOffsets[r]; i < ulEnd; ++i) {
            auto* pObject = static_cast<GAO_st_GameObject*>(a.m_ppObjects[i]);
            if (pObject && pObject->m_ulSnapshotWord == GAO_C_ulSafeNone)
                pObject->m_ulSnapshotWord = GAO_fn_lStoreObjectSafeData(pObject);
        }
    }
}

}  // namespace

void GAO_fn_vWriteFrameSnapshot(WOR_st_World* pWorld)
{
    GAO_st_SafeData* p = GAO_fn_pstGetSafeData();
    if (!p || !pWorld)
        return;
    // The view takes its room first: the world's viewport table, each
    // viewport's record and the world record. A crowd that fills the buffer
    // then leaves objects out of the frame, never the whole view; stored
    // after the objects, a full buffer left the viewport without a copy and
    // the frame black.
    const u32 ulViewports = pWorld->m_stViewports.m_ulCount;
    const u32 ulTableWord = GAO_fn_lCopyToSafeData(p->m_ulOffsetWord, ulViewports * u32(sizeof(WOR_st_ViewportEntry)), p,
                                                   pWorld->m_stViewports.m_pData);
    if (ulViewports && ulTableWord == GAO_C_ulSafeNone)
        return;
    auto* pEntries = reinterpret_cast<WOR_st_ViewportEntry*>(p->m_pBuffer + (p->m_ulOffsetWord & GAO_C_ulSafeOffsetMask));
    p->m_ulOffsetWord = ulViewports ? ulTableWord : p->m_ulOffsetWord;
    for (u32 i = 0; i < ulViewports; ++i) {
        if (!pEntries[i].m_pstViewport)
            continue;
        const u32 ulHandle = GAO_fn_lStoreViewportSafeData(pEntries[i].m_pstViewport);
        // A viewport without room is not drawn this frame.
        void* pRecord = GAO_fn_pSafeRecord(ulHandle);
        pEntries[i].m_pstViewport =
            pRecord ? reinterpret_cast<REN_st_Viewport*>(static_cast<u8*>(pRecord) + GAO_C_ulSafeViewportCopy) : nullptr;
    }
    static_assert(std::is_trivially_copyable_v<WOR_st_World>);
    // The world record wants 16-byte alignment; the buffer's pieces keep 8.
    const u32 ulWorldWord = (p->m_ulOffsetWord & ~GAO_C_ulSafeOffsetMask) |
                            (((p->m_ulOffsetWord & GAO_C_ulSafeOffsetMask) + 15u) & ~15u);
    const u32 ulNext = GAO_fn_lCopyToSafeData(ulWorldWord, sizeof(WOR_st_World), p, nullptr);
    if (ulNext == GAO_C_ulSafeNone)
        return;
    p->m_ulOffsetWord = ulNext;

    StoreObjects(pWorld->m_stCategoryArray);
    StoreObjects(pWorld->m_stVisibleArray);
    // The lights are stored: the dust effects' lists name their copies.
    if (pWorld->m_pDustEffects)
        WOR_g_stEffectsCalls.m_pfnStoreDustFXLights(pWorld->m_pDustEffects);
    // "Dust FX" and the AI change the particle systems while the frame's
    // draw runs; this step runs before both, after last frame's, and the
    // draw reads only what it copies.
    WOR_g_stEffectsCalls.m_pfnSnapshotParticles(pWorld);

    // The world record as the steps above leave it, in the room kept for it;
    // its copy draws the viewport copies.
    auto* pCopy = reinterpret_cast<WOR_st_World*>(p->m_pBuffer + (ulWorldWord & GAO_C_ulSafeOffsetMask));
    std::memcpy(static_cast<void*>(pCopy), pWorld, sizeof(WOR_st_World));
    pCopy->m_stViewports.m_pData = ulViewports ? pEntries : nullptr;
    p->m_pstWorld = pCopy;
}

WOR_st_World* GAO_fn_pstGetSnapshotWorld()
{
    const GAO_st_SafeData* p = GAO_fn_pstGetSafeData();
    return p ? p->m_pstWorld : nullptr;
}

void GAO_fn_vCopyBackDrawResults(WOR_st_World* pLiveWorld)
{
    GAO_st_SafeData* p = GAO_fn_pstGetSafeData();
    if (!p)
        return;
    for (u32 i = 0; i < p->m_ulObjectCount; ++i) {
        auto* pObject = Trov::CellToPointer<GAO_st_GameObject>(p->m_pulObjects[i]);
        const GAO_st_Visual* pCopy = GAO_fn_pstReadVisualCopy(pObject);
        GAO_st_Visual* pLive = (pObject->m_ulIdentityFlags & GAO_C_ulVisual) ? pObject->m_pstVisual : nullptr;
        if (pCopy && pLive) {
            // What the drawing decided about the object this frame.
            pLive->m_ulViewMask = pCopy->m_ulViewMask;
            pLive->m_lQueryResult = pCopy->m_lQueryResult;
            pLive->m_uwDisplayFlags = pCopy->m_uwDisplayFlags;
            pLive->m_ucVisibilityCountdown = pCopy->m_ucVisibilityCountdown;
            pLive->m_pOcclusionObject = pCopy->m_pOcclusionObject;
        }
        pObject->m_ulSnapshotWord = GAO_C_ulSafeNone;
    }
    if (pLiveWorld && p->m_pstWorld) {
        pLiveWorld->m_ulViewportsUsed = p->m_pstWorld->m_ulViewportsUsed;
        pLiveWorld->m_ucQuadTreeSkip = p->m_pstWorld->m_ucQuadTreeSkip;
    }
    ENG_fn_vSetSafeDataFlag(0);
}
