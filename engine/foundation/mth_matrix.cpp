// Matrix inverses, orthonormalisation, construction and projections.
#include "engine/foundation/mth_matrix.h"

#include <cmath>

// Points are row vectors with an implied w of 1: row 3 is added as the translation, column 3 is
// ignored and there is no divide by w. In place means the same pointer; with pDest one point ahead
// of pSource, writing point 0 would destroy point 1 before it is read.
void MTH_fn_vTransformPoints(const MTH_st_Matrix* m, const MTH_st_Vector3* pSource, MTH_st_Vector3* pDest, u32 count)
{
    // Plain per-point sums: the compiler spreads this loop over vector lanes
    // better than a hand-written one point per register, whose 12-byte stores
    // cost more than the arithmetic they save. In place works: each point is
    // read before it is written.
    const MTH_st_Matrix mm = *m;
    for (u32 i = 0; i < count; ++i) {
        const float x = pSource[i].x, y = pSource[i].y, z = pSource[i].z;
        pDest[i].x = x * mm.m[0][0] + y * mm.m[1][0] + z * mm.m[2][0] + mm.m[3][0];
        pDest[i].y = x * mm.m[0][1] + y * mm.m[1][1] + z * mm.m[2][1] + mm.m[3][1];
        pDest[i].z = x * mm.m[0][2] + y * mm.m[1][2] + z * mm.m[2][2] + mm.m[3][2];
    }
}

// General inverse by cofactors, with the source first, unlike MTH_fn_vInvert3x3. The result is
// gathered in inv and stored only at the end, so r may be the source itself.
void MTH_fn_vInvert4x4(const MTH_st_Matrix* pSource, MTH_st_Matrix* r)
{
    const float(*a)[4] = pSource->m;
    // 2x2 minors of rows 2-3 and of rows 0-1 (columns j < k).
    const float c01 = a[2][0] * a[3][1] - a[2][1] * a[3][0];
    const float c02 = a[2][0] * a[3][2] - a[2][2] * a[3][0];
    const float c03 = a[2][0] * a[3][3] - a[2][3] * a[3][0];
    const float c12 = a[2][1] * a[3][2] - a[2][2] * a[3][1];
    const float c13 = a[2][1] * a[3][3] - a[2][3] * a[3][1];
    const float c23 = a[2][2] * a[3][3] - a[2][3] * a[3][2];
    const float s01 = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const float s02 = a[0][0] * a[1][2] - a[0][2] * a[1][0];
    const float s03 = a[0][0] * a[1][3] - a[0][3] * a[1][0];
    const float s12 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    const float s13 = a[0][1] * a[1][3] - a[0][3] * a[1][1];
    const float s23 = a[0][2] * a[1][3] - a[0][3] * a[1][2];

    // Cofactors C(i, j); the inverse is C transposed over the determinant.
    float inv[4][4];
    inv[0][0] = a[1][1] * c23 - a[1][2] * c13 + a[1][3] * c12;
    inv[1][0] = -(a[1][0] * c23 - a[1][2] * c03 + a[1][3] * c02);
    inv[2][0] = a[1][0] * c13 - a[1][1] * c03 + a[1][3] * c01;
    inv[3][0] = -(a[1][0] * c12 - a[1][1] * c02 + a[1][2] * c01);

    // Cofactor expansion along row 0.
    const float det = a[0][0] * inv[0][0] + a[0][1] * inv[1][0] + a[0][2] * inv[2][0] + a[0][3] * inv[3][0];
    // A determinant this close to zero yields the identity, with no other sign to the caller. The
    // limit is absolute, so size counts too: a uniform scale of 0.002 has determinant 8e-9 and
    // also ends here.
    if (std::fabs(det) < 1e-8f) {
        MTH_fn_vSetIdentity(r);
        return;
    }

    // Columns 0 and 1 of the inverse leave out source row 0 or 1 and so use the c minors of rows
    // 2-3; columns 2 and 3 leave out row 2 or 3 and use the s minors of rows 0-1.
    inv[0][1] = -(a[0][1] * c23 - a[0][2] * c13 + a[0][3] * c12);
    inv[1][1] = a[0][0] * c23 - a[0][2] * c03 + a[0][3] * c02;
    inv[2][1] = -(a[0][0] * c13 - a[0][1] * c03 + a[0][3] * c01);
    inv[3][1] = a[0][0] * c12 - a[0][1] * c02 + a[0][2] * c01;

    inv[0][2] = a[3][1] * s23 - a[3][2] * s13 + a[3][3] * s12;
    inv[1][2] = -(a[3][0] * s23 - a[3][2] * s03 + a[3][3] * s02);
    inv[2][2] = a[3][0] * s13 - a[3][1] * s03 + a[3][3] * s01;
    inv[3][2] = -(a[3][0] * s12 - a[3][1] * s02 + a[3][2] * s01);

    inv[0][3] = -(a[2][1] * s23 - a[2][2] * s13 + a[2][3] * s12);
    inv[1][3] = a[2][0] * s23 - a[2][2] * s03 + a[2][3] * s02;
    inv[2][3] = -(a[2][0] * s13 - a[2][1] * s03 + a[2][3] * s01);
    inv[3][3] = a[2][0] * s12 - a[2][1] * s02 + a[2][2] * s01;

    // Matrices without scale have a determinant of about 1, so the cofactors already are the
    // inverse and the divide is skipped.
    if (std::fabs(det - 1.0f) <= 1e-6f) {
        for (int i = 0; i < 4; ++i) _mm_storeu_ps(r->m[i], _mm_loadu_ps(inv[i]));
        return;
    }
    const __m128 d = _mm_set1_ps(det);
    for (int i = 0; i < 4; ++i) _mm_storeu_ps(r->m[i], _mm_div_ps(_mm_loadu_ps(inv[i]), d));
}

