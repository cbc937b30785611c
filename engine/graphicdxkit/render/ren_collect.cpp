// The visible objects of one viewport: before a viewport is drawn its
// camera sets the renderer's view transforms and frustum, and the world's
// drawn objects that pass the layer masks, the visibility and the
// level-of-detail bound go into the renderer's lists. Object state comes from
// the safe-data snapshot when the thread draws from it.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"

#include <algorithm>

// The close-range settings the world's level-of-detail test reads, and its
// squared distance bound.
f32 REN_g_fCloseRangeScale = 5.0f;
u32 REN_g_ulCloseRangeLevel = 1;
f32 REN_g_fCloseRangeDistance = 100.0f;
f32 REN_g_fLodDistanceSq = 0.0f;

namespace {

constexpr u16 kCloseRange = 0x800;
constexpr u32 kAlwaysVisibleVisual = 0x400;
constexpr u32 kObjectViewVisual = 0x8000;
constexpr u16 kAllSlots = 0xE000;
constexpr u16 kLightFlagged = 0x800;

const MTH_st_Matrix* CameraPlacement(const REN_st_Camera* pCamera)
{
    return pCamera->m_pstTransform ? pCamera->m_pstTransform : &pCamera->m_stOwnTransform;
}

// The objects of one slice of a per-frame object array.
template <class F>
void ForEachInSlice(const WOR_st_ObjectArray& a, u32 ulSlice, F f)
{
    if (!a.m_ppObjects)
        return;
    const u32 ulEnd = std::min(a.m_aulOffsets[ulSlice] + a.m_aulCounts[ulSlice], a.m_ulCapacity);
    for (u32 i = a.m_aulOffsets[ulSlice]; i < ulEnd; ++i)
        if (auto* pObject = static_cast<GAO_st_GameObject*>(a.m_ppObjects[i]))
            f(pObject);
}

}  // namespace

f32 REN_fn_fViewportLodDistance(const REN_st_Camera* pCamera)
{
    if (!pCamera || pCamera->m_fFieldOfView <= 0.0f)
        return 0.0f;
    const f32 fRatio = 1.5707963f / pCamera->m_fFieldOfView;
    return std::min(pCamera->m_fFar, pCamera->m_fViewDistance) * REN_g_fCameraViewDistanceScale * 1.05f * fRatio *
           fRatio;
}

void REN_fn_vAddVisibleVisual(u8, REN_st_Viewport*, GAO_st_GameObject* pObject, GAO_st_Visual* pVisual)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p || !pVisual)
        return;
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulBounds) || (pVisual->m_ulFlags & kAlwaysVisibleVisual)) {
        // A placement whose validity value is below -1 is not drawn.
        const MTH_st_Matrix* pstPlacement = GAO_fn_pstReadMatrix(pObject);
        if (pstPlacement && pstPlacement->m[3][0] < -1.0f)
            return;
    }
    // The visual's level-of-detail choice arrives with the object draw paths.
    ENG_fn_bArrayPushPointer(&p->m_VisibleVisuals, pVisual);
}

s32 REN_fn_lCollectViewportObjects(WOR_st_World* pWorld, REN_st_Viewport* pViewport, u8 ucMode)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!pViewport || pViewport->m_uwLayerMask == 0 || !p || !pWorld)
        return 0;
    (void)ucMode;
    // The world's view slots arrive with its occlusion record: none yet.
    const u8 ucSlot = 15;
    const bool bCloseRange = (pViewport->m_uwLayerMask & kCloseRange) != 0;
    REN_g_fCloseRangeScale = bCloseRange ? 1.0f : 5.0f;
    REN_g_ulCloseRangeLevel = bCloseRange ? 2 : 1;
    REN_g_fCloseRangeDistance = bCloseRange ? 20.0f : 100.0f;

    const REN_st_Camera* pCamera = pViewport->m_pstCamera;
    if (pCamera) {
        const f32 fLod = REN_fn_fViewportLodDistance(pCamera);
        REN_g_fLodDistanceSq = fLod * fLod;
        const MTH_st_Matrix* pstPlacement = CameraPlacement(pCamera);
        MTH_st_Matrix stView;
        REN_fn_vInvertMatrix(pstPlacement, &stView);
        REN_fn_vSetViewTransforms(&stView, p);
        if (p->m_pstFrustum) {
            p->m_pstFrustum->m_pmCamera = pstPlacement;
            REN_fn_vSetFrustumMatrix(&p->m_mViewProjection, p->m_pstFrustum);
        }
    }
    p->m_ucViewSlot = ucSlot;

    // Display objects.
    pWorld->m_ucNeedsDepth = 0;
    const u32 ulLayers = pWorld->m_ulDisplayLayerMask;
    ForEachInSlice(pWorld->m_stVisibleArray, GAO_C_ulVisibleVisuals, [&](GAO_st_GameObject* pObject) {
        if (!(pObject->m_ulMask & ulLayers))
            return;
        GAO_st_Visual* pVisual = GAO_fn_pstReadVisual(pObject);
        if (!pVisual)
            return;
        if (pWorld->m_ucObjectViewsInProgress && !(pVisual->m_ulFlags & kObjectViewVisual))
            return;
        const bool bAlways =
            (pObject->m_uwStateFlags & GAO_C_uwState0002) || (pVisual->m_ulFlags & kAlwaysVisibleVisual);
        if (bAlways) {
            // Drawn without an occlusion test: visible in every view slot.
            pVisual->m_uwOcclusionWord = static_cast<u16>(pVisual->m_uwOcclusionWord | kAllSlots);
            pVisual->m_ulViewMask = 0;
        }
        if (!(pObject->m_ucActivityFlags & GAO_C_ucVisible))
            return;
        // Occlusion cells, queries and the world's level-of-detail test come
        // with the world's occlusion record; until then every visible object
        // passes them.
        REN_fn_vAddVisibleVisual(1, pViewport, pObject, pVisual);
    });

    // Lights: those flagged for the frame's light list.
    ForEachInSlice(pWorld->m_stCategoryArray, GAO_C_eCategoryLight, [&](GAO_st_GameObject* pObject) {
        if (!(pObject->m_ulMask & ulLayers) || !(pObject->m_ulIdentityFlags & GAO_C_ulLight) || !pObject->m_pstExtended)
            return;
        LGT_st_Light* pLight = pObject->m_pstExtended->m_pstLight;
        if (pLight && (pLight->m_uwFlags & kLightFlagged) && (pLight->m_uwFlags & 0x1))
            ENG_fn_bArrayPushPointer(&p->m_FlaggedLights, pLight);
    });
    return static_cast<s32>(p->m_VisibleVisuals.m_ulCount);
}

void REN_fn_vPrepareWorldLights(WOR_st_World*)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    p->m_ucCubeSlot = 0;
    p->m_ucLightState2 = 0;
    // The per-frame light update and the cube-map lights arrive with the
    // world's light table.
}
