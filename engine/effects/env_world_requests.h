#pragma once
// The super-texture manager as a world load request meets it.
#include "trov/core/trov_types.h"

struct ENV_st_SuperTextureManager;

// Update mode 1: the next update of every grid is a full one.
constexpr u32 ENV_C_ulSuperTextureFullUpdate = 1;

// Sets the manager's update mode; nothing for a null manager.
void ENV_fn_vSetSuperTextureUpdateMode(ENV_st_SuperTextureManager* pManager, u32 ulMode);
