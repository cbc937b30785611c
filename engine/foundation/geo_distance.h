#pragma once
// The measuring half of the geometry module: closest points and squared
// distances between points, lines, segments, boxes and triangles; rays and
// segments against spheres, planes, boxes, capsules and convex polygons;
// moving-sphere contacts; and the 2-D helpers of the partition tree and the
// navigation functions. Distances are squared wherever callers only compare.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_linebox.h"
#include "engine/foundation/geo_types.h"

// ---------------------------------------------------------------------------
// Points against lines, segments and boxes. The functions without a length
// guard (projection, line distances, GEO_fn_vClosestPointOnSegment) need a ≠ b.

// Foot of p on the line through a and b.
void GEO_fn_vProjectPointOnLine(const MTH_st_Vector3* a, const MTH_st_Vector3* b, const MTH_st_Vector3* p,
                                MTH_st_Vector3* pResult);
float GEO_fn_fPointLineDistanceSq(const MTH_st_Vector3* a, const MTH_st_Vector3* p, const MTH_st_Vector3* b);
// x and y only.
float GEO_fn_fPointLineDistanceSq2D(const MTH_st_Vector3* a, const MTH_st_Vector3* b, const MTH_st_Vector3* p);

// Squared distance from p to the segment b-a.
float GEO_fn_fPointSegmentDistanceSq(const MTH_st_Vector3* a, const MTH_st_Vector3* b, const MTH_st_Vector3* p);
// The same in x and y; a segment shorter than 1e-3 is its point a.
float GEO_fn_fPointSegmentDistanceSq2D(const MTH_st_Vector3* a, const MTH_st_Vector3* b, const MTH_st_Vector3* p);
// Point of segment a-b nearest to p.
void GEO_fn_vClosestPointOnSegment(const MTH_st_Vector3* a, const MTH_st_Vector3* b, MTH_st_Vector3* pResult,
                                   const MTH_st_Vector3* p);
// The same with the (not squared) distance; a segment shorter than 1e-3 is a.
float GEO_fn_fClosestPointOnSegmentDist(MTH_st_Vector3* pResult, const MTH_st_Vector3* a, const MTH_st_Vector3* b,
                                        const MTH_st_Vector3* p);

float GEO_fn_fPointBoxDistanceSq(const GEO_st_Box* pBox, const MTH_st_Vector3* p);
// The same by clamping each coordinate; exactly 0 inside.
float GEO_fn_fPointBoxDistanceSqClamped(const GEO_st_Box* pBox, const MTH_st_Vector3* p);

// ---------------------------------------------------------------------------
// Segments and triangles.

// Segment p0-p1 against q0-q1; parallel when the determinant is below 0.00001.
float GEO_fn_fSegmentSegmentDistanceSq(const MTH_st_Vector3* p1, const MTH_st_Vector3* p0, const MTH_st_Vector3* q0,
                                       const MTH_st_Vector3* q1);
// The same measure on two segment records; parallel threshold 1e-6.
float GEO_fn_fSegmentsDistanceSq(const GEO_st_Segment* a, const GEO_st_Segment* b);
// Squared distance from p to the triangle T0 T1 T2 (a zero-area triangle
// whose closest point would be interior answers 3.4028235e38).
float GEO_fn_fPointTriangleDistanceSq(const MTH_st_Vector3* t1, const MTH_st_Vector3* t2, const MTH_st_Vector3* p,
                                      const MTH_st_Vector3* t0);
float GEO_fn_fSegmentTriangleDistanceSq(const GEO_st_Segment* pSegment, const MTH_st_Vector3* t0, const MTH_st_Vector3* t1,
                                        const MTH_st_Vector3* t2);

namespace GEO_Detail {
// Closest parameters of the segment-segment measure (s on p0-p1, t on q0-q1)
// and their squared distance, for the measures above.
float SegmentClosest(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1, const MTH_st_Vector3* q0,
                     const MTH_st_Vector3* q1, float parallelThreshold, float* pS, float* pT);
// Closest point of the triangle as T0 + s·(T1 - T0) + t·(T2 - T0); answers the
// squared distance (3.4028235e38 for the degenerate interior case).
float PointTriangleClosest(const MTH_st_Vector3* p, const MTH_st_Vector3* t0, const MTH_st_Vector3* t1,
                           const MTH_st_Vector3* t2, float* pS, float* pT);
}  // namespace GEO_Detail

