#pragma once
// The AI context's timers as a world switch meets them. Not built yet: the
// AI context is not made, so there are no timers.
#include "trov/core/trov_types.h"

constexpr u32 AI_C_ulTimerCount = 16;

// Sets the 16 AI timers to 0 and stops every one of them (all bits of the
// stop mask set).
void AI_fn_vStopAllTimers();
