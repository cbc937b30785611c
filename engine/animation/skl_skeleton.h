#pragma once
// The skeleton module as the rest of the engine meets it: its two frame
// tasks (Animation requests, Joint control), its start and close, the
// controller-set table's life, the focus-object list and two small object
// services. Bone requests and the chain pose are in skl_requests.h, the
// joint controllers and their sets in skl_controllers.h, the pose cache in
// skl_pose_cache.h.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// ---- frame tasks
// Applies and empties every animated object's queue of bone requests.
void SKL_fn_vTaskAnimationRequests(f32 fDt);
// Updates every controller set once, parents first.
void SKL_fn_vTaskJointControl(f32 fDt);

// ---- the module record (request pool, object array, scratch): made at
// engine start, freed at engine close.
void SKL_fn_vInitSkeletonModule();
void SKL_fn_vFreeSkeletonModule();

// ---- the controller-set table
// Makes the table (room for 256, growth 2.0) when absent, clears its counts
// and frame counter, and makes it the one SKL_g_pstControllerSets names.
void* SKL_fn_pInitJointControl();
// Destroys every set still listed and empties the table, which stays usable:
// the world's re-initialisation drops every set through it.
void SKL_fn_vCloseJointControl();
// The close, then the table's entries are freed (engine close).
void SKL_fn_vFreeJointControl();
// Unlists the set (a null table: the module's), clears the actor pointers
// that name it, destroys its controllers and frees it. Null unlists nothing.
void SKL_fn_vDestroyControllerSet(void* pSet, void* pTable);

// ---- the focus-object list: up to 16 objects with a range and a value
// each, read by vegetation and object code (the main camera stands in while
// it is empty).
constexpr u32 SKL_C_ulFocusObjects = 16;
struct SKL_st_FocusObjects {
    u32 m_ulCount;
    GAO_st_GameObject* m_apstObjects[SKL_C_ulFocusObjects];
    f32 m_afRanges[SKL_C_ulFocusObjects];
    f32 m_afValues[SKL_C_ulFocusObjects];
};
// Made at engine start; the existing list when there is one.
SKL_st_FocusObjects* SKL_fn_pCreateFocusObjects();
SKL_st_FocusObjects* SKL_fn_pstGetFocusObjects();
// Engine close: empties the list and frees it.
void SKL_fn_vClearFocusObjects(SKL_st_FocusObjects* pstList);
// The world switch: no objects, every range and value 0.
void SKL_fn_vResetFocusObjects();
// False for a null object or a full list.
bool SKL_fn_bAddFocusObject(SKL_st_FocusObjects* pstList, GAO_st_GameObject* pstObject);
void SKL_fn_vRemoveFocusObject(SKL_st_FocusObjects* pstList, const GAO_st_GameObject* pstObject);
// Range := the vector's length, value := the value. False for a null
// vector, a negative value, a null object or one not listed.
bool SKL_fn_bSetFocusObjectRange(const MTH_st_Vector3* pstVector, SKL_st_FocusObjects* pstList,
                                 const GAO_st_GameObject* pstObject, f32 fValue);

// ---- object services
// Shown this frame: the first flag byte's bit 1, and with a visual its
// visibility value above 225 as well.
bool SKL_fn_bObjectShown(const GAO_st_GameObject* pstObject);
// The object's world matrix; a frame-task worker reading the safe-data
// snapshot gets the copy stored there when the object has one.
const MTH_st_Matrix* GAO_fn_pstGetSafeMatrix(const GAO_st_GameObject* pstObject);
