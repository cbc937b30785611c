// The lighting of effect and text draws (the sun and the eight nearest
// lights) and the per-view lighting inputs: view-to-world rows, the two
// blended environment cube maps and the scene-depth texture.
#include "engine/graphicdxkit/render/ren_object_lighting.h"

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_draw_lights.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <algorithm>
#include <iterator>

namespace {

// Chooses the lights of a draw and describes them in a key, and feeds the shaders the inputs that
// belong to the view. The first part fills the renderer state's chosen-light list and hands the
// key a pointer to it, so a later preparation changes what an earlier key points at. The second
// part uploads the matrix rows and binds the scene depth and cube maps. The cube map functions
// share one pair of blend weights in the renderer state: the view set-up starts it at (1, 0), a
// blend divides it between two lights, and the reset returns it to (1, 0).
constexpr u32 kPassShadowMaps = 0x10;     // scene-pass option word
constexpr u32 kKey1Lighting = 0x2;
constexpr u32 kSamplerPreset = 7;

// Null without a driver as well as without a device, so one test covers both.
IDirect3DDevice9* Device()
{
    return GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
}

void PixelConstant(u32 ulRegister, const f32* pf, u32 ulCount = 1)
{
    GDRV_fn_vSetPixelShaderConstants(ulRegister, pf, ulCount);
}

// Takes a logical sampler number; the driver's sampler map turns it into the device's. Does
// nothing without a device.
void SetSamplerTexture(u32 ulLogical, const TEX_st_Texture* pstTexture)
{
    if (Device())
        GDRV_fn_vSetTexture(static_cast<u32>(GDRV_g_alSamplerMap[ulLogical]), pstTexture);
}

void UploadCubeBlend(const REN_st_RendererState* p)
{
    const f32 af[4] = {p->m_afCubeBlend[0], p->m_afCubeBlend[1], 0.0f, 0.0f};
    PixelConstant(REN_C_ulPixelCubeBlend, af);
}

// The light's camera-space position (the origin without a row).
void UploadLightCentre(const REN_st_RendererState* p, const LGT_st_Light* pLight, u32 ulRegister)
{
    // The default is a point at the origin, w = 1, and is uploaded even when the light has no row,
    // so the register does not keep another light's centre.
    f32 af[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (const LGT_st_LightFrameData* pRow = REN_fn_pstLightFrameRow(p, pLight)) {
        af[0] = pRow->m_stPosition.x;
        af[1] = pRow->m_stPosition.y;
        af[2] = pRow->m_stPosition.z;
        af[3] = pRow->m_fPositionW;
    }
    PixelConstant(ulRegister, af);
}

// Light slot 0, which may be empty; callers test for null.
LGT_st_Light* CubeLight(const REN_st_RendererState* p)
{
    return p->m_aulLightSlots[0];
}

// Accepts null, so the blend can pass an empty slot 0 without a test of its own.
void SetFlag(LGT_st_Light* pLight, u16 uwFlag, bool bOn)
{
    if (pLight)
        REN_fn_vChangeLightFlags(uwFlag, pLight, bOn ? uwFlag : 0);
}

// Adds one to the count field of the light's kind inside the key word. The sum is masked to the
// field's width, so it cannot carry into neighbouring bits: a point count of 2 becomes 3, and a
// full 7 wraps to 0.
void CountKind(u32* pulWord0, u8 ucKind)
{
    u32 ulShift = 0, ulMask = 0;
    switch (ucKind) {
    case LGT_C_ucKindPoint:
        ulShift = REN_C_ulKey0PointShift, ulMask = 7;
        break;
    case LGT_C_ucKindSpot:
        ulShift = REN_C_ulKey0SpotShift, ulMask = 7;
        break;
    case LGT_C_ucKindDirectional:
        ulShift = REN_C_ulKey0DirShift, ulMask = 3;
        break;
    default:
        return;  // a cube-map light takes a slot without a count
    }
    const u32 ulCount = (((*pulWord0 >> ulShift) & ulMask) + 1) & ulMask;
    *pulWord0 = (*pulWord0 & ~(ulMask << ulShift)) | (ulCount << ulShift);
}

}  // namespace

// The key is updated in place: bits not named here keep the caller's values. Without a key or
// renderer state nothing is touched.
void REN_fn_vPrepareObjectLighting(REN_st_LightingKey* pstKey, LGT_st_Light* const* ppstLights, u32 ulLightCount,
                                   u8 bShadowLightAllowed, u8 ucPassKind, u8 bFogAllowed, u32 ulGroupMask)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!pstKey || !p)
        return;
    u32* w = pstKey->m_aulKey;
    w[1] |= kKey1Lighting;
    pstKey->m_pstEnvironment = p->m_pstEnvironment;
    // The fog bit of the key and the device's fog state are set together so that they agree.
    // Without an environment both stay as they were.
    if (const ENV_st_Environment* pstEnvironment = p->m_pstEnvironment) {
        const bool bFog = bFogAllowed && (pstEnvironment->m_ulFlags & ENV_C_ulFlagFog);
        w[0] = (w[0] & ~REN_C_ulKey0Fog) | (bFog ? REN_C_ulKey0Fog : 0);
        GDRV_fn_vSetRenderState(D3DRS_FOGENABLE, bFog ? TRUE : FALSE);
    }
    // The counts start from zero here because CountKind only adds; a reused key would otherwise
    // accumulate lights from earlier draws.
    w[0] &= ~REN_C_ulKey0CountMask;

    // In a light pass the chosen list and its count are taken as already filled; this branch only
    // describes them in the key.
    if (p->m_ulFlags & REN_C_ulStateLightPass) {
        const LGT_st_Light* pPassLight = p->m_apstChosenLights[0];
        if (ucPassKind == 1) {
            if (const LGT_st_Light* pShadow = p->m_pstShadowLight) {
                w[2] |= REN_C_ulKey2ApplyShadow;
                w[2] = (w[2] & ~REN_C_ulKey2Parallel) |
                       (pShadow->m_ucKind == LGT_C_ucKindDirectional ? REN_C_ulKey2Parallel : 0);
            }
            if (pPassLight)
                CountKind(&w[0], pPassLight->m_ucKind);
        }
        w[0] |= REN_C_ulKey0NoLights;
        // The sun's shadow bit needs a pass light flagged as the sun and a pixel shader level
        // above 10. It is cleared otherwise, so a reused key does not keep it.
        const bool bSun = pPassLight && (pPassLight->m_uwFlags & LGT_C_uwSun) && GDRV_g_lPixelShaderLevel > 10;
        w[2] = (w[2] & ~REN_C_ulKey2SunShadow) | REN_C_ulKey2FilterType | (bSun ? REN_C_ulKey2SunShadow : 0);
    } else {
        // The shadow bits describe this draw's sun alone.
        w[2] &= ~REN_C_ulKey2SunLight;
        u32 ulChosen = 0;
        LGT_st_Light* pSun = p->m_pstShadowLight;
        if (bShadowLightAllowed && pSun && REN_fn_bLightInGroupMask(pSun, ulGroupMask)) {
            // The sun takes the first entry ahead of the candidates and is counted as directional
            // whatever its own kind says.
            p->m_apstChosenLights[0] = pSun;
            REN_fn_vChangeLightFlags(0, pSun, LGT_C_uwDrawMarked);
            ulChosen = 1;
            CountKind(&w[0], LGT_C_ucKindDirectional);
            w[2] |= REN_C_ulKey2SunLight;
        }
        // When this holds, lights carrying the draw mark are left out of the candidates below.
        const bool bOwnPasses = bShadowLightAllowed && (p->m_ulPassFlags & kPassShadowMaps);
        LGT_st_Light* const* ppstCandidates = ppstLights;
        u32 ulCandidates = ppstLights ? ulLightCount : 0;
        LGT_st_Light* apstKept[256];
        // Only a list too long for the free entries is filtered and sorted; a shorter one is used
        // in the caller's order. The copy keeps the caller's array unsorted and holds at most 256
        // lights.
        if (ulCandidates + ulChosen > REN_C_ulObjectLightsMax) {
            u32 n = 0;
            for (u32 i = 0; i < ulCandidates && n < std::size(apstKept); ++i) {
                LGT_st_Light* pLight = ppstLights[i];
                if (!pLight || pLight->m_uwFrameRow == LGT_C_uwNoFrameRow || (pLight->m_uwFlags & LGT_C_uwSwitchedOff) ||
                    ((pLight->m_uwFlags & LGT_C_uwDrawMarked) && bOwnPasses))
                    continue;
                apstKept[n++] = pLight;
            }
            REN_fn_vSortLightRecords(apstKept, sizeof apstKept[0], n, &REN_fn_ulLightPointerKey);
            ppstCandidates = apstKept;
            // The sun has already used an entry when it was chosen, so one fewer candidate is kept
            // then.
            ulCandidates = std::min(n, REN_C_ulObjectLightsMax - ulChosen);
        }
        // This loop repeats the tests because the list may have come straight from the caller, and
        // adds the minimum intensity.
        for (u32 i = 0; i < ulCandidates && ulChosen < REN_C_ulObjectLightsMax; ++i) {
            LGT_st_Light* pLight = ppstCandidates[i];
            if (!pLight || pLight->m_uwFrameRow == LGT_C_uwNoFrameRow || pLight->m_fIntensity <= LGT_C_fMinIntensity ||
                ((pLight->m_uwFlags & LGT_C_uwDrawMarked) && bOwnPasses) || (pLight->m_uwFlags & LGT_C_uwSwitchedOff))
                continue;
            p->m_apstChosenLights[ulChosen++] = pLight;
            CountKind(&w[0], pLight->m_ucKind);
        }
        p->m_ucLightCount = static_cast<u8>(ulChosen);
        // Pass kind 0 sets the no-lights bit although the lights stay in the list and in the
        // counts.
        w[0] = (w[0] & ~REN_C_ulKey0NoLights) | (ucPassKind == 0 ? REN_C_ulKey0NoLights : 0);
    }
    // The key borrows the renderer state's array; it is no copy and holds only until the list is
    // filled again.
    pstKey->m_ppstLights = p->m_apstChosenLights;
    pstKey->m_ucLightCount = p->m_ucLightCount;
    REN_fn_vSetShadowSamplerFilters(p, false);
}

