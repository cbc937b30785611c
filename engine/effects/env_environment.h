#pragma once
// The 1,708-byte environment record of the world settings and of environment
// holders; the effects subsystem gives it its defaults.
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

// Initialises a zeroed record.
void ENV_fn_vInitEnvironment(ENV_st_Environment* pEnvironment);
