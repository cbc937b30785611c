// Frustums from view-projection matrices, and the box tests against their
// planes. The box tests run once per object and view, so the four-wide forms
// are the ones the renderer calls; the scalar forms give the same answers
// where SSE is missing and serve as the reference for it.
#include "engine/graphicdxkit/render/ren_render.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "trov/core/trov_memory.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define REN_HAVE_SSE 1
#else
// The public functions then forward to the scalar bodies, so callers need no check of their own.
#define REN_HAVE_SSE 0
#endif

namespace {

// A view-projection matrix is inverted to carry the eight corners of the clip box into world
// space, and from those come the frustum's centre, six unit planes and a vertex code for each
// plane. The box tests then measure a box's farthest and nearest corners along each plane, where a
// positive distance means inside. They answer 0 for outside, 1 for wholly inside and 2 for
// straddling. The planes must have been set from a matrix before a test means anything, and the
// scalar and four-wide forms have to be changed together to keep their answers equal.
constexpr f32 kSingularDeterminant = 1.0e-39f;
constexpr f32 kUnitDeterminant = 0.000001f;

// The sub-determinants of rows 0-1 (s) and rows 2-3 (c) of a matrix, in the
// order the cofactors use them, and the determinant they give.
struct Minors {
    // Both arrays follow the column pairs 01, 02, 03, 12, 13, 23, so the complement of pair i is
    // pair 5 - i.
    f32 s[6];
    f32 c[6];
};

f32 Determinant(const Minors& k)
{
    // Expansion along the first two rows: each pair from rows 0-1 times its complement from rows
    // 2-3, with signs + - + + - +.
    return k.s[0] * k.c[5] - k.s[1] * k.c[4] + k.s[2] * k.c[3] + k.s[3] * k.c[2] - k.s[4] * k.c[1] +
           k.s[5] * k.c[0];
}

// Identity for a singular matrix; the adjugate undivided when the
// determinant is within 1e-6 of 1, divided otherwise.
bool Scale(f32 fDeterminant, f32* pfDivisor)
{
    // The limit lies below the smallest normal float, so only zero and the tiniest denormals count
    // as singular. A determinant of 1e-30 is still divided by. On false the divisor is not
    // written.
    if (std::fabs(fDeterminant) < kSingularDeterminant)
        return false;
    *pfDivisor = std::fabs(fDeterminant - 1.0f) < kUnitDeterminant ? 1.0f : fDeterminant;
    return true;
}

// Signed distances of the box's farthest (maximum) and nearest (minimum)
// corners along one plane; the sums are grouped as the four-wide form adds.
void PlaneDistances(const f32* pfMin, const f32* pfMax, const f32* pfPlane, f32* pfMaxDistance, f32* pfMinDistance)
{
    f32 afFar[4], afNear[4];
    for (u32 i = 0; i < 4; ++i) {
        // The sign of each plane component picks the box side. Plane (1, 0, 0, -2) and a box from
        // x = 3 to x = 5 give a maximum of 3 and a minimum of 1. Both fourth elements must be 1,
        // so the choice makes no difference there.
        const bool bPositive = pfPlane[i] >= 0.0f;
        afFar[i] = pfPlane[i] * (bPositive ? pfMax[i] : pfMin[i]);
        afNear[i] = pfPlane[i] * (bPositive ? pfMin[i] : pfMax[i]);
    }
    *pfMaxDistance = (afFar[0] + afFar[2]) + (afFar[1] + afFar[3]);
    *pfMinDistance = (afNear[0] + afNear[2]) + (afNear[1] + afNear[3]);
}

// lResult is the answer so far and is returned when both planes have the box wholly inside. A
// straddled plane gives 2, and since that 2 is passed into the next pair, it cannot turn back into
// 1.
s32 TestPairScalar(const f32* pfMin, const f32* pfMax, const f32* pfA, const f32* pfB, s32 lResult)
{
    f32 fMaxA, fMinA, fMaxB, fMinB;
    PlaneDistances(pfMin, pfMax, pfA, &fMaxA, &fMinA);
    PlaneDistances(pfMin, pfMax, pfB, &fMaxB, &fMinB);
    // Written as a negated comparison so that a box just touching the plane from outside, or a NaN
    // distance, is rejected.
    if (!(fMaxA > 0.0f) || !(fMaxB > 0.0f))
        return 0;
    return fMinA >= 0.0f && fMinB >= 0.0f ? lResult : 2;
}

#if REN_HAVE_SSE
// Two planes at once: lanes 0 and 1 hold the maximum distances of planes a
// and b, lanes 2 and 3 their minimum distances.
s32 TestPairSse(__m128 vMin, __m128 vMax, const f32* pfA, const f32* pfB, s32 lResult)
{
    const __m128 vZero = _mm_setzero_ps();
    const __m128 vA = _mm_loadu_ps(pfA);
    const __m128 vB = _mm_loadu_ps(pfB);
    const __m128 vSignA = _mm_cmpge_ps(vA, vZero);
    const __m128 vSignB = _mm_cmpge_ps(vB, vZero);
    // The mask takes the maximum where the plane component is at or above zero and the minimum
    // elsewhere: the scalar choice without a branch.
    __m128 v0 = _mm_mul_ps(vA, _mm_or_ps(_mm_and_ps(vSignA, vMax), _mm_andnot_ps(vSignA, vMin)));
    __m128 v1 = _mm_mul_ps(vB, _mm_or_ps(_mm_and_ps(vSignB, vMax), _mm_andnot_ps(vSignB, vMin)));
    __m128 v2 = _mm_mul_ps(vA, _mm_or_ps(_mm_and_ps(vSignA, vMin), _mm_andnot_ps(vSignA, vMax)));
    __m128 v3 = _mm_mul_ps(vB, _mm_or_ps(_mm_and_ps(vSignB, vMin), _mm_andnot_ps(vSignB, vMax)));
    // Lane sums (x + z) + (y + w), as the scalar form groups them.
    const __m128 v01lo = _mm_unpacklo_ps(v0, v1);  // x0 x1 y0 y1
    const __m128 v01hi = _mm_unpackhi_ps(v0, v1);  // z0 z1 w0 w1
    const __m128 v23lo = _mm_unpacklo_ps(v2, v3);
    const __m128 v23hi = _mm_unpackhi_ps(v2, v3);
    const __m128 vXZ01 = _mm_add_ps(v01lo, v01hi);  // x+z, x+z, y+w, y+w
    const __m128 vXZ23 = _mm_add_ps(v23lo, v23hi);
    // The first operand holds the four x+z sums, the second the four y+w sums, both in the order
    // max a, max b, min a, min b.
    const __m128 vSum = _mm_add_ps(_mm_movelh_ps(vXZ01, vXZ23), _mm_movehl_ps(vXZ23, vXZ01));
    const int iGreater = _mm_movemask_ps(_mm_cmpgt_ps(vSum, vZero));
    // Both maximum lanes must be above zero. A NaN compares false, which rejects the box as in the
    // scalar form.
    if ((iGreater & 0x3) != 0x3)
        return 0;
    const int iInside = _mm_movemask_ps(_mm_cmpge_ps(vSum, vZero));
    // Bits 2 and 3 are the two minimum lanes; both must be at or above zero for the box to be
    // wholly inside.
    return (iInside & 0xC) == 0xC ? lResult : 2;
}
#endif

// The added 1 lets the plane's offset take part as a fourth product, so a distance is a plain
// four-element dot product.
void WidenBox(const GEO_st_Box* pstBox, f32* pfMin, f32* pfMax)
{
    pfMin[0] = pstBox->m_stMin.x;
    pfMin[1] = pstBox->m_stMin.y;
    pfMin[2] = pstBox->m_stMin.z;
    pfMin[3] = 1.0f;
    pfMax[0] = pstBox->m_stMax.x;
    pfMax[1] = pstBox->m_stMax.y;
    pfMax[2] = pstBox->m_stMax.z;
    pfMax[3] = 1.0f;
}

// Treats the point as a row vector multiplied by the matrix, with translation in row 3. The result
// is not divided by w; callers do that.
void TransformPoint(const MTH_st_Matrix& m, const f32* pfIn, f32* pfOut)
{
    for (u32 j = 0; j < 4; ++j)
        pfOut[j] = pfIn[0] * m.m[0][j] + pfIn[1] * m.m[1][j] + pfIn[2] * m.m[2][j] + pfIn[3] * m.m[3][j];
}

}  // namespace

