#pragma once
// Zone sets and zone lists of game objects, as the game-object code meets
// them: both are shared and reference counted (a u16 count first); the
// collision module loads, resets and releases them and builds boxes from
// their zones.
//
// Zone lists are made by the volume-list loader and freed with their last
// reference. An object's stored zone set arrives as a collision mesh list
// (type 3572) that the object loader puts in the zone-set block beside the
// set (GAO_st_ZoneSetBlock::m_pstMeshList); no loader makes a COL_st_ZoneSet
// record (the type the neighbouring services name for one, 7596, is the
// game-material list's), so a set is only ever shared from another object's
// block, and its release drops that reference. The meshes are what collides:
// physics makes the set's shapes from them, decals and hits read them
// (GAO_fn_pstGetZoneSetMesh), and copies share them with the set.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GEO_st_Box;
struct GAO_st_Visual;

struct COL_st_ZoneSet {
    u16 m_uwRefCount;
    u16 m_uwZoneCount;
    void** m_ppZones;
};

struct COL_st_ZoneList {
    u16 m_uwRefCount;
    u16 m_uwZoneCount;
    COL_st_ZoneList* m_pstParent;  // the list it was made from, null when none
    void** m_ppZones;
};

void COL_fn_vReleaseZoneSet(COL_st_ZoneSet* pSet);
// One more holder of the set, or of the list; false when its count is full,
// the holder then going without it (the count as it was).
bool COL_fn_bHoldZoneSet(COL_st_ZoneSet* pSet);
bool COL_fn_bHoldZoneList(COL_st_ZoneList* pList);
// Zone n of a zone set's table; null when n is not below its count or the
// set has no table.
void* COL_fn_pstGetZone(u16 uwIndex, const COL_st_ZoneSet* pSet);
// A new zone list without zones and without references; null when no memory
// is left.
COL_st_ZoneList* COL_fn_pstNewEmptyZoneList();
void COL_fn_vReleaseZoneList(COL_st_ZoneList* pList);
// Puts the list's zones back in their loaded state: each zone's shape becomes
// its rest shape again; a list made from another first takes back the other's
// zone at each place.
void COL_fn_vResetZoneList(COL_st_ZoneList* pList);
// The union of the list's zone boxes at a placement (a position, a matrix, a
// matrix whose radii grow by the scale); a zone on a bone of a posed skeleton
// is placed by the bone, one spanning two bones by both. The box is written
// and 1 answered only when some zone has bounds; 0 leaves it as it was.
s32 COL_fn_lGetZoneListBox(GAO_st_Visual* pVisual, COL_st_ZoneList* pList, GEO_st_Box* pBox,
                           const MTH_st_Vector3* pPosition);
s32 COL_fn_lGetZoneListBoxMatrix(GAO_st_Visual* pVisual, COL_st_ZoneList* pList, GEO_st_Box* pBox,
                                 const MTH_st_Matrix* pMatrix);
s32 COL_fn_lGetZoneListBoxScaled(GAO_st_Visual* pVisual, COL_st_ZoneList* pList, GEO_st_Box* pBox,
                                 const MTH_st_Matrix* pMatrix, float fScale);