// Inverse of an affine matrix: the 3x3 part is inverted by cofactors and the translation is
// rebuilt from it. Column 3 of the source is not read. A determinant near zero leaves the
// identity, so the translation is dropped as well.
void MTH_fn_vInvert3x3(MTH_st_Matrix* r, const MTH_st_Matrix* pSource)
{
    // A copy, so that inverting in place reads the source after the result
    // was reset.
    const MTH_st_Matrix src = *pSource;
    const float(*a)[4] = src.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    const float tx = a[3][0], ty = a[3][1], tz = a[3][2];
    MTH_fn_vSetIdentity(r);
    if (std::fabs(det) < 1e-8f) return;

    float inv[3][3] = {
        {c00, a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][1] * a[1][2] - a[0][2] * a[1][1]},
        {c01, a[0][0] * a[2][2] - a[0][2] * a[2][0], a[0][2] * a[1][0] - a[0][0] * a[1][2]},
        {c02, a[0][1] * a[2][0] - a[0][0] * a[2][1], a[0][0] * a[1][1] - a[0][1] * a[1][0]},
    };
    const bool bDivide = std::fabs(det - 1.0f) > 1e-6f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r->m[i][j] = bDivide ? inv[i][j] / det : inv[i][j];
    // Undoes the translation in the inverted space, so it must follow the loop that fills rows 0
    // to 2. With scale 2 and translation (4, 0, 0), row 0 is (0.5, 0, 0) and the new x is -2; the
    // point 3 maps to 10 and back to 10 * 0.5 - 2 = 3.
    for (int j = 0; j < 3; ++j) r->m[3][j] = -(tx * r->m[0][j] + ty * r->m[1][j] + tz * r->m[2][j]);
}

namespace {

inline void ScaleRow(MTH_st_Matrix* m, int r, float k)
{
    m->m[r][0] *= k;
    m->m[r][1] *= k;
    m->m[r][2] *= k;
}

// The row must not be zero: the factor would be infinite and the row would turn into NaN.
inline void NormalizeRow(MTH_st_Matrix* m, int r) { ScaleRow(m, r, 1.0f / std::sqrt(MTH_fn_fRowSqrLength(m, r))); }

}  // namespace

void MTH_fn_vNormalizeRows(MTH_st_Matrix* m)
{
    NormalizeRow(m, 0);
    NormalizeRow(m, 1);
    NormalizeRow(m, 2);
}

