#include "engine/graphicdxkit/render/ren_effect_passes.h"

#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"

namespace {

REN_st_EffectPassCalls s_stCalls{};
void (*s_pfnGetRingSet)(REN_st_EffectRingSet*) = nullptr;

constexpr u32 kKeyPointSprites = 0x1000000;
constexpr u32 kKeyWorldAligned = 0x2000000;
constexpr u32 kKeySun = 0x2;
constexpr u32 kKeyAmbient = 0x4;
constexpr u32 kKeyLinearFog = 0x4000000;
constexpr u32 kKeyExpFog = 0x8000000;
constexpr u32 kKeyParticleFog = 0x10000000;
constexpr u32 kTemplateVerticalAxis = 0x400;
constexpr u32 kTemplateUvAnimation = 0x40;
constexpr u32 kTemplateFog = 0x40000;
constexpr u32 kTrailDeclaration = 56;
constexpr u32 kTrailStride = 24;

IDirect3DDevice9* Device()
{
    return GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
}

void SetState(D3DRENDERSTATETYPE eState, DWORD ulValue)
{
    Device()->SetRenderState(eState, ulValue);
}

void VertexConstant(u32 ulRegister, f32 a, f32 b, f32 c, f32 d)
{
    const f32 af[4] = {a, b, c, d};
    Device()->SetVertexShaderConstantF(ulRegister, af, 1);
}

void PixelConstant(u32 ulRegister, f32 a, f32 b, f32 c, f32 d)
{
    const f32 af[4] = {a, b, c, d};
    Device()->SetPixelShaderConstantF(ulRegister, af, 1);
}

// The one place the drawing reaches the dynamic rings.
REN_st_EffectRingSet CurrentRingSet()
{
    REN_st_EffectRingSet stSet{};
    if (s_pfnGetRingSet)
        s_pfnGetRingSet(&stSet);
    return stSet;
}

void SetBlendMode(u8 ucMode)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    switch (ucMode) {
    case 0:
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
        break;
    case 1:
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        break;
    case 2:
        poDriver->vSetBlendFunc(D3DBLEND_ONE, D3DBLEND_SRCALPHA);
        break;
    case 3:
        poDriver->vSetBlendFunc(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
        break;
    case 4:
        SetState(D3DRS_ALPHATESTENABLE, TRUE);
        poDriver->vSetAlphaFunc(D3DCMP_GREATER, REN_C_ulEffectAlphaRef);
        break;
    default:
        break;
    }
}

bool EntryIsEmpty(const ENG_st_Array& stList)
{
    return stList.m_ulCount == 0 || !stList.m_pData;
}

void DrawListWithStates(REN_st_RendererState* pstState, u32 ulList, bool bLate)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    static constexpr u32 kSaved[] = {D3DRS_POINTSPRITEENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE,
                                     D3DRS_FOGENABLE, D3DRS_ALPHABLENDENABLE};
    const u32 ulSaved = bLate ? 5 : 4;
    for (u32 i = 0; i < ulSaved; ++i)
        poDriver->vPushRenderState(kSaved[i]);
    SetState(D3DRS_POINTSPRITEENABLE, TRUE);
    SetState(D3DRS_ZWRITEENABLE, TRUE);
    SetState(D3DRS_ALPHATESTENABLE, FALSE);
    SetState(D3DRS_FOGENABLE, FALSE);
    if (bLate)
        SetState(D3DRS_ALPHABLENDENABLE, TRUE);
    REN_fn_vDrawEffectList(pstState, ulList);
    for (u32 i = ulSaved; i-- > 0;)
        poDriver->vPopRenderState(kSaved[i]);
    REN_fn_vResetScratchVisual(pstState);
}

void DrawRing(REN_st_RendererState* pstState, const REN_st_EffectListEntry* pstEntry, const REN_st_EffectSystemInfo& T,
              const REN_st_EffectRingEntry* pstRing, GDRV_st_Buffer* pstPoints, GDRV_st_Buffer* pstQuads);

}  // namespace

void REN_fn_vSetEffectPassCalls(const REN_st_EffectPassCalls* pstCalls)
{
    s_stCalls = pstCalls ? *pstCalls : REN_st_EffectPassCalls{};
}

