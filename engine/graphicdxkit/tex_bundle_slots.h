#pragma once
// What the super-texture bundles (resource type 21091) need of the texture
// layer: the slots through which streamed textures reach the materials that
// name them by key (a texture stored inline in a bundle is read by
// TEX_fn_pstReadTexture, tex_texture.h).
// A slot is an entry of the texture-id table (tex_texture_manager.h) and its
// state is the id's list: a bundle's textures sit in ids of list 3.
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct TEX_st_Texture;  // u16 reference count first
struct TEX_st_TextureIdEntry;
struct TEX_st_TextureIdTable;

constexpr u16 TEX_C_uwNoSlot = 0xFFFF;
// State value of a slot that holds a texture streamed in by a bundle.
constexpr u8 TEX_C_ucSlotStreamed = 3;

// The texture-id table; null while none exists.
TEX_st_TextureIdTable* TEX_fn_pstGetTextureSlotTable();
// The id that names the key, TEX_C_uwNoSlot when none does.
u16 TEX_fn_uwFindTextureSlot(const TEX_st_TextureIdTable* pstTable, BIG_Key ulKey);
TEX_st_TextureIdEntry* TEX_fn_pstGetTextureSlot(TEX_st_TextureIdTable* pstTable, u16 uwIndex);
BIG_Key TEX_fn_ulGetSlotKey(const TEX_st_TextureIdEntry* pstSlot);

// Before a slot takes a texture, the id's holders retire their streamed textures.
void TEX_fn_vInitTextureSlot(TEX_st_TextureIdEntry* pstSlot);
// The id keeps the texture (a reference of its own) and moves to the list
// the state names.
void TEX_fn_vSetSlotTexture(TEX_st_TextureIdEntry* pstSlot, TEX_st_Texture* pstTexture, u8 ucState);
// Releases the texture the id holds.
void TEX_fn_vReleaseTextureSlot(TEX_st_TextureIdEntry* pstSlot);
void TEX_fn_vSetSlotState(TEX_st_TextureIdEntry* pstSlot, u8 ucState);
