#include "engine/effects/env_environment.h"

// Least body until the environment lands: the zeroed record is its default.
void ENV_fn_vInitEnvironment(ENV_st_Environment*) {}