void REN_fn_vSetEffectRingSource(void (*pfnGetRingSet)(REN_st_EffectRingSet*))
{
    s_pfnGetRingSet = pfnGetRingSet;
}

void REN_fn_vDrawContextEffects(REN_st_RendererState* pstState)
{
    if (!pstState || !Device() || EntryIsEmpty(pstState->m_aElementLists[0]))
        return;
    DrawListWithStates(pstState, 0, false);
}

void REN_fn_vDrawLateEffects(REN_st_RendererState* pstState)
{
    if (!pstState || !Device())
        return;
    DrawListWithStates(pstState, 2, true);
}

void REN_fn_vDrawEffectList(REN_st_RendererState* pstState, u32 ulList)
{
    if (!pstState || !Device() || ulList >= 5 || EntryIsEmpty(pstState->m_aElementLists[ulList]))
        return;
    const ENG_st_Array& stList = pstState->m_aElementLists[ulList];
    const auto* pstEntries = ENG_fn_pArrayData<REN_st_EffectListEntry>(&stList);
    const REN_st_EffectRingSet stRings = CurrentRingSet();
    // Consecutive ring systems share one set-up; a trail or a mesh system in
    // between changes the states and forces a new one.
    bool bPreviousWasParticle = false;
    bool bStatesDirty = true;
    for (u32 i = 0; i < stList.m_ulCount; ++i) {
        const REN_st_EffectListEntry& stEntry = pstEntries[i];
        const REN_st_EffectElement* pstElement = stEntry.m_pstElement;
        if (!pstElement)
            continue;
        if (pstElement->m_ulKind == REN_C_ulEffectKindTrail) {
            REN_fn_vDrawTrail(pstState, &stEntry);
            bPreviousWasParticle = false;
            continue;
        }
        if (pstElement->m_ulKind != REN_C_ulEffectKindSystem)
            continue;
        REN_st_EffectSystemInfo stInfo{};
        if (s_stCalls.m_pfnDescribeSystem)
            s_stCalls.m_pfnDescribeSystem(pstElement->m_pObject, &stInfo);
        if (stInfo.m_ucDrawingKind == 2) {
            if (stInfo.m_bMeshFlag && s_stCalls.m_pfnDrawMeshSystem)
                s_stCalls.m_pfnDrawMeshSystem(pstElement->m_pObject);
            bStatesDirty = true;
        } else if (stInfo.m_uwRingEntry < stRings.m_ulEntryCount) {
            if (bStatesDirty || !bPreviousWasParticle)
                REN_fn_vBeginRingParticles(pstState);
            DrawRing(pstState, &stEntry, stInfo, &stRings.m_pstEntries[stInfo.m_uwRingEntry], stRings.m_pstPoints,
                     stRings.m_pstQuads);
            bStatesDirty = false;
        }
        bPreviousWasParticle = true;
    }
}

