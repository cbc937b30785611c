#pragma once
// MTH_st_Matrix operations. Row vectors: p' = (p, 1)·M, so in a·b the
// transform a applies first (a local, b its parent). A result may not be the
// same record as an input unless the function says "in place"; the products
// below tolerate it anyway, since they read every input before writing.
//
// Rotations are right-handed: Rx(a) has rows (1, 0, 0), (0, c, s),
// (0, -s, c); Ry(a) rows (c, 0, -s), (0, 1, 0), (s, 0, c); Rz(a) rows
// (c, s, 0), (-s, c, 0), (0, 0, 1).
#include <cmath>
#include <emmintrin.h>
#include <xmmintrin.h>

#include "engine/foundation/mth_types.h"
#include "engine/foundation/mth_vector.h"

// ---------------------------------------------------------------------------
// Rows as 128-bit lanes.

inline __m128 MTH_fn_vLoadRow(const MTH_st_Matrix* m, int r) { return _mm_loadu_ps(m->m[r]); }
inline void MTH_fn_vStoreRow(MTH_st_Matrix* m, int r, __m128 v) { _mm_storeu_ps(m->m[r], v); }
inline __m128 MTH_fn_vSplat4(float f) { return _mm_set1_ps(f); }

// ---------------------------------------------------------------------------
// Copies and element groups.

