// The velocity and distortion pass of a view: the distorting objects and
// effect list 4 into the small du/dv map and, with camera motion, the map
// finished with the scene depth and the camera's movement since the last
// running frame.
#include "engine/graphicdxkit/render/pfx_passes.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/pfx_postprocess.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_object_draw.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"

namespace {

// The bit of the view's enabled groups that switches this pass on; without it nothing is drawn and
// the collected lists are dropped.
constexpr u32 kDistortionGroup = 0x400;
// Pushed in this order at the start of the pass and popped in reverse at its end, where the loop
// counts from a literal 5 that must match this array. The depth test is not among them and is
// simply left on, while the cull mode is saved by the finishing step itself.
constexpr u32 kSavedStates[5] = {D3DRS_STENCILENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ZWRITEENABLE,
                                 D3DRS_ALPHABLENDENABLE, D3DRS_COLORWRITEENABLE};

// The view-projection of the last running frame.
MTH_st_Matrix s_mPrevious = {};
// While false, the matrix above holds nothing usable; the finishing step fills it and sets this.
bool s_bHavePrevious = false;

// Returns a pointer into the viewport's blender, not a copy, or null when the state, the viewport
// or the blender is missing. A non-null result therefore also proves that viewport and blender
// exist, which the pass relies on later.
const REN_st_ViewSettings* CurrentSettings(const REN_st_RendererState* pstState)
{
    const REN_st_Viewport* pViewport = pstState ? pstState->m_pstViewport : nullptr;
    return pViewport && pViewport->m_pstBlender ? &pViewport->m_pstBlender->m_stCurrent : nullptr;
}

// The surface comes with a reference the caller must release; a missing texture or a failed
// request gives null.
IDirect3DSurface9* TopLevel(IDirect3DTexture9* pTexture)
{
    IDirect3DSurface9* pSurface = nullptr;
    if (pTexture && FAILED(pTexture->GetSurfaceLevel(0, &pSurface)))
        pSurface = nullptr;
    return pSurface;
}

// The shaders a distorting object draws with write its screen offsets
// (key word 3 0x2000) and, for the camera-motion finish, its depth (0x4000).
constexpr u32 kKey3DuDv = 0x2000;
constexpr u32 kKey3DuDvDepth = 0x4000;
// Cleared from the template key as in every object draw: the light
// selection's and the draw-now bit.
constexpr u32 kKey2ShadowBits = 0x1 | REN_C_ulKey2DrawNow;

// One distorting visual: the sub-meshes of its first element at its LOD
// level, each layer of their materials through the graph set-up with the
// du/dv pass bits. No lights, no buckets, no foreground deferral: whatever
// the material asks, it is drawn here and now.
void DrawDistortingVisual(REN_st_RendererState* p, GAO_st_Visual* pVisual, bool bCameraMotion)
{
    const GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    if (!pGeometry || !pGeometry->m_astElements)
        return;
    // Records are stored level by level, one per element, so the first element of a level is at
    // element count x level: with 3 elements, level 2 starts at record 6. The level comes from the
    // visual and may exceed what this geometry has, hence the test against the record count.
    const u32 ulRecord = u32(pGeometry->m_ucElementCount) * pVisual->m_ucCurrentLod;
    if (ulRecord >= pGeometry->m_ucRecordCount)
        return;
    const GDRV_st_GeometryElement* pstRecord = &pGeometry->m_astElements[ulRecord];
    const GDRV_st_Mesh* pMesh = pstRecord->m_pstMesh;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!pMesh || !pMesh->m_astSubMeshes || !poDriver)
        return;

    // The key is changed in a copy, so the visual's template key stays fit for its ordinary draws.
    REN_st_DrawContext stRequest{};
    std::memcpy(stRequest.m_aulSeed, pVisual->m_aulTemplateKey, sizeof stRequest.m_aulSeed);
    u32* w = stRequest.m_aulSeed;
    w[2] &= ~kKey2ShadowBits;
    // The compressed bit follows the mesh of this level and not the template, since the vertex
    // format must match the buffer bound below.
    w[2] = (w[2] & ~REN_C_ulKey2Compressed) | ((pMesh->m_ulFlags & GDRV_C_ulMeshCompressed) ? REN_C_ulKey2Compressed : 0);
    // Both bits are cleared first so that none survives from the template: word 3 gains 0x6000
    // with camera motion and 0x2000 without.
    w[3] = (w[3] & ~(kKey3DuDv | kKey3DuDvDepth)) | (bCameraMotion ? kKey3DuDv | kKey3DuDvDepth : kKey3DuDv);
    p->m_ucElement = 0;
    p->m_ucElementLod = static_cast<u8>(ulRecord);
    p->m_ucMorphSet = 255;
    p->m_fDrawTime = (pVisual->m_uwDrawFlags & GAO_C_uwDrawRealTime) ? p->m_fRealTime : p->m_fShaderTime;
    REN_fn_vSetObjectTransform(pVisual, 255, p);
    REN_fn_vBindMorphOrConstant(p, pVisual, &stRequest, 255, true);
    // The buffers belong to the whole mesh, so they are bound once; the sub-meshes differ in the
    // range they draw.
    poDriver->vSetIndices(pMesh->m_pstIndexBuffer);
    poDriver->vSetStreamSource(0, pMesh->m_pstVertexBuffer, 0, pMesh->m_ucStride);

