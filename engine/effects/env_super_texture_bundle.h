#pragma once
// The super-texture manager's bundle record: the textures of one bundle
// entry (resource type 21091), streamed in while the camera is near and
// released when it leaves. The record moves 0 (idle) -> 1 (requested) -> 2
// (loaded) -> 0 under the manager's control; the foundation's bundle loader
// fills its texture slots.
//
// Not built yet: the super-texture grid that owns these records does not
// exist, so no grid uses any key.
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct ENV_st_SuperTexture;
struct TEX_st_TextureSlot;

constexpr u32 ENV_C_ulBundleIdle = 0;
constexpr u32 ENV_C_ulBundleRequested = 1;
constexpr u32 ENV_C_ulBundleLoaded = 2;

struct ENV_st_SuperTextureBundle {
    BIG_Key m_ulKey;                   // the bundle entry
    u32 m_ulTextureCount;              // textures the entry holds
    TEX_st_TextureSlot** m_ppstSlots;  // one per texture; null where none was found
    void* m_pLoaded;                   // the bundle's loaded-object slot
    u32 m_ulState;
};

// Whether the grid still uses a texture key (a slot in use is not released).
bool ENV_fn_bGridUsesKey(const ENV_st_SuperTexture* pstGrid, BIG_Key ulKey);
