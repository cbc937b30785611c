#pragma once
// Navigation shapes (resource type 23609): a walkable area or a link, made of
// sub-shapes tied to corner objects, the polygons stored with it, and either
// a graph of its own or the shape whose graph it shares. Creation, the load
// callback, the copy made when a group of objects is instantiated, the
// after-load fix-up of links and link ends, the release, and the growable
// sets of shape polygons that the working polygons are made of.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/physics/nav_records.h"

struct GAO_st_GameObject;

// The only resource type a sub-shape's target may have: game objects.
constexpr u16 NAV_C_uwTypeSubShapeTarget = 0x1C2F;
// The newest stored sub-shape version this reader knows (stored as a float).
constexpr f32 NAV_C_fNewestSubShapeVersion = 4.0f;

// Flags every shape in memory carries.
constexpr u16 NAV_C_uwShapeAlwaysSet = 0x280;
// Stored flags: the polygons follow the kind (long stored form only).
constexpr u16 NAV_C_uwShapeStoredPolygons = 0x200;
// Stored flags of the short form: the stored graph's shapes and body options.
constexpr u16 NAV_C_uwShapeGraphOptions = 0x60;

// ---- Life cycle
// Reference count 1, flags 0x280, masks 0xFFFFFF, kind 1, clearance 1.0,
// working polygons = the loaded ones; null when out of memory.
NAV_st_NavShape* NAV_fn_pCreateNavShape();
// Load callback of type 23609. Never null: a damaged entry (a count or a
// length running past the entry, a second polygon count above the first)
// gives the empty shape an entry of size 0 gives, and a log line.
void* NAV_fn_pLoadNavShape(s32 lIndex, void* pData, u32, u32);
// One stored sub-shape from the load buffer; null (its data consumed) when
// its target is missing or not a game object.
NAV_st_SubShape* NAV_fn_pReadSubShape();
// A reference read as a navigation shape (the shape whose graph is shared,
// a graph's shapes, a graph link's other shape) must name one: a key of any
// other type would hand the graph users another record. Such a key gives
// -1 (names nothing) and a log line; the null key and -1 come back as they are.
BIG_Key NAV_fn_ulCheckShapeKey(BIG_Key ulKey);
// The text formatted for the last target of the wrong type ("" when none).
const char* NAV_fn_szGetTargetDiagnostic();

// ---- The shape's references
// No entry's type: the family of the types a shape's references may name.
// Every reader takes a reference as a portal record (its count, a value, two
// objects), so only an owner that makes such records joins, and with its
// release: the shape lets each reference go through that door, never by a
// count changed here. A reference key of any other type (a material, a
// texture, a game object...) is refused at load with a log line and leaves
// its place empty; the places keep their order, which corner ids select by.
constexpr u16 NAV_C_uwTypeShapeReference = 65001;
using NAV_tdpfnReleaseReference = void (*)(void* pRecord);
// Joins the type to the family with its release (at most 4 types; a type
// given again has its release replaced); false when full or either is missing.
bool NAV_fn_bAddShapeReferenceType(LOA_TypeId uwType, NAV_tdpfnReleaseReference pfnRelease);
// Leaves the family (the type's owner going away).
void NAV_fn_vRemoveShapeReferenceType(LOA_TypeId uwType);
// Fills a fresh shape from the template, retargeting sub-shapes from the old
// objects to the new ones at the same table positions. A template target
// outside the table ends the copy there; such a copy owns no graph and
// carries no 0x2.
void NAV_fn_vCopyNavShape(NAV_st_NavShape* pNew, const NAV_st_NavShape* pTemplate, GAO_st_GameObject* const* ppOld,
                          GAO_st_GameObject* const* ppNew, u32 ulCount);
bool NAV_fn_bSameShapeSettings(const NAV_st_NavShape* pA, const NAV_st_NavShape* pB);
// Drops one reference; the last frees everything the shape holds.
void NAV_fn_vReleaseNavShape(NAV_st_NavShape* pShape);
// Told of each shape the last release frees, before its memory goes, on the
// releasing task (null: nobody).
void NAV_fn_vSetShapeFreeListener(void (*pfnFreed)(const void* pShape));
// The sub-shape pointer array, the loaded polygons and the record only (the
// temporary shapes of a build).
void NAV_fn_vFreeShapeRecord(NAV_st_NavShape* pShape);

