/*
 * Answers overlap, containment and sweep questions about spheres, boxes, capsules, segments and
 * triangle runs by packing plain arguments into the geometry library's shapes and passing them on.
 * Boxes arrive as a full size plus a matrix and take one of two forms: a centred min/max box, or a
 * frame that keeps the full size. Triangle tests share one path, which resolves an array handle to
 * a mesh, charges for its triangles and then walks them with a callback for each shape. The
 * swept-sphere test alone answers through the AI context, by pushing cells.
 */
#include "engine/ai/functions/ai_geometry_functions.h"

#include <bit>
#include <cmath>

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/geo_distance.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/mth_vector.h"

namespace {

// The box the services take: centred on the matrix, half the size each way.
GEO_st_Box CentredBox(const MTH_st_Vector3* pSize)
{
    // Size (2, 4, 6) gives h = (1, 2, 3) and a box from (-1, -2, -3) to (1, 2, 3). Sizes must not
    // be negative, or min would lie above max.
    const MTH_st_Vector3 h{pSize->x * 0.5f, pSize->y * 0.5f, pSize->z * 0.5f};
    return GEO_st_Box{{-h.x, -h.y, -h.z}, h};
}

// The triangles of vertices start .. end of an AI array of vectors; false
// (no mesh) for a handle that names no such array.
bool TriangleList(AI_st_ArrayHandle hVertices, s32 lStart, s32 lEnd, GEO_st_TriangleMesh* pMesh)
{
    // The element size check guards the cast below: an array of anything else would be read as
    // vectors.
    const AI_st_Array* a = AI_fn_pGetArray(hVertices);
    if (!a || a->m_uwElementSize != sizeof(MTH_st_Vector3))
        return false;
    // A negative end means the whole rest of the array, and one past the count is cut back: with 9
    // vertices, both -1 and 20 become 9.
    if (lEnd < 0 || lEnd > a->m_lCount)
        lEnd = a->m_lCount;
    if (lStart < 0)
        lStart = 0;
    // The mesh borrows the array's memory without copying, so it is good only while the array
    // stays as it is.
    const auto* pVertices = reinterpret_cast<const MTH_st_Vector3*>(a->m_pData);
    // The triangles are the run's work, paid whole: a test that meets none
    // walks them all.
    if (!AI_fn_bChargeItems(lEnd > lStart ? u64(lEnd - lStart) / 3 : 0))
        return false;
    *pMesh = GEO_st_TriangleMesh{lEnd > lStart ? (lEnd - lStart) / 3 : 0, pVertices + lStart, nullptr};
    // An empty run still counts as a mesh, with 0 triangles. Leftover vertices are dropped: start
    // 2, end 10 gives 8 / 3 = 2 triangles.
    return true;
}

// The callback receives the shape as a bare void pointer, so pfnTest must cast it back to exactly
// this Shape; the compiler cannot check that.
template <typename Shape>
bool AnyTriangle(const Shape& stShape, AI_st_ArrayHandle hVertices, s32 lStart, s32 lEnd,
                 GEO_tdpfnTriangleCallback pfnTest)
{
    GEO_st_TriangleMesh stMesh;
    // A bad handle or a refused charge gives the same false as a run that meets nothing.
    if (!TriangleList(hVertices, lStart, lEnd, &stMesh))
        return false;
    return GEO_fn_bForEachTriangle(const_cast<Shape*>(&stShape), &stMesh, pfnTest);
}

}  // namespace

bool AI_fn_bGeoPointInSphere(const MTH_st_Vector3* pCentre, const MTH_st_Vector3* pPoint, f32 fRadius)
{
    // Comparing squares avoids a root, and the surface counts as inside: offset (3, 4, 0) with
    // radius 5 compares 25 <= 25.
    return MTH_fn_fSqrDistance(pCentre, pPoint) <= fRadius * fRadius;
}

