#pragma once
// The sound of a run, in the log that the sample run reads: what the sound
// start made ready, each request the sound binding records, and the level of
// the output's last second once the first request has sounded that long.

// After a sound start that succeeded: the project and its loading mode, the
// volume lines, the bank list and the mounted archives.
void ENG_fn_vLogSoundStart();
// After each frame.
void ENG_fn_vReportSound();
