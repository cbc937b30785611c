#pragma once
// The draw of one dust-effect volume: raw geometry through the renderer's
// scratch visual, read from the safe-data snapshot in snapshot mode.
//
// Not built yet: the least body (gdrv_dust_volume.cpp) draws nothing.
#include "trov/core/trov_types.h"

void GDRV_fn_vDrawDustVolume(void* pVolume, u8 bSnapshot);
