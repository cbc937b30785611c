#include "engine/effects/env_frame_work.h"

// Least bodies until the environment module exists: no decal, dust effect or
// vegetation is loaded, and there is no super-texture manager.

void ENV_fn_vUpdateBoneDecals() {}

void ENV_fn_vDustFXPreUpdate() {}

void ENV_fn_vDustFXVertexUpdate() {}

void ENV_fn_vDustFXFrame() {}

ENV_st_SuperTextureManager* ENV_fn_pstGetSuperTextureManager()
{
    return nullptr;
}

void ENV_fn_vSetSuperTextureFrame(ENV_st_SuperTextureManager*, u32) {}

u32 ENV_fn_ulGetSuperTextureStamp(const ENV_st_SuperTextureManager*)
{
    return 0;
}

u32 ENV_fn_ulGetSuperTextureMode(const ENV_st_SuperTextureManager*)
{
    return 0;
}

void ENV_fn_vSetSuperTextureFullUpdate(ENV_st_SuperTexture*, bool) {}

void ENV_fn_vUpdateSuperTexture(ENV_st_SuperTexture*) {}
