// The render of one view with HDR (post-processing, overlay images, the
// stencil highlight and the screen overlay), the menus after a viewport's
// scene, and the occlusion queries of the view slots, read at the end of
// the frame.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/wor_quad_tree.h"

#include <initializer_list>
#include <algorithm>
#include <cmath>
#include <cstring>

// Finishes a view by running post-processing on its scene, then drawing the overlay images, the
// stencil highlight and last the noise overlay over the result. These passes share the renderer
// state's camera kind and transforms and the driver's stack of pushed render states, so what one
// changes it puts back before the next. Menus are drawn separately, on a one-shot request. The
// occlusion half works on pairs of arrays, objects and query handles matched by index: the world
// first fetches the current slot's list, then asks for the read, which takes answered entries off
// the front and returns their handles to the pool.
f32 REN_g_afHighlightColour[4] = {1.0f, 1.0f, 1.0f, 0.5f};

namespace {

constexpr u32 kOverlaySlot = 55;
constexpr u32 kHighlightGraph = 8;  // the ninth built-in graph material
constexpr u32 kOverlayGraph = 9;    // the tenth
constexpr u32 kQuadDeclaration = 75;
constexpr u32 kQuadStride = 56;
constexpr u32 kHighlightBucket = 10;
// Either of the two bits is enough for REN_fn_vEndFrameViewSlots to drop an object from the slots.
constexpr u8 kReleasing = 0x18;

u32 s_ulRandom = 1;

// A screen vertex in the renderer's dynamic layout: position, normal, two
// four-float texture coordinates.
struct QuadVertex {
    f32 m_afPosition[3];
    f32 m_afNormal[3];
    f32 m_afTex0[4];
    f32 m_afTex1[4];
};
// The stride is handed to the device as a bare number, so the struct must match it: 3 + 3 + 4 + 4
// floats of 4 bytes make 56.
static_assert(sizeof(QuadVertex) == kQuadStride);

// The screen quad from (-aspect/2, -0.5) to (aspect/2, 0.5), alpha a.
void BuildScreenQuad(QuadVertex* pv, f32 fAspect, f32 fAlpha)
{
    // Triangle strip order: top left, top right, bottom left, bottom right. Bit 0 of the index
    // means right and bit 1 means bottom, which REN_fn_vDrawScreenSubPass relies on for its
    // texture coordinates. With an aspect of 1.5 the corners lie at x = -0.75 and 0.75.
    const f32 afX[4] = {-fAspect * 0.5f, fAspect * 0.5f, -fAspect * 0.5f, fAspect * 0.5f};
    const f32 afY[4] = {0.5f, 0.5f, -0.5f, -0.5f};
    for (int v = 0; v < 4; ++v) {
        pv[v] = {};
        pv[v].m_afPosition[0] = afX[v];
        pv[v].m_afPosition[1] = afY[v];
        pv[v].m_afNormal[2] = 1.0f;
        // The vertex has no colour, so alpha travels in the fourth component of both coordinate
        // sets. Callers that fill in texture coordinates must leave that component alone.
        pv[v].m_afTex0[3] = fAlpha;
        pv[v].m_afTex1[3] = fAlpha;
    }
}

// Both ends are reachable: 0 gives 0.0 and 32767 gives 1.0.
f32 Random01()
{
    return static_cast<f32>(REN_fn_ulRandom15()) / 32767.0f;
}

// The same 15-bit number scaled to a tenth: 32767 * 0.000003051851 is about 0.1.
f32 Jitter()
{
    return static_cast<f32>(REN_fn_ulRandom15()) * 0.000003051851f;
}

// Orthographic, with the renderer's fixed screen matrix as the view.
struct ScreenView {
    // The initialisers save the camera kind and shadow flag before the body overwrites them. The
    // kind must be set before the transforms are rebuilt. REN_fn_pstGetScreenMatrix returns null,
    // so the view used here is the identity.
    explicit ScreenView(REN_st_RendererState* p) : m_p(p), m_ulKind(p->m_ulCameraKind), m_bNoShadows(REN_g_bViewNoShadows)
    {
        REN_g_bViewNoShadows = 0;
        p->m_ulCameraKind = 1;
        const MTH_st_Matrix* pstScreen = REN_fn_pstGetScreenMatrix();
        MTH_st_Matrix stIdentity;
        MTH_fn_vSetIdentity(&stIdentity);
        REN_fn_vSetViewTransforms(pstScreen ? pstScreen : &stIdentity, p);
    }
    // Runs on each way out of the scope, including the early return when a material cannot be set
    // up. The kind goes back first so that the transforms are rebuilt for the camera that was
    // active before.
    ~ScreenView()
    {
        m_p->m_ulCameraKind = m_ulKind;
        REN_fn_vSetViewTransforms(nullptr, m_p);
        REN_g_bViewNoShadows = m_bNoShadows;
    }
    REN_st_RendererState* m_p;
    u32 m_ulKind;
    u8 m_bNoShadows;
};

// The screen quad's constants: the view as world-view, the per-view vector,
// the transposed projection at c4 and the view's first three columns at c0.
void UploadScreenConstants(REN_st_RendererState* p)
{
    // The quad has no placement of its own, so the view alone serves as world-view. A ScreenView
    // must be alive here, otherwise the scene camera's matrices would be uploaded. Translation
    // sits in row 3 of a matrix, so taking columns puts it in the fourth component of each of the
    // three registers.
    p->m_mWorldView = p->m_mView;
    MTH_fn_vTransposeMatrix(&p->m_mWorldView, &p->m_mWorldViewT);
    REN_g_afPerView[1] = 1.0f;
    GDRV_fn_vSetVertexShaderConstants(REN_C_ulRegisterPerView, REN_g_afPerView, 1);
    GDRV_fn_vSetVertexShaderConstants(4, &p->m_mProjectionT.m[0][0], 4);
    f32 aafRows[3][4];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            aafRows[c][r] = p->m_mView.m[r][c];
    GDRV_fn_vSetVertexShaderConstants(0, &aafRows[0][0], 3);
}

// False means there is no default material or the layer setup refused. Callers then skip the quad,
// and since they push their render states after this succeeds, the stack stays balanced.
bool SetupScreenMaterial(REN_st_RendererState* p, u32 ulGraph)
{
    MAT_st_Material* pstDefault = p->m_apstDefaultMaterial[0];
    return pstDefault && REN_g_stScenePassCalls.m_pfnSetupLayerForDraw(0, pstDefault, p->m_pstScratchVisual, &p->m_mView,
                                                                        p->m_fShaderTime, p->m_apstGraphMaterial[ulGraph]);
}

void DrawQuad(GDRV_cl_Driver* poDriver, const QuadVertex* pv)
{
    GDRV_fn_vSetVertexDeclaration(kQuadDeclaration);
    poDriver->m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, pv, kQuadStride);
    REN_fn_vCountDraw(2);
}

