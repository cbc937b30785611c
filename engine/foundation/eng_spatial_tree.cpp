/*
 * Defines the world-reset hook as a no-op: it changes no state.
 */
#include "engine/foundation/eng_spatial_tree.h"

void ENG_fn_vClearSpatialTree() {}
