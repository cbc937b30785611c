#pragma once
// Bounding-volume records and the yes/no tests between them: boxes, oriented
// boxes (two record layouts), spheres, capsules, planes and triangles; bounds
// of transformed boxes; containment tests that name the face or part hit;
// and the walk over a mesh's triangles. Touching counts as overlapping and no
// tolerance is used unless a line says otherwise.
#include "engine/foundation/geo_types.h"

// ---------------------------------------------------------------------------
// Box records and bounds.

// All six bounds finite and minimum <= maximum on each axis.
bool GEO_fn_bIsBoxValid(const GEO_st_Box* pBox);
// Per axis the smaller coordinate as minimum, the larger as maximum.
void GEO_fn_vOrderBoxCorners(GEO_st_Box* pResult, const GEO_st_Box* pBox);
void GEO_fn_vCapsuleBounds(GEO_st_Box* pResult, const GEO_st_Capsule* pCapsule);
// Identity rotation, centred, sizes = maximum - minimum.
void GEO_fn_vBoxToOrientedBox(const GEO_st_Box* pBox, GEO_st_OrientedBox* pResult);
void GEO_fn_vOrientedBoxBounds(GEO_st_Box* pResult, const GEO_st_OrientedBox* pBox);
// Bounds of the box's eight corners transformed by the matrix.
void MTH_fn_vTransformAABox(const MTH_st_Matrix* pMatrix, const GEO_st_Box* pBox, GEO_st_Box* pResult);
// Bounds of the box scaled by s about its centre, then transformed.
void GEO_fn_vTransformBox(const MTH_st_Matrix* pMatrix, const GEO_st_Box* pBox, GEO_st_Box* pResult, float s);
// Frame extents read as half sizes.
void GEO_fn_vTransformedBoxBounds(const GEO_st_BoxFrame* pFrame, GEO_st_Box* pResult);
// Copy with extents times s and the matrix followed by M (affine product).
void GEO_fn_vTransformOrientedBox(GEO_st_BoxFrame* pResult, const GEO_st_BoxFrame* pSource, float s,
                                  const MTH_st_Matrix* pMatrix);
// Largest n·c + d over the corners c of the box; the plane is (nx, ny, nz, d).
float GEO_fn_fBoxPlaneMax(const GEO_st_Box* pBox, const float* pPlane);

// ---------------------------------------------------------------------------
// Containment and surface normals.

// Inclusive: a point on a face is inside.
bool GEO_fn_bPointInOrientedBox(const MTH_st_Vector3* pPoint, const GEO_st_OrientedBox* pBox);
// Frame extents read as edge lengths; strict: a point on a face is outside.
bool MTH_fn_bPointInOrientedBox(const GEO_st_BoxFrame* pFrame, const MTH_st_Vector3* pPoint);
// Face code (5 +x ... 10 -z) of the face nearest the point, 0 when outside.
s32 GEO_fn_lPointInBoxFace(const GEO_st_Box* pBox, const MTH_st_Vector3* pPoint);
void GEO_fn_vBoxFaceNormal(MTH_st_Vector3* pResult, s32 lFace);
// Frame extents read as half sizes.
s32 GEO_fn_lPointInBoxFrameFace(const MTH_st_Vector3* pPoint, const GEO_st_BoxFrame* pFrame);
void GEO_fn_vBoxFrameFaceNormal(MTH_st_Vector3* pResult, const GEO_st_BoxFrame* pFrame, s32 lFace);
// Part code: 4 body, 2 first cap, 3 second cap, 0 outside.
s32 GEO_fn_lPointInCapsule(const GEO_st_Capsule* pCapsule, const MTH_st_Vector3* pPoint);
void GEO_fn_vCapsuleNormal(const GEO_st_Capsule* pCapsule, const MTH_st_Vector3* pPoint, s32 lPart,
                           MTH_st_Vector3* pResult);

// ---------------------------------------------------------------------------
// Pairwise overlap.