// The visual a view-slot entry names, from the snapshot in snapshot mode.
GAO_st_Visual* SlotVisual(void* pTarget, u8 bSnapshot)
{
    // Falls back to the live visual when the snapshot holds no copy. A null target is normal:
    // REN_fn_vEndFrameViewSlots blanks entries whose object is being released.
    auto* pObject = static_cast<GAO_st_GameObject*>(pTarget);
    if (!pObject)
        return nullptr;
    if (bSnapshot)
        if (GAO_st_Visual* pCopy = GAO_fn_pstReadVisualCopy(pObject))
            return pCopy;
    return pObject->m_pstVisual;
}

// A handle is an index into the pool's query array, and -1 stands for no query and is ignored.
// Give each handle back once: pushed twice, the same query could be handed to two objects.
void FreeHandle(REN_st_RendererState* p, s32 lHandle)
{
    if (lHandle >= 0 && p->m_pstOcclusionPool) {
        const u32 ul = static_cast<u32>(lHandle);
        ENG_fn_pArrayPush(&p->m_pstOcclusionPool->m_stFree, sizeof ul, &ul);
    }
}

// True when the query answered; *pbVisible with more than 4 pixels (a call
// that fails counts as visible). False while the answer is not ready.
bool AskQuery(const REN_st_RendererState* p, s32 lHandle, bool* pbVisible)
{
    const REN_st_OcclusionPool* pstPool = p->m_pstOcclusionPool;
    // A missing pool or an index out of range counts as answered and visible, so such an entry
    // neither hides its object nor holds up the entries behind it.
    if (!pstPool || lHandle < 0 || static_cast<u32>(lHandle) >= pstPool->m_stHandles.m_ulCount) {
        *pbVisible = true;
        return true;
    }
    // The -2 tells two failures apart: still there after a failed call, the answer is pending;
    // replaced by another value, the query itself failed. With an answer, 4 pixels count as hidden
    // and 5 as visible.
    s32 lPixels = -2;
    if (!GDRV_fn_bGetOcclusionResult(ENG_fn_pArrayData<u32>(&pstPool->m_stHandles)[lHandle], &lPixels)) {
        if (lPixels == -2)
            return false;  // not ready yet
        *pbVisible = true;
        return true;
    }
    *pbVisible = lPixels > 4;
    return true;
}

}  // namespace

u32 REN_fn_ulRandom15()
{
    // A linear congruential step that wraps at 32 bits; the result is bits 16 to 30, as the low
    // bits of such a generator repeat quickly. From the starting state 1 the state becomes 2745024
    // and the first number is 41.
    s_ulRandom = s_ulRandom * 214013u + 2531011u;
    return (s_ulRandom >> 16) & 0x7FFF;
}

