#pragma once
// The video manager as the graphics start-up, world reset and shut-down meet
// it. Not built yet: there is no movie player, so no manager is made.
#include "trov/core/trov_types.h"

struct VID_st_VideoManager;

// Makes the manager with that many decoder threads; null when it cannot be made.
VID_st_VideoManager* VID_fn_pstCreateVideoManager(u32 ulDecoderThreads);
// Empties the manager (every stream stopped and freed).
void VID_fn_vFlushVideoManager();
// Stops the manager's threads and frees it.
void VID_fn_vDestroyVideoManager();
