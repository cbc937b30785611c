#pragma once
// Bone requests: after the animation has written an object's palette, AI
// and zone code may still move single bones for this frame (aim a head,
// bend a hinge, pin a bone). A request names a bone, a joint operation with
// its vectors, the space of those vectors, a speed limit and whether the
// bone's descendants follow. Requests wait in the module's pool, chained
// per object, until the Animation requests task applies them; the chain pose
// poses a list of joints at once, straight into the palette.
//
// Joint frames are matrices whose rows are the joint's X, Y and Z axes and
// its translation; the axis word maps the bone's model rows to them.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GDRV_st_Bone;
struct SKL_st_BoneRequest;

// (request, joint frame to rewrite, frame captured at queuing or null,
// reference matrix or null).
using SKL_tdpfn_vJointOperation = void (*)(SKL_st_BoneRequest* pstRequest, MTH_st_Matrix* pstJoint,
                                           const MTH_st_Matrix* pstCaptured, const MTH_st_Matrix* pstReference);

enum : u8 {
    SKL_C_ucSpaceWorld = 0,
    SKL_C_ucSpaceParent = 2,   // any other value: object space
    SKL_C_ucFollowDescendants = 0x01,
};
constexpr u16 SKL_C_uwEndOfChain = 0xFFFF;

struct SKL_st_BoneRequest {
    u8 m_ucOperation;  // 1-5 orientation, 16 set position, 17 offset position
    u8 m_ucBone;
    u8 m_ucSpace;
    u8 m_ucFlags;
    SKL_tdpfn_vJointOperation m_pfnOperation;
    MTH_st_Vector3 m_stFirst;
    MTH_st_Vector3 m_stSecond;
    f32 m_fSpeed;              // rad/s or units/s; not above 0: no limit
    MTH_st_Matrix m_stCaptured;
    u16 m_uwNext;
    u16 m_uwAxes;              // the joint's axis word
};

// ---- the module record
constexpr u16 SKL_C_uwObjectRoom = 512;
constexpr u16 SKL_C_uwRequestRoom = 2048;
constexpr u32 SKL_C_ulScratchSlots = 128;

struct SKL_st_ScratchSlot {
    u8 m_ucBone;
    u8 m_ucParentSlot;
    u8 m_ucListed;             // the chain pose: the bone is in the joint list
    u8 m_ucInverse;            // the chain pose: m_stFrame holds the inverse model
    MTH_st_Vector3 m_stRowLengths;
    MTH_st_Matrix m_stFrame;
    MTH_st_Matrix m_stModel;
    MTH_st_Matrix m_stRelative;
};

struct SKL_st_Module {
    u16 m_uwObjectCapacity;
    u16 m_uwObjectCount;
    GAO_st_GameObject** m_ppObjects;
    u16 m_uwRequestCapacity;
    u16 m_uwRequestCount;
    SKL_st_BoneRequest* m_pstRequests;
    u16 m_uwSlotCount;
    f32 m_fFrameTime;          // the speed limits' time step, seconds
    SKL_st_ScratchSlot m_astSlots[SKL_C_ulScratchSlots];
};
SKL_st_Module* SKL_fn_pstGetSkeletonModule();

// The world reset: no request or object queued (the old world's actors go
// with it).
void SKL_fn_vClearRequestCounts();
// Copies the request into the pool and links it at the end of the object's
// chain. Refused (false) without an actor, or when the pool or, for an
// object's first request of the frame, the object array is full.
bool SKL_fn_bQueueBoneRequest(GAO_st_GameObject* pstObject, const SKL_st_BoneRequest* pstRequest);
// Applies the object's chain to its palette and empties it. With mode 1 an
// object without the fourth flag byte's bit 0 loses its chain unapplied.
void SKL_fn_vApplyBoneRequests(SKL_st_Module* pstModule, GAO_st_GameObject* pstObject, u8 ucMode);

void SKL_fn_vToJointFrame(MTH_st_Matrix* pstJoint, const MTH_st_Matrix* pstModel, u16 uwAxes);
void SKL_fn_vFromJointFrame(const MTH_st_Matrix* pstJoint, MTH_st_Matrix* pstModel, u16 uwAxes);

// ---- joint operations (the request's vectors are rewritten by the
// reference matrix first)
void SKL_fn_vJointTwoAxes(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M);
void SKL_fn_vJointAim(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M);
void SKL_fn_vJointAimLevel(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M);
void SKL_fn_vJointHinge(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M);
void SKL_fn_vJointTwoAxesOrtho(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M);
void SKL_fn_vJointSetPosition(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M);
void SKL_fn_vJointOffsetPosition(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C,
                                 const MTH_st_Matrix* M);
// The operation of a number; null for none.
SKL_tdpfn_vJointOperation SKL_fn_pfnJointOperation(u8 ucOperation);

// ---- chain pose
enum : u8 {
    SKL_C_ucChainCarry = 0x80,     // bones not listed keep their pose relative to their parents
    SKL_C_ucChainKeepUnit = 0x40,  // rows stay unit length
    SKL_C_ucChainModeBits = 0x03,  // 0 world, 2 parent space, other object space
};
// The bone type the chain pose may move.
constexpr u8 SKL_C_ucChainBoneType = 8;
// Poses n joints (bone indices in order) at their positions, oriented by the
// template's operation, and rewrites every palette entry. Answers 1, or 0
// when the object has no palette or skeleton, or its skeleton has more bones
// than the scratch holds.
s32 SKL_fn_lSolveChain(GAO_st_GameObject* pstObject, u8 ucCount, const u8* pucBones, const u16* puwAxes,
                       const MTH_st_Vector3* pstDirections, const MTH_st_Vector3* pstPositions, u8 ucFlags,
                       const SKL_st_BoneRequest* pstTemplate);
