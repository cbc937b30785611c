#pragma once
// Overlap and distance questions between points, segments, spheres,
// capsules, oriented boxes and triangle lists held in AI arrays. A box is its
// full size along its own axes and the rigid matrix that places its centre;
// a capsule is a record of seven floats (end a, end b, radius). A triangle
// list is an AI array of vectors from vertex start up to end (negative: the
// array's end), one triangle per three vertices; a handle that names no
// array of vectors answers false.
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/geo_types.h"
#include "trov/core/trov_types.h"

// Id 541: inclusive.
bool AI_fn_bGeoPointInSphere(const MTH_st_Vector3* pCentre, const MTH_st_Vector3* pPoint, f32 fRadius);
// Id 543: strictly inside.
bool AI_fn_bGeoPointInBox(const MTH_st_Vector3* pPoint, const MTH_st_Vector3* pSize, const MTH_st_Matrix* pMatrix);
// Id 544.
bool AI_fn_bGeoPointInCapsule(const MTH_st_Vector3* pPoint, const GEO_st_Capsule* pCapsule);
// Id 548: the segment a-b crosses the sphere's surface. A segment without
// length answers true wherever it lies: scripts test that case themselves
// and rely on this answer.
bool AI_fn_bGeoSegmentSphere(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const MTH_st_Vector3* pCentre,
                             f32 fRadius);
// Id 1000.
bool AI_fn_bGeoSegmentBox(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const MTH_st_Vector3* pSize,
                          const MTH_st_Matrix* pMatrix);
// Id 1001: the segment crosses the capsule's surface at least once.
bool AI_fn_bGeoSegmentCapsule(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const GEO_st_Capsule* pCapsule);
// Id 1004: r1 + r2 - the centres' distance; -1 when the spheres are apart.
f32 AI_fn_fGeoSpherePenetration(const MTH_st_Vector3* pCentre1, f32 fRadius1, const MTH_st_Vector3* pCentre2,
                                f32 fRadius2);
// Id 1005: pushes {n, t0, t1} (the contact times of two moving spheres as
// fractions of the step; n = 1 and t0 = 0 when they overlap already) on the
// AI value stack and answers the 12 bytes pushed; 0 when they do not fit.
s32 AI_fn_lGeoSweptSpheres(const MTH_st_Vector3* pCentre1, f32 fRadius1, const MTH_st_Vector3* pMotion1,
                           const MTH_st_Vector3* pCentre2, f32 fRadius2, const MTH_st_Vector3* pMotion2);
// Id 1007.
bool AI_fn_bGeoSphereBox(const MTH_st_Vector3* pCentre, f32 fRadius, const MTH_st_Vector3* pSize,
                         const MTH_st_Matrix* pMatrix);
// Id 1008.
bool AI_fn_bGeoSphereCapsule(const MTH_st_Vector3* pCentre, f32 fRadius, const GEO_st_Capsule* pCapsule);
// Id 1010.
bool AI_fn_bGeoSphereTriangles(const MTH_st_Vector3* pCentre, f32 fRadius, AI_st_ArrayHandle hVertices, s32 lStart,
                               s32 lEnd);
// Id 1016.
bool AI_fn_bGeoBoxBox(const MTH_st_Vector3* pSize1, const MTH_st_Matrix* pMatrix1, const MTH_st_Vector3* pSize2,
                      const MTH_st_Matrix* pMatrix2);
// Id 1017.
bool AI_fn_bGeoBoxCapsule(const MTH_st_Vector3* pSize, const MTH_st_Matrix* pMatrix, const GEO_st_Capsule* pCapsule);
// Id 1019.
bool AI_fn_bGeoBoxTriangles(const MTH_st_Vector3* pSize, const MTH_st_Matrix* pMatrix, AI_st_ArrayHandle hVertices,
                            s32 lStart, s32 lEnd);
// Id 1020: the second cell is not read.
bool AI_fn_bGeoCapsuleCapsule(const GEO_st_Capsule* pCapsule1, u32 ulIgnored, const GEO_st_Capsule* pCapsule2);
// Id 1022: the second cell is not read.
bool AI_fn_bGeoCapsuleTriangles(const GEO_st_Capsule* pCapsule, u32 ulIgnored, AI_st_ArrayHandle hVertices,
                                s32 lStart, s32 lEnd);
