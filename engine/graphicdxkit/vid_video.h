#pragma once
// The video manager as the rest of the engine meets it: its creation with
// the graphics managers, its flush on a world change, its per-frame work and
// loading mode, and the pause of every stream in exclusive AI mode.
//
// Not built yet: there is no movie player. The functions below are the least
// bodies (vid_video_stub.cpp); no manager is made and no stream plays.
#include "trov/core/trov_types.h"

struct VID_st_VideoManager;

// Loading modes of the video manager.
constexpr u32 VID_C_ulLoadingTimeSliced = 0;
constexpr u32 VID_C_ulLoadingFull = 1;
constexpr u32 VID_C_ulLoadingDone = 2;

// The video manager; null when none exists.
VID_st_VideoManager* VID_fn_pstGetVideoManager();
// Frame task Video's work when the video manager exists.
void VID_fn_vUpdateVideos();
u32 VID_fn_ulGetLoadingMode(const VID_st_VideoManager* pManager);
void VID_fn_vSetLoadingMode(VID_st_VideoManager* pManager, u32 ulMode);

// Makes the manager with that many decoder threads; null when it cannot be made.
VID_st_VideoManager* VID_fn_pstCreateVideoManager(u32 ulDecoderThreads);
// Empties the manager (every stream stopped and freed).
void VID_fn_vFlushVideoManager();
// Stops the manager's threads and frees it.
void VID_fn_vDestroyVideoManager();

void VID_fn_vPauseAllStreams();
void VID_fn_vResumeAllStreams();
