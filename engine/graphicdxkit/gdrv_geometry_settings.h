#pragma once
// The level-of-detail settings of meshes and geometry: the engine options set
// them, and the geometry reads them when it picks a level (scenery and
// characters each have a first level and a distance factor).
#include "trov/core/trov_types.h"

extern s32 GDRV_g_lEnvStartingMeshLod;
extern f32 GDRV_g_fEnvMeshLodFactor;
extern s32 GDRV_g_lCharacterStartingMeshLod;
extern f32 GDRV_g_fCharacterMeshLodFactor;
extern f32 GDRV_g_fMeshLodTransitionFactor;
