#include "engine/graphicdxkit/gdrv_dust_volume.h"

// Least body until the dust effects build their volumes' geometry: there is
// nothing to draw.
void GDRV_fn_vDrawDustVolume(void*, u8) {}
