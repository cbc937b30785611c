#pragma once
// The springs and limits that smooth the procedural controllers' motion:
// scalar springs for angles and heights, quaternion springs for rotations. A time step that is not positive counts as 0.00001 s, so a spring
// never divides by zero.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct SKL_st_ScalarSpring {
    f32 m_fStiffness = 0.0f;
    f32 m_fDamping = 0.3f;
    f32 m_fValue = 0.0f;
    f32 m_fVelocity = 0.0f;
};

struct SKL_st_QuatSpring {
    f32 m_fStiffness = 0.0f;
    f32 m_fDamping = 0.3f;
    MTH_st_Quaternion m_stValue = {0, 0, 0, 1};
    f32 m_afVelocity[4] = {};
};

// One step of length h toward the target. Stiffness and damping are capped
// at what the step can carry (1/h^2 and 1/h), so a stiff spring lands on
// its target instead of overshooting it; below 0 they count as 0.
void SKL_fn_vSpringStep(SKL_st_ScalarSpring* pstSpring, f32 fTarget, f32 fH);
// The same for a rotation: the spring moves along the short way to the
// target (its sign is matched) and keeps its value's sign from step to step.
void SKL_fn_vQuatSpring(SKL_st_QuatSpring* pstSpring, const MTH_st_Quaternion* pstTarget, f32 fH);
// Stiffness k and the critical damping 2 sqrt(k).
void SKL_fn_vSetCriticalSpring(f32* pfStiffness, f32* pfDamping, f32 fStiffness);
