// The object draw paths: the walkers of the collected rigid, skinned and
// blended rigid lists with their occlusion answers, the rigid path with its
// cross-fade between two LOD levels, the skinned path with per-element alpha
// and morph targets, and the draw of one element record. Opaque elements
// draw at once; faded and blended ones go to the buckets, foreground
// records to the foreground list.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_foreground.h"
#include "engine/graphicdxkit/render/ren_object_draw.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Renderer-state flags.
constexpr u32 kNoOcclusionUse = 0x404;
// Scene-pass option word: the depth passes ran, so this view issued queries.
constexpr u32 kPassQueries = 0x20;
// Both visual bits make a receiver of the pass light's shadow.
constexpr u32 kVisualShadowReceivers = GAO_C_ulVisualShadowReceiver | GAO_C_ulVisualOldFile;
constexpr u8 kNoViewSlot = 15;
// A query that counts fewer pixels than this hides its visual.
constexpr s32 kVisiblePixels = 5;
// Key bits.
constexpr u32 kKey2ShadowBits = 0x1 | 0x800;  // left to the light selection
constexpr u32 kKey2SecondColour = 0x20000000;
// Request flags.
constexpr u8 kRequestMaterialOverride = 0x2;
constexpr u8 kRequestVisual80 = 0x8;

constexpr f32 kNoAlpha = 0.0001f;
constexpr f32 kImmediateSkinnedAlpha = 0.995f;
constexpr f32 kOpaqueAlphaByte = 0.9999f;
constexpr f32 kDepthBiasPerLod = -2500.0f;
// The pixel register of the LOD cross-fade switch: outside the registers
// the standard and graph shaders lay out, so a layer set-up between the
// switch and the draw leaves it alone.
constexpr u32 kPixelLodFade = 34;
constexpr u32 kAlphaRefState = 24;  // D3DRS_ALPHAREF

u8 MaterialOverrideFlag(const REN_st_RendererState* p)
{
    return static_cast<u8>((p->m_ulMaterialOverride & 1) << 1);
}

// Every draw of a visual starts from its template key; whether the shadow
// map is drawn or applied is the light selection's to say.
void SeedRequest(REN_st_DrawContext* pst, const REN_st_RendererState* p, const GAO_st_Visual* pVisual)
{
    *pst = REN_st_DrawContext{};
    std::memcpy(pst->m_aulSeed, pVisual->m_aulTemplateKey, sizeof pst->m_aulSeed);
    pst->m_aulSeed[2] &= ~kKey2ShadowBits;
    pst->m_ucPassFlags = MaterialOverrideFlag(p);
}

// In the pass of a shadow light that is switched off nothing is drawn.
bool ShadowLightSwitchedOff(const REN_st_RendererState* p)
{
    return (p->m_ulFlags & REN_C_ulStateLightPass) && p->m_pstShadowLight &&
           (p->m_pstShadowLight->m_uwFlags & LGT_C_uwSwitchedOff);
}

f32 DrawTime(const REN_st_RendererState* p, const GAO_st_Visual* pVisual)
{
    return (pVisual->m_uwDrawFlags & GAO_C_uwDrawRealTime) ? p->m_fRealTime : p->m_fShaderTime;
}

const GDRV_st_GeometryElement* Record(const GDRV_st_Geometry* pGeometry, u32 ulIndex)
{
    if (!pGeometry || !pGeometry->m_astElements || ulIndex >= pGeometry->m_ucRecordCount)
        return nullptr;
    return &pGeometry->m_astElements[ulIndex];
}

u32 ElementCount(const GAO_st_Visual* pVisual)
{
    const GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    return pGeometry && pGeometry->m_astElements ? pGeometry->m_ucElementCount : 0;
}

