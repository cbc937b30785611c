#pragma once
// The AI timers as a world switch meets them.
#include "trov/core/trov_types.h"

// Sets the 16 AI timers to 0 and pauses every one of them (all bits of the
// pause mask set).
void AI_fn_vStopAllTimers();
