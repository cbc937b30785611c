#pragma once
// Terrain sectors (resource type 8429): a square heightfield of R x R 16-bit
// heights cut into n x n tiles, each with its own render material (or none:
// a hole), height statistics, level errors and mesh; the sample map that
// selects a texture channel per height sample; from version 6 a vegetation
// block (env_vegetation.h); the terrain list the world registers its sector
// in; the after-load step that prepares the current world's sector and puts
// one patch object per tile into the world; the per-frame level-of-detail
// pass; the height and slope queries.
//
// Heights are addressed x + (y << shift) with a row pitch of R, so only
// sectors whose R is a power of two (and whose tile count divides it) are
// read.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GDRV_st_GeometryElement;
struct ENV_st_Vegetation;
struct MAT_st_Material;
struct MTH_st_Vector3;
struct REN_st_Viewport;
struct SHD_st_NamedTextureList;
struct WOR_st_World;

// The newest stream version the reader knows.
constexpr u32 ENV_C_ulNewestTerrainVersion = 8;
constexpr u8 ENV_C_ucNoTerrain = 255;
constexpr u32 ENV_C_ulTerrainLevels = 4;
// A tile's sides in samples: an interior sample at level 0, at most what a
// 16-bit index can reach there. Tiles under 16 samples cannot reach the
// coarsest levels: ENV_fn_ulTopTileLevel caps them.
constexpr u32 ENV_C_ulMinTileSamples = 2;
constexpr u32 ENV_C_ulMaxTileSamples = 128;
// The coarsest level a tile of that many samples can be meshed at: its step
// (2^level samples) must leave an interior sample.
constexpr u32 ENV_fn_ulTopTileLevel(u32 ulSamples)
{
    u32 L = 0;
    while (L + 1 < ENV_C_ulTerrainLevels && (ulSamples >> (L + 1)) >= 2)
        ++L;
    return L;
}
// Neighbour level of a side without a neighbour.
constexpr u8 ENV_C_ucNoNeighbour = 255;
// Channel map entry of a texture id that maps to no channel.
constexpr u8 ENV_C_ucNoChannel = 4;

// Tile flags word: bit 0 is the tile's own change (and marks a tile with a
// patch object); bits 1 to 4 a neighbour's change, by side.
constexpr u32 ENV_C_ulTileChanged = 0x01;
constexpr u32 ENV_C_ulTileNextRowChanged = 0x02;
constexpr u32 ENV_C_ulTilePreviousRowChanged = 0x04;
constexpr u32 ENV_C_ulTilePreviousColumnChanged = 0x08;
constexpr u32 ENV_C_ulTileNextColumnChanged = 0x10;
constexpr u32 ENV_C_ulTileRebuildBits = 0x1F;

// Sides, in the order the tile keeps its neighbour levels.
enum ENV_eTileSide : u32 {
    ENV_eTileSide_NextRow = 0,
    ENV_eTileSide_PreviousRow = 1,
    ENV_eTileSide_PreviousColumn = 2,
    ENV_eTileSide_NextColumn = 3,
};

struct ENV_st_TerrainTile {
    u32 m_ulFlags;
    GDRV_st_GeometryElement* m_pstElement;  // of the tile's patch visual
    MAT_st_Material* m_pstMaterial;         // one reference held
    u16 m_uwAverageHeight;
    u16 m_uwMinHeight;
    u16 m_uwMaxHeight;
    f32 m_afLevelErrors[ENV_C_ulTerrainLevels];
    u8 m_ucLevel;
    u8 m_aucNeighbourLevels[4];  // ENV_eTileSide order
    u8 m_aucChannelTextures[4];  // texture id of channels 0 to 3
    u8 m_aucChannelMap[16];      // channel of each texture id
    u8 m_ucHole;
    BIG_Key m_ulMaterialKey;
    u32 m_ulLayerMask;
    u8 m_ucRenderFlags;
};