// The element's entry of the visual's alpha table (65025 opaque); 1 without one.
f32 ElementAlpha(const GAO_st_Visual* pVisual, u32 ulElement)
{
    const GAO_st_MatrixPalette* pstPalette =
        (pVisual->m_ulFlags & GAO_C_ulVisualPalette) ? pVisual->m_pstPalette : nullptr;
    if (!pstPalette || !pstPalette->m_pstElementColours || ulElement >= pstPalette->m_ucElementCount)
        return 1.0f;
    return pstPalette->m_pstElementColours[ulElement].m_uwProduct / 65025.0f;
}

MAT_st_Material* RecordMaterial(const GDRV_st_GeometryElement* pstRecord, u32 ulIndex)
{
    return pstRecord->m_ppstMaterials && ulIndex < pstRecord->m_ucMaterialCount ? pstRecord->m_ppstMaterials[ulIndex]
                                                                                 : nullptr;
}

u32 FirstLayerFlags(const MAT_st_Material* pstMaterial)
{
    return pstMaterial && pstMaterial->m_pstLayers && pstMaterial->m_ucLayerCount ? pstMaterial->m_pstLayers[0].m_ulFlags
                                                                                   : 0;
}

// The first layer of the record's first alpha-tested material: the layer
// whose alpha reference a cross-fade moves.
MAT_st_Layer* FadeLayer(const GDRV_st_GeometryElement* pstRecord)
{
    for (u32 m = 0; pstRecord->m_ppstMaterials && m < pstRecord->m_ucMaterialCount; ++m) {
        MAT_st_Material* pstMaterial = pstRecord->m_ppstMaterials[m];
        if (pstMaterial && (pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth))
            return pstMaterial->m_pstLayers && pstMaterial->m_ucLayerCount ? &pstMaterial->m_pstLayers[0] : nullptr;
    }
    return nullptr;
}

void RestoreFadeAlphaRef(const GDRV_st_GeometryElement* pstRecord)
{
    MAT_st_Layer* pstLayer = FadeLayer(pstRecord);
    for (u32 i = 0; pstLayer && pstLayer->m_pstPairs && i < pstLayer->m_ucPairCount; ++i)
        if (pstLayer->m_pstPairs[i].m_ulState == kAlphaRefState) {
            pstLayer->m_pstPairs[i].m_ulValue = pstLayer->m_ucSavedAlphaRef;
            return;
        }
}

void BindColourStream(const GAO_st_Visual* pVisual, u32 ulIndex)
{
    GDRV_st_Buffer* pstBuffer = nullptr;
    u32 ulOffset = 0;
    if (GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver(); poDriver && REN_fn_bGetElementColorStream(pVisual, ulIndex, &pstBuffer, &ulOffset))
        poDriver->vSetStreamSource(1, pstBuffer, ulOffset, 4);
}

bool LightListed(const GAO_st_Visual* pVisual, const LGT_st_Light* pLight)
{
    for (u32 i = 0; pVisual->m_pstLights && i < pVisual->m_ucLightCount; ++i)
        if (pVisual->m_pstLights[i].m_pstLight == pLight)
            return true;
    return false;
}

// In a shadow-light pass only the visuals that receive that light's shadow
// (both receiver flags, its group in their mask, the light in their list).
bool ReceivesPassShadow(const REN_st_RendererState* p, const GAO_st_Visual* pVisual)
{
    if (!(p->m_ulFlags & REN_C_ulStateLightPass))
        return true;
    const LGT_st_Light* pLight = p->m_pstShadowLight;
    return (pVisual->m_ulFlags & kVisualShadowReceivers) == kVisualShadowReceivers && pLight &&
           REN_fn_bLightInGroupMask(pLight, pVisual->m_uwLightMask) && LightListed(pVisual, pLight);
}