bool AI_fn_bGeoPointInBox(const MTH_st_Vector3* pPoint, const MTH_st_Vector3* pSize, const MTH_st_Matrix* pMatrix)
{
    // The frame takes the full size, so it must not be halved as in CentredBox.
    const GEO_st_BoxFrame stFrame{*pSize, *pMatrix};
    return MTH_fn_bPointInOrientedBox(&stFrame, pPoint);
}

bool AI_fn_bGeoPointInCapsule(const MTH_st_Vector3* pPoint, const GEO_st_Capsule* pCapsule)
{
    return GEO_fn_fPointSegmentDistanceSq(&pCapsule->m_stP0, &pCapsule->m_stP1, pPoint) <=
           pCapsule->m_fRadius * pCapsule->m_fRadius;
}

bool AI_fn_bGeoSegmentSphere(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const MTH_st_Vector3* pCentre,
                             f32 fRadius)
{
    MTH_st_Vector3 d;
    MTH_fn_vSubVector(pB, pA, &d);
    if (MTH_fn_fSqrNorm(&d) < 1e-6f)
        return true;
    const GEO_st_Sphere stSphere{*pCentre, fRadius};
    return GEO_fn_bSegmentSphereHit(&d, &stSphere, pA);
}

bool AI_fn_bGeoSegmentBox(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const MTH_st_Vector3* pSize,
                          const MTH_st_Matrix* pMatrix)
{
    const GEO_st_Box stBox = CentredBox(pSize);
    return GEO_fn_bSegmentBoxFrameHit(pMatrix, pB, pA, &stBox);
}

bool AI_fn_bGeoSegmentCapsule(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const GEO_st_Capsule* pCapsule)
{
    const GEO_st_Segment stSegment{*pA, *pB};
    f32 afParameters[2];
    return GEO_fn_lSegmentCapsuleHits(&stSegment, afParameters, pCapsule) > 0;
}

f32 AI_fn_fGeoSpherePenetration(const MTH_st_Vector3* pCentre1, f32 fRadius1, const MTH_st_Vector3* pCentre2,
                                f32 fRadius2)
{
    const f32 s = fRadius1 + fRadius2;
    const f32 fSq = MTH_fn_fSqrDistance(pCentre1, pCentre2);
    // -1 is a marker, not the gap. Radii 2 and 3 give 1 at distance 4, 0 when just touching at 5,
    // and -1 at any distance beyond.
    return fSq > s * s ? -1.0f : s - std::sqrt(fSq);
}

s32 AI_fn_lGeoSweptSpheres(const MTH_st_Vector3* pCentre1, f32 fRadius1, const MTH_st_Vector3* pMotion1,
                           const MTH_st_Vector3* pCentre2, f32 fRadius2, const MTH_st_Vector3* pMotion2)
{
    const GEO_st_Sphere a{*pCentre1, fRadius1}, b{*pCentre2, fRadius2};
    f32 afTimes[2] = {0.0f, 0.0f};
    const s32 n = GEO_fn_lSweptSpheresHit(&a, pMotion1, &b, pMotion2, afTimes);
    // A single hit fills both slots, so readers can use the second without checking the count;
    // with no hit both stay 0.
    if (n == 1)
        afTimes[1] = afTimes[0];
    // The floats travel as raw bits, not converted to integers: 0.25 goes in as 0x3E800000.
    const u32 aulCells[3] = {u32(n), std::bit_cast<u32>(afTimes[0]), std::bit_cast<u32>(afTimes[1])};
    // The result is the number of bytes pushed, not of hits: 12 even when n is 0, and 0 only when
    // there is no context or the push fails.
    return AI_g_pstContext && AI_fn_bPushCells(AI_g_pstContext, aulCells, 3) ? s32(sizeof aulCells) : 0;
}

bool AI_fn_bGeoSphereBox(const MTH_st_Vector3* pCentre, f32 fRadius, const MTH_st_Vector3* pSize,
                         const MTH_st_Matrix* pMatrix)
{
    const GEO_st_Box stBox = CentredBox(pSize);
    const GEO_st_Sphere stSphere{*pCentre, fRadius};
    return GEO_fn_bSphereOrientedBoxOverlap(pMatrix, &stBox, &stSphere);
}