void REN_fn_vSeedRandom15(u32 ulSeed)
{
    // The same seed replays the same sequence for all users of the generator. Zero is usable,
    // since the added constant moves the state on: the first number is then 38.
    s_ulRandom = ulSeed;
}

void REN_fn_vOverlayCell(u32 ulSlot, u32* pulColumn, u32* pulRow)
{
    // Column and row pairs running clockwise round a 3 by 3 grid from the top middle: slot 1 is
    // the top right corner, slot 3 the bottom right, slot 7 the centre and slot 8 the top left.
    // The modulo keeps larger slots inside the table, so 10 reads as 1.
    static constexpr u8 kCells[9][2] = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {1, 1}, {0, 0}};
    *pulColumn = kCells[ulSlot % 9][0];
    *pulRow = kCells[ulSlot % 9][1];
}

// ---- the render of a view ----

namespace {

IDirect3DTexture9* Texture2D(const TEX_st_Texture* pstTexture)
{
    // The cast is unchecked, so the texture passed in must be a two-dimensional one. Null passes
    // through as null.
    return pstTexture ? static_cast<IDirect3DTexture9*>(pstTexture->m_pTexture) : nullptr;
}

}  // namespace

// pTarget supplies the rectangle and both pool targets, pSource the curves and saturation key. The
// struct is cleared before the arguments are tested, so a null viewport yields an all-zero one. A
// successful fill takes holds on the targets and must be paired with REN_fn_vReleasePostParams.
void REN_fn_vFillPostParams(PFX_st_PassParams* pst, REN_st_Viewport* pTarget, REN_st_Viewport* pSource)
{
    *pst = {};
    if (!pTarget || !pSource)
        return;
    u16 uwX, uwY, uwWidth, uwHeight;
    REN_fn_vGetViewportPixelRect(pTarget, &uwX, &uwY, &uwWidth, &uwHeight);
    pst->m_uwLeft = uwX;
    // Right and bottom are exclusive: left 100 and width 640 give 740. REN_fn_vRenderView
    // subtracts left from right to get the width back.
    pst->m_uwRight = static_cast<u16>(uwX + uwWidth);
    pst->m_uwTop = uwY;
    pst->m_uwBottom = static_cast<u16>(uwY + uwHeight);
    // The scene was drawn into the source target: its colour is the scene,
    // its second colour texture the heat-distortion map. Each is held for
    // the pass, the depth as the target draws with it now.
    if (pTarget->m_ucSourceTarget < GDRV_C_ulMaxPoolTargets)
        pst->m_stHeldSource = GDRV_fn_stHoldPassTarget(pTarget->m_ucSourceTarget);
    // A target index at or past GDRV_C_ulMaxPoolTargets takes no hold, so the scene, depth and
    // distortion pointers keep the null from the clear above.
    if (const TEX_st_RenderTarget* pstHdr = pst->m_stHeldSource.m_pstTarget) {
        pst->m_pSceneTexture = Texture2D(&pstHdr->m_stTexture);
        pst->m_pSourceDepthStencil = pst->m_stHeldSource.m_pstDepth ? pst->m_stHeldSource.m_pstDepth->m_pSurface
                                                                    : nullptr;
        pst->m_pDistortionTexture = Texture2D(pstHdr->m_pstSecond);
    }
    if (pTarget->m_ucRenderTarget < GDRV_C_ulMaxPoolTargets)
        pst->m_stHeldOutput = GDRV_fn_stHoldPassTarget(pTarget->m_ucRenderTarget);
    const TEX_st_RenderTarget* pstOutput = pst->m_stHeldOutput.m_pstTarget;
    pst->m_pOutputTexture = pstOutput ? Texture2D(&pstOutput->m_stTexture) : nullptr;
    // Single bits switch effects and bits 8 and 9 hold the blur quality. Flags of 0x2C8, for
    // example, turn on glow, god rays and heat, with blur quality 2.
    pst->m_bGlowOption = (PFX_g_ulPostProcessFlags & 0x8) ? 1 : 0;
    pst->m_bGodRaysOption = (PFX_g_ulPostProcessFlags & 0x40) ? 1 : 0;
    pst->m_bHeatOption = (PFX_g_ulPostProcessFlags & 0x80) ? 1 : 0;
    pst->m_ulBlurQuality = (PFX_g_ulPostProcessFlags >> 8) & 0x3;
    // Both viewports' remap textures are picked with the same parity, so the two belong to the
    // same frame's half of the pair.
    const u32 ulParity = static_cast<u32>(ENG_fn_pdGetClock()->m_ullFrameCounter & 1);
    pst->m_pViewRemapTexture = pTarget->m_apRemapTextures[ulParity];
    pst->m_pTargetRemapTexture = pSource->m_apRemapTextures[ulParity];
    pst->m_fSaturationKey = pSource->m_fCurveKey;
    // Points into pSource itself, so the parameters must not outlive that viewport.
    pst->m_pfTargetCurves = &pSource->m_aafCurves[0][0];
    pst->m_pstViewViewport = pTarget;
    pst->m_pstTargetViewport = pSource;
}