// ---- the 4 x 4 inverse ----

void REN_fn_vInvertMatrixScalar(const MTH_st_Matrix* pstMatrix, MTH_st_Matrix* pstResult)
{
    const auto& m = pstMatrix->m;
    Minors k;
    k.s[0] = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    k.s[1] = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    k.s[2] = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    k.s[3] = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    k.s[4] = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    k.s[5] = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    k.c[0] = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    k.c[1] = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    k.c[2] = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    k.c[3] = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    k.c[4] = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    k.c[5] = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    f32 fDivisor = 1.0f;
    // A singular matrix gives the identity, and the caller is not told.
    if (!Scale(Determinant(k), &fDivisor)) {
        MTH_fn_vSetIdentity(pstResult);
        return;
    }
    const f32* s = k.s;
    const f32* c = k.c;
    // Columns 0 and 1 use the minors of rows 2-3, columns 2 and 3 those of rows 0-1. For a
    // diagonal of 2, 4, 1, 1 the determinant is 8 and the first entry is 4 / 8 = 0.5. Everything
    // is computed before the result is written, so input and output may be the same matrix.
    const f32 a[4][4] = {
        {m[1][1] * c[5] - m[1][2] * c[4] + m[1][3] * c[3], -(m[0][1] * c[5] - m[0][2] * c[4] + m[0][3] * c[3]),
         m[3][1] * s[5] - m[3][2] * s[4] + m[3][3] * s[3], -(m[2][1] * s[5] - m[2][2] * s[4] + m[2][3] * s[3])},
        {-(m[1][0] * c[5] - m[1][2] * c[2] + m[1][3] * c[1]), m[0][0] * c[5] - m[0][2] * c[2] + m[0][3] * c[1],
         -(m[3][0] * s[5] - m[3][2] * s[2] + m[3][3] * s[1]), m[2][0] * s[5] - m[2][2] * s[2] + m[2][3] * s[1]},
        {m[1][0] * c[4] - m[1][1] * c[2] + m[1][3] * c[0], -(m[0][0] * c[4] - m[0][1] * c[2] + m[0][3] * c[0]),
         m[3][0] * s[4] - m[3][1] * s[2] + m[3][3] * s[0], -(m[2][0] * s[4] - m[2][1] * s[2] + m[2][3] * s[0])},
        {-(m[1][0] * c[3] - m[1][1] * c[1] + m[1][2] * c[0]), m[0][0] * c[3] - m[0][1] * c[1] + m[0][2] * c[0],
         -(m[3][0] * s[3] - m[3][1] * s[1] + m[3][2] * s[0]), m[2][0] * s[3] - m[2][1] * s[1] + m[2][2] * s[0]},
    };
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            pstResult->m[i][j] = a[i][j] / fDivisor;
}

