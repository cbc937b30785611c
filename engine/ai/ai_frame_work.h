#pragma once
// The AI frame (frame task AI).

// Advances the AI timers and the online core, then runs the world AI pass
// over the current world (ai_tracks.h). Before AI start only the headless
// script stand-in runs.
void AI_fn_vFrameAI();
