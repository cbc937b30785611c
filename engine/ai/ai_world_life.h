#pragma once
// The AI core as the world's life cycle meets it: the exit entries AI code
// runs before a world is freed, and the refresh of its run-time lists after
// an included world's objects left the current world.
//
// The run-time lists (messages, events, waits) are not built yet, so there
// is nothing to refresh.
struct WOR_st_World;

// Every AI object of the world's AI category runs its exit entries.
void AI_fn_vRunWorldFreeEntries(WOR_st_World* pWorld);
void AI_fn_vRefreshRuntimeLists();
