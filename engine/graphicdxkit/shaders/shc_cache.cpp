#include "engine/graphicdxkit/shaders/shc_cache.h"

u8 MAT_bLayerSwitch = 0;

// Not built yet: no shader is compiled or cached.

void SHC_fn_vCompileStartupShaders() {}

void SHC_fn_vReleaseStartupShaders() {}

s32 SHC_fn_lCreatePendingShaders(u32, u8, u32)
{
    return -1;
}

void SHC_fn_vSetCurrentGroup(u8) {}
