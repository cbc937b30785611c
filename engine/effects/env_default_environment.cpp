/*
 * Holds one shared set of environment defaults, zero until the write function sets every field to
 * fixed values; repeated calls give the same result.
 */
#include "engine/effects/env_default_environment.h"

ENV_st_DefaultEnvironment ENV_g_stDefaultEnvironment{};

void ENV_fn_vWriteDefaultEnvironment()
{
    ENV_g_stDefaultEnvironment.m_ulColour = 0xFF000000u;
    ENV_g_stDefaultEnvironment.m_afFirstPair[0] = 1.0f;
    ENV_g_stDefaultEnvironment.m_afFirstPair[1] = 0.625f;
    ENV_g_stDefaultEnvironment.m_afSecondPair[0] = 1.0f;
    ENV_g_stDefaultEnvironment.m_afSecondPair[1] = 0.625f;
    ENV_g_stDefaultEnvironment.m_ucOn = 1;
}
