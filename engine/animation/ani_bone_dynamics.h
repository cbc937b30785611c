#pragma once
// Bone dynamics: skeletons whose constraint block lists bones that hang from
// the animated ones as simulated point masses (tails, hair, cloth strips).
// After the pose is blended, finalisation hands the step record and the
// actor's state to ANI_fn_vRunBoneDynamics, which simulates one step and
// writes the simulated bones back into the pose's bone matrices.
//
// The descriptor is the skeleton's constraint block as the skeleton loader
// reads it: its records are the entries (the first m_ucPrimary driven by the
// animation, the rest simulated), its flag union selects the constrained
// integration, its first-word union is the mask of collision volumes the
// dynamics may use and its pair list holds the springs. The accessors below
// give the record words their meaning.
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "trov/core/trov_types.h"

#include <bit>

struct ANI_st_BoneSlot;
struct GAO_st_GameObject;
struct GAO_st_Visual;

using ANI_st_DynamicsDesc = GDRV_st_SkeletonConstraints;
using ANI_st_DynamicBone = GDRV_st_ConstraintRecord;
using ANI_st_DynamicSpring = GDRV_st_SkeletonPair;

constexpr u32 ANI_C_ulDynamicsParams = 9;  // the tenth, the collision mode, is a byte
constexpr u32 ANI_C_ulDynamicsVolumes = 32;

// Entry constraint flags.
constexpr u8 ANI_C_ucKeepLength = 0x1;
constexpr u8 ANI_C_ucKeepInCone = 0x2;

// What an entry's record words mean to the dynamics.
inline u32 ANI_fn_ulEntryCollisionMask(const ANI_st_DynamicBone& e) { return e.m_aulWords[0]; }
inline f32 ANI_fn_fEntryMassWeight(const ANI_st_DynamicBone& e) { return std::bit_cast<f32>(e.m_aulWords[1]); }
inline f32 ANI_fn_fEntryStiffness(const ANI_st_DynamicBone& e) { return std::bit_cast<f32>(e.m_aulWords[2]); }
inline f32 ANI_fn_fEntryDamping(const ANI_st_DynamicBone& e) { return std::bit_cast<f32>(e.m_aulWords[3]); }
inline f32 ANI_fn_fEntryFollow(const ANI_st_DynamicBone& e) { return e.m_fValue; }
inline f32 ANI_fn_fEntryWindWeight(const ANI_st_DynamicBone& e) { return e.m_stVector.x; }
inline f32 ANI_fn_fEntryPoseWeight(const ANI_st_DynamicBone& e) { return e.m_stVector.y; }
inline f32 ANI_fn_fEntryBuoyancyWeight(const ANI_st_DynamicBone& e) { return e.m_stVector.z; }
// A spring's rest length and its stiffness when stretched and when squeezed.
inline f32 ANI_fn_fSpringRest(const ANI_st_DynamicSpring& s) { return std::bit_cast<f32>(s.m_aulWords[0]); }
inline f32 ANI_fn_fSpringStretch(const ANI_st_DynamicSpring& s) { return std::bit_cast<f32>(s.m_aulWords[1]); }
inline f32 ANI_fn_fSpringCompression(const ANI_st_DynamicSpring& s) { return std::bit_cast<f32>(s.m_aulWords[3]); }

// An actor's simulation state: one allocation for the record, one for the
// particle arrays (positions, then previous positions, then rotations),
// rebuilt from the rest pose whenever the descriptor's entry count changes.
struct ANI_st_BoneDynamics {
    GAO_st_GameObject* m_pstObject;
    MTH_st_Vector3* m_pstPositions;
    MTH_st_Vector3* m_pstPrevious;  // in the same allocation, after the positions
    MTH_st_Quaternion* m_pstRotations;
    MTH_st_Matrix m_stPrevPlacement;
    u32 m_ulPrevVolumeMask;
    // The volume each slot held last step, kept with its transform; the next
    // step goes by the mask and the transforms, not by these pointers.
    const void* m_apPrevVolume[ANI_C_ulDynamicsVolumes];
    MTH_st_Matrix m_astPrevVolumeTransform[ANI_C_ulDynamicsVolumes];
    u32 m_ulCount;
};

// What finalisation fills for one step: the actor's parameters (gravity,
// spring, damping, wind x, y, z, pose attraction, buoyancy, water level) and
// collision mode (0 points, else bone segments), the state, the pose's bone
// slots and the frame time. The step fills the placement and its inverse.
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
    MTH_st_Matrix m_stPlacement;
    MTH_st_Matrix m_stInversePlacement;
};

// The skeleton's descriptor, null when it has none.
const ANI_st_DynamicsDesc* ANI_fn_pstGetDynamicsDesc(const GDRV_st_Skeleton* pstSkeleton);

// A state for the object (no particles yet: the first step builds them), its
// previous placement the object's current one; null when out of memory.
ANI_st_BoneDynamics* ANI_fn_pstNewBoneDynamics(GAO_st_GameObject* pstObject);
// Frees the state with its particle arrays; null does nothing.
void ANI_fn_vFreeBoneDynamics(ANI_st_BoneDynamics* pstState);
// (Re)builds the particles from the skeleton's rest pose for the descriptor's
// entries. On a short allocation the state is left with no particles.
void ANI_fn_vResetBoneDynamics(ANI_st_BoneDynamics* pstState, const GDRV_st_Skeleton* pstSkeleton);
// The object's placement as a matrix: its own matrix, or the identity moved
// to its position (the identity when it has no placement).
void ANI_fn_vGetObjectMatrix(MTH_st_Matrix* pstOut, const GAO_st_GameObject* pstObject);

// One step: the time step is the frame time's size capped at 1/30 s; a step
// of 1e-6 s or less moves nothing, but the pose is written in every case.
void ANI_fn_vRunBoneDynamics(ANI_st_DynamicsFrame* pstFrame, ANI_st_BoneDynamics* pstState);

// Entry search of a motion a → b into a volume (type 2 sphere, 3 box by
// minimum and maximum, 4 oriented box, 5 capsule, as the zone's 19 shape
// floats give it, in the volume's own frame): 1 with the fraction of the
// last sample outside, a multiple of 1/16, when the motion enters; 0 with
// fraction 1 when it does not or when both ends are inside. A motion that
// starts inside is searched from its end and the fraction counted back.
// With bNonZero a fraction of 0 becomes 1/16.
s32 ANI_fn_lFindShapeEntry(u8 ucType, const f32* pfShape, const MTH_st_Vector3* a, const MTH_st_Vector3* b,
                           f32* pfFraction, bool bNonZero);
// Whether the point lies in the volume (faces included); 0 for other types.
s32 ANI_fn_lPointInShape(u8 ucType, const f32* pfShape, const MTH_st_Vector3* pstPoint);
// Outward unit normal of the volume at a point inside it; zero where it has
// none (the centre of a sphere, the axis of a capsule, outside a box).
void ANI_fn_vShapeNormal(u8 ucType, const f32* pfShape, const MTH_st_Vector3* pstPoint, MTH_st_Vector3* pstOut);
