#include "engine/graphicdxkit/render/ren_world_requests.h"

// No renderer yet: there is no view behind a viewport.
void REN_fn_vResetViewTransformStack(REN_st_Viewport*) {}
