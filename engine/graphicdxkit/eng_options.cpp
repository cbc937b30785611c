/*
 * Carries the integer engine options from the registry to the settings that use them. One table
 * gives each option its default, range, divisor and registry name, and a parallel array holds the
 * current values under the same index. ENG_fn_plInitOptions fills that array first;
 * ENG_fn_bApplyOption then copies one value, whole or divided, into a global of this layer, the
 * driver, or a setting reached through s_stTargets. Those pointers come from
 * ENG_fn_vSetOptionTargets, so options that need them can be applied only after that call. The
 * gamma ramp behind the Gamma option is built here too.
 */
#include "engine/graphicdxkit/eng_options.h"

#include "engine/foundation/sav_registry.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry_settings.h"
#include "trov/core/trov_float_cast.h"

#include <algorithm>
#include <cmath>

// A row's position is its option number, so the rows must stay in the order of ENG_eOption and of
// ENG_al_OptionValues. NbShadowBuffers has its first column at 0 and therefore stays at its
// default.
const ENG_st_OptionDescriptor ENG_C_astOptionDescriptors[ENG_C_ulOptionCount] = {
    {1, 800, 640, 1920, 1, 0, "ScreenResolutionWidth"},
    {1, 600, 480, 1200, 1, 0, "ScreenResolutionHeight"},
    {1, 0, 0, 1, 1, 0, "VerticalSync"},
    {1, 333, 0, 1000, 1000, 0, "Gamma"},
    {1, 10, 0, 200, 10, 0, "TerrainGeometryDetails"},
    {1, 1, 0, 1, 1, 0, "DetailGrassCollision"},
    {1, 1, 0, 1, 1, 0, "BendableVegetation"},
    {1, 0, 0, 2, 1, 0, "EnvStartingMeshLOD"},
    {1, 10, 1, 20, 10, 0, "EnvMeshLODCoefficient"},
    {1, 10, 1, 1000, 10, 0, "EnvShaderLODCoefficient"},
    {1, 3, 0, 3, 1, 0, "ImportanceLevel"},
    {1, 1, 0, 1, 1, 0, "ParticleEffectQuality"},
    {1, 10, 0, 10, 10, 0, "ParticleEffectNumber"},
    {1, 0, 0, 2, 1, 0, "CharacterStartingMeshLOD"},
    {1, 10, 1, 20, 10, 0, "CharacterMeshLODCoefficient"},
    {1, 10, 1, 1000, 10, 0, "CharacterShaderLODCoefficient"},
    {1, 0, 0, 1, 1, 0, "DegradedTextures"},
    {1, 8, 1, 16, 8, 0, "ShadowBufferResolution"},
    {0, 0, 0, 0, 1, 0, "NbShadowBuffers"},
    {1, 10, 1, 100, 10, 0, "ShadowDrawDistance"},
    {1, 3, 0, 3, 1, 0, "ShadowBlurQuality"},
    {1, 1, 0, 1, 1, 0, "EnableGodRays"},
    {1, 1, 0, 1, 1, 0, "EnableGlow"},
    {1, 1, 0, 1, 1, 0, "EnableHeatDistortion"},
    {1, 2, 0, 2, 1, 0, "PostProcessBlurQuality"},
    {1, 10, 0, 40, 10, 0, "DetailGrassDensityScale"},
    {1, 100, 1, 1000, 100, 0, "DetailGrassFadeDistanceScale"},
    {1, 100, 1, 1000, 100, 0, "CameraViewDistanceScale"},
    {1, 0, 0, 1, 1, 0, "SLShadowUsingTwoViewports"},
    {1, 133, 50, 400, 100, 0, "AspectRatioOverride"},
    {1, 10, 0, 10, 10, 0, "MeshLodTransitionMultiplier"},
    {1, 0, 0, 4, 1, 0, "ShadowForcedShader"},
    {1, 1, 0, 1, 1, 0, "UseOcclusionQueries"},
    {1, 0, 0, 1, 1, 0, "EnableShaderCompilationIfMissing"},
    {1, 0, 0, 4, 1, 0, "AlternateVerticalSync"},
    {1, 0, 0, 40, 100, 0, "AlternateVerticalSyncThreshold"},
};

// The defaults of the options table, in option order: what every value holds
// until the options are read.
s32 ENG_al_OptionValues[ENG_C_ulOptionCount] = {
    800, 600, 0, 333, 10, 1, 1, 0, 10, 10, 3, 1, 10, 0, 10, 10, 0, 8,
    0,   10,  3, 1,   1,  1, 2, 10, 100, 100, 0, 133, 10, 0, 1, 0, 0, 0,
};

u8 TEX_g_bDegradedTextures = 0;

