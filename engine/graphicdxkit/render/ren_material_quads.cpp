// Material quads of the display list: one screen quad drawn with a render
// material, in the renderer's dynamic vertex layout, from memory.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"

#include <initializer_list>

namespace {

// Turns one quad record into four vertices on the stack and draws them as a triangle strip
// straight from memory. The draw saves the render states it changes, switches the shared renderer
// state to camera kind 1 with an identity object matrix, sets up layer 0 of the material, picks a
// blend pair and draws. Afterwards it pops the saved states, puts the camera kind back and has the
// view transforms set again for the draws that follow.
constexpr u32 kQuadDeclaration = 75;
constexpr u32 kQuadStride = 56;
constexpr u32 kObjectRowsRegister = REN_C_ulRegisterWorldView;

// Fourteen floats, 14 x 4 = 56 bytes, the stride given to DrawPrimitiveUP. The field order has to
// agree with the vertex declaration the draw selects.
struct QuadVertex {
    f32 m_afPosition[3];
    f32 m_afExtents[3];
    f32 m_afTex0[4];
    f32 m_afTex1[4];
};
static_assert(sizeof(QuadVertex) == kQuadStride);

// The tests run in order of precedence: a material with both 0x10 and 0x20 blends as 0x10, and the
// layer flag counts only when neither is set. A material without layers reads as layer flags 0.
void BlendFor(GDRV_cl_Driver* poDriver, const MAT_st_Material* pstMaterial)
{
    const u32 ulFlags = pstMaterial->m_ulFlags;
    const u8 ucLayerFlags = pstMaterial->m_pstLayers && pstMaterial->m_ucLayerCount ? pstMaterial->m_pstLayers[0].m_ucFlags : 0;
    if (ulFlags & 0x10)
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    else if (ulFlags & 0x20)
        poDriver->vSetBlendFunc(D3DBLEND_ONE, D3DBLEND_SRCALPHA);
    else if (ucLayerFlags & 0x40)
        poDriver->vSetBlendFunc(REN_C_ulBlendInvDestColor, D3DBLEND_ONE);
    else
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
}

}  // namespace

// pfVertices needs room for 4 x 14 = 56 floats. The aspect scales x alone: sizes -0.5 and 0.5 with
// an aspect of 0.75 give -0.375 and 0.375, while y stays as given.
void REN_fn_vBuildMaterialQuad(const REN_st_MaterialQuad* pst, f32 fAspect, f32* pfVertices)
{
    // Corners in strip order: left top, right top, left bottom, right bottom.
    const f32 fScale = pst->m_bAspect ? fAspect : 1.0f;
    const f32 afX[4] = {pst->m_afSize[0] * fScale, pst->m_afSize[2] * fScale, pst->m_afSize[0] * fScale,
                        pst->m_afSize[2] * fScale};
    const f32 afY[4] = {pst->m_afSize[3], pst->m_afSize[3], pst->m_afSize[1], pst->m_afSize[1]};
    auto* av = reinterpret_cast<QuadVertex*>(pfVertices);
    for (int v = 0; v < 4; ++v) {
        // Clears the components not written below (third extent, third texture value, second
        // texture set); the caller's array starts uninitialised.
        av[v] = {};
        // All four vertices carry the same centre; the corners differ only in their extents and
        // texture coordinates.
        for (int c = 0; c < 3; ++c)
            av[v].m_afPosition[c] = pst->m_afCentre[c];
        av[v].m_afExtents[0] = afX[v];
        av[v].m_afExtents[1] = afY[v];
        av[v].m_afTex0[0] = pst->m_afTexCoords[v][0];
        av[v].m_afTex0[1] = pst->m_afTexCoords[v][1];
        av[v].m_afTex0[3] = pst->m_fValue;
    }
}

