#pragma once
// Skeleton requests and joint controllers, per frame.
#include "trov/core/trov_types.h"

void SKL_fn_vTaskAnimationRequests(f32 fDt);
void SKL_fn_vTaskJointControl(f32 fDt);
