#pragma once
// Where an object stands against the cameras of the current world's
// viewports in use: what the animation update asks to decide how often and
// how fully an actor is evaluated.
//
// An object is seen as a sphere: the centre and half diagonal of its world
// box when it has bounds, else its position with no radius; an object
// without a placement is nowhere. Inactive objects are in no view and in no
// range. A camera looks along its second row (x right, y forward, z up)
// from its fourth; its field of view gives the projection cot(fov / 4), and
// the sideways opening allows any screen up to twice as wide as high.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// True when some camera lies within the larger of the two distances of the
// object's sphere.
bool WOR_fn_bObjectInViewRange(GAO_st_GameObject* pObject, f32 fNear, f32 fFar);
// True when the object's sphere enters some camera's view (within the
// camera's far distance when it has one); always true for a visual that is
// always drawn (visual flag 0x400).
bool WOR_fn_bObjectInAnyView(GAO_st_GameObject* pObject);
// The largest apparent size over the cameras: the sphere's radius over its
// distance times the view's half-height at unit distance. False, with size
// 0, when there is no camera or the object is nowhere or inactive.
bool WOR_fn_bObjectApparentSize(GAO_st_GameObject* pObject, f32* pfSize);
