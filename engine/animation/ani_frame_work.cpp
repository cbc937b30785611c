#include "engine/animation/ani_frame_work.h"

// Least bodies until the animation module exists: no actor exists, so no
// track is evaluated or blended.

void ANI_fn_vTaskBegin(WOR_st_World*, f32) {}

void ANI_fn_vTaskMain(u32, f32) {}

void ANI_fn_vTaskEnd() {}
