#pragma once
// The AI core as the world's life cycle meets it: the exit entries AI code
// runs before a world is freed, and the refresh of its run-time lists after
// an included world's objects left the current world.
struct WOR_st_World;

// Every AI object of the world's AI category runs its exit entries.
void AI_fn_vRunWorldFreeEntries(WOR_st_World* pWorld);
// The condition waits of the objects that left with the included world
// (first flag byte bit 5) go.
void AI_fn_vRefreshRuntimeLists();
