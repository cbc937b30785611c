#pragma once
// The cloth solver's work record, which the collision module allocates and
// frees with the engine (col_module.h) and the physics layer sets up.
#include "engine/world/col_module.h"

// Two empty arrays, counters 0 and an identity matrix.
void PHY_fn_vInitClothWorkRecord(PHY_st_ClothWork* pRecord);
