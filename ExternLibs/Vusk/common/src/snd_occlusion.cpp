/*
 * Turns a sound's occlusion input into an attenuation in decibels and adds it to the sound's
 * volume. Material amounts are summed by layer, and the obstruction factor counts only while the
 * occlusion settings are absent or disabled. The caller's state keeps the last input and its
 * result, so an unchanged obstruction without layers is not worked out again.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_occlusion.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

f32 SND_fn_fGetOcclusionAttenuation(const SND_st_OcclusionInput* pInput)
{
    if (!pInput)
        return 0.0f;
    f32 fTotal = 0.0f;
    // The counts come with the input, so both are held to the sizes of the fixed arrays.
    const u32 ulLayers = pInput->m_ulLayerCount < SND_C_ulOcclusionLayers ? pInput->m_ulLayerCount
                                                                          : SND_C_ulOcclusionLayers;
    for (u32 l = 0; l < ulLayers; ++l) {
        const SND_st_OcclusionLayer& stLayer = pInput->m_astLayers[l];
        const u32 ulMaterials = stLayer.m_ulMaterialCount < SND_C_ulOcclusionMaterials ? stLayer.m_ulMaterialCount
                                                                                       : SND_C_ulOcclusionMaterials;
        f32 fLayer = 0.0f;
        for (u32 m = 0; m < ulMaterials; ++m) {
            const SND_st_OcclusionMaterialAmount& stAmount = stLayer.m_astMaterials[m];
            // The renderer's default material is never filled in: it
            // attenuates nothing.
            if (stAmount.m_lMaterialId == SND_C_lNoOcclusionMaterial ||
                stAmount.m_lMaterialId == SND_C_lDefaultOcclusionMaterial)
                continue;
            const SND_st_OcclusionMaterial* pMaterial = SND_fn_pstFindOcclusionMaterial(stAmount.m_lMaterialId);
            if (!pMaterial) {
                char acText[64];
                std::snprintf(acText, sizeof acText, "Invalid occlusion material Id %d.", stAmount.m_lMaterialId);
                // Occlusion comes with every update: said once a material.
                if (SND_fn_bFirstReport(SND_C_ulReportOcclusionMaterial, static_cast<u32>(stAmount.m_lMaterialId)))
                    SND_fn_vDisplayError(8, acText);
                // One unknown material drops the whole result, including the layers already
                // summed.
                return 0.0f;
            }
            // A material with m_ulEnabled set adds nothing here. Amount 0.5 of a material at -12
            // dB adds -6, and a layer weight of 0.5 makes that -3.
            if (pMaterial->m_ulEnabled == 0)
                fLayer += stAmount.m_fAmount * pMaterial->m_fSoftwareAttenuation;
        }
        fTotal += fLayer * stLayer.m_fWeight;
    }
    const SND_st_OcclusionSettings* pSettings = SND_fn_pstGetOcclusionSettings();
    // An obstruction of 0.25 leaves 75 percent, which is then converted to decibels. The upper
    // limit of 30000 times 65536 is 1966080000, which still fits 32 signed bits.
    if (!pSettings || pSettings->m_ulEnabled == 0) {
        // Limited only so that a wild factor cannot overflow the conversion.
        const f64 dPercent = std::clamp((1.0 - static_cast<f64>(pInput->m_fObstruction)) * 100.0, -100.0, 30000.0);
        fTotal += static_cast<f32>(SND_fn_rPercentToDb(static_cast<SndReal>(dPercent * 65536.0))) / 65536.0f;
    }
    SND_fn_vClampVolumeDb(&fTotal);
    return fTotal;
}

namespace {

bool SameOcclusion(const SND_st_OcclusionInput& a, const SND_st_OcclusionInput& b)
{
    // Inputs with layers never count as the same, so they are computed afresh each time.
    return a.m_ulLayerCount == 0 && b.m_ulLayerCount == 0 && std::fabs(a.m_fObstruction - b.m_fObstruction) <= 0.0001f;
}

}  // namespace

void SND_fn_vApplyOcclusion(SND_st_OcclusionState* pState, _SoundParam* pParams)
{
    if (!pState || !pParams || (pParams->m_ulFlags & SND_C_ulParamNoPosition))
        return;
    if (!SameOcclusion(pState->m_stInput, pParams->m_stOcclusion)) {
        pState->m_rAttenuation = SND_fn_rVolumeDbToReal(SND_fn_fGetOcclusionAttenuation(&pParams->m_stOcclusion));
        // Stored only on a recomputation, so slow drift is measured from the last value used and
        // cannot creep past the tolerance unseen.
        pState->m_stInput = pParams->m_stOcclusion;
    }
    pParams->m_rVolume += pState->m_rAttenuation;
}
