#pragma once
// Maths engine functions: scalar and integer arithmetic, the library's
// integer random generator, vectors, lines, matrices and transforms (row
// vectors: p' = p x M, row 3 the translation), transforms by the current
// object's placement, the table of 256 curves built from objects, animated
// values, polygon sets and in-place sorts. The functions that the
// foundation's maths serve as they are (sine, cosine, tangent, square root,
// absolute value, power, the float random range, the projection onto a
// plane) are registered directly.
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct MTH_st_SharedAnimValue;

// ---- scalars (ids 123 to 172, 209 to 222, 1907 to 1909) ----
f32 AI_fn_fMathAcos(f32 x);
f32 AI_fn_fMathAsin(f32 x);
f32 AI_fn_fMathAtan(f32 y);
f32 AI_fn_fMathAtan2(f32 y, f32 x);
f32 AI_fn_fMathCubeRoot(f32 x);
f32 AI_fn_fMathSquare(f32 x);
f32 AI_fn_fMathCube(f32 x);
f32 AI_fn_fMathExp(f32 x);
f32 AI_fn_fMathLn(f32 x);
f32 AI_fn_fMathLog10(f32 x);
bool AI_fn_bMathNearlyEqual(f32 a, f32 b, f32 fTolerance);
bool AI_fn_bMathNearlyZero(f32 a, f32 fTolerance);
f32 AI_fn_fMathMin(f32 a, f32 b);
f32 AI_fn_fMathMax(f32 a, f32 b);
f32 AI_fn_fMathMin3(f32 a, f32 b, f32 c);
f32 AI_fn_fMathMax3(f32 a, f32 b, f32 c);
f32 AI_fn_fMathClamp(f32 x, f32 fLow, f32 fHigh);
f32 AI_fn_fMathSnap(f32 x, f32 fTarget, f32 fTolerance);
f32 AI_fn_fMathInverse(f32 x);
f32 AI_fn_fMathSign(f32 x);
f32 AI_fn_fMathAverage(f32 a, f32 b);
f32 AI_fn_fMathGeometricMean(f32 a, f32 b);
f32 AI_fn_fMathDistance1D(f32 a, f32 b);
// x / step rounded half away from zero, times step.
f32 AI_fn_fMathRoundToMultiple(f32 x, f32 fStep);
s32 AI_fn_lMathTruncate(f32 x);
f32 AI_fn_fMathLerp(f32 a, f32 b, f32 t);
f32 AI_fn_fMathHalf(f32 x);
f32 AI_fn_fMathDouble(f32 x);
// Running means over a window kept in a vector {integral, last sample,
// window}: trapezoids (155) or a three-point rule (156); 157 makes a state
// whose mean is the value.
f32 AI_fn_fMathMovingAverage(MTH_st_Vector3* pState, f32 fSample, f32 fWindow, f32 fStep);
f32 AI_fn_fMathMovingAverageSmooth(MTH_st_Vector3* pState, f32 fSample, f32 fWindow, f32 fStep);
void AI_fn_vMathMovingAverageInit(MTH_st_Vector3* pOut, f32 fValue, f32 fWindow);
s32 AI_fn_lMathSquareInt(s32 a);
s32 AI_fn_lMathCubeInt(s32 a);
s32 AI_fn_lMathPowerInt(s32 lBase, s32 lExponent);
s32 AI_fn_lMathMinInt(s32 a, s32 b);
s32 AI_fn_lMathMaxInt(s32 a, s32 b);
s32 AI_fn_lMathMin3Int(s32 a, s32 b, s32 c);
s32 AI_fn_lMathMax3Int(s32 a, s32 b, s32 c);
s32 AI_fn_lMathClampInt(s32 x, s32 lLow, s32 lHigh);
s32 AI_fn_lMathAbsInt(s32 a);
s32 AI_fn_lMathSignInt(s32 a);
// Two non-negative values are halved as an unsigned sum (no overflow);
// otherwise the sum shifts right with its sign.
s32 AI_fn_lMathAverageInt(s32 a, s32 b);
s32 AI_fn_lMathDistanceInt(s32 a, s32 b);
// The library's generator: seed = seed x 3877 + 29573; answers low +
// (seed AND 0x1FFFF) mod (high - low + 1, at least 1). The seed is 0 at
// start; id 221 sets it.
s32 AI_fn_lMathRandomInt(s32 lLow, s32 lHigh);
void AI_fn_vMathSetRandomSeed(s32 lSeed);
s32 AI_fn_lMathHalfInt(s32 a);
s32 AI_fn_lMathDoubleInt(s32 a);
f32 AI_fn_fMathBezier(f32 t, f32 p0, f32 p1, f32 p2, f32 p3);
f32 AI_fn_fMathIntToFloat(s32 a);
// Roots of a x^2 + b x + c (the coefficients in a vector) written to the
// first two floats of pRoots, the smaller first; answers their number.
s32 AI_fn_lMathSolveQuadratic(const MTH_st_Vector3* pCoefficients, f32 (*pRoots)[2]);
f32 AI_fn_fMathFmod(f32 a, f32 b);
f32 AI_fn_fMathInverseLerp(f32 x, f32 a, f32 b);
f32 AI_fn_fMathInverseLerpClamped(f32 x, f32 a, f32 b);
f32 AI_fn_fMathInverseLerpWrapped(f32 x, f32 a, f32 b);