void REN_fn_vSetViewShaderConstants(REN_st_RendererState* p)
{
    if (!p || !Device())
        return;
    // The light in slot 0 gets the full share back and is switched on again, which undoes what an
    // earlier blend did to it.
    if (p->m_ucCubeSlot) {
        if (LGT_st_Light* pCube = CubeLight(p)) {
            pCube->m_fCubeWeight = 1.0f;
            SetFlag(pCube, LGT_C_uwSwitchedOff, false);
            p->m_afCubeBlend[0] = pCube->m_fCubeWeight;
            p->m_afCubeBlend[1] = 0.0f;
            if (TEX_st_Texture* pstCube = REN_g_stHigherCalls.m_pfnGetCubeMapTexture(pCube)) {
                UploadCubeBlend(p);
                UploadLightCentre(p, pCube, REN_C_ulPixelCubeCentre);
                SetSamplerTexture(REN_C_ulSamplerCubeMap, pstCube);
            }
        }
        // Leaves the second cube sampler empty until a blend binds a map there.
        SetSamplerTexture(REN_C_ulSamplerCubeMap + 1, nullptr);
    }
    // Rotation transposed, the translation as each row's w.
    const MTH_st_Matrix& M = p->m_mCameraWorld;
    f32 af[3][4];
    for (u32 j = 0; j < 3; ++j)
        for (u32 i = 0; i < 4; ++i)
            af[j][i] = M.m[i][j];
    PixelConstant(REN_C_ulPixelViewToWorld, &af[0][0], 3);
    GDRV_fn_vSetVertexShaderConstants(REN_C_ulVertexViewToWorld, &af[0][0], 3);
    // The scene depth is not read while it is being drawn.
    if (p->m_ulMaterialOverride) {
        SetSamplerTexture(REN_C_ulSamplerSceneDepth, nullptr);
    } else {
        SetSamplerTexture(REN_C_ulSamplerSceneDepth, p->m_pstTarget512);
        // The driver pointer needs no test here: the device test at the top already covers it.
        GDRV_g_poDriver->vSetSamplerFilter(kSamplerPreset, static_cast<u32>(GDRV_g_alSamplerMap[REN_C_ulSamplerSceneDepth]), 0);
    }
}

