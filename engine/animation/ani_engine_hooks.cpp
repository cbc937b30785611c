/*
 * Start-up and shut-down hooks that do nothing; the two returning a pointer answer null.
 */
#include "engine/animation/ani_engine_hooks.h"

void SKL_fn_vInitSkeletonModule() {}

void SKL_fn_vFreeSkeletonModule() {}

void* SKL_fn_pInitJointControl()
{
    return nullptr;
}

void SKL_fn_vCloseJointControl() {}

void* SKL_fn_pstCreateRequestRecord()
{
    return nullptr;
}

void SKL_fn_vFreeRequestRecord() {}
