#pragma once
// The frame clock and the sixteen AI timers as AI code sees them. A timer
// index at or above 16 names no timer: setting, pausing or resuming it
// changes nothing and reading it answers 0.
#include "trov/core/trov_types.h"

// Id 680: this frame's game time step, seconds.
f32 AI_fn_fTimeGetFrameTime();
// Id 681: the renderer's game time (0 before the renderer exists).
f32 AI_fn_fTimeGetRenderTime();
// Id 683: the clock's frame counter (its low 32 bits).
s32 AI_fn_lTimeGetClockCounter();
// Id 687: the clock's second time value, this frame's real time step.
f32 AI_fn_fTimeGetClockValue();
// Id 688: the current world's count of AI frames (0 without a world).
s32 AI_fn_lTimeGetAIFrameCount();
// Id 693.
f32 AI_fn_fTimeOne();
// Id 689: the timer takes the value and runs.
void AI_fn_vTimerSet(u32 ulTimer, f32 fValue);
// Ids 690 and 691.
void AI_fn_vTimerPause(u32 ulTimer);
void AI_fn_vTimerResume(u32 ulTimer);
// Id 692.
f32 AI_fn_fTimerGet(u32 ulTimer);
