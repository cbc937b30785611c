#pragma once
// What the world asks of the environment module for its objects: decals of
// display objects, the world's dust effects, the super-texture record's
// camera and the kind of an environment record.
//
// Not built yet: the decal module does not run, there are no dust effects or
// super-texture records, and environment records have no kind.
#include "engine/world/wor_module_records.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct ENV_st_Environment;
struct ENV_st_SuperTexture;
struct GAO_st_GameObject;

// True while the decal module runs.
bool ENV_fn_bDecalModuleRunning();
void ENV_fn_vRemoveOwnerDecals(GAO_st_GameObject* pOwner);
// Removes an object from a world's dust-effect list.
void ENV_fn_vRemoveDustFX(void* pDustEffects, GAO_st_GameObject* pObject);
// Hands a viewport's camera transform to the world's super-texture record.
void ENV_fn_vSetSuperTextureCamera(ENV_st_SuperTexture* pRecord, const MTH_st_Matrix* pCamera);
u32 ENV_fn_ulGetEnvironmentKind(const ENV_st_Environment* pEnvironment);