// Loads all four rows before it stores anything, so the matrix may be inverted in place. The
// determinant and the singular case go through the same helpers as the scalar form.
void REN_fn_vInvertMatrix(const MTH_st_Matrix* pstMatrix, MTH_st_Matrix* pstResult)
{
#if REN_HAVE_SSE
    const __m128 r0 = _mm_loadu_ps(pstMatrix->m[0]);
    const __m128 r1 = _mm_loadu_ps(pstMatrix->m[1]);
    const __m128 r2 = _mm_loadu_ps(pstMatrix->m[2]);
    const __m128 r3 = _mm_loadu_ps(pstMatrix->m[3]);
    // s0-s3 = (m00 m00 m00 m01)(m11 m12 m13 m12) - (m10 m10 m10 m11)(m01 m02 m03 m02); s4, s5 and the
    // c terms likewise, four at a time.
    const __m128 vS03 = _mm_sub_ps(
        _mm_mul_ps(_mm_shuffle_ps(r0, r0, _MM_SHUFFLE(1, 0, 0, 0)), _mm_shuffle_ps(r1, r1, _MM_SHUFFLE(2, 3, 2, 1))),
        _mm_mul_ps(_mm_shuffle_ps(r1, r1, _MM_SHUFFLE(1, 0, 0, 0)), _mm_shuffle_ps(r0, r0, _MM_SHUFFLE(2, 3, 2, 1))));
    // Lanes 0 and 1 are s4 and s5. The upper two only repeat s5, and the copy of six floats into
    // the minors leaves them behind.
    const __m128 vS45 = _mm_sub_ps(
        _mm_mul_ps(_mm_shuffle_ps(r0, r0, _MM_SHUFFLE(2, 2, 2, 1)), _mm_shuffle_ps(r1, r1, _MM_SHUFFLE(3, 3, 3, 3))),
        _mm_mul_ps(_mm_shuffle_ps(r1, r1, _MM_SHUFFLE(2, 2, 2, 1)), _mm_shuffle_ps(r0, r0, _MM_SHUFFLE(3, 3, 3, 3))));
    const __m128 vC03 = _mm_sub_ps(
        _mm_mul_ps(_mm_shuffle_ps(r2, r2, _MM_SHUFFLE(1, 0, 0, 0)), _mm_shuffle_ps(r3, r3, _MM_SHUFFLE(2, 3, 2, 1))),
        _mm_mul_ps(_mm_shuffle_ps(r3, r3, _MM_SHUFFLE(1, 0, 0, 0)), _mm_shuffle_ps(r2, r2, _MM_SHUFFLE(2, 3, 2, 1))));
    const __m128 vC45 = _mm_sub_ps(
        _mm_mul_ps(_mm_shuffle_ps(r2, r2, _MM_SHUFFLE(2, 2, 2, 1)), _mm_shuffle_ps(r3, r3, _MM_SHUFFLE(3, 3, 3, 3))),
        _mm_mul_ps(_mm_shuffle_ps(r3, r3, _MM_SHUFFLE(2, 2, 2, 1)), _mm_shuffle_ps(r2, r2, _MM_SHUFFLE(3, 3, 3, 3))));
    alignas(16) f32 afS[8], afC[8];
    _mm_store_ps(afS, vS03);
    _mm_store_ps(afS + 4, vS45);
    _mm_store_ps(afC, vC03);
    _mm_store_ps(afC + 4, vC45);
    Minors k;
    std::memcpy(k.s, afS, sizeof k.s);
    std::memcpy(k.c, afC, sizeof k.c);
    f32 fDivisor = 1.0f;
    if (!Scale(Determinant(k), &fDivisor)) {
        MTH_fn_vSetIdentity(pstResult);
        return;
    }
    // Columns of the matrix in the order (row 1, row 0, row 3, row 2).
    const __m128 vT01lo = _mm_unpacklo_ps(r1, r0);  // m10 m00 m11 m01
    const __m128 vT01hi = _mm_unpackhi_ps(r1, r0);  // m12 m02 m13 m03
    const __m128 vT23lo = _mm_unpacklo_ps(r3, r2);  // m30 m20 m31 m21
    const __m128 vT23hi = _mm_unpackhi_ps(r3, r2);  // m32 m22 m33 m23
    const __m128 vP0 = _mm_movelh_ps(vT01lo, vT23lo);
    const __m128 vP1 = _mm_movehl_ps(vT23lo, vT01lo);
    const __m128 vP2 = _mm_movelh_ps(vT01hi, vT23hi);
    const __m128 vP3 = _mm_movehl_ps(vT23hi, vT01hi);
    // Result columns 0 and 1 need the rows 2-3 minors and columns 2 and 3 the rows 0-1 minors,
    // which matches the row order of the column vectors above.
    auto Pair = [&](u32 i) { return _mm_setr_ps(k.c[i], k.c[i], k.s[i], k.s[i]); };
    const __m128 vV0 = Pair(0), vV1 = Pair(1), vV2 = Pair(2), vV3 = Pair(3), vV4 = Pair(4), vV5 = Pair(5);
    // Cofactor signs alternate like a chessboard: this pattern serves result rows 0 and 2, the
    // next one rows 1 and 3.
    const __m128 vEven = _mm_setr_ps(1.0f, -1.0f, 1.0f, -1.0f);
    const __m128 vOdd = _mm_setr_ps(-1.0f, 1.0f, -1.0f, 1.0f);
    const __m128 vDivisor = _mm_set1_ps(fDivisor);
    // Computes one result row as a * va - b * vb + c * vc, then applies the signs and the divisor.
    // The three operands must come in the order of the scalar table, because the middle one is
    // subtracted.
    auto Row = [&](__m128 a, __m128 va, __m128 b, __m128 vb, __m128 c, __m128 vc, __m128 vSign) {
        const __m128 v = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(a, va), _mm_mul_ps(b, vb)), _mm_mul_ps(c, vc));
        return _mm_div_ps(_mm_mul_ps(v, vSign), vDivisor);
    };
    _mm_storeu_ps(pstResult->m[0], Row(vP1, vV5, vP2, vV4, vP3, vV3, vEven));
    _mm_storeu_ps(pstResult->m[1], Row(vP0, vV5, vP2, vV2, vP3, vV1, vOdd));
    _mm_storeu_ps(pstResult->m[2], Row(vP0, vV4, vP1, vV2, vP3, vV0, vEven));
    _mm_storeu_ps(pstResult->m[3], Row(vP0, vV3, vP1, vV1, vP2, vV0, vOdd));