// The pixel count of the visual's query: true when it answered (a read that
// fails counts as seen, -1), false while it is not ready.
bool AskQuery(const REN_st_RendererState* p, const GAO_st_Visual* pVisual, s32* plPixels)
{
    const REN_st_OcclusionPool* pstPool = p->m_pstOcclusionPool;
    const s32 lHandle = pVisual->m_lQueryResult;
    *plPixels = -1;
    if (!pstPool || lHandle < 0 || static_cast<u32>(lHandle) >= pstPool->m_stHandles.m_ulCount)
        return true;
    s32 lPixels = -2;
    if (GDRV_fn_bGetOcclusionResult(ENG_fn_pArrayData<u32>(&pstPool->m_stHandles)[lHandle], &lPixels)) {
        *plPixels = lPixels;
        return true;
    }
    return lPixels != -2;
}

// The visual's occlusion result for this draw: -1 seen or no answer, 0
// hidden, else the pixels counted. A query not answered yet leaves a rigid
// visual drawn; a blended one stays hidden where it was hidden last in this
// view slot.
s32 OcclusionResult(REN_st_RendererState* p, GAO_st_Visual* pVisual, bool bBlendedList)
{
    const bool bRead = !REN_g_abOcclusionQueriesOff[0] && !(p->m_ulFlags & kNoOcclusionUse) &&
                       (p->m_ulPassFlags & kPassQueries);
    if (!bRead || !(pVisual->m_ulViewMask & GAO_C_ulViewMaskQueryDue)) {
        pVisual->m_lOcclusionResult = -1;
        pVisual->m_ucVisibility = 255;
        return -1;
    }
    s32 lPixels = -1;
    if (AskQuery(p, pVisual, &lPixels)) {
        pVisual->m_ulViewMask &= ~GAO_C_ulViewMaskQueryDue;
        const s32 lResult = lPixels >= 0 && lPixels < kVisiblePixels ? 0 : lPixels;
        pVisual->m_lOcclusionResult = lResult;
        if (lResult != 0)
            pVisual->m_ucVisibility = 255;
        return lResult;
    }
    const u8 ucSlot = p->m_ucViewSlot;
    const bool bHiddenHere = ucSlot < kNoViewSlot && (pVisual->m_ulViewMask & (1u << ucSlot));
    pVisual->m_lOcclusionResult = bBlendedList && bHiddenHere ? 0 : -1;
    return pVisual->m_lOcclusionResult;
}

bool DrawnAfterOcclusion(REN_st_RendererState* p, GAO_st_Visual* pVisual, bool bBlendedList)
{
    const s32 lResult = OcclusionResult(p, pVisual, bBlendedList);
    return REN_g_abOcclusionQueriesOff[1] || lResult != 0;
}

GAO_st_Visual* ListVisual(const ENG_st_Array* pList, u32 i)
{
    return ENG_fn_pArrayData<GAO_st_Visual*>(pList)[i];
}

// An alpha-tested sub-mesh of an opaque element of an opaque visual still
// draws at once; the others wait in their buckets.
bool DrawsFadedAtOnce(const MAT_st_Material* pstMaterial, f32 fAlpha, const GAO_st_Visual* pVisual)
{
    return pstMaterial && (pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth) && fAlpha >= 1.0f &&
           pVisual->m_ucBaseAlpha / 255.0f >= kOpaqueAlphaByte;
}

