// The renderer state: its creation with the renderer's device-wide objects
// (declarations, quad indices, occlusion queries, targets, graph materials,
// scratch visual, dynamic buffers), its release, the per-frame list clear,
// the shadow configuration and targets, and what applying a viewport records.
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/render/shw_shadow_maps.h"

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/world/wor_module_calls.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>

// One renderer state exists at a time: creation zeroes an aligned block, publishes it through
// REN_g_pstRendererState and then fills it in, and most entry points below return quietly while
// that pointer is null. Creation settles the shadow choices first, because the shadow targets and
// the sampler setup read them. Later failures do not abort creation, so members may be null
// afterwards. Per-frame code empties lists without giving up their storage, and viewport calls
// copy rectangle and camera into the driver's target stack and the state. Release detaches the
// device listener before it frees what the callbacks work on.
s32 REN_g_alViewSlotMisses[REN_C_ulViewSlots] = {};
GDRV_st_Buffer* REN_g_pstQuadIndexBuffer = nullptr;

namespace {

constexpr u16 kOffscreenSize = 512;
constexpr u32 kQueries = 100;
// Six indices for each of 128 quads. With four vertices per quad the highest index is 4 * 127 + 3
// = 511, well inside 16 bits.
constexpr u32 kQuadIndices = 768;
constexpr u32 kEffectScratchBytes = 144000;
// The sort buffer is items times item size: 2048 * 12 = 24576 bytes.
constexpr u32 kEffectSortItems = 2048;
constexpr u32 kEffectSortItemBytes = 12;
constexpr u8 kFormatA8R8G8B8 = 5;
constexpr u8 kFormatD24S8 = 18;
constexpr u8 kFormatR32F = 26;
constexpr u8 kFormatA16B16G16R16F = 31;
constexpr u8 kFormatA16B16G16R16 = 32;
constexpr u8 kFormatDF16 = 45;
constexpr u8 kFormatDF24 = 46;
// NewTarget sets this bit in the texture flags of each target it makes.
constexpr u8 kTargetKept = 0x2;
constexpr u32 kFlagLowPixelShaders = 0x4;
// The flags REN_fn_vResetScratchVisual takes off the scratch visual, so that fog, dynamic
// lighting, shadow receiving and back light lists from one use do not carry into the next.
constexpr u32 kScratchFlagsCleared =
    GAO_C_ulVisualFog | GAO_C_ulVisualLitByDynamicLights | GAO_C_ulVisualShadowReceiver | GAO_C_ulVisualLightBackLists;

// The camera the renderer starts with, its placement, the default
// environment, and the effect passes' scratch blocks.
REN_st_Camera* s_pstDefaultCamera = nullptr;
// The default camera and the state hold plain pointers to this matrix and to the environment
// below. Both have static storage, so release has nothing to free for them.
MTH_st_Matrix s_mDefaultCameraPlacement;
alignas(16) ENV_st_Environment s_stDefaultEnvironment;
void* s_pEffectScratch = nullptr;
void* s_pEffectSortBuffer = nullptr;
// The renderer's temporary block list {pointer, count, capacity}.
ENG_st_Array s_stTemporaryBlocks;

s32 Option(ENG_eOption eOption)
{
    // The option value indexes the table directly, with no range check, so callers must pass a
    // real option.
    return ENG_al_OptionValues[eOption];
}

u32 MadeDeclarations(const GDRV_cl_Driver* poDriver)
{
    // Counts the non-null entries, as a declaration the device refused leaves a gap rather than
    // shortening the table. The result is used for the log line alone.
    u32 ulMade = 0;
    for (u32 i = 0; i < poDriver->m_uwDeclarationCount; ++i)
        ulMade += poDriver->m_ppDeclarations[i] != nullptr;
    return ulMade;
}

// Every list of the record, for the clears and the release.
template <class F>
void ForEachList(REN_st_RendererState* p, F&& f)
{
    // Creation calls this with a functor that zeroes each list, release with one that frees it. A
    // list added to the record needs a line here too, or its storage outlives the state.
    f(p->m_VisibleVisuals);
    for (ENG_st_Array& a : p->m_aRenderLists)
        f(a);
    f(p->m_FlaggedVisuals);
    for (REN_st_ViewSlot& st : p->m_astViewSlot) {
        f(st.m_Visuals);
        f(st.m_Handles);
    }
    for (ENG_st_Array& a : p->m_aBuckets)
        f(a);
    for (ENG_st_Array& a : p->m_aShadowPassLists)
        f(a);
    f(p->m_DeferredSubRecords);
    for (ENG_st_Array& a : p->m_aElementLists)
        f(a);
    f(p->m_ParticleObjects);
    f(p->m_DeferredDraws);
    f(p->m_ScreenSprites);
    f(p->m_ReflectiveVisuals);
    f(p->m_FlaggedLights);
    f(p->m_ShadowCasters);
    f(p->m_SunCasters);
}

// The shadow choices of the vendor, then the forced-shader option over them.
void ConfigureShadows(REN_st_RendererState* p, const GDRV_cl_Driver* poDriver)
{
    // The split count decides the shape of the sun map later: two splits give a map twice as wide
    // as high, four give a square one.
    p->m_ulShadowSplitCount = Option(ENG_eOption_SLShadowUsingTwoViewports) ? 2 : 4;
    // Writes the five related settings together so that no case leaves a mix of old and new. The
    // scaled form stores the pair 1, -1, the other one 0, 0.
    auto Set = [p](u8 bTexture, u8 bCompare, u8 b24, bool bScaled) {
        p->m_bShadowDepthTexture = bTexture;
        p->m_bShadowHardwareCompare = bCompare;
        p->m_bShadowDepth24 = b24;
        p->m_stShadowParams2[0] = bScaled ? 1.0f : 0.0f;
        p->m_stShadowParams2[1] = bScaled ? -1.0f : 0.0f;
    };
    switch (poDriver->m_ulVendor) {
    case GDRV_C_ulVendorNvidia:
        Set(1, 1, 0, false);
        break;
    // Hardware compare wins when it is available. Without it the depth texture flag picks the
    // 24-bit choice, and only when both are absent does the scaled form apply.
    case GDRV_C_ulVendorAti: {
        const u8 bCompare = poDriver->m_bDF24Available;
        const u8 b24 = bCompare ? 0 : poDriver->m_bHardwareDepthTextures;
        Set(1, bCompare, b24, !bCompare && !b24);
        break;
    }
    default:
        Set(0, 0, 0, true);
        break;
    }
    // Runs after the vendor switch because it overrides it. Any value outside 1 to 4 leaves the
    // vendor's choice in place.
    switch (Option(ENG_eOption_ShadowForcedShader)) {
    case 1:
        // The last argument is read before Set writes anything, so this case keeps the scaling the
        // vendor switch has just chosen, while the other forced cases impose their own.
        Set(1, 1, 0, p->m_stShadowParams2[0] != 0.0f);
        break;
    case 2:
        Set(1, 0, 1, false);
        break;
    case 3:
        Set(1, 0, 0, true);
        break;
    case 4:
        Set(0, 0, 0, true);
        break;
    default:
        break;
    }
}

TEX_st_RenderTarget* NewTarget(u32 ulWidth, u32 ulHeight, u8 ucColour, u8 ucDepth, u8 bDepthTexture)
{
    TEX_st_RenderTarget* pst = TEX_fn_pstAllocRenderTarget();
    if (!pst)
        return nullptr;
    // Callers must not take a non-null result as proof that the device made the surface: only the
    // allocation of the record is checked here, and the size and texture have to be read back.
    TEX_fn_vCreateRenderTarget(ulWidth, ulHeight, ucDepth, bDepthTexture, ucColour, pst);
    // The renderer's own holder (a new target has none to refuse it).
    TEX_fn_bHoldTexture(&pst->m_stTexture);
    pst->m_stTexture.m_ucFlags |= kTargetKept;
    return pst;
}

void ReleaseTarget(TEX_st_Texture*& pstTexture)
{
    // Works on the caller's own pointer and clears it, so a slot never keeps a released texture.
    // Slots that were never filled pass through here as well, as on the first creation of the
    // shadow targets.
    TEX_fn_vReleaseTexture(pstTexture);
    pstTexture = nullptr;
}

void SetIdentity(MTH_st_Matrix* pm)
{
    MTH_fn_vSetIdentity(pm);
}

}  // namespace

