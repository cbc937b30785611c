// The passes the scene pass hands its lists to, and the calls of the
// modules above the renderer.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/render/ren_buckets.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_graph_setup.h"
#include "engine/graphicdxkit/shaders/mat_material.h"

#include <algorithm>

u8 REN_g_bDrawingMask = 0;
u8 REN_g_bDrawingReflection = 0;
MTH_st_Matrix REN_g_mSkyQuadMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The material layers of the visual's current level, each weighted by its
// element's entry in the visual's element colour table (the 16-bit product,
// 65025 full) when the visual keeps per-element alpha (flag 0x10).
u32 REN_fn_ulGetVisualLayers(const GAO_st_Visual* pVisual, REN_st_VisualLayer* pstLayers, u32 ulMax)
{
    const GDRV_st_Geometry* pGeometry = pVisual ? pVisual->m_pGeometry : nullptr;
    if (!pGeometry || !pGeometry->m_astElements || !pGeometry->m_ucElementCount)
        return 0;
    const u32 ulLod = std::min<u32>(pVisual->m_ucCurrentLod, pGeometry->m_ucLodCount ? pGeometry->m_ucLodCount - 1 : 0);
    const GAO_st_MatrixPalette* pstPalette = (pVisual->m_ulFlags & GAO_C_ulVisualPalette) ? pVisual->m_pstPalette : nullptr;
    u32 n = 0;
    for (u32 e = 0; e < pGeometry->m_ucElementCount; ++e) {
        const u32 ulRecord = ulLod * pGeometry->m_ucElementCount + e;
        if (ulRecord >= pGeometry->m_ucRecordCount)
            break;
        const u16 uwWeight = pstPalette && pstPalette->m_pstElementColours && e < pstPalette->m_ucElementCount
                                 ? pstPalette->m_pstElementColours[e].m_uwProduct
                                 : 65025;
        const GDRV_st_GeometryElement& st = pGeometry->m_astElements[ulRecord];
        for (u32 m = 0; m < st.m_ucMaterialCount && st.m_ppstMaterials; ++m) {
            const MAT_st_Material* pstMaterial = st.m_ppstMaterials[m];
            for (u32 l = 0; pstMaterial && pstMaterial->m_pstLayers && l < pstMaterial->m_ucLayerCount; ++l) {
                if (n == ulMax)
                    return n;
                pstLayers[n++] = {pstMaterial->m_pstLayers[l].m_ulFlags, uwWeight};
            }
        }
    }
    return n;
}

// The effects module describes its effect-list elements (its connect call
// puts its own here); without it the renderer knows no element, and none is
// taken.
void REN_fn_vDescribeElement(const REN_st_EffectElement*, REN_st_ElementInfo*) {}

// The graph layer set-up of a screen quad or material quad: an empty
// lighting key with the environment's ambient unset, no lights, the view as
// the lighting space.
bool REN_fn_bSetupLayerForDraw(u32 ulLayer, MAT_st_Material* pstMaterial, GAO_st_Visual* pVisual,
                               const MTH_st_Matrix* pstView, f32 fTime, SHD_st_GraphMaterial* pstForced)
{
    const REN_st_DrawContext stContext{};
    const MAT_st_LightSet stLights{nullptr, 0, pstView};
    return MAT_fn_bSetupLayerForDraw(ulLayer, pstMaterial, pVisual, &stContext, &stLights, fTime, pstForced);
}

namespace {

constexpr REN_st_ScenePassCalls kHomes = {
    &REN_fn_vDrawRigidList,          &REN_fn_vDrawSkinnedList,        &REN_fn_vDrawBlendedRigidList,
    &REN_fn_vDrawRigidVisual,        &REN_fn_vDrawSkinnedVisual,      &REN_fn_vDrawMainBuckets,
    &REN_fn_vDrawRenderContext,      &REN_fn_vDrawOutlineMask,        &SHW_fn_vRenderShadows,
    &SHW_fn_vDrawShadowedLightPasses, &REN_fn_vDrawMeshParticles,     &REN_fn_vDrawVisualDepth,
    &REN_fn_vDrawElementDepth,       &REN_fn_vDrawElementSceneDepth,  &REN_fn_ulGetVisualLayers,
    &REN_fn_vDescribeElement,        &REN_fn_bSetupLayerForDraw,
};

}  // namespace

REN_st_ScenePassCalls REN_g_stScenePassCalls = kHomes;
REN_st_HigherCalls REN_g_stHigherCalls;

void REN_fn_vSetScenePassCalls(const REN_st_ScenePassCalls* pstCalls)
{
    REN_g_stScenePassCalls = pstCalls ? *pstCalls : kHomes;
}

const REN_st_ScenePassCalls& REN_fn_stScenePassCalls()
{
    return REN_g_stScenePassCalls;
}

void REN_fn_vSetHigherCalls(const REN_st_HigherCalls* pstCalls)
{
    REN_g_stHigherCalls = pstCalls ? *pstCalls : REN_st_HigherCalls{};
}

const REN_st_HigherCalls& REN_fn_stHigherCalls()
{
    return REN_g_stHigherCalls;
}