#else
    REN_fn_vInvertMatrixScalar(pstMatrix, pstResult);
#endif
}

// ---- box tests ----

s32 REN_fn_lTestBoxAgainstPlanesScalar(const f32* pfMin, const f32* pfMax, const REN_st_Plane* pstPlanes)
{
    // Starts as wholly inside and takes the planes in pairs, leaving at the first pair that
    // rejects. A box near a frustum edge can lie outside and still return 2, since no single plane
    // has all of it on the wrong side.
    s32 lResult = 1;
    for (u32 i = 0; i < 6 && lResult; i += 2)
        lResult = TestPairScalar(pfMin, pfMax, pstPlanes[i].m_af, pstPlanes[i + 1].m_af, lResult);
    return lResult;
}

s32 REN_fn_lTestBoxAgainstPlanes(const f32* pfMin, const f32* pfMax, const REN_st_Plane* pstPlanes)
{
#if REN_HAVE_SSE
    // Unaligned loads, so the arrays need four floats but no special alignment.
    const __m128 vMin = _mm_loadu_ps(pfMin);
    const __m128 vMax = _mm_loadu_ps(pfMax);
    s32 lResult = 1;
    for (u32 i = 0; i < 6 && lResult; i += 2)
        lResult = TestPairSse(vMin, vMax, pstPlanes[i].m_af, pstPlanes[i + 1].m_af, lResult);
    return lResult;
#else
    return REN_fn_lTestBoxAgainstPlanesScalar(pfMin, pfMax, pstPlanes);
#endif
}