// Call it after the passes have run: the texture and surface pointers belong to the held targets
// and are nulled with them. The rectangle is left intact, because REN_fn_vRenderView still reads
// it for the highlight test.
void REN_fn_vReleasePostParams(PFX_st_PassParams* pst)
{
    if (!pst)
        return;
    GDRV_fn_vLetGoOfPassTarget(&pst->m_stHeldSource);
    GDRV_fn_vLetGoOfPassTarget(&pst->m_stHeldOutput);
    pst->m_pSceneTexture = pst->m_pDistortionTexture = pst->m_pOutputTexture = nullptr;
    pst->m_pSourceDepthStencil = nullptr;
}

// pTarget gives the view settings, focus and noise intensity, pSource the overlay images. With
// either missing, or no renderer state or device, nothing is drawn.
void REN_fn_vRenderView(REN_st_Viewport* pTarget, REN_st_Viewport* pSource)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    if (!p || !poDriver || !pTarget || !pSource)
        return;

    // Depth of field: the clip depths of the focus point and of the far and
    // near ends of the focus range on the view axis.
    const REN_st_ViewSettings* pstSettings = pTarget->m_pstBlender ? &pTarget->m_pstBlender->m_stCurrent : nullptr;
    const bool bDofGroup = pstSettings && (pstSettings->m_ulEnabledGroups & 0x40);
    if (((pTarget->m_ulViewFlags & 0x20) || bDofGroup) && p->m_pstCamera) {
        // Depth below reads the projection from the renderer state, so the transforms are first
        // rebuilt for camera kind 0. Under kind 1, the orthographic one ScreenView uses, the
        // depths would not match the scene's.
        const u32 ulKind = p->m_ulCameraKind;
        p->m_ulCameraKind = 0;
        REN_fn_vSetViewTransforms(nullptr, p);
        // With the settings group on, the tuning values are left as they are; the viewport's own
        // focus fields count when that group is off.
        if (!bDofGroup) {
            const f32 d = p->m_pstCamera->m_fNear + pTarget->m_fFocus;
            auto Depth = [&](f32 fDistance) {
                // A point on the view axis (y forward) through the projection.
                const f32 z = fDistance * p->m_mProjection.m[1][2] + p->m_mProjection.m[3][2];
                // The point (0, distance, 0, 1) times the projection. For a near plane at 1 and a
                // far plane at 101, the terms are 1.01 and -1.01 for z, 1 and 0 for w: distance 2
                // gives 1.01 / 2 = 0.505.
                const f32 w = fDistance * p->m_mProjection.m[1][3] + p->m_mProjection.m[3][3];
                return w != 0.0f ? z / w : 0.0f;
            };
            const f32 fFocus = Depth(d);
            p->m_afViewTuning[0] = fFocus;
            // Differences are kept as magnitudes, so a range may lie on either side of the focus.
            // Depth is not linear in distance: with the planes above and focus at 2, one unit
            // further gives about 0.168 and one unit nearer 0.505, hence two separate values.
            p->m_afViewTuning[1] = std::fabs(Depth(d + pTarget->m_fFarRange) - fFocus);
            p->m_afViewTuning[2] = std::fabs(Depth(d + pTarget->m_fNearRange) - fFocus);
        }
        p->m_ulCameraKind = ulKind;
        REN_fn_vSetViewTransforms(nullptr, p);
    }

    PFX_st_PassParams st;
    REN_fn_vFillPostParams(&st, pTarget, pSource);
    if (pstSettings && (pstSettings->m_ulEnabledGroups & (0x80 | 0x400)))
        PFX_fn_vDrawVelocityPass(p);
    PFX_fn_vRunPostProcess(&st);
    REN_fn_vReleasePostParams(&st);
    REN_fn_vDrawViewportOverlays(pSource);

    // Set again explicitly, so that the highlight and noise quads cover the view's rectangle
    // whatever viewport the passes before them used.
    poDriver->vSetViewport(p->m_uwRectX, p->m_uwRectY, p->m_uwRectWidth, p->m_uwRectHeight);
    const u8 bNoShadows = REN_g_bViewNoShadows;
    REN_g_bViewNoShadows = 0;
    poDriver->vPushRenderState(D3DRS_STENCILENABLE);

    const u32 ulBackWidth = poDriver->m_pstPresentParameters ? poDriver->m_pstPresentParameters->BackBufferWidth : 0;
    // The highlight needs something in its bucket and a view as wide as the back buffer: a
    // 640-pixel half of a 1280-pixel screen goes without it.
    if (p->m_aBuckets[kHighlightBucket].m_ulCount && static_cast<u32>(st.m_uwRight - st.m_uwLeft) == ulBackWidth) {
        const u32 ulKind = p->m_ulCameraKind;
        p->m_ulCameraKind = 0;
        REN_fn_vSetViewTransforms(nullptr, p);
        if (p->m_pstFrustum)
            REN_fn_vSetFrustumMatrix(&p->m_mViewProjection, p->m_pstFrustum);
        REN_fn_vSetDeviceState(D3DRS_STENCILENABLE, 1);
        // The outline mask leaves 1 in the stencil over the 0 of the clear, and
        // REN_fn_vDrawHighlightMask then fills where it finds 1. The clear must therefore come
        // before the mask is drawn.
        poDriver->vSetStencilFunc(D3DCMP_ALWAYS, 1, 0xFFFFFFFF);
        poDriver->vSetStencilOps(D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, REN_C_ulStencilOpReplace);
        REN_fn_vSetDeviceState(D3DRS_STENCILWRITEMASK, 3);
        poDriver->m_pDevice->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
        REN_g_stScenePassCalls.m_pfnDrawOutlineMask(p);
        REN_fn_vSetDeviceState(D3DRS_COLORWRITEENABLE, 0xF);
        REN_fn_vDrawHighlightMask(p);
        p->m_ulCameraKind = ulKind;
        REN_fn_vSetViewTransforms(nullptr, p);
    }
    if (pTarget->m_fOverlayIntensity > 0.05f) {
        // The noise pass takes its intensity from the renderer state's viewport, so pTarget stands
        // in there for the call.
        REN_st_Viewport* pSaved = p->m_pstViewport;
        p->m_pstViewport = pTarget;
        REN_fn_vDrawScreenSubPass(p);
        p->m_pstViewport = pSaved;
    }
    REN_g_bViewNoShadows = bNoShadows;
    poDriver->vPopRenderState(D3DRS_STENCILENABLE);
}

