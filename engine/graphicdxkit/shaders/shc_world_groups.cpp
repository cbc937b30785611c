#include "engine/graphicdxkit/shaders/shc_world_groups.h"

// No cache exists yet, so there is no device shader to release.
void SHC_fn_vReleaseGroupShaders(GDRV_cl_Driver*, u8) {}