// ---- shadow targets ----

void REN_fn_vCreateShadowTargets(REN_st_RendererState* p)
{
    // Can be called again to rebuild the targets, since each slot is released before it is
    // refilled. ConfigureShadows must have run first: the split count and depth flags it sets
    // decide sizes and formats here.
    const GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!p || !poDriver)
        return;
    // The requested options become the current ones at the moment the targets are rebuilt, so the
    // two pairs agree from here on.
    p->m_ucShadowOptionA = p->m_ucShadowRequestA;
    p->m_ucShadowOptionB = p->m_ucShadowRequestB;
    // The option is counted in whole steps of 8, the remainder being dropped. A value of 16 gives
    // 2 steps: with four splits 2 * 1024 + 1 = 2049, which the mask brings to 2048; with two
    // splits 4097 becomes 4096. The mask also keeps the side a multiple of 16 that fits 16 bits.
    const s32 lSteps = Option(ENG_eOption_ShadowBufferResolution) / 8;
    const u32 ulSide = static_cast<u32>(lSteps * (p->m_ulShadowSplitCount == 2 ? 2048 : 1024) + 1) & 0xFFF0u;
    // The same rounding for the local maps: 2 steps give 1025, masked to 1024.
    const u32 ulLocal = static_cast<u32>(1 + lSteps * 512) & 0xFFF0u;
    p->m_uwLocalShadowSize = static_cast<u16>(ulLocal);
    const bool bR32F = const_cast<GDRV_cl_Driver*>(poDriver)->bCheckSurfaceFormat(D3DFMT_R32F, D3DUSAGE_RENDERTARGET);
    // Depth goes into a float colour target only when the depth surface itself is not to be
    // sampled. Otherwise the colour surface is a plain companion to the depth texture.
    const u8 ucColour = (bR32F && !p->m_bShadowDepthTexture) ? kFormatR32F : kFormatA8R8G8B8;
    const u8 ucDepth = (poDriver->m_ulVendor == GDRV_C_ulVendorAti && !p->m_bShadowHardwareCompare)
                           ? (p->m_bShadowDepth24 ? kFormatDF24 : kFormatDF16)
                           : kFormatD24S8;
    // With blur quality 0 no shadow map is made, yet the parameters below are still computed from
    // the wanted size.
    const bool bShadows = Option(ENG_eOption_ShadowBlurQuality) != 0;

    ReleaseTarget(p->m_pstShadowDepth);
    u32 ulWidth = ulSide, ulHeight = ulSide;
    if (bShadows) {
        // Two splits lie side by side, so half the height is enough: a side of 4096 gives a map of
        // 4096 x 2048.
        const u32 ulMapHeight = p->m_ulShadowSplitCount == 2 ? ulSide / 2 : ulSide;
        TEX_st_RenderTarget* pst = NewTarget(ulSide, ulMapHeight, ucColour, ucDepth, p->m_bShadowDepthTexture);
        p->m_pstShadowDepth = pst ? &pst->m_stTexture : nullptr;
        // The texel sizes below must match the real surface, so the created size replaces the
        // wanted one. A target that reports no width leaves the wanted size in use.
        if (pst && pst->m_stTexture.m_uwWidth) {
            ulWidth = pst->m_stTexture.m_uwWidth;
            ulHeight = pst->m_stTexture.m_uwHeight;
        }
    }
    const f32 fWidth = static_cast<f32>(ulWidth), fHeight = static_cast<f32>(ulHeight);
    p->m_uwShadowSize = static_cast<u16>(ulWidth);
    p->m_fSunShadowBias[0] = 0.00002f;
    p->m_fSunShadowBias[1] = 1.0f / fWidth;
    p->m_ucShadowMode = 0;
    p->m_stShadowParams[0] = fWidth;
    p->m_stShadowParams[1] = fHeight;
    p->m_stShadowParams[2] = 1.0f / fWidth;
    p->m_stShadowParams[3] = 1.0f / fHeight;
    // For a map 2048 wide the last two coefficients are -20 / 2048 = -0.00977 and (1 - 4 / 2048) *
    // 5 = 4.990. They depend on the width, so they have to follow every change of map size.
    p->m_stSunShadowCoef[0] = 10.0f;
    p->m_stSunShadowCoef[1] = -10.0f;
    p->m_stSunShadowCoef[2] = -20.0f / fWidth;
    p->m_stSunShadowCoef[3] = (1.0f - 4.0f / fWidth) * 5.0f;
    // Texel-offset matrices of the cascades.
    for (MTH_st_Matrix* pm : {&p->m_mCascadeTexBias, &p->m_mCascadeTexBias3}) {
        // Each matrix brings clip space into one quarter of the map. With shift 0.25, x from -1 to
        // 1 lands on 0 to 0.5; with 0.75 it lands on 0.5 to 1. The y scale is negative because
        // texture rows run downwards, and the half texel in the last row lines up Direct3D 9 pixel
        // centres with texel centres.
        const f32 fShift = pm == &p->m_mCascadeTexBias ? 0.25f : 0.75f;
        std::memset(pm, 0, sizeof *pm);
        pm->m[0][0] = 0.25f;
        pm->m[1][1] = -0.25f;
        pm->m[2][2] = 1.0f;
        pm->m[3][0] = 0.5f / fWidth + fShift;
        pm->m[3][1] = 0.5f / fHeight + fShift;
        pm->m[3][3] = 1.0f;
    }
    // Identity matrices keep the cascades usable until real placements and projections are
    // written.
    for (REN_st_Cascade& st : p->m_astCascade) {
        SetIdentity(&st.m_mPlacement);
        SetIdentity(&st.m_mProjection);
    }

    for (u32 i = 0; i < 4; ++i) {
        // The slot is emptied whatever the shadow option says, so turning shadows off and calling
        // again gives the local maps back.
        ReleaseTarget(p->m_apstLocalShadowMap[i]);
        if (bShadows)
            if (TEX_st_RenderTarget* pst = NewTarget(ulLocal, ulLocal, ucColour, ucDepth, p->m_bShadowDepthTexture))
                p->m_apstLocalShadowMap[i] = &pst->m_stTexture;
        // The id is reset together with its map, so no id recorded for a released map survives the
        // rebuild.
        p->m_auwLocalShadowId[i] = 0xFFFF;
    }
    const f32 fLocal = static_cast<f32>(ulLocal);
    p->m_fLocalShadowBias[0] = 0.00002f;
    p->m_fLocalShadowBias[1] = 1.0f / fLocal;
    p->m_stLocalShadowParams[0] = p->m_stLocalShadowParams[1] = fLocal;
    p->m_stLocalShadowParams[2] = p->m_stLocalShadowParams[3] = 1.0f / fLocal;
    // Each local map is used whole, so the scale is 0.5 rather than the cascades' 0.25: x from -1
    // to 1 lands on 0 to 1. For a side of 1024 the offset is 0.5 + 0.5 / 1024 = 0.500488.
    std::memset(&p->m_mLocalTexBias, 0, sizeof p->m_mLocalTexBias);
    p->m_mLocalTexBias.m[0][0] = 0.5f;
    p->m_mLocalTexBias.m[1][1] = -0.5f;
    p->m_mLocalTexBias.m[2][2] = 1.0f;
    p->m_mLocalTexBias.m[3][0] = p->m_mLocalTexBias.m[3][1] = 0.5f + 0.5f / fLocal;
    p->m_mLocalTexBias.m[3][3] = 1.0f;

    // Rebuilt on each call too, but independent of the shadow option. The half-float format is
    // preferred and the 16-bit integer one stands in where the device cannot render to it.
    ReleaseTarget(p->m_pstReflectionTarget);
    const bool bHalfFloat =
        const_cast<GDRV_cl_Driver*>(poDriver)->bCheckSurfaceFormat(D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET);
    if (TEX_st_RenderTarget* pst = NewTarget(kOffscreenSize, kOffscreenSize,
                                             bHalfFloat ? kFormatA16B16G16R16F : kFormatA16B16G16R16, kFormatD24S8, 0))
        p->m_pstReflectionTarget = &pst->m_stTexture;
}