void REN_fn_vBeginRingParticles(REN_st_RendererState* pstState)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    SetState(D3DRS_ALPHATESTENABLE, FALSE);
    SetState(D3DRS_ALPHABLENDENABLE, TRUE);
    SetState(D3DRS_ZWRITEENABLE, FALSE);
    SetState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (u32 ulSampler = 0; ulSampler < 2; ++ulSampler) {
        poDriver->vSetSamplerFilter(2, ulSampler, 0);
        Device()->SetSamplerState(ulSampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        Device()->SetSamplerState(ulSampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    Device()->SetVertexShaderConstantF(4, &pstState->m_mViewProjectionT.m[0][0], 4);
    const MTH_st_Matrix& C = pstState->m_mCameraWorld;
    const f32 fScale = pstState->m_fProjectionScale != 0.0f ? 1.0f / pstState->m_fProjectionScale : 0.0f;
    VertexConstant(8, C.m[3][0], C.m[3][1], C.m[3][2], fScale);
    VertexConstant(9, C.m[1][0], C.m[1][1], C.m[1][2], 0.0030518509f);
    VertexConstant(10, 0.5f * C.m[0][0], 0.5f * C.m[0][1], 0.5f * C.m[0][2], 0.0f);
    VertexConstant(11, 0.5f * C.m[2][0], 0.5f * C.m[2][1], 0.5f * C.m[2][2], 0.0f);
    PixelConstant(17, 1.0f, 0.0f, 0.0f, 0.0f);
    poDriver->vSetIndices(REN_g_pstQuadIndexBuffer);
}

namespace {

void DrawRing(REN_st_RendererState* pstState, const REN_st_EffectListEntry* pstEntry, const REN_st_EffectSystemInfo& T,
              const REN_st_EffectRingEntry* pstRing, GDRV_st_Buffer* pstPoints, GDRV_st_Buffer* pstQuads)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    GDRV_fn_vSetTexture(0, T.m_pstTexture);
    SetBlendMode(T.m_ucBlendMode);
    if (s_stCalls.m_pfnSetEffectRows)
        s_stCalls.m_pfnSetEffectRows(pstEntry);
    // A multiplying blend would darken twice with the generator's intensity.
    VertexConstant(12, T.m_fDrawFactor, T.m_ucBlendMode == 3 ? 1.0f : T.m_fIntensity, 0.0f, 0.0f);
    if (T.m_ulTemplateFlags & kTemplateVerticalAxis)
        VertexConstant(13, 0.0f, 0.0f, 0.5f * T.m_afSize[0], 0.0f);
    else
        VertexConstant(13, 0.5f * T.m_afSize[0], 0.5f * T.m_afSize[1], 0.5f * T.m_afSize[2], 0.11811024f);

    u32 ulKey = T.m_ulKeyFlags;
    if (!(T.m_ucSystemFlags & 0x30))
        ulKey |= kKeyWorldAligned;
    const u8 bFog = T.m_ucBlendMode == 0 || T.m_ucBlendMode == 2;
    REN_fn_vSetupEffectLighting(T.m_pstSun, pstState, &ulKey, T.m_ulTemplateFlags, bFog);

    if (pstRing->m_ulPointCount && s_stCalls.m_pfnCreateShaderTable) {
        const u32 ulStride = s_stCalls.m_pfnCreateShaderTable(ulKey | kKeyPointSprites);
        if (ulStride) {
            poDriver->vSetStreamSource(0, pstPoints, pstRing->m_ulPointOffset, ulStride);
            Device()->DrawPrimitive(D3DPT_POINTLIST, 0, pstRing->m_ulPointCount);
        }
    }
    if (pstRing->m_ulQuadCount && s_stCalls.m_pfnCreateShaderTable) {
        const u32 ulStride = s_stCalls.m_pfnCreateShaderTable(ulKey & ~kKeyPointSprites);
        if (ulStride) {
            poDriver->vSetStreamSource(0, pstQuads, pstRing->m_ulQuadOffset, ulStride);
            if (ulKey & kTemplateUvAnimation) {
                const f32 fColumns = T.m_ucColumns ? T.m_ucColumns : 1.0f;
                const f32 fRows = T.m_ucRows ? T.m_ucRows : 1.0f;
                const f32 fFrames = fColumns * fRows;
                VertexConstant(20, fColumns, fRows, 1.0f / fColumns, 1.0f / fRows);
                VertexConstant(21, T.m_fFrameRate, 1.0f / fFrames, fFrames, fFrames - 1.0f);
                const BOOL ab[2] = {(T.m_ulTemplateFlags >> 21) & 1 ? TRUE : FALSE,
                                    (T.m_ulTemplateFlags >> 3) & 1 ? TRUE : FALSE};
                Device()->SetVertexShaderConstantB(0, ab, 2);
            }
            Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * pstRing->m_ulQuadCount, 0,
                                           2 * pstRing->m_ulQuadCount);
        }
    }
}

}  // namespace