    for (u32 s = 0; s < pMesh->m_ucSubMeshCount; ++s) {
        const GDRV_st_SubMesh* pstSubMesh = &pMesh->m_astSubMeshes[s];
        if (pstSubMesh->m_uwPrimitiveCount == 0)
            continue;
        REN_st_MaterialPair stPair;
        REN_fn_lGetMaterialPair(pstRecord, &stPair, pstSubMesh->m_ucMaterial);
        MAT_st_Material* pstMaterial = stPair.m_pstFirst;
        // The du/dv output exists only in the graph shaders (the material's
        // own or the renderer's default one).
        if (!REN_fn_bDrawsThroughGraph(pstMaterial))
            continue;
        p->m_ucSubMesh = static_cast<u8>(s);
        // Each sub-mesh starts from a fresh copy, so the palette and layer settings of one do not
        // leak into the next.
        REN_st_DrawContext stDraw = stRequest;
        REN_fn_vSetElementPalette(&stDraw, pVisual, pstSubMesh, p->m_ucElement, false);
        for (u32 l = 0; l < pstMaterial->m_ucLayerCount; ++l) {
            // A layer whose set-up fails is skipped, and the remaining layers are still drawn.
            if (!REN_fn_bSetupObjectLayer(l, pstMaterial, pVisual, &stDraw, p, p->m_fDrawTime, nullptr))
                continue;
            REN_fn_vSetVertexDeclaration(&stDraw, pVisual, pMesh);
            // Blending and alpha test are set again for each layer, after its set-up, so the
            // material's flags have the last word. Both states are among those the pass restores.
            GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE,
                                    (pstMaterial->m_ucFlags & MAT_C_ucBlendStandard) ? TRUE : FALSE);
            GDRV_fn_vSetRenderState(D3DRS_ALPHATESTENABLE,
                                    (pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth) ? TRUE : FALSE);
            REN_fn_vDrawMeshRange(pMesh, pstSubMesh, pVisual, pstSubMesh->m_uwStartIndex,
                                  pstSubMesh->m_uwPrimitiveCount);
        }
    }
}

}  // namespace

// After this the next finishing step takes the current matrix as the previous one, so a camera cut
// is not read as a huge movement.
void PFX_fn_vResetVelocityHistory()
{
    s_bHavePrevious = false;
}

// Null until a finishing step has run since the last reset. The pointer leads to the shared
// matrix, whose content changes with later frames, so copy it if the old value is needed.
const MTH_st_Matrix* PFX_fn_pstGetPreviousViewProjection()
{
    return s_bHavePrevious ? &s_mPrevious : nullptr;
}

// Setting the counts to 0 empties both lists but leaves their storage for the next view. Null is
// accepted, because the pass calls this before it knows that there is a state.
void PFX_fn_vDropFlaggedVisuals(REN_st_RendererState* pstState)
{
    if (!pstState)
        return;
    pstState->m_FlaggedVisuals.m_ulCount = 0;
    pstState->m_aElementLists[4].m_ulCount = 0;
}

