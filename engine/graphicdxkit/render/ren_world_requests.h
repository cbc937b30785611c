#pragma once
// A viewport's view as a world switch meets it. Not built yet: no renderer
// makes viewports, so there is never a view to reset.
#include "trov/core/trov_types.h"

struct REN_st_Viewport;

// Drops the view's transform stack back to its base entry and makes that
// entry the identity matrix (the viewport moves to the next world).
void REN_fn_vResetViewTransformStack(REN_st_Viewport* pViewport);
