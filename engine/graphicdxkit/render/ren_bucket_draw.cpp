// Drawing the entries of one display-list bucket: each entry gets back what
// the object path knew when it deferred the sub-mesh (light, element
// transform, palette, morph targets, fog, material pair, alpha) and is drawn
// layer by layer with the blending its material asks for. Also the depth
// pre-pass of buckets 7 and 8, the shell set-up and the outline mask.
#include "engine/graphicdxkit/render/ren_object_draw.h"

#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_buckets.h"
#include "engine/graphicdxkit/render/ren_draw_lights.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_text_mesh.h"
#include "engine/graphicdxkit/render/shw_shadow_maps.h"
#include "engine/graphicdxkit/shaders/mat_graph_setup.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_float_cast.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Bit of the renderer state's m_ulFlags for an entry lit by the sun. It excludes
// REN_C_ulStateLightPass: SetupEntryLight clears one whenever it sets the other, and clears both
// for an entry without a light.
constexpr u32 kSunLightPass = 0x20;
// Bound for a light's shadow slot before it indexes the local shadow maps and their matrices;
// slots 0 to 3 pass.
constexpr u32 kLocalShadowSlots = 4;
constexpr u32 kDepthFillMode = 4;
constexpr u32 kKey2ShellBits = REN_C_ulKey2ShellBits;
// Threshold for a base alpha byte divided by 255. 255 gives 1.0 and counts as opaque, while 254
// gives about 0.9961 and already counts as faded.
constexpr f32 kOpaqueAlphaByte = 0.9999f;
// The outline graph material (the renderer's eighth built-in one) and its
// registers: the inflation and the mask colour.
constexpr u32 kOutlineGraph = 7;
constexpr u32 kRegisterOutlineInflate = 117;
constexpr u32 kPixelOutlineColour = 2;
constexpr f32 kOutlineInflate = 0.003f;
// Bits cleared from key word 3 before kKey3Outline is or-ed in. The two masks share no bit and
// together cover the low six, so a word ending in 0x3F comes out ending in 0x0B.
constexpr u32 kKey3OutlineClear = 0x34;
constexpr u32 kKey3Outline = 0xB;
// The alpha-scale pixel register's entry in the driver's pixel table.
constexpr u32 kMapAlphaScale = 38;

// The driver takes sampler values as integers, so the float's bit pattern is passed on and not its
// rounded value: -2.0f goes in as 0xC0000000. The memcpy does this without breaking the aliasing
// rules. Without a driver nothing happens.
void SetSamplerFloat(u32 ulStage, D3DSAMPLERSTATETYPE eType, f32 f)
{
    u32 ul;
    std::memcpy(&ul, &f, sizeof ul);
    if (GDRV_cl_Driver* p = REN_fn_poDeviceDriver())
        p->vSetSamplerState(ulStage, eType, ul);
}

// The record, mesh and sub-mesh an entry names; false when the visual no
// longer has them.
struct EntryGeometry {
    // Borrowed pointers into the visual's geometry, filled by Resolve. They are to be used only
    // after it returned true, since a failed call may have written some of them.
    const GDRV_st_GeometryElement* m_pstRecord;
    const GDRV_st_Mesh* m_pstMesh;
    const GDRV_st_SubMesh* m_pstSubMesh;
};
// Follows visual, geometry, record, mesh and sub-mesh in turn, testing both the pointer and the
// index before each step. The entry holds plain indices, so a visual whose geometry changed since
// the entry was deferred is caught here by the counts. pstEntry itself must not be null.
bool Resolve(const REN_st_BucketEntry* pstEntry, EntryGeometry* pst)
{
    const GAO_st_Visual* pVisual = pstEntry->m_pstVisual;
    const GDRV_st_Geometry* pGeometry = pVisual ? pVisual->m_pGeometry : nullptr;
    if (!pGeometry || !pGeometry->m_astElements || pstEntry->m_ucElementLod >= pGeometry->m_ucRecordCount)
        return false;
    pst->m_pstRecord = &pGeometry->m_astElements[pstEntry->m_ucElementLod];
    pst->m_pstMesh = pst->m_pstRecord->m_pstMesh;
    if (!pst->m_pstMesh || !pst->m_pstMesh->m_astSubMeshes || pstEntry->m_ucSubMesh >= pst->m_pstMesh->m_ucSubMeshCount)
        return false;
    pst->m_pstSubMesh = &pst->m_pstMesh->m_astSubMeshes[pstEntry->m_ucSubMesh];
    return true;
}

// The visual's fog request, where the environment fogs.
bool FogOf(const REN_st_RendererState* p, const GAO_st_Visual* pVisual)
{
    return (pVisual->m_ulFlags & GAO_C_ulVisualFog) && p->m_pstEnvironment &&
           (p->m_pstEnvironment->m_ulFlags & ENV_C_ulFlagFog);
}

// Changes the key bit and the device state together, so the shader chosen from the key and the fog
// render state agree. Clearing matters as much as setting, because the previous entry may have
// left fog on.
void SetFog(REN_st_DrawContext* pst, bool bFog)
{
    pst->m_aulSeed[0] = (pst->m_aulSeed[0] & ~REN_C_ulKey0Fog) | (bFog ? REN_C_ulKey0Fog : 0);
    REN_fn_vSetDrawState(D3DRS_FOGENABLE, bFog ? TRUE : FALSE);
}

// Overwrites the whole seed, so no key bit of the previous entry survives. For the same reason it
// has to run before SetMeshKey, SetFog and the other steps that add bits to the seed.
void SetTemplateKey(REN_st_DrawContext* pst, const GAO_st_Visual* pVisual)
{
    std::memcpy(pst->m_aulSeed, pVisual->m_aulTemplateKey, sizeof pst->m_aulSeed);
    pst->m_ucLightCount = pVisual->m_ucLightCount;
}

// Replaces the compressed bit in both directions, so a plain mesh drawn after a compressed one
// does not inherit its vertex format.
void SetMeshKey(REN_st_DrawContext* pst, const GDRV_st_Mesh* pstMesh)
{
    u32& w2 = pst->m_aulSeed[2];
    w2 = (w2 & ~REN_C_ulKey2Compressed) | ((pstMesh->m_ulFlags & GDRV_C_ulMeshCompressed) ? REN_C_ulKey2Compressed : 0);
}

// Binds the mesh's whole buffers from offset 0; the part belonging to the entry is picked later by
// the start index and primitive count passed to the draw.
void BindMesh(const GDRV_st_Mesh* pstMesh)
{
    GDRV_cl_Driver* p = REN_fn_poDeviceDriver();
    if (!p)
        return;
    p->vSetStreamSource(0, pstMesh->m_pstVertexBuffer, 0, pstMesh->m_ucStride);
    p->vSetIndices(pstMesh->m_pstIndexBuffer);
}