// ---- the built-in graph materials ----

void REN_fn_vCreateBuiltinGraphMaterials(REN_st_RendererState* p)
{
    // Only empty entries are filled, so a repeated call makes up for allocations that failed
    // before and leaves existing materials alone.
    for (u32 i = 0; i < REN_C_ulGraphMaterials; ++i) {
        // Entry 12 has no graph of its own and is never made.
        if (i == 12 || p->m_apstGraphMaterial[i])
            continue;
        SHD_st_GraphMaterial* pst = SHD_fn_pstInitGraphMaterial();
        if (!pst)
            continue;
        // This one reference belongs to the table and is the one
        // REN_fn_vReleaseBuiltinGraphMaterials gives back.
        pst->m_uwRefCount = 1;
        if (i == 1 || i == 11)
            SHD_fn_lBuildDefaultGraph(pst);
        else
            SHD_fn_lBuildBuiltinGraph(pst, i);
        p->m_apstGraphMaterial[i] = pst;
    }
}

void REN_fn_vReleaseBuiltinGraphMaterials(REN_st_RendererState* p)
{
    // Clearing the entries lets the create function fill the table again later.
    for (SHD_st_GraphMaterial*& pst : p->m_apstGraphMaterial) {
        if (pst)
            SHD_fn_vReleaseGraphMaterial(pst);
        pst = nullptr;
    }
}

// ---- the default materials ----

