#pragma once
// The animation and skeleton module as engine start-up and shut-down meet it.
// The animation module's start and close and its load callbacks are in
// ani_module.h, ani_animation.h and ani_sets.h; the skeleton module's in
// skl_skeleton.h.
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/skl_skeleton.h"