// The sub-meshes of an element that does not draw at once. A rigid one
// goes by its material's first layer (0x1000 to bucket 3, 0x800 to 4,
// neither under a light) or else to the default bucket under the pass's
// shadow light; a skinned one also sends depth pre-pass records to 7 and 8.
void DeferElement(REN_st_RendererState* p, GAO_st_Visual* pVisual, const GDRV_st_GeometryElement* pstRecord,
                  f32 fAlpha, const REN_st_DrawContext* pstRequest, bool bSkinned)
{
    const GDRV_st_Mesh* pMesh = pstRecord->m_pstMesh;
    for (u32 s = 0; pMesh && s < pMesh->m_ucSubMeshCount; ++s) {
        const GDRV_st_SubMesh& stSubMesh = pMesh->m_astSubMeshes[s];
        if (stSubMesh.m_uwPrimitiveCount == 0)
            continue;
        MAT_st_Material* pstMaterial = RecordMaterial(pstRecord, stSubMesh.m_ucMaterial);
        p->m_ucSubMesh = static_cast<u8>(s);
        if (DrawsFadedAtOnce(pstMaterial, fAlpha, pVisual)) {
            REN_fn_vDrawSingleSubMesh(p, pVisual, pMesh, pstMaterial, &stSubMesh, pstRequest);
            continue;
        }
        bool bLight = true;
        u32 ulBucket = p->m_ulDefaultBucket;
        if (bSkinned) {
            ulBucket = REN_fn_ulChooseBucket(p, pVisual, pstRecord, pstMaterial, true, &bLight);
        } else if (const u32 ulLayer = FirstLayerFlags(pstMaterial);
                   ulLayer & (SHC_C_ulW0IntelFloor | SHC_C_ulW0IntelWall)) {
            ulBucket = (ulLayer & SHC_C_ulW0IntelFloor) ? REN_C_ulBucketLayer1000 : REN_C_ulBucketLayer800;
            bLight = false;
        }
        REN_fn_vAppendBucketEntry(ulBucket, p, pVisual, fAlpha, stSubMesh.m_uwStartIndex, stSubMesh.m_uwPrimitiveCount,
                                  bLight ? p->m_pstShadowLight : nullptr);
    }
}

}  // namespace

// ---- the list walkers ----

// The draws of a list set the same constants, shaders and declaration again
// and again: the driver sends only what changes while one list draws.
void REN_fn_vDrawRigidList(REN_st_RendererState* p, ENG_st_Array* pList)
{
    if (!p || !pList)
        return;
    GDRV_fn_vBeginStateShadow();
    for (u32 i = 0; i < pList->m_ulCount; ++i) {
        GAO_st_Visual* pVisual = ListVisual(pList, i);
        if (!pVisual || !ReceivesPassShadow(p, pVisual) || !DrawnAfterOcclusion(p, pVisual, false))
            continue;
        REN_fn_vDrawRigidVisual(p, pVisual);
    }
    GDRV_fn_vEndStateShadow();
}

void REN_fn_vDrawSkinnedList(REN_st_RendererState* p, ENG_st_Array* pList)
{
    if (!p || !pList)
        return;
    GDRV_fn_vBeginStateShadow();
    for (u32 i = 0; i < pList->m_ulCount; ++i) {
        GAO_st_Visual* pVisual = ListVisual(pList, i);
        if (!pVisual || !ReceivesPassShadow(p, pVisual))
            continue;
        if ((p->m_ulFlags & REN_C_ulStateLightPass) && !p->m_bLightSwitchB)
            continue;
        pVisual->m_lOcclusionResult = -1;
        pVisual->m_ucVisibility = 255;
        REN_fn_vDrawSkinnedVisual(p, pVisual);
    }
    GDRV_fn_vEndStateShadow();
}

void REN_fn_vDrawBlendedRigidList(REN_st_RendererState* p, ENG_st_Array* pList)
{
    if (!p || !pList || pList->m_ulCount == 0)
        return;
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, FALSE);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, TRUE);
    GDRV_fn_vBeginStateShadow();
    for (u32 i = 0; i < pList->m_ulCount; ++i) {
        GAO_st_Visual* pVisual = ListVisual(pList, i);
        if (pVisual && DrawnAfterOcclusion(p, pVisual, true))
            REN_fn_vDrawRigidVisual(p, pVisual);
    }
    GDRV_fn_vEndStateShadow();
}

// ---- the rigid path ----