// The material a sub-mesh without one of its own draws with, and a second
// plain one. The first's colour is white, so that what it draws shows the
// lighting and the vertex colours unchanged.
void REN_fn_vCreateDefaultMaterials()
{
    // Creating and releasing the state does not call this pair. It needs a live state, and the
    // materials must be released before the state is, because the release function finds its table
    // through the same global pointer.
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    static constexpr f32 kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (u32 i = 0; i < 2; ++i) {
        if (p->m_apstDefaultMaterial[i])
            continue;
        MAT_st_Material* pst = MAT_fn_pstCreateMaterial(1);
        if (!pst)
            continue;
        pst->m_uwRefCount = 1;
        if (i == 0) {
            // White is set for the vertex and the pixel stage of the first layer. The second
            // material keeps what MAT_fn_pstCreateMaterial gave it.
            MAT_fn_vSetDefaultVSParam(0, &pst->m_pstLayers[0], kWhite);
            MAT_fn_vSetDefaultPSParam(0, &pst->m_pstLayers[0], kWhite);
        }
        p->m_apstDefaultMaterial[i] = pst;
    }
}

void REN_fn_vReleaseDefaultMaterials()
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    for (MAT_st_Material*& pst : p->m_apstDefaultMaterial) {
        // The table drops its own reference and forgets the pointer. Another holder of the
        // material is not affected by the cleared entry.
        if (pst)
            MAT_fn_lReleaseMaterial(pst);
        pst = nullptr;
    }
}

// ---- scratch visual ----

void REN_fn_vResetScratchVisual(REN_st_RendererState* p)
{
    // Matrix and box are reset even when there is no scratch visual. The visual holds pointers to
    // both, so it must not be used after the state is freed.
    SetIdentity(&p->m_mScratch);
    p->m_stScratchBox = {{-10000.0f, -10000.0f, -10000.0f}, {10000.0f, 10000.0f, 10000.0f}};
    GAO_st_Visual* pVisual = p->m_pstScratchVisual;
    if (!pVisual)
        return;
    // The flag goes before m_pPlacement is pointed at a full matrix, so that the pointer is not
    // read as a bare position.
    pVisual->m_ulFlags &= ~GAO_C_ulVisualPositionPlacement;
    pVisual->m_pPlacement = &p->m_mScratch;
    pVisual->m_pstBox = &p->m_stScratchBox;
    GAO_fn_vSetVisualLightMask(pVisual, 0xFFFF, 0);
    // The flags are read again here, after the light mask call, so a change that call makes to
    // them is kept apart from the cleared bits.
    GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags & ~kScratchFlagsCleared);
}

// ---- lists ----

REN_st_RendererState* REN_fn_pstClearDisplayLists(REN_st_RendererState* p)
{
    if (!p)
        return p;
    // Only the counts go to zero; the storage stays for the next frame. Flagged and reflective
    // visuals, view slots, shadow pass lists and both caster lists are left as they are, so
    // whoever fills those has to empty them.
    p->m_VisibleVisuals.m_ulCount = 0;
    for (ENG_st_Array& a : p->m_aRenderLists)
        a.m_ulCount = 0;
    // The bound stops one short on purpose of the count: the last bucket keeps its contents
    // through this clear.
    for (u32 i = 0; i + 1 < REN_C_ulBuckets; ++i)
        p->m_aBuckets[i].m_ulCount = 0;
    p->m_DeferredSubRecords.m_ulCount = 0;
    for (ENG_st_Array& a : p->m_aElementLists)
        a.m_ulCount = 0;
    p->m_ParticleObjects.m_ulCount = 0;
    p->m_DeferredDraws.m_ulCount = 0;
    p->m_ScreenSprites.m_ulCount = 0;
    p->m_FlaggedLights.m_ulCount = 0;
    return p;
}

void REN_fn_vResetRendererLists()
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    // The plain clear does not touch the view slots, so each one is flushed separately. The state
    // itself and its targets stay alive.
    REN_fn_pstClearDisplayLists(p);
    for (u32 i = 0; i < REN_C_ulViewSlots; ++i)
        REN_fn_vFlushViewSlot(p, i);
    if (p->m_pstScreenMaterial)
        MAT_fn_lReleaseMaterial(p->m_pstScreenMaterial);
    // Cleared after the release so that the state's own release later does not drop the same
    // reference twice.
    p->m_pstScreenMaterial = nullptr;
}

void REN_fn_vResetDefaultEnvironment()
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    // REN_g_stHigherCalls must be filled in before this is called, as the function pointer is not
    // tested. The environment is evaluated at 0 and then made the current one.
    REN_g_stHigherCalls.m_pfnEvaluateEnvironment(&s_stDefaultEnvironment, 0.0f);
    p->m_pstEnvironment = &s_stDefaultEnvironment;
}

// ---- creation and release ----

