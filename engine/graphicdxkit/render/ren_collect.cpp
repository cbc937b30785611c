// The visible objects of one viewport: before a viewport is drawn its
// camera sets the renderer's view transforms and frustum, and the world's
// drawn objects that pass the layer masks, the visibility and the
// level-of-detail bound go into the renderer's lists: visuals, the display
// sub-records of effect lists, flagged lights and particle holders. The
// terrain's level of detail, the environment and the lights follow the
// viewport and the world's time of day. Object state comes from the
// safe-data snapshot when the thread draws from it.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_thread.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/world/gao_bend.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_quad_tree.h"
#include "engine/world/wor_world.h"

#include <algorithm>
#include <iterator>

// The close-range settings the world's level-of-detail test reads, and its
// squared distance bound.
f32 REN_g_fCloseRangeScale = 5.0f;
u32 REN_g_ulCloseRangeLevel = 1;
f32 REN_g_fCloseRangeDistance = 100.0f;
f32 REN_g_fLodDistanceSq = 0.0f;

namespace {

constexpr u16 kCloseRange = 0x800;

constexpr s32 kPartly = 2;

// Display sub-record flags.
constexpr u32 kRecordNoBoxTest = 0x2 | 0x8;
constexpr u32 kRecordBoxTested = 0x40;
constexpr u32 kRecordQueued = 0x80;
constexpr u8 kHidden = 0x8;  // flag byte 0
// A system drawn with one of the default particle materials.
constexpr u32 kDefaultMaterialSystem = 0x1;
// Trees of particle systems are shallow; a deeper one loops back on itself.
constexpr u32 kMaxHolderDepth = 32;

const MTH_st_Matrix* CameraPlacement(const REN_st_Camera* pCamera)
{
    return pCamera->m_pstTransform ? pCamera->m_pstTransform : &pCamera->m_stOwnTransform;
}

MTH_st_Vector3 CameraPosition(const REN_st_Camera* pCamera)
{
    const MTH_st_Matrix* m = CameraPlacement(pCamera);
    return {m->m[3][0], m->m[3][1], m->m[3][2]};
}

// Whether the visual's first material draws through a graph that reads the
// scene depth.
bool NeedsDepth(const GAO_st_Visual* pVisual)
{
    const GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    if (!pGeometry || !pGeometry->m_ucElementCount || !pGeometry->m_astElements)
        return false;
    const GDRV_st_GeometryElement& stElement = pGeometry->m_astElements[0];
    const MAT_st_Material* pMaterial =
        stElement.m_ucMaterialCount && stElement.m_ppstMaterials ? stElement.m_ppstMaterials[0] : nullptr;
    return pMaterial && SHD_fn_bGraphNeedsDepth(static_cast<const SHD_st_GraphMaterial*>(pMaterial->m_pstGraph));
}

// Sub-records and particle holders of an object that the world does not
// display (0x2000 without 0x2) or that is hidden are not drawn.
bool Undisplayed(const GAO_st_GameObject* pObject)
{
    const u16 uw = pObject->m_uwStateFlags;
    return ((uw & GAO_C_uwState2000) && !(uw & GAO_C_uwState0002)) || (pObject->m_ucActivityFlags & kHidden);
}

void QueueSubRecord(REN_st_DisplaySubRecord* pstRecord, const GAO_st_GameObject* pObject,
                    const REN_st_RendererState* p)
{
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulBounds) || (pstRecord->m_ulFlags & kRecordNoBoxTest)) {
        REN_fn_vQueueDeferredObject(pstRecord);
        return;
    }
    pstRecord->m_ulFlags &= ~kRecordBoxTested;
    // Without a box or a frustum nothing tells it outside.
    const GEO_st_Box* pstBox = pObject->m_pstBounds ? &pObject->m_pstBounds->m_stWorldBox : nullptr;
    if (!pstBox || !p->m_pstFrustum || REN_fn_lTestBoundsAgainstPlanes(pstBox, p->m_pstFrustum->m_astPlane) != 0)
        REN_fn_vQueueDeferredObject(pstRecord);
    else
        pstRecord->m_ulFlags &= ~kRecordQueued;
}

