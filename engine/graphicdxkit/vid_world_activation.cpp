#include "engine/graphicdxkit/vid_video_internal.h"

// The exclusive AI mode holds every movie while it runs and lets them go on
// after; pauses count, so a movie the scripts paused stays paused.

void VID_fn_vPauseAllStreams()
{
    VID_fn_vQueueControl(VID_C_ulAllStreams, VID_C_ulPause, 0);
}

void VID_fn_vResumeAllStreams()
{
    VID_fn_vQueueControl(VID_C_ulAllStreams, VID_C_ulResume, 0);
}