REN_st_RendererState* REN_fn_pstCreateRendererState()
{
    // A second call hands back the existing state and changes nothing, so calls are not counted
    // and a single release ends it for everyone.
    if (REN_g_pstRendererState)
        return REN_g_pstRendererState;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return nullptr;
    auto* p = static_cast<REN_st_RendererState*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_RendererState)));
    if (!p)
        return nullptr;
    // Zeroing makes every pointer null and every list empty. The create functions rely on this,
    // since they release or skip a slot according to what it already holds.
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    // Materials without a graph draw with the default one, effects are on.
    p->m_stGraph.m_bDefaultGraph = 1;
    p->m_stGraph.m_bEffects = 1;
    p->m_stGraph.m_fFogScale = 1.0f;
    p->m_stGraph.m_pfnSetShadowMode = &SHW_fn_vSetShadowMode;
    // Objects in the nearest sun cascade receive through the shadow term
    // that picks the cascade per pixel: such an object reaches into the
    // farther ones too (the floor under the camera), which the one-cascade
    // term would read from the wrong quarter of the map.
    p->m_stGraph.m_ucShadowType = 1;
    s_stTemporaryBlocks = {};
    // Published before the rest is built, because helpers reach the state through this global.
    // From here on nothing returns early, so a caller gets a state even when some of its objects
    // could not be made.
    REN_g_pstRendererState = p;

    REN_fn_vCreateVertexDeclarations();
    Trov::LogF(Trov::LogInfo, "kova: renderer state: %u of %u vertex declarations made (%s normals)\n",
               MadeDeclarations(poDriver), REN_C_ulVertexDeclarations,
               (poDriver->m_ulCapsFlags & GDRV_C_ulCapsDec3N) ? "DEC3N" : "SHORT4N");
    // Below this level both occlusion query switches are turned off as well. They are globals and
    // are not set back when the state is released.
    if (GDRV_g_lPixelShaderLevel < 10) {
        p->m_ulFlags |= kFlagLowPixelShaders;
        REN_g_abOcclusionQueriesOff[0] = REN_g_abOcclusionQueriesOff[1] = 1;
    }

    s_pstDefaultCamera = REN_fn_pstCreateCamera();
    if (s_pstDefaultCamera) {
        ++s_pstDefaultCamera->m_uwRefCount;  // the camera was just made: this is its first holder
        SetIdentity(&s_mDefaultCameraPlacement);
        s_mDefaultCameraPlacement.m[3][0] = 0.0f;
        s_mDefaultCameraPlacement.m[3][1] = -10.0f;
        s_mDefaultCameraPlacement.m[3][2] = 3.0f;
        // The camera borrows the static matrix, placed at (0, -10, 3), instead of owning one.
        s_pstDefaultCamera->m_pstTransform = &s_mDefaultCameraPlacement;
        p->m_ulCameraKind = s_pstDefaultCamera->m_ucOrthographic;
    }
    p->m_pstCamera = s_pstDefaultCamera;
    // The back buffer is the first rectangle, until a viewport is applied. Camera and rectangle
    // are both stored before the view transforms are set.
    p->m_uwRectWidth = static_cast<u16>(poDriver->m_pstPresentParameters->BackBufferWidth);
    p->m_uwRectHeight = static_cast<u16>(poDriver->m_pstPresentParameters->BackBufferHeight);
    REN_fn_vSetViewTransforms(nullptr, p);

    p->m_pstFrustum = REN_fn_pstCreateFrustum();
    if (p->m_pstFrustum) {
        // The frustum shares the camera's transform by pointer, so the two must be released
        // together. The view transforms are set before this point because the next call reads
        // m_mViewProjection.
        p->m_pstFrustum->m_pmCamera = s_pstDefaultCamera ? s_pstDefaultCamera->m_pstTransform : nullptr;
        REN_fn_vSetFrustumMatrix(&p->m_mViewProjection, p->m_pstFrustum);
    }
    p->m_pstFrustumAux = REN_fn_pstCreateFrustum();

    std::memset(&s_stDefaultEnvironment, 0, sizeof s_stDefaultEnvironment);
    WOR_g_stEffectsCalls.m_pfnInitEnvironment(&s_stDefaultEnvironment);
    // With high dynamic range all six colours get 100 in red, green and blue and 0 in the fourth
    // component. Otherwise they are derived from white by REN_fn_vSetEnvironmentColor.
    if (GDRV_g_bHighDynamicRange) {
        for (u32 i = 0; i < 6; ++i)
            for (u32 j = 0; j < 4; ++j)
                s_stDefaultEnvironment.m_aafColours[i][j] = j < 3 ? 100.0f : 0.0f;
    } else {
        REN_fn_vSetEnvironmentColor(0xFFFFFF, &s_stDefaultEnvironment);
    }
    p->m_pstViewport = nullptr;
    p->m_pstEnvironment = &s_stDefaultEnvironment;

    // Must come before the sampler setup and REN_fn_vCreateShadowTargets, which both depend on the
    // flags it sets.
    ConfigureShadows(p, poDriver);
    const u32 ulShadowStage = static_cast<u32>(GDRV_g_alSamplerMap[15]);
    // With hardware compare, linear filtering softens the shadow edge by blending comparison
    // results, and mip levels are switched off. Without it the filter comes from the driver's own
    // filter call.
    if (p->m_bShadowHardwareCompare) {
        poDriver->vSetSamplerState(ulShadowStage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        poDriver->vSetSamplerState(ulShadowStage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        poDriver->vSetSamplerState(ulShadowStage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    } else {
        poDriver->vSetSamplerFilter(5, ulShadowStage, 0);
    }
    p->m_fShadowBias0 = 0.00002f;
    p->m_fShadowBias1 = 0.0001f;
    REN_fn_vCreateShadowTargets(p);

    // Made whatever the shadow options are, and not rebuilt by REN_fn_vCreateShadowTargets, so it
    // keeps its size of 512 when the shadow resolution changes.
    if (TEX_st_RenderTarget* pst = NewTarget(kOffscreenSize, kOffscreenSize, kFormatR32F, kFormatD24S8, 0))
        p->m_pstTarget512 = &pst->m_stTexture;
    Trov::LogF(Trov::LogInfo,
               "kova: renderer state: targets: scene depth 512 x 512 %s, sun map %u x %u (%u splits), local maps "
               "%u, reflection %s\n",
               p->m_pstTarget512 && p->m_pstTarget512->m_pTexture ? "R32F" : "missing",
               p->m_pstShadowDepth ? p->m_pstShadowDepth->m_uwWidth : 0u,
               p->m_pstShadowDepth ? p->m_pstShadowDepth->m_uwHeight : 0u, p->m_ulShadowSplitCount,
               p->m_apstLocalShadowMap[0] ? u32(p->m_uwLocalShadowSize) : 0u,
               !p->m_pstReflectionTarget                                        ? "missing"
               : p->m_pstReflectionTarget->m_ucFormat == kFormatA16B16G16R16F ? "A16B16G16R16F"
                                                                                : "A16B16G16R16");

    REN_fn_vCreateDynamicBuffers(p);
    REN_fn_vShareDynamicBuffers(p);
    // Release has to pass the same state and the same two functions to take this registration
    // back.
    poDriver->vAddDeviceListener(p, &REN_fn_vOnDeviceRelease, &REN_fn_vOnDeviceRestore);

    for (u32 ulSampler : {8u, 9u}) {
        for (D3DSAMPLERSTATETYPE e : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
            poDriver->vSetSamplerState(ulSampler, e, D3DTADDRESS_CLAMP);
        poDriver->vSetSamplerFilter(3, ulSampler, 0);
        // Direct3D 9 reads this state as the bits of a float. An integer 0 has the same bits as
        // 0.0f, so no conversion is needed here.
        poDriver->vSetSamplerState(ulSampler, D3DSAMP_MIPMAPLODBIAS, 0);
        poDriver->vSetSamplerState(ulSampler, D3DSAMP_MAXMIPLEVEL, 0);
    }

    p->m_pstOcclusionPool = static_cast<REN_st_OcclusionPool*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_OcclusionPool)));
    if (p->m_pstOcclusionPool) {
        // The pool's lists have to start empty, because the allocation below appends to them.
        std::memset(static_cast<void*>(p->m_pstOcclusionPool), 0, sizeof(REN_st_OcclusionPool));
        REN_fn_vAllocOcclusionQueries(kQueries, p->m_pstOcclusionPool);
        REN_fn_vInitOcclusionPool(p->m_pstOcclusionPool);
    }
    REN_fn_vCreateOcclusionBox(&p->m_stOcclusionBox);

    p->m_pstScratchVisual = static_cast<GAO_st_Visual*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual)));
    if (p->m_pstScratchVisual) {
        std::memset(static_cast<void*>(p->m_pstScratchVisual), 0, sizeof(GAO_st_Visual));
        GAO_fn_vInitVisual(p->m_pstScratchVisual);
        // The same matrix, box and pointers as in REN_fn_vResetScratchVisual, but without its
        // light mask and flag changes. Those take effect once that function is called.
        SetIdentity(&p->m_mScratch);
        p->m_stScratchBox = {{-10000.0f, -10000.0f, -10000.0f}, {10000.0f, 10000.0f, 10000.0f}};
        p->m_pstScratchVisual->m_ulFlags &= ~GAO_C_ulVisualPositionPlacement;
        p->m_pstScratchVisual->m_pPlacement = &p->m_mScratch;
        p->m_pstScratchVisual->m_pstBox = &p->m_stScratchBox;
    }

    poDriver->vSetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // This overwrites the list headers without freeing anything, so it belongs only in creation,
    // before a list has been given storage.
    ForEachList(p, [](ENG_st_Array& a) { a = {}; });
    std::memset(REN_g_alViewSlotMisses, 0, sizeof REN_g_alViewSlotMisses);
    p->m_ucViewSlot = REN_C_ucNoViewSlot;

    REN_fn_vCreateBuiltinGraphMaterials(p);

    // The buffer is a global and is filled once.
    if (!REN_g_pstQuadIndexBuffer) {
        REN_g_pstQuadIndexBuffer = GDRV_fn_pstCreateManagedIndexBuffer16(poDriver, kQuadIndices);
        void* pData = nullptr;
        if (GDRV_fn_bLockBuffer(REN_g_pstQuadIndexBuffer, &pData, 0, 0, 0)) {
            auto* puw = static_cast<u16*>(pData);
            for (u32 q = 0; q < kQuadIndices / 6; ++q) {
                const u16 b = static_cast<u16>(4 * q);
                // The two triangles of a quad share the edge from corner 0 to corner 2. For q = 1
                // the base is 4 and the indices are 4, 5, 6, 7, 4, 6.
                const u16 auw[6] = {b, u16(b + 1), u16(b + 2), u16(b + 3), b, u16(b + 2)};
                std::memcpy(puw + 6 * q, auw, sizeof auw);
            }
            static_cast<IDirect3DIndexBuffer9*>(REN_g_pstQuadIndexBuffer->m_pBuffer)->Unlock();
        }
    }

    p->m_pstDustVolumes = nullptr;
    p->m_bDrawDustVolumes = 0;
    s_pEffectScratch = ENG_fn_pAlignedAlloc16(kEffectScratchBytes);
    s_pEffectSortBuffer = ENG_fn_pAlignedAlloc16(kEffectSortItems * kEffectSortItemBytes);
    WOR_g_stEffectsCalls.m_pfnAddParticleSettingsChanges(2);
    // The option values are copied, so a later option change does not reach the effects through
    // this code. A null result simply skips the copy.
    if (PAR_st_EffectQuality* pstQuality = WOR_g_stEffectsCalls.m_pfnGetEffectQuality()) {
        pstQuality->m_lParticleQuality = Option(ENG_eOption_ParticleEffectQuality);
        pstQuality->m_lParticleNumber = Option(ENG_eOption_ParticleEffectNumber);
        pstQuality->m_lShadowQuality = Option(ENG_eOption_ShadowBlurQuality);
    }
    std::memset(p->m_aulLightSlots, 0, sizeof p->m_aulLightSlots);
    p->m_stVisibleBox = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
    p->m_pstScreenMaterial = nullptr;
    p->m_bLightSwitchA = p->m_bLightSwitchB = 1;
    // Counts the entries that exist for the log; a lower number than usual points to graph
    // materials that could not be made.
    u32 ulGraphs = 0;
    for (const SHD_st_GraphMaterial* pst : p->m_apstGraphMaterial)
        ulGraphs += pst != nullptr;
    Trov::LogF(Trov::LogInfo, "kova: renderer state created: %u occlusion queries, %u graph materials\n",
               p->m_pstOcclusionPool ? p->m_pstOcclusionPool->m_stHandles.m_ulCount : 0u, ulGraphs);
    return p;
}

