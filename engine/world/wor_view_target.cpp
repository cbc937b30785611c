/*
 * Creates, sizes and frees the counted record of a view's render target and borrows its slot from
 * the device layer's pool. Slots go back through GiveBackSlot alone, which also marks the record
 * empty, so a record holds one slot at most. The device callbacks reuse these steps without
 * touching the count.
 */
#include "engine/world/wor_view_target.h"

#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "trov/core/trov_memory.h"

namespace {

// A view draws a scene, so its target has a depth surface like the object
// views' targets made from the primary viewport.
constexpr u32 kViewTargetColour = 5;
constexpr u32 kViewTargetDepth = 18;

void GiveBackSlot(WOR_st_ViewTarget* pst)
{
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
    // Comes before the device checks, so a failed call leaves the record without a slot instead of
    // with an outdated one.
    GiveBackSlot(pstTarget);
    const GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver();
    if (!poDriver || !poDriver->m_pstPresentParameters)
        return;
    const D3DPRESENT_PARAMETERS& st = *poDriver->m_pstPresentParameters;
    // Adding one before halving rounds up: 1280 gives 640.5, cut to 640, and 1281 gives 641.
    const auto ulWidth = static_cast<u32>((static_cast<f32>(st.BackBufferWidth) + 1.0f) * 0.5f);
    const auto ulHeight = static_cast<u32>((static_cast<f32>(st.BackBufferHeight) + 1.0f) * 0.5f);
    pstTarget->m_ucTarget = GDRV_fn_ucAcquireRenderTarget(ulWidth, ulHeight, kViewTargetColour, kViewTargetDepth, 0);
}

void WOR_fn_vReleaseViewRenderTarget(WOR_st_ViewTarget* pstTarget)
{
    // A count already at 0 is not lowered, which would wrap it to 65535; the record is freed
    // instead.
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