// Ignores the pair's second material and weight, which is enough for a pass that writes depth
// alone. The result can still be null when there is no default material, so the caller tests it.
MAT_st_Material* FirstMaterial(const REN_st_RendererState* p, const EntryGeometry& stGeometry)
{
    REN_st_MaterialPair stPair;
    REN_fn_lGetMaterialPair(stGeometry.m_pstRecord, &stPair, stGeometry.m_pstSubMesh->m_ucMaterial);
    return stPair.m_pstFirst ? stPair.m_pstFirst : p->m_apstDefaultMaterial[0];
}

// Reads the object alpha currently in the renderer state, not the entry's own, so the answer
// depends on when it is called.
bool AlphaTestedOpaque(const MAT_st_Material* pstMaterial, const REN_st_RendererState* p)
{
    return (pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth) && p->m_fObjectAlpha >= 1.0f;
}

// 65025 is 255 * 255, so a product of two alpha bytes maps to the range 0 to 1: 255 * 255 gives
// 1.0 and 128 * 255 = 32640 gives about 0.502.
f32 ColourOf(const GAO_st_Visual* pVisual)
{
    return pVisual->m_uwFadedAlpha / 65025.0f;
}

// Points straight into the bucket's array without a bounds check. The pointer goes stale once the
// array's storage moves, so it must be fetched again after a call that could cause that.
REN_st_BucketEntry* EntryAt(REN_st_RendererState* p, u32 ulBucket, u32 i)
{
    return &ENG_fn_pArrayData<REN_st_BucketEntry>(&p->m_aBuckets[ulBucket])[i];
}

// The light of an entry, set up once for a run of entries under the same
// light. False when the entry cannot be drawn (a shadow light without map).
bool SetupEntryLight(REN_st_RendererState* p, LGT_st_Light* pLight, LGT_st_Light** ppLastSetUp)
{
    // An entry without a light clears both pass bits and the chosen light but leaves *ppLastSetUp
    // alone. In a run of light A, no light, light A, the third entry therefore reuses the shadow
    // set-up of the first.
    if (!pLight) {
        p->m_ulFlags &= ~(REN_C_ulStateLightPass | kSunLightPass);
        p->m_apstChosenLights[0] = nullptr;
        p->m_pstShadowLight = nullptr;
        p->m_ucLightCount = 0;
        return true;
    }
    // These fields are written before the shadow slot is checked, so a false return leaves them
    // changed. The bucket's saved values put them right at the end.
    p->m_apstChosenLights[0] = pLight;
    p->m_pstShadowLight = pLight;
    p->m_ucLightCount = 1;
    if (pLight->m_uwFlags & LGT_C_uwSun) {
        p->m_ulFlags = (p->m_ulFlags | kSunLightPass) & ~REN_C_ulStateLightPass;
        // Binding is skipped while the same light carries on from entry to entry, which is why the
        // last one bound is kept outside this function.
        if (pLight != *ppLastSetUp) {
            p->m_bShadowHardwareCompare = 0;
            REN_fn_vBindSunShadowSetUp(p);
            *ppLastSetUp = pLight;
        }
        return true;
    }
    p->m_ulFlags = (p->m_ulFlags | REN_C_ulStateLightPass) & ~kSunLightPass;
    // The slot is checked only when the light changes. A light that fails the check is not
    // recorded as set up, so the next entry under it is checked and refused again.
    if (pLight != *ppLastSetUp) {
        const u8 ucSlot = pLight->m_ucShadowSlot;
        if (ucSlot == LGT_C_ucNoShadowSlot || ucSlot >= kLocalShadowSlots)
            return false;
        REN_fn_vBindLightShadowSetUp(p, p->m_apstLocalShadowMap[ucSlot], &p->m_amLocalShadowTexT[ucSlot]);
        *ppLastSetUp = pLight;
    }
    return true;
}

// The blend pair of a graph-drawn layer; false when the layer is not drawn
// (a 0x20 material in the screen sub-pass).
bool SetGraphLayerBlend(const MAT_st_Material* pstMaterial, bool bPairOrShadow, bool bForced)
{
    // The order of the tests is the priority. Additive blending for pairs and light passes
    // overrides the material's wishes, and standard blending for forced or unblended materials
    // comes before the special modes. A material with several blend bits thus gets the first
    // match.
    const u8 f = pstMaterial->m_ucFlags;
    if (bPairOrShadow)
        REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    else if ((f & MAT_C_ucBlendStandard) || bForced || !(f & MAT_C_ucBlended))
        REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    else if (f & MAT_C_ucOneSrcAlpha) {
        // Returns before touching the blend states. The caller must then take back what it had
        // pushed for this layer.
        if (REN_g_bSubPass)
            return false;
        REN_fn_vSetBlendPair(D3DBLEND_ONE, D3DBLEND_SRCALPHA);
    } else if (pstMaterial->m_ulFlags & MAT_C_ulInvDestColour)
        REN_fn_vSetBlendPair(REN_C_ulBlendInvDestColor, D3DBLEND_ONE);
    else if (f & MAT_C_ucBlendAdd)
        REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    else if (pstMaterial->m_ulFlags & MAT_C_ulAdditive)
        REN_fn_poDeviceDriver()->vSetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE);
    else
        REN_fn_poDeviceDriver()->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    return true;
}

// The shadow maps take a local map's rows as the matrix's floats.
void BindLightShadowMap(REN_st_RendererState* p, TEX_st_Texture* pstMap, const MTH_st_Matrix* pstRows)
{
    // A null matrix is handed on as a null row pointer; otherwise the address of the first element
    // stands for the contiguous floats.
    SHW_fn_vBindLightShadowMap(p, pstMap, pstRows ? &pstRows->m[0][0] : nullptr);
}

// The calls through which the bucket code binds shadow maps. They start as the real shadow-map
// functions and can be exchanged as a set.
REN_st_ShadowSetUps s_stShadowSetUps = {&SHW_fn_vBindSunShadowMap, &BindLightShadowMap};

}  // namespace

// ---- the shadow set-ups of bucket entries ----

void REN_fn_vSetShadowSetUps(const REN_st_ShadowSetUps* pstCalls)
{
    // The struct is copied, so the caller's need not outlive the call. Null brings the defaults
    // back; a set with a null member switches that one binding off while the entries are still
    // drawn.
    s_stShadowSetUps = pstCalls ? *pstCalls : REN_st_ShadowSetUps{&SHW_fn_vBindSunShadowMap, &BindLightShadowMap};
}

void REN_fn_vBindSunShadowSetUp(REN_st_RendererState* pstState)
{
    if (s_stShadowSetUps.m_pfnBindSun)
        s_stShadowSetUps.m_pfnBindSun(pstState);
}

void REN_fn_vBindLightShadowSetUp(REN_st_RendererState* pstState, TEX_st_Texture* pstMap, const MTH_st_Matrix* pstRows)
{
    if (s_stShadowSetUps.m_pfnBindLight)
        s_stShadowSetUps.m_pfnBindLight(pstState, pstMap, pstRows);
}

