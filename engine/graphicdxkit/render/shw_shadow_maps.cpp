// Shadow maps of a render context: the local lights' square maps, the
// sun's single or cascaded map, the receivers' constants and the additive
// passes of the lights that got a map.
#include "engine/graphicdxkit/render/shw_shadow_maps.h"

#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_sort.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_depth_passes.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/tex_texture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// Grows by the length of the caster queue for each cascade that refreshes, so a visual queued in
// three cascades counts three times. Nothing in this code sets it back to zero.
u32 SHW_g_ulSunCastersDrawn = 0;

namespace {

constexpr u32 kLocalMaps = 4;
// Up to 59 lights go through the small sort; from 60 on the radix sort takes over.
constexpr u32 kSmallSortMax = 59;
constexpr f32 kPi = 3.14159265f;
constexpr f32 kSlopeScale = 3.0f;
// Added to a squared distance, so it is in squared units: a limit of 1000 becomes sqrt(1000000 +
// 40000), about 1020, while a limit of 0 still lets in casters up to 200 away.
constexpr f32 kReachMargin = 40000.0f;
// Shader registers of the receivers and casters.
constexpr u32 kPixelShadowParams = 13;
// Each cascade takes three registers, so four cascades fill 15 to 26. Anything new in the pixel
// constants must stay clear of that range.
constexpr u32 kPixelCascadeRows = 15;
constexpr u32 kPixelShadowParams2 = 33;
constexpr u32 kVertexSunCoef = 90;
// Two cascades fill 91 to 96 here, three rows each.
constexpr u32 kVertexCascadeRows = 91;
constexpr u32 kVertexShadowBias = 103;
constexpr u32 kVertexViewportMatrix = 104;
// Four rows, 106 to 109, directly after the two screen columns at 104 and 105.
constexpr u32 kVertexMapProjection = 106;
// The shadow-test word (the visual's culling word): both tree bits keep the
// size byte.
constexpr u16 kTestKeepSize = GAO_C_uwDisplayTreeTested | GAO_C_uwDisplay8000;
// Culled with the tree's test: the frustum test runs again.
constexpr u16 kTestCulledInTree = GAO_C_uwDisplayCulled | GAO_C_uwDisplayTreeTested;
// Vertex-shader level of "vs_3_0".
constexpr s32 kVertexShaderLevel3 = 5;

// The count is in registers of four floats, not in floats, so pf must point at 4 * ulCount values.
void PixelConstants(u32 ulRegister, const f32* pf, u32 ulCount)
{
    GDRV_fn_vSetPixelShaderConstants(ulRegister, pf, ulCount);
}

void VertexConstants(u32 ulRegister, const f32* pf, u32 ulCount)
{
    GDRV_fn_vSetVertexShaderConstants(ulRegister, pf, ulCount);
}

void SetDepthBias(f32 fBias)
{
    // Direct3D takes this float state through a DWORD, so the bits are passed on unchanged. A
    // numeric conversion would turn a bias such as 0.001 into 0.
    REN_fn_vSetDeviceState(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(fBias));
    if (GDRV_cl_Driver* d = REN_fn_poDeviceDriver(); d && (d->m_ulCapsFlags & GDRV_C_ulCapsSlopeScaleDepthBias))
        REN_fn_vSetDeviceState(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(kSlopeScale));
}

// Null unbinds the map. That is needed before the same texture becomes a render target again, as
// it must not be sampled while it is written.
void BindShadowSampler(const TEX_st_Texture* pstTexture)
{
    GDRV_fn_vSetTexture(static_cast<u32>(GDRV_g_alSamplerMap[15]), pstTexture);
}

// The array stores untyped pointers and nothing checks T, so the caller must name the type that
// was pushed.
template <class T>
T** Items(const ENG_st_Array& a)
{
    return ENG_fn_pArrayData<T*>(&a);
}

void Push(ENG_st_Array& a, void* p)
{
    ENG_fn_bArrayPushPointer(&a, p);
}

// The map's target on top of the driver's target stack (its whole rectangle
// as the viewport); the driver's pop applies the entry below again.
void PushTarget(TEX_st_Texture* pstTarget)
{
    // The cast is unchecked: the texture handed in must really be a TEX_st_RenderTarget record.
    const auto* pst = reinterpret_cast<const TEX_st_RenderTarget*>(pstTarget);
    if (GDRV_cl_Driver* d = REN_fn_poDeviceDriver(); d && pst->m_pstEntry)
        d->vPushRenderTarget(pst->m_pstEntry);
}

// The texture receivers sample: the target's depth texture with depth-texture maps.
TEX_st_Texture* Sampled(const REN_st_RendererState* p, TEX_st_Texture* pstTarget)
{
    // Without depth-texture maps the depth is written as colour, so the target itself is what
    // receivers sample. A null target passes through as null.
    if (!pstTarget || !p->m_bShadowDepthTexture)
        return pstTarget;
    return reinterpret_cast<TEX_st_RenderTarget*>(pstTarget)->m_pstDepthTexture;
}

// The seven camera fields the map renderers replace.
struct SavedCamera {
    u32 m_ulKind;
    MTH_st_Matrix m_mView, m_mCameraWorld, m_mProjection, m_mViewProjection, m_mViewProjectionT, m_mProjectionT;
    // The snapshot is taken on construction, so the object must exist before the first light
    // camera value is written into the state.
    explicit SavedCamera(const REN_st_RendererState* p)
        : m_ulKind(p->m_ulCameraKind), m_mView(p->m_mView), m_mCameraWorld(p->m_mCameraWorld),
          m_mProjection(p->m_mProjection), m_mViewProjection(p->m_mViewProjection),
          m_mViewProjectionT(p->m_mViewProjectionT), m_mProjectionT(p->m_mProjectionT)
    {
    }
    // Restoring is an explicit call and not done by a destructor, so a new early return in a map
    // renderer has to call it too. The auxiliary frustum is not among the saved fields and stays
    // on the last light camera.
    void Restore(REN_st_RendererState* p) const
    {
        p->m_ulCameraKind = m_ulKind;
        p->m_mView = m_mView;
        p->m_mCameraWorld = m_mCameraWorld;
        p->m_mProjection = m_mProjection;
        p->m_mViewProjection = m_mViewProjection;
        p->m_mViewProjectionT = m_mViewProjectionT;
        p->m_mProjectionT = m_mProjectionT;
    }
};

// The light camera's view, view-projection and transposes from the
// placement and projection in the state.
void DeriveLightTransforms(REN_st_RendererState* p)
{
    // The order matters: the view-projection is built from the view made on this line, and its
    // transpose from that product. The placement and projection must already be the light's.
    MTH_fn_vInvert3x3(&p->m_mView, &p->m_mCameraWorld);
    MTH_fn_vMul4x4(&p->m_mView, &p->m_mProjection, &p->m_mViewProjection);
    MTH_fn_vTransposeMatrix(&p->m_mViewProjection, &p->m_mViewProjectionT);
    MTH_fn_vTransposeMatrix(&p->m_mProjection, &p->m_mProjectionT);
}

// 0 outside, 1 inside, 2 crossing; a visual without a box, or no frustum, counts as inside.
s32 TestBox(const GAO_st_Visual* pVisual, const REN_st_Frustum* pstFrustum)
{
    // Answering 1 leans towards drawing: a visual that cannot be tested is kept instead of losing
    // its shadow.
    if (!pVisual->m_pstBox || !pstFrustum)
        return 1;
    const GEO_st_Box& b = *pVisual->m_pstBox;
    const f32 afMin[4] = {b.m_stMin.x, b.m_stMin.y, b.m_stMin.z, 1.0f};
    const f32 afMax[4] = {b.m_stMax.x, b.m_stMax.y, b.m_stMax.z, 1.0f};
    return REN_fn_lTestBoxAgainstPlanes(afMin, afMax, pstFrustum->m_astPlane);
}

// One common bit is enough. Without a viewport the mask is 0xFFFF, which accepts any visual that
// has at least one bit set; a visual with mask 0 is refused in both cases.
bool SharesMask(const REN_st_RendererState* p, const GAO_st_Visual* pVisual)
{
    const u16 uwMask = p->m_pstViewport ? p->m_pstViewport->m_uwLayerMask : 0xFFFF;
    return (pVisual->m_uwViewportMask & uwMask) != 0;
}

// Matrices here act on row vectors, so the translation sits in the fourth row.
MTH_st_Vector3 CameraPosition(const MTH_st_Matrix& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// Size and frustum state of a caster, refreshed where its test word asks.
void RefreshCaster(REN_st_RendererState* p, GAO_st_Visual* pVisual, const MTH_st_Vector3& stCamera)
{
    // The word is read once, so both decisions below rest on its state before either call.
    const u16 w = pVisual->m_uwDisplayFlags;
    // A visual without the tree bit or without a box keeps the size and frustum state it already
    // has.
    if (!(w & GAO_C_uwDisplayTreeTested) || !pVisual->m_pstBox)
        return;
    if ((w & kTestKeepSize) != kTestKeepSize)
        SHW_fn_vComputeCasterSize(&stCamera, pVisual);
    if ((w & GAO_C_uwDisplayCulled) && p->m_pstFrustum)
        REN_fn_lTestNodeInFrustum(pVisual, p->m_pstFrustum->m_astPlane);
}

// A static group is drawn whole only when every member is there to draw.
bool CastersReady(const GAO_st_VisualLink* pLink)
{
    // A group that is refused here is not lost: its members are queued one by one instead.
    if (!pLink || !pLink->m_pMergedGeometry || !pLink->m_ppMembers || pLink->m_ulMemberCount == 0 ||
        (pLink->m_ulFlags & GAO_C_ulLinkFixed))
        return false;
    for (u32 i = 0; i < pLink->m_ulMemberCount; ++i)
        if (!pLink->m_ppMembers[i])
            return false;
    return true;
}

// Run when a group is first taken in a cascade, so marks set for an earlier cascade are not
// mistaken for members of this one. A null link or member list makes the loop end at once.
void ClearCasterMarks(GAO_st_VisualLink* pLink)
{
    for (u32 i = 0; pLink && pLink->m_ppMembers && i < pLink->m_ulMemberCount; ++i)
        if (GAO_st_Visual* v = pLink->m_ppMembers[i])
            v->m_uwDrawFlags &= static_cast<u16>(~GAO_C_uwDrawCasterMark);
}

// A visual without a box leaves the result as it was, so it has no say in how the light's
// projection is fitted.
void GrowBox(GEO_st_Box* pstBox, const GAO_st_Visual* pVisual)
{
    if (pVisual->m_pstBox)
        MTH_fn_pstUnionBox(pstBox, pVisual->m_pstBox);
}

// The group record lists of the map being rendered.
ENG_st_Array g_VisitedGroups;
// Groups taken as whole for the cascade in hand, settled by SubstituteWholeGroups once all casters
// have been seen. Both lists are shared by all maps, so only one map can choose its casters at a
// time.
ENG_st_Array g_GroupedCasters;

// The flag holds for one map or cascade only. If it stayed set, the next one would treat the group
// as broken up without looking at its members.
void ClearVisitedGroups()
{
    for (u32 i = 0; i < g_VisitedGroups.m_ulCount; ++i)
        Items<GAO_st_VisualLink>(g_VisitedGroups)[i]->m_ulFlags &= ~SHW_C_ulGroupNotWhole;
    g_VisitedGroups.m_ulCount = 0;
}

// Sorts the queued casters by draw key and draws them into the current map
// with their biases; the bias in force is *pfBias. Without drawing (a
// reduced view) only the per-caster bookkeeping runs.
void DrawCasters(REN_st_RendererState* p, f32 fBias, f32* pfBias, u32 ulMode, bool bUploadBias, const f32* pfBiasVector)
{
    const bool bDraw = !(p->m_pstViewport && (p->m_pstViewport->m_ulViewFlags & 0x1));
    if (bDraw)
        REN_fn_vRadixSortDrawKeys(&p->m_ShadowCasters);
    for (u32 i = 0; i < p->m_ShadowCasters.m_ulCount; ++i) {
        GAO_st_Visual* v = Items<GAO_st_Visual>(p->m_ShadowCasters)[i];
        if (!v)
            continue;
        if (bDraw) {
            // The light's bias scales per visual: a bias of 0.002 and a factor of 2 give 0.004.
            const f32 b = (v->m_ulFlags & GAO_C_ulVisualFactor) ? fBias * v->m_fFactor : fBias;
            // The bias is applied only when it changes, so a run of casters with equal bias costs
            // no state changes. This needs *pfBias to match what the device holds when the loop
            // starts.
            if (b != *pfBias) {
                *pfBias = b;
                // The callers pass the first component of pfBiasVector as pfBias, so the new value
                // must be stored before the vector is uploaded.
                if (bUploadBias)
                    VertexConstants(kVertexShadowBias, pfBiasVector, 1);
                SetDepthBias(b);
            }
        }
        // A visual is skinned when it has an external palette, or when its flag is set and its own
        // palette holds at least one bone. A palette with no bones is drawn as a rigid caster.
        const bool bSkinned = v->m_pstExternalPalette || ((v->m_ulFlags & GAO_C_ulVisualPalette) && v->m_pstPalette &&
                                                          v->m_pstPalette->m_ucBoneCount);
        if (bSkinned) {
            if (bDraw)
                REN_fn_vDrawSkinnedCaster(p, v, ulMode);
            if (v->m_ulFlags & GAO_C_ulVisualFadeAfterMap)
                v->m_ucFadeLevel = 255;
        } else {
            if (bDraw)
                REN_fn_vDrawCaster(p, v, ulMode);
            // A visual that stood in for its group carries the merged geometry. Its own data is
            // put back right after the draw, as later passes would otherwise draw the whole group
            // through this one visual. This runs in reduced views too.
            if (GAO_st_VisualLink* g = v->m_pLinkRecord; g && (g->m_ulFlags & SHW_C_ulGroupSubstituted)) {
                g->m_ulFlags &= ~SHW_C_ulGroupSubstituted;
                GAO_fn_vRestoreVisualData(g, v);
            }
        }
    }
}

// The single-projection map of a light into target pstTarget; the texture
// matrix goes to slot ulSlot of the local texture matrices.
TEX_st_Texture* RenderSingleMap(REN_st_RendererState* p, LGT_st_Light* pLight, TEX_st_Texture* pstTarget, u32 ulSlot)
{
    GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
    // Taken before the light camera overwrites the state. It also supplies the viewer's position
    // and the view-to-world matrix further down.
    const SavedCamera stSaved(p);
    const bool bParallel = pLight->m_ucKind == LGT_C_ucKindDirectional;
    // This first camera is fitted to the visible box and gives the frustum that casters are tested
    // against. A directional light gets a second, tighter one once its casters are known.
    p->m_ulCameraKind = static_cast<u32>(
        REN_g_stHigherCalls.m_pfnComputeLightCamera(pLight, &p->m_mCameraWorld, &p->m_mProjection, &p->m_stVisibleBox));
    DeriveLightTransforms(p);
    p->m_ShadowCasters.m_ulCount = 0;
    if (p->m_pstFrustumAux)
        REN_fn_vSetFrustumMatrix(&p->m_mViewProjection, p->m_pstFrustumAux);
    const f32 fBias = pLight->m_fShadowParam;
    const u32 ulMode = bParallel ? REN_C_ulCasterParallel : REN_C_ulCasterPerspective;
    g_VisitedGroups.m_ulCount = 0;
    // The box starts inside out, so the first union yields exactly that caster's box.
    GEO_st_Box stCasterBox{{GEO_C_fHuge, GEO_C_fHuge, GEO_C_fHuge}, {-GEO_C_fHuge, -GEO_C_fHuge, -GEO_C_fHuge}};
    // The state already holds the light's camera here, while caster sizes must be measured from
    // the viewer, hence the saved matrix.
    const MTH_st_Vector3 stCamera = CameraPosition(stSaved.m_mCameraWorld);
    for (u32 i = 0; i < pLight->m_stVisuals.m_ulCount; ++i) {
        GAO_st_Visual* v = Items<GAO_st_Visual>(pLight->m_stVisuals)[i];
        if (!v || !SharesMask(p, v))
            continue;
        RefreshCaster(p, v, stCamera);
        GAO_st_VisualLink* g = v->m_pLinkRecord;
        // An earlier member already stands for this group, so this one is not queued. For a
        // parallel light its box still counts, as the merged geometry reaches that far.
        if (g && (g->m_ulFlags & SHW_C_ulGroupSubstituted)) {
            if (bParallel && TestBox(v, p->m_pstFrustumAux) != 0)
                GrowBox(&stCasterBox, v);
            continue;
        }
        if (TestBox(v, p->m_pstFrustumAux) == 0)
            continue;
        if (bParallel)
            GrowBox(&stCasterBox, v);
        // Visuals without a group, and members of a group already found not ready, cast for
        // themselves.
        if (!g || (g->m_ulFlags & SHW_C_ulGroupNotWhole)) {
            Push(p->m_ShadowCasters, v);
        } else if (CastersReady(g)) {
            // The first member that gets here carries the merged geometry for the rest: a ready
            // group of five makes one queue entry, a group that is not ready makes up to five.
            g->m_ulFlags |= SHW_C_ulGroupSubstituted;
            if (GAO_fn_pstSubstituteVisualData(g, v))
                Push(p->m_ShadowCasters, v);
        } else {
            // Flagging the group spares its later members the readiness check, and the list
            // remembers which flags to take back afterwards.
            g->m_ulFlags |= SHW_C_ulGroupNotWhole;
            Push(g_VisitedGroups, g);
            Push(p->m_ShadowCasters, v);
        }
    }
    ClearVisitedGroups();
    if (bParallel) {
        // The projection fits the casters; the frustum keeps the first one.
        p->m_ulCameraKind = static_cast<u32>(
            REN_g_stHigherCalls.m_pfnComputeLightCamera(pLight, &p->m_mCameraWorld, &p->m_mProjection, &stCasterBox));
        MTH_fn_vInvert3x3(&p->m_mView, &p->m_mCameraWorld);
        // A parallel projection has no perspective part, so the affine product is enough here,
        // where DeriveLightTransforms needs the full one.
        MTH_fn_vMulAffine(&p->m_mView, &p->m_mProjection, &p->m_mViewProjection);
        MTH_fn_vTransposeMatrix(&p->m_mViewProjection, &p->m_mViewProjectionT);
        MTH_fn_vTransposeMatrix(&p->m_mProjection, &p->m_mProjectionT);
    }
    // A size of 0 counts as 1 to keep the division below defined. A side of 512 gives a texel of
    // 1/512, about 0.00195.
    const f32 fSide = static_cast<f32>(p->m_uwLocalShadowSize ? p->m_uwLocalShadowSize : 1);
    // With a depth texture the value starts at 0 and is not uploaded again; the first caster with
    // another bias then makes DrawCasters set the device's depth bias.
    p->m_fLocalShadowBias[0] = p->m_bShadowDepthTexture ? 0.0f : fBias;
    p->m_fLocalShadowBias[1] = 1.0f / fSide;
    PixelConstants(kPixelShadowParams, p->m_stLocalShadowParams, 1);
    VertexConstants(kVertexShadowBias, p->m_fLocalShadowBias, 1);

    PushTarget(pstTarget);
    // Depth 1 and colour 0xFFFFFFFF both stand for the farthest distance, so texels that no caster
    // covers shade nothing. With a depth texture the colour target holds nothing of use and is not
    // cleared.
    d->m_pDevice->Clear(0, nullptr,
                        p->m_bShadowDepthTexture ? (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)
                                                 : (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL),
                        0xFFFFFFFF, 1.0f, 0);
    // The scissor is set only after the clear, as Direct3D limits clears to the scissor rectangle
    // as well. On a 512 map drawing is held to 1 to 511, so rows and columns 0 and 511 keep the
    // cleared value.
    const bool bScissor = !(d->m_ulCapsFlags & GDRV_C_ulCapsBorderAddressing);
    if (bScissor) {
        // A one-pixel border keeps the cleared value, so lookups clamped at
        // the edge read as lit.
        const RECT stRect{1, 1, static_cast<LONG>(pstTarget->m_uwWidth) - 1, static_cast<LONG>(pstTarget->m_uwHeight) - 1};
        d->m_pDevice->SetScissorRect(&stRect);
        REN_fn_vSetDeviceState(D3DRS_SCISSORTESTENABLE, TRUE);
    }
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
    REN_fn_vSetDeviceState(D3DRS_CULLMODE, D3DCULL_CCW);
    SetDepthBias(p->m_fLocalShadowBias[0]);
    DrawCasters(p, fBias, &p->m_fLocalShadowBias[0], ulMode, !p->m_bShadowDepthTexture, p->m_fLocalShadowBias);
    if (bScissor)
        REN_fn_vSetDeviceState(D3DRS_SCISSORTESTENABLE, FALSE);
    d->vPopRenderTarget();

    MTH_st_Matrix m;
    // The texture matrix starts from the viewer's view space: back to world space with the saved
    // camera, through the light's view-projection, then into texture coordinates. It must be built
    // before the camera is restored, as it needs the light's view-projection.
    MTH_fn_vMul4x4(&stSaved.m_mCameraWorld, &p->m_mViewProjection, &m);
    MTH_fn_vMul4x4(&m, &p->m_mLocalTexBias, &p->m_mLocalShadowTex);
    MTH_fn_vTransposeMatrix(&p->m_mLocalShadowTex, &p->m_amLocalShadowTexT[ulSlot]);
    stSaved.Restore(p);
    p->m_aBuckets[REN_C_ulBucketShadow].m_ulCount = 0;
    // SHW_fn_vDrawShadowedLightPasses finds the light's map and matrix again through this slot.
    pLight->m_ucShadowSlot = static_cast<u8>(ulSlot);
    return Sampled(p, pstTarget);
}

// Suns, point lights and searched lights get no local map. A spot needs the per-pixel flag and
// neither the switched-off nor the no-local-map flag. Other kinds pass, so a directional light
// without the sun flag can take a slot.
bool Qualifies(const LGT_st_Light* pLight)
{
    if ((pLight->m_uwFlags & LGT_C_uwSun) || pLight->m_ucKind == LGT_C_ucKindPoint ||
        pLight->m_ucKind == LGT_C_ucKindSearched)
        return false;
    if (pLight->m_ucKind == LGT_C_ucKindSpot)
        return (pLight->m_uwFlags & LGT_C_uwPerPixel) && !(pLight->m_uwFlags & (LGT_C_uwSwitchedOff | LGT_C_uwNoLocalMap));
    return true;
}

// All bits of the LGT_C_uwShadowSun mask must be set, not just one of them.
bool IsShadowSun(const LGT_st_Light* pLight)
{
    // The kind decides: flags alone would make a lamp the cascaded sun.
    return pLight && pLight->m_ucKind == LGT_C_ucKindDirectional &&
           (pLight->m_uwFlags & LGT_C_uwShadowSun) == LGT_C_uwShadowSun;
}

// Only one sun gets a map: the first in the current order of the list, which
// SHW_fn_vRenderLocalShadowMaps may just have sorted.
LGT_st_Light* FirstShadowSun(const REN_st_RendererState* p)
{
    for (u32 i = 0; i < p->m_FlaggedLights.m_ulCount; ++i)
        if (LGT_st_Light* l = Items<LGT_st_Light>(p->m_FlaggedLights)[i]; IsShadowSun(l))
            return l;
    return nullptr;
}

// Any setting other than 2 counts as four cascades, so 0 or 3 also gives 4.
u32 CascadeCount(const REN_st_RendererState* p)
{
    return p->m_ulShadowSplitCount == 2 ? 2u : 4u;
}

// From pixel-shader level 13 on, the shaders get four matrices in twelve registers. Below that
// there is room for one, and SHW_fn_vSetShadowMode swaps the wanted cascade into it.
u32 MatrixCount()
{
    return GDRV_g_lPixelShaderLevel >= 13 ? 4u : 1u;
}

// Needed only below vertex-shader level vs_3_0. The first two columns of the screen matrix become
// registers, so a dot product with each gives one screen coordinate.
void UploadScreenColumns(const REN_st_RendererState* p)
{
    if (GDRV_g_lVertexShaderLevel >= kVertexShaderLevel3)
        return;
    f32 af[2][4];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            af[j][i] = p->m_mScreen.m[i][j];
    VertexConstants(kVertexViewportMatrix, &af[0][0], 2);
}

}  // namespace

// Key that puts the lights most worth a map first in ascending order: lamps by squared distance,
// then directional lights, then nulls and spots that cannot have a map. The bits of non-negative
// floats order like the floats themselves: 1.0 is 0x3F800000, 4.0 is 0x40800000, and even
// infinity, 0x7F800000, stays below the directional key.
u32 SHW_fn_ulLightSortKey(const void* pRecord)
{
    // The sort hands over the address of a list element, and that element is itself a pointer to
    // the light.
    const LGT_st_Light* pLight = *static_cast<LGT_st_Light* const*>(pRecord);
    if (!pLight)
        return 0xFFFFFFFFu;
    if (pLight->m_ucKind == LGT_C_ucKindDirectional)
        return 0xFFFFFFF0u;
    if (pLight->m_ucKind == LGT_C_ucKindSpot &&
        ((pLight->m_uwFlags & LGT_C_uwSwitchedOff) || !(pLight->m_uwFlags & LGT_C_uwPerPixel) ||
         (pLight->m_uwFlags & LGT_C_uwNoLocalMap)))
        return 0xFFFFFFFFu;
    const REN_st_RendererState* p = REN_g_pstRendererState;
    MTH_st_Vector3 d{};
    // The row's position is used as it stands, as an offset from the camera. A row index at or
    // beyond the row count goes to the direct measurement. Without a renderer state the offset
    // stays zero and the key is 0.
    if (p && p->m_pstLightRows && pLight->m_uwFrameRow < p->m_uwLightRowCount) {
        d = p->m_pstLightRows[pLight->m_uwFrameRow].m_stPosition;
    } else if (p) {
        // A light without a frame row is measured from the camera directly.
        const MTH_st_Vector3 l = LGT_fn_stLightPosition(pLight);
        d = {l.x - p->m_mCameraWorld.m[3][0], l.y - p->m_mCameraWorld.m[3][1], l.z - p->m_mCameraWorld.m[3][2]};
    }
    return std::bit_cast<u32>(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Renders the frame's shadow maps, the local ones first and then the sun's. Each device state
// pushed here must be popped before returning, and the depth-texture setting is read once so that
// pushes and pops agree.
void SHW_fn_vRenderShadows(REN_st_RendererState* p)
{
    GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
    if (!p || !d)
        return;
    // Reset before the early return below, so a frame without lights or visuals does not use the
    // previous frame's maps.
    p->m_ulFlags &= ~REN_C_ulStateSunMapBound;
    p->m_ucLocalShadowCount = 0;
    if (!p->m_FlaggedLights.m_ulCount || !p->m_VisibleVisuals.m_ulCount)
        return;
    const bool bDepthTexture = p->m_bShadowDepthTexture != 0;
    // With depth-texture maps only depth is of interest, so colour writes are off and the depth
    // test is forced on.
    if (bDepthTexture) {
        d->vPushRenderState(D3DRS_COLORWRITEENABLE);
        d->vPushRenderState(D3DRS_ZENABLE);
        d->vPushRenderState(D3DRS_ALPHABLENDENABLE);
        REN_fn_vSetDeviceState(D3DRS_COLORWRITEENABLE, 0);
        REN_fn_vSetDeviceState(D3DRS_ZENABLE, D3DZB_TRUE);
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    // The two bias states are pushed one by one here, but come back together through
    // GDRV_C_ulPopDepthBias at the end.
    for (u32 ulState : {D3DRS_ZWRITEENABLE, D3DRS_DEPTHBIAS, D3DRS_SLOPESCALEDEPTHBIAS, D3DRS_CULLMODE})
        d->vPushRenderState(ulState);
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
    REN_fn_vSetDeviceState(D3DRS_CULLMODE, D3DCULL_CCW);

    SHW_fn_vRenderLocalShadowMaps(p);

    if (LGT_st_Light* pSun = FirstShadowSun(p)) {
        // Below pixel-shader level 11 the sun gets one uncascaded map in slot 0. The bound flag is
        // set only for the cascaded map.
        if (GDRV_g_lPixelShaderLevel < 11) {
            TEX_st_Texture* t = SHW_fn_pstRenderLightShadowMap(p, pSun, 0);
            SHW_fn_vBindLightShadowMap(p, t, &p->m_amLocalShadowTexT[0].m[0][0]);
        } else {
            SHW_fn_vRenderShadowMapHigh(p, pSun);
            SHW_fn_vBindSunShadowMap(p);
            p->m_ulFlags |= REN_C_ulStateSunMapBound;
        }
        p->m_pstShadowLight = pSun;
    }

    if (bDepthTexture) {
        d->vPopRenderState(D3DRS_COLORWRITEENABLE);
        d->vPopRenderState(D3DRS_ZENABLE);
        d->vPopRenderState(D3DRS_ALPHABLENDENABLE);
    }
    d->vPopRenderState(D3DRS_ZWRITEENABLE);
    d->vPopRenderState(GDRV_C_ulPopDepthBias);
    d->vPopRenderState(D3DRS_CULLMODE);
}

// Sorts the flagged lights and hands the map slots out in that order, so the nearest lamps that
// qualify get them. The list itself is reordered, which later walks over it will see.
void SHW_fn_vRenderLocalShadowMaps(REN_st_RendererState* p)
{
    GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
    if (!p || !d || !p->m_FlaggedLights.m_ulCount || !p->m_VisibleVisuals.m_ulCount)
        return;
    // Lookups outside the map return the farthest value, so receivers beyond its edge are not
    // shaded.
    d->vSetSamplerState(static_cast<DWORD>(GDRV_g_alSamplerMap[15]), D3DSAMP_BORDERCOLOR, 0xFFFFFFFF);
    const u32 ulCount = p->m_FlaggedLights.m_ulCount;
    void* pData = ENG_fn_pArrayData<LGT_st_Light*>(&p->m_FlaggedLights);
    if (ulCount > kSmallSortMax)
        ENG_fn_vRadixSort(pData, sizeof(LGT_st_Light*), ulCount, &SHW_fn_ulLightSortKey);
    else if (ulCount > 1)
        ENG_fn_vSortByKeySmall(pData, sizeof(LGT_st_Light*), ulCount, &SHW_fn_ulLightSortKey);
    // Below pixel-shader level 11 the sun's map is rendered into slot 0 after
    // these: a local light there would be bound with the sun's map in its
    // own pass, so the local lights keep to slots 1 to 3 when the sun has one.
    const u32 ulFirstSlot = (GDRV_g_lPixelShaderLevel < 11 && FirstShadowSun(p)) ? 1u : 0u;
    // Counts only lights that got a map, so a refused light uses up no slot. When the first slot
    // is 1, three lights get slots 1 to 3, and the next reaches 4 and is refused.
    u32 n = 0;
    for (u32 i = 0; i < ulCount; ++i) {
        LGT_st_Light* pLight = Items<LGT_st_Light>(p->m_FlaggedLights)[i];
        if (!pLight)
            continue;
        // Each light loses its old slot first, so one that gets no map this time is left out of
        // the additive passes.
        pLight->m_ucShadowSlot = LGT_C_ucNoShadowSlot;
        // If the texture of the next slot is missing, n stops advancing, so the lights after this
        // one are refused as well.
        if (!Qualifies(pLight) || ulFirstSlot + n >= kLocalMaps ||
            !p->m_apstLocalShadowMap[ulFirstSlot + n]) {
            LGT_fn_vSetLightFlags(pLight, static_cast<u16>(pLight->m_uwFlags & ~LGT_C_uwDrawMarked));
            continue;
        }
        LGT_fn_vSetLightFlags(pLight, static_cast<u16>(pLight->m_uwFlags | LGT_C_uwDrawMarked));
        SHW_fn_pstRenderLightShadowMap(p, pLight, ulFirstSlot + n);
        ++n;
        ++p->m_ucLocalShadowCount;
    }
}

// Checked entry to RenderSingleMap, which relies on the device and the target being there. It
// serves the local lights and the sun's single map, and returns the texture to sample, or null
// when nothing was rendered.
TEX_st_Texture* SHW_fn_pstRenderLightShadowMap(REN_st_RendererState* p, LGT_st_Light* pLight, u32 ulSlot)
{
    if (!p || !pLight || ulSlot >= kLocalMaps || !REN_fn_poDeviceDriver() || !p->m_apstLocalShadowMap[ulSlot])
        return nullptr;
    return RenderSingleMap(p, pLight, p->m_apstLocalShadowMap[ulSlot], ulSlot);
}

namespace {

// What the steps of the sun's cascaded map share: the light, the device,
// the cascades and how far casters reach, the camera kept, the cascades'
// rectangles, how the map is cleared, the sizes casters must reach.
struct SunShadow {
    // SHW_fn_vRenderShadowMapHigh fills the first six members by position, so their order must not
    // change. The others have defaults and are set by the steps that follow.
    REN_st_RendererState* p;
    LGT_st_Light* pSun;
    GDRV_cl_Driver* d;
    u32 ulSplits;
    // Squared, to be compared with the visuals' squared distances without a root.
    f32 fDrawDistanceSq;
    SavedCamera stSaved;
    // One row for each cascade: left, top, width, height, in texels of the map.
    u16 aauwRect[4][4] = {};
    bool bEvery = false;  // every cascade refreshes this frame
    u32 ulClearFlags = 0;
    u32 ulClearColour = 0;
    f32 fBias = 0.0f;
    f32 fNarrow = 0.0f;  // the squared field of view, a quarter turn 1
    f32 f = 0.0f;        // the same, at most 1
    u32 ulMinSize = 0;
    MTH_st_Vector3 stCamera = {};
    MTH_st_Vector3 stDir = {};  // the sun's direction
    u64 ullFrame = 0;
};

// One cascade's draw: whether it refreshes, the size its casters reach
// and its bit in the visuals' draw flags.
struct CascadeDraw {
    u32 c;
    const REN_st_Cascade& stCascade;
    // When false, the cascade's viewport, clear and drawing are left out, while its casters are
    // still chosen and its receivers still marked.
    bool bRender = true;
    u32 ulCascadeMin = 0;
    // Bit 12 for the first cascade up to bit 15 for the fourth; a visual can carry several.
    u16 uwCascadeBit = 0;
};

// The cascades placed over the view; with two, the range their shadow
// fades over. Returns how far (squared) a caster may be.
f32 SetUpSunCascades(REN_st_RendererState* p, LGT_st_Light* pSun, u32 ulSplits)
{
    // A width of 0 or less counts as 1, which keeps the texel size 1 / fWidth finite.
    const f32 fWidth = p->m_stShadowParams[0] > 0.0f ? p->m_stShadowParams[0] : 1.0f;
    LGT_st_CascadeRange stRange{};
    REN_g_stHigherCalls.m_pfnSetupSunCascades(pSun, p->m_astCascade, ulSplits, p->m_pstCamera, 1.0f / fWidth,
                                              ulSplits == 4 ? 0.666f : 0.95f, &p->m_stVisibleBox, &stRange);
    // The test also keeps the division defined. A fade from 80 to 100 stores 80 and 0.05, so a
    // distance of 90 gives (90 - 80) * 0.05 = 0.5, half faded. With four cascades or an empty
    // range both values are 0.
    if (ulSplits == 2 && stRange.m_fFadeEnd > stRange.m_fFadeStart) {
        p->m_stShadowParams2[2] = stRange.m_fFadeStart;
        p->m_stShadowParams2[3] = 1.0f / (stRange.m_fFadeEnd - stRange.m_fFadeStart);
    } else {
        p->m_stShadowParams2[2] = p->m_stShadowParams2[3] = 0.0f;
    }
    return stRange.m_fDrawDistanceSq;
}

// The map's quarters (halves with two cascades), the camera a light's.
void PlanCascadeRects(SunShadow& s)
{
    // On a 2048 by 2048 map four cascades get 1024 by 1024 each. Two get 1024 by 2048 side by
    // side, and the last two rectangles, which then lie below the map, are not used.
    REN_st_RendererState* p = s.p;
    p->m_ulCameraKind = 1;
    const u16 W = p->m_pstShadowDepth->m_uwWidth, H = p->m_pstShadowDepth->m_uwHeight;
    const u16 hw = static_cast<u16>(W / 2), hh = static_cast<u16>(s.ulSplits == 2 ? H : H / 2);
    const u16 aauwRect[4][4] = {{0, 0, hw, hh}, {hw, 0, hw, hh}, {0, hh, hw, hh}, {hw, hh, hw, hh}};
    std::memcpy(s.aauwRect, aauwRect, sizeof aauwRect);
}

// The map as the target, cleared whole when every cascade refreshes; the
// bias and shadow constants; no blending, no alpha test.
void ClearMapAndSetConstants(SunShadow& s)
{
    REN_st_RendererState* p = s.p;
    LGT_st_Light* pSun = s.pSun;
    PushTarget(p->m_pstShadowDepth);
    // The four refresh bytes are packed so one comparison can test them all. All four must be 1,
    // even when only two cascades are in use.
    const u32 ulRefresh = u32(pSun->m_aucCascadeRefresh[0]) | u32(pSun->m_aucCascadeRefresh[1]) << 8 |
                          u32(pSun->m_aucCascadeRefresh[2]) << 16 | u32(pSun->m_aucCascadeRefresh[3]) << 24;
    s.bEvery = ulRefresh == 0x01010101u;
    s.ulClearFlags = p->m_bShadowDepthTexture ? (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)
                                              : (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    s.ulClearColour = p->m_bShadowDepthTexture ? 0u : 0xFFFFFFFFu;
    // A whole clear would also wipe cascades that are not redrawn this frame, so it is done only
    // when all are. Otherwise SetCascadeViewport clears one rectangle at a time.
    if (s.bEvery)
        s.d->m_pDevice->Clear(0, nullptr, s.ulClearFlags, s.ulClearColour, 1.0f, 0);
    s.fBias = pSun->m_fShadowParam;
    if (p->m_bShadowDepthTexture)
        p->m_fSunShadowBias[0] = 0.0f;
    VertexConstants(kVertexShadowBias, p->m_fSunShadowBias, 1);
    PixelConstants(kPixelShadowParams, p->m_stShadowParams, 1);
    PixelConstants(kPixelShadowParams + 1, p->m_stSunShadowCoef, 1);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, FALSE);
    REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
}

// The smallest caster by the field of view; the camera's place; the sun's
// direction.
void MeasureCasterReach(SunShadow& s)
{
    // A field of view of a quarter turn gives 1, half of that 0.5 and so 0.25 when squared. The
    // minimum size becomes 3 in the first case and 1 in the second, so a narrow view lets smaller
    // casters through.
    const f32 fFov = s.p->m_pstCamera->m_fFieldOfView * 2.0f / kPi;
    s.fNarrow = fFov * fFov;
    // Capped so a view wider than a quarter turn does not raise the size limits. The refresh
    // periods use the uncapped value.
    s.f = std::min(s.fNarrow, 1.0f);
    s.ulMinSize = static_cast<u32>(3.0f * s.f + 0.5f);
    s.stCamera = CameraPosition(s.stSaved.m_mCameraWorld);
    // The second row of the placement is the direction the light shines in. A sun without a
    // placement shines straight along negative z.
    const MTH_st_Matrix* pstSunPlacement = static_cast<const MTH_st_Matrix*>(s.pSun->m_pPlacement);
    s.stDir = pstSunPlacement
                  ? MTH_st_Vector3{pstSunPlacement->m[1][0], pstSunPlacement->m[1][1], pstSunPlacement->m[1][2]}
                  : MTH_st_Vector3{0.0f, 0.0f, -1.0f};
}

// A visual culled out of view whose shadow cannot fall into it: beyond a
// side plane the sun shines away from, behind or before the camera as the
// sun points, or too low for its shadow to reach in.
bool ShadowStaysOutOfView(const SunShadow& s, const GAO_st_Visual* v)
{
    const REN_st_RendererState* p = s.p;
    const MTH_st_Vector3& stDir = s.stDir;
    const MTH_st_Matrix& stView = s.stSaved.m_mCameraWorld;
    const u16 w = v->m_uwDisplayFlags;
    // A caster that is itself in view is kept in all cases; the tests below are only for culled
    // ones.
    if (!(w & GAO_C_uwDisplayCulled))
        return false;
    // Bits 9 to 11 of the display word name the frustum plane the visual was culled by, and serve
    // as an index into the planes.
    const u32 ulSide = (w >> 9) & 7;
    if (ulSide == 2)
        return false;
    auto dotPlane = [&](u32 ulPlane) {
        const REN_st_Plane& pl = p->m_pstFrustum->m_astPlane[ulPlane];
        return stDir.x * pl.m_af[0] + stDir.y * pl.m_af[1] + stDir.z * pl.m_af[2];
    };
    const f32 fForward = stDir.x * stView.m[1][0] + stDir.y * stView.m[1][1] + stDir.z * stView.m[1][2];
    // A negative product means the sun's direction leads away from the inside of the plane, so the
    // shadow moves further out of view.
    if ((ulSide == 0 || ulSide == 1) && p->m_pstFrustum && dotPlane(ulSide) < 0.0f)
        return true;
    // A caster behind the camera cannot shade the view when the sun shines backward, and one
    // beyond the far end cannot when it shines forward. The next test is the second case.
    if (ulSide == 4 && fForward < 0.0f)
        return true;
    if (ulSide == 5 && fForward >= 0.0f)
        return true;
    const MTH_st_Vector3 stPos = GAO_fn_stVisualPosition(v);
    const f32 fBase = v->m_pstBox ? std::min(v->m_pstBox->m_stMin.z, stPos.z) : stPos.z;
    const f32 fTop = v->m_pstBox ? v->m_pstBox->m_stMax.z : stPos.z;
    // The shadow falls to z 0, or to the caster's base where that is lower: top 10 and base 4 give
    // 10, top 10 and base -2 give 12.
    const f32 h = std::max(fTop, fTop - fBase);
    const f32 fOut = v->m_fCullOutsideDistance * v->m_fCullOutsideDistance;
    // The right side is the sine of the sun angle at which a shadow from height h just reaches the
    // view. With h 3 and distance 4 it is 0.6: a sun with z of 0.8 is too steep and the caster is
    // dropped, one with 0.5 reaches in. When both are 0 the comparison with NaN is false and the
    // caster stays.
    return std::fabs(stDir.z) > h / std::sqrt(h * h + fOut);
}

// The sun's casters of this frame: its visuals sharing the view's mask,
// big and near enough, whose shadow may fall into view.
void GatherSunCasters(SunShadow& s)
{
    // The list is built once and shared by all cascades. Nulls are left out here, and
    // SelectCascadeCasters relies on that.
    REN_st_RendererState* p = s.p;
    LGT_st_Light* pSun = s.pSun;
    p->m_SunCasters.m_ulCount = 0;
    for (u32 i = 0; i < pSun->m_stVisuals.m_ulCount; ++i) {
        GAO_st_Visual* v = Items<GAO_st_Visual>(pSun->m_stVisuals)[i];
        if (!v)
            continue;
        // Cleared ahead of each test, so a visual that is skipped below does not keep cascade bits
        // from an earlier frame.
        v->m_uwDrawFlags &= static_cast<u16>(~GAO_C_uwDrawShadowCascades);
        if (!SharesMask(p, v))
            continue;
        // Must come before the size and distance tests, which read what it refreshes.
        RefreshCaster(p, v, s.stCamera);
        // The minimum equals the first cascade's limit, the lowest of them, so what is dropped
        // here would fail in each cascade anyway.
        if (v->m_ucSizeByte < s.ulMinSize || v->m_fSizeDistanceSq > s.fDrawDistanceSq + kReachMargin)
            continue;
        if (ShadowStaysOutOfView(s, v))
            continue;
        Push(p->m_SunCasters, v);
    }
}

// The cascade's view and projection, its rows of the receivers' texture
// matrix, its frustum; the size its casters must reach.
void PlaceCascade(SunShadow& s, CascadeDraw& k)
{
    REN_st_RendererState* p = s.p;
    const u32 c = k.c;
    MTH_fn_vInvert3x3(&p->m_mView, &k.stCascade.m_mPlacement);
    // Only the view and view-projection change here. The camera placement and projection follow in
    // DrawCascadeCasters, and only if something is drawn.
    MTH_fn_vMul4x4(&p->m_mView, &k.stCascade.m_mProjection, &p->m_mViewProjection);
    MTH_st_Matrix m, t;
    // Receivers look the map up from the viewer's view space, so the chain starts with the saved
    // camera matrix.
    MTH_fn_vMul4x4(&s.stSaved.m_mCameraWorld, &p->m_mViewProjection, &m);
    MTH_fn_vMul4x4(&m, c == 3 ? &p->m_mCascadeTexBias3 : &p->m_mCascadeTexBias, &t);
    // The first three columns become register rows; a parallel projection leaves w at 1, so the
    // fourth is not needed. Cascade 2 fills rows 6 to 8.
    for (u32 j = 0; j < 3; ++j)
        for (u32 i = 0; i < 4; ++i)
            p->m_amShadowCascadeRows[3 * c + j][i] = t.m[i][j];
    // Both casters and receivers of this cascade are tested against this frustum, so it must be
    // set before they are chosen.
    if (p->m_pstFrustumAux)
        REN_fn_vSetFrustumMatrix(&p->m_mViewProjection, p->m_pstFrustumAux);
    // Farther cascades ask for larger casters. With f at 1 the limits are 3, 6, 9 and 12; with
    // 0.25 they are 1, 2, 2 and 3.
    k.ulCascadeMin = static_cast<u32>((3.0f * c + 3.0f) * s.f + 0.5f);
    k.uwCascadeBit = static_cast<u16>(1u << (12 + c));
}

// Whether the cascade is drawn this frame: every one when all refresh,
// else by its own period, stretched by the field of view.
bool CascadeRefreshes(const SunShadow& s, u32 c)
{
    if (s.bEvery)
        return true;
    // The low seven bits are the period in frames: 0 means the cascade is not refreshed, 1 means
    // each frame.
    const u32 k = s.pSun->m_aucCascadeRefresh[c] & 0x7F;
    if (k == 0)
        return false;
    if (k == 1)
        return true;
    // A period of 4 stays 4 when fNarrow is 1 (3 + 1.5, cut to 4) and becomes 2 when it is 0.25
    // (0.75 + 1.5, cut to 2). Adding c spreads the work: with period 4, cascades 0 to 3 refresh on
    // frames 0, 3, 2 and 1.
    const u64 kk = static_cast<u64>(s.fNarrow * static_cast<f32>(k - 1) + 1.5f);
    return kk == 0 || (s.ullFrame + c) % kk == 0;
}

// The cascade's rectangle as the target's viewport, cleared alone when not
// every cascade refreshes.
void SetCascadeViewport(SunShadow& s, u32 c)
{
    GDRV_cl_Driver* d = s.d;
    const u16* r = s.aauwRect[c];
    // The top entry of the target stack takes the same rectangle as the device, so the two agree
    // while this cascade is drawn.
    if (d->m_ulTargetCount) {
        GDRV_st_TargetEntry& e = d->m_astTargets[d->m_ulTargetCount - 1];
        e.m_uwX = r[0];
        e.m_uwY = r[1];
        e.m_uwWidth = r[2];
        e.m_uwHeight = r[3];
    }
    if (r[2] && r[3])
        d->vSetViewport(r[0], r[1], r[2], r[3]);
    if (!s.bEvery) {
        // D3DRECT wants corners, not sizes: left 1024 and width 1024 give right 2048. Clearing
        // just this rectangle keeps the depth of the other cascades.
        const D3DRECT stRect{r[0], r[1], r[0] + r[2], r[1] + r[3]};
        d->m_pDevice->Clear(1, &stRect, s.ulClearFlags, s.ulClearColour, 1.0f, 0);
    }
}

// The casters in the cascade: too small ones spoil their group's
// wholeness, a substituted group's members are marked, a whole group ready
// to cast stands for its members.
void SelectCascadeCasters(SunShadow& s, const CascadeDraw& k)
{
    REN_st_RendererState* p = s.p;
    p->m_ShadowCasters.m_ulCount = 0;
    g_VisitedGroups.m_ulCount = 0;
    g_GroupedCasters.m_ulCount = 0;
    for (u32 i = 0; i < p->m_SunCasters.m_ulCount; ++i) {
        GAO_st_Visual* v = Items<GAO_st_Visual>(p->m_SunCasters)[i];
        GAO_st_VisualLink* g = v->m_pLinkRecord;
        // Merged geometry would also draw this member, so one that is too small rules out the
        // whole group, even one already taken. The flag check puts each group on the list only
        // once.
        if (v->m_ucSizeByte < k.ulCascadeMin) {
            if (g && !(g->m_ulFlags & SHW_C_ulGroupNotWhole)) {
                g->m_ulFlags |= SHW_C_ulGroupNotWhole;
                Push(g_VisitedGroups, g);
            }
            continue;
        }
        if (g && (g->m_ulFlags & SHW_C_ulGroupSubstituted)) {
            // No frustum test here, as the group may be drawn whole. The mark lets
            // SubstituteWholeGroups find the member again if that falls through.
            v->m_uwDrawFlags |= k.uwCascadeBit | GAO_C_uwDrawCasterMark;
            continue;
        }
        if (TestBox(v, p->m_pstFrustumAux) == 0)
            continue;
        v->m_uwDrawFlags |= k.uwCascadeBit;
        if (g && !(g->m_ulFlags & SHW_C_ulGroupNotWhole)) {
            if (CastersReady(g)) {
                // Taking the group is provisional, as a later member may still be too small, so
                // nothing is queued yet. Old marks must go before this visual gets its own.
                g->m_ulFlags |= SHW_C_ulGroupSubstituted;
                ClearCasterMarks(g);
                Push(g_GroupedCasters, g);
                v->m_uwDrawFlags |= GAO_C_uwDrawCasterMark;
            } else {
                g->m_ulFlags |= SHW_C_ulGroupNotWhole;
                Push(g_VisitedGroups, g);
                Push(p->m_ShadowCasters, v);
            }
        } else {
            Push(p->m_ShadowCasters, v);
        }
    }
}

// A group that stayed whole casts through its first member's substitute;
// one that did not gives back its marked members.
void SubstituteWholeGroups(SunShadow& s)
{
    REN_st_RendererState* p = s.p;
    for (u32 i = 0; i < g_GroupedCasters.m_ulCount; ++i) {
        GAO_st_VisualLink* g = Items<GAO_st_VisualLink>(g_GroupedCasters)[i];
        // Say A and B were marked and C then proved too small: A and B are queued on their own,
        // and the flag is taken back, as no substitute will be drawn to clear it.
        if (g->m_ulFlags & SHW_C_ulGroupNotWhole) {
            for (u32 m2 = 0; m2 < g->m_ulMemberCount; ++m2)
                if (GAO_st_Visual* v = g->m_ppMembers[m2]; v && (v->m_uwDrawFlags & GAO_C_uwDrawCasterMark))
                    Push(p->m_ShadowCasters, v);
            g->m_ulFlags &= ~SHW_C_ulGroupSubstituted;
            continue;
        }
        // The first member present carries the merged geometry, whether or not it was itself
        // chosen for this cascade. The break keeps it to one, or the group would be drawn more
        // than once.
        for (u32 m2 = 0; m2 < g->m_ulMemberCount; ++m2)
            if (GAO_st_Visual* v = g->m_ppMembers[m2]; v) {
                if (GAO_fn_pstSubstituteVisualData(g, v))
                    Push(p->m_ShadowCasters, v);
                break;
            }
    }
    ClearVisitedGroups();
}

// Receivers of this cascade.
void MarkCascadeReceivers(SunShadow& s, const CascadeDraw& k)
{
    // Sets the cascade's bit on visible receivers that touch its frustum. A receiver reaching into
    // several cascades gets several bits.
    REN_st_RendererState* p = s.p;
    for (u32 i = 0; i < p->m_VisibleVisuals.m_ulCount; ++i) {
        GAO_st_Visual* r = Items<GAO_st_Visual>(p->m_VisibleVisuals)[i];
        if (!r || !(r->m_ulFlags & GAO_C_ulVisualShadowReceiver))
            continue;
        if (k.bRender && (r->m_ulFlags & GAO_C_ulVisualLightBackLists))
            continue;
        if (TestBox(r, p->m_pstFrustumAux) == 0)
            continue;
        // The size byte is worked out again for receivers culled in the tree's test, unless the
        // word says to keep it, as the limit below depends on it.
        const u16 w = r->m_uwDisplayFlags;
        if ((w & kTestCulledInTree) == kTestCulledInTree && (w & kTestKeepSize) != kTestKeepSize)
            SHW_fn_vComputeCasterSize(&s.stCamera, r);
        if (r->m_ucSizeByte >= k.ulCascadeMin)
            r->m_uwDrawFlags |= k.uwCascadeBit;
    }
}

// The cascade's casters drawn from its camera.
void DrawCascadeCasters(SunShadow& s, const CascadeDraw& k)
{
    REN_st_RendererState* p = s.p;
    if (!k.bRender || !p->m_ShadowCasters.m_ulCount)
        return;
    // The map is about to be written, so it must not stay bound for sampling.
    BindShadowSampler(nullptr);
    p->m_mCameraWorld = k.stCascade.m_mPlacement;
    p->m_mProjection = k.stCascade.m_mProjection;
    MTH_fn_vTransposeMatrix(&p->m_mProjection, &p->m_mProjectionT);
    MTH_fn_vTransposeMatrix(&p->m_mViewProjection, &p->m_mViewProjectionT);
    // DrawCasters changes the bias only when a caster's differs from this value, so the device has
    // to hold it first; the previous cascade may have left another.
    SetDepthBias(p->m_fSunShadowBias[0]);
    DrawCasters(p, s.fBias, &p->m_fSunShadowBias[0], REN_C_ulCasterParallel, !p->m_bShadowDepthTexture,
                p->m_fSunShadowBias);
    SHW_g_ulSunCastersDrawn += p->m_ShadowCasters.m_ulCount;
}

// One cascade: placed, its rectangle made ready when it refreshes, its
// casters chosen and drawn, its receivers marked.
void DrawCascade(SunShadow& s, u32 c)
{
    // Placement comes first, as it sets the frustum and size limit for the choices after it.
    // Groups are settled before drawing, once each caster has been seen.
    CascadeDraw k{c, s.p->m_astCascade[c]};
    PlaceCascade(s, k);
    k.bRender = CascadeRefreshes(s, c);
    if (k.bRender)
        SetCascadeViewport(s, c);
    SelectCascadeCasters(s, k);
    SubstituteWholeGroups(s);
    MarkCascadeReceivers(s, k);
    DrawCascadeCasters(s, k);
}

// The target and camera back; the receivers' cascade rows uploaded.
void RestoreCameraAndUploadRows(SunShadow& s)
{
    REN_st_RendererState* p = s.p;
    // The target is popped before the map can be sampled, and the viewer's camera must be back
    // before the scene is drawn.
    s.d->vPopRenderTarget();
    s.stSaved.Restore(p);
    p->m_ucShadowMode = 0;
    p->m_aBuckets[REN_C_ulBucketShadow].m_ulCount = 0;
    PixelConstants(kPixelCascadeRows, &p->m_amShadowCascadeRows[0][0], MatrixCount() * 3);
}

}  // namespace

// Renders the sun's cascades into one shared map, then puts the viewer's camera back. Without a
// map, a camera, a sun or a device it returns before changing anything.
void SHW_fn_vRenderShadowMapHigh(REN_st_RendererState* p, LGT_st_Light* pSun)
{
    GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
    if (!p || !pSun || !d || !p->m_pstShadowDepth || !p->m_pstCamera)
        return;
    const u32 ulSplits = CascadeCount(p);
    const f32 fDrawDistanceSq = SetUpSunCascades(p, pSun, ulSplits);
    // The camera snapshot is made here, before PlanCascadeRects changes the camera kind and the
    // cascades replace the matrices.
    SunShadow s{p, pSun, d, ulSplits, fDrawDistanceSq, SavedCamera(p)};
    PlanCascadeRects(s);
    ClearMapAndSetConstants(s);
    MeasureCasterReach(s);
    GatherSunCasters(s);
    // The frame number drives the staggered refresh; without a clock it is 0.
    s.ullFrame = ENG_fn_pdGetClock() ? ENG_fn_pdGetClock()->m_ullFrameCounter : 0;
    for (u32 c = 0; c < ulSplits; ++c)
        DrawCascade(s, c);
    RestoreCameraAndUploadRows(s);
}

void SHW_fn_vBindSunShadowMap(REN_st_RendererState* p)
{
    if (!p || !REN_fn_poDeviceDriver())
        return;
    BindShadowSampler(Sampled(p, p->m_pstShadowDepth));
    PixelConstants(kPixelShadowParams, p->m_stShadowParams, 1);
    PixelConstants(kPixelShadowParams + 1, p->m_stSunShadowCoef, 1);
    // Uploads no more than both the cascades and the shader have room for: 12 registers with four
    // cascades and four matrices, 6 with two cascades, 3 when the shader takes a single matrix.
    PixelConstants(kPixelCascadeRows, &p->m_amShadowCascadeRows[0][0], std::min(CascadeCount(p), MatrixCount()) * 3);
    UploadScreenColumns(p);
    PixelConstants(kPixelShadowParams2, p->m_stShadowParams2, 1);
    // With two cascades the vertex shader gets the coefficients and both sets of rows as well.
    if (CascadeCount(p) == 2) {
        VertexConstants(kVertexSunCoef, p->m_stSunShadowCoef, 1);
        VertexConstants(kVertexCascadeRows, &p->m_amShadowCascadeRows[0][0], 6);
    }
}

// Makes one light's map current for the receivers, for local lights and for the sun's single map
// alike. With null pfRows the projection registers keep what they held.
void SHW_fn_vBindLightShadowMap(REN_st_RendererState* p, TEX_st_Texture* pstTexture, const f32* pfRows)
{
    GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
    if (!p || !d)
        return;
    BindShadowSampler(pstTexture);
    d->vSetSamplerState(static_cast<DWORD>(GDRV_g_alSamplerMap[15]), D3DSAMP_BORDERCOLOR, 0xFFFFFFFF);
    PixelConstants(kPixelShadowParams, p->m_stLocalShadowParams, 1);
    if (pfRows)
        VertexConstants(kVertexMapProjection, pfRows, 4);
    UploadScreenColumns(p);
    PixelConstants(kPixelShadowParams2, p->m_stShadowParams2, 1);
}

void SHW_fn_vDrawShadowedLightPasses(REN_st_RendererState* p)
{
    GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
    if (!p || !d || p->m_ucLocalShadowCount == 0)
        return;
    // The pops at the end must mirror this list; the two blend factors come back together through
    // GDRV_C_ulPopBlendFunc.
    for (u32 ulState : {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_ZWRITEENABLE})
        d->vPushRenderState(ulState);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, TRUE);
    // One plus one adds each light to what is already in the target. Depth writes are off because
    // these passes only add light to surfaces already drawn.
    REN_fn_vSetDeviceState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    REN_fn_vSetDeviceState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    REN_fn_vSetDeviceState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, FALSE);
    u32 ulHandled = 0;
    // Stops as soon as all lights with a map have been drawn, instead of walking the rest of the
    // list.
    for (u32 i = 0; i < p->m_FlaggedLights.m_ulCount && ulHandled < p->m_ucLocalShadowCount; ++i) {
        LGT_st_Light* pLight = Items<LGT_st_Light>(p->m_FlaggedLights)[i];
        // Lights without a map have a slot outside 0 to 3 and are passed over.
        if (!pLight || pLight->m_ucShadowSlot >= kLocalMaps)
            continue;
        const u32 ulSlot = pLight->m_ucShadowSlot;
        SHW_fn_vBindLightShadowMap(p, Sampled(p, p->m_apstLocalShadowMap[ulSlot]),
                                   &p->m_amLocalShadowTexT[ulSlot].m[0][0]);
        REN_fn_vDrawOpaqueStage(p, pLight);
        ++ulHandled;
    }
    // Unbound so the map is free to be a render target again.
    BindShadowSampler(nullptr);
    d->vPopRenderState(D3DRS_ALPHABLENDENABLE);
    d->vPopRenderState(GDRV_C_ulPopBlendFunc);
    d->vPopRenderState(D3DRS_ZWRITEENABLE);
}

// Puts the rows of one cascade where the shader expects the current one. The mode is stored even
// when it is above 3, but with four cascades nothing is uploaded then.
void SHW_fn_vSetShadowMode(u32 ulMode)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    p->m_ucShadowMode = static_cast<u8>(ulMode);
    // The rows are copied so the offsets below do not change the state; added there, they would
    // pile up with each call.
    f32 afRows[3][4];
    auto take = [&](u32 c) {
        for (u32 j = 0; j < 3; ++j)
            for (u32 i = 0; i < 4; ++i)
                afRows[j][i] = p->m_amShadowCascadeRows[3 * c + j][i];
    };
    if (CascadeCount(p) == 2) {
        take(ulMode == 2 ? 1 : 0);
        // The second cascade lies in the right half of the map, half a texture further in x.
        if (ulMode == 2)
            afRows[0][3] += 0.5f;
        VertexConstants(kVertexCascadeRows, &afRows[0][0], 3);
        return;
    }
    if (ulMode > 3)
        return;
    // Modes 1 to 3 select cascades 0 to 2, and mode 0 selects the last one.
    static const u32 kCascadeOfMode[4] = {3, 0, 1, 2};
    take(kCascadeOfMode[ulMode]);
    // The offsets follow the rectangles of PlanCascadeRects: cascade 1 is the right quarter of the
    // top row, cascade 2 the left quarter of the second. Cascade 3 gets none here, as PlaceCascade
    // builds it with a bias matrix of its own.
    if (ulMode == 2)
        afRows[0][3] += 0.5f;
    else if (ulMode == 3)
        afRows[1][3] += 0.5f;
    // The rows go into the last matrix the shader has: registers 24 to 26 with four matrices, 15
    // to 17 with one.
    const u32 n = std::min(MatrixCount(), 4u);
    PixelConstants(kPixelCascadeRows + 3 * (n - 1), &afRows[0][0], 3);
}

// Sends only the sun's pixel-shader constants; the sampler and vertex constants stay as
// SHW_fn_vBindSunShadowMap left them. Unlike there, the row count depends on the shader level
// alone.
void SHW_fn_vUploadSunShadowConstants()
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    PixelConstants(kPixelShadowParams, p->m_stShadowParams, 1);
    PixelConstants(kPixelShadowParams + 1, p->m_stSunShadowCoef, 1);
    PixelConstants(kPixelCascadeRows, &p->m_amShadowCascadeRows[0][0], std::min(MatrixCount(), 4u) * 3);
}
