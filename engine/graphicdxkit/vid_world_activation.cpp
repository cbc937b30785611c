#include "engine/graphicdxkit/vid_world_activation.h"

void VID_fn_vPauseAllStreams() {}

void VID_fn_vResumeAllStreams() {}
