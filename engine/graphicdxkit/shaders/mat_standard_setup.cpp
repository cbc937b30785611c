// The standard layer set-up's building blocks: light uploads, the ambient
// cube, render states and textures.
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr u8 kTextureFlag10 = 0x10;
// The render-state pass bit of key word 2: a shadow map is being rendered.
constexpr u32 kRenderShadowMap = 1u << 11;
constexpr u32 kCullClockwise = 2;
constexpr u32 kCullCounter = 3;

IDirect3DDevice9* Device()
{
    return GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
}

void SetVS(u32 ulRegister, const f32* pf, u32 ulCount = 1)
{
    GDRV_fn_vSetVertexShaderConstants(ulRegister, pf, ulCount);
}

void SetPS(u32 ulRegister, const f32* pf, u32 ulCount = 1)
{
    if (IDirect3DDevice9* pDevice = Device())
        pDevice->SetPixelShaderConstantF(ulRegister, pf, ulCount);
}

void Vec4(const MTH_st_Vector3& v, f32 w, f32 af[4])
{
    af[0] = v.x;
    af[1] = v.y;
    af[2] = v.z;
    af[3] = w;
}

// The light's forward axis (second row of its placement).
MTH_st_Vector3 LightAxis(const LGT_st_Light* pLight)
{
    if (!pLight->m_pPlacement)
        return {0.0f, 1.0f, 0.0f};
    const auto* m = static_cast<const MTH_st_Matrix*>(pLight->m_pPlacement);
    return {m->m[1][0], m->m[1][1], m->m[1][2]};
}

}  // namespace

// ---- uploads

void MAT_fn_vUploadVSDirLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour, const f32*)
{
    if (pRow) {
        f32 af[4];
        Vec4(pRow->m_stDirection, 0.0f, af);
        SetVS(MAT_C_ulVSLightDirections + ulSlot, af);
    }
    SetVS(MAT_C_ulVSLightColors + ulSlot, pfColour);
}

void MAT_fn_vUploadVSPointLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour,
                                const f32* pfAttenuation)
{
    if (pRow) {
        f32 af[4];
        Vec4(pRow->m_stPosition, 1.0f, af);
        SetVS(MAT_C_ulVSLightPositions + ulSlot, af);
    }
    SetVS(MAT_C_ulVSLightColors + ulSlot, pfColour);
    SetVS(MAT_C_ulVSLightAttenuations + ulSlot, pfAttenuation);
}

void MAT_fn_vUploadVSSpotLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour,
                               const f32* pfAttenuation)
{
    if (pRow) {
        f32 af[4];
        Vec4(pRow->m_stDirection, 0.0f, af);
        SetVS(MAT_C_ulVSLightDirections + ulSlot, af);
    }
    MAT_fn_vUploadVSPointLight(pRow, ulSlot, pfColour, pfAttenuation);
}

void MAT_fn_vUploadPSDirLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour, const f32*)
{
    if (pRow) {
        f32 af[4];
        Vec4(pRow->m_stDirection, 0.0f, af);
        SetPS(MAT_C_ulPSLightDirections + ulSlot, af);
    }
    SetPS(MAT_C_ulPSLightColors + ulSlot, pfColour);
}

void MAT_fn_vUploadPSPointLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour,
                                const f32* pfAttenuation)
{
    if (pRow) {
        f32 af[4];
        Vec4(pRow->m_stPosition, 1.0f, af);
        SetPS(MAT_C_ulPSLightPositions + ulSlot, af);
    }
    SetPS(MAT_C_ulPSLightColors + ulSlot, pfColour);
    SetPS(MAT_C_ulPSLightAttenuations + ulSlot, pfAttenuation);
}

void MAT_fn_vUploadPSSpotLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour,
                               const f32* pfAttenuation)
{
    if (pRow) {
        f32 af[4];
        Vec4(pRow->m_stDirection, 0.0f, af);
        SetPS(MAT_C_ulPSLightDirections + ulSlot, af);
    }
    MAT_fn_vUploadPSPointLight(pRow, ulSlot, pfColour, pfAttenuation);
}

// ---- ambient cube

void MAT_fn_vAddDirToAmbientCube(const f32* pfColour, const MTH_st_Vector3* pDirection, REN_st_AmbientRecord* pCube)
{
    const f32 afAxis[3] = {pDirection->x, pDirection->y, pDirection->z};
    for (u32 a = 0; a < 3; ++a) {
        const u32 ulFace = 2 * a + (afAxis[a] < 0.0f ? 1 : 0);
        const f32 f = std::max(0.0f, std::fabs(afAxis[a]));
        for (u32 c = 0; c < 4; ++c)
            pCube->m_aafCube[ulFace][c] += pfColour[c] * f;
    }
}

