#pragma once
// AI track engine functions: the current object's tracks switched on and
// off, their entries, start entries and periods read and changed, entry
// changes queued for the end of the object's run, a track run once at an
// entry, tracks added for further models, the object's AI reset and its
// priority. A track argument's low 8 bits name the track.
//
// Tracks at or above the block's track count name no record: setters do
// nothing and getters answer 0 or false. Id 48 adds nothing and answers 255
// when the block holds eight other models, or when the block would have to
// grow beyond the room its allocation has (running code holds pointers into
// the block, so it never moves).
#include "trov/core/trov_types.h"

struct AI_st_Model;

u8 AI_fn_ucAITrackSetActive(u32 ulTrack, bool bActive);  // 40: answers the stop flag
u8 AI_fn_ucAITrackSetCurrentActive(bool bActive);        // 41
u8 AI_fn_ucAITrackSetAllActive(bool bActive);            // 42
void AI_fn_vAITrackSetFollowingActive(bool bActive);     // 43
void AI_fn_vAITrackSetOthersActive(bool bActive);        // 44
bool AI_fn_bAITrackIsActive(u32 ulTrack);                // 45
bool AI_fn_bAITrackIsDefined(u32 ulTrack);               // 50
u8 AI_fn_ucAITrackGetCurrent();                          // 46
u8 AI_fn_ucAITrackCountDefined();                        // 51
u8 AI_fn_ucAITrackCountActive();                         // 52
u8 AI_fn_ucAIGetModelCount();                            // 65
u16 AI_fn_uwAITrackGetEntry(u32 ulTrack);                // 56
u16 AI_fn_uwAITrackGetStartEntry(u32 ulTrack);           // 57
// Id 54: the smallest exponent n with 2^n >= frames (low 8 bits).
void AI_fn_vAITrackSetPeriod(u32 ulTrack, u32 ulFrames);
// Id 53: 1 << n for the stored exponent; 0 for the negative exponents that
// frames above 8 leave.
s32 AI_fn_lAITrackGetPeriod(u32 ulTrack);
// Id 60: queues the entry change (track 0xFE: the current track); with stop,
// ends the run in progress when it is this track's. Answers the stop flag.
u8 AI_fn_ucAITrackChangeEntry(s32 lEntry, u32 ulTrack, bool bStop);
// Id 58: runs the track once, now, at the entry; its record is kept.
void AI_fn_vAITrackRunEntry(u32 ulTrack, u32 ulEntry);
bool AI_fn_bAITrackCanAdd(const AI_st_Model* pModel);          // 47
u8 AI_fn_ucAITrackAdd(AI_st_Model* pModel, u32 ulPosition);    // 48
// Id 49: the first defined track after `after` (-1: from track 0) running
// the block's model for the model; 255 when none.
u8 AI_fn_ucAITrackFindNext(const AI_st_Model* pModel, s32 lAfter);
void AI_fn_vAIReset(bool bTracksOnly, bool bFill);             // 64
void AI_fn_vAISetPriority(u32 ulPriority);                     // 61
u8 AI_fn_ucAIGetPriority();                                    // 62
s32 AI_fn_lAIGetWorldWord();                                   // 63
