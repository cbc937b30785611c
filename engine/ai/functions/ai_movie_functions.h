#pragma once
// The engine functions through which AI code plays movies: streams named by
// the keys the open answers, their commands queued for the video manager,
// their state read under its lock. Without a video manager each does
// nothing and answers its failure value: -1 for the open and the frame,
// false for the tests, 4 for the state, 0.0 for the progress.
#include "trov/core/trov_types.h"

struct MAT_st_Material;
struct VID_st_MovieInfo;

// pNameRecord's first word points to the file name. Flag bits 0 to 3 are
// the stream's options b, c, d and preload; lFrameLimit and fTrim (dB) go
// to the movie.
s32 AI_fn_lVidOpen(const u32* pNameRecord, s32 lIgnored, s32 lFrameLimit, u32 ulFlags, f32 fTrim);
void AI_fn_vVidStop(s32 lKey);
// Key -1 stops every stream.
void AI_fn_vVidStopWith(s32 lKey, s32 lValue);
// Plays the stream, looped when bLooped.
void AI_fn_vVidControl(s32 lKey, bool bLooped, s32 lValue);
void AI_fn_vVidPause(s32 lKey);
void AI_fn_vVidResume(s32 lKey);
void AI_fn_vVidSetVolume(s32 lKey, f32 fDb);
void AI_fn_vVidSetTrim(s32 lKey, f32 fDb);
void AI_fn_vVidSeek(s32 lKey, f32 fFraction);
// The stream shows in slot ucSlot of layer ucLayer of the material, which
// holds one more reference while the command waits.
void AI_fn_vVidAttach(s32 lKey, MAT_st_Material* pstMaterial, s32 lSlot, s32 lLayer);
// Fills the record with the stream's movie information at once; untouched
// for an unknown key.
void AI_fn_vVidGetInfo(s32 lKey, VID_st_MovieInfo* pstOut);
bool AI_fn_bVidIsActive(s32 lKey);
bool AI_fn_bVidHasPlayer(s32 lKey);
s32 AI_fn_lVidGetState(s32 lKey);
f32 AI_fn_fVidGetProgress(s32 lKey);
s32 AI_fn_lVidGetFrame(s32 lKey);
