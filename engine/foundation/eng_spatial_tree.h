#pragma once
// The engine's spatial tree, made at engine base start.

// Empties the tree for a re-initialised world. The engine keeps no tree
// (nothing builds one), so there is nothing to empty.
void ENG_fn_vClearSpatialTree();
