#pragma once
// The 1,708-byte environment record of the world settings and of environment
// holders; the effects subsystem gives it its defaults.
#include "trov/core/trov_types.h"

constexpr u32 ENV_C_ulEnvironmentSize = 1708;

struct ENV_st_Environment {
    u8 m_aucData[ENV_C_ulEnvironmentSize];
};

// Initialises a zeroed record.
void ENV_fn_vInitEnvironment(ENV_st_Environment* pEnvironment);
