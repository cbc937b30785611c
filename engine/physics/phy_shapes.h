#pragma once
// The physics layer's shapes as the collision module meets them: the load
// callback of cooked collision meshes (type 3181), which collision meshes
// link to, and the release of such a shape.
//
// Not built yet: no cooked mesh is loaded (the callback answers null), so
// there is never a shape to release.
#include "trov/core/trov_types.h"

// Load callback of type 3181: null, nothing is loaded.
void* PHY_fn_pLoadTriList(s32 lIndex, void* pData, u32, u32);
// Releases a shape record (finishing a running simulation step first).
void PHY_fn_vReleaseShape(void* pShape);
