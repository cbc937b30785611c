#include "engine/effects/lgt_light.h"

// Least bodies until the light table lands: no light holds a slot, there
// is no projection and no per-frame state.

bool LGT_fn_bComputeLightProjection(const LGT_st_Light*, GEO_st_Box*)
{
    return false;
}

// Least body until the light manager lands: no light holds an index.
void LGT_fn_vFreeLightIndex(LGT_st_Light*) {}

void LGT_fn_vReleaseLightArrays() {}

// Least body until the lighting module exists: it has no values yet.
void LGT_fn_vGetLightingValues(u32* pulOut)
{
    pulOut[0] = pulOut[1] = pulOut[2] = 0;
}

f32* LGT_fn_pfOverbrightScale()
{
    static f32 s_fScale = 1.0f;
    return &s_fScale;
}

// Least bodies until the light manager lands: a light has no per-frame
// state to update and no cube-map set.
void LGT_fn_vUpdateLight(LGT_st_Light*) {}

TEX_st_Texture* LGT_fn_pstGetCubeMapTexture(const LGT_st_Light*)
{
    return nullptr;
}
