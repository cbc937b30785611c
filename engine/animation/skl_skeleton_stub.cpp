#include "engine/animation/skl_skeleton.h"

// Least bodies until the skeleton module exists: no bone request or joint
// controller can be pending, and no request record is made to reset.

void SKL_fn_vTaskAnimationRequests(f32) {}

void SKL_fn_vTaskJointControl(f32) {}

void SKL_fn_vResetRequests() {}