void REN_fn_vReleaseRendererState()
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    // The driver may already be gone. The steps that need it directly are guarded, and the rest of
    // the release still runs.
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (p->m_pstScreenMaterial)
        MAT_fn_lReleaseMaterial(p->m_pstScreenMaterial);
    p->m_pstScreenMaterial = nullptr;
    REN_fn_vReleaseCamera(s_pstDefaultCamera);
    s_pstDefaultCamera = nullptr;
    // The listener goes before the buffers and targets, so that a device reset cannot call back
    // into a state that is half taken apart.
    if (poDriver)
        poDriver->vRemoveDeviceListener(p, &REN_fn_vOnDeviceRelease, &REN_fn_vOnDeviceRestore);
    // The reverse of creation: sharing is undone first, then the buffers themselves are released.
    REN_fn_vUnshareDynamicBuffers(p);
    REN_fn_vReleaseDynamicBuffers(p);
    REN_fn_vReleaseBuiltinGraphMaterials(p);
    REN_fn_vReleaseSpecialBuffers(p);
    ForEachList(p, [](ENG_st_Array& a) { ENG_fn_vArrayFree(&a); });
    // The sort scratch is a global outside the record, so ForEachList does not reach it.
    ENG_fn_vArrayFree(&REN_g_stSortScratch);
    ReleaseTarget(p->m_pstReflectionTarget);
    for (TEX_st_Texture*& pst : p->m_apstLocalShadowMap)
        ReleaseTarget(pst);
    ReleaseTarget(p->m_pstShadowDepth);
    ReleaseTarget(p->m_pstTarget512);
    REN_fn_vFreeFrustum(p->m_pstFrustum);
    REN_fn_vFreeFrustum(p->m_pstFrustumAux);
    REN_fn_vFreeOcclusionBox(&p->m_stOcclusionBox);
    if (REN_st_OcclusionPool* pstPool = p->m_pstOcclusionPool) {
        // The pool's queries and arrays are freed first and the block that holds them after that,
        // as the function frees only the contents.
        REN_fn_vFreeOcclusionPool(pstPool);
        ENG_fn_vAlignedFree16(pstPool);
    }
    if (p->m_pstScratchVisual) {
        GAO_fn_vFreeVisual(p->m_pstScratchVisual);
        ENG_fn_vAlignedFree16(p->m_pstScratchVisual);
    }
    ENG_fn_vAlignedFree16(s_pEffectScratch);
    ENG_fn_vAlignedFree16(s_pEffectSortBuffer);
    s_pEffectScratch = s_pEffectSortBuffer = nullptr;
    GDRV_fn_vReleaseBuffer(REN_g_pstQuadIndexBuffer);
    REN_g_pstQuadIndexBuffer = nullptr;
    ENG_fn_vArrayFree(&s_stTemporaryBlocks);
    if (poDriver) {
        // The renderer was the queries' last user: the driver lets them go too.
        poDriver->vReleaseOcclusionQueries();
        poDriver->vResizeComArray(0);
    }
    // Members such as the frustum pointers are not cleared one by one because the whole block goes
    // here. The global is cleared right after, which makes a second release return at once.
    ENG_fn_vAlignedFree16(p);
    REN_g_pstRendererState = nullptr;
    Trov::LogF(Trov::LogInfo, "kova: renderer state released\n");
}

