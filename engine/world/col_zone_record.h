#pragma once
// The zone record: a collision or detection volume attached to a game object
// or to bones of its skeleton (a point, a box, a sphere, an oriented box or a
// capsule). Zones are shared and reference counted (a u16 count first); an
// object's zone list (col_zone.h) holds pointers to them, and the engine
// foundation's volume resource (type 27118) reads them.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct COL_st_ZoneList;

// Shape kinds.
constexpr u8 COL_C_ucZonePoint = 0;
constexpr u8 COL_C_ucZoneBoxCorners = 1;
constexpr u8 COL_C_ucZoneSphere = 2;
constexpr u8 COL_C_ucZoneBoxMinMax = 3;
constexpr u8 COL_C_ucZoneOrientedBox = 4;
constexpr u8 COL_C_ucZoneCapsule = 5;
constexpr u8 COL_C_ucZoneNoShape = 6;

// Flag bits.
constexpr u16 COL_C_uwZoneTwoBones = 0x0001;
constexpr u16 COL_C_uwZoneOnBone = 0x0008;
// A capsule lying across its bone.
constexpr u16 COL_C_uwZoneLyingCapsule = 0x0100;
// The four filter words are stored with the zone rather than taken from its
// game material.
constexpr u16 COL_C_uwZoneOwnFilter = 0x0200;

// The 76-byte shape block as 19 floats: point: x, y, z; box by corners or by
// minimum and maximum: the first point, then the second; sphere: centre,
// radius; oriented box: three half extents, then the matrix row by row;
// capsule: first end, second end, radius.
constexpr u32 COL_C_ulZoneShapeFloats = 19;
struct COL_st_ZoneShapeBlock {
    f32 m_af[COL_C_ulZoneShapeFloats];
};
static_assert(sizeof(COL_st_ZoneShapeBlock) == 76);

// The trailing block, stored as it is held: u16 game material key, then the
// eight u16 material codes of the surface (18 bytes).
struct COL_st_ZoneTail {
    u16 m_uwMaterialKey;  // [0xFFFF] none
    u16 m_auwCodes[8];    // [0xFFFF] the surface's material codes
};

// Values at construction in brackets.
struct COL_st_Zone {
    u16 m_uwRefCount;     // [0]
    u16 m_uwFlags;        // [0]
    u8 m_ucShapeType;     // [6] no shape
    u8 m_ucHeaderByte;    // [255] the zone id (names ragdoll bones)
    u8 m_ucBone;          // [255] none
    u8 m_ucSecondBone;    // [255] none
    u8* m_pucLink;        // [null] link record; its fourth byte names the bone
    COL_st_ZoneShapeBlock m_stShape;      // current shape
    COL_st_ZoneShapeBlock m_stRestShape;  // the shape as loaded; resets copy it back
    u16 m_auwHalves[2];        // [-1.0, 1.0] half floats
    u32 m_aulFilterWords[4];   // [-1]
    COL_st_ZoneTail m_stTail;
};

// The skeleton bone the zone sits on: the one its link names, else its own
// bone byte.
inline u8 COL_fn_ucZoneBone(const COL_st_Zone* z) { return z->m_pucLink ? z->m_pucLink[3] : z->m_ucBone; }
inline u8 COL_fn_ucZoneId(const COL_st_Zone* z) { return z->m_ucHeaderByte; }

// Constructs an empty zone in place (the values in brackets above).
void COL_fn_vResetZone(COL_st_Zone* pstZone);
// Reads the trailing block from the main load buffer at its cursor; a block
// cut short leaves the tail as it was and the buffer overrun.
void COL_fn_vReadVolumeTail(COL_st_ZoneTail* pstTail);

// One more holder of the zone; false when its count is full (the count as
// it was, the holder going without it).
bool COL_fn_bHoldZone(COL_st_Zone* pstZone);
// Drops one reference (a zone nobody referenced is freed at once); at 0 the
// zone is forgotten by the key manager and freed.
void COL_fn_vReleaseZone(COL_st_Zone* pstZone);
// Frees a zone list whose last reference went: releases every zone it holds
// and its parent list, frees the array, forgets the list in the key manager
// and frees it.
void COL_fn_vDestroyZoneList(COL_st_ZoneList* pstList);
