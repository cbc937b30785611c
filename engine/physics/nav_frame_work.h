#pragma once
// Navigation and path-finding work of the frame tasks.
// Navobject: every object of the world's navigation category list with a
// navigation block is updated with the frame time.

struct WOR_st_World;

void NAV_fn_vTaskNavobject(WOR_st_World* pWorld);
// Starts the queued path requests and applies the queued graph changes.
void NAV_fn_vTaskPathfindSynchro();
// Advances the pending searches within the frame's allowance.
void NAV_fn_vTaskPathfind();
