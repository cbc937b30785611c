#pragma once
// The loader of super-texture bundles (type 21091), registered at engine
// initialisation. Entries are read as every loader reads them
// (engine/foundation/loa_types.h).
#include "engine/foundation/loa_types.h"

struct ENV_st_SuperTexture;
struct ENV_st_SuperTextureBundle;

constexpr u16 LOA_C_uwTypeSuperTextureBundle = 21091;

void ENV_fn_vRegisterBundleType();

// ---------------------------------------------------------------- super-texture bundles (21091)

// Caller data: the bundle record. Only a record in state 1 is filled: for each
// of its textures the payload holds u32 key, u32 byte count c, then c - 4
// bytes of texture resource. A texture not yet loaded is read (from its own
// bytes only), recorded against its own key and given one reference (and
// registered with the current world's super-texture grid); a loaded
// one is skipped, and so is a key that names no texture entry. A texture
// whose key has a slot in the texture slot table is placed there (state value
// 3). The record's state then becomes 2. An entry whose textures do not all
// fit by their byte counts cannot be read whole: it is logged as damaged and
// refused before any texture of it is read or placed, and the record stays
// in state 1, as one whose key the archive lacks. Returns no object.
void* LOA_fn_pLoadType21091(s32 lIndex, void* pData, u32, u32);
// Sets state 1 and requests the bundle's key, without a reference, with the
// record as caller data and its loaded-object slot as the destination. No
// record: nothing happens (likewise for the release).
void LOA_fn_vRequestType21091(ENV_st_SuperTextureBundle* pstBundle);
// Sets state 0; releases each slot whose key no loaded cell of the grid
// lists, clears its state value and forgets it.
void LOA_fn_vReleaseType21091(ENV_st_SuperTextureBundle* pstBundle, const ENV_st_SuperTexture* pstGrid);