void REN_fn_vDrawScreenSubPass(REN_st_RendererState* p)
{
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    if (!p || !poDriver || !p->m_pstViewport)
        return;
    const REN_st_Viewport* pViewport = p->m_pstViewport;
    ScreenView oView(p);
    const f32 afZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GDRV_fn_vSetPixelShaderConstants(3, afZero, 1);

    QuadVertex av[4];
    BuildScreenQuad(av, p->m_fAspect, pViewport->m_fOverlayIntensity);
    const f32 w = p->m_uwRectWidth, h = p->m_uwRectHeight;
    // One random start per layer, shared by the four corners, shifts the whole pattern on each
    // draw. The jitter is drawn separately for each coordinate and so also skews the pattern
    // slightly.
    const f32 afStart0[2] = {Random01(), Random01()};
    const f32 afStart1[2] = {Random01(), Random01()};
    for (int v = 0; v < 4; ++v) {
        const f32 u = (v & 1) ? 1.0f : 0.0f, t = (v & 2) ? 1.0f : 0.0f;
        // The first layer repeats every 32 pixels and the second every 64: a width of 1280 spans
        // 40 and 20 repeats, so the grain keeps its pixel size at any resolution.
        av[v].m_afTex0[0] = afStart0[0] + u * w / 32.0f + Jitter();
        av[v].m_afTex0[1] = afStart0[1] + t * h / 32.0f + Jitter();
        av[v].m_afTex1[0] = afStart1[0] + u * w / 64.0f + Jitter();
        av[v].m_afTex1[1] = afStart1[1] + t * h / 64.0f + Jitter();
    }
    UploadScreenConstants(p);
    if (!SetupScreenMaterial(p, kOverlayGraph))
        return;
    poDriver->vPushRenderState(D3DRS_ZWRITEENABLE);
    poDriver->vPushRenderState(D3DRS_SRCBLEND);
    poDriver->vPushRenderState(D3DRS_DESTBLEND);
    for (u32 ulState : {D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_COLORWRITEENABLE, D3DRS_ALPHABLENDENABLE,
                        D3DRS_SEPARATEALPHABLENDENABLE})
        poDriver->vPushRenderState(ulState);
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, 0);
    REN_fn_vSetDeviceState(D3DRS_CULLMODE, D3DCULL_NONE);
    REN_fn_vSetDeviceState(D3DRS_FOGENABLE, 0);
    GDRV_fn_vSetTexture(2, nullptr);
    GDRV_fn_vSetTexture(3, nullptr);
    REN_fn_vSetDeviceState(D3DRS_COLORWRITEENABLE, 0xF);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, 1);
    poDriver->vSetBlendFunc(REN_C_ulBlendDestColor, D3DBLEND_SRCCOLOR);
    DrawQuad(poDriver, av);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, 0);
    for (DWORD s = 0; s < 2; ++s) {
        poDriver->vSetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        poDriver->vSetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }
    // The blend pair's pop also switches separate alpha off: that comes back after it.
    poDriver->vPopRenderState(GDRV_C_ulPopBlendFunc);
    for (u32 ulState : {D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_COLORWRITEENABLE,
                        D3DRS_FOGENABLE, D3DRS_CULLMODE})
        poDriver->vPopRenderState(ulState);
    poDriver->vPopRenderState(D3DRS_ZWRITEENABLE);
}

