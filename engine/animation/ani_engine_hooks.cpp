#include "engine/animation/ani_engine_hooks.h"

void* ANI_fn_pLoadAnimation(s32, void*, u32, u32)
{
    return nullptr;
}

void* ANI_fn_pLoadType23724(s32, void*, u32, u32)
{
    return nullptr;
}

void ANI_fn_vInitModule() {}

void ANI_fn_vCloseModule() {}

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