// ---- vectors ----
void AI_fn_vMathMakeVector(MTH_st_Vector3* pOut, f32 x, f32 y, f32 z);
f32 AI_fn_fMathSinAngleBetween(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const MTH_st_Vector3* pReference);
f32 AI_fn_fMathCosAngleBetween(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
f32 AI_fn_fMathSignedAngle(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const MTH_st_Vector3* pReference);
f32 AI_fn_fMathDot(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
void AI_fn_vMathCross(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
f32 AI_fn_fMathLengthSq(const MTH_st_Vector3* pV);
f32 AI_fn_fMathLength(const MTH_st_Vector3* pV);
f32 AI_fn_fMathDistance(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
f32 AI_fn_fMathDistanceSq(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
// No guard: the zero vector gives not-a-number components.
void AI_fn_vMathNormalize(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV);
// Id 184: the zero vector when |length| < 1e-6; else v scaled to the length
// (a zero v is not special-cased, as for the normalisation).
void AI_fn_vMathSetLength(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fLength);
bool AI_fn_bMathVectorsNear(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, f32 fTolerance);
bool AI_fn_bMathVectorNearZero(const MTH_st_Vector3* pV, f32 fTolerance);
bool AI_fn_bMathVectorsParallel(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, f32 fTolerance);
// Ties give b.
void AI_fn_vMathShorter(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
void AI_fn_vMathLonger(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
// v brought between the lengths of low and high.
void AI_fn_vMathClampLength(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, const MTH_st_Vector3* pLow,
                            const MTH_st_Vector3* pHigh);
void AI_fn_vMathReciprocal(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV);
void AI_fn_vMathNegate(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV);
void AI_fn_vMathAbs(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV);
void AI_fn_vMathMidpoint(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
void AI_fn_vMathLerp(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, f32 t);
void AI_fn_vMathSnapToGrid(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fStep);
void AI_fn_vMathScale(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 s);
void AI_fn_vMathProjectOnPlane(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, const MTH_st_Vector3* pNormal);
f32 AI_fn_fMathPlaneDistance(const MTH_st_Vector3* pP, const MTH_st_Vector3* pPlanePoint, const MTH_st_Vector3* pNormal);
f32 AI_fn_fMathPlaneSignedDistance(const MTH_st_Vector3* pP, const MTH_st_Vector3* pPlanePoint,
                                   const MTH_st_Vector3* pNormal);
void AI_fn_vMathToSpherical(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV);
void AI_fn_vMathFromSpherical(MTH_st_Vector3* pOut, const MTH_st_Vector3* pS);
void AI_fn_vMathRotateX(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle);
void AI_fn_vMathRotateY(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle);
void AI_fn_vMathRotateZ(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle);
// v normalised; (1, 0, 0) or the fallback for a null v.
void AI_fn_vMathNormalizeOrX(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV);
void AI_fn_vMathNormalizeOr(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, const MTH_st_Vector3* pFallback);
// v normalised in place; answers its old length, 0 (v left) when v.v is
// below 1e-9.
f32 AI_fn_fMathNormalizeInPlace(MTH_st_Vector3* pV);
// Id 1602: the distance of a and b in x and y.
f32 AI_fn_fVecDistanceXY(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);

// ---- lines, segments, spheres ----
f32 AI_fn_fMathPointLineDistance(const MTH_st_Vector3* pP, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
f32 AI_fn_fMathPointSegmentDistance(const MTH_st_Vector3* pP, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
void AI_fn_vMathProjectOnLine(MTH_st_Vector3* pOut, const MTH_st_Vector3* pP, const MTH_st_Vector3* pA,
                              const MTH_st_Vector3* pB);
void AI_fn_vMathClosestOnSegment(MTH_st_Vector3* pOut, const MTH_st_Vector3* pP, const MTH_st_Vector3* pA,
                                 const MTH_st_Vector3* pB);
bool AI_fn_bMathRaySphere(const MTH_st_Vector3* pOrigin, const MTH_st_Vector3* pDirection,
                          const MTH_st_Vector3* pCentre, f32 fRadius, MTH_st_Vector3* pHit);
bool AI_fn_bMathSegmentPolygon(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, s32 lCount,
                               const MTH_st_Vector3* pPoints, MTH_st_Vector3* pHit);

// ---- polygon sets: points and a ring list (u16 counts up to a 0), or two
// AI arrays (a handle that names no array gives 0 or false). A list whose 0
// does not lie in its block, one of more than 65,535 rings, or rings asking
// more points than the point block holds names no set either: 0 or false,
// nothing written. The rings and their points are paid as the run's work ----
// 1 when the point lies inside the set in x and y (on a ring's boundary, or
// inside a counter-clockwise ring and no clockwise one), else 0.
s32 AI_fn_lMathPointInPolygons(const MTH_st_Vector3* pPoints, const u16* puwRings, const MTH_st_Vector3* pPoint);
s32 AI_fn_lMathPointInPolygonsArray(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings, const MTH_st_Vector3* pPoint);
// The region of the circle that the set's edges leave visible from its
// centre, as one ring of straight and arc pieces: its points and its count
// (a 0 after it in the list form). The array form first sets the point
// array's capacity to max(count, the points the ring can take + 128) and the
// ring array's to max(count, 1); afterwards they hold the points and the one
// count. Arrays other than vectors and u16 counts are left alone.
void AI_fn_vMathPolygonsAroundCircle(const MTH_st_Vector3* pPoints, const u16* puwRings, const MTH_st_Vector3* pCentre,
                                     f32 fRadius, MTH_st_Vector3* pOutPoints, u16 (*puwOutRings)[2]);
void AI_fn_vMathPolygonsAroundCircleArray(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings,
                                          const MTH_st_Vector3* pCentre, f32 fRadius, AI_st_ArrayHandle hOutPoints,
                                          AI_st_ArrayHandle hOutRings);
f32 AI_fn_fMathPolygonsArea(const MTH_st_Vector3* pPoints, const u16* puwRings);
bool AI_fn_bMathPolygonsClockwise(const MTH_st_Vector3* pPoints, const u16* puwRings);
f32 AI_fn_fMathPolygonsAreaArray(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings);
bool AI_fn_bMathPolygonsClockwiseArray(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings);
// The first crossing of segment a-b with the set's edges: 1 and the point, or 0.
s32 AI_fn_lMathSegmentPolygons(const MTH_st_Vector3* pPoints, const u16* puwRings, const MTH_st_Vector3* pA,
                               const MTH_st_Vector3* pB, MTH_st_Vector3* pHit);
s32 AI_fn_lMathSegmentPolygonsArray(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings, const MTH_st_Vector3* pA,
                                    const MTH_st_Vector3* pB, MTH_st_Vector3* pHit);

// ---- transforms ----
void AI_fn_vMathTransformPoint(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM, const MTH_st_Vector3* pP);
// Inverse of a rigid m.
void AI_fn_vMathInverseTransformPoint(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM, const MTH_st_Vector3* pP);
void AI_fn_vMathRotateVector(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM, const MTH_st_Vector3* pV);
void AI_fn_vMathInverseRotateVector(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM, const MTH_st_Vector3* pV);
// By the current object's matrix; the vector unchanged for an object
// without one.
void AI_fn_vMathObjectLocalToWorld(MTH_st_Vector3* pOut, const MTH_st_Vector3* pP);
void AI_fn_vMathObjectWorldToLocal(MTH_st_Vector3* pOut, const MTH_st_Vector3* pP);
void AI_fn_vMathObjectRotateToWorld(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV);
void AI_fn_vMathObjectRotateToLocal(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV);
// By the rotation of the current object's oriented bounds box; the vector
// unchanged for an object without one.
void AI_fn_vMathObjectBoxToWorld(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV);
void AI_fn_vMathObjectBoxToLocal(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV);
// About an axis of the current object's matrix (normalised); the vector
// unchanged for an object without a matrix.
void AI_fn_vMathRotateAroundObjectX(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle);
void AI_fn_vMathRotateAroundObjectY(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle);
void AI_fn_vMathRotateAroundObjectZ(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle);
void AI_fn_vMathRotatePointAroundAxis(MTH_st_Vector3* pOut, const MTH_st_Vector3* pP, const MTH_st_Vector3* pCentre,
                                      const MTH_st_Vector3* pAxis, f32 fAngle);
void AI_fn_vMathRotateVectorAroundAxis(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, const MTH_st_Vector3* pAxis,
                                       f32 fAngle);

// ---- matrices ----
void AI_fn_stMathIdentity(MTH_st_Matrix* pOut);
void AI_fn_stMathMatrixFromEuler(MTH_st_Matrix* pOut, const MTH_st_Vector3* pAngles);
void AI_fn_vMathMatrixToEuler(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM);
void AI_fn_stMathRotateMatrixEuler(MTH_st_Matrix* pOut, const MTH_st_Matrix* pM, const MTH_st_Vector3* pAngles);
void AI_fn_stMathMatrixFromAxisAngle(MTH_st_Matrix* pOut, const MTH_st_Vector3* pAxis, f32 fAngle);
void AI_fn_vMathSetBasis(MTH_st_Matrix* pM, const MTH_st_Vector3* pDirection, const MTH_st_Vector3* pUp);
void AI_fn_stMathRotationPart(MTH_st_Matrix* pOut, const MTH_st_Matrix* pM);
void AI_fn_vMathGetTranslation(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM);
void AI_fn_vMathSetTranslation(MTH_st_Matrix* pM, const MTH_st_Vector3* pT);
// Copies the first three floats of the second record into the first: row 0
// of a matrix out (id 248), or a vector into row 0 (id 1901).
void AI_fn_vMathGetAxisX(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM);
// The same copy from a record of three floats (id 1901): a vector is all
// it reads.
void AI_fn_vMathCopyAxis(MTH_st_Vector3* pOut, const MTH_st_Vector3* pRow);
void AI_fn_vMathGetAxisY(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM);
void AI_fn_vMathGetAxisZ(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM);
void AI_fn_vMathSetAxisY(MTH_st_Matrix* pM, const MTH_st_Vector3* pV);
void AI_fn_vMathSetAxisZ(MTH_st_Matrix* pM, const MTH_st_Vector3* pV);
// b then a; fourth column copied from b.
void AI_fn_stMathMultiply(MTH_st_Matrix* pOut, const MTH_st_Matrix* pA, const MTH_st_Matrix* pB);
// b in the frame of the rigid a; fourth column copied from b.
void AI_fn_stMathRelative(MTH_st_Matrix* pOut, const MTH_st_Matrix* pA, const MTH_st_Matrix* pB);
// a then b.
void AI_fn_stMathMultiplyAffine(MTH_st_Matrix* pOut, const MTH_st_Matrix* pA, const MTH_st_Matrix* pB);
// Rotations by quaternion interpolation (along the shorter or the longer
// arc), translations by lerp.
void AI_fn_stMathInterpolate(MTH_st_Matrix* pOut, const MTH_st_Matrix* pA, const MTH_st_Matrix* pB, f32 t,
                             bool bShortest);
void AI_fn_stMathInverseRigid(MTH_st_Matrix* pOut, const MTH_st_Matrix* pM);
void AI_fn_vMathBoxPoint(MTH_st_Vector3* pOut, MTH_st_Matrix* pM, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB,
                         f32 e);
// Row 0 the component-wise product of a and b, rows 1 and 2 a, row 3 b.
void AI_fn_stMathMatrixFromVectors(MTH_st_Matrix* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);

// ---- curves built from objects: 256 slots ----
constexpr u32 AI_C_ulCurveSlots = 256;
constexpr u16 AI_C_uwNoCurve = 0xFFFF;
// A curve through the objects' positions (directions their Y axes unless
// bNoDirections); the slot, or 0xFFFF when all are used or the curve cannot
// be made.
u16 AI_fn_lMathCreateCurve(u16 uwCount, const u32* pulObjectCells, s32 lSetting, bool bNoDirections);
void AI_fn_vMathOffsetCurve(u16 uwSlot, const MTH_st_Vector3* pOffset);
// The arc-length parameter (0 to 1) at point index; 0 for an empty slot or an
// index past the last segment.
f32 AI_fn_fMathCurvePointParameter(u16 uwSlot, s32 lIndex);
void AI_fn_vMathEvalCurve(MTH_st_Vector3* pOut, u16 uwSlot, s32 lSegment, f32 t);
bool AI_fn_bMathReleaseCurve(u16 uwSlot);
// Every slot emptied. The table lives for the whole run; tests empty it.
void AI_fn_vReleaseAllCurves();

// ---- animated values ----
f32 AI_fn_fMathEvalAnimValue(MTH_st_SharedAnimValue* pHolder, f32 fTime);
f32 AI_fn_fMathBlendAnimValues(MTH_st_SharedAnimValue* pA, MTH_st_SharedAnimValue* pB, f32 fTime, f32 fBlend);
// The time in [from, to] at which the holder's spline takes the value, by
// bisection; 0 when none is found.
f32 AI_fn_fMathFindCurveParameter(MTH_st_SharedAnimValue* pHolder, f32 fValue, f32 fFrom, f32 fTo);

// ---- sorts in place ----
// Elements of an AI value kind (2 to 8) by their key, ascending or not;
// other kinds are left as they are.
void AI_fn_vMathSortValues(void* pData, u32 ulKind, s32 lCount, u32 ulDescending);
// 64-byte elements by float 0, 1 or 2.
void AI_fn_vMathSortVectors(void* pData, u32 ulComponent, u32 ulCount, u32 ulDescending);
void AI_fn_vMathSortVectorArray(AI_st_ArrayHandle hArray, u32 ulComponent, u32 ulDescending);
void AI_fn_vMathSortArray(AI_st_ArrayHandle hArray, u32 ulKind, u32 ulDescending);

struct GEO_st_VisibleRegion;
// Points the ring of a region can take once turned into points: each
// entry's point and the arc ends beside it, and the arc steps of a full turn.
u32 AI_fn_ulArcPointBound(const GEO_st_VisibleRegion* pRegion);
// Whether the blocks AI code handed for a region's points (as many as the
// bound) and its two ring counts are script data that holds them: what the
// call node measures of a cell is one element, the function writes the
// bound's worth (AI_fn_bBlockHolds, logged for id uwId).
bool AI_fn_bArcOutputHolds(u16 uwId, const GEO_st_VisibleRegion* pRegion, const MTH_st_Vector3* pPoints,
                           const u16* puwCounts);
