#include "engine/effects/par_world_objects.h"

// Least body until effect lists own buffers.
void PAR_fn_vRestoreEffectListBuffers(PAR_st_EffectList*) {}
