#include "engine/graphicdxkit/render/ren_frame_work.h"

#include "engine/graphicdxkit/render/ren_device_objects.h"

// Least bodies until the scene renderer exists: without a renderer the
// frame's display commands draw nothing (they still end the frame) and no
// effect request can have been queued.

void REN_fn_vDrawTask(WOR_st_World* pWorld)
{
    REN_fn_vRunDisplayCommands(pWorld);
}

void REN_fn_vProcessEffectRequests() {}