bool AI_fn_bGeoSphereCapsule(const MTH_st_Vector3* pCentre, f32 fRadius, const GEO_st_Capsule* pCapsule)
{
    const GEO_st_Sphere stSphere{*pCentre, fRadius};
    return GEO_fn_bCapsuleSphereOverlap(pCapsule, &stSphere);
}

bool AI_fn_bGeoSphereTriangles(const MTH_st_Vector3* pCentre, f32 fRadius, AI_st_ArrayHandle hVertices, s32 lStart,
                               s32 lEnd)
{
    const GEO_st_Sphere stSphere{*pCentre, fRadius};
    return AnyTriangle(stSphere, hVertices, lStart, lEnd,
                       [](void* p, const MTH_st_Vector3* t0, const MTH_st_Vector3* t1, const MTH_st_Vector3* t2,
                          const MTH_st_Vector3* n) {
                           // A captureless lambda is needed to convert to a plain function
                           // pointer, which is why the sphere comes in through p.
                           return GEO_fn_bSphereTriangleOverlapEx(static_cast<const GEO_st_Sphere*>(p), t2, t1, t0, n);
                       });
}

bool AI_fn_bGeoBoxBox(const MTH_st_Vector3* pSize1, const MTH_st_Matrix* pMatrix1, const MTH_st_Vector3* pSize2,
                      const MTH_st_Matrix* pMatrix2)
{
    const GEO_st_Box a = CentredBox(pSize1), b = CentredBox(pSize2);
    // Each box is in its own local space, so a must stay with pMatrix1 and b with pMatrix2; the
    // second pair is passed box first.
    return GEO_fn_bTransformedBoxesOverlap(pMatrix1, &a, &b, pMatrix2);
}

bool AI_fn_bGeoBoxCapsule(const MTH_st_Vector3* pSize, const MTH_st_Matrix* pMatrix, const GEO_st_Capsule* pCapsule)
{
    const GEO_st_BoxFrame stFrame{*pSize, *pMatrix};
    return GEO_fn_bCapsuleBoxFrameOverlap(&stFrame, pCapsule);
}

bool AI_fn_bGeoBoxTriangles(const MTH_st_Vector3* pSize, const MTH_st_Matrix* pMatrix, AI_st_ArrayHandle hVertices,
                            s32 lStart, s32 lEnd)
{
    const GEO_st_BoxFrame stFrame{*pSize, *pMatrix};
    return AnyTriangle(stFrame, hVertices, lStart, lEnd,
                       [](void* p, const MTH_st_Vector3* t0, const MTH_st_Vector3* t1, const MTH_st_Vector3* t2,
                          const MTH_st_Vector3*) {
                           return GEO_fn_bBoxFrameTriangleOverlap(static_cast<const GEO_st_BoxFrame*>(p), t2, t1, t0);
                       });
}

bool AI_fn_bGeoCapsuleCapsule(const GEO_st_Capsule* pCapsule1, u32, const GEO_st_Capsule* pCapsule2)
{
    return GEO_fn_bCapsulesOverlap(pCapsule1, pCapsule2);
}

bool AI_fn_bGeoCapsuleTriangles(const GEO_st_Capsule* pCapsule, u32, AI_st_ArrayHandle hVertices, s32 lStart,
                                s32 lEnd)
{
    // The capsule is passed by reference, so the callback reads the caller's own capsule, not a
    // local copy as with the sphere and box.
    return AnyTriangle(*pCapsule, hVertices, lStart, lEnd,
                       [](void* p, const MTH_st_Vector3* t0, const MTH_st_Vector3* t1, const MTH_st_Vector3* t2,
                          const MTH_st_Vector3*) {
                           return GEO_fn_bCapsuleTriangleOverlap(static_cast<const GEO_st_Capsule*>(p), t2, t1, t0);
                       });
}