// Row 1 keeps its direction, row 2 is rebuilt from rows 0 and 1, and row 0 is then made square to
// both. The old row 2 is ignored, so a mirrored basis comes out unmirrored. Rows (1, 0, 0) and
// (0.6, 0.8, 0) give row 2 (0, 0, 1) and row 0 (0.8, -0.6, 0). Rows 0 and 1 must not be parallel,
// or their cross product has no direction.
void MTH_fn_vOrthonormalize(MTH_st_Matrix* m)
{
    NormalizeRow(m, 0);
    NormalizeRow(m, 1);
    MTH_st_Vector3 r0 = MTH_fn_stGetRow(m, 0), r1 = MTH_fn_stGetRow(m, 1), r2;
    MTH_fn_vCross(&r0, &r1, &r2);
    MTH_fn_vNormalize(&r2);
    MTH_fn_vCross(&r1, &r2, &r0);
    MTH_fn_vSetRow(m, 0, &r0);
    MTH_fn_vSetRow(m, 2, &r2);
}

void MTH_fn_vOrthonormalizeKeepScale(MTH_st_Matrix* m)
{
    MTH_st_Vector3 s;
    // The scale has to be read first, as the next call makes all three rows unit length.
    MTH_fn_vGetScale(m, &s);
    MTH_fn_vOrthonormalize(m);
    ScaleRow(m, 0, s.x);
    ScaleRow(m, 1, s.y);
    ScaleRow(m, 2, s.z);
}

void MTH_fn_vGetRotationPart(const MTH_st_Matrix* pSource, MTH_st_Matrix* r)
{
    MTH_fn_vCopyAffine(r, pSource);
    r->m[3][0] = r->m[3][1] = r->m[3][2] = 0.0f;
    MTH_fn_vNormalizeRows(r);
    const MTH_st_Vector3 r0 = MTH_fn_stGetRow(r, 0), r1 = MTH_fn_stGetRow(r, 1), r2 = MTH_fn_stGetRow(r, 2);
    MTH_st_Vector3 c;
    MTH_fn_vCross(&r1, &r2, &c);
    // A negative triple product means the basis is mirrored; turning row 1 round makes it a
    // rotation. The rows (-1, 0, 0), (0, 1, 0), (0, 0, 1) become a half turn about z. Rows that
    // are not perpendicular stay so.
    if (MTH_fn_fDotProduct(&r0, &c) < 0.0f) ScaleRow(r, 1, -1.0f);
}

// Angles are in radians about x, y and z. For row vectors the z turn acts first, then y, then x,
// and each runs opposite to MTH_fn_vMatrixFromAxisAngle: a quarter turn in a takes (0, 1, 0) to
// (0, 0, -1).
void MTH_fn_vMatrixFromEuler(MTH_st_Matrix* r, float a, float b, float c)
{
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    *r = MTH_st_Matrix{{{cb * cc, sa * sb * cc - ca * sc, ca * sb * cc + sa * sc, 0.0f},
                        {cb * sc, sa * sb * sc + ca * cc, ca * sb * sc - sa * cc, 0.0f},
                        {-sb, cb * sa, cb * ca, 0.0f},
                        {0.0f, 0.0f, 0.0f, 1.0f}}};
}

void MTH_fn_vMatrixToEuler(const MTH_st_Matrix* mat, MTH_st_Vector3* r)
{
    const float(*m)[4] = mat->m;
    // This is |cos b| of MTH_fn_vMatrixFromEuler, so b comes back between -90 and 90 degrees. Near
    // 0 the x and z turns share one axis and only their combination is known; c is then set to 0
    // and a takes it all. Angles of 50, 90 and 20 degrees come back as 30, 90 and 0.
    const float s = std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0]);
    if (s > 0.000016f) {
        *r = MTH_st_Vector3{std::atan2(m[2][1], m[2][2]), std::atan2(-m[2][0], s), std::atan2(m[1][0], m[0][0])};
    } else {
        *r = MTH_st_Vector3{std::atan2(-m[1][2], m[1][1]), std::atan2(-m[2][0], s), 0.0f};
    }
}

