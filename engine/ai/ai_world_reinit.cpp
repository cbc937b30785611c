/*
 * Accepts the re-initialisation call and changes nothing, whatever the mode.
 */
#include "engine/ai/ai_world_reinit.h"

void AI_fn_vReinitAI(u32) {}
