#pragma once
// The 36 engine options: the quality and display settings, each an integer
// with a default, a range and a divisor. The values are read once from the
// user's engine settings before any engine code runs (ENG_fn_plInitOptions);
// once the device exists the start-up applies every option, which copies its
// value, or its value over its divisor, into the setting its owner reads.
#include "trov/core/trov_types.h"

constexpr u32 ENG_C_ulOptionCount = 36;
enum ENG_eOption : u32 {
    ENG_eOption_ScreenResolutionWidth = 0,
    ENG_eOption_ScreenResolutionHeight = 1,
    ENG_eOption_VerticalSync = 2,
    ENG_eOption_Gamma = 3,
    ENG_eOption_TerrainGeometryDetails = 4,
    ENG_eOption_DetailGrassCollision = 5,
    ENG_eOption_BendableVegetation = 6,
    ENG_eOption_EnvStartingMeshLOD = 7,
    ENG_eOption_EnvMeshLODCoefficient = 8,
    ENG_eOption_EnvShaderLODCoefficient = 9,
    ENG_eOption_ImportanceLevel = 10,
    ENG_eOption_ParticleEffectQuality = 11,
    ENG_eOption_ParticleEffectNumber = 12,
    ENG_eOption_CharacterStartingMeshLOD = 13,
    ENG_eOption_CharacterMeshLODCoefficient = 14,
    ENG_eOption_CharacterShaderLODCoefficient = 15,
    ENG_eOption_DegradedTextures = 16,
    ENG_eOption_ShadowBufferResolution = 17,
    ENG_eOption_NbShadowBuffers = 18,
    ENG_eOption_ShadowDrawDistance = 19,
    ENG_eOption_ShadowBlurQuality = 20,
    ENG_eOption_EnableGodRays = 21,
    ENG_eOption_EnableGlow = 22,
    ENG_eOption_EnableHeatDistortion = 23,
    ENG_eOption_PostProcessBlurQuality = 24,
    ENG_eOption_DetailGrassDensityScale = 25,
    ENG_eOption_DetailGrassFadeDistanceScale = 26,
    ENG_eOption_CameraViewDistanceScale = 27,
    ENG_eOption_SLShadowUsingTwoViewports = 28,
    ENG_eOption_AspectRatioOverride = 29,
    ENG_eOption_MeshLodTransitionMultiplier = 30,
    ENG_eOption_ShadowForcedShader = 31,
    ENG_eOption_UseOcclusionQueries = 32,
    ENG_eOption_EnableShaderCompilationIfMissing = 33,
    ENG_eOption_AlternateVerticalSync = 34,
    ENG_eOption_AlternateVerticalSyncThreshold = 35,
};

struct ENG_st_OptionDescriptor {
    u8 m_bReadFromRegistry;
    s32 m_lDefault;
    s32 m_lMinimum;
    s32 m_lMaximum;
    s32 m_lDivisor;
    u32 m_ulFlags;         // kept with the table, not read by the engine
    const char* m_szName;  // also the registry value's name
};
extern const ENG_st_OptionDescriptor ENG_C_astOptionDescriptors[ENG_C_ulOptionCount];

// The values by option number; the defaults until the options are read.
extern s32 ENG_al_OptionValues[ENG_C_ulOptionCount];
// The texture halving switch (degraded textures).
extern u8 TEX_g_bDegradedTextures;

// Puts every default into the values, then reads the user's settings; the
// value array.
s32* ENG_fn_plInitOptions();
// Reads every option kept in the registry, clamped into its range; a missing
// or malformed value keeps the default. True.
bool ENG_fn_bReadOptions();
// Applies one option's value to the setting that reads it. True for the
// options 0 to 35 (those read elsewhere need no step); false for any other
// number, and for an option whose setting's owner is not connected (or, for
// Gamma, when no driver exists).
bool ENG_fn_bApplyOption(u32 ulOption);

// The settings that options are applied to in modules above this layer,
// handed over by each module as it connects itself. Null: that module is not connected.
struct ENG_st_OptionTargets {
    // Scene rendering, post-processing and shadows.
    u32* m_pulPostProcessFlags;  // 0x8 glow, 0x40 god rays, 0x80 heat distortion, 0x300 blur quality
    u8* m_pbAspectRatioOverride;
    f32* m_pfAspectRatio;
    f32* m_pfShadowDrawDistance;
    s32* m_plShadowBlurQuality;
    f32* m_pfCameraViewDistanceScale;
    u8* m_apbOcclusionQueriesOff[2];
    // Shader-graph materials.
    f32* m_pfEnvShaderLodFactor;
    f32* m_pfCharacterShaderLodFactor;
    u8* m_pbCompileShadersIfMissing;
    // The world's bendable vegetation.
    u8* m_pbBendableVegetation;
    // Visual effects and environment.
    f32* m_pfTerrainLodFactor;
    u8* m_pbGrassCollision;
    u8* m_pbVegetationSettingsChanged;
    f32* m_pfGrassDensityScale;
    f32* m_pfGrassFadeDistanceScale;
    s32* m_plImportanceLevel;
    s32* m_plParticleQuality;
    f32* m_pfParticleCountFactor;
    u32* m_pulParticleSettingsChanges;
};
// Copies the table (null: no module above is connected).
void ENG_fn_vSetOptionTargets(const ENG_st_OptionTargets* pstTargets);
// The targets in effect.
const ENG_st_OptionTargets& ENG_fn_stOptionTargets();