// ---------------------------------------------------------------------------
// Rays, segments and moving spheres.

// Unit direction. The entry point, or the exit point from inside.
bool GEO_fn_bRaySphereHit(const MTH_st_Vector3* pDirection, const GEO_st_Sphere* pSphere, MTH_st_Vector3* pPoint,
                          const MTH_st_Vector3* pOrigin);
// Hit at origin + direction·t for t >= 0; pT may be null.
bool GEO_fn_bRayPlaneHit(const MTH_st_Vector3* pNormal, const MTH_st_Vector3* pDirection, const MTH_st_Vector3* pOrigin,
                         const MTH_st_Vector3* pPlanePoint, MTH_st_Vector3* pPoint, float* pT);
// True when start + t·d meets the sphere's surface for some t in [0, 1]; a
// segment wholly inside does not.
bool GEO_fn_bSegmentSphereHit(const MTH_st_Vector3* d, const GEO_st_Sphere* pSphere, const MTH_st_Vector3* pStart);
bool GEO_fn_bSegmentBoxHit(const GEO_st_Box* pBox, const MTH_st_Vector3* pEnd, const MTH_st_Vector3* pStart);
// Both points taken into the (rigid) matrix frame, then against the box given
// in that frame.
bool GEO_fn_bSegmentBoxFrameHit(const MTH_st_Matrix* pMatrix, const MTH_st_Vector3* pEnd, const MTH_st_Vector3* pStart,
                                const GEO_st_Box* pBox);
// Crossings of the segment's line with the capsule surface, as signed
// distances along the unit direction from the segment's first point; 0 to 2.
s32 GEO_fn_lSegmentCylinderHits(const GEO_st_Segment* pSegment, float* pDistances, const GEO_st_Capsule* pCapsule);
// Crossings of the segment itself with the capsule surface, as parameters
// in [0, 1] from the segment's first point (ascending when two); 0 to 2. A
// segment wholly inside or outside, or without length, crosses nothing.
s32 GEO_fn_lSegmentCapsuleHits(const GEO_st_Segment* pSegment, float* pParameters, const GEO_st_Capsule* pCapsule);
// Convex planar polygon of n vertices; the point may be null.
bool GEO_fn_bSegmentPolygonHit(u16 n, const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd,
                               const MTH_st_Vector3* pVertices, MTH_st_Vector3* pPoint);
// Contact times (in increasing order) of two moving spheres: 1 with time 0
// when they already touch, else the roots of the contact quadratic (0 to 2).
s32 GEO_fn_lSweptSpheresHit(const GEO_st_Sphere* a, const MTH_st_Vector3* va, const GEO_st_Sphere* b,
                            const MTH_st_Vector3* vb, float* pTimes);

// ---------------------------------------------------------------------------
// 2-D helpers.

// pStart: x, y and a carried third float; pEnd: x, y. Returns the record.
GEO_st_Edge2D* GEO_fn_pEdgeLine2D(const float* pStart, const float* pEnd, GEO_st_Edge2D* pResult);
// Grows the bounds by both circles.
void GEO_fn_vBounds2DAddSweptCircle(GEO_st_Bounds2D* pBounds, const GEO_st_CircleSegment2D* pCircles);
// Appends four GEO_st_Point2D beside the edge at parameter t, where a circle
// (x, y, radius) reached by the edge's radius is passed.
void GEO_fn_vCircleEdgeQuad2D(const GEO_st_Edge2D* pEdge, const float* pCircle, ENG_st_Array* pPoints, float t);

// ---------------------------------------------------------------------------
// Frame rescale (see the algorithm in the source); returns the result.
MTH_st_Vector3* GEO_fn_pRescaleFrame(const MTH_st_Vector3* v, const MTH_st_Vector3* q, MTH_st_Vector3* pResult,
                                     float e, MTH_st_Matrix* pFrame);
