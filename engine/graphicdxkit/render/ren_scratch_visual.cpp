// Geometry that belongs to no game object (a terrain sector, a dust volume)
// borrows the renderer's one scratch visual so the material and lighting code,
// which expect a visual, can serve it.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

namespace {

void AddFlag(GAO_st_Visual* pVisual, u8 ucArgument, u32 ulFlag)
{
    // Only exactly 1 asks for the flag; callers pass other byte values through.
    if (ucArgument == 1)
        GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | ulFlag);
}

}  // namespace

void REN_fn_vSetupImmediateVisual(REN_st_RendererState* pstState, const f32* pfPosition, GEO_st_Box* pstBox,
                                  u8 ucFlag1000, u8 ucFlag800, u8 ucFlag80000, u32 ulLightGroups,
                                  f32 fViewDistanceSq)
{
    if (!pstState || !pstState->m_pstScratchVisual)
        return;
    // Every field a set-up may change goes back to neutral first, so nothing of
    // the previous draw (its box, flags or light groups) leaks into this one.
    REN_fn_vResetScratchVisual(pstState);
    GAO_st_Visual* pVisual = pstState->m_pstScratchVisual;
    if (pfPosition) {
        pstState->m_mScratch.m[3][0] = pfPosition[0];
        pstState->m_mScratch.m[3][1] = pfPosition[1];
        pstState->m_mScratch.m[3][2] = pfPosition[2];
    }
    pVisual->m_pstBox = pstBox ? pstBox : &pstState->m_stScratchBox;
    pVisual->m_fSizeDistanceSq = fViewDistanceSq;
    AddFlag(pVisual, ucFlag1000, GAO_C_ulVisualShadowReceiver);
    AddFlag(pVisual, ucFlag800, GAO_C_ulVisualLightBackLists);
    AddFlag(pVisual, ucFlag80000, GAO_C_ulVisualFog);
    const u16 uwGroups = static_cast<u16>(ulLightGroups & 0xFFFF);
    if (uwGroups != 0) {
        GAO_fn_vSetVisualLightMask(pVisual, 0, uwGroups);
        GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | GAO_C_ulVisualLitByDynamicLights);
    }
}
