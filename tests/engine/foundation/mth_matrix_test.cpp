/*
 * Checks the matrix routines: products, inverses, rotations, Euler angles, projections, scale and
 * copies. Each test builds its input from a few helpers or literal values, runs the routines and
 * compares the result with hand-worked numbers or with a second routine, so the products double as
 * the reference for rotations and inverses. Vectors are rows: translation sits in row 3, and in a
 * product of a and b, a acts first. A tolerance of 0 asks for equal values. Tests share no
 * changing state, and the random ones use fixed seeds, so a failure repeats.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"

namespace {

// Rounded to float, so the cosine of kPi / 2 is about -4e-8 and not 0. Quarter-turn results are
// therefore compared with a small tolerance.
constexpr float kPi = 3.14159265f;

MTH_st_Matrix Identity()
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    return m;
}

// EXPECT and not ASSERT, so one call reports all the wrong elements. Even a tolerance of 0 takes
// -0 for 0; a test that cares about the sign of zero must check it separately.
void ExpectMatrixNear(const MTH_st_Matrix& a, const MTH_st_Matrix& b, float tol)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "element " << r << "," << c;
}

void ExpectVecNear(const MTH_st_Vector3& a, const MTH_st_Vector3& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// An affine matrix: rotation about a skew axis, scale, translation.
MTH_st_Matrix SampleAffine()
{
    // A unit axis keeps the rotation rows at length 1, so the row factors applied below are the
    // exact scales of the finished matrix.
    MTH_st_Vector3 axis{1, -2, 0.5f};
    MTH_fn_vNormalize(&axis);
    MTH_st_Matrix m;
    MTH_fn_vMatrixFromAxisAngle(&m, &axis, 0.8f, true);
    // m starts uninitialised, so column 3 is filled by hand and does not depend on what the
    // rotation call writes there.
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
    for (int c = 0; c < 3; ++c) {
        // Scaling rows acts before the rotation. The scales are 2, 1 and 0.5, so the determinant
        // stays 1 up to rounding; ScaleQueries relies on these three values.
        m.m[0][c] *= 2.0f;
        m.m[2][c] *= 0.5f;
    }
    m.m[3][0] = 4;
    m.m[3][1] = -1;
    m.m[3][2] = 2.5f;
    return m;
}

// All sixteen elements are random, column 3 included, so the result is generally not affine.
MTH_st_Matrix RandomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    MTH_st_Matrix m;
    for (auto& row : m.m)
        for (float& f : row) f = u(rng);
    return m;
}

TEST(MthMatrix, IdentityTimesAffine)
{
    const MTH_st_Matrix id = Identity(), a = SampleAffine();
    MTH_st_Matrix r;
    MTH_fn_vMulAffine(&id, &a, &r);
    ExpectMatrixNear(r, a, 0.0f);
    MTH_fn_vMul4x4(&id, &a, &r);
    ExpectMatrixNear(r, a, 0.0f);
    MTH_fn_vMulMatrix4x4(&id, &a, &r);
    ExpectMatrixNear(r, a, 0.0f);
    // This product is stored transposed, so it is compared with the transpose of a.
    MTH_fn_vMulMatrixTransposed(&id, &a, &r);
    MTH_st_Matrix t;
    MTH_fn_vTransposeMatrix(&a, &t);
    // Row 3 is expected to be (0, 0, 0, 1) whatever the transpose left there.
    for (int c = 0; c < 4; ++c) t.m[3][c] = c == 3 ? 1.0f : 0.0f;
    ExpectMatrixNear(r, t, 0.0f);
    EXPECT_EQ(r.m[0][3], 4.0f);  // the translation lands in column 3
}

TEST(MthMatrix, MulAffineForcesColumnThree)
{
    MTH_st_Matrix a = SampleAffine(), b = SampleAffine();
    // Spoils column 3 of both inputs. If the product read it, the -7 would multiply b's
    // translation and the comparison with the clean product would fail.
    a.m[0][3] = 5;
    a.m[3][3] = -7;
    b.m[1][3] = -3;
    b.m[3][3] = 9;
    MTH_st_Matrix r;
    MTH_fn_vMulAffine(&a, &b, &r);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.m[i][3], 0.0f);
        // 0 and -0 compare equal, so the check above would let a negative zero through.
        EXPECT_FALSE(std::signbit(r.m[i][3]));
    }
    EXPECT_EQ(r.m[3][3], 1.0f);
    // Same 3x3 and translation as the clean product.
    MTH_st_Matrix ca = SampleAffine(), cb = SampleAffine(), cr;
    MTH_fn_vMulAffine(&ca, &cb, &cr);
    ExpectMatrixNear(r, cr, 0.0f);
}

TEST(MthMatrix, ProductsMatchPlainSums)
{
    std::mt19937 rng(3);
    for (int n = 0; n < 50; ++n) {
        const MTH_st_Matrix a = RandomMatrix(rng), b = RandomMatrix(rng);
        MTH_st_Matrix full, four, expectFull, expectFour;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                // s is the full sum. s3 leaves out a's column 3, and row 3 adds b's row 3 once, as
                // if a's column 3 were (0, 0, 0, 1). Column 3 of the result is still computed from
                // b, unlike in the affine product.
                float s = 0, s3 = 0;
                for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
                for (int k = 0; k < 3; ++k) s3 += a.m[i][k] * b.m[k][j];
                expectFull.m[i][j] = s;
                expectFour.m[i][j] = i == 3 ? s3 + b.m[3][j] : s3;
            }
        MTH_fn_vMul4x4(&a, &b, &full);
        MTH_fn_vMulMatrix4x4(&a, &b, &four);
        // The routines may add the terms in another order than these loops, so the last bits can
        // differ.
        ExpectMatrixNear(full, expectFull, 1e-5f);
        ExpectMatrixNear(four, expectFour, 1e-5f);
        // In place works too, though callers are not promised it.
        MTH_st_Matrix aa = a;
        MTH_fn_vMul4x4(&aa, &b, &aa);
        ExpectMatrixNear(aa, expectFull, 1e-5f);
    }
}

TEST(MthMatrix, InPlaceProductsOrder)
{
    const MTH_st_Matrix a = SampleAffine();
    MTH_st_Matrix rz = Identity();
    MTH_fn_vPostRotateZ(&rz, kPi / 2);
    MTH_st_Matrix m = a, expected;
    // The product is rz * a. rz has no translation, so a's translation (4, -1, 2.5) stays as it
    // is.
    MTH_fn_vMulMatrixInPlace(&m, &rz);  // rz applied first
    MTH_fn_vMulAffine(&rz, &a, &expected);
    ExpectMatrixNear(m, expected, 1e-6f);
    m = a;
    // The product is a * rz, which turns the translation as well: (4, -1, 2.5) becomes (1, 4,
    // 2.5).
    MTH_fn_vMulMatrixInPlaceRev(&m, &rz);  // m applied first
    MTH_fn_vMulAffine(&a, &rz, &expected);
    ExpectMatrixNear(m, expected, 1e-6f);
}

TEST(MthMatrix, FullInPlaceProductsAndTranspose)
{
    // A projection-like matrix: column 3 not (0, 0, 0, 1), so an affine
    // product would lose it.
    const MTH_st_Matrix a{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    const MTH_st_Matrix b{{{2, 0, 0, 1}, {0, 3, 0, 0}, {0, 0, 1, 1}, {4, 5, 6, 0}}};
    MTH_st_Matrix ab, ba;
    // Small integers are exact in float, so a tolerance of 0 holds. The two orders differ from the
    // first element on: ab starts with 1*2 + 4*4 = 18, ba with 2*1 + 1*13 = 15.
    MTH_fn_vMul4x4(&a, &b, &ab);
    MTH_fn_vMul4x4(&b, &a, &ba);
    MTH_st_Matrix m = a;
    MTH_fn_vPostMultiply(&m, &b);
    ExpectMatrixNear(m, ab, 0.0f);
    m = a;
    MTH_fn_vPreMultiply(&m, &b);
    ExpectMatrixNear(m, ba, 0.0f);
    // The copy makes a product with itself safe.
    MTH_st_Matrix aa;
    MTH_fn_vMul4x4(&a, &a, &aa);
    m = a;
    MTH_fn_vPostMultiply(&m, &m);
    ExpectMatrixNear(m, aa, 0.0f);

    m = a;
    // Returns its argument. The result is checked against the untouched a, since m has been
    // overwritten.
    EXPECT_EQ(MTH_fn_pstTranspose4x4(&m), &m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], a.m[c][r]);
}

TEST(MthMatrix, InverseOfNearSingularIsIdentity)
{
    // The determinant lies below the 1e-8 limit, so the whole result is the identity and the
    // translation (5, 6, 7) is dropped too.
    const MTH_st_Matrix tiny{{{1e-3f, 0, 0, 0}, {0, 1e-3f, 0, 0}, {0, 0, 1e-3f, 0}, {5, 6, 7, 1}}};  // det 1e-9
    MTH_st_Matrix r;
    MTH_fn_vInvert4x4(&tiny, &r);
    ExpectMatrixNear(r, Identity(), 0.0f);
    // Mind the argument order: the destination comes first here, but the source comes first in the
    // 4x4 inverse.
    MTH_fn_vInvert3x3(&r, &tiny);
    ExpectMatrixNear(r, Identity(), 0.0f);
}

TEST(MthMatrix, InverseOfRotationIsAdjugate)
{
    // For a pure rotation the determinant is 1 and the inverse equals the transpose, which gives a
    // reference that needs no division.
    MTH_st_Matrix rot = Identity();
    MTH_fn_vPreRotateX(&rot, 0.3f);
    MTH_fn_vPreRotateZ(&rot, -1.1f);
    MTH_st_Matrix r4, r3, t;
    MTH_fn_vInvert4x4(&rot, &r4);
    MTH_fn_vInvert3x3(&r3, &rot);
    MTH_fn_vTransposeMatrix(&rot, &t);
    ExpectMatrixNear(r4, t, 1e-6f);
    ExpectMatrixNear(r3, t, 1e-6f);
}

TEST(MthMatrix, InvertInPlaceCases)
{
    struct Case {
        const char* name;
        MTH_st_Matrix m;
        MTH_st_Matrix expected;
    };
    // In the first case the determinant is 8, the diagonal becomes 1/2 and the translation -(2 *
    // 0.5) = -1, while column 3 is replaced by (0, 0, 0, 1). The next cases sit on both sides of
    // the 1e-8 limit: 0.99e-8 gives the identity, 1e-8 itself is inverted.
    const Case cases[] = {
        {"diagonal 2, translated; column 3 not read",
         {{{2, 0, 0, 3}, {0, 2, 0, 4}, {0, 0, 2, 5}, {2, 0, 0, 6}}},
         {{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {-1, 0, 0, 1}}}},
        {"an axis row of zeros: identity, translation zero",
         {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}}},
         Identity()},
        {"determinant just below 1e-8: identity",
         {{{0.99e-8f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
         Identity()},
        {"determinant 1e-8 inverts",
         {{{1e-8f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
         {{{1.0f / 1e-8f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
        // Within 1e-6 of 1 the adjugate stands undivided: 1, not 1 / 1.0000001.
        {"determinant within 1e-6 of 1: the adjugate",
         {{{1.0000001f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 9}}},
         {{{1, 0, 0, 0}, {0, 1.0000001f, 0, 0}, {0, 0, 1.0000001f, 0}, {0, 0, 0, 1}}}},
    };
    for (const Case& c : cases) {
        MTH_st_Matrix m = c.m;
        MTH_fn_vInvertMatrixInPlace(&m);
        SCOPED_TRACE(c.name);
        ExpectMatrixNear(m, c.expected, 0.0f);
    }
}

TEST(MthMatrix, GeneralInversesUndoTheMatrix)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 50; ++n) {
        const MTH_st_Matrix a = RandomMatrix(rng);
        MTH_st_Matrix inv, prod;
        // Column 3 is random here, so the check needs the full product and not the affine one.
        MTH_fn_vInvert4x4(&a, &inv);
        MTH_fn_vMul4x4(&a, &inv, &prod);
        // Random matrices can be badly conditioned; skip those the check
        // cannot judge.
        float big = 0;
        for (auto& row : inv.m)
            for (float f : row) big = std::fmax(big, std::fabs(f));
        // Rounding errors grow with the inverse: an element of 50 times an entry of 2 is already
        // off by about 1e-5 at float precision.
        if (big > 50) continue;
        ExpectMatrixNear(prod, Identity(), 2e-4f);
    }
    const MTH_st_Matrix a = SampleAffine();
    MTH_st_Matrix inv, prod;
    // Despite its name it inverts the translation as well: the product below must have a row 3 of
    // (0, 0, 0, 1).
    MTH_fn_vInvert3x3(&inv, &a);
    MTH_fn_vMulAffine(&a, &inv, &prod);
    ExpectMatrixNear(prod, Identity(), 1e-5f);
    MTH_st_Matrix inPlace = a;
    // Source and destination are the same matrix, and the result must still be identical to the
    // separate one.
    MTH_fn_vInvert3x3(&inPlace, &inPlace);
    ExpectMatrixNear(inPlace, inv, 0.0f);
}

TEST(MthMatrix, RigidInverseMapsTranslationToOrigin)
{
    MTH_st_Matrix m = Identity();
    MTH_fn_vPostRotateZ(&m, kPi / 2);
    m.m[3][0] = 1;
    m.m[3][1] = 2;
    m.m[3][2] = 3;
    MTH_st_Matrix inv;
    // The returned pointer is the source and not the inverse, so chaining on it carries on with
    // the matrix that was not inverted. The inverse translation works out as (-2, 1, -3), which
    // brings (1, 2, 3) back to the origin.
    EXPECT_EQ(MTH_fn_pInvertOrthoMatrix(&m, &inv), &m);
    const MTH_st_Vector3 p{1, 2, 3};
    MTH_st_Vector3 r;
    MTH_fn_vTransformPoint(&inv, &p, &r);
    ExpectVecNear(r, {0, 0, 0}, 1e-6f);
    EXPECT_EQ(MTH_fn_pInvertOrthoMatrixInPlace(&m), &m);
    ExpectMatrixNear(m, inv, 0.0f);
}

TEST(MthMatrix, PrincipalRotationsAreRightHanded)
{
    // One table drives all six routines. Starting from the identity, post and pre rotation give
    // the same axes, so this test fixes the direction of turn and the next one tells the two kinds
    // apart.
    struct Case { void (*rotate)(MTH_st_Matrix*, float); MTH_st_Vector3 from, to; };
    const Case cases[] = {
        {&MTH_fn_vPostRotateX, {0, 1, 0}, {0, 0, 1}}, {&MTH_fn_vPostRotateY, {0, 0, 1}, {1, 0, 0}},
        {&MTH_fn_vPostRotateZ, {1, 0, 0}, {0, 1, 0}}, {&MTH_fn_vPreRotateX, {0, 1, 0}, {0, 0, 1}},
        {&MTH_fn_vPreRotateY, {0, 0, 1}, {1, 0, 0}},  {&MTH_fn_vPreRotateZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        MTH_st_Matrix m = Identity();
        // A translation of 9 must neither change nor reach the transformed vector, which takes the
        // 3x3 part alone.
        m.m[3][0] = 9;
        c.rotate(&m, kPi / 2);
        MTH_st_Vector3 r;
        MTH_fn_vTransformVector(&m, &c.from, &r);
        ExpectVecNear(r, c.to, 1e-6f);
        EXPECT_EQ(m.m[3][0], 9.0f);  // translation row untouched
        EXPECT_EQ(m.m[3][1], 0.0f);
    }
}

TEST(MthMatrix, PostRotationsTurnInParentPreInLocalFrame)
{
    const MTH_st_Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    void (*post[3])(MTH_st_Matrix*, float) = {&MTH_fn_vPostRotateX, &MTH_fn_vPostRotateY, &MTH_fn_vPostRotateZ};
    void (*pre[3])(MTH_st_Matrix*, float) = {&MTH_fn_vPreRotateX, &MTH_fn_vPreRotateY, &MTH_fn_vPreRotateZ};
    for (int i = 0; i < 3; ++i) {
        MTH_st_Matrix r = Identity();
        MTH_fn_vMatrixFromAxisAngle(&r, &axes[i], 0.6f, true);
        const MTH_st_Matrix a = SampleAffine();
        MTH_st_Matrix m = a, expected;
        post[i](&m, 0.6f);
        MTH_fn_vMulAffine(&a, &r, &expected);
        // The product a * r also turns a's translation, but the post rotations leave row 3 alone,
        // so it is put back before comparing. For r * a no such step is needed, as r has no
        // translation.
        for (int c = 0; c < 3; ++c) expected.m[3][c] = a.m[3][c];
        ExpectMatrixNear(m, expected, 1e-5f);
        m = a;
        pre[i](&m, 0.6f);
        MTH_fn_vMulAffine(&r, &a, &expected);
        ExpectMatrixNear(m, expected, 1e-5f);
    }
}

TEST(MthMatrix, PostRotateZQuarterTurn)
{
    MTH_st_Matrix m = Identity();
    m.m[3][0] = 1;
    m.m[3][1] = 2;
    m.m[3][2] = 3;
    MTH_fn_vPostRotateZ(&m, kPi / 2);
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6f);
    // A turn about z does not mix column 2 into the others, so this zero is exact.
    EXPECT_EQ(m.m[0][2], 0.0f);
    EXPECT_EQ(m.m[3][0], 1.0f);
    EXPECT_EQ(m.m[3][1], 2.0f);
    EXPECT_EQ(m.m[3][2], 3.0f);
}

TEST(MthMatrix, EulerRoundTrip)
{
    // The middle angle stays within a quarter turn and the others within half a turn. Outside
    // those ranges a second set of angles gives the same matrix, and the same numbers need not
    // come back.
    const float cases[][3] = {{0.3f, -0.7f, 1.2f}, {-2.0f, 1.3f, -3.0f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        MTH_st_Matrix m;
        MTH_fn_vMatrixFromEuler(&m, c[0], c[1], c[2]);
        MTH_st_Vector3 r;
        MTH_fn_vMatrixToEuler(&m, &r);
        ExpectVecNear(r, {c[0], c[1], c[2]}, 1e-5f);
    }
    // b = 90 degrees: c folds into a and comes back 0; the matrix is the same.
    MTH_st_Matrix m, back;
    MTH_fn_vMatrixFromEuler(&m, 0.4f, kPi / 2, 0.3f);
    MTH_st_Vector3 r;
    MTH_fn_vMatrixToEuler(&m, &r);
    // At this angle the matrix depends on a - c alone, here 0.4 - 0.3 = 0.1. r.x comes back as
    // about 0.1, so the matrices are compared and not the angles.
    EXPECT_EQ(r.z, 0.0f);
    MTH_fn_vMatrixFromEuler(&back, r.x, r.y, r.z);
    ExpectMatrixNear(back, m, 1e-5f);
}

TEST(MthMatrix, EulerMatrixRotationOrder)
{
    // Row vectors: -c about z, then -b about y, then -a about x.
    const float a = 0.3f, b = -0.5f, c = 0.9f;
    MTH_st_Matrix e, expected = Identity();
    MTH_fn_vMatrixFromEuler(&e, a, b, c);
    // Each post rotation acts after those already in the matrix, so the calls stand in the order
    // in which they apply.
    MTH_fn_vPostRotateZ(&expected, -c);
    MTH_fn_vPostRotateY(&expected, -b);
    MTH_fn_vPostRotateX(&expected, -a);
    ExpectMatrixNear(e, expected, 1e-6f);
}

TEST(MthMatrix, Projections)
{
    MTH_st_Matrix p;
    MTH_fn_vPerspectiveProjection(&p, kPi, 2.0f, 1.0f, 101.0f);
    // P11 = 1/tan(pi/4) = 1, moved to row 2 by the y/z swap.
    EXPECT_NEAR(p.m[2][1], 1.0f, 1e-6f);
    EXPECT_NEAR(p.m[0][0], 0.5f, 1e-6f);
    // Depth runs along y, from 0 at distance 1 to 1 at distance 101: 1.01 * 1 - 1.01 = 0, and
    // (1.01 * 101 - 1.01) / 101 = 1. The divisor is y itself, through element [1][3].
    EXPECT_NEAR(p.m[1][2], 101.0f / 100.0f, 1e-6f);
    EXPECT_EQ(p.m[1][3], 1.0f);
    EXPECT_NEAR(p.m[3][2], -101.0f / 100.0f, 1e-6f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    // The far distance comes before the near one, the reverse of the perspective call. Width 4
    // gives 2/4, height 8 gives 2/8, and depth is (y - 1) / 10 with no division by distance.
    MTH_fn_vOrthoProjection(&p, 11.0f, 1.0f, 4.0f, 8.0f);
    EXPECT_FLOAT_EQ(p.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(p.m[2][1], 0.25f);
    EXPECT_FLOAT_EQ(p.m[1][2], 0.1f);
    EXPECT_FLOAT_EQ(p.m[3][2], -0.1f);
    EXPECT_EQ(p.m[3][3], 1.0f);
}

TEST(MthMatrix, RotationPartOfMirroredMatrix)
{
    // The determinant is -24. Dividing out the row lengths 2, 3 and 4 would still leave a mirror,
    // so row 1 is also negated, which makes the determinant +1. The translation is dropped.
    const MTH_st_Matrix mirrored{{{2, 0, 0, 0}, {0, 0, 3, 0}, {0, 4, 0, 0}, {1, 2, 3, 1}}};  // det < 0
    MTH_st_Matrix r;
    MTH_fn_vGetRotationPart(&mirrored, &r);
    const MTH_st_Matrix expected{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}};
    ExpectMatrixNear(r, expected, 1e-7f);
}

TEST(MthMatrix, ScaleQueries)
{
    MTH_st_Matrix rot = Identity();
    MTH_fn_vPreRotateY(&rot, 1.0f);
    EXPECT_FALSE(MTH_fn_bMatrixHasScale(&rot));
    MTH_st_Matrix s = rot;
    // The squared length of a single row is off by 3e-6, which must count as scale, while the
    // rounding left in a plain rotation must not.
    const float k = std::sqrt(1.0f + 3e-6f);
    for (int c = 0; c < 3; ++c) s.m[1][c] *= k;
    EXPECT_TRUE(MTH_fn_bMatrixHasScale(&s));
    const MTH_st_Matrix a = SampleAffine();
    MTH_st_Vector3 sc;
    MTH_fn_vGetScale(&a, &sc);
    ExpectVecNear(sc, {2, 1, 0.5f}, 1e-6f);
    float minScale = 0;
    EXPECT_NEAR(MTH_fn_fGetMinScale(&a, &minScale), 0.5f, 1e-6f);
    EXPECT_NEAR(minScale, 0.5f, 1e-6f);
    MTH_st_Matrix d;
    MTH_fn_vGetScaleMatrix(&d, &a);
    EXPECT_NEAR(d.m[0][0], 2.0f, 1e-6f);
    EXPECT_EQ(d.m[3][0], 0.0f);
    EXPECT_EQ(d.m[3][3], 1.0f);
}

TEST(MthMatrix, Orthonormalisation)
{
    MTH_st_Matrix m{{{2, 0.1f, 0, 0}, {0.2f, 3, 0.1f, 0}, {0, 0, 9, 0}, {1, 1, 1, 1}}};
    // Copied before the call because both routines work in place.
    MTH_st_Matrix keep = m;
    MTH_fn_vOrthonormalize(&m);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(MTH_fn_fRowSqrLength(&m, i), 1.0f, 1e-6f);
        for (int j = i + 1; j < 3; ++j) {
            const MTH_st_Vector3 a = MTH_fn_stGetRow(&m, i), b = MTH_fn_stGetRow(&m, j);
            EXPECT_NEAR(MTH_fn_fDotProduct(&a, &b), 0.0f, 1e-6f);
        }
    }
    MTH_st_Vector3 before;
    MTH_fn_vGetScale(&keep, &before);
    MTH_fn_vOrthonormalizeKeepScale(&keep);
    MTH_st_Vector3 after;
    MTH_fn_vGetScale(&keep, &after);
    ExpectVecNear(after, before, 1e-5f);
    // Rows 0 and 2 are not perpendicular. This routine only divides by the length: (3, 0, 4) / 5 =
    // (0.6, 0, 0.8).
    MTH_st_Matrix n{{{3, 0, 4, 0}, {0, 2, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 1}}};
    MTH_fn_vNormalizeRows(&n);
    EXPECT_FLOAT_EQ(n.m[0][0], 0.6f);
    EXPECT_FLOAT_EQ(n.m[0][2], 0.8f);
}

TEST(MthMatrix, Construction)
{
    MTH_st_Matrix b = SampleAffine();
    const MTH_st_Vector3 up{0, 0, 1}, forward{0, 5, 0};
    // The forward axis has length 5 and still gives a unit row. Forward lands in row 1, up in row
    // 2, and row 0 is at right angles to both.
    MTH_fn_vBuildBasisFromAxes(&b, &up, &forward);
    const MTH_st_Matrix ref = SampleAffine();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(b.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    EXPECT_EQ(b.m[3][0], ref.m[3][0]);  // translation untouched

    // Axis-angle matrix is the quaternion matrix of the same rotation.
    MTH_st_Vector3 axis{2, -1, 2};
    MTH_fn_vNormalize(&axis);
    MTH_st_Matrix ma = SampleAffine(), mq;
    MTH_fn_vMatrixFromAxisAngle(&ma, &axis, 1.3f, false);
    EXPECT_EQ(ma.m[3][0], ref.m[3][0]);
    MTH_st_Quaternion q;
    MTH_fn_vQuatFromAxisAngle(&q, &axis, 1.3f);
    MTH_fn_vQuatToMatrix(&mq, &q, true);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(ma.m[i][j], mq.m[i][j], 1e-6f);

    MTH_st_Matrix axes;
    const MTH_st_Vector3 r0{1, 2, 3}, r1{4, 5, 6}, r2{7, 8, 9}, t{10, 11, 12};
    // The arguments run translation, row 2, result, row 0, row 1. Twelve different numbers make a
    // swapped argument visible.
    EXPECT_EQ(MTH_fn_pstMatrixFromAxes(&t, &r2, &axes, &r0, &r1), &axes);
    EXPECT_EQ(axes.m[1][2], 6.0f);
    EXPECT_EQ(axes.m[2][0], 7.0f);
    EXPECT_EQ(axes.m[3][1], 11.0f);
    EXPECT_EQ(axes.m[3][3], 1.0f);
    EXPECT_EQ(axes.m[0][3], 0.0f);
}

TEST(MthMatrix, AxisPermutation)
{
    const MTH_st_Matrix src{{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 1}}};
    MTH_st_Matrix r{{{10, 11, 12, 13}, {14, 15, 16, 17}, {18, 19, 20, 21}, {22, 23, 24, 25}}};
    // Row 0 = -(source row 2), row 1 = source row 0, row 2 kept but negated.
    const u16 code = (0x4 | 3) << 8 | (1 << 4) | 0x4;
    // The code is 0x714, one hex digit for each row with row 0 highest. The low two bits pick a
    // source row counted from 1, 0 keeps the present row, and 4 negates. Column 3 and row 3 of r
    // stay as they were.
    MTH_fn_vBuildAxisPermutation(&r, &src, code);
    const MTH_st_Matrix expected{{{-7, -8, -9, 13}, {1, 2, 3, 17}, {-18, -19, -20, 21}, {22, 23, 24, 25}}};
    ExpectMatrixNear(r, expected, 0.0f);
}

TEST(MthMatrix, CopiesAndTransforms)
{
    const MTH_st_Matrix a{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    // Zeroed first, so the 1 expected at [3][3] must have been written by the copy; the source
    // holds 16 there.
    MTH_st_Matrix d{};
    MTH_fn_vCopyAffine(&d, &a);
    EXPECT_EQ(d.m[0][3], 0.0f);
    EXPECT_EQ(d.m[3][2], 15.0f);
    EXPECT_EQ(d.m[3][3], 1.0f);
    MTH_st_Matrix rot{};
    MTH_fn_vCopyMatrixRotation(&a, &rot);
    EXPECT_EQ(rot.m[2][2], 11.0f);
    EXPECT_EQ(rot.m[2][3], 0.0f);
    EXPECT_EQ(rot.m[3][0], 0.0f);

    const MTH_st_Matrix m = SampleAffine();
    MTH_st_Vector3 pts[5] = {{1, 2, 3}, {-1, 0, 4}, {0, 0, 0}, {7, -3, 2}, {0.5f, 0.25f, -8}};
    MTH_st_Vector3 out[5];
    MTH_fn_vTransformPoints(&m, pts, out, 5);
    for (int i = 0; i < 5; ++i) {
        MTH_st_Vector3 one;
        MTH_fn_vTransformPoint(&m, &pts[i], &one);
        EXPECT_EQ(out[i].x, one.x);
        EXPECT_EQ(out[i].y, one.y);
        EXPECT_EQ(out[i].z, one.z);
    }
    // Each point must be read in full before it is overwritten. out was computed from the original
    // points, so it is still a valid reference.
    MTH_fn_vTransformPoints(&m, pts, pts, 5);  // in place
    for (int i = 0; i < 5; ++i) ExpectVecNear(pts[i], out[i], 0.0f);
}

}  // namespace
