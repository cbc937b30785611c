#include "engine/graphicdxkit/vid_video_manager.h"

// Not built yet: no video manager exists, so there is nothing to flush or free.

VID_st_VideoManager* VID_fn_pstCreateVideoManager(u32)
{
    return nullptr;
}

void VID_fn_vFlushVideoManager() {}

void VID_fn_vDestroyVideoManager() {}