namespace {

// A copy of the table, but its pointers still lead into the owners' variables, which must outlive
// their use here. All are null until a table is handed over.
ENG_st_OptionTargets s_stTargets = {};

// Post-processing flag bits.
constexpr u32 kPostGlow = 0x8;
constexpr u32 kPostGodRays = 0x40;
constexpr u32 kPostHeatDistortion = 0x80;
// The blur quality is a two-bit field in bits 8 and 9, so it holds 0 to 3.
constexpr u32 kPostBlurShift = 8;
constexpr u32 kPostBlurMask = 0x300;

// Both arguments must give the same T. Callers that pass a comparison therefore name Set<u8>, as
// bool would not match the u8 target.
template <class T>
bool Set(T* pTarget, T value)
{
    if (!pTarget)
        return false;
    *pTarget = value;
    return true;
}

// The low bits of a value into a field of the post-processing flags.
bool SetPostFlags(u32 ulMask, u32 ulShift, s32 lValue)
{
    // Clears the field, then puts in the shifted value cut to the mask, leaving the other effects'
    // bits alone. Blur quality 2 gives 2 << 8 = 0x200 within 0x300.
    u32* pul = s_stTargets.m_pulPostProcessFlags;
    if (!pul)
        return false;
    *pul = (*pul & ~ulMask) | ((static_cast<u32>(lValue) << ulShift) & ulMask);
    return true;
}

// A vegetation setting changed: the vegetation rebuilds what depends on it.
bool SetVegetation(f32* pfTarget, f32 f)
{
    // Both pointers are tested before either write, so a value is not changed without the
    // vegetation being told.
    if (!pfTarget || !s_stTargets.m_pbVegetationSettingsChanged)
        return false;
    *pfTarget = f;
    *s_stTargets.m_pbVegetationSettingsChanged = 1;
    return true;
}

// A particle setting changed: counted, so particle systems see that it did.
template <class T>
bool SetParticles(T* pTarget, T value)
{
    if (!pTarget || !s_stTargets.m_pulParticleSettingsChanges)
        return false;
    *pTarget = value;
    ++*s_stTargets.m_pulParticleSettingsChanges;
    return true;
}

}  // namespace

void ENG_fn_vSetOptionTargets(const ENG_st_OptionTargets* pstTargets)
{
    // A null table clears all pointers, after which the options that need a target answer false.
    // Handing over a table applies nothing by itself.
    s_stTargets = pstTargets ? *pstTargets : ENG_st_OptionTargets{};
}

const ENG_st_OptionTargets& ENG_fn_stOptionTargets()
{
    return s_stTargets;
}

s32* ENG_fn_plInitOptions()
{
    // Defaults go in first because the reading step passes over options that are not kept in the
    // registry.
    for (u32 i = 0; i < ENG_C_ulOptionCount; ++i)
        ENG_al_OptionValues[i] = ENG_C_astOptionDescriptors[i].m_lDefault;
    ENG_fn_bReadOptions();
    return ENG_al_OptionValues;
}

bool ENG_fn_bReadOptions()
{
    for (u32 i = 0; i < ENG_C_ulOptionCount; ++i) {
        const ENG_st_OptionDescriptor& st = ENG_C_astOptionDescriptors[i];
        if (st.m_bReadFromRegistry)
            ENG_al_OptionValues[i] =
                SAV_fn_lGetEngineSetting(st.m_szName, st.m_lDefault, st.m_lMinimum, st.m_lMaximum, false);
    }
    return true;
}