s32 CollectHolder(void* pHolder, u32 ulDepth)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!pHolder || !p || ulDepth >= kMaxHolderDepth)
        return 0;
    REN_st_ParticleHolderView stView = {};
    REN_g_stHigherCalls.m_pfnDescribeParticleHolder(pHolder, &stView);
    if (!stView.m_pInstance || !stView.m_pSystem)
        return 0;
    s32 lAdded = 0;
    if (stView.m_bActive) {
        const bool bDrawable = (stView.m_ulSystemFlags & kDefaultMaterialSystem)
                                   ? stView.m_pstDefaultMaterial != nullptr
                                   : stView.m_pstMaterial && stView.m_pstMaterial->m_pstGraph;
        if (bDrawable && ENG_fn_bArrayPushPointer(&p->m_ParticleObjects, pHolder))
            ++lAdded;
    }
    for (void* pChild : stView.m_apChildren)
        lAdded += CollectHolder(pChild, ulDepth + 1);
    return lAdded;
}

}  // namespace

void REN_fn_vQueueDeferredObject(REN_st_DisplaySubRecord* pstRecord)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p || !pstRecord)
        return;
    if (ENG_fn_bArrayPushPointer(&p->m_DeferredSubRecords, pstRecord))
        pstRecord->m_ulFlags |= kRecordQueued;
}

s32 REN_fn_lCollectParticleHolder(void* pHolder)
{
    return CollectHolder(pHolder, 0);
}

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
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulBounds) || (pVisual->m_ulFlags & GAO_C_ulVisualNeverFades)) {
        // A placement whose validity value is below -1 is not drawn.
        const MTH_st_Matrix* pstPlacement = GAO_fn_pstReadMatrix(pObject);
        if (pstPlacement && pstPlacement->m[3][0] < -1.0f)
            return;
    } else if (p->m_pstCamera) {
        // An object with a box measures its size on screen from the camera.
        const MTH_st_Vector3 stCamera = CameraPosition(p->m_pstCamera);
        SHW_fn_vComputeCasterSize(&stCamera, pVisual);
        GAO_fn_vUpdateVisualSize(pVisual, &stCamera);
    }
    GAO_fn_vUpdateVisualLod(p, pVisual);
    ENG_fn_bArrayPushPointer(&p->m_VisibleVisuals, pVisual);
    // Plants among the drawn objects bend toward whoever passes them.
    if (GAO_st_BendState* pBend = GAO_fn_pstGetBendState())
        GAO_fn_vUpdateBendable(pBend, pObject, pVisual);
}

