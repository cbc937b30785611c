#pragma once
// What the exclusive AI mode needs of the video manager. Not built yet: no
// stream plays, so there is nothing to pause or resume.

// Pause and resume every video stream.
void VID_fn_vPauseAllStreams();
void VID_fn_vResumeAllStreams();