namespace {

// Point and spot lights: direction from the light to the object, the
// distance factor; false when the light is too far to count.
void PointTerms(const LGT_st_Light* pLight, const REN_st_AmbientRecord* pCube, MTH_st_Vector3* pD, f32* pfFactor)
{
    const MTH_st_Vector3 l = LGT_fn_stLightPosition(pLight);
    MTH_st_Vector3 d{pCube->m_stObject.x - l.x, pCube->m_stObject.y - l.y, pCube->m_stObject.z - l.z};
    const f32 fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    *pfFactor = std::clamp(pLight->m_afAttenuation[0] * fLength + pLight->m_afAttenuation[1], 0.0f, 1.0f);
    if (fLength != 0.0f)
        d = {d.x / fLength, d.y / fLength, d.z / fLength};
    *pD = d;
}

}  // namespace

void MAT_fn_vAddPointToAmbientCube(const LGT_st_Light* pLight, REN_st_AmbientRecord* pCube)
{
    MTH_st_Vector3 d;
    f32 a;
    PointTerms(pLight, pCube, &d, &a);
    const f32 afColour[4] = {pLight->m_afFoldColour[0] * a, pLight->m_afFoldColour[1] * a,
                             pLight->m_afFoldColour[2] * a, pLight->m_afFoldColour[3] * a};
    MAT_fn_vAddDirToAmbientCube(afColour, &d, pCube);
}

void MAT_fn_vAddSpotToAmbientCube(const LGT_st_Light* pLight, REN_st_AmbientRecord* pCube)
{
    MTH_st_Vector3 d;
    f32 a;
    PointTerms(pLight, pCube, &d, &a);
    const MTH_st_Vector3 stAxis = LightAxis(pLight);
    const f32 c = std::clamp((stAxis.x * d.x + stAxis.y * d.y + stAxis.z * d.z) * pLight->m_afAttenuation[2] +
                                 pLight->m_afAttenuation[3],
                             0.0f, 1.0f);
    const f32 f = a * c;
    const f32 afColour[4] = {pLight->m_afFoldColour[0] * f, pLight->m_afFoldColour[1] * f,
                             pLight->m_afFoldColour[2] * f, pLight->m_afFoldColour[3] * f};
    MAT_fn_vAddDirToAmbientCube(afColour, &d, pCube);
}

// ---- render states

s32 MAT_fn_lApplyLayerRenderStates(MAT_st_Layer* pLayer, u32* pulTextureBits, const REN_st_DrawContext* pContext)
{
    IDirect3DDevice9* pDevice = Device();
    if (!pLayer || !pDevice)
        return 1;
    const bool bClipPlane = (GDRV_g_poDriver->m_ulCapsFlags & GDRV_C_ulCapsClipPlaneActive) != 0;
    for (u32 i = 0; i < pLayer->m_ucPairCount; ++i) {
        const MAT_st_StatePair& st = pLayer->m_pstPairs[i];
        u32 ulValue = st.m_ulValue;
        // A user clip plane mirrors the view: the winding that culls flips.
        if (st.m_ulState == MAT_C_ulCullState && bClipPlane)
            ulValue = ulValue == kCullClockwise ? kCullCounter : ulValue == kCullCounter ? kCullClockwise : ulValue;
        pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(st.m_ulState), ulValue);
    }
    if (pContext && (pContext->m_aulSeed[2] & kRenderShadowMap))
        return 1;
    for (u32 i = 0; i < pLayer->m_ucSlotCount; ++i) {
        MAT_st_TextureSlot* pSlot = &pLayer->m_pstSlots[i];
        if (!MAT_fn_lBindLayerTexture(pSlot))
            continue;
        const TEX_st_Texture* pTexture = pSlot->m_stHolder.m_pstOverride ? pSlot->m_stHolder.m_pstOverride
                                                                         : pSlot->m_stHolder.m_pstBase;
        if (pulTextureBits && pTexture && (pTexture->m_ucCreationFlags & kTextureFlag10) && pSlot->m_ucStage < 6)
            *pulTextureBits |= 1u << (24 + pSlot->m_ucStage);
    }
    return 1;
}