void REN_fn_vDrawRigidVisual(REN_st_RendererState* p, GAO_st_Visual* pVisual)
{
    if (!p || !pVisual || !REN_fn_bVisualLitByContextLight(p, pVisual))
        return;
    const u32 n = ElementCount(pVisual);
    REN_st_DrawContext stRequest;
    SeedRequest(&stRequest, p, pVisual);
    if (ShadowLightSwitchedOff(p))
        return;
    REN_fn_vSelectDrawLights(&stRequest, p, pVisual);
    p->m_fDrawTime = DrawTime(p, pVisual);
    REN_fn_vSetObjectTransform(pVisual, 255, p);
    REN_fn_vSetDrawFog(&stRequest, (pVisual->m_ulFlags & GAO_C_ulVisualFog) != 0);

    // A second LOD level fades in over the first: both draw, each at its
    // own depth bias so that their equal surfaces do not fight.
    const bool bTwoPasses = pVisual->m_ucBlendLod != GDRV_C_ucNoLod;
    const u8 aucLod[2] = {pVisual->m_ucCurrentLod, pVisual->m_ucBlendLod};
    const f32 afPassAlpha[2] = {1.0f, pVisual->m_fLodBlend};
    const f32 fColour = pVisual->m_uwFadedAlpha / 65025.0f;
    const bool bBackLists = (pVisual->m_ulFlags & GAO_C_ulVisualLightBackLists) != 0;
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    REN_st_LayerReuse stReuse{};
    for (u32 ulPass = 0; ulPass < (bTwoPasses ? 2u : 1u); ++ulPass) {
        if (ulPass == 1)
            pVisual->m_ulFlags &= ~GAO_C_ulVisualLightBackLists;
        if (bTwoPasses && poDriver)
            GDRV_fn_vPushDepthBias(static_cast<u8>(static_cast<s32>(aucLod[ulPass] * kDepthBiasPerLod)));
        for (u32 i = 0; i < n; ++i) {
            const u32 ulIndex = (i + n * aucLod[ulPass]) & 0xFF;
            p->m_ucElement = static_cast<u8>(i);
            p->m_ucElementLod = static_cast<u8>(ulIndex);
            p->m_ucMorphSet = 255;
            const f32 fAlpha = ElementAlpha(pVisual, i) * fColour;
            p->m_fObjectAlpha = fAlpha;
            const GDRV_st_GeometryElement* pstRecord = Record(pVisual->m_pGeometry, ulIndex);
            if (std::fabs(fAlpha) <= kNoAlpha || !pstRecord)
                continue;
            REN_fn_vSetLodFadeAlphaRef(pstRecord, bTwoPasses, afPassAlpha[ulPass]);
            // The cross-fade moves the alpha reference of the layers between
            // the elements: each sets its layer up again.
            REN_fn_vDrawRigidElement(p, ulIndex, pstRecord, pVisual, &stRequest, bTwoPasses ? nullptr : &stReuse);
            if (bTwoPasses)
                RestoreFadeAlphaRef(pstRecord);
        }
        if (bTwoPasses && poDriver) {
            // The bias push saves both states, so both come back.
            poDriver->vPopRenderState(D3DRS_DEPTHBIAS);
            poDriver->vPopRenderState(D3DRS_SLOPESCALEDEPTHBIAS);
        }
    }
    if (bBackLists)
        pVisual->m_ulFlags |= GAO_C_ulVisualLightBackLists;
}

