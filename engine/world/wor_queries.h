#pragma once
// Small queries of the world that AI engine functions, the display and the
// world's own life cycle ask: included and sub-worlds, activators, the
// navigation-shape table, per-frame categories and object collections.
#include "trov/core/trov_types.h"

struct WOR_st_World;

// Position of a world in the world's list of included worlds, -1 when absent.
s32 WOR_fn_lFindIncludedWorld(const WOR_st_World* pWorld, const WOR_st_World* pIncludedWorld);
// Appends every object of the world's table of all objects to the AI
// context's object list, grown first to hold them all.
void WOR_fn_vCollectAllGameObjects(const WOR_st_World* pWorld);

// Order of two pointer slots for sorting: live slots before free ones, then
// by the big-file key of the pointed object, objects without a key last.
s32 WOR_fn_lCompareSlotsByKey(const void* pA, const void* pB);
// With the world's auto-assign byte set, sorts its navigation-shape table
// and assigns every sub-navigation shape to the navigation shapes.
void WOR_fn_vAssignSubNavShapes(WOR_st_World* pWorld);
// Initialises the path data of every live navigation shape of the world
// that keeps paths.
void WOR_fn_vInitNavShapePaths(WOR_st_World* pWorld);

struct GAO_st_GameObject;
struct GAO_st_Visual;
struct NAV_st_NavShape;
struct WOR_st_SlotTable;
struct ENG_st_Array;
struct MTH_st_Vector3;

// Takes a world out of the current world's list of sub-worlds (the last
// takes its place); its former position, -1 when it was not listed.
s32 WOR_fn_lRemoveSubWorld(const WOR_st_World* pWorld);
// Takes an object out of the world's activator list; false when absent.
bool WOR_fn_bRemoveActivator(WOR_st_World* pWorld, const GAO_st_GameObject* pObject);

// Calls a function for every object of one per-frame category of the
// current world (or of the given world).
using WOR_tdpfn_ObjectCallback = void (*)(GAO_st_GameObject* pObject, void* pUser);
void WOR_fn_vForEachInCategory(u8 ucCategory, WOR_tdpfn_ObjectCallback pfnCallback, void* pUser);
void WOR_fn_vForEachInCategoryOf(const WOR_st_World* pWorld, u8 ucCategory, WOR_tdpfn_ObjectCallback pfnCallback,
                                 void* pUser);

// Navigation shapes of the current world. A shape passes a mask when its
// mask word shares a bit with it.
NAV_st_NavShape* NAV_fn_pFindNavShapeAtPoint(const MTH_st_Vector3* pPoint, u32 ulMask);
// Among several shapes holding the point, the first that passes the path
// test; the first holding it when none does; null when none holds it.
NAV_st_NavShape* WOR_fn_pFindNavShapeContaining(const MTH_st_Vector3* pPoint, u32 ulMask);
// The shape (other than pOther) whose edge lies nearest to the point and
// within fMaxDistance, with the nearest edge point; null when none.
NAV_st_NavShape* NAV_fn_pFindNearestNavShapeEdge(const MTH_st_Vector3* pPoint, const NAV_st_NavShape* pOther,
                                                 u32 ulMask, f32 fMaxDistance, MTH_st_Vector3* pNearest);
// One path cell at a point.
struct WOR_st_NavCellRecord {
    NAV_st_NavShape* m_pstShape;
    u32 m_ulCell;
    u32 m_ulValue;
    u32 m_aulWords[3];
};
// Appends a record (to an ENG_st_Array of WOR_st_NavCellRecord) for every
// path cell at the point of every shape that passes the mask.
void WOR_fn_vCollectNavCells(const MTH_st_Vector3* pPoint, ENG_st_Array* pList, u32 ulMask);
// A mask condition: the shape's mask word, masked, equals the value.
struct WOR_st_MaskPair {
    u32 m_ulMask;
    u32 m_ulValue;
};
// A new pointer slot table of the navigation shapes that meet all three
// conditions; null when none does. Freed by WOR_fn_vFreeNavShapeCollection.
WOR_st_SlotTable* WOR_fn_pCollectNavShapesByMask(const WOR_st_MaskPair& a, const WOR_st_MaskPair& b,
                                                 const WOR_st_MaskPair& c);
void WOR_fn_vFreeNavShapeCollection(WOR_st_SlotTable* pTable);
// Position of a shape in the world's navigation-shape table, -1 when absent.
s32 WOR_fn_lNavShapeIndex(const WOR_st_World* pWorld, const NAV_st_NavShape* pShape);
// Whether the current world's navigation-shape table holds the shape.
bool WOR_fn_bIsWorldNavShape(const NAV_st_NavShape* pShape);

// The visual's alpha byte for a value (255 at 1.0 and above, 0 at 0 and
// below, else rounded), and its product with the visual's base byte.
u8 WOR_fn_ucAlphaByte(GAO_st_Visual* pVisual, f32 fValue);
// A record of three 12-byte records.
struct WOR_st_RecordOfThree {
    u8 m_aaucRecords[3][12];
};
// The index-th of the three, null above 2.
void* WOR_fn_pGetRecordOfThree(u32 ulIndex, WOR_st_RecordOfThree* pRecord);
