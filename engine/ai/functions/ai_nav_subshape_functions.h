#pragma once
// Engine functions on the sub-shapes of navigation shapes: a shape's
// sub-shape objects by index, the nearest one to a point, and what the AI
// context's current object (a shape object: kind byte 1) reads of its own
// shape and sub-shape.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct NAV_st_NavShape;

// The record id 813 pushes (24 bytes).
struct AI_st_NavSubShapeRecord {
    u32 m_ulGraphShape;  // the shape holding the graph: the shape itself, or the one it borrows
    u32 m_ulGraphIndex;  // the shape's index in that graph's shape table; 0 when not listed
    u32 m_ulSubShape;    // the object's sub-shape index; 65535 when not in the table
    f32 m_afPosition[3];
};
static_assert(sizeof(AI_st_NavSubShapeRecord) == 24);

// Id 801: the sub-shape object nearest the point (the first of equals) in
// the shape, or in every shape of the current world when the shape is null.
GAO_st_GameObject* AI_fn_poNavNearestSubShape(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint);
NAV_st_NavShape* AI_fn_pNavGetOwnShape();                                    // id 804
bool AI_fn_bNavIsShapeObject();                                              // id 805
u16 AI_fn_lNavGetSubShapeCount(const NAV_st_NavShape* pShape);               // id 809
// Id 813: fills the static record for the current object and pushes it
// (six cells, or its address while the AI module is loaded); answers 24.
s32 AI_fn_lNavPushOwnSubShapeRecord();
GAO_st_GameObject* AI_fn_poNavGetSubShape(const NAV_st_NavShape* pShape, u32 ulIndex);  // id 815