// With camera motion the objects go into colour buffer 2, and the finishing step then reads it to
// write the first buffer; without it they are drawn straight into the first buffer. Both ways
// share the small depth buffer, and at the end the caller's target, depth buffer and saved states
// are put back.
void PFX_fn_vDrawVelocityPass(REN_st_RendererState* pstState)
{
    const REN_st_ViewSettings* S = CurrentSettings(pstState);
    PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    IDirect3DDevice9* pDevice = p->m_pDevice;
    // The driver must hold the very device the targets were made on, because the pass mixes direct
    // device calls with calls through the driver.
    if (!S || !(S->m_ulEnabledGroups & kDistortionGroup) || !pDevice || !poDriver || poDriver->m_pDevice != pDevice ||
        !p->m_pTexVelocityAndDuDv_ColorBuffer || !p->m_pTexVelocityAndDuDv_DepthStencil) {
        // Whatever the sort set apart for this view is of no later view.
        PFX_fn_vDropFlaggedVisuals(pstState);
        return;
    }
    const bool M = (S->m_ulFlags & REN_C_ulViewFlagCameraMotion) != 0;

    // Both getters add a reference, which is released once the surfaces have been put back.
    IDirect3DSurface9* pSavedTarget = nullptr;
    IDirect3DSurface9* pSavedDepth = nullptr;
    pDevice->GetRenderTarget(0, &pSavedTarget);
    pDevice->GetDepthStencilSurface(&pSavedDepth);
    pDevice->SetDepthStencilSurface(p->m_pTexVelocityAndDuDv_DepthStencil);
    if (M) {
        if (IDirect3DSurface9* pSurface = TopLevel(p->m_pTexVelocityAndDuDv_ColorBuffer2)) {
            pDevice->SetRenderTarget(0, pSurface);
            pSurface->Release();
        }
        // Red and green at 0x80 mean no offset, and blue at 0 means the farthest depth, as the map
        // stores 1 - depth there. Only colour is cleared; the pass resets the small depth buffer
        // on its way out.
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80808000u, 1.0f, 0);
    } else {
        if (IDirect3DSurface9* pSurface = TopLevel(p->m_pTexVelocityAndDuDv_ColorBuffer)) {
            pDevice->SetRenderTarget(0, pSurface);
            pSurface->Release();
        }
        // Depth only: the heat-distortion map of the last post-processing stays.
        pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    // The states must be pushed before the settings below overwrite them.
    for (u32 ul : kSavedStates)
        poDriver->vPushRenderState(ul);
    GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_STENCILENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    GDRV_fn_vSetRenderState(D3DRS_ZENABLE, TRUE);

    pstState->m_ulCameraKind = 0;
    REN_fn_vSetViewTransforms(nullptr, pstState);
    PFX_fn_vDrawVelocityObjects(pstState, M);
    REN_fn_vDrawEffectList(pstState, 4);
    PFX_fn_vDropFlaggedVisuals(pstState);
    // The counter is unsigned, so the test keeps it from wrapping round below 0.
    if (REN_st_ViewBlender* pstBlender = pstState->m_pstViewport->m_pstBlender; pstBlender->m_ulFrameCounter > 0)
        --pstBlender->m_ulFrameCounter;
    if (M)
        PFX_fn_vFinishVelocityMap(pstState);

    GDRV_fn_vSetTexture(0, nullptr);
    // The small depth buffer is bound again and cleared to 1.0 for the next pass. This has to
    // precede the return of the saved surfaces, or the clear would wipe the scene's depth.
    pDevice->SetDepthStencilSurface(p->m_pTexVelocityAndDuDv_DepthStencil);
    pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    pDevice->SetRenderTarget(0, pSavedTarget);
    pDevice->SetDepthStencilSurface(pSavedDepth);
    if (pSavedTarget)
        pSavedTarget->Release();
    if (pSavedDepth)
        pSavedDepth->Release();
    // The object drawing may have left the write mask at red and green, so all four channels are
    // opened before the saved states come back.
    GDRV_fn_vSetRenderState(D3DRS_COLORWRITEENABLE, 15);
    GDRV_fn_vSetRenderState(D3DRS_ZENABLE, TRUE);
    GDRV_fn_vSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // The decrement sits in the test, so i runs from 4 to 0 without the unsigned counter passing
    // below 0 inside the loop.
    for (u32 i = 5; i-- > 0;)
        poDriver->vPopRenderState(kSavedStates[i]);
}

// Draws the visuals set apart for this view, skipping null entries, and leaves the list for the
// pass to empty. The reduced write mask is not undone here, so it also holds for the effect list
// drawn next.
void PFX_fn_vDrawVelocityObjects(REN_st_RendererState* pstState, bool bCameraMotion)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    IDirect3DDevice9* pDevice = poDriver ? poDriver->m_pDevice : nullptr;
    if (!pstState || !pDevice)
        return;
    // Without camera motion only the offsets (red, green) are written: the
    // blue and alpha of the map stay as the last post-processing left them.
    if (!bCameraMotion)
        GDRV_fn_vSetRenderState(D3DRS_COLORWRITEENABLE, 0x3);
    const ENG_st_Array& stList = pstState->m_FlaggedVisuals;
    for (u32 i = 0; i < stList.m_ulCount; ++i)
        if (GAO_st_Visual* pVisual = ENG_fn_pArrayData<GAO_st_Visual*>(&stList)[i])
            DrawDistortingVisual(pstState, pVisual, bCameraMotion);
}

