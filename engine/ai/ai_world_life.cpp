#include "engine/ai/ai_world_life.h"

void AI_fn_vRunWorldFreeEntries(WOR_st_World*) {}

void AI_fn_vRefreshRuntimeLists() {}
