#include "engine/physics/nav_frame_work.h"

// Least body until navigation objects are updated: no object's shapes are
// resolved per frame yet.
void NAV_fn_vTaskNavobject(WOR_st_World*) {}