s32 REN_fn_lCollectViewportObjects(WOR_st_World* pWorld, REN_st_Viewport* pViewport, u8 ucMode)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!pViewport || pViewport->m_uwLayerMask == 0 || !p || !pWorld)
        return 0;
    const u8 ucSlot = static_cast<u8>(WOR_fn_lMarkViewportUsed(pWorld, pViewport));
    const bool bCloseRange = (pViewport->m_uwLayerMask & kCloseRange) != 0;
    REN_g_fCloseRangeScale = bCloseRange ? 1.0f : 5.0f;
    REN_g_ulCloseRangeLevel = bCloseRange ? 2 : 1;
    REN_g_fCloseRangeDistance = bCloseRange ? 20.0f : 100.0f;

    const REN_st_Camera* pCamera = pViewport->m_pstCamera;
    f32 fLod = 0.0f;
    MTH_st_Vector3 stCamera = {0.0f, 0.0f, 0.0f};
    if (pCamera) {
        fLod = REN_fn_fViewportLodDistance(pCamera);
        REN_g_fLodDistanceSq = fLod * fLod;
        stCamera = CameraPosition(pCamera);
        const MTH_st_Matrix* pstPlacement = CameraPlacement(pCamera);
        MTH_st_Matrix stView;
        REN_fn_vInvertMatrix(pstPlacement, &stView);
        REN_fn_vSetViewTransforms(&stView, p);
        if (p->m_pstFrustum) {
            p->m_pstFrustum->m_pmCamera = pstPlacement;
            REN_fn_vSetFrustumMatrix(&p->m_mViewProjection, p->m_pstFrustum);
        }
    }
    // The quad tree's cells of this view slot take the new frustum; a slot
    // of a registered viewport then reads the queries it issued before.
    WOR_st_QuadTree* pTree = pWorld->m_pstQuadTree;
    const f32 fCellDistance = pCamera ? std::min(fLod * 6.0f, pCamera->m_fFar) : 0.0f;
    WOR_fn_vClassifyQuadTree(pViewport, pTree, fCellDistance, ucSlot);
    p->m_ucViewSlot = ucSlot;
    if (ucSlot < REN_C_ucNoViewSlot)
        WOR_fn_vMarkOcclusionResults(pTree, ucSlot);

    const u8 bPaused = (pWorld->m_aucPaused[0] || pWorld->m_aucPaused[1]) ? 1 : 0;
    if (const ENV_st_Terrain* pstTerrain = REN_g_stHigherCalls.m_pfnGetWorldTerrain(pWorld))
        REN_g_stHigherCalls.m_pfnUpdateTerrainLod(pstTerrain, pViewport, bPaused);

    // Display objects.
    pWorld->m_ucNeedsDepth = 0;
    const u32 ulLayers = pWorld->m_ulDisplayLayerMask;
    const u8 bSnapshot = ENG_fn_lGetSafeDataFlag() != 0 ? 1 : 0;
    const bool bQueries = ucMode && !REN_g_abOcclusionQueriesOff[0] && !REN_g_abOcclusionQueriesOff[1];
    GAO_fn_vForEachInSlice(pWorld->m_stVisibleArray, GAO_C_ulVisibleVisuals, [&](GAO_st_GameObject* pObject) {
        if (!(pObject->m_ulMask & ulLayers))
            return;
        GAO_st_Visual* pVisual = GAO_fn_pstReadVisual(pObject);
        if (!pVisual)
            return;
        if (pWorld->m_ucObjectViewsInProgress && !(pVisual->m_ulFlags & GAO_C_ulVisualTemplate8000))
            return;
        if (!(pVisual->m_uwViewportMask & pViewport->m_uwLayerMask))
            return;
        const bool bAlways =
            (pObject->m_uwStateFlags & GAO_C_uwState0002) || (pVisual->m_ulFlags & GAO_C_ulVisualNeverFades);
        if (bAlways) {
            // Drawn without an occlusion test: visible in every view slot.
            pVisual->m_uwOcclusionWord = static_cast<u16>(pVisual->m_uwOcclusionWord | GAO_C_uwOcclusionAllSlots);
            pVisual->m_ulViewMask = 0;
        }
        if (!(pObject->m_ucActivityFlags & GAO_C_ucVisible))
            return;
        if (bAlways) {
            // The level-of-detail update still runs; it cannot hide the object.
            WOR_fn_bDistanceToBox(pObject, &stCamera, bSnapshot, fLod);
        } else {
            if (WOR_fn_lTestObjectLink(pObject, ucSlot, pVisual, pWorld) == WOR_C_ucCellOutside)
                return;
            const bool bNear = WOR_fn_bDistanceToBox(pObject, &stCamera, bSnapshot, fLod);
            if (bCloseRange && !bNear)
                return;
            if ((pObject->m_ulIdentityFlags & GAO_C_ulVisual) && ucSlot != REN_C_ucNoViewSlot &&
                !WOR_fn_bDecideOcclusion(pVisual, pWorld, pObject, ucSlot, bQueries, pViewport))
                return;
        }
        if (NeedsDepth(pVisual))
            pWorld->m_ucNeedsDepth = 1;
        REN_fn_vAddVisibleVisual(bSnapshot, pViewport, pObject, pVisual);
    });

    // Effect lists, by their display sub-records.
    GAO_fn_vForEachInSlice(pWorld->m_stVisibleArray, GAO_C_ulVisibleEffectLists, [&](GAO_st_GameObject* pObject) {
        if (!(pObject->m_ulMask & ulLayers) || Undisplayed(pObject))
            return;
        REN_st_DisplaySubRecord* pstRecord = REN_g_stHigherCalls.m_pfnGetDisplaySubRecord(pObject);
        if (pstRecord && (pstRecord->m_uwMask & pViewport->m_uwLayerMask))
            QueueSubRecord(pstRecord, pObject, p);
    });

    // The time of day: the environment's curves, then every light's state.
    if (ENV_st_Environment* pstEnvironment = REN_fn_pstWorldEnvironment(pWorld))
        REN_g_stHigherCalls.m_pfnEvaluateEnvironment(pstEnvironment, pWorld->m_fDayFraction);
    GAO_fn_vForEachInSlice(pWorld->m_stCategoryArray, GAO_C_eCategoryLight, [&](GAO_st_GameObject* pObject) {
        if (!(pObject->m_ulMask & ulLayers) || !(pObject->m_ulIdentityFlags & GAO_C_ulLight) || !pObject->m_pstExtended)
            return;
        LGT_st_Light* pLight = pObject->m_pstExtended->m_pstLight;
        if (!pLight)
            return;
        if ((pLight->m_uwFlags & LGT_C_uwBackLists) && (pLight->m_uwFlags & LGT_C_uwEnabled))
            ENG_fn_bArrayPushPointer(&p->m_FlaggedLights, pLight);
        REN_g_stHigherCalls.m_pfnSetTimeOfDay(pWorld->m_fDayFraction, pLight, pWorld->m_fDayStartHour,
                                              pWorld->m_fDayEndHour);
    });

    // Particle systems, by their objects' generator references.
    GAO_fn_vForEachInSlice(pWorld->m_stVisibleArray, GAO_C_ulVisibleDust, [&](GAO_st_GameObject* pObject) {
        if (!(pObject->m_ulMask & ulLayers) || Undisplayed(pObject))
            return;
        if ((pObject->m_ulIdentityFlags & GAO_C_ulParticles) && pObject->m_pstExtended)
            REN_fn_lCollectParticleHolder(pObject->m_pstExtended->m_pstGenerator);
    });
    return static_cast<s32>(p->m_VisibleVisuals.m_ulCount);
}

