#include "engine/physics/nav_frame_work.h"

// Least bodies until navigation exists: no navigation object or path request
// can be pending, and there is no result queue to mark.

void NAV_fn_vTaskNavobject(WOR_st_World*) {}

void NAV_fn_vTaskPathfindSynchro() {}

void NAV_fn_vTaskPathfind() {}

void NAV_fn_vSetPathResultsAIDone() {}
