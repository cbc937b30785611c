#pragma once
// The inner steps of the bone dynamics, shared by the step and the collision
// sources of this folder.
#include "engine/animation/ani_bone_dynamics.h"

struct COL_st_Zone;

namespace ANI_Dynamics {

constexpr u32 kMaxEntries = 255;

// The step's scratch arrays, on the worker's stack for one call: forces of
// the simulated particles (indexed from the first simulated entry), the
// constrained new positions, the positions saved before the step, and the
// volumes gathered this step.
struct Scratch {
    MTH_st_Vector3 m_astForces[kMaxEntries];
    MTH_st_Vector3 m_astConstrained[kMaxEntries];
    MTH_st_Vector3 m_astSaved[kMaxEntries];
    u32 m_ulGathered;
    u8 m_aucType[ANI_C_ulDynamicsVolumes];
    const COL_st_Zone* m_apstVolume[ANI_C_ulDynamicsVolumes];
    MTH_st_Matrix m_astTransform[ANI_C_ulDynamicsVolumes];
};

// The entry index of k's parent particle, 255 when its bone is a root or its
// parent bone has no earlier entry.
u8 ParentEntry(const ANI_st_DynamicsFrame* F, u32 k);
// The pose's model matrix of a bone; the identity for a bone the pose does
// not hold.
const MTH_st_Matrix& PoseMatrix(const ANI_st_DynamicsFrame* F, u32 ulBone);
// The bone's rest offset from its parent.
const MTH_st_Vector3& LocalOffset(const ANI_st_DynamicsFrame* F, u32 k);
u32 FirstSimulated(const ANI_st_DynamicsDesc* D);

}  // namespace ANI_Dynamics

// The steps of one simulation, in order.
void ANI_fn_vSimulateBoneDynamics(ANI_st_DynamicsFrame* F, f32 dt);
void ANI_fn_vPrepareDynamicsStep(ANI_st_DynamicsFrame* F, ANI_Dynamics::Scratch* S);
void ANI_fn_vAccumulateDynamicsForces(ANI_st_DynamicsFrame* F, ANI_Dynamics::Scratch* S, f32 dt);
void ANI_fn_vIntegrateDynamics(ANI_st_DynamicsFrame* F, ANI_Dynamics::Scratch* S, f32 dt);
void ANI_fn_vWriteDynamicsPose(ANI_st_DynamicsFrame* F);
void ANI_fn_vGatherDynamicsShapes(ANI_st_DynamicsFrame* F, ANI_Dynamics::Scratch* S);
void ANI_fn_vStoreDynamicsShapes(ANI_st_DynamicsFrame* F, const ANI_Dynamics::Scratch* S);
void ANI_fn_vCollideDynamics(ANI_st_DynamicsFrame* F, ANI_Dynamics::Scratch* S);
// Sweep of the bone segment parent → particle while the particle moves a → b
// (all in the volume's frame): 1 with the time fraction v of the last sample
// before contact and the contact point on the segment, 0 when it never
// touches or already touches at the start.
s32 ANI_fn_lSweepSegmentShape(u8 ucType, const f32* pfShape, const MTH_st_Vector3* pstParent, const MTH_st_Vector3* a,
                              const MTH_st_Vector3* b, f32* pfTime, MTH_st_Vector3* pstContact);
// Slides the particle in the plane normal to n until it lies at the rest
// length from the parent (the larger root), only when such a place exists.
void ANI_fn_vKeepDistanceAlong(const MTH_st_Vector3* pstParent, MTH_st_Vector3* pstParticle, const MTH_st_Vector3* n,
                               f32 fRest);