// Reads the first two planes at the pointer it is given and returns the same 0, 1 or 2 as the full
// test.
s32 REN_fn_lTestBoxAgainstTwoPlanes(const REN_st_Plane* pstPlanes, const f32* pfMin, const f32* pfMax)
{
#if REN_HAVE_SSE
    return TestPairSse(_mm_loadu_ps(pfMin), _mm_loadu_ps(pfMax), pstPlanes[0].m_af, pstPlanes[1].m_af, 1);
#else
    return TestPairScalar(pfMin, pfMax, pstPlanes[0].m_af, pstPlanes[1].m_af, 1);
#endif
}

s32 REN_fn_lTestBoundsAgainstPlanes(const GEO_st_Box* pstBox, const REN_st_Plane* pstPlanes)
{
    alignas(16) f32 afMin[4], afMax[4];
    WidenBox(pstBox, afMin, afMax);
    return REN_fn_lTestBoxAgainstPlanes(afMin, afMax, pstPlanes);
}

// Unlike the other tests this one leaves its findings on the visual: a bit for each plane that has
// the box wholly inside, the index of the rejecting plane, and the culled flag. Without a visual
// or a box it returns 0 and records nothing.
s32 REN_fn_lTestNodeInFrustum(GAO_st_Visual* pstVisual, const REN_st_Plane* pstPlanes)
{
    if (!pstVisual || !pstVisual->m_pstBox)
        return 0;
    f32 afMin[4], afMax[4];
    WidenBox(pstVisual->m_pstBox, afMin, afMax);
    // Only the bits in GAO_C_uwDisplayKeptBits survive from the previous test; the rest are built
    // afresh below.
    u16 uwWord = static_cast<u16>(pstVisual->m_uwDisplayFlags & GAO_C_uwDisplayKeptBits);
    for (u32 i = 0; i < 6; ++i) {
        f32 fMax, fMin;
        PlaneDistances(afMin, afMax, pstPlanes[i].m_af, &fMax, &fMin);
        if (!(fMax > 0.0f)) {
            uwWord = static_cast<u16>((uwWord & ~GAO_C_uwDisplayRejectPlaneMask) |
                                      (i << GAO_C_ulDisplayRejectPlaneShift) | GAO_C_uwDisplayCulled);
            pstVisual->m_uwDisplayFlags = uwWord;
            // How far the box lies beyond the rejecting plane, measured from its closest corner: a
            // maximum distance of -3 is stored as 3. A box that passes leaves the old value in
            // place.
            pstVisual->m_fCullOutsideDistance = std::fabs(fMax);
            return 0;
        }
        if (fMin >= 0.0f)
            uwWord = static_cast<u16>(uwWord | (1u << i));
    }
    uwWord = static_cast<u16>((uwWord & ~(GAO_C_uwDisplayRejectPlaneMask | GAO_C_uwDisplayCulled)) |
                              (GAO_C_uwDisplayNoRejectPlane << GAO_C_ulDisplayRejectPlaneShift));
    pstVisual->m_uwDisplayFlags = uwWord;
    // All six plane bits set means wholly inside; a missing bit means that plane cuts the box.
    return (uwWord & 0x3F) == 0x3F ? 1 : 2;
}

