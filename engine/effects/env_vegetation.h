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
struct ENV_st_Vegetation;
struct ENV_st_VegetationGrid;
struct GAO_st_GameObject;
struct GDRV_st_Buffer;
struct GDRV_st_Mesh;
struct MAT_st_Material;
struct MTH_st_Vector3;
struct REN_st_Viewport;
struct WOR_st_World;

// The newest block version the reader knows; the most layers a cell record
// may list.
constexpr u32 ENV_C_ulNewestVegetationVersion = 10;
// The pattern's seed.
constexpr u32 ENV_C_ulVegetationPatternSeed = 74;
// The pattern's points per side at most: d x d points must fit a cell's
// 16-bit counts.
constexpr u32 ENV_C_ulVegetationMostPointsPerSide = 255;

// Density map byte: bits 0 to 2 density, 3 and 4 layer, 5 to 7 shade.
constexpr u8 ENV_C_ucVegetationDensityMask = 0x07;
constexpr u32 ENV_C_ulVegetationLayerShift = 3;
constexpr u32 ENV_C_ulVegetationShadeShift = 5;

// Up to five mesh levels a layer draws; three disturbers a cell passes to
// the shader; six disturbers a frame; the wind's five bend vectors; the
// distance table's three bands.
constexpr u32 ENV_C_ulVegetationLods = 5;
constexpr u32 ENV_C_ulCellDisturbers = 3;
constexpr u32 ENV_C_ulMostGrassDisturbers = 6;
constexpr u32 ENV_C_ulWindVectors = 5;
constexpr u32 ENV_C_ulVegetationBands = 3;
// Seconds a built cell may stay out of view before its buffers go.
constexpr f32 ENV_C_fVegetationIdleSeconds = 2.0f;
// The wind's seed; the sequences of cells start from their stored index.
constexpr u32 ENV_C_ulVegetationWindSeed = 21;
// One step of the engine's random recurrence, and a step's value in [0, 1).
constexpr u32 ENV_fn_ulVegetationStep(u32 x)
{
    return x * 3877u + 29573u;
}
constexpr f32 ENV_fn_fVegetationFraction(u32 x)
{
    return static_cast<f32>(x & 0x1FFFF) * 7.629453e-6f;
}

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

// A disturber as the shader takes it: position and strength, then reach and
// value.
struct ENV_st_CellDisturber {
    f32 m_afPosition[4];  // x, y, z, strength
    f32 m_afReach[2];     // radius, value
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
    GDRV_st_Buffer* m_apstBuffers[ENV_C_ulVegetationLayers];  // one reference each; null unbuilt
    u8 m_bBuilt;
    u8 m_ucDisturbers;
    ENV_st_CellDisturber m_astDisturbers[ENV_C_ulCellDisturbers];
    // Every cell points at the block's one shared pattern; the builders and
    // draws take it from the block, so no step reads it through the cell.
    const ENV_st_VegetationPattern* m_pstPattern;
};

// The 16-byte instance of stream 1: offsets in millimetres from the cell's
// centre and base height, the fade offset, then the packed bytes.
struct ENV_st_GrassInstance {
    s16 m_wX;
    s16 m_wY;
    s16 m_wZ;
    s16 m_wFade;
    u8 m_ucColumn;
    u8 m_ucRow;
    u8 m_ucShade;
    u8 m_ucSize;
    u8 m_ucSlopeX;
    u8 m_ucSlopeY;
    u8 m_ucRandomA;  // byte 14
    u8 m_ucRandomB;  // byte 15
};
static_assert(sizeof(ENV_st_GrassInstance) == 16);

struct ENV_st_GrassDisturber {
    f32 m_afPosition[3];
    f32 m_fStrength;
    f32 m_fRadius;
    f32 m_fValue;
    f32 m_fDuration;
    f32 m_fRemaining;
};

// A mesh level of a layer: shader variant 4, 9 or 14 by the mesh's vertex
// kind, and that kind's stride; no mesh for any other kind.
struct ENV_st_VegetationLod {
    GDRV_st_Mesh* m_pstMesh;
    MAT_st_Material* m_pstMaterial;
    u32 m_ulVariant;
    u32 m_ulStride;
    u8 m_bCompressed;
};