void REN_fn_vDrawRingParticles(REN_st_RendererState* pstState, const REN_st_EffectListEntry* pstEntry,
                               const REN_st_EffectRingEntry* pstRing, GDRV_st_Buffer* pstPoints,
                               GDRV_st_Buffer* pstQuads)
{
    if (!pstState || !Device() || !pstEntry || !pstEntry->m_pstElement || !pstRing)
        return;
    REN_st_EffectSystemInfo stInfo{};
    if (s_stCalls.m_pfnDescribeSystem)
        s_stCalls.m_pfnDescribeSystem(pstEntry->m_pstElement->m_pObject, &stInfo);
    DrawRing(pstState, pstEntry, stInfo, pstRing, pstPoints, pstQuads);
}

void REN_fn_vSetupEffectLighting(LGT_st_Light* pstSun, REN_st_RendererState* pstState, u32* pulKeyFlags,
                                 u32 ulTemplateFlags, u8 bFog)
{
    u32 ulKey = *pulKeyFlags;
    const ENV_st_Environment* pstEnvironment = pstState ? pstState->m_pstEnvironment : nullptr;
    if ((ulKey & kKeyAmbient) && pstEnvironment)
        PixelConstant(16, pstEnvironment->m_aafColours[0][0], pstEnvironment->m_aafColours[0][1],
                      pstEnvironment->m_aafColours[0][2], 0.0f);
    else
        PixelConstant(16, 0.0f, 0.0f, 0.0f, 0.0f);
    if ((ulKey & kKeySun) && pstSun && pstSun->m_pPlacement) {
        const auto* M = static_cast<const MTH_st_Matrix*>(pstSun->m_pPlacement);
        PixelConstant(14, M->m[1][0], M->m[1][1], M->m[1][2], 0.0f);
        Device()->SetPixelShaderConstantF(15, pstSun->m_afShaderColour, 1);
    }
    if ((ulTemplateFlags & kTemplateFog) && s_stCalls.m_pfnApplyFog) {
        const u32 ulFog = s_stCalls.m_pfnApplyFog();
        if (ulFog)
            ulKey |= ulFog == 1 ? kKeyLinearFog : kKeyExpFog;
        if (bFog)
            ulKey |= kKeyParticleFog;
    }
    *pulKeyFlags = ulKey;
}

bool REN_fn_bSetupEffectMaterial(REN_st_RendererState* pstState, MAT_st_Material* pstMaterial)
{
    if (!pstMaterial && pstState)
        pstMaterial = pstState->m_apstDefaultMaterial[0];
    if (!pstMaterial)
        return false;
    // The graph-material form needs the layer set-up for a draw, which the
    // material module does not offer yet: such a layer is not ready.
    if (pstMaterial->m_pstGraph)
        return false;
    REN_st_DrawContext stContext{};
    stContext.m_aulSeed[2] = 0x8000000;
    return MAT_fn_lApplyLayerStandard(0, nullptr, pstMaterial, &stContext, pstState ? pstState->m_fDrawTime : 0.0f) != 0;
}

void REN_fn_vDrawTrail(REN_st_RendererState* pstState, const REN_st_EffectListEntry* pstEntry)
{
    if (!pstEntry || !pstEntry->m_pstElement || !s_stCalls.m_pfnDescribeTrail)
        return;
    void* pTrail = pstEntry->m_pstElement->m_pObject;
    REN_st_EffectTrailInfo stTrail{};
    s_stCalls.m_pfnDescribeTrail(pTrail, &stTrail);
    if (!REN_fn_bSetupEffectMaterial(pstState, stTrail.m_pstMaterial))
        return;
    GDRV_fn_vSetVertexDeclaration(kTrailDeclaration);
    MTH_fn_vSetIdentity(&pstState->m_mScratch);
    VertexConstant(119, stTrail.m_fWidth, 0.0f, 0.0f, 0.0f);
    for (u32 ulChain = 0; ulChain < stTrail.m_ulChainCount && s_stCalls.m_pfnFillTrailSegments; ++ulChain) {
        u32 ulVertices = 0;
        const u32 ulFirst = s_stCalls.m_pfnFillTrailSegments(pTrail, ulChain, &ulVertices);
        // A strip of three vertices or fewer is at most a sliver.
        if (ulVertices <= 3)
            continue;
        GDRV_g_poDriver->vSetStreamSource(0, stTrail.m_pstBuffer, ulFirst * kTrailStride, kTrailStride);
        Device()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, ulVertices - 2);
    }
}
