#include "engine/effects/par_frame_work.h"

// Least body until the particle systems exist: no effect is alive.
void PAR_fn_vSpecialFXFrame() {}