// Transforms just the box's minimum and maximum corners and compares the first with the lower clip
// limits and the second with the upper ones. Without a frustum, visual or box it returns true, so
// a missing input does not hide anything.
bool REN_fn_bTestBoxCornersInClip(const REN_st_Frustum* pstFrustum, const GAO_st_Visual* pstVisual)
{
    if (!pstFrustum || !pstVisual || !pstVisual->m_pstBox)
        return true;
    f32 afMin[4], afMax[4], afClipMin[4], afClipMax[4];
    WidenBox(pstVisual->m_pstBox, afMin, afMax);
    TransformPoint(pstFrustum->m_mViewProjection, afMin, afClipMin);
    TransformPoint(pstFrustum->m_mViewProjection, afMax, afClipMax);
    for (u32 j = 0; j < 3; ++j) {
        // The perspective divide brings x and y to -1..1 and depth to 0..1 for points in view, the
        // ranges tested below.
        afClipMin[j] /= afClipMin[3];
        afClipMax[j] /= afClipMax[3];
    }
    return !(afClipMin[2] < 0.0f || afClipMax[0] > 1.0f || afClipMax[1] > 1.0f || afClipMin[0] < -1.0f ||
             afClipMin[1] < -1.0f || afClipMax[2] > 1.0f);
}

// ---- the frustum record ----

REN_st_Frustum* REN_fn_pstCreateFrustum()
{
    auto* pst = static_cast<REN_st_Frustum*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_Frustum)));
    if (!pst)
        return nullptr;
    // Zeroed planes give every finite box a distance of 0, so the tests reject it until
    // REN_fn_vSetFrustumMatrix has run. The null camera makes that call skip the local centre.
    std::memset(static_cast<void*>(pst), 0, sizeof *pst);
    constexpr s32 kOrder[6] = {3, 4, 5, 0, 1, 2};
    std::memcpy(pst->m_alTestOrder, kOrder, sizeof kOrder);
    MTH_fn_vSetIdentity(&pst->m_mViewProjection);
    return pst;
}

void REN_fn_vFreeFrustum(REN_st_Frustum* pstFrustum)
{
    ENG_fn_vAlignedFree16(pstFrustum);
}

REN_st_Frustum* REN_fn_vSetPlaneVertexCodes(REN_st_Frustum* pstFrustum)
{
    for (u32 i = 0; i < 6; ++i) {
        const f32* pf = pstFrustum->m_astPlane[i].m_af;
        // Packs three 3-bit indices, x lowest. A component at or above zero selects 3, 4 or 5, a
        // negative one 0, 1 or 2, the same choice of side as for the farthest corner. Normal (0.6,
        // -0.8, 0) gives 3 + (1 << 3) + (5 << 6) = 331.
        pstFrustum->m_auwVertexCode[i] = static_cast<u16>((pf[0] >= 0.0f ? 3 : 0) | (pf[1] >= 0.0f ? 4 : 1) << 3 |
                                                          (pf[2] >= 0.0f ? 5 : 2) << 6);
    }
    return pstFrustum;
}

