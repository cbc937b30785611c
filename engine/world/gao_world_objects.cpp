#include "engine/world/gao_world_objects.h"

// Least bodies until the per-frame tables keep active categories.

void GAO_fn_vRegisterActive(GAO_st_GameObject*, u32, WOR_st_World*) {}

void GAO_fn_vUnregisterActive(WOR_st_World*, GAO_st_GameObject*) {}
