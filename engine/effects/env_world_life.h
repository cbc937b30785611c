#pragma once
// The environment module as the world's life cycle meets it: terrain
// patches, the dust emitters and dust-effect lists of worlds, and the
// vegetation sets made from terrain sectors.
//
// Not built yet: there is no terrain, no dust effect and no vegetation
// manager. Dust-effect lists never load (their type has no loader), so
// there is no list to add, update, remove or free, and no set to rebuild.
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct WOR_st_World;

struct ENV_st_VegetationLayer;

// Builds the current world's terrain patches; frees a world's.
void ENV_fn_vBuildTerrainPatches();
void ENV_fn_vFreeTerrainPatches(WOR_st_World* pWorld);

// Dust emitters over the world's objects, and a world's dust-effect list:
// its structures' update, its place among the current world's dust effects
// and its release.
void ENV_fn_vUpdateDustEmitters(WOR_st_World* pWorld);
void UpdateAllDustFXObjectStructures(void* pDustEffects);
void ENV_fn_vAddDustFX(void* pDustEffects);
void ENV_fn_vRemoveDustFX(void* pDustEffects);
void ENV_fn_vFreeDustFX(void* pDustEffects);

// The vegetation manager's set of an id (255 none); null when it has none.
ENV_st_VegetationSet* ENV_fn_pstFindVegetationSet(u8 ucSet);
void ENV_fn_vRebuildVegetationLayer(ENV_st_VegetationLayer* pLayer);
void ENV_fn_vRebuildVegetationSet(ENV_st_VegetationSet* pSet);