// Builds the final map with one full-screen quad through slot 25: the offsets from colour buffer
// 2, faded and tested against the scene depth, go into the first buffer. It returns before the
// push when something is missing, which keeps push and pop in balance. Of the states it changes,
// it restores just the cull mode; the others are saved by the pass around it.
void PFX_fn_vFinishVelocityMap(REN_st_RendererState* pstState)
{
    PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    IDirect3DDevice9* pDevice = p->m_pDevice;
    const REN_st_ViewSettings* S = CurrentSettings(pstState);
    if (!S || !pDevice || !poDriver)
        return;
    poDriver->vPushRenderState(D3DRS_CULLMODE);
    GDRV_fn_vSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GDRV_fn_vSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_COLORWRITEENABLE, 15);
    GDRV_fn_vSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    const REN_st_Camera* pstCamera = pstState->m_pstCamera;
    const f32 n = pstCamera ? pstCamera->m_fNear : 0.25f;
    const f32 f = pstCamera ? pstCamera->m_fFar : 2100.0f;
    // q / z + r turns a view distance into the depth-buffer value, 0 at the near plane and 1 at
    // the far plane. With n = 1 and f = 101, q is -1.01 and r is 1.01, so a distance of 2 already
    // gives 0.505. Near and far must differ.
    const f32 q = f * n / (n - f), r = f / (f - n);
    // The fade distances are converted because the shader compares them with stored depths. A
    // start closer than the near plane is raised to it, which gives 0 and avoids dividing by 0; an
    // end of 0 is caught separately.
    const f32 fNear = std::clamp(q / std::max(n, S->m_fDistortionFadeStart) + r, 0.0f, 1.0f);
    const f32 fFar = S->m_fDistortionFadeEnd != 0.0f ? std::clamp(q / S->m_fDistortionFadeEnd + r, 0.0f, 1.0f) : 0.0f;
    const f32 afC0[4] = {fNear, fFar, 0.0f, 8.0f};
    GDRV_fn_vSetPixelShaderConstants(0, afC0, 1);

    // The screen point's movement: from the current clip space back through
    // the previous view-projection.
    const MTH_st_Matrix& C = pstState->m_mViewProjection;
    // With no history the previous matrix is the current one, so the product below comes out as
    // the identity and shows no movement.
    if (!s_bHavePrevious) {
        s_mPrevious = C;
        s_bHavePrevious = true;
    }
    MTH_st_Matrix mInverse, mProduct, mTransposed;
    REN_fn_vInvertMatrix(&s_mPrevious, &mInverse);
    MTH_fn_vMul4x4(&mInverse, &C, &mProduct);
    // The shader takes the dot product of the point with single registers, so each register must
    // hold a column of the product. Register 28 is the shader's weight 12, and it reads that one
    // and the next.
    MTH_fn_vTransposeMatrix(&mProduct, &mTransposed);
    GDRV_fn_vSetPixelShaderConstants(28, &mTransposed.m[0][0], 4);
    // This must follow the product, or the movement would always be nil. While the world is paused
    // the matrix of the last running frame is kept.
    if (!REN_g_bWorldPaused)
        s_mPrevious = C;

    if (IDirect3DSurface9* pSurface = TopLevel(p->m_pTexVelocityAndDuDv_ColorBuffer)) {
        pDevice->SetRenderTarget(0, pSurface);
        pSurface->Release();
    }
    // The first buffer is now the target and may still be bound as a texture from earlier;
    // Direct3D 9 does not allow a surface to be read and written at once, so all 16 stages are
    // emptied.
    for (u32 i = 0; i < 16; ++i)
        GDRV_fn_vSetTexture(i, nullptr);
    // The depth test is still on, so the depths the objects left behind could reject parts of the
    // quad.
    pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // Stage 0 supplies the offsets and object depths, stage 1 the scene depth, in the order slot
    // 25 samples them.
    GDRV_fn_vBindTexture(0, p->m_pTexVelocityAndDuDv_ColorBuffer2);
    GDRV_fn_vSetTexture(1, pstState->m_pstTarget512);
    PFX_fn_vSetShaderSlot(25);
    static constexpr f32 kFull[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    PFX_fn_vDrawFullScreenQuad(kFull, kFull, kFull, kFull);
    GDRV_fn_vSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    poDriver->vPopRenderState(D3DRS_CULLMODE);
}
