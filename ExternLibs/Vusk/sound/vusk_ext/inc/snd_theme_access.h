#pragma once
// Locked access to the theme channels by theme: which channel plays a theme,
// its time, pause and resume, and its wave markers. Each takes the tool lock
// for its run.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"

// The channel whose current, next or queued part is that theme; null when
// none.
CThemeChannel* SND_fn_pFindChannelOfTheme(u32 ulTheme);
// Seconds; -1.0 when no channel plays it.
f32 SND_fn_fGetThemeTime(u32 ulTheme);
void SND_fn_vPauseTheme(u32 ulTheme);
void SND_fn_vResumeTheme(u32 ulTheme);
// 1 when the channel's voice updated its markers; 0 (error 0 reported) when
// no channel plays the theme or the update failed.
u32 SND_fn_bGetThemeWaveMarkers(u32 ulTheme, const SND_st_MarkerKey* pMarkers);
