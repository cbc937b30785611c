#include "engine/effects/env_terrain.h"

// Not built yet: no terrain sector loader exists, so no sector is ever
// loaded and no vegetation set is made.

u8 ENV_fn_ucMakeVegetationSet(void*)
{
    return 255;
}

void ENV_fn_vReleaseTerrainSector(void*) {}