// fWeight is the share of the light in slot 0 and pLight gets the rest: 0.25 gives 0.25 and 0.75.
// The value is not clamped, so callers keep it between 0 and 1.
void REN_fn_vBlendCubeMapLight(f32 fWeight, LGT_st_Light* pLight)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p || !pLight)
        return;
    LGT_st_Light* pCurrent = CubeLight(p);
    p->m_afCubeBlend[0] = fWeight;
    if (pCurrent)
        pCurrent->m_fCubeWeight = fWeight;
    p->m_afCubeBlend[1] = 1.0f - fWeight;
    pLight->m_fCubeWeight = 1.0f - fWeight;
    // The map with no share stops lighting.
    SetFlag(pCurrent, LGT_C_uwSwitchedOff, fWeight <= 0.0f);
    SetFlag(pLight, LGT_C_uwSwitchedOff, fWeight > 0.0f);
    UploadCubeBlend(p);
    // Without a texture the weights are still changed and uploaded, but pLight is not recorded as
    // the blend light and no map is bound.
    if (TEX_st_Texture* pstCube = REN_g_stHigherCalls.m_pfnGetCubeMapTexture(pLight)) {
        p->m_pstCubeBlendLight = pLight;
        UploadLightCentre(p, pLight, REN_C_ulPixelCubeCentre + p->m_ucCubeSlot);
        SetSamplerTexture(REN_C_ulSamplerCubeMap + p->m_ucCubeSlot, pstCube);
    }
    p->m_bCubeBlendReset = 0;
}

// Returns only the shared weights to (1, 0) and uploads them. The weights and switched-off flags
// stored in the lights themselves are left as the blend set them.
void REN_fn_vResetCubeMapBlend()
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    if (p->m_pstCubeBlendLight && !p->m_bCubeBlendReset) {
        p->m_bCubeBlendReset = 1;
        if (p->m_ucCubeSlot) {
            p->m_afCubeBlend[0] = 1.0f;
            p->m_afCubeBlend[1] = 0.0f;
            UploadCubeBlend(p);
        }
    }
    p->m_afCubeBlend[0] = 1.0f;
    p->m_afCubeBlend[1] = 0.0f;
    UploadCubeBlend(p);
}
