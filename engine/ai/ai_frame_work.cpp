#include "engine/ai/ai_frame_work.h"

// Least body until the AI core exists: no AI module is loaded, so no script runs.
void AI_fn_vFrameAI() {}
