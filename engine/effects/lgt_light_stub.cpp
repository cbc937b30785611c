// Least bodies of the lighting module's faces that are not built yet: no
// lighting values and no cube texture, so that their readers run unchanged.
#include "engine/effects/lgt_light.h"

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

// Least body until the cube-map sets fill their holders' textures: a light
// has no cube texture yet.
TEX_st_Texture* LGT_fn_pstGetCubeMapTexture(const LGT_st_Light*)
{
    return nullptr;
}
