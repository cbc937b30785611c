#pragma once
// Quaternion springs, which smooth the procedural controllers' rotations as
// the angle springs of the spine turn smooth their angles, and the critical
// damping both are given. A time step that is not positive counts as 0.00001 s, so a spring
// never divides by zero.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct SKL_st_QuatSpring {
    f32 m_fStiffness = 0.0f;
    f32 m_fDamping = 0.3f;
    MTH_st_Quaternion m_stValue = {0, 0, 0, 1};
    f32 m_afVelocity[4] = {};
};

// One step of length h toward the target rotation. Stiffness and damping
// are capped at what the step can carry (1/h^2 and 1/h); the spring moves
// along the short way to the target (its sign is matched) and keeps its
// value's sign from step to step.
void SKL_fn_vQuatSpring(SKL_st_QuatSpring* pstSpring, const MTH_st_Quaternion* pstTarget, f32 fH);
// Stiffness k and the critical damping 2 sqrt(k).
void SKL_fn_vSetCriticalSpring(f32* pfStiffness, f32* pfDamping, f32 fStiffness);