// One per tile, index column + row x n; neighbours null at the border.
struct ENV_st_TileNode {
    u8 m_ucColumn;
    u8 m_ucRow;
    u8 m_ucLevel;
    u8 m_ucVisited;
    ENV_st_TileNode* m_pstNextRow;
    ENV_st_TileNode* m_pstNextColumn;
    ENV_st_TileNode* m_pstPreviousRow;
    ENV_st_TileNode* m_pstPreviousColumn;
};

struct ENV_st_TileRect {
    u32 m_ulFirstColumn;
    u32 m_ulFirstRow;
    u32 m_ulLastColumn;
    u32 m_ulLastRow;
};

struct alignas(16) ENV_st_TerrainSector {
    u16 m_uwRefCount;
    u8 m_ucIndex;
    // Cleared and -1 by the defaults; no terrain step reads them.
    u32 m_aulCleared[3];
    s32 m_alUnset[2];
    u32 m_ulMinVisibleLod;
    u16* m_puwHeights;
    u8* m_pucSampleMap;
    ENG_st_Array m_stNodes;         // ENV_st_TileNode
    ENG_st_Array m_stVisibleNodes;  // ENV_st_TileNode* of the last pass
    ENG_st_Array m_stQuadNodes;     // ENV_st_TileNode* of one level
    f32 m_fLodErrorFactor;
    f32 m_fCellSize;
    f32 m_fHeightUnit;
    f32 m_fHeightScale;
    u32 m_ulResolutionShift;
    u32 m_ulResolution;
    u32 m_ulTileCount;
    SHD_st_NamedTextureList* m_pstGraphObjects;
    ENG_st_Array m_stTiles;  // ENV_st_TerrainTile, index column + row x n
    ENV_st_TileRect m_stTileRect;
    u16 m_uwMinHeight;
    u16 m_uwMaxHeight;
    BIG_Key m_ulGraphObjectsKey;
    u8 m_ucPatchesCreated;  // 1 once the patch objects exist; no terrain step asks it
    WOR_st_World* m_pstWorld;
    ENG_st_Array m_stIndexArray;  // COL_st_MeshIndexEntry
    u16 m_uwCleared;
    u32 m_ulVersion;
    f32 m_afTint[3];
    f32 m_fTintScale;
    f32 m_fTintW;
    ENV_st_Vegetation* m_pstVegetation;  // null without vegetation
    u32 m_ulPatchLod;
    // What the world, the physics and the renderer read of it.
    ENV_st_Terrain m_stView;
};

// ---- the terrain list

// Its default terrain material (made on first use) and the switch of the
// level choice (1; 0 keeps every tile at its node's level).
extern MAT_st_Material* ENV_g_pstDefaultTerrainMaterial;
extern u8 ENV_g_ucTerrainLodEnabled;

// Adds the sector with one reference under the first free index counting up
// from the list's length; the index, or 255 when the list cannot take it.
u8 ENV_fn_ucRegisterTerrainSector(void* pSector);
// Takes the sector of an index out of the list and releases the list's
// reference; the number of sectors left, -1 when none has that index.
s32 ENV_fn_lUnregisterTerrainSector(u8 ucIndex);
// Releases every sector of the list, the list, the default material and the
// vegetation's vertex layouts.
void ENV_fn_vFreeTerrainSectorList();
// The sector of an index; null when none.
ENV_st_TerrainSector* ENV_fn_pstFindTerrainSector(u8 ucIndex);
MAT_st_Material* ENV_fn_pstCreateDefaultTerrainMaterial();

// ---- the resource

