/*
 * Defines the level-of-detail globals, which start at level 0 with factors of 1.0.
 */
#include "engine/graphicdxkit/gdrv_geometry_settings.h"

// What the options' defaults give.
s32 GDRV_g_lEnvStartingMeshLod = 0;
f32 GDRV_g_fEnvMeshLodFactor = 1.0f;
s32 GDRV_g_lCharacterStartingMeshLod = 0;
f32 GDRV_g_fCharacterMeshLodFactor = 1.0f;
f32 GDRV_g_fMeshLodTransitionFactor = 1.0f;
