#include "engine/animation/skl_frame_work.h"

// Least bodies until the skeleton module exists: no bone request or joint
// controller can be pending.

void SKL_fn_vTaskAnimationRequests(f32) {}

void SKL_fn_vTaskJointControl(f32) {}