// ---- shells ----

s32 REN_fn_lBeginShellPasses(GAO_st_Visual* pVisual, MAT_st_Material* pstMaterial)
{
    // Without a shell setting the answer is still 2, the same minimum that the count below is held
    // to, and the shared shell values stay untouched.
    if (!pVisual || !pstMaterial || pstMaterial->m_ucSetting == 0)
        return 2;
    GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | GAO_C_ulVisual200);
    const u32 ulShells = pstMaterial->m_ucSetting;
    MAT_g_stShell.m_fInverseCount = 1.0f / static_cast<f32>(ulShells);
    f32 t = 0.0f;
    f32 fBias = 0.0f;
    // The mip bias changes from 0 only if the graph's LOD selection returned 0. It then grows more
    // negative as t falls below 1: t = 1 gives 0, t = 0 gives -2 and t = 0.5 gives -1.
    if (const SHD_st_GraphMaterial* pstGraph = MAT_fn_pstGetGraphMaterial(pstMaterial);
        pstGraph && SHD_fn_lSelectGraphLod(pstGraph, pVisual, &t) == 0)
        fBias = (1.0f - t) * -2.0f;
    SetSamplerFloat(0, D3DSAMP_MIPMAPLODBIAS, fBias);
    // The end of the range over which shells are thinned out: at t equal to d or below, the full
    // number is drawn.
    const f32 d = pstMaterial->m_fSecondSetting * -2.0f;
    s32 lCount;
    // Past the first two tests d < t < 0 holds, so the division has a non-zero divisor and t / d
    // lies between 0 and 1. With 16 shells, d = -4 and t = -1 the count is 16 * -1 / -4 = 4; at t
    // = -4 it is 16, and from t = 0 upwards it is 2.
    if (d >= t)
        lCount = static_cast<s32>(ulShells);
    else if (t >= 0.0f)
        lCount = 2;
    else
        lCount = Trov::FloatToInt<s32>(static_cast<f32>(ulShells) * t / d, 0);
    // Small fractions would otherwise give 0 or 1, and so would a material whose setting is a
    // single shell.
    if (lCount < 2)
        lCount = 2;
    const f32 fHeight = pstMaterial->m_fSetting;
    // Places the start at the height of the outermost shell drawn, spaced by the full number of
    // shells and not the reduced one. With height 0.8, 16 shells and 4 drawn it is 3 * 0.8 / 16 +
    // 0.005 = 0.155.
    MAT_g_stShell.m_fOffset = (lCount - 1) * fHeight * MAT_g_stShell.m_fInverseCount + 0.005f;
    MAT_g_stShell.m_fStep = fHeight / static_cast<f32>(ulShells);
    // A height of zero gives an inverse of 0 instead of dividing by zero.
    MAT_g_stShell.m_fInverseHeight = fHeight != 0.0f ? 1.0f / fHeight : 0.0f;
    return lCount;
}

// ---- the depth pre-pass of one entry ----

void REN_fn_vDrawEntryDepthOnly(REN_st_RendererState* p, const REN_st_BucketEntry* pstEntry,
                                REN_st_DrawContext* pstRequest)
{
    EntryGeometry stGeometry;
    // Nothing has been pushed or changed yet, so an entry that no longer resolves leaves the
    // device as it was.
    if (!p || !pstEntry || !pstRequest || !REN_fn_poDeviceDriver() || !Resolve(pstEntry, &stGeometry))
        return;
    GAO_st_Visual* pVisual = pstEntry->m_pstVisual;
    REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, FALSE);
    REN_fn_vSetDrawState(D3DRS_ZENABLE, TRUE);
    MAT_st_Material* pstMaterial = FirstMaterial(p, stGeometry);
    // Leaves before the blend states are pushed, which keeps their stacks balanced.
    if (!pstMaterial || !pstMaterial->m_pstLayers || !pstMaterial->m_ucLayerCount)
        return;
    const bool bGraph = REN_fn_bDrawsThroughGraph(pstMaterial);

    // The seed is rebuilt from the visual first; the mesh, morph and depth-only bits are laid over
    // it afterwards and would be lost in the opposite order.
    SetTemplateKey(pstRequest, pVisual);
    SetMeshKey(pstRequest, stGeometry.m_pstMesh);
    REN_fn_vSetDrawAlpha(p, pstEntry->m_fAlpha);
    REN_fn_vBindMorphOrConstant(p, pVisual, pstRequest, pstEntry->m_ucMorphSet, bGraph);
    // Depth needs no lighting, so the light count goes to zero both in the renderer state and in
    // the request, after the template key had filled in the visual's own count.
    p->m_ucLightCount = 0;
    pstRequest->m_aulSeed[0] |= REN_C_ulKey0DepthOnly;
    pstRequest->m_ucLightCount = 0;
    pstRequest->m_ppstLights = nullptr;
    REN_fn_vSetObjectTransform(pVisual, pstEntry->m_ucElement, p);
    REN_fn_vSetElementPalette(pstRequest, pVisual, stGeometry.m_pstSubMesh, pstEntry->m_ucElement, false);
    BindMesh(stGeometry.m_pstMesh);

    REN_fn_vPushDrawState(D3DRS_BLENDOP);
    REN_fn_vPushDrawState(D3DRS_SRCBLEND);
    REN_fn_vPushDrawState(D3DRS_DESTBLEND);
    bool bOk;
    if (bGraph) {
        const f32 fColour = ColourOf(pVisual);
        u32& w2 = pstRequest->m_aulSeed[2];
        // The alpha scale must be decided here as well as in the colour pass, so that the cut-out
        // shape reaches depth. A reference of 128 is uploaded as about 0.502 together with the
        // visual's colour factor.
        if (pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth) {
            REN_fn_vUploadAlphaScale(REN_fn_ulMaterialAlphaRef(pstMaterial) / 255.0f, fColour);
            w2 |= REN_C_ulKey2AlphaScale;
        } else if (!(pstMaterial->m_ucFlags & MAT_C_ucBlended) && fColour < 1.0f) {
            // An unblended material on a faded visual has no reference to respect, so the first
            // value is 0 and the second carries the fade.
            REN_fn_vUploadAlphaScale(0.0f, fColour);
            w2 |= REN_C_ulKey2AlphaScale;
        } else {
            // Cleared explicitly so that the key does not ask for a scale that was not uploaded
            // for this material.
            w2 &= ~REN_C_ulKey2AlphaScale;
        }
        bOk = REN_fn_bSetupObjectLayer(0, pstMaterial, pVisual, pstRequest, p, pstEntry->m_fTime, nullptr);
    } else {
        REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        bOk = REN_fn_lSetupStandardLayer(0, pstMaterial, pVisual, pstRequest, pstEntry->m_fTime) != 0;
    }
    if (bOk) {
        REN_fn_vSetVertexDeclaration(pstRequest, pVisual, stGeometry.m_pstMesh);
        // Colour writes are masked off just around the draw and restored from the stack, so the
        // pass leaves depth and no picture.
        REN_fn_vPushDrawState(D3DRS_COLORWRITEENABLE);
        REN_fn_vSetDrawState(D3DRS_COLORWRITEENABLE, 0);
        REN_fn_vSetDrawState(D3DRS_ZWRITEENABLE, TRUE);
        REN_fn_vSetDrawState(D3DRS_ZENABLE, TRUE);
        REN_fn_vDrawMeshRange(stGeometry.m_pstMesh, stGeometry.m_pstSubMesh, pVisual, pstEntry->m_ulStartIndex,
                              pstEntry->m_uwPrimitiveCount);
        REN_fn_vPopDrawState(D3DRS_COLORWRITEENABLE);
    }
    // Runs whether or not the layer set-up succeeded, since the three pushes were made before it
    // was known. Each state has its own stack, so the order among them does not matter.
    REN_fn_vPopDrawState(D3DRS_DESTBLEND);
    REN_fn_vPopDrawState(D3DRS_SRCBLEND);
    REN_fn_vPopDrawState(D3DRS_BLENDOP);
    REN_fn_vSetDrawState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
}

