/*
 * Pins down the numeric results and the conventions of the vector, quaternion and SSE maths
 * routines with small worked cases. Inputs go through AxisAngle or are written out by hand, and
 * results are compared component by component within a tolerance, or exactly where a degenerate
 * input has one right answer. Two conventions run through the cases: a product applies its first
 * argument first, and matrices act on row vectors with the translation in the fourth row. Since q
 * and -q are the same rotation, several tests line up the signs before they compare.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"

namespace {

constexpr float kPi = 3.14159265f;

// Compares components, not rotations: q and -q fail here although they turn a vector alike. Where
// the sign of a result is open, the caller multiplies by a sign first.
void ExpectQuatNear(const MTH_st_Quaternion& a, const MTH_st_Quaternion& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

void ExpectVecNear(const MTH_st_Vector3& a, const MTH_st_Vector3& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Scales the axis to unit length first, so callers can pass any non-zero direction: (0, 3, 4)
// becomes (0, 0.6, 0.8). The angle is in radians.
MTH_st_Quaternion AxisAngle(float x, float y, float z, float angle)
{
    MTH_st_Vector3 axis{x, y, z};
    MTH_fn_vNormalize(&axis);
    MTH_st_Quaternion q;
    MTH_fn_vQuatFromAxisAngle(&q, &axis, angle);
    return q;
}

// ---------------------------------------------------------------------------
// Vectors.

TEST(MthVector, LargestAxisTies)
{
    struct Case { MTH_st_Vector3 v; s32 axis; };
    // Magnitudes are compared, so -3 beats 2, and a tie goes to the higher index: (1, 1, 0) gives
    // 1 and (0, 1, 1) gives 2.
    const Case cases[] = {{{1, 1, 0}, 1}, {{1, 0, 1}, 2}, {{0, 1, 1}, 2}, {{2, 1, 0}, 0}, {{-3, 1, 2}, 0}, {{0, -5, 1}, 1}};
    for (const Case& c : cases) EXPECT_EQ(MTH_fn_lLargestAxis(&c.v), c.axis) << c.v.x << c.v.y << c.v.z;
}

TEST(MthVector, NormalizeGetLengthGuardsNullVectors)
{
    MTH_st_Vector3 tiny{1e-5f, 1e-5f, 0.0f};  // squared length 2e-10
    EXPECT_EQ(MTH_fn_fNormalizeGetLength(&tiny), 0.0f);
    // Below the guard the vector stays as it was, neither scaled nor cleared, and the returned
    // length is 0.
    EXPECT_EQ(tiny.x, 1e-5f);
    MTH_st_Vector3 v{0, 3, 4};
    EXPECT_FLOAT_EQ(MTH_fn_fNormalizeGetLength(&v), 5.0f);
    ExpectVecNear(v, {0, 0.6f, 0.8f}, 1e-7f);
}

TEST(MthVector, TestsAndTolerances)
{
    // b is off by 0.05 in both x and z, a distance of about 0.071. It still passes with 0.051, so
    // the tolerance applies to single components, not to the distance.
    const MTH_st_Vector3 a{1, 2, 3}, b{1.05f, 2, 2.95f}, c{2, 4, 6}, n{0, 0, 1e-10f};
    EXPECT_TRUE(MTH_fn_bVectorsNear(&a, &b, 0.051f));
    EXPECT_FALSE(MTH_fn_bVectorsNear(&a, &b, 0.04f));
    EXPECT_TRUE(MTH_fn_bVectorsParallel(&a, &c, 1e-6f));
    EXPECT_FALSE(MTH_fn_bVectorsParallel(&a, &b, 1e-6f));
    EXPECT_TRUE(MTH_fn_bIsNullVector(&n));
    EXPECT_FLOAT_EQ(MTH_fn_fVectorMaxAbs(&a), 3.0f);
}

TEST(MthVector, ProjectOntoPlane)
{
    MTH_st_Vector3 v{1, 2, 3};
    // The normal need not have unit length. For up = (0, 0, 2) the dot product with v is 6, and 6
    // / 4 * 2 = 3 is taken off z, leaving 0; a nearly null normal leaves v untouched.
    const MTH_st_Vector3 nearlyNull{0, 0, 1e-10f}, up{0, 0, 2};
    MTH_fn_vProjectOntoPlane(&nearlyNull, &v);
    ExpectVecNear(v, {1, 2, 3}, 0.0f);
    MTH_fn_vProjectOntoPlane(&up, &v);
    ExpectVecNear(v, {1, 2, 0}, 1e-6f);
}

TEST(MthVector, Angles)
{
    // y and x2 have lengths 2 and 3, so a routine that forgot to divide by the lengths would fail.
    const MTH_st_Vector3 x{1, 0, 0}, y{0, 2, 0}, z{0, 0, 1}, x2{3, 0, 0};
    EXPECT_NEAR(MTH_fn_fAngleBetween(&x, &y), kPi / 2, 1e-6f);
    EXPECT_FLOAT_EQ(MTH_fn_fCosAngleBetween(&x, &x2), 1.0f);
    // Parallel: a zero sine counts as positive.
    const float parallel = MTH_fn_fSignedAngle(&z, &x, &x2);
    EXPECT_EQ(parallel, 0.0f);
    // EXPECT_EQ takes -0 and +0 as equal, so the sign bit needs its own check.
    EXPECT_FALSE(std::signbit(parallel));
    // b x a = y x x = -z: against the reference +z, so negative.
    EXPECT_NEAR(MTH_fn_fSignedAngle(&z, &x, &y), -kPi / 2, 1e-6f);
    EXPECT_NEAR(MTH_fn_fSignedAngle(&z, &y, &x), kPi / 2, 1e-6f);
    EXPECT_NEAR(MTH_fn_fSignedSinBetween(&x, &y, &z), -1.0f, 1e-6f);
}

TEST(MthVector, SphericalRoundTrip)
{
    // The length is sqrt(1 + 1 + 2) = 2. Equal x and y give the first 45 degree angle, and z /
    // length = 0.707 gives the second.
    const MTH_st_Vector3 v{1, 1, std::sqrt(2.0f)};
    MTH_st_Vector3 s, back;
    MTH_fn_vCartesianToSpherical(&v, &s);
    ExpectVecNear(s, {2.0f, kPi / 4, kPi / 4}, 1e-6f);
    MTH_fn_vSphericalToCartesian(&s, &back);
    ExpectVecNear(back, v, 1e-6f);
}

// ---------------------------------------------------------------------------
// Quaternions.

TEST(MthQuaternion, RotationBetweenDegenerateInputsIsExactIdentity)
{
    const MTH_st_Vector3 d{0.3f, -2.0f, 1.0f}, zero{0, 0, 0};
    // The nines show that the identity is really written, not left over from an earlier call. The
    // target comes before the source in the argument list.
    MTH_st_Quaternion q{9, 9, 9, 9};
    MTH_fn_vRotationBetween(&d, &d, &q);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    q = {9, 9, 9, 9};
    MTH_fn_vRotationBetween(&d, &zero, &q);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    q = {9, 9, 9, 9};
    MTH_fn_vRotationBetween(&zero, &d, &q);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
}

TEST(MthQuaternion, RotationBetweenOppositeDirectionsIsHalfTurnAboutPerpendicular)
{
    // Opposite directions have a zero cross product and so no axis of their own; the routine has
    // to choose a perpendicular one. Here it is -y, with w = cos(90 degrees) = 0.
    const MTH_st_Vector3 target{1, 0, 0}, source{-1, 0, 0};
    MTH_st_Quaternion q;
    MTH_fn_vRotationBetween(&target, &source, &q);
    ExpectQuatNear(q, {0, -1, 0, 0}, 1e-6f);
    MTH_st_Vector3 v = source;
    MTH_fn_vQuatRotateVector(&v, &q);
    ExpectVecNear(v, target, 1e-6f);
}

TEST(MthQuaternion, RotationBetweenTurnsSourceOntoTarget)
{
    // The fixed seed repeats the same pairs from run to run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i) {
        const MTH_st_Vector3 target{u(rng), u(rng), u(rng)}, source{u(rng), u(rng), u(rng)};
        MTH_st_Quaternion q;
        MTH_fn_vRotationBetween(&target, &source, &q);
        MTH_st_Vector3 v, t;
        // The random inputs are not of unit length and a rotation keeps length, so normalised
        // copies are compared.
        MTH_fn_vNormalizeTo(&source, &v);
        MTH_fn_vNormalizeTo(&target, &t);
        MTH_fn_vQuatRotateVector(&v, &q);
        ExpectVecNear(v, t, 2e-5f);
    }
}

TEST(MthQuaternion, SlerpAboveThresholdIsUnnormalisedLinearBlend)
{
    // q0 is the identity, so c is also the dot product of q0 and q1. 0.9995 lies above the 0.999
    // at which the next test still gets the sine form.
    const float c = 0.9995f;
    const MTH_st_Quaternion q0{0, 0, 0, 1}, q1{std::sqrt(1 - c * c), 0, 0, c};
    const float t = 0.5f;
    MTH_st_Quaternion r;
    MTH_fn_vQuatSlerp(&q0, &q1, &t, &r);
    EXPECT_FLOAT_EQ(r.x, 0.5f * q1.x);
    EXPECT_FLOAT_EQ(r.w, 0.5f + 0.5f * c);
    // The squared length of the halfway blend is (1 + c) / 2 = 0.99975, clearly under the bound of
    // 0.99999.
    EXPECT_LT(r.x * r.x + r.w * r.w, 1.0f - 1e-5f);  // not renormalised
}

TEST(MthQuaternion, SlerpAtExactlyThresholdUsesSineForm)
{
    // The dot product equals the threshold, so the switch to the linear blend must be a strict
    // comparison. A linear blend would have squared length 0.9995 here and miss the 1e-5
    // tolerance.
    const float c = 0.999f;
    const MTH_st_Quaternion q0{0, 0, 0, 1}, q1{std::sqrt(1 - c * c), 0, 0, c};
    const float t = 0.5f;
    MTH_st_Quaternion r;
    MTH_fn_vQuatSlerp(&q0, &q1, &t, &r);
    EXPECT_NEAR(r.x * r.x + r.w * r.w, 1.0f, 1e-5f);
    // acos(c) is the angle between the two quaternions as four-component vectors; the halfway
    // result stands at half of it from q0.
    const float half = std::acos(c) * 0.5f;
    ExpectQuatNear(r, {std::sin(half), 0, 0, std::cos(half)}, 1e-5f);
}

TEST(MthQuaternion, SlerpOfOppositeQuaternionsReturnsSecond)
{
    const MTH_st_Quaternion q0 = AxisAngle(1, 2, 3, 1.0f);
    // The dot product is -1, so taking the short arc means negating q0, which then equals q1. That
    // is why even t = 0 gives q1 and not q0.
    const MTH_st_Quaternion q1{-q0.x, -q0.y, -q0.z, -q0.w};
    for (float t : {0.0f, 0.3f, 1.0f}) {
        MTH_st_Quaternion r;
        MTH_fn_vQuatSlerp(&q0, &q1, &t, &r);
        ExpectQuatNear(r, q1, 1e-6f);
    }
}

TEST(MthQuaternion, SlerpVariantsPickTheirArc)
{
    // A quarter turn about z has w = cos(45 degrees), so the dot product with the identity is
    // 0.707. Being positive, it gives the flipping and the no-flip form the same arc.
    const MTH_st_Quaternion q0{0, 0, 0, 1}, q1 = AxisAngle(0, 0, 1, kPi / 2);
    const float t = 0.5f;
    MTH_st_Quaternion shortArc, noFlip, longArc;
    MTH_fn_vQuatSlerp(&q0, &q1, &t, &shortArc);
    MTH_fn_vQuatSlerpNoFlip(&q0, &q1, &t, &noFlip);
    MTH_fn_vQuatSlerpLongArc(&q0, &q1, &t, &longArc);
    ExpectQuatNear(shortArc, AxisAngle(0, 0, 1, kPi / 4), 1e-5f);
    ExpectQuatNear(noFlip, shortArc, 1e-6f);
    // The long arc starts from -q0 and turns the other way round: halfway it
    // stands at -135 degrees about z (sign of the whole quaternion aside).
    const MTH_st_Quaternion expected = AxisAngle(0, 0, 1, -3 * kPi / 4);
    // The two may differ by an overall sign and still be the same rotation; the product of the w
    // parts tells whether to negate before comparing.
    const float sign = longArc.w * expected.w < 0 ? -1.0f : 1.0f;
    ExpectQuatNear({sign * longArc.x, sign * longArc.y, sign * longArc.z, sign * longArc.w}, expected, 1e-5f);
    EXPECT_NEAR(longArc.x * longArc.x + longArc.y * longArc.y + longArc.z * longArc.z + longArc.w * longArc.w, 1.0f, 1e-5f);
    // With q0·q1 < 0 the no-flip form keeps the long way round, on the unit
    // sphere as well.
    const MTH_st_Quaternion q1n{-q1.x, -q1.y, -q1.z, -q1.w};
    // The dot product is now -0.707. Without a flip the path runs from q0 to -q1, a 270 degree
    // turn the other way, and its middle is again -135 degrees.
    MTH_fn_vQuatSlerpNoFlip(&q0, &q1n, &t, &noFlip);
    const float s2 = noFlip.w * expected.w < 0 ? -1.0f : 1.0f;
    ExpectQuatNear({s2 * noFlip.x, s2 * noFlip.y, s2 * noFlip.z, s2 * noFlip.w}, expected, 1e-5f);
    // The ends are the inputs.
    const float t0 = 0.0f, t1 = 1.0f;
    MTH_fn_vQuatSlerpLongArc(&q0, &q1, &t0, &longArc);
    // The start is q0 negated, because the long arc flips q0 when the dot product is positive.
    // Code that compares components at t = 0 sees the other sign, though the rotation is the same.
    ExpectQuatNear(longArc, {-q0.x, -q0.y, -q0.z, -q0.w}, 1e-6f);
    MTH_fn_vQuatSlerpLongArc(&q0, &q1, &t1, &longArc);
    ExpectQuatNear(longArc, q1, 1e-6f);
}

TEST(MthQuaternion, MultiplyAppliesFirstArgumentFirst)
{
    const MTH_st_Quaternion a = AxisAngle(1, 0, 0, 0.7f), b = AxisAngle(0, 1, 1, -1.2f);
    MTH_st_Quaternion ab;
    // The destination comes first here and is also the return value; MTH_fn_vQuatMultiply takes it
    // last.
    EXPECT_EQ(MTH_fn_pQuatMultiplyTo(&ab, &a, &b), &ab);
    MTH_st_Vector3 v1{0.3f, -0.4f, 2.0f}, v2 = v1;
    MTH_fn_vQuatRotateVector(&v1, &a);
    MTH_fn_vQuatRotateVector(&v1, &b);
    MTH_fn_vQuatRotateVector(&v2, &ab);
    ExpectVecNear(v1, v2, 1e-5f);
    // The matrix of b⊗a is M(a)·M(b).
    MTH_st_Matrix ma, mb, mab, prod;
    // With the flag true the conversion sets the translation row as well, which the comparison of
    // all sixteen elements below reads.
    MTH_fn_vQuatToMatrix(&ma, &a, true);
    MTH_fn_vQuatToMatrix(&mb, &b, true);
    MTH_fn_vQuatToMatrix(&mab, &ab, true);
    MTH_fn_vMulAffine(&ma, &mb, &prod);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(prod.m[r][c], mab.m[r][c], 1e-5f);
}

TEST(MthQuaternion, MatrixOfQuaternionRotatesRowVectorsAlike)
{
    const MTH_st_Quaternion q = AxisAngle(-1, 2, 0.5f, 2.1f);
    MTH_st_Matrix m;
    m.m[3][0] = 7;  // kept: the flag is not set
    MTH_fn_vQuatToMatrix(&m, &q, false);
    EXPECT_EQ(m.m[3][0], 7.0f);
    // The fourth column is written even when the flag is false; the flag covers the translation
    // row alone.
    EXPECT_EQ(m.m[0][3], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    // The translation row was not filled by the conversion, and the 7 in it would shift the
    // transformed point, so it is cleared before matrix and quaternion are compared.
    m.m[3][0] = 0;
    m.m[3][1] = 0;
    m.m[3][2] = 0;
    const MTH_st_Vector3 v{1, 2, 3};
    MTH_st_Vector3 byMatrix, byQuat = v;
    MTH_fn_vTransformPoint(&m, &v, &byMatrix);
    MTH_fn_vQuatRotateVector(&byQuat, &q);
    ExpectVecNear(byMatrix, byQuat, 1e-5f);
    // And back, with w made non-negative.
    MTH_st_Quaternion back;
    MTH_fn_vMatrixToQuaternion(&m, &back);
    const float sign = q.w < 0 ? -1.0f : 1.0f;
    ExpectQuatNear(back, {sign * q.x, sign * q.y, sign * q.z, sign * q.w}, 1e-5f);
}

TEST(MthQuaternion, MatrixToQuaternionBranches)
{
    // Half turn about x: trace -1, the x branch, exactly (1, 0, 0, 0).
    const MTH_st_Matrix halfX{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
    MTH_st_Quaternion q;
    MTH_fn_vMatrixToQuaternion(&halfX, &q);
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 0.0f);
    // The y and z branches, and a branch whose w comes out negative.
    for (const MTH_st_Quaternion& src : {AxisAngle(0, 1, 0.1f, 3.0f), AxisAngle(0.1f, 0, 1, 3.0f), AxisAngle(1, 0.2f, 0, -3.0f)}) {
        MTH_st_Matrix m;
        // Angles of 3 radians keep w near 0.07 and the trace of the rotation part near 1 + 2 *
        // cos(3) = -0.98, so the largest of x, y and z decides the branch.
        MTH_fn_vQuatToMatrix(&m, &src, true);
        MTH_fn_vMatrixToQuaternion(&m, &q);
        // The third source is about (-0.98, -0.20, 0, 0.07). Taking x as the positive root makes w
        // about -0.07, so the whole quaternion has to be negated to get back to w >= 0.
        EXPECT_GE(q.w, 0.0f);
        const float sign = src.w < 0 ? -1.0f : 1.0f;
        ExpectQuatNear(q, {sign * src.x, sign * src.y, sign * src.z, sign * src.w}, 1e-5f);
    }
}

TEST(MthQuaternion, AxisAngleConversions)
{
    // The identity has no axis. The preset values show that a zero axis and a zero angle are
    // written and that nothing is left unset.
    MTH_st_Vector3 axis{5, 5, 5};
    float angle = 9;
    const MTH_st_Quaternion identity{0, 0, 0, 1};
    MTH_fn_vQuatToAxisAngle(&identity, &axis, &angle);
    EXPECT_EQ(angle, 0.0f);
    ExpectVecNear(axis, {0, 0, 0}, 0.0f);

    const MTH_st_Quaternion q = AxisAngle(0, 3, 4, 1.25f);
    float four[4];
    // The four floats are the unit axis in x, y, z order followed by the angle.
    MTH_fn_vQuatToAxisAngle4(&q, four);
    EXPECT_NEAR(four[0], 0.0f, 1e-6f);
    EXPECT_NEAR(four[1], 0.6f, 1e-6f);
    EXPECT_NEAR(four[2], 0.8f, 1e-6f);
    EXPECT_NEAR(four[3], 1.25f, 1e-6f);
}

TEST(MthQuaternion, QuatToEulerGimbalBranch)
{
    // A quarter turn about x, the middle rotation, makes the z and y turns act about the same
    // line, so they can no longer be told apart. Here x carries the whole turn and the other two
    // come out exactly zero.
    const MTH_st_Quaternion q = AxisAngle(1, 0, 0, kPi / 2);
    float z = 9, y = 9, x = 9;
    MTH_fn_vQuatToEuler(&q, &z, &y, &x);
    EXPECT_NEAR(x, 1.5707964f, 1e-6f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
}

TEST(MthQuaternion, QuatToEulerDecomposesZThenXThenY)
{
    // The middle angle ax lies well inside plus or minus 90 degrees; beyond that the same rotation
    // could come back as a different set of three angles.
    const float az = 0.4f, ax = -0.3f, ay = 1.1f;
    const MTH_st_Quaternion qz = AxisAngle(0, 0, 1, az), qx = AxisAngle(1, 0, 0, ax), qy = AxisAngle(0, 1, 0, ay);
    MTH_st_Quaternion zx, q;
    MTH_fn_vQuatMultiply(&qz, &qx, &zx);
    MTH_fn_vQuatMultiply(&zx, &qy, &q);
    float z, y, x;
    // The outputs are ordered z, y, x, which is not the order z, x, y in which the turns are
    // applied.
    MTH_fn_vQuatToEuler(&q, &z, &y, &x);
    EXPECT_NEAR(z, az, 1e-5f);
    EXPECT_NEAR(x, ax, 1e-5f);
    EXPECT_NEAR(y, ay, 1e-5f);
}

TEST(MthQuaternion, QuaternionFromEuler)
{
    MTH_st_Quaternion q;
    MTH_fn_vQuaternionFromEuler(&q, 0, 0, 0);
    // Zero angles give the negated identity, the same rotation with the opposite sign. For that
    // reason the comparison with abc below lines up the signs first.
    ExpectQuatNear(q, {0, 0, 0, -1}, 0.0f);
    // Rotation a about x, then b about y, then c about z; its matrix is the
    // transpose of the Euler matrix of the same angles.
    const float a = 0.3f, b = -0.8f, c = 1.9f;
    MTH_fn_vQuaternionFromEuler(&q, a, b, c);
    const MTH_st_Quaternion qa = AxisAngle(1, 0, 0, a), qb = AxisAngle(0, 1, 0, b), qc = AxisAngle(0, 0, 1, c);
    MTH_st_Quaternion ab, abc;
    MTH_fn_vQuatMultiply(&qa, &qb, &ab);
    MTH_fn_vQuatMultiply(&ab, &qc, &abc);
    const float sign = abc.w * q.w < 0 ? -1.0f : 1.0f;
    ExpectQuatNear(q, {sign * abc.x, sign * abc.y, sign * abc.z, sign * abc.w}, 1e-5f);
    MTH_st_Matrix mq, me;
    MTH_fn_vQuatToMatrix(&mq, &q, true);
    MTH_fn_vMatrixFromEuler(&me, a, b, c);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(mq.m[i][j], me.m[j][i], 1e-5f);
}

TEST(MthQuaternion, ApplyPartialAppliesFractionBeforeQ)
{
    const MTH_st_Quaternion r = AxisAngle(0, 0, 1, kPi / 2), base = AxisAngle(1, 0, 0, 0.5f);
    // r and -r are the same quarter turn, so half of either must be 45 degrees about z. Without
    // choosing the short way, -r would give -135 degrees.
    for (const MTH_st_Quaternion& rr : {r, MTH_st_Quaternion{-r.x, -r.y, -r.z, -r.w}}) {
        MTH_st_Quaternion q = base;
        const float t = 0.5f;
        MTH_fn_vQuatApplyPartial(&q, &rr, &t);
        const MTH_st_Quaternion part = AxisAngle(0, 0, 1, kPi / 4);
        MTH_st_Quaternion expected;
        MTH_fn_vQuatMultiply(&part, &base, &expected);  // base ⊗ part
        const float sign = expected.w * q.w < 0 ? -1.0f : 1.0f;
        ExpectQuatNear(q, {sign * expected.x, sign * expected.y, sign * expected.z, sign * expected.w}, 1e-4f);
    }
}

TEST(MthQuaternion, FourLaneKernelsTrackTheLibrary)
{
    for (float x = -1.0f; x <= 1.0f; x += 0.0625f) {
        // _mm_store_ps needs a 16-byte aligned destination. The lanes all hold the same x, so
        // checking the first one is enough.
        alignas(16) float out[4];
        _mm_store_ps(out, MTH_fn_vAcos4(_mm_set1_ps(x)));
        EXPECT_NEAR(out[0], std::acos(x), 2e-6f) << x;
    }
    alignas(16) float ends[4];
    // _mm_set_ps lists the highest lane first: lane 0 holds 0.5, lane 1 holds 1 and lane 2 holds
    // -1.
    _mm_store_ps(ends, MTH_fn_vAcos4(_mm_set_ps(0.0f, -1.0f, 1.0f, 0.5f)));
    EXPECT_EQ(ends[1], 0.0f);  // sqrt(1 - 1) is exactly 0, not NaN
    EXPECT_NEAR(ends[2], kPi, 1e-6f);
    for (float x = -kPi; x <= kPi; x += 0.125f) {
        alignas(16) float out[4];
        _mm_store_ps(out, MTH_fn_vSin4(_mm_set1_ps(x)));
        EXPECT_NEAR(out[0], std::sin(x), 2e-6f) << x;
    }
    alignas(16) float n[4];
    // x = 3 and w = 4, so the length is 5 and the unit quaternion is (0.6, 0, 0, 0.8).
    const __m128 q = _mm_set_ps(4.0f, 0.0f, 0.0f, 3.0f);
    _mm_store_ps(n, MTH_fn_vQuatNormalizeSSE(q));
    EXPECT_NEAR(n[0], 0.6f, 1e-5f);
    EXPECT_NEAR(n[3], 0.8f, 1e-5f);
    alignas(16) float sel[4];
    // Lane 0 compares 5 < 1, which is false and picks the second operand, 2; lane 1 compares 0 <
    // 1, which is true and picks the first.
    _mm_store_ps(sel, MTH_fn_vSelect4(_mm_set1_ps(1.0f), _mm_set1_ps(2.0f), MTH_fn_vLess4(_mm_set_ps(0, 5, 0, 5), _mm_set1_ps(1.0f))));
    EXPECT_EQ(sel[0], 2.0f);
    EXPECT_EQ(sel[1], 1.0f);
    float dest[4];
    EXPECT_EQ(MTH_fn_pStoreVector4(dest, MTH_fn_vSplatW4(q)), dest);
    // This lane held 0 in q, so a 4 here shows that w was spread across the vector.
    EXPECT_EQ(dest[2], 4.0f);
}

}  // namespace