// Load callback of type 8429: null for a damaged, refused or newer entry.
void* ENV_fn_pstLoadTerrainSector(s32 lIndex, void* pData, u32, u32);
void ENV_fn_vSetTerrainSectorDefaults(ENV_st_TerrainSector* pstSector);
// Reads the sector's stream; false (with a logged reason) when the entry is
// damaged or describes a sector this reader refuses. Nothing is requested
// before the whole entry has been read.
bool ENV_fn_bReadTerrainSector(ENV_st_TerrainSector* pstSector, LOA_st_LoadBuffer* pBuffer, s32 lIndex);
void ENV_fn_vReadTerrainTile(ENV_st_TerrainTile* pstTile, LOA_st_LoadBuffer* pBuffer);
// Logs the refusal of a sector entry: the reason, a format of one number.
void ENV_fn_vRefuseSector(s32 lIndex, const char* szFormat, u32 ulValue);
// Requests the graph-object list and every non-hole tile's material.
void ENV_fn_vRequestSectorMaterial(u32 ulRequests, ENV_st_TerrainSector* pstSector);
// Drops one reference; at 0 releases everything the sector holds.
void ENV_fn_vReleaseTerrainSector(void* pSector);
// Fills the view the world, physics and renderer read from the sector.
void ENV_fn_vFillTerrainView(ENV_st_TerrainSector* pstSector);
// The view of the world's sector; null when the world has none.
const ENV_st_Terrain* ENV_fn_pstGetWorldTerrain(const WOR_st_World* pWorld);

inline ENV_st_TerrainTile* ENV_fn_pstTile(const ENV_st_TerrainSector* pst, u32 ulColumn, u32 ulRow)
{
    return ENG_fn_pArrayData<ENV_st_TerrainTile>(&pst->m_stTiles) + ulColumn + ulRow * pst->m_ulTileCount;
}
inline u32 ENV_fn_ulTileSamples(const ENV_st_TerrainSector* pst)
{
    return pst->m_ulTileCount ? pst->m_ulResolution / pst->m_ulTileCount : 0;
}
// The raw height of a sample, clamped into the grid.
u16 ENV_fn_uwSampleHeight(const ENV_st_TerrainSector* pstSector, s32 lX, s32 lY);

// ---- preparation (the after-load step "Terrain")

// The after-load step: prepares the world's sector and creates its patches;
// false when patch creation fails. Nothing happens without a sector.
bool ENV_fn_bTerrainAfterLoad(WOR_st_World* pstWorld);
// What the world calls: the step for the current world.
void ENV_fn_vBuildTerrainPatches();
bool ENV_fn_bInitTerrainSector(ENV_st_TerrainSector* pstSector);
void ENV_fn_vApplySectorTint(ENV_st_TerrainSector* pstSector);
void ENV_fn_vSetTileMaterialLod(ENV_st_TerrainSector* pstSector);

// ---- queries

// The bilinear height at (x, y), world units.
f32 ENV_fn_fSampleHeight(const ENV_st_TerrainSector* pstSector, f32 fX, f32 fY);
// The height and the slope angles along y and along x, radians.
void ENV_fn_vSampleHeightAndSlope(const ENV_st_TerrainSector* pstSector, f32 fX, f32 fY, f32* pfHeight,
                                  f32* pfSlopeY, f32* pfSlopeX);

// ---- tile statistics, meshes and level of detail

// The nodes of every tile with their neighbour links, each at level 3.
void ENV_fn_vBuildTileNodes(ENV_st_TerrainSector* pstSector);
// Over a tile rectangle: each tile's average, minimum and maximum over its
// (S + 1)^2 samples; each tile's largest height error at levels 0 to 3 over
// the same window; each tile mesh's box.
void ENV_fn_vComputeTileHeights(ENV_st_TerrainSector* pstSector, const ENV_st_TileRect* pstRect);
void ENV_fn_vComputeTileErrors(ENV_st_TerrainSector* pstSector, const ENV_st_TileRect* pstRect);
void ENV_fn_vComputeSectorHeightRange(ENV_st_TerrainSector* pstSector);
void ENV_fn_vSetTileBoxes(ENV_st_TerrainSector* pstSector, const ENV_st_TileRect* pstRect);
// Builds the mesh of a tile at its level; stitched, a side whose neighbour
// is coarser takes every second border vertex. False when a buffer cannot
// be had (the tile keeps its change bit).
bool ENV_fn_bBuildTileMesh(ENV_st_TerrainSector* pstSector, u32 ulColumn, u32 ulRow, bool bStitched);
// Every tile with a patch (flag bit 0) and no hole, unstitched, its channel
// map rebuilt first; the number built.
s32 ENV_fn_lBuildTerrainTiles(ENV_st_TerrainSector* pstSector);
// The visible tiles with any change bit, stitched; the number rebuilt.
s32 ENV_fn_lRebuildTerrainTiles(ENV_st_TerrainSector* pstSector);
// The vertex and index counts of a tile mesh at a level for a tile of S
// samples; the counts of a stitched mesh lie below them.
u32 ENV_fn_ulTileVertexCount(u32 ulSamples, u32 ulLevel);
u32 ENV_fn_ulTileIndexCount(u32 ulSamples, u32 ulLevel);