void REN_fn_vDrawHighlightMask(REN_st_RendererState* p)
{
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    if (!p || !poDriver)
        return;
    ScreenView oView(p);
    QuadVertex av[4];
    BuildScreenQuad(av, p->m_fAspect, 1.0f);
    UploadScreenConstants(p);
    GDRV_fn_vSetPixelShaderConstants(2, REN_g_afHighlightColour, 1);
    if (SetupScreenMaterial(p, kHighlightGraph)) {
        // Depth testing goes off so that the fill covers the whole masked shape, even where nearer
        // geometry lies in front. The states are popped below in reverse order.
        for (u32 ulState : {D3DRS_ALPHABLENDENABLE, D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE,
                            D3DRS_CULLMODE, D3DRS_FOGENABLE})
            poDriver->vPushRenderState(ulState);
        for (auto e : {D3DRS_ALPHABLENDENABLE, D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, D3DRS_FOGENABLE})
            REN_fn_vSetDeviceState(e, 0);
        REN_fn_vSetDeviceState(D3DRS_CULLMODE, D3DCULL_NONE);
        for (DWORD t = 0; t < 4; ++t)
            GDRV_fn_vSetTexture(t, nullptr);
        REN_fn_vSetDeviceState(D3DRS_STENCILENABLE, 1);
        poDriver->vSetStencilFunc(D3DCMP_EQUAL, 1, 0xFFFFFFFF);
        DrawQuad(poDriver, av);
        for (u32 ulState : {D3DRS_FOGENABLE, D3DRS_CULLMODE, D3DRS_ALPHATESTENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZENABLE,
                            D3DRS_ALPHABLENDENABLE})
            poDriver->vPopRenderState(ulState);
    }
    // Done even when the material setup failed, so that the equality test does not stay on for
    // later draws. The stencil is left enabled here; REN_fn_vRenderView pops its own push of that
    // state afterwards.
    poDriver->vSetStencilFunc(D3DCMP_ALWAYS, 0, 0);
    REN_fn_vSetDeviceState(D3DRS_STENCILWRITEMASK, 3);
    REN_fn_vSetDeviceState(D3DRS_STENCILENABLE, 1);
}

void REN_fn_vDrawViewportOverlays(REN_st_Viewport* pViewport)
{
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    if (!pViewport || !poDriver)
        return;
    // Slots are blended in index order, so a later image lies over an earlier one.
    for (u32 i = 0; i < 9; ++i) {
        // A copy with Draw's own reference: a script may replace the slot
        // and let the texture go on the AI task meanwhile.
        const REN_st_OverlayImage st = REN_fn_stHoldOverlayImage(pViewport, i);
        // Its destructor gives the reference back at each end of the iteration, including the skip
        // for a transparent image.
        struct Drop {
            void* p;
            ~Drop() { TEX_fn_vReleaseTexture(static_cast<TEX_st_Texture*>(p)); }
        } const oDrop{st.m_pImage};
        // Written as a negated comparison so that an alpha that is not a number is skipped as
        // well.
        if (!(st.m_fAlpha > 0.001f))
            continue;
        GDRV_fn_vSetTexture(0, static_cast<const TEX_st_Texture*>(st.m_pImage));
        poDriver->vSetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        poDriver->vSetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        poDriver->vSetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        poDriver->vSetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        u32 ulColumn, ulRow;
        REN_fn_vOverlayCell(i, &ulColumn, &ulRow);
        constexpr f32 kThird = 0.33333334f;
        // One ninth of the texture is stretched over the full destination. Slot 3, column 2 and
        // row 2, reads from about 0.667 to 1 on both axes.
        const f32 afTexture[4] = {ulColumn * kThird, ulRow * kThird, ulColumn * kThird + kThird, ulRow * kThird + kThird};
        const f32 afDestination[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        PFX_fn_vSetShaderSlot(kOverlaySlot);
        const f32 afAlpha[4] = {st.m_fAlpha, st.m_fAlpha, st.m_fAlpha, st.m_fAlpha};
        GDRV_fn_vSetPixelShaderConstants(0, afAlpha, 1);
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, 1);
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        PFX_fn_vDrawFullScreenQuad(afDestination, afTexture, nullptr, nullptr);
        REN_fn_vCountDraw(2);
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, 0);
    }
}