REN_st_RendererState* REN_fn_pstGetRendererState()
{
    // Null before creation and after release, so callers have to test it.
    return REN_g_pstRendererState;
}

void REN_fn_vReleaseSpecialBuffers(REN_st_RendererState* p)
{
    for (GDRV_st_Buffer*& pst : p->m_apstSpecialBuffers) {
        // Clearing each slot keeps a second call, or the release of the state, from dropping the
        // same buffer again.
        GDRV_fn_vReleaseBuffer(pst);
        pst = nullptr;
    }
}

// ---- environment colour ----

void REN_fn_vSetEnvironmentColor(u32 ulColour, ENV_st_Environment* pstEnvironment)
{
    f32 c[4];
    REN_fn_vUnpackColor(ulColour, c);
    // The first four colours are equal. The fifth is half as bright and the sixth 1.3 times as
    // bright, with the fourth component unchanged. A channel of 0.8 gives 0.4 and 1.04: the bright
    // colour is not clamped.
    for (u32 i = 0; i < 4; ++i)
        std::memcpy(pstEnvironment->m_aafColours[i], c, sizeof c);
    const f32 afHalf[4] = {0.5f * c[0], 0.5f * c[1], 0.5f * c[2], c[3]};
    const f32 afBright[4] = {1.3f * c[0], 1.3f * c[1], 1.3f * c[2], c[3]};
    std::memcpy(pstEnvironment->m_aafColours[4], afHalf, sizeof afHalf);
    std::memcpy(pstEnvironment->m_aafColours[5], afBright, sizeof afBright);
    WOR_g_stEffectsCalls.m_pfnGetLightingValues(pstEnvironment->m_aulLightingValues);
}

// ---- occlusion pool ----

void REN_fn_vAllocOcclusionQueries(u32 ulCount, REN_st_OcclusionPool* pstPool)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!pstPool || !poDriver)
        return;
    // Stops at the first query the driver cannot give and keeps those already made, so the pool
    // may be smaller than asked for.
    for (u32 i = 0; i < ulCount; ++i) {
        const u32 ulHandle = poDriver->lAllocOcclusionQuery();
        if (ulHandle == GDRV_C_ulNoQuery)
            break;
        // The free list holds positions in m_stHandles, not driver handles. The position is taken
        // before the push, while the count still equals the index the new handle will get.
        const u32 ulIndex = pstPool->m_stHandles.m_ulCount;
        if (!ENG_fn_pArrayPush(&pstPool->m_stHandles, sizeof(u32), &ulHandle)) {
            // A handle that could not be stored would be lost, so it goes straight back to the
            // driver.
            poDriver->vFreeOcclusionQuery(ulHandle);
            break;
        }
        ENG_fn_pArrayPush(&pstPool->m_stFree, sizeof(u32), &ulIndex);
    }
}