// ---- one bucket ----

namespace {

// What the steps of a bucket's draw share: the bucket, the lights and
// flags it brings back at its end, the request its entries draw with and
// what the previous entries left (the light set up, the visual pre-passed,
// the alpha test on).
struct BucketDraw {
    // The first three members are given when the struct is created; the rest start from their
    // defaults and are filled as the steps run.
    REN_st_RendererState* p;
    u32 ulBucket;
    GDRV_cl_Driver* poDriver;
    LGT_st_Light* pSavedShadowLight = nullptr;
    LGT_st_Light* pSavedFirst = nullptr;
    u8 ucSavedCount = 0;
    u32 ulSavedFlags = 0;
    REN_st_DrawContext st = {};
    // Saves repeated shadow bindings. It starts null, so the first lit entry of a bucket binds its
    // light even if an earlier bucket had used the same one.
    LGT_st_Light* pLastSetUp = nullptr;
    const GAO_st_Visual* pLastPrepassed = nullptr;
    bool bPrepass = false;
    bool bTracker = false;
};

// One entry's draw: its geometry, material (or pair), blending, shells and
// alpha.
struct EntryDraw {
    // Position in the bucket, kept beside the pointer so that the entry can be found again if the
    // array's storage changes.
    u32 i;
    REN_st_BucketEntry* pstEntry;
    GAO_st_Visual* pVisual;
    EntryGeometry stGeometry = {};
    bool bStencil = false;
    REN_st_MaterialPair stPair = {};
    // The kind of pair: 1 draws the second material alone, 2 draws the first and then the second
    // with weighted alphas, and other values draw the first alone.
    s32 lPair = 0;
    MAT_st_Material* pstMaterial = nullptr;
    u32 ulMaterialPasses = 1;
    bool bForced = false;
    s32 lOuterPasses = 1;
    bool bGraphFirst = false;
    bool bShells = false;
    // The entry's alpha before weighting. It is kept apart because the draw alpha is set anew for
    // each material of a pair.
    f32 fBaseAlpha = 0.0f;
    bool bPairOrShadow = false;
    f32 fColour = 0.0f;
};

// 2. Blending over what is drawn, without writing depth.
void BlendOverWhatIsDrawn(BucketDraw& b)
{
    // This push is matched by the pop in RestoreLightsAndEmpty, so the two functions must be
    // called as a pair. The other states set here are not saved and stay changed after the bucket.
    REN_fn_vPushDrawState(D3DRS_ALPHATESTENABLE);
    REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, FALSE);
    REN_fn_vSetDrawState(D3DRS_ZWRITEENABLE, FALSE);
    REN_fn_vSetDrawState(D3DRS_ALPHABLENDENABLE, TRUE);
    REN_fn_vSetDrawState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    // Light passes add their contribution to what is already there; other passes cover it
    // according to alpha. The flag is read before the entries begin to change it.
    REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA,
                         (b.p->m_ulFlags & REN_C_ulStateLightPass) ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
}

// 3-4. The bucket sorted; the lights and flags its entries change kept.
void SortAndKeepLights(BucketDraw& b)
{
    REN_st_RendererState* p = b.p;
    REN_fn_vSortBucket(p, b.ulBucket);
    // Must come before the first entry, because SetupEntryLight overwrites these fields. Of the
    // flags just the two light bits are kept, so changes to other flags during the draw survive
    // the restore.
    b.pSavedShadowLight = p->m_pstShadowLight;
    b.pSavedFirst = p->m_apstChosenLights[0];
    b.ucSavedCount = p->m_ucLightCount;
    b.ulSavedFlags = p->m_ulFlags & (REN_C_ulStateLightPass | kSunLightPass);
    b.bPrepass = b.ulBucket == REN_C_ulBucketPrepassOpaque || b.ulBucket == REN_C_ulBucketPrepassBlended;
}

// 5.1-5.3 The entry's light set up, its geometry found and the visual lit
// by the context's light; false to pass the entry over.
bool FindEntry(BucketDraw& b, EntryDraw& e)
{
    // The light goes into the renderer state first because the visibility test after it is given
    // that state. A refused entry is skipped before stencil marks are set, so nothing has to be
    // undone.
    if (!SetupEntryLight(b.p, e.pstEntry->m_pstLight, &b.pLastSetUp))
        return false;
    return Resolve(e.pstEntry, &e.stGeometry) && REN_fn_bVisualLitByContextLight(b.p, e.pVisual);
}

// 5.4 The depth pre-pass, once per object of the bucket.
void PrepassDepth(BucketDraw& b, EntryDraw& e)
{
    // Remembers just the last visual. If entries of A, B and A follow each other, the first A
    // fills depth for both of its entries, B follows, and the last A is filled once more.
    if (!b.bPrepass || e.pVisual == b.pLastPrepassed)
        return;
    b.pLastPrepassed = e.pVisual;
    // Looks through the rest of the bucket, not just the neighbours, so that the depth of the
    // whole object is in place before its first sub-mesh is blended. This keeps its own back parts
    // from showing through.
    for (u32 j = e.i; j < b.p->m_aBuckets[b.ulBucket].m_ulCount; ++j) {
        const REN_st_BucketEntry* pstOther = EntryAt(b.p, b.ulBucket, j);
        if (pstOther->m_pstVisual == e.pVisual && REN_fn_bVisualLitByContextLight(b.p, e.pVisual))
            REN_fn_vDrawEntryDepthOnly(b.p, pstOther, &b.st);
    }
}