// The per-frame pass for the viewport's camera (paused: no vegetation time).
void ENV_fn_vUpdateTerrainLod(const ENV_st_Terrain* pstTerrain, REN_st_Viewport* pViewport, u8 bPaused);
void ENV_fn_vUpdateSectorLod(ENV_st_TerrainSector* pstSector, REN_st_Viewport* pViewport);
void ENV_fn_vCullTerrainQuad(ENV_st_TerrainSector* pstSector, u32 ulFirstColumn, u32 ulLastColumn, u32 ulFirstRow,
                             u32 ulLastRow, REN_st_Viewport* pViewport);
void ENV_fn_vSelectTileLod(ENV_st_TerrainSector* pstSector, const REN_st_Viewport* pViewport, ENV_st_TileNode* pstNode);
void ENV_fn_vStitchTileLods(ENV_st_TerrainSector* pstSector);
void ENV_fn_vGatherLodNodes(ENV_st_TerrainSector* pstSector, u32 ulLevel);
void ENV_fn_vConstrainTileNeighbours(ENV_st_TerrainSector* pstSector, ENV_st_TileNode* pstNode);
void ENV_fn_vFinishTileLods(ENV_st_TerrainSector* pstSector);
// Whether a box (minimum and maximum, four floats each: x, y, z and a
// fourth the test reads along) lies wholly outside the current view's
// frustum (never while the renderer has no planes); the position of a
// viewport's camera (the origin without one).
bool ENV_fn_bOutsideView(const f32* pfMin, const f32* pfMax);
MTH_st_Vector3 ENV_fn_stViewpoint(const REN_st_Viewport* pViewport);
// The sector a view belongs to.
ENV_st_TerrainSector* ENV_fn_pstSectorOfView(const ENV_st_Terrain* pstTerrain);

// ---- patches

// Creates the world's patch objects (one per non-hole tile), their meshes
// and their physics; the physics' answer.
bool ENV_fn_bCreateTerrainPatches(WOR_st_World* pstWorld);
bool ENV_fn_bCreatePatchPhysics(WOR_st_World* pstWorld);
// The patch of the world's patch list whose key byte (its grid index, as the
// physics description names it) is the key: the first present one, in grid
// order; null when none.
const void* ENV_fn_pFindTerrainPatch(const WOR_st_World* pstWorld, u8 ucKey);
void ENV_fn_vCopyTerrainTile(ENV_st_TerrainTile* pstDestination, const ENV_st_TerrainTile* pstSource);
// At world free: the terrain leaves the list, the patch grid goes.
void ENV_fn_vFreeTerrainPatches(WOR_st_World* pstWorld);
// (column, row, 0) of a patch object; zeros for any other object.
MTH_st_Vector3* ENV_fn_pstGetTerrainPatchCoords(const WOR_st_World* pstWorld, MTH_st_Vector3* pstOut,
                                                const GAO_st_GameObject* pstObject);
// The LOD byte of the patch objects for a sector's patch LOD setting.
u8 ENV_fn_ucPatchLodByte(u32 ulPatchLod);
