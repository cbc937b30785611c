#pragma once
// Bone dynamics: skeletons whose dynamics descriptor lists bones that hang
// from the animated ones as simulated point masses (tails, hair, cloth
// strips). After the pose is blended, finalisation hands the step record and
// the actor's state to ANI_fn_vRunBoneDynamics, which simulates one step and
// writes the simulated bones back into the pose's bone matrices.
//
// Not built yet: no skeleton carries a descriptor, and the step does nothing.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct ANI_st_BoneSlot;
struct ANI_st_BoneDynamics;
struct GAO_st_GameObject;
struct GAO_st_Visual;
struct GDRV_st_Bone;
struct GDRV_st_Skeleton;

constexpr u32 ANI_C_ulDynamicsParams = 9;  // the tenth, the collision mode, is a byte

// One entry of a descriptor: the skeleton bone it moves.
struct ANI_st_DynamicBone {
    u8 m_ucBone;
    u8 m_ucParent;  // entry and bone index, 255 none
};

struct ANI_st_DynamicsDesc {
    u8 m_ucBoneCount;
    u8 m_ucFirstSimulated;
    u8 m_ucMode;
    u32 m_ulShapeMask;
    const ANI_st_DynamicBone* m_pstBones;
};

// What finalisation fills for one step: the actor's parameters (gravity,
// spring, damping, wind x, y, z, pose attraction, buoyancy, water level) and
// collision mode, the state, the pose's bone slots and the frame time.
struct ANI_st_DynamicsFrame {
    f32 m_afParams[ANI_C_ulDynamicsParams];
    u8 m_ucCollisionMode;
    ANI_st_BoneDynamics* m_pstState;
    ANI_st_BoneSlot* m_pstPoseSlots;
    f32 m_fDt;
    GAO_st_GameObject* m_pstObject;
    GAO_st_Visual* m_pstVisual;
    const GDRV_st_Skeleton* m_pstSkeleton;
    const GDRV_st_Bone* m_pstBones;
    const ANI_st_DynamicsDesc* m_pstDesc;
};

// The skeleton's descriptor, null when it has none (none has one yet).
const ANI_st_DynamicsDesc* ANI_fn_pstGetDynamicsDesc(const GDRV_st_Skeleton* pstSkeleton);
// One step of the simulation (nothing yet: the pose stays as blended).
void ANI_fn_vRunBoneDynamics(ANI_st_DynamicsFrame* pstFrame, ANI_st_BoneDynamics* pstState);
