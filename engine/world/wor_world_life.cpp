/*
 * Passes the world's after-load and update steps straight on to the object and quad-tree
 * functions, and manages the counted records that hold a view's render-target slot. A record
 * starts with no slot, gets one from the driver's pool when the target is created, and is freed
 * when its last holder releases it. The device callbacks work on the same record: a release
 * empties its slot and a restore runs the creation again, while the reference count stays as it
 * was.
 */
#include "engine/world/wor_world_life.h"

#include "trov/core/trov_memory.h"

#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/world/gao_group_update.h"
#include "engine/world/gao_instance_update.h"
#include "engine/world/wor_quad_tree.h"
#include "engine/world/wor_visibility.h"

void WOR_fn_vInitVisibility(WOR_st_World* pWorld)
{
    GAO_fn_vRebuildVisibilityLists(pWorld);
}

void WOR_fn_vResizeQuadTreeLinks(WOR_st_World* pWorld)
{
    WOR_fn_vSetQuadTreeExtent(pWorld);
}

void WOR_fn_vUpdateModel(GAO_st_GameObject* pObject, WOR_st_World*)
{
    GAO_fn_lUpdateInstanceRecursive(pObject);
}

void WOR_fn_vUpdateGameGroup(GAO_st_GameObject* pObject, WOR_st_World* pWorld)
{
    GAO_fn_lUpdateGroupsRecursive(pObject, pWorld);
}

void WOR_fn_vCopyInstanceUpdate(GAO_st_GameObject* pInstance, WOR_st_MatchInstance* pRecord, WOR_st_MatchShare* pShare)
{
    GAO_fn_vUpdateInstanceFromTemplate(pInstance, pRecord, pShare);
}

void WOR_fn_vCopyGameGroupUpdate(WOR_st_World* pWorld, WOR_st_MatchInstance* pRecord, GAO_st_GameObject* pInstance)
{
    GAO_fn_vUpdateGroupInstance(pWorld, pRecord, pInstance);
}

namespace {

// A view draws a scene, so its target has a depth surface like the object
// views' targets made from the primary viewport.
constexpr u32 kViewTargetColour = 5;
constexpr u32 kViewTargetDepth = 18;

void GiveBackSlot(WOR_st_ViewTarget* pst)
{
    // Just numbers below the pool's size go back, so the "no slot" value must stay at or above
    // that size. Clearing the slot afterwards keeps a second call from returning the same one
    // twice.
    if (pst->m_ucTarget < GDRV_C_ulMaxPoolTargets)
        GDRV_fn_vGiveBackRenderTarget(pst->m_ucTarget);
    pst->m_ucTarget = WOR_C_ucNoViewTarget;
}

}  // namespace

WOR_st_ViewTarget* WOR_fn_pstNewViewTarget()
{
    auto* pst = static_cast<WOR_st_ViewTarget*>(ENG_fn_pAlignedAlloc16(sizeof(WOR_st_ViewTarget)));
    if (!pst)
        return nullptr;
    pst->m_uwRefCount = 1;
    pst->m_ucTarget = WOR_C_ucNoViewTarget;
    return pst;
}

void WOR_fn_vCreateViewRenderTarget(WOR_st_ViewTarget* pstTarget)
{
    if (!pstTarget)
        return;
    // Runs before the driver is looked at, so an early return below leaves the record with no slot
    // instead of an outdated one.
    GiveBackSlot(pstTarget);
    const GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver();
    if (!poDriver || !poDriver->m_pstPresentParameters)
        return;
    const D3DPRESENT_PARAMETERS& st = *poDriver->m_pstPresentParameters;
    // Halves with odd sizes rounded up: 1919 gives 1920 * 0.5 = 960, and 1920 gives 960.5, cut to
    // 960.
    const auto ulWidth = static_cast<u32>((static_cast<f32>(st.BackBufferWidth) + 1.0f) * 0.5f);
    const auto ulHeight = static_cast<u32>((static_cast<f32>(st.BackBufferHeight) + 1.0f) * 0.5f);
    pstTarget->m_ucTarget = GDRV_fn_ucAcquireRenderTarget(ulWidth, ulHeight, kViewTargetColour, kViewTargetDepth, 0);
}

void WOR_fn_vReleaseViewRenderTarget(WOR_st_ViewTarget* pstTarget)
{
    // A count of 2 drops to 1 and the record stays; a count of 1 drops to 0 and it is freed. A
    // count already at 0 is not decremented, which would wrap it, and the record is freed too.
    if (!pstTarget || (pstTarget->m_uwRefCount > 0 && --pstTarget->m_uwRefCount != 0))
        return;
    GiveBackSlot(pstTarget);
    ENG_fn_vAlignedFree16(pstTarget);
}

void WOR_fn_vViewTargetDeviceRelease(void* pListener)
{
    if (pListener)
        GiveBackSlot(static_cast<WOR_st_ViewTarget*>(pListener));
}

void WOR_fn_vViewTargetDeviceRestore(void* pListener)
{
    WOR_fn_vCreateViewRenderTarget(static_cast<WOR_st_ViewTarget*>(pListener));
}
