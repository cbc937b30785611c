#include "engine/effects/env_super_texture_bundle.h"

// Least body until the super-texture grid exists (see the header): a grid
// that does not exist uses no key.
bool ENV_fn_bGridUsesKey(const ENV_st_SuperTexture*, BIG_Key)
{
    return false;
}