// 5.5-5.7 No alpha test, the stencil marks, the depth test.
void MarkEntry(EntryDraw& e)
{
    // Comes after the depth pre-pass, which sets some of the same states and would otherwise undo
    // this.
    REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, FALSE);
    e.bStencil = REN_fn_bSetObjectStencil(e.pVisual);
    REN_fn_vSetDrawState(D3DRS_ZENABLE, TRUE);
}

// 5.8 The material pair; false (the marks cleared) without a material to
// draw with.
bool ChooseMaterialPair(EntryDraw& e)
{
    // The pair kind and weight are kept for DrawEntryPasses. A pair of kind 2 without a second
    // material is drawn in one pass, still with the first one's weighted alpha.
    e.lPair = REN_fn_lGetMaterialPair(e.stGeometry.m_pstRecord, &e.stPair, e.stGeometry.m_pstSubMesh->m_ucMaterial);
    e.pstMaterial = e.lPair == 1 ? e.stPair.m_pstSecond : e.stPair.m_pstFirst;
    e.ulMaterialPasses = e.lPair == 2 && e.stPair.m_pstSecond ? 2 : 1;
    if (e.pstMaterial && e.pstMaterial->m_pstLayers)
        return true;
    // The caller leaves at once on false and does not reach EndEntry, so the marks are cleared
    // here.
    if (e.bStencil)
        REN_fn_vClearObjectStencil();
    return false;
}

// 5.9 Forced blending.
void DecideForcedBlending(EntryDraw& e)
{
    // A negative alpha carries the request for forced blending in its sign. -0.6 becomes 0.6 with
    // bForced set, and the positive value is written back to the bucket so that later steps can
    // use it as a plain alpha.
    if (e.pstEntry->m_fAlpha < 0.0f) {
        e.pstEntry->m_fAlpha = std::fabs(e.pstEntry->m_fAlpha);
        e.bForced = true;
        return;
    }
    const u8 ucFlags = e.pstMaterial->m_ucFlags;
    // Otherwise forcing applies to unblended materials, or blended ones that ask for it, on a
    // visual that is not fully opaque. A base alpha of 254 is enough to trigger it and 255 is not.
    e.bForced = (!(ucFlags & MAT_C_ucBlended) || (ucFlags & MAT_C_ucForceBlend)) &&
                e.pVisual->m_ucBaseAlpha / 255.0f < kOpaqueAlphaByte;
}

// 5.10 Shells.
void PrepareEntryShells(EntryDraw& e)
{
    MAT_st_Material* pstMaterial = e.pstMaterial;
    e.bGraphFirst = REN_fn_bDrawsThroughGraph(pstMaterial);
    // Shells need a graph material with a non-zero shell number, the second setting's flag present
    // and the first setting's flag absent. Other entries keep the single outer pass.
    e.bShells = e.bGraphFirst && pstMaterial->m_ucSetting && (pstMaterial->m_ulFlags & MAT_C_ulSecondSetting) &&
                !(pstMaterial->m_ulFlags & MAT_C_ulSetting);
    if (e.bShells) {
        // Has to come before the upload of the shell vector. It also supplies the number of outer
        // passes.
        e.lOuterPasses = REN_fn_lPrepareShellPasses(e.pVisual, pstMaterial);
        REN_fn_vUploadShellVector();
    }
}

// 5.11 A faded visual fills its depth first, once a frame.
void FillFadedVisualsDepth(BucketDraw& b, EntryDraw& e)
{
    // Concerns visuals that ask for a depth fill or have a base alpha below 255. The draw flag set
    // below prevents a second fill by other entries of the same visual.
    GAO_st_Visual* pVisual = e.pVisual;
    if (!((pVisual->m_ulFlags & GAO_C_ulVisualDepthFill) || pVisual->m_ucBaseAlpha != 255) ||
        (pVisual->m_uwDrawFlags & GAO_C_uwDrawDepthFilled))
        return;
    // Depth writing is off for the bucket and colour writing is on, so both are swapped for the
    // fill and restored from their stacks.
    REN_fn_vPushDrawState(D3DRS_ZWRITEENABLE);
    REN_fn_vPushDrawState(D3DRS_COLORWRITEENABLE);
    REN_fn_vSetDrawState(D3DRS_ZWRITEENABLE, TRUE);
    REN_fn_vSetDrawState(D3DRS_COLORWRITEENABLE, 0);
    if (b.bTracker) {
        REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, FALSE);
        b.bTracker = false;
    }
    REN_g_stScenePassCalls.m_pfnDrawVisualDepth(b.p, pVisual, kDepthFillMode);
    pVisual->m_uwDrawFlags |= GAO_C_uwDrawDepthFilled;
    REN_fn_vPopDrawState(D3DRS_COLORWRITEENABLE);
    REN_fn_vPopDrawState(D3DRS_ZWRITEENABLE);
    // The depth pass may have read the bucket's storage anew.
    e.pstEntry = EntryAt(b.p, b.ulBucket, e.i);
}

// 5.12-5.15 The key of the entry.
void SetEntryKey(BucketDraw& b, EntryDraw& e)
{
    // Also wipes the depth-only bit that the pre-pass may have left in the shared request, so it
    // must stay ahead of the steps that adjust single bits.
    SetTemplateKey(&b.st, e.pVisual);
    if (AlphaTestedOpaque(e.pstMaterial, b.p)) {
        b.bTracker = true;
    } else if (b.bTracker) {
        REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, FALSE);
        b.bTracker = false;
    }
    SetMeshKey(&b.st, e.stGeometry.m_pstMesh);
    SetFog(&b.st, FogOf(b.p, e.pVisual));
}

// 5.16-5.18 The alpha, the morph targets or their constant, the lights.
void SetAlphaMorphAndLights(BucketDraw& b, EntryDraw& e)
{
    // Comes after forced blending has made the alpha positive and after the entry pointer was
    // refreshed. The morph step writes to the request, so it must also follow the template key.
    REN_fn_vSetDrawAlpha(b.p, e.pstEntry->m_fAlpha);
    REN_fn_vBindMorphOrConstant(b.p, e.pVisual, &b.st, e.pstEntry->m_ucMorphSet, e.bGraphFirst);
    REN_fn_vSelectDrawLights(&b.st, b.p, e.pVisual);
}

// 5.19 A switched-off shadow light draws nothing.
bool ShadowLightSwitchedOff(const BucketDraw& b)
{
    // Concerns just the local light pass. An entry in the sun's pass or without a light is not
    // stopped here.
    const REN_st_RendererState* p = b.p;
    return (p->m_ulFlags & REN_C_ulStateLightPass) && p->m_pstShadowLight &&
           (p->m_pstShadowLight->m_uwFlags & LGT_C_uwSwitchedOff);
}

