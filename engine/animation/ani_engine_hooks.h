#pragma once
// The animation and skeleton module as engine start-up and shut-down meet it.
// The animation module's start and close and its load callbacks are in
// ani_module.h, ani_animation.h and ani_sets.h.
//
// Not built yet: there is no skeleton module record, no joint controllers and
// no skeleton requests. The creators make nothing (null) and the closes have
// nothing to free.
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_sets.h"
#include "trov/core/trov_types.h"

// The skeleton module record: made at engine init, its arrays and the record
// freed at engine close.
void SKL_fn_vInitSkeletonModule();
void SKL_fn_vFreeSkeletonModule();

// The joint-control record with an empty controller-set table; the close
// destroys every controller set and frees the record.
void* SKL_fn_pInitJointControl();
void SKL_fn_vCloseJointControl();

// The 140-byte skeleton request record, made when absent; the free clears it
// and frees its array.
void* SKL_fn_pstCreateRequestRecord();
void SKL_fn_vFreeRequestRecord();
