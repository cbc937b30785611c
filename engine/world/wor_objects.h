#pragma once
// Game objects entering and leaving the world's tables, the release of those
// tables when the world is freed, the per-object after-load step and
// placement offsets, and the camera distance tests of objects.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;
struct GAO_st_Visual;

constexpr u8 WOR_C_ucActiveGroup = 14;
constexpr u8 WOR_C_ucNeverActiveGroup = 15;
constexpr u8 WOR_C_ucVisibleGroup = 14;
constexpr u8 WOR_C_ucHiddenGroup = 15;
constexpr f32 WOR_C_fNearCameraSq = 25.0f;
constexpr f32 WOR_C_fSeenByCameraSq = 100.0f;
constexpr f32 WOR_C_fConeAngle = 0.6f;

// Inserts an object once: nothing when it is null or already in a world.
void WOR_fn_vInsertGameObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld, u8 ucActivityGroup, u8 ucDisplayGroup);
// Lowers the in-world count; at 0 the object leaves every table of the world.
// Answers the count left, -1 for a null argument or an object not in a world.
s32 WOR_fn_lRemoveGameObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld);
// Takes the object out of every table at once, whatever its in-world count.
s32 WOR_fn_lDetachGameObject(WOR_st_World* pWorld, GAO_st_GameObject* pObject);
// The per-object after-load step: a camera object loses its visual, a visual
// forgets its lights, is reset from its geometry and joins its view's
// display; the components are refreshed, dynamics prepared and sound action
// lists reset.
void WOR_fn_vAfterLoadInitGameObject(WOR_st_World* pWorld, GAO_st_GameObject* pObject);
// Adds the origin of the object's world to its placement, and to its second
// placement when it keeps one.
void WOR_fn_vApplyObjectOffset(GAO_st_GameObject* pObject);
// The placement becomes the one a reset returns to (objects that keep one).
void WOR_fn_vStorePlacementAsReset(GAO_st_GameObject* pObject);
// The flag word an object-table slot caches of its object: mode flags in
// bits 24-31, activity flags in 16-23, state flags in 0-15.
u32 WOR_fn_ulSlotFlagWord(const GAO_st_GameObject* pObject);
// Undoes what animation bound to an actor while its object was in a world:
// the graph is unbound and the joint-controller set destroyed and forgotten,
// so that an object which outlives the world never destroys it again.
void WOR_fn_vFreeActorBindings(GAO_st_GameObject* pObject);
// Releases the objects of the activity and display tables and empties them;
// with keepObjectState the objects keep their state flags.
void WOR_fn_vFreeObjectTables(WOR_st_World* pWorld, u8 bKeepObjectState);
// The activation and detail test of a display object against the world's
// cameras: the camera of smallest weighted squared distance decides, and the
// object is in range when its distance, scaled by its distance factor, lies
// within that camera's range times fScale. True when there is no usable
// camera or the object is excluded from the test.
bool WOR_fn_bDistanceToCameras(GAO_st_GameObject* pObject, WOR_st_World* pWorld, GAO_st_Visual* pVisual, f32 fScale);
// The same test without the entry check on the object's state (the caller
// makes its own): an object that must be drawn, a world without viewport, an
// object on the grid or a particle object count as in range.
bool WOR_fn_bWithinCameraRange(GAO_st_GameObject* pObject, WOR_st_World* pWorld, GAO_st_Visual* pVisual, f32 fScale);
// True when the active object lies within 5.0 of a camera of the current
// world's viewports; false for hidden (state 0x40) or inactive objects.
bool WOR_fn_bNearAnyCamera(GAO_st_GameObject* pObject);
// True when the object lies within fDistance of the point, its distance
// scaled by its distance factor. fromSnapshot reads the box as last stored
// (what the frame's snapshot took) instead of bringing it up to date first.
bool WOR_fn_bDistanceToBox(GAO_st_GameObject* pObject, const MTH_st_Vector3* pPoint, u8 bFromSnapshot, f32 fDistance);
// The range test against the world's first usable camera (a viewport with a
// camera of non-zero range): its scaled squared distance into *pfDistanceSq
// and whether it lies within the camera's range times fScale. A visual with
// flag 0x400 (placed on a grid), or no usable camera, passes with 0.
bool WOR_fn_bFirstCameraDistance(u32 ulVisualFlags, GAO_st_GameObject* pObject, const WOR_st_World* pWorld, f32 fScale,
                                 f32* pfDistanceSq);
// The smallest scaled squared distance from the object to a camera of the
// current world's viewports; false when there is none.
bool WOR_fn_bCameraDistance(GAO_st_GameObject* pObject, f32* pfDistanceSq);
// Whether a camera of the current world's viewports sees the object: within
// 10.0 always, else when its angle off the camera's axis, as a fraction of a
// right angle, is below 0.6 times fCone.
bool WOR_fn_bInCameraCone(GAO_st_GameObject* pObject, f32 fCone);
