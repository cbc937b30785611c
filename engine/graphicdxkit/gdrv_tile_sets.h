#pragma once
// The tiled-texture manager: the tile sets of terrain-like tiled visuals.
// A set lays its tiles out in rows over a range of the world; each tile
// names up to four of the set's texture layers, each layer with its texture
// offset and integer scale. The world names the set in use by its id byte.
#include "trov/core/trov_types.h"

struct GDRV_st_TileLayer {
    f32 m_afOffset[2];
    s32 m_lScale;
};

// The layers a tile draws with (255: no layer in that slot).
struct GDRV_st_TileRecord {
    u8 m_aucLayers[4];
};

struct GDRV_st_TileSet {
    u8 m_ucId;
    u16 m_uwTileTotal;
    u16 m_uwRowLength;
    u16 m_uwStart;  // the range the set covers
    u16 m_uwEnd;
    f32 m_fScale;
    f32 m_fFactor;
    u8 m_ucLayerCount;
    const GDRV_st_TileLayer* m_astLayers;
    u16 m_uwTileCount;
    const GDRV_st_TileRecord* m_astTiles;
};

// The manager holds the sets it is given (the owner keeps them alive until
// it removes them); a set already held is not added twice.
void GDRV_fn_vAddTileSet(GDRV_st_TileSet* pstSet);
void GDRV_fn_vRemoveTileSet(GDRV_st_TileSet* pstSet);
// The first set with that id; null when none (and for 255).
const GDRV_st_TileSet* GDRV_fn_pstFindTileSet(u8 ucId);
