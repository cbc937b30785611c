#pragma once
// The super-texture grid (resource type 20659): a box of the world cut into
// square cells, each naming the texture pack (type 21091, env_bundle_type.h)
// that brings its textures and the keys of those textures. Cells near the
// camera are stamped with the frame number; the frame task loads the packs
// of cells stamped within the last 10 frames and unloads the others, a
// texture staying while any loaded cell lists it. And the super-texture
// manager the frame task runs with.
//
// Cells are addressed c + r x rows, so only square grids are read: a grid
// whose columns differ from its rows is refused.
#include "engine/effects/env_environment.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct TEX_st_Texture;

// A new cell's stamp: never near the camera.
constexpr s64 ENV_C_llSuperTextureNeverSeen = -500;
// Frames a cell stays loaded after its last stamp.
constexpr u64 ENV_C_ullSuperTextureKeepFrames = 10;
// Cells within this fraction of a cell width of the camera are stamped.
constexpr f32 ENV_C_fSuperTextureReach = 0.4f;
// Room each cell's lists start with.
constexpr u32 ENV_C_ulSuperTextureListRoom = 12;

// A cell. Its pack is the bundle record the type-21091 loader fills: the
// pack key (0xFFFFFFFF before reading), the loaded pack's slot and the
// state (ENV_C_ulBundleIdle, ...Requested, ...Loaded), with one texture
// slot per listed key.
struct ENV_st_SuperTextureCell {
    f32 m_fMinX;
    f32 m_fMinY;
    u32 m_ulMinZ;  // the grid's, as stored
    f32 m_fMaxX;
    f32 m_fMaxY;
    u32 m_ulMaxZ;
    ENG_st_Array m_stKeys;     // BIG_Key of each texture the pack brings
    ENG_st_Array m_stObjects;  // TEX_st_Texture* registered as they load
    u32 m_ulWord;
    s64 m_llStamp;
    ENV_st_SuperTextureBundle m_stPack;
};

struct ENV_st_SuperTexture {
    f32 m_fMinX;
    f32 m_fMinY;
    u32 m_ulMinZ;
    f32 m_fMaxX;
    f32 m_fMaxY;
    u32 m_ulMaxZ;
    f32 m_fCellWidth;
    f32 m_fCellDepth;
    u32 m_ulColumns;
    u32 m_ulRows;
    ENV_st_SuperTextureCell* m_pstCells;
    u8 m_bStreaming;   // 1 after loading; 0 unloads the cells
    // Distance mode (1 after loading): the full per-frame cell update; set
    // by the frame task from the manager's update mode, the distance-update
    // flag AI code sets.
    u8 m_bFullUpdate;
};

// The manager the frame task "SuperTexture" runs with: made on first use,
// its update stamp 0 (the texture manager's stamp, which stays 0), its mode
// 1 (full update) at start and again at every world load request.
struct ENV_st_SuperTextureManager {
    u32 m_ulFrame;
    u32 m_ulStamp;
    u32 m_ulMode;
    // Turned on by the shell before the first world; no step of the
    // super-texture update asks for it: the texture holders' own streaming
    // switch decides what streams.
    u8 m_bStreamedTextures;
};

// Load callback of type 20659: null for an empty, damaged or refused entry.
void* ENV_fn_pstLoadSuperTexture(s32 lIndex, void* pData, u32, u32);
void ENV_fn_vRegisterSuperTextureType();
// Frees the cells' lists and the cells, then lays out the cells anew for the
// grid's box: their bounds, empty lists, no pack and the stamp of a cell
// never seen. A box that gives no grid (a cell size that is not above 0, a
// grid too large to hold) is left with no cells, 0 columns and 0 rows.
void ENV_fn_vFreeSuperTextureCells(ENV_st_SuperTexture* pstGrid);
// Reads one cell's pack key and texture keys (a cut entry leaves the buffer
// overrun).
void ENV_fn_vReadSuperTextureCell(ENV_st_SuperTextureCell* pstCell, LOA_st_LoadBuffer* pBuffer);
// Unloads the loaded cells and frees the grid.
void ENV_fn_vFreeSuperTexture(ENV_st_SuperTexture* pstGrid);

// A texture that finished loading joins the object list of every cell that
// lists its key (once); the number of cells it joined.
s32 ENV_fn_lRegisterSuperTextureObject(ENV_st_SuperTexture* pstGrid, TEX_st_Texture* pstTexture);
// Stamps the cells near a position with the frame clock's frame number.
void ENV_fn_vStampSuperTextureCells(ENV_st_SuperTexture* pstGrid, const MTH_st_Vector3* pstPosition);
// Whether a loaded cell lists the key.
bool ENV_fn_bIsKeyInLoadedCell(const ENV_st_SuperTexture* pstGrid, BIG_Key ulKey);
// A cell's pack requested; and unloaded: its slots and its registered
// textures that no loaded cell lists any more released (such a texture
// leaves every cell's list).
void ENV_fn_vLoadSuperTextureCell(ENV_st_SuperTextureCell* pstCell);
void ENV_fn_vUnloadSuperTextureCell(ENV_st_SuperTexture* pstGrid, ENV_st_SuperTextureCell* pstCell);
