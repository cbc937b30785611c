#pragma once
// The AI frame pass (frame task AI).

// Runs the AI objects by descending AI priority, consumes the system event
// queue and advances the online client.
void AI_fn_vFrameAI();
