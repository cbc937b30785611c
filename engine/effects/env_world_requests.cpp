#include "engine/effects/env_world_requests.h"

// No super-texture manager is made yet (ENV_fn_pstGetSuperTextureManager
// answers null), so there is never a mode to set.
void ENV_fn_vSetSuperTextureUpdateMode(ENV_st_SuperTextureManager*, u32) {}
