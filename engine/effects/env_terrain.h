#pragma once
// Terrain sectors as a world's terrain request meets them: the loaded sector
// becomes the world's vegetation set, then the sector is released.
#include "trov/core/trov_types.h"

// The vegetation set made from a sector's layers; 255 when none.
u8 ENV_fn_ucMakeVegetationSet(void* pSector);
void ENV_fn_vReleaseTerrainSector(void* pSector);