// ---- Sub-shapes
// Index of the first sub-shape whose target is the object, 0xFFFF when none.
u16 NAV_fn_sFindSubShape(const NAV_st_NavShape* pShape, const GAO_st_GameObject* pObject);
// The shape's link (a portal reference: its two end objects) that a
// sub-shape's corner id selects among the shape's references; null for no
// shape, 0xFFFF or an id past the references.
const NAV_st_PortalReference* NAV_fn_pstGetShapeLink(const NAV_st_NavShape* pShape, u16 uwCornerId);
// The link-end step of the fix-up: the ends become navigation objects.
void NAV_fn_vActivateLinkEnds(NAV_st_NavShape* pShape);
void NAV_fn_vResetSubShape(NAV_st_SubShape* pSubShape);
// A world's re-initialisation: the shape's area id, mask and working
// polygons back to those it was loaded with, each sub-shape reset, and with
// bResetGraph its own graph's obstacle changes undone.
void NAV_fn_vResetShapeForWorld(NAV_st_NavShape* pShape, bool bResetGraph);
void NAV_fn_vFreeSubShapeLinks(NAV_st_SubShape* pSubShape);
// A new sub-shape with empty links; null when out of memory.
NAV_st_SubShape* NAV_fn_pNewSubShape();
void NAV_fn_vFreeSubShape(NAV_st_SubShape* pSubShape);
// The outline offset of the shape's kind.
f32 NAV_fn_fGetKindClearance(const NAV_st_NavShape* pShape);
f32 NAV_fn_fKindClearance(u16 uwKind);

// ---- Queries on the shape's graph (its own, or the referred shape's for a
// sharing shape). A shape without a graph answers no.
// The graph's outline test (height range, then every ring): 1 inside, 0 not.
s32 NAV_fn_lQueryShapeGraph(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint);
// With the mode set the area with its holes, else the first ring alone;
// both within the graph's height range.
bool NAV_fn_bPointOnShape(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint, bool bMode);
// Whether the object's position lies in the shape's area; false for no object.
bool NAV_fn_bObjectInShapeArea(GAO_st_GameObject* pObject, const NAV_st_NavShape* pShape);
// Puts the object on (or takes it off) the object list, or the previous-object
// list, of the shape's graph.
void NAV_fn_vSetShapeGraphObject(NAV_st_NavShape* pShape, GAO_st_GameObject* pObject, bool bOn);
void NAV_fn_vSetShapeGraphPreviousObject(NAV_st_NavShape* pShape, GAO_st_GameObject* pObject, bool bOn);
// Describes the edge between vertices a and b (within the ring; b is a's
// successor or its predecessor) of ring ulRing of the graph's current
// outline. Rings from the graph's shape count on are obstacle rings, whose
// object must be an obstacle with a navigation block. False, with the record
// invalid, for no graph, a ring or vertex outside the outline, or an obstacle
// ring that does not qualify.
bool NAV_fn_bGetRingEdge(NAV_st_ShapeEdgeInfo* pOut, NAV_st_NavShape* pShape, u32 ulRing, u16 uwVertexA, u16 uwVertexB);

// ---- Shape polygons and polygon sets (ENG_st_Array of NAV_st_ShapePolygon)
ENG_st_Array* NAV_fn_pNewShapePolygonSet();
// A new polygon appended to the set with V reserved in both arrays, copied
// from the source; false when out of memory.
bool NAV_fn_vCopyShapePolygon(ENG_st_Array* pSet, const NAV_st_ShapePolygon* pSource);
void NAV_fn_vFreeShapePolygonArrays(ENG_st_Array* pSet);
void NAV_fn_vClearShapePolygonSet(ENG_st_Array* pSet);
void NAV_fn_vRemoveShapePolygon(ENG_st_Array* pSet, u32 ulIndex);
// Appends n empty polygons; false when out of memory.
bool NAV_fn_vGrowShapePolygonSet(ENG_st_Array* pSet, u32 n);
void NAV_fn_vCopyShapePolygonSet(ENG_st_Array* pDestination, const ENG_st_Array* pSource);
// The given set becomes the working set; a separate set it replaces is freed
// (the loaded polygons never are).
void NAV_fn_vSetWorkingPolygons(NAV_st_NavShape* pShape, ENG_st_Array* pSet);
// Working set back to a fresh copy of the loaded polygons, changed flag 0.
void NAV_fn_vResetWorkingPolygons(NAV_st_NavShape* pShape);
// The shape's working set made separate from its loaded polygons (an empty
// one when they are the same); null when out of memory.
ENG_st_Array* NAV_fn_pOwnWorkingPolygons(NAV_st_NavShape* pShape);
MTH_st_Vector3* NAV_fn_pAppendPoint(ENG_st_Array* pPoints, const MTH_st_Vector3* pPoint);
bool NAV_fn_bAppendEdgeLink(ENG_st_Array* pLinks, const NAV_st_EdgeLink* pLink);
void NAV_fn_vDropNegativePolygons(ENG_st_Array* pSet);
// Removes polygons of fewer than three vertices and every hole that lies in
// another hole; adds the vertex pairs its tests walked to *pullWork (they
// grow with the square of the set's vertices at the most). It stops before
// a test that would take them past ullBudget and answers false, the set
// partly thinned.
bool NAV_fn_bDropNestedHoles(ENG_st_Array* pSet, u64 ullBudget, u64* pullWork);
// Frees the collision volume of a navigation shape, when it holds one.
void NAV_fn_vFreeShapeCollision(NAV_st_NavShape* pShape);
