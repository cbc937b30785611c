#include "engine/world/wor_world_reinit.h"

// The run-time half of the world is not built: no value to reset yet.
void WOR_fn_vReinitializeWorldState(WOR_st_World*, u32, u8) {}