// 5.20-5.22 The transform, the element's palette, the mesh's streams.
void PlaceAndBindMesh(BucketDraw& b, EntryDraw& e)
{
    REN_fn_vSetObjectTransform(e.pVisual, e.pstEntry->m_ucElement, b.p);
    REN_fn_vSetElementPalette(&b.st, e.pVisual, e.stGeometry.m_pstSubMesh, e.pstEntry->m_ucElement, true);
    BindMesh(e.stGeometry.m_pstMesh);
}

// 5.23 The alpha the pair's weights divide, additive drawing and the
// visual's colour.
void ReadAlphaAndColour(const BucketDraw& b, EntryDraw& e)
{
    e.fBaseAlpha = e.pstEntry->m_fAlpha;
    // Both cases sum contributions, which is why they share one flag that later selects additive
    // blending.
    e.bPairOrShadow = e.lPair == 2 || (b.p->m_ulFlags & REN_C_ulStateLightPass);
    e.fColour = ColourOf(e.pVisual);
}

// A graph layer's alpha scale: a shell pass's by its halved reference
// (the innermost alpha-tested as the material asks), the alternative
// depth's, a faded opaque's; the time it sets up with.
f32 SetGraphLayerAlphaScale(BucketDraw& b, EntryDraw& e, s32 j, MAT_st_Material* pstDrawn)
{
    // Works on the shared request's key, so each branch sets or clears the alpha-scale bit
    // explicitly; otherwise the choice made for the previous layer would carry over.
    u32* w = b.st.m_aulSeed;
    if (e.bShells) {
        w[2] &= ~kKey2ShellBits;
        // Lowers the offset before the layer is set up, so successive passes move inwards. With
        // height 0.8 and an inverse count of 1/16 it drops by 0.05 each time.
        MAT_g_stShell.m_fOffset -= pstDrawn->m_fSetting * MAT_g_stShell.m_fInverseCount;
        u32 ulRef;
        // The reference rises with the shell's index, so outer shells keep fewer texels and
        // strands grow thinner. With 16 shells and j = 8 it is 8 * 255 / 17 = 120, halved to 60;
        // at full colour about 0.235 is uploaded.
        if (j > 0) {
            ulRef = static_cast<u32>(static_cast<s32>(static_cast<u32>(j) * 255 / (pstDrawn->m_ucSetting + 1u)) >> 1);
        } else {
            // The innermost pass gets a fixed small offset instead of the running one, which lifts
            // it just off the surface and ends the series at a known place.
            MAT_g_stShell.m_fOffset = 0.0001f;
            ulRef = 0;
            if (AlphaTestedOpaque(pstDrawn, b.p)) {
                REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, TRUE);
                ulRef = REN_fn_ulMaterialAlphaRef(pstDrawn);
            }
        }
        w[2] |= REN_C_ulKey2AlphaScale;
        // The reference is multiplied by the visual's colour, so the threshold sinks along with
        // the fading alpha and a fading coat does not lose its strands.
        REN_fn_vUploadAlphaScale(e.fColour * ulRef / 255.0f, e.fColour * e.fColour);
        // Shell passes run on the state's draw time, whereas other layers use the time stored with
        // the entry.
        return b.p->m_fDrawTime;
    }
    if (pstDrawn->m_ucFlags & MAT_C_ucAlternativeDepth) {
        REN_fn_vUploadAlphaScale(REN_fn_ulMaterialAlphaRef(pstDrawn) / 255.0f, e.pstEntry->m_fAlpha);
        w[2] |= REN_C_ulKey2AlphaScale;
    } else if (!(pstDrawn->m_ucFlags & MAT_C_ucBlended) && e.fColour < 1.0f) {
        REN_fn_vUploadAlphaScale(0.0f, e.fColour);
        w[2] |= REN_C_ulKey2AlphaScale;
    } else {
        w[2] &= ~REN_C_ulKey2AlphaScale;
    }
    return e.pstEntry->m_fTime;
}

// One layer of a material in a pass: its set-up and blending between the
// blend states it pushes and pops, then its draw.
void DrawEntryLayer(BucketDraw& b, EntryDraw& e, s32 j, MAT_st_Material* pstDrawn, bool bGraph, u32 l)
{
    // The three pushes are matched either by the pops at the end or, for a layer that is not
    // drawn, by lowering the stack counts by hand.
    REN_st_RendererState* p = b.p;
    REN_fn_vPushDrawState(D3DRS_BLENDOP);
    REN_fn_vPushDrawState(D3DRS_SRCBLEND);
    REN_fn_vPushDrawState(D3DRS_DESTBLEND);
    bool bOk;
    bool bLayer = true;
    if (bGraph) {
        const f32 fTime = SetGraphLayerAlphaScale(b, e, j, pstDrawn);
        // The blend pair is chosen after the set-up so that it has the last word over the states
        // the set-up leaves.
        bOk = REN_fn_bSetupObjectLayer(l, pstDrawn, e.pVisual, &b.st, p, fTime, nullptr);
        bLayer = SetGraphLayerBlend(pstDrawn, e.bPairOrShadow, e.bForced);
    } else {
        REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        bOk = REN_fn_lSetupStandardLayer(l, pstDrawn, e.pVisual, &b.st, e.pstEntry->m_fTime) != 0;
        // Replaces the standard pair after the set-up, for the same reason: a weighted or lit
        // layer must be added, not laid over.
        if (e.bPairOrShadow)
            REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    }
    // Lowering the counts forgets the pushed values while the device keeps its present blending.
    // The count is tested first so that an empty stack does not wrap around below zero.
    if (!bLayer) {
        // Dropped without re-applying what was pushed.
        for (u32 ulState : {u32(D3DRS_DESTBLEND), u32(D3DRS_SRCBLEND), u32(D3DRS_BLENDOP)})
            if (b.poDriver->m_astStateStacks[ulState].m_ulCount)
                --b.poDriver->m_astStateStacks[ulState].m_ulCount;
        REN_fn_vClearObjectStencil();
        return;
    }
    REN_fn_vSetDrawState(D3DRS_ALPHABLENDENABLE, TRUE);
    const EntryGeometry& g = e.stGeometry;
    // Surface meshes take their own drawing path, which is entered even when the layer set-up
    // returned false; ordinary meshes are drawn only if it succeeded.
    if (g.m_pstMesh->m_ulFlags & GDRV_C_ulMeshSurface) {
        REN_fn_vDrawTextMesh(p, g.m_pstRecord, e.pVisual, &b.st, pstDrawn);
    } else if (bOk) {
        REN_fn_vSetVertexDeclaration(&b.st, e.pVisual, g.m_pstMesh);
        REN_fn_vDrawMeshRange(g.m_pstMesh, g.m_pstSubMesh, e.pVisual, e.pstEntry->m_ulStartIndex,
                              e.pstEntry->m_uwPrimitiveCount);
    }
    REN_fn_vPopDrawState(D3DRS_DESTBLEND);
    REN_fn_vPopDrawState(D3DRS_SRCBLEND);
    REN_fn_vPopDrawState(D3DRS_BLENDOP);
    // Turned off after each drawn layer so that separate alpha blending asked for by one material
    // does not reach the next.
    REN_fn_vSetDrawState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
}