bool GEO_fn_bBoxesOverlap(const GEO_st_Box* a, const GEO_st_Box* b);
bool GEO_fn_bBoxesOverlapXY(const GEO_st_Box* a, const GEO_st_Box* b);
bool GEO_fn_bSpheresOverlap(const GEO_st_Sphere* a, const GEO_st_Sphere* b);
bool GEO_fn_bSphereBoxOverlap(const GEO_st_Box* pBox, const GEO_st_Sphere* pSphere);
// The box is given in the matrix's local frame; the radius is not scaled.
bool GEO_fn_bSphereOrientedBoxOverlap(const MTH_st_Matrix* pMatrix, const GEO_st_Box* pBox, const GEO_st_Sphere* pSphere);
bool GEO_fn_bCapsuleSphereOverlap(const GEO_st_Capsule* pCapsule, const GEO_st_Sphere* pSphere);
bool GEO_fn_bCapsulesOverlap(const GEO_st_Capsule* a, const GEO_st_Capsule* b);
bool GEO_fn_bCapsuleBoxOverlap(const GEO_st_Capsule* pCapsule, const GEO_st_Box* pBox);
// Frame extents read as edge lengths.
bool GEO_fn_bCapsuleBoxFrameOverlap(const GEO_st_BoxFrame* pFrame, const GEO_st_Capsule* pCapsule);
bool GEO_fn_bBoxOverlapsOrientedBox(const GEO_st_Box* pBox, const GEO_st_OrientedBox* pOriented);
bool GEO_fn_bOrientedBoxesOverlap(const GEO_st_OrientedBox* a, const GEO_st_OrientedBox* b);
// Two boxes, each placed by its (orthonormal) matrix.
bool GEO_fn_bTransformedBoxesOverlap(const MTH_st_Matrix* pMatrixA, const GEO_st_Box* pBoxA, const GEO_st_Box* pBoxB,
                                     const MTH_st_Matrix* pMatrixB);
// The plane through p with normal n against the box of the given sizes
// centred at the origin.
bool GEO_fn_bPlaneBoxOverlap(const MTH_st_Vector3* p, const MTH_st_Vector3* n, const GEO_st_Box* pBox);
// Frame extents read as edge lengths.
bool GEO_fn_bTriangleBoxFrameOverlap(const MTH_st_Vector3* t0, const MTH_st_Vector3* t1, const MTH_st_Vector3* t2,
                                     const GEO_st_BoxFrame* pFrame);
// Unit normal n of the triangle supplied by the caller.
bool GEO_fn_bTriangleSphereOverlap(const MTH_st_Vector3* pCenter, const MTH_st_Vector3* t0, const MTH_st_Vector3* t1,
                                   float radius, const MTH_st_Vector3* t2, const MTH_st_Vector3* n);
// Strict: a capsule merely touching the triangle does not overlap it.
bool GEO_fn_bTriangleCapsuleOverlap(const GEO_st_Capsule* pCapsule, const MTH_st_Vector3* t0, const MTH_st_Vector3* t1,
                                    const MTH_st_Vector3* t2);

// ---------------------------------------------------------------------------
// Triangles that may be degenerate.

// 3 a proper triangle; 2 a segment (first, second); 1 a point (second).
s32 GEO_fn_lClassifyTriangle(const MTH_st_Vector3* a, const MTH_st_Vector3* b, const MTH_st_Vector3* c,
                             MTH_st_Vector3* pFirst, MTH_st_Vector3* pSecond);
bool GEO_fn_bSphereTriangleOverlapEx(const GEO_st_Sphere* pSphere, const MTH_st_Vector3* c, const MTH_st_Vector3* b,
                                     const MTH_st_Vector3* a, const MTH_st_Vector3* n);
// Frame extents read as edge lengths.
bool GEO_fn_bBoxFrameTriangleOverlap(const GEO_st_BoxFrame* pFrame, const MTH_st_Vector3* c, const MTH_st_Vector3* b,
                                     const MTH_st_Vector3* a);
bool GEO_fn_bCapsuleTriangleOverlap(const GEO_st_Capsule* pCapsule, const MTH_st_Vector3* c, const MTH_st_Vector3* b,
                                    const MTH_st_Vector3* a);

// Called per triangle with its unit normal, (0, 0, 0) for a zero-area one;
// answering true stops the walk.
using GEO_tdpfnTriangleCallback = bool (*)(void* pContext, const MTH_st_Vector3* t0, const MTH_st_Vector3* t1,
                                           const MTH_st_Vector3* t2, const MTH_st_Vector3* pNormal);
bool GEO_fn_bForEachTriangle(void* pContext, const GEO_st_TriangleMesh* pMesh, GEO_tdpfnTriangleCallback pfnCallback);
