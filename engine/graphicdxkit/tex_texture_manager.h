#pragma once
// Textures as the graphics start-up and shut-down meet them: the load
// callbacks of texture resources, texture lists and cube-map sets, the default
// texture, the texture-id table and the texture manager. Texture lists,
// cube-map sets, the id table and the manager are not built yet: their
// loaders load nothing and the managers do not exist.
#include "trov/core/trov_types.h"

struct TEX_st_Texture;
struct TEX_st_TextureIdTable;
struct TEX_st_TextureManager;

// Load callbacks: textures and cube textures (types 20705 and 3718; a key
// without data gives the default texture), texture
// lists (21267), cube-map sets (3746).
void* TEX_fn_pstLoadTexture(s32 lIndex, void* pData, u32, u32);
void* TEX_fn_pstLoadTextureList(s32 lIndex, void* pData, u32, u32);
void* TEX_fn_pstLoadCubeMapSet(s32 lIndex, void* pData, u32, u32);

// The default texture (2 x 2 R5G6B5 magenta and blue checks), made once and
// held with one reference; null while none exists.
void TEX_fn_vCreateDefaultTexture();
TEX_st_Texture* TEX_fn_pstGetDefaultTexture();
// Drops the default texture's reference (nothing when there is none).
void TEX_fn_vReleaseDefaultTexture();

// The texture-id table and the texture manager; null when they cannot be made.
TEX_st_TextureIdTable* TEX_fn_pstCreateTextureIdTable();
// Releases every id's texture and frees the table.
void TEX_fn_vFreeTextureIdTable(TEX_st_TextureIdTable* pstTable);
TEX_st_TextureManager* TEX_fn_pstCreateTextureManager();
// Empties the manager's five lists and frees it.
void TEX_fn_vFreeTextureManager(TEX_st_TextureManager* pstManager);