s32 REN_fn_lDrawMaterialQuad(u8 bEnabled, void* pQuad)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    auto* pst = static_cast<REN_st_MaterialQuad*>(pQuad);
    // These tests come before the first push, so an early return leaves no state on the driver's
    // stacks.
    if (!bEnabled || !pst || !p || !poDriver || !poDriver->m_pDevice)
        return 0;
    IDirect3DDevice9* pDevice = poDriver->m_pDevice;
    p->m_fDrawTime = p->m_fShaderTime;
    REN_fn_vSetViewTransforms(nullptr, p);
    const f32 afZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GDRV_fn_vSetPixelShaderConstants(3, afZero, 1);

    QuadVertex av[4];
    REN_fn_vBuildMaterialQuad(pst, p->m_fAspect, &av[0].m_afPosition[0]);

    GDRV_fn_vSetVertexDeclaration(kQuadDeclaration);
    // Each state pushed here and below must be popped at the end, including when the layer set-up
    // fails and nothing is drawn.
    for (u32 ulState : {D3DRS_CULLMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE})
        poDriver->vPushRenderState(ulState);
    poDriver->vPushRenderState(D3DRS_SRCBLEND);
    poDriver->vPushRenderState(D3DRS_DESTBLEND);
    poDriver->vPushRenderState(D3DRS_SEPARATEALPHABLENDENABLE);
    GDRV_fn_vSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Without culling, a quad whose sizes or transforms reverse the winding still draws.
    GDRV_fn_vSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);

    const u32 ulKind = p->m_ulCameraKind;
    // Set before the transforms are computed again, and put back before the last call that
    // computes them.
    p->m_ulCameraKind = 1;
    MTH_st_Matrix stIdentity;
    MTH_fn_vSetIdentity(&stIdentity);
    REN_fn_vSetViewTransforms(&stIdentity, p);
    // The object matrix is the identity, so world-view equals the view; its transpose is taken
    // only after this copy.
    p->m_mWorldView = p->m_mView;
    MTH_fn_vTransposeMatrix(&p->m_mWorldView, &p->m_mWorldViewT);
    MTH_st_Matrix stProjectionT, stViewT;
    MTH_fn_vTransposeMatrix(&p->m_mProjection, &stProjectionT);
    MTH_fn_vTransposeMatrix(&p->m_mView, &stViewT);
    GDRV_fn_vSetVertexShaderConstants(kObjectRowsRegister, &p->m_mWorldViewT.m[0][0], 4);
    GDRV_fn_vSetVertexShaderConstants(REN_C_ulRegisterProjection, &p->m_mProjectionT.m[0][0], 4);
    GDRV_fn_vSetVertexShaderConstants(4, &stProjectionT.m[0][0], 4);
    GDRV_fn_vSetVertexShaderConstants(0, &stViewT.m[0][0], 4);

    MAT_st_Material* pstMaterial = pst->m_pstMaterial;
    // A null material or a refused layer skips the draw only; the restoring code below still runs.
    if (pstMaterial && REN_g_stScenePassCalls.m_pfnSetupLayerForDraw(0, pstMaterial, p->m_pstScratchVisual, &p->m_mView,
                                                                     p->m_fDrawTime, nullptr)) {
        BlendFor(poDriver, pstMaterial);
        // A strip of four vertices makes two triangles. Direct3D consumes the vertices during the
        // call, so the stack array need not outlive it.
        pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, av, kQuadStride);
        REN_fn_vCountDraw(2);
    }

    // The blend pair's pop also switches separate alpha off: that comes back after it.
    poDriver->vPopRenderState(GDRV_C_ulPopBlendFunc);
    poDriver->vPopRenderState(D3DRS_SEPARATEALPHABLENDENABLE);
    for (u32 ulState : {D3DRS_ALPHABLENDENABLE, D3DRS_ZWRITEENABLE, D3DRS_CULLMODE})
        poDriver->vPopRenderState(ulState);
    p->m_ulCameraKind = ulKind;
    REN_fn_vSetViewTransforms(nullptr, p);
    return 0;
}
