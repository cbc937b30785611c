#include "engine/animation/ani_world_life.h"

void ANI_fn_vResetGraphVariables(void*, u32) {}

ANI_st_RequestContext* ANI_fn_pstGetRequestContext()
{
    return nullptr;
}
