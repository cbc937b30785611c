#pragma once
// The renderer's queue of geometry-effect requests, as object release meets
// it: each request's first word may point at a game object's matrix.
#include "engine/foundation/mth_types.h"

// Clears the matrix pointer of every queued request that points at pMatrix.
void REN_fn_vForgetEffectRequestMatrix(const MTH_st_Matrix* pMatrix);
