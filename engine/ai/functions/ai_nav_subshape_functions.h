#pragma once
// Engine functions on the sub-shapes of navigation shapes: a shape's
// sub-shape objects by index, the nearest one to a point, and what the AI
// context's current object (a shape object: kind byte 1) reads of its own
// shape and sub-shape: its number, value and link (the shape's reference
// that the sub-shape's corner id selects). A shape whose flag 0x1 is set is
// looped: its last sub-shape is followed by its first. A shape's second flag
// word is its area id.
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

u16 AI_fn_lNavGetOwnSubShapeNumber();                                        // id 800
// Ids 802 and 803: the sub-shape object after (before) the object; 0 gives
// the first (last); past the end the first (last) again on a looped shape,
// else null; null for an object not in the table.
GAO_st_GameObject* AI_fn_poNavNextSubShape(const NAV_st_NavShape* pShape, const GAO_st_GameObject* pObject);
GAO_st_GameObject* AI_fn_poNavPreviousSubShape(const NAV_st_NavShape* pShape, const GAO_st_GameObject* pObject);
bool AI_fn_bNavShapeTestFlags(const NAV_st_NavShape* pShape, u32 ulMask);   // id 806 (low bytes)
bool AI_fn_bNavShapeTestFlags2(const NAV_st_NavShape* pShape, u32 ulMask);  // id 807 (low bytes)
// Id 808: the second flag word's low byte = (it | set) & ~clear; the shape.
NAV_st_NavShape* AI_fn_pNavShapeChangeFlags2(NAV_st_NavShape* pShape, u32 ulSet, u32 ulClear);
bool AI_fn_bNavIsLinkFirst();                                                // id 810
bool AI_fn_bNavIsLinkSecond();                                               // id 811
GAO_st_GameObject* AI_fn_poNavGetLinkPartner();                              // id 812
// Id 814: among the current world's link shapes (flag 0x8), the one whose
// first or last sub-shape lies nearest the point, nearer than the distance.
NAV_st_NavShape* AI_fn_pNavNearestPathShape(const MTH_st_Vector3* pPoint, f32 fMaxDistance);
s32 AI_fn_lNavGetOwnSubShapeValue();                                         // id 816
