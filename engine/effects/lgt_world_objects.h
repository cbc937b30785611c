#pragma once
// The light manager's index of a light, which the world frees when the
// light's object leaves it.
//
// Not built yet: there is no light manager, so no light holds an index.
#include "trov/core/trov_types.h"

struct LGT_st_Light;

// Empties the light's slot in the light manager and sets its index to 0xFFFF.
void LGT_fn_vFreeLightIndex(LGT_st_Light* pLight);