void REN_fn_vInitOcclusionPool(REN_st_OcclusionPool* pstPool)
{
    // Rebuilds the free list as 0, 1, 2 and so on for all handles, including any still in use.
    // Call it only while no query of the pool is in flight.
    pstPool->m_stFree.m_ulCount = 0;
    for (u32 i = 0; i < pstPool->m_stHandles.m_ulCount; ++i)
        ENG_fn_pArrayPush(&pstPool->m_stFree, sizeof(u32), &i);
}

void REN_fn_vFreeOcclusionPool(REN_st_OcclusionPool* pstPool)
{
    // Without a driver there is nobody to return the handles to, and only the arrays are freed.
    // The pool block stays the caller's to free.
    if (GDRV_cl_Driver* poDriver = GDRV_g_poDriver) {
        const u32* pul = ENG_fn_pArrayData<u32>(&pstPool->m_stHandles);
        for (u32 i = 0; i < pstPool->m_stHandles.m_ulCount; ++i)
            poDriver->vFreeOcclusionQuery(pul[i]);
    }
    ENG_fn_vArrayFree(&pstPool->m_stHandles);
    ENG_fn_vArrayFree(&pstPool->m_stFree);
}

// ---- applying viewports, lights and the clock ----

namespace {

// The rectangle goes to the top of the render-target stack (so a later pop
// and push keep it), to the device and to the state, with the camera.
void ApplyRectangle(u16 uwX, u16 uwY, u16 uwWidth, u16 uwHeight, REN_st_Camera* pCamera)
{
    // Without a device or with an empty target stack the driver part is skipped, but the state
    // still records the rectangle and camera.
    if (GDRV_cl_Driver* poDriver = GDRV_g_poDriver; poDriver && poDriver->m_pDevice && poDriver->m_ulTargetCount) {
        GDRV_st_TargetEntry& stTop = poDriver->m_astTargets[poDriver->m_ulTargetCount - 1];
        stTop.m_uwX = uwX;
        stTop.m_uwY = uwY;
        stTop.m_uwWidth = uwWidth;
        stTop.m_uwHeight = uwHeight;
        poDriver->vSetViewport(uwX, uwY, uwWidth, uwHeight);
    }
    if (REN_st_RendererState* p = REN_g_pstRendererState) {
        p->m_uwRectX = uwX;
        p->m_uwRectY = uwY;
        p->m_uwRectWidth = uwWidth;
        p->m_uwRectHeight = uwHeight;
        p->m_pstCamera = pCamera;
        // A missing camera counts as kind 0, the same value a camera with m_ucOrthographic at zero
        // gives.
        p->m_ulCameraKind = pCamera ? pCamera->m_ucOrthographic : 0;
    }
}

}  // namespace

void REN_fn_vApplyViewport(REN_st_Viewport* pViewport, REN_st_Camera* pCamera)
{
    // A null viewport leaves rectangle, camera and scale as they were. A null camera is accepted
    // and stored.
    if (!pViewport)
        return;
    u16 uwX, uwY, uwWidth, uwHeight;
    REN_fn_vGetViewportPixelRect(pViewport, &uwX, &uwY, &uwWidth, &uwHeight);
    ApplyRectangle(uwX, uwY, uwWidth, uwHeight, pCamera);
    if (REN_st_RendererState* p = REN_g_pstRendererState) {
        // The state keeps the pointer, not a copy, so the viewport must stay alive for as long as
        // it is the current one.
        p->m_pstViewport = pViewport;
        p->m_fProjectionScale = pViewport->m_fProjectionScale;
    }
}

void REN_fn_vApply512Viewport(REN_st_Camera* pCamera)
{
    // Unlike REN_fn_vApplyViewport this leaves m_pstViewport alone, so the state still names the
    // earlier viewport while the rectangle is 512 x 512. Without a camera the projection scale
    // becomes 0.
    ApplyRectangle(0, 0, kOffscreenSize, kOffscreenSize, pCamera);
    if (REN_st_RendererState* p = REN_g_pstRendererState) {
        // The size of one pixel at unit distance.
        p->m_fProjectionScale =
            pCamera ? std::tan(pCamera->m_fFieldOfView * 0.25f) / (kOffscreenSize * 0.5f) : 0.0f;
    }
}

void REN_fn_vAddCubeMapLight(LGT_st_Light* pLight)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p || !pLight)
        return;
    // Lights with this flag fill up to eight slots of the second group; the others compete for one
    // single slot. Once a group is full further lights are dropped, so the order of the calls
    // decides which ones stay. The counters are not reset here.
    if (pLight->m_uwFlags & LGT_C_uwKind4Search) {
        if (p->m_ucLightState2 < 8)
            p->m_aulLightSlots[REN_C_ulLightSlotGroup2 + p->m_ucLightState2++] = pLight;
    } else if (p->m_ucCubeSlot < 1) {
        p->m_aulLightSlots[p->m_ucCubeSlot++] = pLight;
    }
}

void REN_fn_vAdvanceRendererClock(bool bPaused)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    const ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    // A pause stops the frame time and with it the shader time, while the real time below keeps
    // running.
    p->m_fFrameTime = bPaused ? 0.0f : pClock->m_fGameFrameTime;
    p->m_fShaderTime += p->m_fFrameTime;
    p->m_fRealTime += pClock->m_fRealFrameTime;
    // The graph shaders' clock: the running time in whole seconds and the
    // 24ths of a second past the last one.
    const f64 dSeconds = std::floor(pClock->m_dTotalRealTime);
    p->m_stGraph.m_fClockSeconds = static_cast<f32>(dSeconds);
    // A total of 12.75 seconds gives 12 whole seconds and 0.75 * 24 = 18 frames. The limit keeps
    // the frame number within 0 to 23. Both values come from the real time, so a pause does not
    // stop them.
    p->m_stGraph.m_ulClockFrames = std::min<u32>(23, static_cast<u32>((pClock->m_dTotalRealTime - dSeconds) * 24.0));
}

void REN_fn_vCloseRendererState()
{
    // Calling this without a state is harmless, since the release returns when the global pointer
    // is null.
    REN_fn_vReleaseRendererState();
}
