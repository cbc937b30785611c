#include "engine/animation/ani_bone_dynamics.h"

// Least bodies until bone dynamics are built: no skeleton names a descriptor,
// so finalisation never has a step to run.

const ANI_st_DynamicsDesc* ANI_fn_pstGetDynamicsDesc(const GDRV_st_Skeleton*)
{
    return nullptr;
}

void ANI_fn_vRunBoneDynamics(ANI_st_DynamicsFrame*, ANI_st_BoneDynamics*) {}
