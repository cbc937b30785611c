#pragma once
// 2-D queries over polygon sets: closed rings in the horizontal plane (x, y;
// the z of each vertex is carried) describing walkable regions (counter-
// clockwise rings) and obstacles or holes (clockwise rings). Containment,
// nearest edges, first crossings of a segment, silhouette vertices seen from
// a point, ring measures, and the region visible from a point within a radius.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"

// One entry per ring from the first covered ring on; kind 2 marks the ring as
// ignored by the crossing queries.
struct GEO_st_RingFlag {
    u32 m_ulKind;
    u32 m_ulData;
};

constexpr u32 GEO_C_ulRingIgnored = 2;

struct GEO_st_PolygonSet {
    u16 m_uwRingCount;
    MTH_st_Vector3* m_pVertices;  // all rings' vertices, ring after ring
    u16* m_puwVertexCounts;       // one per ring
    void* m_pReserved0;           // not used by these queries
    void* m_pReserved1;
    GEO_st_RingFlag* m_pRingFlags;  // may be null
    u32 m_ulFirstFlaggedRing;       // rings before it have no flag entry
};

// Best edge found so far by the nearest-edge updates.
struct GEO_st_EdgeHit {
    u32 m_ulValue;
    float m_fDistanceSq;
    u32 m_ulFirstVertex;
    u32 m_ulSecondVertex;
};

// Entry of a visibility region: a point relative to the centre, its angle
// (-pi to pi), its 2-D distance, a flag set on an entry that ends a visible
// span and one set on an entry that starts one.
struct GEO_st_VisibleEntry {
    MTH_st_Vector3 m_stPoint;
    float m_fAngle;
    float m_fDistance;
    u8 m_ucEndsSpan;
    u8 m_ucStartsSpan;
};

constexpr s32 GEO_C_lMaxVisibleEntries = 128;

struct GEO_st_VisibleRegion {
    MTH_st_Vector3 m_stCenter;
    float m_fRadius;
    float m_fRadiusSq;
    s32 m_lEntryCount;
    GEO_st_VisibleEntry m_astEntries[GEO_C_lMaxVisibleEntries];
};

// Record of GEO_fn_ulBuildEdgeList.
struct GEO_st_SilhouetteEdge {
    u32 m_ulVertex;
    u32 m_ulNeighbour;
    u32 m_ulPrevious;
    u32 m_ulNext;
};

// Record of GEO_fn_lRingSilhouette: the query writes the vertex, previous and
// next; the second and fifth fields are the caller's and move with the record.
struct GEO_st_RingSilhouette {
    u32 m_ulVertex;
    u32 m_ulCallerData0;
    u32 m_ulPrevious;
    u32 m_ulNext;
    u32 m_ulCallerData1;
};

// On the boundary of some ring, or strictly inside a counter-clockwise ring
// and strictly inside no clockwise ring. False without a vertex array.
bool GEO_fn_bPointInRegion(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint);
// Parity of the edges, over all rings, crossed by a ray towards +x.
bool GEO_fn_bPointInPolygonsEvenOdd(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint);
// Signed area (counter-clockwise positive) over the rings of 3 or more vertices.
float GEO_fn_fPolygonSetArea(const GEO_st_PolygonSet* pSet);
// Total 3-D length of a ring's edges; pLengths (may be null, one per vertex)
// receives each edge, the closing edge last.
float GEO_fn_fRingPerimeter(u32 ulFirstVertex, const GEO_st_PolygonSet* pSet, u32 ulRing, float* pLengths);
// Smallest 2-D distance to any edge; +infinity for an empty set.
float GEO_fn_fPolygonSetEdgeDistance(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint);
// True when an edge is closer than the radius; the result holds the nearest:
// its first and second vertex, its ring and the ring's first vertex.
bool GEO_fn_bNearestEdgeWithin(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint, s32* pResult, float radius);
// Updates the record when the set's nearest edge (2-D) is strictly nearer.
void GEO_fn_vNearestPolygonEdge(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint, GEO_st_EdgeHit* pHit, u32 ulValue);
// The same with 3-D distances; 1 when the record was updated.
s32 GEO_fn_lNearestPolygonEdge3D(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint, GEO_st_EdgeHit* pHit,
                                 u32 ulValue);

// Nearest crossing of segment start-end with an edge of the rings not flagged
// ignored: a crossing at the end point does not count, one at the start does.
// Writes the point (z interpolated) and the edge's global vertex indices;
// every result may be null. 1 on a hit, else 0.
s32 GEO_fn_lSegmentPolygonsHit(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd,
                               MTH_st_Vector3* pPoint, u32* pFirst, u32* pSecond);
// The same ignoring the edge whose first vertex is ulExcluded.
s32 GEO_fn_lSegmentPolygonsHitEx(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd,
                                 u32 ulExcluded, MTH_st_Vector3* pPoint, u32* pFirst, u32* pSecond);
// The same ignoring both edges that meet at ulVertex (a segment leaving it).
s32 GEO_fn_lSegmentPolygonsHitFromVertex(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pStart,
                                         const MTH_st_Vector3* pEnd, u32 ulVertex, MTH_st_Vector3* pPoint, u32* pFirst,
                                         u32* pSecond);
bool GEO_fn_bSegmentCrossesPolygons(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd);

// Segment a0-a1 against segment b1-b0 in x, y; the point may be null.
bool GEO_fn_bSegmentsIntersect2D(const MTH_st_Vector3* a0, const MTH_st_Vector3* b0, const MTH_st_Vector3* b1,
                                 const MTH_st_Vector3* a1, MTH_st_Vector3* pPoint);
// For p on the line of a-b: 0 between a and b, else the distance to the
// nearer end.
float GEO_fn_fOutsideSegmentDistance2D(const MTH_st_Vector3* p, const MTH_st_Vector3* a, const MTH_st_Vector3* b);

// Silhouette vertices of the whole set seen from the point, and their
// neighbours, as growable arrays of u16 (each may be null; both null does
// nothing). Side flag 0 or 1 picks the neighbour on one side or the other.
void GEO_fn_vSilhouetteVertices(const MTH_st_Vector3* pPoint, const GEO_st_PolygonSet* pSet, ENG_st_Array* pVertices,
                                ENG_st_Array* pNeighbours, u8 ucSide);
// One record per silhouette vertex, at most ulCapacity written; returns the
// number of silhouette vertices.
u32 GEO_fn_ulBuildEdgeList(u8 ucSide, const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint,
                           GEO_st_SilhouetteEdge* pRecords, u32 ulCapacity);
// Silhouette vertices of one ring, then the occlusion filter against the
// whole set; at most ulCapacity records are written. Returns the number kept.
s32 GEO_fn_lRingSilhouette(u32 ulFirstVertex, const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint, u32 ulRing,
                           GEO_st_RingSilhouette* pRecords, u32 ulCapacity);

// The region visible from the centre within the radius (at most 128 entries).
void GEO_fn_vBuildVisibleRegion(const MTH_st_Vector3* pCenter, float radius, GEO_st_VisibleRegion* pRegion,
                                const GEO_st_PolygonSet* pSet);
// The region as a one-ring polygon set: the caller's vertex array must hold
// ulCapacity points (writing stops there) and its count array one count.
void GEO_fn_vArcPolygonToPoints(const GEO_st_VisibleRegion* pRegion, GEO_st_PolygonSet* pResult, u32 ulCapacity);
