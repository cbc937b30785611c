#pragma once
// Animation's per-frame work on the frame workers: the four tasks of the
// animation step (ani_tasks.h).
#include "engine/animation/ani_tasks.h"
