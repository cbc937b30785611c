#include "engine/graphicdxkit/render/ren_effect_requests.h"

// Not built yet: no request is ever queued, so none points at a matrix.
void REN_fn_vForgetEffectRequestMatrix(const MTH_st_Matrix*) {}
