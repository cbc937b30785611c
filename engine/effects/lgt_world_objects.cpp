#include "engine/effects/lgt_world_objects.h"

// Least body until the light manager lands: no light holds an index.
void LGT_fn_vFreeLightIndex(LGT_st_Light*) {}
