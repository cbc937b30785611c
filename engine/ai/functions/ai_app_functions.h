#pragma once
// The application engine functions of the AI engine-function library that
// AI code uses to end the game. The shell owns the quit flag and hands it
// over at start-up; without it the request does nothing.
#include "trov/core/trov_types.h"

void AI_fn_vSetAppQuitFlag(u8* pucQuitFlag);
// Id 3146: sets the application's quit flag; the main loop ends after the
// current pass.
void AI_fn_vAppRequestQuit();