void REN_fn_vDrawMenusIfRequested()
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p || p->m_bDrawMenus != 1)
        return;
    // Cleared before the menus draw, so a request made while they draw is kept for the next call.
    p->m_bDrawMenus = 0;
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    const s32 lNesting = poDriver ? poDriver->m_lSceneNesting : 0;
    u16* puwScreen = REN_g_stHigherCalls.m_pfnMenuScreenSize();
    if (!puwScreen) {
        // Without the menu library's singleton there is no screen to size
        // and nothing to draw: reported once, the request dropped.
        static bool s_bReported = false;
        if (!s_bReported) {
            s_bReported = true;
            REN_g_stHigherCalls.m_pfnReportMenuAssertion("ms_singleton != 0");
        }
    } else {
        // The size is written straight into the menu library's own pair, and must be there before
        // its drawing starts.
        puwScreen[0] = p->m_uwRectWidth;
        puwScreen[1] = p->m_uwRectHeight;
        REN_g_stHigherCalls.m_pfnDrawMenus();
    }
    // The drawing section the menus opened is closed; one they did not open
    // is left alone, or the frame's own scene would lose its end.
    if (poDriver && poDriver->m_lSceneNesting > lNesting)
        poDriver->vEndScene();
}

void* REN_fn_pGetLinkedItem(const GAO_st_Visual* pVisual)
{
    if (!pVisual)
        return nullptr;
    // The visual's own geometry takes precedence over the template's.
    const GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry ? pVisual->m_pGeometry : pVisual->m_pTemplateGeometry;
    return pGeometry ? pGeometry->m_pstLinked : nullptr;
}

// ---- view slots ----

u32 REN_fn_ulCollectOcclusionResults(u8 bSnapshot)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return 0;
    const u32 s = p->m_ucViewSlot < REN_C_ulViewSlots ? p->m_ucViewSlot : REN_C_ulViewSlots - 1;
    REN_st_ViewSlot& stSlot = p->m_astViewSlot[s];
    const u32 ulCount = std::min(stSlot.m_Visuals.m_ulCount, stSlot.m_Handles.m_ulCount);
    void** ppTargets = ENG_fn_pArrayData<void*>(&stSlot.m_Visuals);
    const s32* plHandles = ENG_fn_pArrayData<s32>(&stSlot.m_Handles);
    // A set bit in a visual's view mask means it was found hidden in that slot. A slot of 31 or
    // above would get no bit, leaving the masks untouched.
    const u32 ulBit = s < 31 ? 1u << s : 0;
    for (u32 i = 0; i < ulCount; ++i) {
        const s32 lHandle = plHandles[i];
        GAO_st_Visual* pVisual = SlotVisual(ppTargets[i], bSnapshot);
        if (pVisual) {
            // No query was issued for this entry: the object counts as visible, and there is no
            // handle to give back.
            if (lHandle == -1) {
                pVisual->m_ucQuerySlot = 255;
                pVisual->m_ulViewMask &= ~ulBit;
                continue;
            }
            bool bVisible = true;
            // Reading stops at the first pending answer. If entries 0 to 2 are ready and 3 is not,
            // the result is 3 and those three handles are already back in the pool, so the caller
            // must remove exactly that many entries or they would be freed again.
            if (!AskQuery(p, lHandle, &bVisible))
                return i;
            if (bVisible) {
                // The object had been marked hidden and now shows: a wrong guess, which adds 2 to
                // the slot's tally.
                if (pVisual->m_ulViewMask & ulBit)
                    REN_g_alViewSlotMisses[s] += 2;
                pVisual->m_ulViewMask &= ~ulBit;
                pVisual->m_ucQuerySlot = 255;
            } else {
                pVisual->m_ulViewMask |= ulBit;
            }
            FreeHandle(p, lHandle);
        } else if (lHandle != -1) {
            // The object is gone but its query may still be running, so the answer is awaited
            // before the handle can be reused.
            bool bVisible = true;
            if (!AskQuery(p, lHandle, &bVisible))
                return i;
            FreeHandle(p, lHandle);
        }
    }
    return ulCount;
}

namespace {

// The world's view of the slot being read: the slot's own storage, so that
// the world's removal of the read entries is the slot's.
WOR_st_OcclusionList s_stWorldList = {};
// REN_C_ulViewSlots, one past the last slot, means that no list has been handed out.
u32 s_ulWorldListSlot = REN_C_ulViewSlots;

}  // namespace