void REN_fn_vSetLodFadeAlphaRef(const GDRV_st_GeometryElement* pstRecord, u8 bTwoPasses, f32 fPassAlpha)
{
    static const f32 s_afOff[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static const f32 s_afOn[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    GDRV_fn_vSetPixelShaderConstants(kPixelLodFade, bTwoPasses ? s_afOn : s_afOff, 1);
    if (!bTwoPasses || !pstRecord)
        return;
    MAT_st_Layer* pstLayer = FadeLayer(pstRecord);
    if (!pstLayer)
        return;
    u32 ulReference = 0;
    REN_fn_bGetLayerAlphaRef(pstLayer, &ulReference);
    // The fading level passes fewer texels, so that the two levels add up to
    // about one surface.
    const f32 fReference = 255.0f - (255.0f - static_cast<f32>(ulReference & 0xFF)) * fPassAlpha;
    REN_fn_lSetLayerAlphaRef(pstLayer, static_cast<u32>(static_cast<s32>(fReference)));
}

s32 REN_fn_lSetLayerAlphaRef(MAT_st_Layer* pstLayer, u32 ulValue)
{
    for (u32 i = 0; pstLayer && pstLayer->m_pstPairs && i < pstLayer->m_ucPairCount; ++i) {
        MAT_st_StatePair& stPair = pstLayer->m_pstPairs[i];
        if (stPair.m_ulState == kAlphaRefState) {
            pstLayer->m_ucSavedAlphaRef = static_cast<u8>(stPair.m_ulValue);
            stPair.m_ulValue = ulValue & 0xFF;
            return 1;
        }
    }
    return 0;
}

void REN_fn_vDrawRigidElement(REN_st_RendererState* p, u32 ulElementLod, const GDRV_st_GeometryElement* pstRecord,
                              GAO_st_Visual* pVisual, REN_st_DrawContext* pstRequest, REN_st_LayerReuse* pstReuse)
{
    if (!p || !pstRecord || !pVisual || !pstRequest)
        return;
    const f32 fAlpha = p->m_fObjectAlpha;
    REN_fn_vSetDrawAlpha(p, fAlpha);
    REN_fn_vUploadObjectConstant(p);
    // A visual whose texture part is still loading waits in the buckets.
    const bool bTexturesReady =
        !(pVisual->m_ulFlags & GAO_C_ulVisualExtra) || (pVisual->m_pstExtra && pVisual->m_pstExtra->m_bReady);
    if (fAlpha >= 1.0f && bTexturesReady) {
        pstRequest->m_ucPassFlags =
            static_cast<u8>((pstRequest->m_ucPassFlags & ~kRequestMaterialOverride) | MaterialOverrideFlag(p));
        if ((pVisual->m_ulFlags & GAO_C_ulVisualElementStreams) && !(pstRequest->m_aulSeed[2] & REN_C_ulKey2Instancing))
            BindColourStream(pVisual, ulElementLod);
        if (!REN_g_bDrawingMask) {
            REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);
            REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
        }
        REN_fn_vDrawElementRecord(pstRequest, p, pstRecord, pVisual, 0, pstReuse);
        return;
    }
    // What draws at once here sets its own layers.
    if (pstReuse)
        pstReuse->m_pstMaterial = nullptr;
    DeferElement(p, pVisual, pstRecord, fAlpha, pstRequest, false);
}

// ---- the skinned path ----

void REN_fn_vDrawSkinnedVisual(REN_st_RendererState* p, GAO_st_Visual* pVisual)
{
    if (!p || !pVisual || !REN_fn_bVisualLitByContextLight(p, pVisual))
        return;
    const u32 n = ElementCount(pVisual);
    u8 aucRemap[256];
    REN_st_DrawContext stRequest;
    SeedRequest(&stRequest, p, pVisual);
    REN_fn_vSelectDrawLights(&stRequest, p, pVisual);
    if (ShadowLightSwitchedOff(p))
        return;
    const u32 ulLod = pVisual->m_ucCurrentLod;
    const f32 fColour = pVisual->m_uwFadedAlpha / 65025.0f;
    p->m_fDrawTime = DrawTime(p, pVisual);
    REN_fn_vGetElementMorphSets(pVisual, aucRemap, n);
    REN_fn_vSetObjectTransform(pVisual, 255, p);
    const bool bNoPalette = (pVisual->m_ulFlags & GAO_C_ulVisualRigid) ||
                            ((pVisual->m_ulFlags & GAO_C_ulVisualPaletteLimit) && pVisual->m_ucPaletteLimit < 8);
    pVisual->m_uwDrawFlags = static_cast<u16>(bNoPalette ? pVisual->m_uwDrawFlags | GAO_C_uwDrawNoPalette
                                                         : pVisual->m_uwDrawFlags & ~GAO_C_uwDrawNoPalette);
    REN_fn_vSetDrawFog(&stRequest, (pVisual->m_ulFlags & GAO_C_ulVisualFog) != 0);

    for (u32 i = 0; i < n; ++i) {
        const f32 x = ElementAlpha(pVisual, i) * fColour;
        p->m_fObjectAlpha = x;
        if (std::fabs(x) <= kNoAlpha)
            continue;
        const u32 ulIndex = (i + n * ulLod) & 0xFF;
        p->m_ucElement = static_cast<u8>(i);
        REN_fn_vSetDrawAlpha(p, x);
        p->m_ucElementLod = static_cast<u8>(ulIndex);
        p->m_ucMorphSet = aucRemap[i];
        const GDRV_st_GeometryElement* pstRecord = Record(pVisual->m_pGeometry, ulIndex);
        if (!pstRecord)
            continue;
        // The colour-stream declaration leaves no stream for morph targets.
        const bool bMorph = !(stRequest.m_aulSeed[2] & REN_C_ulKey2Instancing);
        REN_fn_vBindMorphOrConstant(p, pVisual, &stRequest, bMorph ? p->m_ucMorphSet : 255, true);
        if (x >= kImmediateSkinnedAlpha) {
            stRequest.m_ucPassFlags =
                static_cast<u8>((stRequest.m_ucPassFlags & ~kRequestMaterialOverride) | MaterialOverrideFlag(p));
            REN_fn_vDrawElementRecord(&stRequest, p, pstRecord, pVisual, 0);
        } else {
            // A faded element blends over the scene: its sub-meshes wait in the buckets.
            DeferElement(p, pVisual, pstRecord, x, &stRequest, true);
        }
    }
}

// ---- one element record ----

void REN_fn_vDrawElementRecord(const REN_st_DrawContext* pstRequest, REN_st_RendererState* p,
                               const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual, u8 bReplay,
                               REN_st_LayerReuse* pstReuse)
{
    if (!pstRequest || !p || !pstRecord || !pVisual)
        return;
    if (((pstRecord->m_ucFlags & GDRV_C_ucElementForeground) || pVisual->m_ucForeground) && !bReplay) {
        REN_st_ForegroundDraw st{};
        st.m_pstRecord = pstRecord;
        st.m_pstVisual = pVisual;
        st.m_stRequest = *pstRequest;
        st.m_ucElement = p->m_ucElement;
        st.m_ucElementLod = p->m_ucElement;
        st.m_ucSubMesh = p->m_ucSubMesh;
        st.m_ucMorphSet = p->m_ucMorphSet;
        st.m_fObjectAlpha = p->m_fObjectAlpha;
        std::memcpy(st.m_afMorphWeights, p->m_afMorphWeights, sizeof st.m_afMorphWeights);
        std::memcpy(st.m_afObjectConstant, p->m_stObjectConstant, sizeof st.m_afObjectConstant);
        st.m_fDrawTime = p->m_fDrawTime;
        REN_fn_pAppendForegroundDraw(&p->m_DeferredDraws, &st);
        return;
    }
    const GDRV_st_Mesh* pMesh = pstRecord->m_pstMesh;
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    if (!pMesh || !poDriver)
        return;
    poDriver->vSetIndices(pMesh->m_pstIndexBuffer);
    poDriver->vSetStreamSource(0, pMesh->m_pstVertexBuffer, 0, pMesh->m_ucStride);

    REN_st_DrawContext stRequest = *pstRequest;
    u32* w = stRequest.m_aulSeed;
    w[2] = (w[2] & ~REN_C_ulKey2Compressed) |
           ((pMesh->m_ulFlags & GDRV_C_ulMeshCompressed) ? REN_C_ulKey2Compressed : 0);
    stRequest.m_ucPassFlags = static_cast<u8>((stRequest.m_ucPassFlags & ~kRequestVisual80) |
                                              ((pVisual->m_ulFlags & GAO_C_ulVisualFlag80) ? kRequestVisual80 : 0));
    if (pMesh->m_ulFlags & GDRV_C_ulMeshSecondColour)
        w[2] |= kKey2SecondColour;
    if (!(pMesh->m_ulFlags & GDRV_C_ulMeshSkinned))
        w[0] |= REN_C_ulKey0ColourStream;
    if (pVisual->m_ulFlags & GAO_C_ulVisualElementStreams) {
        w[0] |= REN_C_ulKey0ColourStream;
        BindColourStream(pVisual, p->m_ucElementLod);
    }
    const bool bOwnTransform = (pstRecord->m_ucFlags2 & GDRV_C_ucElementOwnTransform) != 0;
    if (bOwnTransform)
        REN_fn_vSetObjectTransform(pVisual, p->m_ucElement, p);
    REN_fn_vSetVertexDeclaration(&stRequest, pVisual, pMesh);

    const bool bSecondPass = (pstRecord->m_ucFlags & GDRV_C_ucElementSecondPass) || pVisual->m_ucSecondPass;
    // The second pass sets its own layers between two sub-meshes: each
    // sub-mesh then sets its layer up again.
    REN_st_LayerReuse stOwn{};
    if (!pstReuse || bSecondPass) {
        if (pstReuse)
            pstReuse->m_pstMaterial = nullptr;
        pstReuse = bSecondPass ? nullptr : &stOwn;
    }
    for (u32 s = 0; s < pMesh->m_ucSubMeshCount; ++s) {
        const GDRV_st_SubMesh* pstSubMesh = &pMesh->m_astSubMeshes[s];
        p->m_ucSubMesh = static_cast<u8>(s);
        if (pstSubMesh->m_uwPrimitiveCount == 0)
            continue;
        if (REN_fn_bDrawWithKeptSetUp(&stRequest, p, pstSubMesh, pMesh, pstRecord, pVisual, pstReuse))
            continue;
        REN_fn_vDrawSubMesh(&stRequest, p, pstSubMesh, pMesh, pstRecord, pVisual, bReplay, 0, pstReuse);
        if (!bSecondPass)
            continue;
        for (u32 ulState : {D3DRS_ALPHATESTENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_ZWRITEENABLE})
            poDriver->vPushRenderState(ulState);
        REN_fn_vDrawSubMesh(&stRequest, p, pstSubMesh, pMesh, pstRecord, pVisual, bReplay, 1);
        for (u32 ulState : {D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE})
            poDriver->vPopRenderState(ulState);
    }
    if (bOwnTransform)
        REN_fn_vSetObjectTransform(pVisual, 255, p);
}

// The morph set of each element: the palette's morph-set table holds per
// set an entry naming its element and its target count, then one entry per
// target.
void REN_fn_vGetElementMorphSets(const GAO_st_Visual* pVisual, u8* pucRemap, u32 ulElements)
{
    std::memset(pucRemap, 255, ulElements);
    const GAO_st_MatrixPalette* pstPalette =
        pVisual->m_pstPalette && pVisual->m_pstPalette->m_pucChannels ? pVisual->m_pstPalette : pVisual->m_pstExternalPalette;
    if (!pstPalette || !pstPalette->m_pucChannels)
        return;
    const u8* pucTable = pstPalette->m_pucChannels;
    for (u32 k = 0; k < pstPalette->m_ucChannelCount;) {
        const u8* e = pucTable + 6 * k;
        if (e[0] == 255)
            break;
        if (e[0] < ulElements)
            pucRemap[e[0]] = static_cast<u8>(k);
        k += e[2] + 1u;
    }
}