void REN_fn_vSetFrustumMatrix(const MTH_st_Matrix* pstMatrix, REN_st_Frustum* pstFrustum)
{
    pstFrustum->m_mViewProjection = *pstMatrix;
    MTH_st_Matrix stInverse;
    // A singular matrix yields the identity here, and the corners are then those of the clip box
    // itself.
    REN_fn_vInvertMatrix(pstMatrix, &stInverse);
    // Corner k: x = +1 with bit 0, y = +1 with bit 1, z = 1 with bit 2.
    MTH_st_Vector3 astCorner[8];
    MTH_st_Vector3 stCentre = {0.0f, 0.0f, 0.0f};
    for (u32 k = 0; k < 8; ++k) {
        const f32 afClip[4] = {(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : 0.0f, 1.0f};
        f32 af[4];
        TransformPoint(stInverse, afClip, af);
        // An inverted perspective matrix leaves w different from 1, so the divide is needed to
        // reach the world position.
        astCorner[k] = {af[0] / af[3], af[1] / af[3], af[2] / af[3]};
        stCentre.x += astCorner[k].x;
        stCentre.y += astCorner[k].y;
        stCentre.z += astCorner[k].z;
    }
    pstFrustum->m_vCentre = {stCentre.x * 0.125f, stCentre.y * 0.125f, stCentre.z * 0.125f};
    if (const MTH_st_Matrix* pm = pstFrustum->m_pmCamera) {
        const MTH_st_Vector3& c = pstFrustum->m_vCentre;
        // Dot products with the camera's three axis rows. The camera's position is not subtracted,
        // so this is the world centre turned into the camera's axes, not an offset from the
        // camera.
        pstFrustum->m_vCentreLocal = {c.x * pm->m[0][0] + c.y * pm->m[0][1] + c.z * pm->m[0][2],
                                      c.x * pm->m[1][0] + c.y * pm->m[1][1] + c.z * pm->m[1][2],
                                      c.x * pm->m[2][0] + c.y * pm->m[2][1] + c.z * pm->m[2][2]};
    }
    // Three corners of each face, ordered so that (b - a) x (c - a) leaves the
    // clip-space box: x = +1, x = -1, y = +1, y = -1, z = 0, z = 1.
    constexpr u8 kFaces[6][3] = {{1, 3, 5}, {0, 4, 2}, {2, 6, 3}, {0, 1, 4}, {0, 2, 1}, {4, 5, 6}};
    // The tests need normals that point inward. A matrix that mirrors space, such as a
    // right-handed view taken to Direct3D clip space, turns the outward clip order into inward
    // world normals. One that does not mirror gives the opposite sign.
    for (u32 i = 0; i < 6; ++i) {
        const MTH_st_Vector3& a = astCorner[kFaces[i][0]];
        const MTH_st_Vector3& b = astCorner[kFaces[i][1]];
        const MTH_st_Vector3& c = astCorner[kFaces[i][2]];
        const MTH_st_Vector3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z};
        const MTH_st_Vector3 e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
        MTH_st_Vector3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const f32 fLengthSq = n.x * n.x + n.y * n.y + n.z * n.z;
        // Unit normals make the plane distances true world lengths. A face collapsed to a line or
        // point keeps a zero normal instead of dividing by zero.
        const f32 fScale = fLengthSq > 0.0f ? std::sqrt(1.0f / fLengthSq) : 0.0f;
        n = {n.x * fScale, n.y * fScale, n.z * fScale};
        f32* pf = pstFrustum->m_astPlane[i].m_af;
        pf[0] = n.x;
        pf[1] = n.y;
        pf[2] = n.z;
        // Chosen so that points on the face measure 0. With normal (1, 0, 0) and a corner at x = 4
        // the offset is -4, and a point at x = 6 measures 2.
        pf[3] = -(n.x * a.x + n.y * a.y + n.z * a.z);
    }
    // The codes depend on the signs of the normals, so they are rebuilt after the planes are
    // written.
    REN_fn_vSetPlaneVertexCodes(pstFrustum);
}