bool ENG_fn_bApplyOption(u32 ulOption)
{
    // The number indexes both arrays below, so it is checked before either is touched.
    if (ulOption >= ENG_C_ulOptionCount)
        return false;
    const s32 v = ENG_al_OptionValues[ulOption];
    const s32 lDivisor = ENG_C_astOptionDescriptors[ulOption].m_lDivisor;
    f32 f = static_cast<f32>(v);
    // The divisor turns the stored integer into a fraction: Gamma 333 over 1000 gives 0.333,
    // AspectRatioOverride 133 over 100 gives 1.33. Cases that need the whole number use v instead.
    if (lDivisor > 0)
        f /= static_cast<f32>(lDivisor);
    const ENG_st_OptionTargets& t = s_stTargets;
    switch (ulOption) {
    case ENG_eOption_Gamma:
        if (!GDRV_g_poDriver)
            return false;
        // The driver's answer is not passed on: a windowed device leaves its ramp alone and the
        // option still counts as applied.
        GDRV_g_poDriver->lSetGamma(f);
        return true;
    case ENG_eOption_TerrainGeometryDetails:
        return Set(t.m_pfTerrainLodFactor, f);
    case ENG_eOption_DetailGrassCollision:
        if (!t.m_pbGrassCollision || !t.m_pbVegetationSettingsChanged)
            return false;
        *t.m_pbGrassCollision = v != 0;
        *t.m_pbVegetationSettingsChanged = 1;
        return true;
    case ENG_eOption_BendableVegetation:
        return Set<u8>(t.m_pbBendableVegetation, v != 0);
    case ENG_eOption_EnvStartingMeshLOD:
        // This global belongs to the same layer, so there is no target to test.
        GDRV_g_lEnvStartingMeshLod = v;
        return true;
    case ENG_eOption_EnvMeshLODCoefficient:
        GDRV_g_fEnvMeshLodFactor = f;
        return true;
    case ENG_eOption_EnvShaderLODCoefficient:
        return Set(t.m_pfEnvShaderLodFactor, f);
    case ENG_eOption_ImportanceLevel:
        return Set(t.m_plImportanceLevel, v);
    case ENG_eOption_ParticleEffectQuality:
        return SetParticles(t.m_plParticleQuality, v);
    case ENG_eOption_ParticleEffectNumber:
        return SetParticles(t.m_pfParticleCountFactor, f);
    case ENG_eOption_CharacterStartingMeshLOD:
        GDRV_g_lCharacterStartingMeshLod = v;
        return true;
    case ENG_eOption_CharacterMeshLODCoefficient:
        GDRV_g_fCharacterMeshLodFactor = f;
        return true;
    case ENG_eOption_CharacterShaderLODCoefficient:
        return Set(t.m_pfCharacterShaderLodFactor, f);
    case ENG_eOption_DegradedTextures:
        TEX_g_bDegradedTextures = v != 0;
        return true;
    case ENG_eOption_ShadowDrawDistance:
        return Set(t.m_pfShadowDrawDistance, f);
    case ENG_eOption_ShadowBlurQuality:
        return Set(t.m_plShadowBlurQuality, v);
    case ENG_eOption_EnableGodRays:
        // The shift must agree with the mask: 1 << 6 is 0x40. Glow and heat distortion pair 3 with
        // 0x8 and 7 with 0x80 in the same way.
        return SetPostFlags(kPostGodRays, 6, v);
    case ENG_eOption_EnableGlow:
        return SetPostFlags(kPostGlow, 3, v);
    case ENG_eOption_EnableHeatDistortion:
        return SetPostFlags(kPostHeatDistortion, 7, v);
    case ENG_eOption_PostProcessBlurQuality:
        return SetPostFlags(kPostBlurMask, kPostBlurShift, v);
    case ENG_eOption_DetailGrassDensityScale:
        return SetVegetation(t.m_pfGrassDensityScale, f);
    case ENG_eOption_DetailGrassFadeDistanceScale:
        return SetVegetation(t.m_pfGrassFadeDistanceScale, f);
    case ENG_eOption_CameraViewDistanceScale:
        return Set(t.m_pfCameraViewDistanceScale, f);
    case ENG_eOption_AspectRatioOverride:
        // The ratio and its switch are written together or not at all. Applying the option turns
        // the override on for any value, the default included.
        if (!t.m_pbAspectRatioOverride || !t.m_pfAspectRatio)
            return false;
        *t.m_pbAspectRatioOverride = 1;
        *t.m_pfAspectRatio = f;
        return true;
    case ENG_eOption_MeshLodTransitionMultiplier:
        GDRV_g_fMeshLodTransitionFactor = f;
        return true;
    case ENG_eOption_UseOcclusionQueries:
        // The targets are "off" flags, so the sense is reversed: option value 0 writes 1 to both.
        if (!t.m_apbOcclusionQueriesOff[0] || !t.m_apbOcclusionQueriesOff[1])
            return false;
        *t.m_apbOcclusionQueriesOff[0] = *t.m_apbOcclusionQueriesOff[1] = v == 0;
        return true;
    case ENG_eOption_EnableShaderCompilationIfMissing:
        return Set<u8>(t.m_pbCompileShadersIfMissing, v == 1);
    default:
        // Read where they are used: the back-buffer size, the presentation
        // interval and the software vertical sync at device creation, the
        // shadow maps' own settings.
        return true;
    }
}

// ---- the gamma ramp ----

s32 GDRV_cl_Driver::lSetGamma(f32 fBrightness)
{
    // A window shares the desktop's ramp: it is left alone.
    if (!m_pDevice || (m_ulCapsFlags & GDRV_C_ulCapsWindowed))
        return 0;
    // NaN takes the option's default, 333 thousandths.
    const f32 b = Trov::ClampFloat(fBrightness, 0.0f, 1.0f, 0.333f);
    // Brightness becomes an exponent: 0 gives 1 / 0.5 = 2, which darkens the middle tones, 0.333
    // gives about 0.83, and 1 gives about 0.38, which lightens them. The divisor is at least 0.5,
    // so it cannot reach zero.
    const f32 e = 1.0f / (2.1f * b + 0.5f);
    D3DGAMMARAMP stRamp;
    for (u32 i = 0; i < 256; ++i) {
        const f32 f = std::clamp(std::pow(static_cast<f32>(i) / 255.0f, e), 0.0f, 1.0f);
        // The ends stay fixed, entry 0 at 0 and entry 255 at 65535, and only the tones between
        // move. The clamp keeps the product within a WORD.
        stRamp.red[i] = stRamp.green[i] = stRamp.blue[i] = static_cast<WORD>(f * 65535.0f);
    }
    // SetGammaRamp returns nothing in Direct3D 9, so the 1 below means the ramp was handed over,
    // not that the display took it.
    m_pDevice->SetGammaRamp(0, D3DSGR_CALIBRATE, &stRamp);
    return 1;
}
