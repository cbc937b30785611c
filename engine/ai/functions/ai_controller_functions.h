#pragma once
// Engine functions of the current object's character controller (made by
// id 2377, see ai_agent_functions.h): its release, teleport and resize
// through the command queue, its movement modes and vectors written in its
// record for the controller update to read, its overlap tests; and the
// physics world's controller settings, the queue's mode, one body's push
// limit and pair flags between bodies of two objects. Without a controller
// a function does nothing and answers 0, false or the zero vector.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct PHY_st_Controller;

// The controller of the current object's body component; null when none.
PHY_st_Controller* AI_fn_pstPhysController();

s32 AI_fn_lPhysReleaseController();
bool AI_fn_bPhysHasController();
// Start and current positions = p; on the ground; the pending attach mode
// cleared; the controller placed (command 2).
s32 AI_fn_lPhysTeleportController(const MTH_st_Vector3* pP);
// Sizes (size.x, size.x, size.z + size.x), the feet kept.
s32 AI_fn_lPhysResizeController(const MTH_st_Vector3* pSize);
// Command 4: the step offset.
s32 AI_fn_lPhysControllerCommand4(u32 ulValue);

// ---- movement modes (bits 4 to 6 of the flags); modes 3 and 5 also give
// the second vector as the pending attach vector of that mode.
void AI_fn_vPhysMoveMode2(const MTH_st_Vector3* pV);
void AI_fn_vPhysMoveMode4(const MTH_st_Vector3* pV);
void AI_fn_vPhysMoveMode3(const MTH_st_Vector3* pV, const MTH_st_Vector3* pW);
void AI_fn_vPhysMoveMode5(const MTH_st_Vector3* pV, const MTH_st_Vector3* pW);

// ---- the record's vectors and words
void AI_fn_vPhysGetControllerStart(MTH_st_Vector3* pOut);
void AI_fn_vPhysGetControllerPosition(MTH_st_Vector3* pOut);
// The velocity the last update measured.
void AI_fn_vPhysGetControllerResult(MTH_st_Vector3* pOut);
void AI_fn_vPhysSetControllerGravity(const MTH_st_Vector3* pG);
void AI_fn_vPhysGetControllerGravity(MTH_st_Vector3* pOut);
// The collision flags of the last move.
s32 AI_fn_lPhysGetControllerWordA();
// The groups the controller moves against.
void AI_fn_vPhysSetControllerWordB(s32 lValue);
// The gravity scale (1 when made) and the push strength, as whole numbers.
void AI_fn_vPhysSetControllerTableValueA(s32 lValue);
void AI_fn_vPhysSetControllerTableValueB(s32 lValue);
// The ground normal.
void AI_fn_vPhysSetControllerTableVector(const MTH_st_Vector3* pV);
void AI_fn_vPhysGetControllerTableVector(MTH_st_Vector3* pOut);

// ---- tests
// The controller's own overlap test, with its active groups.
bool AI_fn_bPhysControllerTestA();
// The overlap test at the controller's place with its own groups; the query
// record is not read.
s32 AI_fn_lPhysControllerOverlap(const void* pQuery);

// ---- the physics world
// Group-field start bit and width of the controllers made from now on.
void AI_fn_vPhysSetControllerGroupDefaults(u32 ulShift, u32 ulCount);
u8 AI_fn_ucPhysControllersExist();
bool AI_fn_bPhysCommandsDeferred();
void AI_fn_vPhysSetSpareWord(s32 lValue);
// Body n's push limit (the largest impulse a controller gives it).
f32 AI_fn_fPhysGetBodyValue(u32 ulBody);
void AI_fn_vPhysSetBodyValue(u32 ulBody, f32 fValue);
// Body 255 names the object's extra body.
s32 AI_fn_lPhysSetPairFlagsBetween(GAO_st_GameObject* pA, u32 ulBodyA, GAO_st_GameObject* pB, u32 ulBodyB,
                                   s32 lFlags);