struct ENV_st_VegetationBand {
    f32 m_fDistance;  // fraction of the fade distance
    f32 m_fDensity;   // fraction of the instances drawn
};

struct ENV_st_VegetationLayer {
    ENV_st_Vegetation* m_pstOwner;
    s32 m_lModelReference;        // -1 none
    GAO_st_GameObject* m_pstModel;  // the loaded prototype, one reference
    ENV_st_VegetationLod m_astLods[ENV_C_ulVegetationLods];
    u8 m_ucLodCount;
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
    f32 m_fLayerRadius;
    ENG_st_Array m_stVisible;  // ENV_st_VegetationCell*, nearest first
    ENG_st_Array m_stBuilt;    // ENV_st_VegetationCell*
    ENV_st_VegetationLayer m_astLayers[ENV_C_ulVegetationLayers];
    u32 m_aulExtra[3];
    f32 m_fShade;           // 1.0
    f32 m_afWindSpeeds[2];  // 0.6, 0.2
    f32 m_fWindAngle;       // 10 degrees
    f32 m_fWindTime;
    f32 m_aafWind[ENV_C_ulWindVectors][4];
    ENG_st_Array m_stDisturbers;  // ENV_st_GrassDisturber
    ENV_st_VegetationBand m_astBands[ENV_C_ulVegetationBands];
    u8 m_ucBandCount;
    ENV_st_VegetationPattern m_stPattern;
    // The scale requests scripts queue from any thread, under their lock.
    ENV_st_VegetationGrid* m_pstRequests;
    // The layers as the world's after-load step reaches them.
    ENV_st_VegetationSet m_stSet;
    ENG_st_Array m_stPyramid;  // u8 occupancy texels of every level
};

// A block with the defaults (no cells, its request list) for a sector.
void ENV_fn_vInitVegetationLayers(ENV_st_TerrainSector* pstSector, ENV_st_Vegetation* pstBlock);
// Reads the stored block; false for a block cut short, of a newer version,
// or one whose cells do not fit its grid (the last two logged). Nothing is
// requested: once the whole sector is read, the models follow.
bool ENV_fn_vReadVegetation(ENV_st_Vegetation* pstBlock, LOA_st_LoadBuffer* pBuffer, s32 lIndex);
// Requests each layer's model (a game object) when the importance level
// reaches the layer's minimum.
void ENV_fn_vRequestVegetationModels(ENV_st_Vegetation* pstBlock);
// Frees the cells with their buffers, the lists, the pattern, the request
// list and the layers' models.
void ENV_fn_vFreeVegetation(ENV_st_Vegetation* pstBlock);
// The shared point pattern for the block's sizes and the density scale
// option, shuffled from the fixed seed.
bool ENV_fn_bBuildVegetationPattern(ENV_st_Vegetation* pstBlock);
// A cell's per-layer instance counts from its map and the pattern.
void ENV_fn_vCountCellInstances(const ENV_st_Vegetation* pstBlock, ENV_st_VegetationCell* pstCell);

// ---- binding and cells (env_vegetation_cells.cpp)

// The layer's mesh levels from its model's geometry (every level up to five
// with use-LOD, else the first) and its bounds: radius (scale x the widest
// horizontal extent of the model's box + position jitter) x sqrt 2, height
// the height scale x the box's height (0 when negative).
void ENV_fn_vBindVegetationLayer(ENV_st_VegetationLayer* pstLayer);
// Every layer with a model bound again; the block's layer radius the largest.
void ENV_fn_vUpdateVegetationRadius(ENV_st_Vegetation* pstBlock);
// (The world's after-load step reaches them through the set of the block,
// env_environment.h: ENV_fn_pstFindVegetationSet and the two rebuilds.)

