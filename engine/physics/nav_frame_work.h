#pragma once
// Navigation and path-finding work of the frame tasks.

struct WOR_st_World;

void NAV_fn_vTaskNavobject(WOR_st_World* pWorld);
void NAV_fn_vTaskPathfindSynchro();
void NAV_fn_vTaskPathfind();
// Sets the path-finder result queue's AI-done byte (end of the AI task).
void NAV_fn_vSetPathResultsAIDone();