// 5.24 Pass by pass, material by material, layer by layer.
void DrawEntryPasses(BucketDraw& b, EntryDraw& e)
{
    REN_st_RendererState* p = b.p;
    // Counts down, so shells are drawn from the outermost to the innermost, j = 0. Entries without
    // shells run once with j = 0, which is also the index the innermost shell uses.
    for (s32 j = e.lOuterPasses - 1; j >= 0; --j) {
        MAT_st_Material* pstDrawn = e.pstMaterial;
        for (u32 k = 0; k < e.ulMaterialPasses; ++k) {
            // The two weights add up to the entry's alpha, which suits the additive blending
            // chosen for pairs. With weight 0.25 and base alpha 0.8 the first material gets 0.6
            // and the second 0.2. The object constant is uploaded again each time because the
            // alpha has changed.
            if (k == 1) {
                pstDrawn = e.stPair.m_pstSecond;
                REN_fn_vSetDrawAlpha(p, e.stPair.m_fWeight * e.fBaseAlpha);
                REN_fn_vUploadObjectConstant(p);
            } else if (e.lPair == 2) {
                REN_fn_vSetDrawAlpha(p, (1.0f - e.stPair.m_fWeight) * e.fBaseAlpha);
                REN_fn_vUploadObjectConstant(p);
            }
            // Asked again for each material, since the two of a pair need not be of the same kind.
            const bool bGraph = REN_fn_bDrawsThroughGraph(pstDrawn);
            for (u32 l = 0; l < pstDrawn->m_ucLayerCount; ++l)
                DrawEntryLayer(b, e, j, pstDrawn, bGraph, l);
        }
    }
}

// 5.25 The shells' bias and the stencil marks undone.
void EndEntry(EntryDraw& e)
{
    // The bias was set on a shared sampler stage, so leaving it would sharpen the textures of the
    // entries that follow.
    if (e.bShells)
        SetSamplerFloat(0, D3DSAMP_MIPMAPLODBIAS, 0.0f);
    if (e.bStencil)
        REN_fn_vClearObjectStencil();
}

// 5.1-5.25 One entry of the bucket.
void DrawEntry(BucketDraw& b, u32 i)
{
    // The steps depend on their order: light before geometry test, stencil marks before the exits
    // that clear them, forced blending before the alpha is read, and the key before the steps that
    // write bits into it.
    REN_st_BucketEntry* pstEntry = EntryAt(b.p, b.ulBucket, i);
    EntryDraw e{i, pstEntry, pstEntry->m_pstVisual};
    if (!FindEntry(b, e))
        return;
    PrepassDepth(b, e);
    MarkEntry(e);
    if (!ChooseMaterialPair(e))
        return;
    DecideForcedBlending(e);
    PrepareEntryShells(e);
    FillFadedVisualsDepth(b, e);
    SetEntryKey(b, e);
    SetAlphaMorphAndLights(b, e);
    if (ShadowLightSwitchedOff(b)) {
        // This exit bypasses EndEntry, so the stencil marks have to be cleared here.
        if (e.bStencil)
            REN_fn_vClearObjectStencil();
        return;
    }
    PlaceAndBindMesh(b, e);
    ReadAlphaAndColour(b, e);
    DrawEntryPasses(b, e);
    EndEntry(e);
}

// 6-7. The lights and flags back, the alpha test as it was, the bucket
// emptied (the main one is kept).
void RestoreLightsAndEmpty(BucketDraw& b)
{
    REN_st_RendererState* p = b.p;
    p->m_pstShadowLight = b.pSavedShadowLight;
    p->m_apstChosenLights[0] = b.pSavedFirst;
    p->m_ucLightCount = b.ucSavedCount;
    // Puts back exactly the two saved bits and leaves the other flags as they now are.
    p->m_ulFlags = (p->m_ulFlags & ~(REN_C_ulStateLightPass | kSunLightPass)) | b.ulSavedFlags;
    REN_fn_vPopDrawState(D3DRS_ALPHATESTENABLE);
    // Setting the count to zero drops the entries. The main bucket keeps its count, so its entries
    // are still there after the draw.
    if (b.ulBucket != REN_C_ulBucketMain)
        p->m_aBuckets[b.ulBucket].m_ulCount = 0;
}

}  // namespace

void REN_fn_vDrawSortedBuckets(REN_st_RendererState* p, u32 ulBucket)
{
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    // An empty bucket returns before any state is touched, so calling this for all buckets costs
    // little. The null test on p comes first because the later tests read through it.
    if (!p || ulBucket >= REN_C_ulBuckets || p->m_aBuckets[ulBucket].m_ulCount == 0 || !poDriver)
        return;
    BucketDraw b{p, ulBucket, poDriver};
    const f32 afSceneVector[4] = {p->m_stSceneVector.x, p->m_stSceneVector.y, p->m_stSceneVector.z, 0.0f};
    // Uploaded once for the whole bucket, with 0 as the fourth component.
    GDRV_fn_vSetVertexShaderConstants(REN_C_ulVertexRegisterSceneVector, afSceneVector, 1);
    BlendOverWhatIsDrawn(b);
    SortAndKeepLights(b);
    // 5. Entry by entry (the count is read each time: nothing here appends
    // to the bucket being drawn, but its storage is read afresh).
    for (u32 i = 0; i < p->m_aBuckets[ulBucket].m_ulCount; ++i)
        DrawEntry(b, i);
    RestoreLightsAndEmpty(b);
}

// ---- the outline mask ----

