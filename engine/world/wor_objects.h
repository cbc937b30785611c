#pragma once
// Game objects entering and leaving the world's tables, the release of those
// tables when the world is freed, and the near-camera test.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;
struct GAO_st_Visual;

constexpr u8 WOR_C_ucActiveGroup = 14;
constexpr u8 WOR_C_ucNeverActiveGroup = 15;
constexpr u8 WOR_C_ucVisibleGroup = 14;
constexpr u8 WOR_C_ucHiddenGroup = 15;
constexpr f32 WOR_C_fNearCameraSq = 25.0f;

// Inserts an object once: nothing when it is null or already in a world.
void WOR_fn_vInsertGameObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld, u8 ucActivityGroup, u8 ucDisplayGroup);
// Lowers the in-world count; at 0 the object leaves every table of the world.
// Answers the count left, -1 for a null argument or an object not in a world.
s32 WOR_fn_lRemoveGameObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld);
// Takes the object out of every table at once, whatever its in-world count.
s32 WOR_fn_lDetachGameObject(WOR_st_World* pWorld, GAO_st_GameObject* pObject);
// Releases the objects of the activity and display tables and empties them;
// with keepObjectState the objects keep their state flags.
void WOR_fn_vFreeObjectTables(WOR_st_World* pWorld, u8 bKeepObjectState);
// The activation and detail test of a display object against the world's
// cameras: the camera of smallest weighted squared distance decides, and the
// object is in range when its distance, scaled by its distance factor, lies
// within that camera's range times fScale. True when there is no usable
// camera or the object is excluded from the test.
bool WOR_fn_bDistanceToCameras(GAO_st_GameObject* pObject, WOR_st_World* pWorld, GAO_st_Visual* pVisual, f32 fScale);
// True when the active object lies within 5.0 of a camera of the current
// world's viewports; false for hidden (state 0x40) or inactive objects.
bool WOR_fn_bNearAnyCamera(GAO_st_GameObject* pObject);
