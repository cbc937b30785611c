#pragma once
// The video manager's per-frame work and its loading mode.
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