void REN_fn_vDrawOutlineMask(REN_st_RendererState* p)
{
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    // The array itself is referred to, not a copy, and its count is left as it is: this function
    // does not empty the bucket.
    ENG_st_Array* pBucket = p ? &p->m_aBuckets[REN_C_ulBucketOutline] : nullptr;
    if (!poDriver || !pBucket || pBucket->m_ulCount == 0)
        return;
    REN_fn_vPushDrawState(D3DRS_STENCILENABLE);
    REN_fn_vPushDrawState(D3DRS_ALPHATESTENABLE);
    REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, FALSE);
    // The first pass writes 1 over the inflated shapes and the second writes 0 over the plain
    // ones. What stays marked is the rim between the two, the outline. Going over the whole bucket
    // before erasing also removes rims that fall inside a neighbouring object.
    for (u32 ulPass = 0; ulPass < 2; ++ulPass) {
        REN_fn_vSetDrawState(D3DRS_STENCILENABLE, TRUE);
        REN_fn_vSetDrawState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        REN_fn_vSetDrawState(D3DRS_STENCILREF, ulPass == 0 ? 1 : 0);
        REN_fn_vSetDrawState(D3DRS_STENCILMASK, 0xFFFFFFFF);
        REN_fn_vSetDrawState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        REN_fn_vSetDrawState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        // With the comparison always passing and depth testing off, each covered pixel takes the
        // reference value, whatever lies in front of it.
        REN_fn_vSetDrawState(D3DRS_STENCILPASS, REN_C_ulStencilOpReplace);
        REN_fn_vSetDrawState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
        REN_fn_vSetDrawState(D3DRS_COLORWRITEENABLE, 0);
        REN_fn_vSetDrawState(D3DRS_ALPHABLENDENABLE, FALSE);
        REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        // A fresh context for each pass. Within a pass the seed carries over from entry to entry,
        // so the bits that vary are reset one by one below.
        REN_st_DrawContext st{};
        REN_fn_vPushDrawState(D3DRS_ZWRITEENABLE);
        REN_fn_vSetDrawState(D3DRS_ZENABLE, FALSE);
        p->m_ulCameraKind = 0;
        REN_fn_vSetViewTransforms(nullptr, p);
        bool bTracker = false;
        for (u32 i = 0; i < pBucket->m_ulCount; ++i) {
            const REN_st_BucketEntry* pstEntry = EntryAt(p, REN_C_ulBucketOutline, i);
            GAO_st_Visual* pVisual = pstEntry->m_pstVisual;
            EntryGeometry stGeometry;
            if (!Resolve(pstEntry, &stGeometry))
                continue;
            // The entry's own material is used here in place of the record's pair, with the first
            // default behind it.
            MAT_st_Material* pstMaterial =
                pstEntry->m_pstMaterial ? pstEntry->m_pstMaterial : p->m_apstDefaultMaterial[0];
            if (!pstMaterial || !pstMaterial->m_pstLayers || !pstMaterial->m_ucLayerCount)
                continue;
            const bool bGraph = REN_fn_bDrawsThroughGraph(pstMaterial);
            u32* w = st.m_aulSeed;
            // Needed because the seed is not rebuilt from the visual's template key in this
            // function, so the bits of the previous entry are still there.
            w[2] &= ~(REN_C_ulKey2Compressed | REN_C_ulKey2Instancing | REN_C_ulKey2DrawNow);
            SetMeshKey(&st, stGeometry.m_pstMesh);
            // Skinned meshes are keyed without a colour stream. Others get it unless the key is
            // marked depth-only, so the bit is decided anew in both cases.
            if (stGeometry.m_pstMesh->m_ulFlags & GDRV_C_ulMeshSkinned)
                w[0] &= ~REN_C_ulKey0ColourStream;
            else
                w[0] = (w[0] & ~REN_C_ulKey0ColourStream) | ((w[0] & REN_C_ulKey0DepthOnly) ? 0 : REN_C_ulKey0ColourStream);
            if (AlphaTestedOpaque(pstMaterial, p)) {
                bTracker = true;
            } else if (bTracker) {
                REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, FALSE);
                bTracker = false;
            }
            SetFog(&st, FogOf(p, pVisual));
            REN_fn_vSetDrawAlpha(p, 1.0f);
            // Cleared first so that the morph bits of an earlier entry do not remain when this one
            // has no morph targets.
            w[2] &= ~REN_C_ulKey2MorphMask;
            REN_fn_vBindMorphOrConstant(p, pVisual, &st, pstEntry->m_ucMorphSet, bGraph);
            REN_fn_vSetObjectTransform(pVisual, pstEntry->m_ucElement, p);
            REN_fn_vSetElementPalette(&st, pVisual, stGeometry.m_pstSubMesh, pstEntry->m_ucElement, true);
            BindMesh(stGeometry.m_pstMesh);
            w[3] = (w[3] & ~kKey3OutlineClear) | kKey3Outline;
            // Passes the outline graph as the last argument, where the bucket draws pass null,
            // while the entry's material is still the one handed over for the layer.
            const bool bOk = REN_fn_bSetupObjectLayer(0, pstMaterial, pVisual, &st, p, pstEntry->m_fTime,
                                                      p->m_apstGraphMaterial[kOutlineGraph]);
            // Uploaded after the layer set-up so that these values stand for the draw. The
            // inflation is 0.003 in the first pass and 0 in the second, which is what makes the
            // shapes differ by a rim.
            const f32 afInflate[4] = {0.0f, ulPass == 0 ? kOutlineInflate : 0.0f, 0.0f, 1.0f};
            const f32 afColour[4] = {ulPass == 0 ? 1.0f : 0.0f, ulPass == 0 ? 1.0f : 0.0f, ulPass == 0 ? 1.0f : 0.0f,
                                     1.0f};
            GDRV_fn_vSetVertexShaderConstants(kRegisterOutlineInflate, afInflate, 1);
            GDRV_fn_vSetPixelShaderConstants(kPixelOutlineColour, afColour, 1);
            // Repeated for each entry because the set-up before it may have changed these states;
            // the mask relies on depth and colour staying untouched.
            REN_fn_vSetDrawState(D3DRS_ZENABLE, FALSE);
            REN_fn_vSetDrawState(D3DRS_ZWRITEENABLE, FALSE);
            REN_fn_vSetDrawState(D3DRS_ALPHABLENDENABLE, FALSE);
            REN_fn_vSetDrawState(D3DRS_COLORWRITEENABLE, 0);
            if (bOk) {
                REN_fn_vSetVertexDeclaration(&st, pVisual, stGeometry.m_pstMesh);
                REN_fn_vDrawMeshRange(stGeometry.m_pstMesh, stGeometry.m_pstSubMesh, pVisual, pstEntry->m_ulStartIndex,
                                      pstEntry->m_uwPrimitiveCount);
            }
        }
        // 15 enables the four colour channels again. This state was not pushed, so it is set
        // outright and not restored.
        REN_fn_vSetDrawState(D3DRS_COLORWRITEENABLE, 15);
        REN_fn_vSetDrawState(D3DRS_STENCILENABLE, FALSE);
        REN_fn_vSetStencilWriteMask(0);
        // Matches the push made inside the same pass, keeping the stack level from one pass to the
        // next.
        REN_fn_vPopDrawState(D3DRS_ZWRITEENABLE);
    }
    REN_fn_vPopDrawState(D3DRS_ALPHATESTENABLE);
    REN_fn_vPopDrawState(D3DRS_STENCILENABLE);
}

void REN_fn_vUploadAlphaScale(f32 x, f32 y)
{
    // The register comes from the driver's table. A negative entry means there is none to write
    // to, and the upload is then skipped without notice.
    const s32 lRegister = GDRV_g_alPixelConstantMapB[kMapAlphaScale];
    const f32 af[4] = {x, y, 0.0f, 0.0f};
    if (REN_fn_poDeviceDriver() && lRegister >= 0)
        GDRV_fn_vSetPixelShaderConstants(static_cast<u32>(lRegister), af, 1);
}
