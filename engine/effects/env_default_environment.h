#pragma once

#include "trov/core/trov_types.h"

// The environment values an ordinary world starts from: written by the
// world's re-initialisation before any object's environment is applied.
struct ENV_st_DefaultEnvironment {
    u32 m_ulColour;
    // Written as (1.0, 0.625) each; no environment step reads the pairs.
    f32 m_afFirstPair[2];
    f32 m_afSecondPair[2];
    u8 m_ucOn;
};

extern ENV_st_DefaultEnvironment ENV_g_stDefaultEnvironment;

// Puts the defaults of an ordinary world into ENV_g_stDefaultEnvironment.
void ENV_fn_vWriteDefaultEnvironment();
