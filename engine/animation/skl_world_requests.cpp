#include "engine/animation/skl_world_requests.h"

// No request record yet: there is nothing to reset.
void SKL_fn_vResetRequests() {}
