#pragma once
// The super-texture manager as a world load request meets it.
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct ENV_st_SuperTextureManager;

// Sets the manager's update mode; nothing for a null manager.
void ENV_fn_vSetSuperTextureUpdateMode(ENV_st_SuperTextureManager* pManager, u32 ulMode);