inline void MTH_fn_vSetIdentity(MTH_st_Matrix* m)
{
    *m = MTH_st_Matrix{{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
}

inline void MTH_fn_vCopyMatrix(MTH_st_Matrix* pDest, const MTH_st_Matrix* pSource) { *pDest = *pSource; }

// Rows 0-2 (three floats) and the translation; column 3 set to (0, 0, 0, 1).
inline void MTH_fn_vCopyAffine(MTH_st_Matrix* pDest, const MTH_st_Matrix* pSource)
{
    for (int r = 0; r < 4; ++r) {
        pDest->m[r][0] = pSource->m[r][0];
        pDest->m[r][1] = pSource->m[r][1];
        pDest->m[r][2] = pSource->m[r][2];
        pDest->m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

// The 3x3 part only; nothing else of the destination changes.
inline void MTH_fn_vCopyMatrixRotation(const MTH_st_Matrix* pSource, MTH_st_Matrix* pDest)
{
    for (int r = 0; r < 3; ++r) {
        pDest->m[r][0] = pSource->m[r][0];
        pDest->m[r][1] = pSource->m[r][1];
        pDest->m[r][2] = pSource->m[r][2];
    }
}

// Source and destination must differ.
inline void MTH_fn_vTransposeMatrix(const MTH_st_Matrix* pSource, MTH_st_Matrix* pDest)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) pDest->m[r][c] = pSource->m[c][r];
}

// Transposes m in place; answers m.
inline MTH_st_Matrix* MTH_fn_pstTranspose4x4(MTH_st_Matrix* m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) {
            const float f = m->m[r][c];
            m->m[r][c] = m->m[c][r];
            m->m[c][r] = f;
        }
    return m;
}

// Rows 0-2 (three floats each) set; translation and column 3 untouched.
inline MTH_st_Matrix* MTH_fn_pMatrixFromRows(MTH_st_Matrix* r, const MTH_st_Vector3* x, const MTH_st_Vector3* y,
                                             const MTH_st_Vector3* z)
{
    const MTH_st_Vector3 rows[3] = {*x, *y, *z};
    for (int i = 0; i < 3; ++i) {
        r->m[i][0] = rows[i].x;
        r->m[i][1] = rows[i].y;
        r->m[i][2] = rows[i].z;
    }
    return r;
}

// Rows 0-2 and translation set, column 3 (0, 0, 0, 1); no normalisation.
inline MTH_st_Matrix* MTH_fn_pstMatrixFromAxes(const MTH_st_Vector3* translation, const MTH_st_Vector3* row2,
                                               MTH_st_Matrix* r, const MTH_st_Vector3* row0, const MTH_st_Vector3* row1)
{
    const MTH_st_Vector3 rows[4] = {*row0, *row1, *row2, *translation};
    for (int i = 0; i < 4; ++i) {
        r->m[i][0] = rows[i].x;
        r->m[i][1] = rows[i].y;
        r->m[i][2] = rows[i].z;
        r->m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    return r;
}

inline MTH_st_Vector3 MTH_fn_stGetRow(const MTH_st_Matrix* m, int r) { return MTH_st_Vector3{m->m[r][0], m->m[r][1], m->m[r][2]}; }
inline void MTH_fn_vSetRow(MTH_st_Matrix* m, int r, const MTH_st_Vector3* v)
{
    m->m[r][0] = v->x;
    m->m[r][1] = v->y;
    m->m[r][2] = v->z;
}

inline float MTH_fn_fRowSqrLength(const MTH_st_Matrix* m, int r)
{
    return m->m[r][0] * m->m[r][0] + m->m[r][1] * m->m[r][1] + m->m[r][2] * m->m[r][2];
}

// (length of row 0, of row 1, of row 2).
inline void MTH_fn_vGetScale(const MTH_st_Matrix* m, MTH_st_Vector3* r)
{
    *r = MTH_st_Vector3{std::sqrt(MTH_fn_fRowSqrLength(m, 0)), std::sqrt(MTH_fn_fRowSqrLength(m, 1)),
                        std::sqrt(MTH_fn_fRowSqrLength(m, 2))};
}

// The smallest row length, written to *pResult when given and returned.
inline float MTH_fn_fGetMinScale(const MTH_st_Matrix* m, float* pResult)
{
    MTH_st_Vector3 s;
    MTH_fn_vGetScale(m, &s);
    const float f = std::fmin(s.x, std::fmin(s.y, s.z));
    if (pResult) *pResult = f;
    return f;
}

// diag(row lengths, 1), everything else 0.
inline void MTH_fn_vGetScaleMatrix(MTH_st_Matrix* r, const MTH_st_Matrix* m)
{
    MTH_st_Vector3 s;
    MTH_fn_vGetScale(m, &s);
    *r = MTH_st_Matrix{{{s.x, 0.0f, 0.0f, 0.0f}, {0.0f, s.y, 0.0f, 0.0f}, {0.0f, 0.0f, s.z, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
}

// False only when every row of 0-2 has |squared length - 1| <= 1e-6.
inline bool MTH_fn_bMatrixHasScale(const MTH_st_Matrix* m)
{
    for (int r = 0; r < 3; ++r)
        if (std::fabs(MTH_fn_fRowSqrLength(m, r) - 1.0f) > 1e-6f) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Transforms of points and directions (row vectors).

// (p, 1)·M, column 3 ignored.
inline void MTH_fn_vTransformPoint(const MTH_st_Matrix* m, const MTH_st_Vector3* p, MTH_st_Vector3* r)
{
    const float x = p->x, y = p->y, z = p->z;
    *r = MTH_st_Vector3{x * m->m[0][0] + y * m->m[1][0] + z * m->m[2][0] + m->m[3][0],
                        x * m->m[0][1] + y * m->m[1][1] + z * m->m[2][1] + m->m[3][1],
                        x * m->m[0][2] + y * m->m[1][2] + z * m->m[2][2] + m->m[3][2]};
}

// (d, 0)·M.
inline void MTH_fn_vTransformVector(const MTH_st_Matrix* m, const MTH_st_Vector3* d, MTH_st_Vector3* r)
{
    const float x = d->x, y = d->y, z = d->z;
    *r = MTH_st_Vector3{x * m->m[0][0] + y * m->m[1][0] + z * m->m[2][0], x * m->m[0][1] + y * m->m[1][1] + z * m->m[2][1],
                        x * m->m[0][2] + y * m->m[1][2] + z * m->m[2][2]};
}

// A run of points through one matrix. Source and destination may be the
// same array.
void MTH_fn_vTransformPoints(const MTH_st_Matrix* m, const MTH_st_Vector3* pSource, MTH_st_Vector3* pDest, u32 count);

// ---------------------------------------------------------------------------
// Products.

namespace MTH_Detail {
// Σ_k a(i,k)·b.row k for k < n, in this order, so the lanes round exactly as
// the scalar sums would.
inline __m128 RowTimes3(const float* ai, __m128 b0, __m128 b1, __m128 b2)
{
    __m128 r = _mm_mul_ps(_mm_set1_ps(ai[0]), b0);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(ai[1]), b1));
    return _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(ai[2]), b2));
}
}  // namespace MTH_Detail

// Affine a·b: 3x3 = a3·b3, translation = a.t·b3 + b.t, column 3 (0, 0, 0, 1);
// column 3 of the inputs is not read.
inline void MTH_fn_vMulAffine(const MTH_st_Matrix* a, const MTH_st_Matrix* b, MTH_st_Matrix* r)
{
    // Column 3 of the sums is masked off: whatever the inputs hold there never
    // reaches the result, and (0, 0, 0, 1) is written in its place.
    const __m128 mask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 b0 = MTH_fn_vLoadRow(b, 0), b1 = MTH_fn_vLoadRow(b, 1);
    const __m128 b2 = MTH_fn_vLoadRow(b, 2), b3 = MTH_fn_vLoadRow(b, 3);
    const __m128 r0 = _mm_and_ps(MTH_Detail::RowTimes3(a->m[0], b0, b1, b2), mask);
    const __m128 r1 = _mm_and_ps(MTH_Detail::RowTimes3(a->m[1], b0, b1, b2), mask);
    const __m128 r2 = _mm_and_ps(MTH_Detail::RowTimes3(a->m[2], b0, b1, b2), mask);
    const __m128 r3 = _mm_and_ps(_mm_add_ps(MTH_Detail::RowTimes3(a->m[3], b0, b1, b2), b3), mask);
    MTH_fn_vStoreRow(r, 0, r0);
    MTH_fn_vStoreRow(r, 1, r1);
    MTH_fn_vStoreRow(r, 2, r2);
    MTH_fn_vStoreRow(r, 3, _mm_or_ps(r3, _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f)));
}

// Full 4x4 a·b.
inline void MTH_fn_vMul4x4(const MTH_st_Matrix* a, const MTH_st_Matrix* b, MTH_st_Matrix* r)
{
    const __m128 b0 = MTH_fn_vLoadRow(b, 0), b1 = MTH_fn_vLoadRow(b, 1);
    const __m128 b2 = MTH_fn_vLoadRow(b, 2), b3 = MTH_fn_vLoadRow(b, 3);
    __m128 rows[4];
    for (int i = 0; i < 4; ++i)
        rows[i] = _mm_add_ps(MTH_Detail::RowTimes3(a->m[i], b0, b1, b2), _mm_mul_ps(_mm_set1_ps(a->m[i][3]), b3));
    for (int i = 0; i < 4; ++i) MTH_fn_vStoreRow(r, i, rows[i]);
}

// Four-wide product for an affine a: rows 0-2 = Σ a(i,k)·b.row k (k < 3),
// row 3 the same for a's translation plus b.row 3; a's column 3 is not read,
// all four columns of b are carried.
inline void MTH_fn_vMulMatrix4x4(const MTH_st_Matrix* a, const MTH_st_Matrix* b, MTH_st_Matrix* r)
{
    const __m128 b0 = MTH_fn_vLoadRow(b, 0), b1 = MTH_fn_vLoadRow(b, 1);
    const __m128 b2 = MTH_fn_vLoadRow(b, 2), b3 = MTH_fn_vLoadRow(b, 3);
    const __m128 r0 = MTH_Detail::RowTimes3(a->m[0], b0, b1, b2);
    const __m128 r1 = MTH_Detail::RowTimes3(a->m[1], b0, b1, b2);
    const __m128 r2 = MTH_Detail::RowTimes3(a->m[2], b0, b1, b2);
    const __m128 r3 = _mm_add_ps(MTH_Detail::RowTimes3(a->m[3], b0, b1, b2), b3);
    MTH_fn_vStoreRow(r, 0, r0);
    MTH_fn_vStoreRow(r, 1, r1);
    MTH_fn_vStoreRow(r, 2, r2);
    MTH_fn_vStoreRow(r, 3, r3);
}

// The affine product a·b written transposed as three rows of four (the
// translation lands in column 3) and row 3 = (0, 0, 0, 1): the form in which
// bone matrices go to shaders.
inline void MTH_fn_vMulMatrixTransposed(const MTH_st_Matrix* a, const MTH_st_Matrix* b, MTH_st_Matrix* r)
{
    MTH_st_Matrix p;
    MTH_fn_vMulAffine(a, b, &p);
    __m128 c0 = MTH_fn_vLoadRow(&p, 0), c1 = MTH_fn_vLoadRow(&p, 1);
    __m128 c2 = MTH_fn_vLoadRow(&p, 2), c3 = MTH_fn_vLoadRow(&p, 3);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    MTH_fn_vStoreRow(r, 0, c0);
    MTH_fn_vStoreRow(r, 1, c1);
    MTH_fn_vStoreRow(r, 2, c2);
    MTH_fn_vStoreRow(r, 3, _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
}

// In place, full 4x4: m becomes m·n (post) or n·m (pre); m may be n.
inline void MTH_fn_vPostMultiply(MTH_st_Matrix* m, const MTH_st_Matrix* n)
{
    const MTH_st_Matrix stCopy = *m;
    MTH_fn_vMul4x4(&stCopy, n, m);
}
inline void MTH_fn_vPreMultiply(MTH_st_Matrix* m, const MTH_st_Matrix* n)
{
    const MTH_st_Matrix stCopy = *m;
    MTH_fn_vMul4x4(n, &stCopy, m);
}

// In place: m becomes n·m (n applied first).
inline void MTH_fn_vMulMatrixInPlace(MTH_st_Matrix* m, const MTH_st_Matrix* n) { MTH_fn_vMulAffine(n, m, m); }
// In place: m becomes m·n (m applied first).
inline void MTH_fn_vMulMatrixInPlaceRev(MTH_st_Matrix* m, const MTH_st_Matrix* n) { MTH_fn_vMulAffine(m, n, m); }

// ---------------------------------------------------------------------------
// Inverses. Singular inputs (|determinant| < 1e-8) give the identity; a
// determinant within 1e-6 of 1 skips the division.

void MTH_fn_vInvert4x4(const MTH_st_Matrix* pSource, MTH_st_Matrix* r);
// Inverse of the affine transform: 3x3 inverse, translation -(t·R⁻¹).
void MTH_fn_vInvert3x3(MTH_st_Matrix* r, const MTH_st_Matrix* pSource);

// The affine inverse written over the matrix itself (the physics world so
// inverts an actor's world matrix): the rules of MTH_fn_vInvert3x3, column 3
// ending (0, 0, 0, 1).
inline void MTH_fn_vInvertMatrixInPlace(MTH_st_Matrix* m) { MTH_fn_vInvert3x3(m, m); }
// Rigid inverse (transpose, translation -(t·row i)); scale is not accounted
// for. Returns the source.
inline const MTH_st_Matrix* MTH_fn_pInvertOrthoMatrix(const MTH_st_Matrix* s, MTH_st_Matrix* r)
{
    const float(*m)[4] = s->m;
    const float tx = m[3][0], ty = m[3][1], tz = m[3][2];
    const MTH_st_Matrix out{{{m[0][0], m[1][0], m[2][0], 0.0f},
                             {m[0][1], m[1][1], m[2][1], 0.0f},
                             {m[0][2], m[1][2], m[2][2], 0.0f},
                             {-(tx * m[0][0] + ty * m[0][1] + tz * m[0][2]), -(tx * m[1][0] + ty * m[1][1] + tz * m[1][2]),
                              -(tx * m[2][0] + ty * m[2][1] + tz * m[2][2]), 1.0f}}};
    *r = out;
    return s;
}

inline MTH_st_Matrix* MTH_fn_pInvertOrthoMatrixInPlace(MTH_st_Matrix* m)
{
    MTH_fn_pInvertOrthoMatrix(m, m);
    return m;
}

// ---------------------------------------------------------------------------
// Orthonormalisation. These divide by row lengths without a guard.

void MTH_fn_vNormalizeRows(MTH_st_Matrix* m);
void MTH_fn_vOrthonormalize(MTH_st_Matrix* m);
void MTH_fn_vOrthonormalizeKeepScale(MTH_st_Matrix* m);
// 3x3 part with normalised rows, translation 0, column 3 (0, 0, 0, 1); a
// mirrored source gets row 1 negated.
void MTH_fn_vGetRotationPart(const MTH_st_Matrix* pSource, MTH_st_Matrix* r);

// ---------------------------------------------------------------------------
// Construction.

// Rotation by -c about z, then -b about y, then -a about x (row vectors);
// translation 0, column 3 (0, 0, 0, 1).
void MTH_fn_vMatrixFromEuler(MTH_st_Matrix* r, float a, float b, float c);
// (a, b, c) back; near b = ±90 degrees c becomes 0 and a takes the rotation.
void MTH_fn_vMatrixToEuler(const MTH_st_Matrix* m, MTH_st_Vector3* r);
// 3x3 part of the rotation by angle about a unit axis; translation cleared
// only when asked; column 3 not written.
void MTH_fn_vMatrixFromAxisAngle(MTH_st_Matrix* r, const MTH_st_Vector3* axis, float angle, bool bClearTranslation);
// Row 1 = forward, row 0 = row 1 x up, row 2 = row 0 x row 1 (normalised);
// translation and column 3 untouched.
void MTH_fn_vBuildBasisFromAxes(MTH_st_Matrix* r, const MTH_st_Vector3* up, const MTH_st_Vector3* forward);
// Result rows 0, 1, 2 picked by the selectors in bits 8-9, 4-5, 0-1 (1, 2, 3 =
// source row 0, 1, 2; 0 keeps the row) and negated by bits 10, 6, 2.
void MTH_fn_vBuildAxisPermutation(MTH_st_Matrix* r, const MTH_st_Matrix* pSource, u16 code);

// ---------------------------------------------------------------------------
// Rotations about the principal axes, in place; row 3 never changes. Post
// forms: m·R (turn in the parent frame); pre forms: R·m (the local frame).

namespace MTH_Detail {
// Columns i and j of rows 0-2 become c·i - s·j and s·i + c·j.
inline void TurnColumns(MTH_st_Matrix* m, int i, int j, float c, float s)
{
    for (int r = 0; r < 3; ++r) {
        const float mi = m->m[r][i], mj = m->m[r][j];
        m->m[r][i] = mi * c - mj * s;
        m->m[r][j] = mi * s + mj * c;
    }
}
}  // namespace MTH_Detail

inline void MTH_fn_vPostRotateX(MTH_st_Matrix* m, float a) { MTH_Detail::TurnColumns(m, 1, 2, std::cos(a), std::sin(a)); }
inline void MTH_fn_vPostRotateY(MTH_st_Matrix* m, float a) { MTH_Detail::TurnColumns(m, 2, 0, std::cos(a), std::sin(a)); }
inline void MTH_fn_vPostRotateZ(MTH_st_Matrix* m, float a) { MTH_Detail::TurnColumns(m, 0, 1, std::cos(a), std::sin(a)); }

namespace MTH_Detail {
// Rows i and j become c·i + s·j and c·j - s·i.
inline void TurnRows(MTH_st_Matrix* m, int i, int j, float c, float s)
{
    const __m128 ri = MTH_fn_vLoadRow(m, i), rj = MTH_fn_vLoadRow(m, j);
    const __m128 vc = _mm_set1_ps(c), vs = _mm_set1_ps(s);
    MTH_fn_vStoreRow(m, i, _mm_add_ps(_mm_mul_ps(vc, ri), _mm_mul_ps(vs, rj)));
    MTH_fn_vStoreRow(m, j, _mm_sub_ps(_mm_mul_ps(vc, rj), _mm_mul_ps(vs, ri)));
}
}  // namespace MTH_Detail

inline void MTH_fn_vPreRotateX(MTH_st_Matrix* m, float a) { MTH_Detail::TurnRows(m, 1, 2, std::cos(a), std::sin(a)); }
inline void MTH_fn_vPreRotateY(MTH_st_Matrix* m, float a) { MTH_Detail::TurnRows(m, 2, 0, std::cos(a), std::sin(a)); }
inline void MTH_fn_vPreRotateZ(MTH_st_Matrix* m, float a) { MTH_Detail::TurnRows(m, 0, 1, std::cos(a), std::sin(a)); }

// ---------------------------------------------------------------------------
// Projections. Camera space is x right, y forward, z up; both begin with the
// y/z swap so that the device receives x right, y up, z depth.

// Note the quarter angle: e = tan(viewAngle/4).
void MTH_fn_vPerspectiveProjection(MTH_st_Matrix* r, float viewAngle, float aspect, float fNear, float fFar);
void MTH_fn_vOrthoProjection(MTH_st_Matrix* r, float fFar, float fNear, float width, float height);