// Returns one shared record that the next call overwrites. It points into the slot's array instead
// of copying it, so growing that array can leave the pointer stale.
WOR_st_OcclusionList* REN_fn_pstGetOcclusionList()
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p || p->m_ucViewSlot >= REN_C_ulViewSlots) {
        s_stWorldList = {};
        s_ulWorldListSlot = REN_C_ulViewSlots;
        return &s_stWorldList;
    }
    REN_st_ViewSlot& stSlot = p->m_astViewSlot[p->m_ucViewSlot];
    s_ulWorldListSlot = p->m_ucViewSlot;
    s_stWorldList.m_ppObjects = ENG_fn_pArrayData<GAO_st_GameObject*>(&stSlot.m_Visuals);
    s_stWorldList.m_ulCount = std::min(stSlot.m_Visuals.m_ulCount, stSlot.m_Handles.m_ulCount);
    return &s_stWorldList;
}

u32 REN_fn_ulReadOcclusionQueries(u8 ucSlot, s32 lSnapshot)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    // The slot must be the one last handed out and still the current one; otherwise the world
    // would compact one slot's objects while the handles moved in another.
    if (!p || ucSlot != s_ulWorldListSlot || ucSlot != p->m_ucViewSlot)
        return 0;
    const u32 ulRead = REN_fn_ulCollectOcclusionResults(lSnapshot != 0 ? 1 : 0);
    // The world moves the unread objects to the front of the list it was
    // given (the slot's own array); the handles beside them follow here.
    REN_st_ViewSlot& stSlot = p->m_astViewSlot[ucSlot];
    const u32 ulCount = std::min(stSlot.m_Visuals.m_ulCount, stSlot.m_Handles.m_ulCount);
    // With 5 entries and 3 read, handles 3 and 4 move to 0 and 1 and both counts become 2. The
    // ranges can overlap, hence memmove.
    if (ulRead && ulRead <= ulCount) {
        s32* plHandles = ENG_fn_pArrayData<s32>(&stSlot.m_Handles);
        std::memmove(plHandles, plHandles + ulRead, (ulCount - ulRead) * sizeof *plHandles);
        stSlot.m_Handles.m_ulCount = ulCount - ulRead;
        stSlot.m_Visuals.m_ulCount = ulCount - ulRead;
    }
    return ulRead;
}

// Drops a slot's entries without waiting for their answers. The mask bit and query mark are reset
// too, or an object could stay hidden on a result that no longer applies.
void REN_fn_vFlushViewSlot(REN_st_RendererState* p, u32 ulSlot)
{
    if (!p || ulSlot >= REN_C_ulViewSlots)
        return;
    REN_st_ViewSlot& stSlot = p->m_astViewSlot[ulSlot];
    const u32 ulCount = std::min(stSlot.m_Visuals.m_ulCount, stSlot.m_Handles.m_ulCount);
    void** ppTargets = ENG_fn_pArrayData<void*>(&stSlot.m_Visuals);
    const s32* plHandles = ENG_fn_pArrayData<s32>(&stSlot.m_Handles);
    for (u32 i = 0; i < ulCount; ++i) {
        if (auto* pObject = static_cast<GAO_st_GameObject*>(ppTargets[i]); pObject && pObject->m_pstVisual) {
            if (ulSlot != 15)
                pObject->m_pstVisual->m_ulViewMask &= ~(1u << ulSlot);
            pObject->m_pstVisual->m_ucQuerySlot = 255;
        }
        FreeHandle(p, plHandles[i]);
    }
    stSlot.m_Visuals.m_ulCount = 0;
    stSlot.m_Handles.m_ulCount = 0;
}

void REN_fn_vFlushAllViewSlots(REN_st_RendererState* p)
{
    for (u32 i = 0; i < REN_C_ulViewSlots; ++i)
        REN_fn_vFlushViewSlot(p, i);
}

// Objects being released are blanked in place and their entries kept: removing one here would
// shift the objects against their handles, and the handle still has to be collected and freed.
void REN_fn_vEndFrameViewSlots()
{
    if (REN_st_RendererState* p = REN_g_pstRendererState)
        for (REN_st_ViewSlot& st : p->m_astViewSlot) {
            void** ppTargets = ENG_fn_pArrayData<void*>(&st.m_Visuals);
            for (u32 i = 0; i < st.m_Visuals.m_ulCount; ++i)
                if (ppTargets[i] && (static_cast<GAO_st_GameObject*>(ppTargets[i])->m_ucActivityFlags & kReleasing))
                    ppTargets[i] = nullptr;
        }
    for (u32 i = 0; i < REN_C_ulViewSlots - 1; ++i)
        REN_g_alViewSlotMisses[i] = 0;
}
