#pragma once
// Distance visibility: drawable objects (a visual, a dust emitter or an effect
// list) lie in one of five lists of the world by their distance to the
// viewports: the visual table (drawn), three waiting groups at growing
// distances (group 0 the farthest) and the hidden list. Each frame the task
// Visibility re-tests a slice of each list at its own rate and moves objects
// one list at a time, entering at 0.95 and leaving at 1.05 times a range, so
// that far objects cost little and near ones fade in and out instead of
// popping.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;
struct GAO_st_Visual;

// The waiting groups' display-group numbers (the visual table is 14, the
// hidden list 15).
constexpr u8 WOR_C_ucWaitingFar = 0;
constexpr u8 WOR_C_ucWaitingMiddle = 1;
constexpr u8 WOR_C_ucWaitingNear = 2;

// The clock the fading reads (seconds since the last frame); the frame
// clock's averaged frame time unless replaced (null restores it).
using WOR_tdpfnFrameStep = f32 (*)();
void WOR_fn_vSetVisibilityClock(WOR_tdpfnFrameStep pfnStep);

// Each frame, per viewport slot: the motion record follows the viewport's
// camera; a slot whose viewport is empty or not marked used this frame gets
// view distance 0 (it counts for nothing).
void WOR_fn_vUpdateViewportMotion(WOR_st_World* pWorld);
// The visibility test: the object lies within factor x the view distance of
// its nearest counted viewport, scaled by its distance class. True for state
// flag 0x2, when no viewport counts, for a visual with flag 0x400 and for a
// dust emitter; false for a hidden object, an object without placement and a
// visual without geometry. The nearest squared distance goes to the visual.
bool WOR_fn_bIsObjectInViewRange(GAO_st_GameObject* pObject, WOR_st_World* pWorld, GAO_st_Visual* pVisual,
                                 f32 fFactor);

// The time-sliced sweeps (ulPercent of the list per call, plus one entry).
void GAO_fn_vSweepVisualTable(WOR_st_World* pWorld, u32 ulPercent);
void GAO_fn_vSweepVisibilityGroup2(WOR_st_World* pWorld, u32 ulPercent);
// Group 1 or 0: up one list when inside the nearer range, down one list when
// outside its own (group 0 only moves up).
void GAO_fn_vSweepVisibilityGroup(WOR_st_World* pWorld, u8 ucGroup, u32 ulPercent);
void GAO_fn_vSweepVisibilityGroup0(WOR_st_World* pWorld, u32 ulPercent);
void GAO_fn_vCompactHiddenList(WOR_st_World* pWorld, u32 ulPercent);

// After a load: every list emptied and refilled from the all table.
void GAO_fn_vRebuildVisibilityLists(WOR_st_World* pWorld);
// Every list run to convergence for the current world; the visual table's
// visuals end fully faded in.
void GAO_fn_vForceVisibilityUpdate();
// The fading of the visuals of visible list 0, by the frame step.
void WOR_fn_vFadeVisibleVisuals(WOR_st_World* pWorld);
