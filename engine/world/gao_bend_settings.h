#pragma once
// The bendable vegetation's switch: the engine option BendableVegetation sets
// it, and the bendable-vegetation record takes it as its enabled byte when
// the world makes the record.
#include "trov/core/trov_types.h"

extern u8 GAO_g_bBendableVegetation;
