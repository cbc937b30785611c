/*
 * Forwards two steps of a world's life cycle to the AI core functions that do the work.
 */
#include "engine/ai/ai_world_life.h"

#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_tracks.h"

void AI_fn_vRunWorldFreeEntries(WOR_st_World* pWorld)
{
    AI_fn_vRunCategoryExitEntries(pWorld);
}

void AI_fn_vRefreshRuntimeLists()
{
    AI_fn_vRemoveLeavingObjectWaits();
}
