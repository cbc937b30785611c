#include "engine/graphicdxkit/render/ren_frame_work.h"

// Least bodies until the scene renderer exists: without a renderer there is
// nothing to draw and no effect request can have been queued.

void REN_fn_vDrawTask(WOR_st_World*) {}

void REN_fn_vProcessEffectRequests() {}