// Goes through the quaternion of half the angle, so the axis must have unit length. Column 3 is
// never written, and row 3 keeps its translation unless asked otherwise, so r must already hold a
// valid matrix. A quarter turn about z takes (1, 0, 0) to (0, 1, 0).
void MTH_fn_vMatrixFromAxisAngle(MTH_st_Matrix* r, const MTH_st_Vector3* axis, float angle, bool bClearTranslation)
{
    const float h = angle * 0.5f;
    const float s = std::sin(h);
    const float x = axis->x * s, y = axis->y * s, z = axis->z * s, w = std::cos(h);
    float(*m)[4] = r->m;
    m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m[0][1] = 2.0f * (x * y + z * w);
    m[0][2] = 2.0f * (x * z - y * w);
    m[1][0] = 2.0f * (x * y - z * w);
    m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m[1][2] = 2.0f * (y * z + x * w);
    m[2][0] = 2.0f * (x * z + y * w);
    m[2][1] = 2.0f * (y * z - x * w);
    m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    if (bClearTranslation) m[3][0] = m[3][1] = m[3][2] = 0.0f;
}

// Row 1 is exactly the forward direction; up only settles the roll and must not be parallel to it.
// Forward (0, 1, 0) with up (0, 0, 1) gives the unit axes. Row 2 needs no normalising, being the
// cross product of two perpendicular unit rows.
void MTH_fn_vBuildBasisFromAxes(MTH_st_Matrix* r, const MTH_st_Vector3* up, const MTH_st_Vector3* forward)
{
    MTH_st_Vector3 r0, r1, r2;
    MTH_fn_vNormalizeTo(forward, &r1);
    MTH_fn_vCross(&r1, up, &r0);
    MTH_fn_vNormalize(&r0);
    MTH_fn_vCross(&r0, &r1, &r2);
    MTH_fn_pMatrixFromRows(r, &r0, &r1, &r2);
}

void MTH_fn_vBuildAxisPermutation(MTH_st_Matrix* r, const MTH_st_Matrix* pSource, u16 code)
{
    // Copied before any row is written, so r may be the source matrix.
    const MTH_st_Vector3 src[3] = {MTH_fn_stGetRow(pSource, 0), MTH_fn_stGetRow(pSource, 1), MTH_fn_stGetRow(pSource, 2)};
    static constexpr int kShift[3] = {8, 4, 0};
    for (int i = 0; i < 3; ++i) {
        // One hex digit per row, row 0 in the highest. The low two bits pick source row 1 to 3, or
        // 0 to keep the row r has; bit 2 negates, even a kept row. Code 0x217 swaps the first two
        // rows and negates the third.
        const u32 field = (static_cast<u32>(code) >> kShift[i]) & 0x7u;
        const u32 sel = field & 0x3u;
        MTH_st_Vector3 row = sel ? src[sel - 1] : MTH_fn_stGetRow(r, i);
        if (field & 0x4u) row = MTH_st_Vector3{-row.x, -row.y, -row.z};
        MTH_fn_vSetRow(r, i, &row);
    }
}

// View space looks along +y with z up, so w becomes y. Depth runs from 0 at fNear to 1 at fFar:
// with 1 and 101, q is 1.01 and y = 101 gives (1.01 * 101 - 1.01) / 101 = 1. The two distances
// must differ.
void MTH_fn_vPerspectiveProjection(MTH_st_Matrix* r, float viewAngle, float aspect, float fNear, float fFar)
{
    const float e = std::tan(viewAngle * 0.25f);
    const float q = fFar / (fFar - fNear);
    // S·P: the y/z swap moves P's rows 1 and 2.
    *r = MTH_st_Matrix{{{1.0f / (e * aspect), 0.0f, 0.0f, 0.0f},
                        {0.0f, 0.0f, q, 1.0f},
                        {0.0f, 1.0f / e, 0.0f, 0.0f},
                        {0.0f, 0.0f, -fNear * fFar / (fFar - fNear), 0.0f}}};
}

// Same axes and depth range as the perspective form, but w stays 1 and the far distance is passed
// before the near one. With near 10 and far 110, y = 60 gets depth 0.6 - 0.1 = 0.5. Width and
// height are full extents, centred on the view axis.
void MTH_fn_vOrthoProjection(MTH_st_Matrix* r, float fFar, float fNear, float width, float height)
{
    *r = MTH_st_Matrix{{{2.0f / width, 0.0f, 0.0f, 0.0f},
                        {0.0f, 0.0f, 1.0f / (fFar - fNear), 0.0f},
                        {0.0f, 2.0f / height, 0.0f, 0.0f},
                        {0.0f, 0.0f, -fNear / (fFar - fNear), 1.0f}}};
}
