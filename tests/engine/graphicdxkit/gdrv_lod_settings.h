#pragma once
// The mesh LOD settings of the engine options, made neutral for a test (the
// factors 1, the starting LODs 0) and put back when the guard goes.
#include "engine/graphicdxkit/gdrv_geometry_settings.h"

struct GDRV_NeutralLodSettings {
    f32 m_afFactors[3] = {GDRV_g_fEnvMeshLodFactor, GDRV_g_fCharacterMeshLodFactor, GDRV_g_fMeshLodTransitionFactor};
    s32 m_alStarts[2] = {GDRV_g_lEnvStartingMeshLod, GDRV_g_lCharacterStartingMeshLod};

    GDRV_NeutralLodSettings()
    {
        GDRV_g_fEnvMeshLodFactor = GDRV_g_fCharacterMeshLodFactor = GDRV_g_fMeshLodTransitionFactor = 1.0f;
        GDRV_g_lEnvStartingMeshLod = GDRV_g_lCharacterStartingMeshLod = 0;
    }
    ~GDRV_NeutralLodSettings()
    {
        GDRV_g_fEnvMeshLodFactor = m_afFactors[0];
        GDRV_g_fCharacterMeshLodFactor = m_afFactors[1];
        GDRV_g_fMeshLodTransitionFactor = m_afFactors[2];
        GDRV_g_lEnvStartingMeshLod = m_alStarts[0];
        GDRV_g_lCharacterStartingMeshLod = m_alStarts[1];
    }
    GDRV_NeutralLodSettings(const GDRV_NeutralLodSettings&) = delete;
    GDRV_NeutralLodSettings& operator=(const GDRV_NeutralLodSettings&) = delete;
};
