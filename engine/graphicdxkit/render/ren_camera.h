#pragma once
// The camera record of a game object (identity 0x4000000): 92 bytes,
// reference counted, owned by the scene renderer.
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

// A new camera with one reference.
REN_st_Camera* REN_fn_pstCreateCamera();
// Drops one reference; frees the camera at zero.
void REN_fn_vReleaseCamera(REN_st_Camera* pCamera);
