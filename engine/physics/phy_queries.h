#pragma once
// Scene queries: rays and overlaps against the runtime's scene, safe against
// the frame's scene writers. Every query takes the query lock of its own
// thread slot; a writer takes all of them, in slot order. A thread without a
// slot has no lock and is refused.
//
// Hits come back as the engine's 68-byte hit record (copied whole into AI
// values, so its byte layout is fixed) with the hit game object, its zone and
// the eight material codes of the surface.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

class NxShape;
struct NxRaycastHit;
struct GAO_st_GameObject;
struct PHY_st_ShapeRecord;
struct WOR_st_World;

constexpr u32 PHY_C_ulRayHitSize = 68;
constexpr u32 PHY_C_ulOverlapEntrySize = 8;

// Hit flags (byte 49).
constexpr u8 PHY_C_ucHitValid = 0x1;
constexpr u8 PHY_C_ucHitZoneList = 0x2;
constexpr u8 PHY_C_ucHitNormal = 0x4;
constexpr u8 PHY_C_ucHitTerrain = 0x8;

// Object first-flag bit: being removed; never hit, never written back.
constexpr u8 PHY_C_ucObjectLeaving = 0x08;

// The 68 bytes, little-endian, as AI values hold them.
struct PHY_st_RayHit {
    u8 m_aucBytes[PHY_C_ulRayHitSize];
};

struct GAO_st_GameObject;
// What a collision ray query reports of a hit, as decal placement reads it.
struct PHY_st_HitRecord {
    MTH_st_Vector3 m_stPosition;
    MTH_st_Vector3 m_stNormal;  // unit length
    GAO_st_GameObject* m_pstObject;
    s32 m_lTriangle;            // in the zone's collision mesh
    f32 m_fDistance;            // from the ray's origin
    u8 m_ucZone;                // in the object's zone set
    u8 m_ucHitFlags;            // 0x02 or 0x08: a physics shape was hit
    u8 m_ucBody;                // of the object's physics component
};
constexpr u8 PHY_C_ucHitShape = 0x02 | 0x08;

// Growable list of hit records.
struct PHY_st_HitList {
    PHY_st_RayHit* m_pData;
    u32 m_ulCapacity;
    u32 m_ulCount;
};

// One per thread slot: queries from several slots run at once.
struct PHY_st_HitCollector {
    PHY_st_HitList m_stList;
    u32 m_ulHitCount;
    u32 m_ulMaskB;
    u32 m_ulMaskA;
    GAO_st_GameObject* const* m_ppIgnore;
    u8 m_ucIgnoreCount;
};

struct PHY_st_OverlapCollector {
    u8 m_ucKeepDuplicates;
    u8* m_pucEntries;  // 8-byte entries {object cell, zone, shape entry, 1 zone list / 0 zone set, 0}
    u32 m_ulCapacity;
    u32 m_ulCount;
};

// ---- locks
// Creates and deletes the sixteen lock records (module start and close).
void PHY_fn_vCreateQueryLocks();
void PHY_fn_vDeleteQueryLocks();
// Writers: every lock, in slot order; re-entrant for the holder.
void PHY_fn_vEnterAllQueryLocks();
void PHY_fn_vLeaveAllQueryLocks();

// ---- queries
// A segment the casts accept: its coordinates differ by less than 1e20 and it
// is at least 0.0001 long.
bool PHY_fn_bSegmentAccepted(const MTH_st_Vector3* pstStart, const MTH_st_Vector3* pstEnd);
// Any hit along the direction (its length is the distance) under mask word C.
bool PHY_fn_bRaycastAny(const MTH_st_Vector3* pstDirection, const MTH_st_Vector3* pstOrigin, u32 ulMask);
// Every hit between start and end, nearest first, in the calling thread's
// collector; the hit count (0 for a refused query).
s32 PHY_fn_lRaycast(const MTH_st_Vector3* pstStart, const MTH_st_Vector3* pstEnd, WOR_st_World* pWorld,
                    u32 ulMaskA, u32 ulMaskB, GAO_st_GameObject* const* ppIgnore, u8 ucIgnoreCount);
// The nearest shape along the direction; writes the point and keeps the hit.
PHY_st_ShapeRecord* PHY_fn_pRaycastClosest(const MTH_st_Vector3* pstDirection, const MTH_st_Vector3* pstOrigin,
                                           WOR_st_World* pWorld, MTH_st_Vector3* pstPoint);
bool PHY_fn_bRaycastClosestSegment(const MTH_st_Vector3* pstStart, const MTH_st_Vector3* pstEnd,
                                   MTH_st_Vector3* pstPoint, MTH_st_Vector3* pstNormal);
// The runtime's hit as the engine's record; null (flags 0) when the shape has
// no record or its object is leaving.
PHY_st_ShapeRecord* PHY_fn_pHitFromRaycast(const NxRaycastHit* pstHit, PHY_st_RayHit* pstOut);

// The calling thread's collectors and last hit; null for a thread without a
// slot.
PHY_st_HitCollector* PHY_fn_pstGetHitCollector();
PHY_st_OverlapCollector* PHY_fn_pstGetOverlapCollector();
const NxRaycastHit* PHY_fn_pstGetLastHit();
// Adds the shapes of an overlap batch to the calling thread's overlap list.
void PHY_fn_vCollectOverlaps(u32 ulCount, NxShape* const* ppShapes);
// Empties every collector and forgets every last hit (a world is made or
// released).
void PHY_fn_vClearCollectors();

// Field readers of a hit record.
MTH_st_Vector3 PHY_fn_stHitPoint(const PHY_st_RayHit* pstHit);
MTH_st_Vector3 PHY_fn_stHitNormal(const PHY_st_RayHit* pstHit);
f32 PHY_fn_fHitDistance(const PHY_st_RayHit* pstHit);
u32 PHY_fn_ulHitObject(const PHY_st_RayHit* pstHit);
u32 PHY_fn_ulHitFace(const PHY_st_RayHit* pstHit);  // the first face word
u8 PHY_fn_ucHitZone(const PHY_st_RayHit* pstHit);
u8 PHY_fn_ucHitFlags(const PHY_st_RayHit* pstHit);
u8 PHY_fn_ucHitShape(const PHY_st_RayHit* pstHit);
u16 PHY_fn_uwHitCode(const PHY_st_RayHit* pstHit, u32 ulColumn);