// The cells in view of the viewport's camera within fade reach, nearest
// first, each with its distance and band. Nothing while the density scale
// is 0.
void ENV_fn_vCollectVisibleCells(ENV_st_Vegetation* pstBlock, f32 fSideX, f32 fSideY, const REN_st_Viewport* pView);
// Applies the queued scale requests, rebuilds after an option change, builds
// the visible cells and releases cells unseen for more than two seconds.
void ENV_fn_vUpdateVegetation(ENV_st_Vegetation* pstBlock, f32 fDt);
void ENV_fn_vReleaseCellBuffers(ENV_st_VegetationCell* pstCell);
// The two-wave wind's five bend vectors at the block's time advanced by dt
// (at most 0.5 s a frame).
void ENV_fn_vComputeGrassWind(ENV_st_Vegetation* pstBlock, f32 fDt);
// Hands each visible cell up to three disturbers within reach, then ages
// them; the disturbers left.
s32 ENV_fn_lUpdateGrassDisturbers(ENV_st_Vegetation* pstBlock, f32 fDt);
// A viewer's disturber for this frame; the list's size, or -1 when it is
// full.
s32 ENV_fn_lAddVegetationViewer(const MTH_st_Vector3* pstPosition, ENV_st_Vegetation* pstBlock);
// The terrain's per-frame vegetation step for a viewport.
void ENV_fn_vUpdateSectorVegetation(ENV_st_TerrainSector* pstSector, const REN_st_Viewport* pViewport, f32 fDt);

// The vegetation height at a world point: 0 where no cell is or nothing
// grows, else (0.3 + 0.7 x density / 7) x the layer's height.
f32 ENV_fn_fGetVegetationHeight(const ENV_st_Vegetation* pstBlock, f32 fX, f32 fY);
// Queues a rescale of the cells over a rectangle of terrain cells; the next
// update applies it.
void ENV_fn_vRequestVegetationScale(ENV_st_Vegetation* pstBlock, u32 ulX0, u32 ulX1, u32 ulY0, u32 ulY1, f32 fScale);

// ---- instances (env_vegetation_build.cpp)

// Creates and fills the cell's instance buffers; false (nothing kept) when
// a buffer cannot be made or locked: the cell is tried again later.
bool ENV_fn_bBuildCellInstances(ENV_st_Vegetation* pstBlock, ENV_st_VegetationCell* pstCell);
// Writes a cell's instances, in the order of its sequence, into the array
// of each layer (a null array takes none); the number placed.
u32 ENV_fn_ulMakeCellInstances(const ENV_st_Vegetation* pstBlock, const ENV_st_VegetationCell* pstCell,
                               ENV_st_GrassInstance* const* ppstLayers);

// ---- drawing (env_vegetation_draw.cpp)

// The shadow cascades a cell at a view depth receives, against the
// cascades' four far distances: in shadow mode 2 a level and a count, else
// one cascade or two blended from a start over a width; the count.
struct ENV_st_VegetationShadow {
    u8 m_ucLevel;     // shadow mode 2: the level the renderer draws with
    u8 m_ucCount;     // cascades used; 0 none
    u8 m_aucCascades[2];
    u8 m_bBlend;      // two cascades blended
    f32 m_fBlendStart;
    f32 m_fBlendWidth;
};
u8 ENV_fn_ucSelectVegetationShadowLevel(const ENV_st_Vegetation* pstBlock, f32 fDepth, u32 ulShadowMode,
                                        const f32* pfCascadeFar, ENV_st_VegetationShadow* pstOut);
// The renderer's terrain hook: the visible built cells of the world's
// sector, nearest first, one instanced draw per layer.
void ENV_fn_vDrawVegetation(WOR_st_World* pWorld, REN_st_Viewport* pViewport);
// The same for one block (nothing while the density scale is 0).
void ENV_fn_vDrawVegetationBlock(const ENV_st_Vegetation* pstBlock);
// The instance count a layer of a cell draws at its band, and the mesh level.
u32 ENV_fn_ulDrawnInstances(const ENV_st_Vegetation* pstBlock, const ENV_st_VegetationCell* pstCell, u32 ulLayer);
u32 ENV_fn_ulVegetationMeshLod(const ENV_st_VegetationLayer* pstLayer, f32 fCellDistance);
// The mesh layouts with the instance stream, released with the graphics.
void ENV_fn_vReleaseVegetationDeclarations();
