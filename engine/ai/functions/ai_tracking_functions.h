#pragma once
// The course of a game reported as tracking tags: game start and stop, the
// level sequence number, level start and stop. Four flags keep starts and
// stops paired; without a tracking system every function does nothing.
#include "trov/core/trov_types.h"

// Id 1735.
void AI_fn_vTrackGameStart();
// Id 1736: only while a game is started.
void AI_fn_vTrackGameStop(u32 ulComplete);
// Id 1737: sends GAME_START first when no game is started.
void AI_fn_vTrackLevelStart(const char* szLevelName, u32 ulIsLoad);
// Id 1738.
void AI_fn_vTrackLevelStop(const char* szLevelName, u32 ulComplete);
// Id 1739: set once until an accepted level stop; 255 leaves it unset.
void AI_fn_vTrackSetLevelSequence(u32 ulSequence);
