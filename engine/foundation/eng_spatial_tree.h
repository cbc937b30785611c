#pragma once
// The engine's spatial tree, made at engine base start.

// Empties the tree for a re-initialised world. Nothing to do: the engine
// keeps no such tree, so there is nothing to empty.
void ENG_fn_vClearSpatialTree();