// The world's quad tree and occlusion decision test against the frustum the
// collection just set from the viewport's camera; without one nothing can be
// told apart and everything counts as partly inside.
s32 REN_fn_lTestBoxFrustumLimited(const GEO_st_Box* pstBox, const REN_st_Viewport*, f32 fLimit)
{
    const REN_st_RendererState* p = REN_g_pstRendererState;
    if (!pstBox || !p || !p->m_pstFrustum)
        return kPartly;
    if (fLimit > 0.0f && p->m_pstFrustum->m_pmCamera) {
        // Beyond the distance limit a cell is outside whatever the planes say.
        const MTH_st_Matrix& c = *p->m_pstFrustum->m_pmCamera;
        const f32 dx = std::max({pstBox->m_stMin.x - c.m[3][0], 0.0f, c.m[3][0] - pstBox->m_stMax.x});
        const f32 dy = std::max({pstBox->m_stMin.y - c.m[3][1], 0.0f, c.m[3][1] - pstBox->m_stMax.y});
        const f32 dz = std::max({pstBox->m_stMin.z - c.m[3][2], 0.0f, c.m[3][2] - pstBox->m_stMax.z});
        if (dx * dx + dy * dy + dz * dz > fLimit * fLimit)
            return 0;
    }
    return REN_fn_lTestBoundsAgainstPlanes(pstBox, p->m_pstFrustum->m_astPlane);
}

s32 REN_fn_lTestVisualNode(const GAO_st_Visual* pstVisual, const REN_st_Viewport*)
{
    const REN_st_RendererState* p = REN_g_pstRendererState;
    if (!pstVisual || !p || !p->m_pstFrustum)
        return kPartly;
    // The node test records the culling plane in the visual's own word.
    return REN_fn_lTestNodeInFrustum(const_cast<GAO_st_Visual*>(pstVisual), p->m_pstFrustum->m_astPlane);
}

s32 REN_fn_lTestVisualFrustum(const GAO_st_Visual* pstVisual, const REN_st_Viewport*)
{
    const REN_st_RendererState* p = REN_g_pstRendererState;
    if (!pstVisual || !p || !p->m_pstFrustum)
        return kPartly;
    return REN_fn_bTestBoxCornersInClip(p->m_pstFrustum, pstVisual) ? kPartly : 0;
}

void REN_fn_vPrepareWorldLights(WOR_st_World* pWorld)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    p->m_ucCubeSlot = 0;
    p->m_ucLightState2 = 0;
    if (!pWorld)
        return;
    pWorld->m_ucExtraLightCount = 0;
    GAO_fn_vForEachInSlice(pWorld->m_stCategoryArray, GAO_C_eCategoryLight, [&](GAO_st_GameObject* pObject) {
        if (!(pObject->m_ulIdentityFlags & GAO_C_ulLight) || !pObject->m_pstExtended)
            return;
        LGT_st_Light* pLight = pObject->m_pstExtended->m_pstLight;
        if (!pLight)
            return;
        REN_g_stHigherCalls.m_pfnUpdateLight(pLight);
        if (pLight->m_ucKind != LGT_C_ucKindSearched)
            return;
        if (REN_g_stHigherCalls.m_pfnGetCubeMapTexture(pLight)) {
            REN_fn_vAddCubeMapLight(pLight);
            return;
        }
        if (pLight->m_uwFlags & LGT_C_uwKind4Search)
            return;
        LGT_st_Light** ppEnd = pWorld->m_apstExtraLights + pWorld->m_ucExtraLightCount;
        if (pWorld->m_ucExtraLightCount < std::size(pWorld->m_apstExtraLights) &&
            std::find(pWorld->m_apstExtraLights, ppEnd, pLight) == ppEnd)
            pWorld->m_apstExtraLights[pWorld->m_ucExtraLightCount++] = pLight;
    });
}
