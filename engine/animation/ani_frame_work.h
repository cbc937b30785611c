#pragma once
// Animation's per-frame work on the frame workers.
#include "trov/core/trov_types.h"

struct WOR_st_World;

void ANI_fn_vTaskBegin(WOR_st_World* pWorld, f32 fDt);
// ulWorker 0 or 1: the two halves of the frame's animation evaluation.
void ANI_fn_vTaskMain(u32 ulWorker, f32 fDt);
void ANI_fn_vTaskEnd();
