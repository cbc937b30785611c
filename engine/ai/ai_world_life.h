#pragma once
// The AI core as the world's life cycle meets it: the entries AI code runs
// before a world is freed, and the refresh of its run-time lists after an
// included world's objects left the current world.
//
// Not built yet: the AI core keeps no world-free entries and no run-time
// lists, so there is nothing to run or refresh.
struct WOR_st_World;

void AI_fn_vRunWorldFreeEntries(WOR_st_World* pWorld);
void AI_fn_vRefreshRuntimeLists();
