#include "engine/effects/env_super_texture.h"

// Not built yet: no super-texture manager.
void ENV_fn_vSetStreamedTextures(ENV_st_SuperTextureManager*, bool) {}
