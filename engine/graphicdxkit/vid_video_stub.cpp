#include "engine/graphicdxkit/vid_video.h"

// Least bodies until the movie player exists: there is no video manager, so
// no movie plays and no loading mode is kept.

VID_st_VideoManager* VID_fn_pstGetVideoManager()
{
    return nullptr;
}

void VID_fn_vUpdateVideos() {}

u32 VID_fn_ulGetLoadingMode(const VID_st_VideoManager*)
{
    return VID_C_ulLoadingTimeSliced;
}

void VID_fn_vSetLoadingMode(VID_st_VideoManager*, u32) {}

// Not built yet: no video manager exists, so there is nothing to flush or free.

VID_st_VideoManager* VID_fn_pstCreateVideoManager(u32)
{
    return nullptr;
}

void VID_fn_vFlushVideoManager() {}

void VID_fn_vDestroyVideoManager() {}

void VID_fn_vPauseAllStreams() {}

void VID_fn_vResumeAllStreams() {}
