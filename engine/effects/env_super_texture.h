#pragma once
// The super-texture manager's streamed-textures flag. Not built yet: there is
// no manager (ENV_fn_pstGetSuperTextureManager answers null).
#include "engine/effects/env_frame_work.h"

void ENV_fn_vSetStreamedTextures(ENV_st_SuperTextureManager* pManager, bool bStreamed);
