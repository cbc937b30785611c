#pragma once
// A terrain sector's vegetation block: square cells over the sector whose
// byte maps say, per texel, which of four layers grows there and how
// densely; the four layers (a prototype model and the parameters that place
// and draw its instances); the shuffled point pattern every cell shares.
// The terrain sector reader reads the block through ENV_fn_vReadVegetation.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct ENV_st_TerrainSector;
struct GAO_st_GameObject;

// The newest block version the reader knows; the most layers a cell record
// may list.
constexpr u32 ENV_C_ulNewestVegetationVersion = 10;
// The pattern's seed.
constexpr u32 ENV_C_ulVegetationPatternSeed = 74;

// Density map byte: bits 0 to 2 density, 3 and 4 layer, 5 to 7 shade.
constexpr u8 ENV_C_ucVegetationDensityMask = 0x07;
constexpr u32 ENV_C_ulVegetationLayerShift = 3;

struct ENV_st_VegetationPattern {
    f32 m_fCellSize;
    u32 m_ulMapResolution;
    u32 m_ulPointsPerSide;  // d
    u32 m_ulPointCount;     // d x d
    f32 m_fTexelSize;
    f32 m_fSpacing;
    f32 m_fHalfCell;
    f32* m_pfPoints;  // x, y of each point inside the cell
};

struct ENV_st_VegetationCell {
    u8* m_pucMap;  // map resolution squared bytes
    f32 m_fIdleTime;
    u32 m_ulIndex;
    f32 m_fOriginX;
    f32 m_fOriginY;
    f32 m_fBaseHeight;
    u32 m_ulLod;
    f32 m_fDistance;
    f32 m_fScale;  // 1.0
    u16 m_auwCounts[ENV_C_ulVegetationLayers];
    const ENV_st_VegetationPattern* m_pstPattern;
};

struct ENV_st_VegetationLayer {
    s32 m_lModelReference;        // -1 none
    GAO_st_GameObject* m_pstModel;  // the loaded prototype, one reference
    f32 m_fScale;                 // 1.0
    f32 m_fHeightScale;           // 1.0
    f32 m_fSizeJitter;            // 0.1
    f32 m_fPositionJitter;        // 0.5
    u8 m_bVariants;
    u32 m_aulParams[4];           // the first 1.0
    f32 m_afVariantThresholds[4];  // 0, 1, 1, 1
    f32 m_afShaderParams[6];      // 1.0 each
    f32 m_fBoundingRadius;
    f32 m_fHeight;
    u8 m_bSlopeAlign;
    u8 m_bDisturbable;
    u8 m_bUseLod;  // 1
    u8 m_ucFlags;
    f32 m_fShaderParam;  // 1.0
    u8 m_ucMinImportance;
};

struct ENV_st_Vegetation {
    ENV_st_TerrainSector* m_pstSector;
    u32 m_ulVersion;
    u32 m_ulCellSize;
    u32 m_ulDensity;
    u32 m_ulMapResolution;
    f32 m_fCellRadius;
    u32 m_ulCellsPerSide;
    ENV_st_VegetationCell** m_ppstCells;  // cells per side squared slots
    u32 m_ulCellSlots;
    u32 m_ulCellCount;
    f32 m_fFadeStart;    // 30
    f32 m_fViewDistance;  // 50
    f32 m_fFadeSpread;   // 10
    ENV_st_VegetationLayer m_astLayers[ENV_C_ulVegetationLayers];
    u32 m_aulExtra[3];
    f32 m_fShade;           // 1.0
    f32 m_afWindSpeeds[2];  // 0.6, 0.2
    f32 m_fWindAngle;       // 10 degrees
    ENV_st_VegetationPattern m_stPattern;
};

// A block with the defaults (no cells) for a sector.
void ENV_fn_vInitVegetationLayers(ENV_st_TerrainSector* pstSector, ENV_st_Vegetation* pstBlock);
// Reads the stored block; false for a block cut short, of a newer version,
// or one whose cells do not fit its grid (the last two logged). Nothing is
// requested: once the whole sector is read, the models follow.
bool ENV_fn_vReadVegetation(ENV_st_Vegetation* pstBlock, LOA_st_LoadBuffer* pBuffer, s32 lIndex);
// Requests each layer's model (a game object) when the importance level
// reaches the layer's minimum.
void ENV_fn_vRequestVegetationModels(ENV_st_Vegetation* pstBlock);
// Frees the cells, the pattern and the layers' models.
void ENV_fn_vFreeVegetation(ENV_st_Vegetation* pstBlock);
// The shared point pattern for the block's sizes and the density scale
// option, shuffled from the fixed seed.
bool ENV_fn_bBuildVegetationPattern(ENV_st_Vegetation* pstBlock);
// A cell's per-layer instance counts from its map and the pattern.
void ENV_fn_vCountCellInstances(const ENV_st_Vegetation* pstBlock, ENV_st_VegetationCell* pstCell);
