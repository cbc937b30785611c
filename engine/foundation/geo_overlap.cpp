// Overlap and containment tests between bounding volumes.
#include "engine/foundation/geo_overlap.h"

#include <cmath>

#include "engine/foundation/geo_distance.h"
#include "engine/foundation/geo_vecops.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/foundation/mth_vector.h"

namespace {

using namespace GEO_Detail;
// Reduces overlap questions to a few shared rules: one shape is moved into the other's frame, or
// both are projected on common axes, and a separating-axis, sphere-against-box or squared-distance
// comparison decides. Matrices hold their axes in rows 0 to 2 and the translation in row 3; many
// tests take these rows as unit length and do not check it. The containment tests that return a
// face or part code pair with the normal functions that accept it. The last triangle tests
// classify the triangle first and send a collapsed one to a point or segment test. No state is
// kept between calls.
inline float At(const V& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

inline V Center(const GEO_st_Box& b) { return Mul(Add(b.m_stMin, b.m_stMax), 0.5f); }
inline V HalfSize(const GEO_st_Box& b) { return Mul(Sub(b.m_stMax, b.m_stMin), 0.5f); }

// Only widens the box, so the caller must start from an empty one; starting from a zeroed box
// would keep the origin inside the bounds.
inline void Grow(GEO_st_Box* pBox, const V& p)
{
    pBox->m_stMin = V{std::fmin(pBox->m_stMin.x, p.x), std::fmin(pBox->m_stMin.y, p.y), std::fmin(pBox->m_stMin.z, p.z)};
    pBox->m_stMax = V{std::fmax(pBox->m_stMax.x, p.x), std::fmax(pBox->m_stMax.y, p.y), std::fmax(pBox->m_stMax.z, p.z)};
}

// Separating-axis test of two boxes with half sizes a and b, rotation
// R(i, j) = A_i·B_j and the centre offset T in A's frame: A's three axes, B's
// three axes and the nine cross products.
bool BoxesSeparated(const float a[3], const float b[3], const float R[3][3], const float T[3])
{
    float absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) absR[i][j] = std::fabs(R[i][j]);
    // On A's axis i, A reaches a[i] and B reaches the sum of its half sizes weighted by |R|. With
    // a[0] = 1 and B a unit-half-size cube turned 45 degrees about z, rb is 0.707 + 0.707 = 1.414,
    // so a gap of 2.5 separates and 2.4 does not. The comparison is strict, so touching boxes are
    // not separated.
    for (int i = 0; i < 3; ++i) {
        const float rb = b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2];
        if (std::fabs(T[i]) > a[i] + rb) return true;
    }
    // The same test on B's axes: T is projected on B_j through column j of R, and now A's half
    // sizes are the weighted ones.
    for (int j = 0; j < 3; ++j) {
        const float ra = a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j];
        if (std::fabs(T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j]) > ra + b[j]) return true;
    }
    // Axis A_i x B_j, written out in A's frame, has no component along A_i, so only the other two
    // half sizes of each box count. For exactly parallel edges the product is zero and the test
    // reads 0 > 0, which cannot separate anything.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = a[i1] * absR[i2][j] + a[i2] * absR[i1][j];
            const float rb = b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
            if (std::fabs(T[i2] * R[i1][j] - T[i1] * R[i2][j]) > ra + rb) return true;
        }
    }
    return false;
}

// Box centred at the origin with half sizes h.
inline GEO_st_Box CenteredBox(const V& h) { return GEO_st_Box{Mul(h, -1.0f), h}; }

// The face code of the smallest margin (ties: x before y before z); the sign
// follows the local coordinate.
s32 FaceOfSmallestMargin(const float m[3], const float l[3])
{
    int axis;
    if (m[1] >= m[0] && m[0] <= m[2]) {
        axis = 0;
    } else if (m[1] < m[0] && m[1] <= m[2]) {
        axis = 1;
    } else {
        axis = 2;
    }
    // Codes run in pairs per axis, positive side first: axis 1 with a negative coordinate gives 5
    // + 2 + 1 = 8, the -y face. A coordinate of exactly zero counts as the positive side.
    return GEO_C_lFacePosX + 2 * axis + (l[axis] >= 0.0f ? 0 : 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Box records and bounds.

bool GEO_fn_bIsBoxValid(const GEO_st_Box* pBox)
{
    const float v[6] = {pBox->m_stMin.x, pBox->m_stMin.y, pBox->m_stMin.z, pBox->m_stMax.x, pBox->m_stMax.y, pBox->m_stMax.z};
    // Finiteness needs its own check because infinite bounds in the right order would pass the
    // comparisons below.
    for (float x : v)
        if (!MTH_fn_bIsFinite(x)) return false;
    return v[0] <= v[3] && v[1] <= v[4] && v[2] <= v[5];
}

void GEO_fn_vOrderBoxCorners(GEO_st_Box* pResult, const GEO_st_Box* pBox)
{
    // Copied first so that pResult may be the same record as pBox; otherwise the new minimum would
    // be read back while computing the maximum.
    const GEO_st_Box b = *pBox;
    pResult->m_stMin = V{std::fmin(b.m_stMin.x, b.m_stMax.x), std::fmin(b.m_stMin.y, b.m_stMax.y), std::fmin(b.m_stMin.z, b.m_stMax.z)};
    pResult->m_stMax = V{std::fmax(b.m_stMin.x, b.m_stMax.x), std::fmax(b.m_stMin.y, b.m_stMax.y), std::fmax(b.m_stMin.z, b.m_stMax.z)};
}

// The bounds of the two end spheres already enclose the body between them, so the ends are all
// that is looked at.
void GEO_fn_vCapsuleBounds(GEO_st_Box* pResult, const GEO_st_Capsule* pCapsule)
{
    const V& a = pCapsule->m_stP0;
    const V& b = pCapsule->m_stP1;
    const float r = pCapsule->m_fRadius;
    pResult->m_stMin = V{std::fmin(a.x, b.x) - r, std::fmin(a.y, b.y) - r, std::fmin(a.z, b.z) - r};
    pResult->m_stMax = V{std::fmax(a.x, b.x) + r, std::fmax(a.y, b.y) + r, std::fmax(a.z, b.z) + r};
}

void GEO_fn_vBoxToOrientedBox(const GEO_st_Box* pBox, GEO_st_OrientedBox* pResult)
{
    MTH_fn_vSetIdentity(&pResult->m_stMatrix);
    const V c = Center(*pBox);
    MTH_fn_vSetRow(&pResult->m_stMatrix, 3, &c);
    pResult->m_stSize = Sub(pBox->m_stMax, pBox->m_stMin);
}

void GEO_fn_vOrientedBoxBounds(GEO_st_Box* pResult, const GEO_st_OrientedBox* pBox)
{
    const float(*m)[4] = pBox->m_stMatrix.m;
    const float h[3] = {pBox->m_stSize.x * 0.5f, pBox->m_stSize.y * 0.5f, pBox->m_stSize.z * 0.5f};
    float r[3];
    // The absolute axis components in a column, weighted by the half sizes, give the reach along
    // that world axis. A box of half size 1 turned 45 degrees about z reaches 0.707 + 0.707 =
    // 1.414 along x.
    for (int j = 0; j < 3; ++j)
        r[j] = std::fabs(m[0][j]) * h[0] + std::fabs(m[1][j]) * h[1] + std::fabs(m[2][j]) * h[2];
    pResult->m_stMin = V{m[3][0] - r[0], m[3][1] - r[1], m[3][2] - r[2]};
    pResult->m_stMax = V{m[3][0] + r[0], m[3][1] + r[1], m[3][2] + r[2]};
}

void MTH_fn_vTransformAABox(const MTH_st_Matrix* pMatrix, const GEO_st_Box* pBox, GEO_st_Box* pResult)
{
    const float(*m)[4] = pMatrix->m;
    const float mn[3] = {pBox->m_stMin.x, pBox->m_stMin.y, pBox->m_stMin.z};
    const float mx[3] = {pBox->m_stMax.x, pBox->m_stMax.y, pBox->m_stMax.z};
    float lo[3] = {m[3][0], m[3][1], m[3][2]};
    float hi[3] = {m[3][0], m[3][1], m[3][2]};
    // Each output coordinate is a sum of independent terms, one per input axis, so taking the
    // smaller and larger of each term gives the extremes over all eight corners without visiting
    // them. For an entry of -2 and a range of 1 to 3 the terms are -2 and -6: lo gains -6 and hi
    // gains -2. The input was copied above, so pResult may be pBox.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const float a = m[i][j] * mn[i], b = m[i][j] * mx[i];
            lo[j] += std::fmin(a, b);
            hi[j] += std::fmax(a, b);
        }
    pResult->m_stMin = V{lo[0], lo[1], lo[2]};
    pResult->m_stMax = V{hi[0], hi[1], hi[2]};
}

void GEO_fn_vTransformBox(const MTH_st_Matrix* pMatrix, const GEO_st_Box* pBox, GEO_st_Box* pResult, float s)
{
    // The scale is applied to the half size alone, so the box grows or shrinks about its own
    // centre and the centre still lands where the unscaled box's would.
    const V c = Center(*pBox), h = Mul(HalfSize(*pBox), s);
    V tc;
    MTH_fn_vTransformPoint(pMatrix, &c, &tc);
    const V ax = Mul(MTH_fn_stGetRow(pMatrix, 0), h.x), ay = Mul(MTH_fn_stGetRow(pMatrix, 1), h.y),
            az = Mul(MTH_fn_stGetRow(pMatrix, 2), h.z);
    GEO_st_Box r = GEO_fn_stEmptyBox();
    // The three low bits of k pick the sign along each axis: k = 5 is +x, -y, +z. The result is
    // gathered in a local and stored last, so pResult may be pBox.
    for (int k = 0; k < 8; ++k) {
        const V corner = Add(tc, Add(Mul(ax, (k & 1) ? 1.0f : -1.0f), Add(Mul(ay, (k & 2) ? 1.0f : -1.0f), Mul(az, (k & 4) ? 1.0f : -1.0f))));
        Grow(&r, corner);
    }
    *pResult = r;
}

void GEO_fn_vTransformedBoxBounds(const GEO_st_BoxFrame* pFrame, GEO_st_Box* pResult)
{
    const V& e = pFrame->m_stExtents;
    GEO_st_Box r = GEO_fn_stEmptyBox();
    // Corners are built from the full extents on both sides of the frame's origin, so the box is
    // twice the extents wide. Callers holding edge lengths must halve them first.
    for (int k = 0; k < 8; ++k) {
        const V corner{(k & 1) ? e.x : -e.x, (k & 2) ? e.y : -e.y, (k & 4) ? e.z : -e.z};
        V p;
        MTH_fn_vTransformPoint(&pFrame->m_stMatrix, &corner, &p);
        Grow(&r, p);
    }
    *pResult = r;
}

void GEO_fn_vTransformOrientedBox(GEO_st_BoxFrame* pResult, const GEO_st_BoxFrame* pSource, float s,
                                  const MTH_st_Matrix* pMatrix)
{
    // The source is copied so that a frame can be transformed in place. The scale touches the
    // extents only, not the matrix or its translation.
    const GEO_st_BoxFrame src = *pSource;
    pResult->m_stExtents = Mul(src.m_stExtents, s);
    MTH_fn_vMulAffine(&src.m_stMatrix, pMatrix, &pResult->m_stMatrix);
}

float GEO_fn_fBoxPlaneMax(const GEO_st_Box* pBox, const float* pPlane)
{
    float r = pPlane[3];
    const float mn[3] = {pBox->m_stMin.x, pBox->m_stMin.y, pBox->m_stMin.z};
    const float mx[3] = {pBox->m_stMax.x, pBox->m_stMax.y, pBox->m_stMax.z};
    // The corner giving the largest value can be picked axis by axis, since each axis adds its own
    // term. For plane (1, 0, 0, -2) and x from 0 to 1 the result is -2 + 1 = -1; a negative result
    // means the whole box lies on the negative side.
    for (int i = 0; i < 3; ++i) r += std::fmax(pPlane[i] * mn[i], pPlane[i] * mx[i]);
    return r;
}

// ---------------------------------------------------------------------------
// Containment and surface normals.

bool GEO_fn_bPointInOrientedBox(const V* pPoint, const GEO_st_OrientedBox* pBox)
{
    const V d = Sub(*pPoint, MTH_fn_stGetRow(&pBox->m_stMatrix, 3));
    for (int i = 0; i < 3; ++i) {
        // Dividing by the edge length maps the box to -0.5 to 0.5 on each axis. This relies on
        // unit-length rows.
        const float f = Dot(d, MTH_fn_stGetRow(&pBox->m_stMatrix, i)) / At(pBox->m_stSize, i);
        // Written as a negated range test so that NaN is rejected too. With a zero size the
        // quotient is infinite or NaN, so a flat box contains no point.
        if (!(f >= -0.5f && f <= 0.5f)) return false;
    }
    return true;
}

bool MTH_fn_bPointInOrientedBox(const GEO_st_BoxFrame* pFrame, const V* pPoint)
{
    const V d = Sub(*pPoint, MTH_fn_stGetRow(&pFrame->m_stMatrix, 3));
    for (int i = 0; i < 3; ++i) {
        const float l = Dot(d, MTH_fn_stGetRow(&pFrame->m_stMatrix, i));
        // Halved here because these extents are edge lengths, unlike in
        // GEO_fn_lPointInBoxFrameFace, which takes the same record's extents as half sizes.
        // Swapping the two functions changes the box by a factor of two.
        const float h = At(pFrame->m_stExtents, i) * 0.5f;
        if (!(l > -h && l < h)) return false;
    }
    return true;
}

// For a box from (0, 0, 0) to (10, 2, 2) and the point (5, 1.5, 1) the margins are 5, 0.5 and 1,
// so y wins; the point is above the centre in y, giving code 7. A point on a face is inside with a
// margin of zero.
s32 GEO_fn_lPointInBoxFace(const GEO_st_Box* pBox, const V* pPoint)
{
    const float p[3] = {pPoint->x, pPoint->y, pPoint->z};
    const float mn[3] = {pBox->m_stMin.x, pBox->m_stMin.y, pBox->m_stMin.z};
    const float mx[3] = {pBox->m_stMax.x, pBox->m_stMax.y, pBox->m_stMax.z};
    float margin[3], local[3];
    for (int i = 0; i < 3; ++i) {
        if (!(p[i] >= mn[i] && p[i] <= mx[i])) return 0;
        const float c = (mn[i] + mx[i]) * 0.5f;
        local[i] = p[i] - c;
        // The nearest face is the one with the least room left between the
        // point and it, not the axis on which the point is nearest the centre.
        margin[i] = (mx[i] - mn[i]) * 0.5f - std::fabs(local[i]);
    }
    return FaceOfSmallestMargin(margin, local);
}

void GEO_fn_vBoxFaceNormal(V* pResult, s32 lFace)
{
    *pResult = V{0.0f, 0.0f, 0.0f};
    // Codes outside the face range, including the 0 for a point outside, leave the normal zero.
    if (lFace < GEO_C_lFacePosX || lFace > GEO_C_lFaceNegZ) return;
    // Undoes the pairing of FaceOfSmallestMargin: code 8 is offset 3, so the axis is 3 / 2 = 1 and
    // the odd offset makes it negative, giving (0, -1, 0).
    const int axis = (lFace - GEO_C_lFacePosX) / 2;
    const float sign = ((lFace - GEO_C_lFacePosX) & 1) ? -1.0f : 1.0f;
    *MTH_fn_pComponent(pResult, axis) = sign;
}

s32 GEO_fn_lPointInBoxFrameFace(const V* pPoint, const GEO_st_BoxFrame* pFrame)
{
    const V d = Sub(*pPoint, MTH_fn_stGetRow(&pFrame->m_stMatrix, 3));
    float margin[3], local[3];
    for (int i = 0; i < 3; ++i) {
        local[i] = Dot(d, MTH_fn_stGetRow(&pFrame->m_stMatrix, i));
        // The absolute value lets extents with a negative component describe the same box; the
        // margin below would otherwise be negative.
        const float e = std::fabs(At(pFrame->m_stExtents, i));
        if (!(std::fabs(local[i]) <= e)) return 0;
        margin[i] = e - std::fabs(local[i]);
    }
    return FaceOfSmallestMargin(margin, local);
}

// Takes the code from GEO_fn_lPointInBoxFrameFace and answers in world space. The matrix row is
// returned as it stands, so the normal is of unit length only if the row is.
void GEO_fn_vBoxFrameFaceNormal(V* pResult, const GEO_st_BoxFrame* pFrame, s32 lFace)
{
    *pResult = V{0.0f, 0.0f, 0.0f};
    if (lFace < GEO_C_lFacePosX || lFace > GEO_C_lFaceNegZ) return;
    const int axis = (lFace - GEO_C_lFacePosX) / 2;
    const float sign = ((lFace - GEO_C_lFacePosX) & 1) ? -1.0f : 1.0f;
    *pResult = Mul(MTH_fn_stGetRow(&pFrame->m_stMatrix, axis), sign);
}

s32 GEO_fn_lPointInCapsule(const GEO_st_Capsule* pCapsule, const V* pPoint)
{
    const V d = Sub(pCapsule->m_stP1, pCapsule->m_stP0), w = Sub(*pPoint, pCapsule->m_stP0);
    const float r2 = pCapsule->m_fRadius * pCapsule->m_fRadius;
    const float g = Dot(w, d), dd = Dot(d, d), ww = Dot(w, w);
    // The squared distance to the axis is ww - g * g / dd; both sides are multiplied by dd to
    // avoid the division. With d = (2, 0, 0), w = (1, 3, 0) and r = 3 the test reads 4 * 9 >= 4 *
    // 10 - 4, that is 36 >= 36, so a point on the surface is inside.
    if (g >= 0.0f && g <= dd && dd * r2 >= dd * ww - g * g) return GEO_C_lCapsuleBody;
    // The body is tested first, so a point within both the body and a cap is reported as body, and
    // one within both caps as the first cap. GEO_fn_vCapsuleNormal depends on this choice.
    if (ww <= r2) return GEO_C_lCapsuleStartCap;
    if (MTH_fn_fSqrDistance(pPoint, &pCapsule->m_stP1) <= r2) return GEO_C_lCapsuleEndCap;
    return 0;
}

void GEO_fn_vCapsuleNormal(const GEO_st_Capsule* pCapsule, const V* pPoint, s32 lPart, V* pResult)
{
    V n{0.0f, 0.0f, 0.0f};
    if (lPart == GEO_C_lCapsuleStartCap) {
        n = Sub(*pPoint, pCapsule->m_stP0);
    } else if (lPart == GEO_C_lCapsuleEndCap) {
        n = Sub(*pPoint, pCapsule->m_stP1);
    } else if (lPart == GEO_C_lCapsuleBody) {
        const V d = Sub(pCapsule->m_stP1, pCapsule->m_stP0), w = Sub(*pPoint, pCapsule->m_stP0);
        // The part of w perpendicular to the axis, times dd, which the normalisation removes
        // again. For d = (2, 0, 0) and w = (1, 3, 0) it is (4, 12, 0) - (4, 0, 0) = (0, 12, 0),
        // giving the normal (0, 1, 0).
        n = Sub(Mul(w, Dot(d, d)), Mul(d, Dot(w, d)));
    }
    // A point on the axis or at a cap's centre has no normal: it stays zero
    // instead of dividing by zero.
    MTH_fn_fNormalizeGetLength(&n);
    *pResult = n;
}

// ---------------------------------------------------------------------------
// Pairwise overlap.

bool GEO_fn_bBoxesOverlap(const GEO_st_Box* a, const GEO_st_Box* b)
{
    // Boxes overlap when on each axis the centres are no further apart than the half sizes
    // together; equality counts, so shared faces overlap.
    const V ca = Center(*a), cb = Center(*b), ha = HalfSize(*a), hb = HalfSize(*b);
    return std::fabs(ca.x - cb.x) <= ha.x + hb.x && std::fabs(ca.y - cb.y) <= ha.y + hb.y &&
           std::fabs(ca.z - cb.z) <= ha.z + hb.z;
}

// Leaves z out, so boxes at quite different heights overlap when their footprints do.
bool GEO_fn_bBoxesOverlapXY(const GEO_st_Box* a, const GEO_st_Box* b)
{
    const V ca = Center(*a), cb = Center(*b), ha = HalfSize(*a), hb = HalfSize(*b);
    return std::fabs(ca.x - cb.x) <= ha.x + hb.x && std::fabs(ca.y - cb.y) <= ha.y + hb.y;
}

bool GEO_fn_bSpheresOverlap(const GEO_st_Sphere* a, const GEO_st_Sphere* b)
{
    const float r = a->m_fRadius + b->m_fRadius;
    return MTH_fn_fSqrDistance(&b->m_stCenter, &a->m_stCenter) <= r * r;
}

namespace {
// Sums the squared distance from the centre to the nearest point of the box; an axis on which the
// centre lies within the bounds adds nothing. For a box from -1 to 1 on all axes, centre (4, 5, 0)
// and radius 5 it is 9 + 16 = 25, which just touches. A centre inside gives 0 and overlaps even
// with radius 0.
bool SphereBoxRule(const GEO_st_Box& box, const V& c, float r)
{
    float sq = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float p = At(c, i), mn = At(box.m_stMin, i), mx = At(box.m_stMax, i);
        if (p < mn) {
            sq += (mn - p) * (mn - p);
        } else if (p > mx) {
            sq += (p - mx) * (p - mx);
        }
    }
    return sq <= r * r;
}
}  // namespace

bool GEO_fn_bSphereBoxOverlap(const GEO_st_Box* pBox, const GEO_st_Sphere* pSphere)
{
    return SphereBoxRule(*pBox, pSphere->m_stCenter, pSphere->m_fRadius);
}

bool GEO_fn_bSphereOrientedBoxOverlap(const MTH_st_Matrix* pMatrix, const GEO_st_Box* pBox, const GEO_st_Sphere* pSphere)
{
    MTH_st_Matrix inv;
    // Only the centre goes through the inverse. The distance is then measured in the box's local
    // units against the unchanged radius, so a matrix that scales by 2 turns a world gap of 4 into
    // 2.
    MTH_fn_vInvert3x3(&inv, pMatrix);
    V local;
    MTH_fn_vTransformPoint(&inv, &pSphere->m_stCenter, &local);
    return SphereBoxRule(*pBox, local, pSphere->m_fRadius);
}

bool GEO_fn_bCapsuleSphereOverlap(const GEO_st_Capsule* pCapsule, const GEO_st_Sphere* pSphere)
{
    // A sphere against a capsule is the sphere's centre against a capsule fattened by the sphere's
    // radius, so the distance to the axis segment is enough.
    const float r = pCapsule->m_fRadius + pSphere->m_fRadius;
    return GEO_fn_fPointSegmentDistanceSq(&pCapsule->m_stP0, &pCapsule->m_stP1, &pSphere->m_stCenter) <= r * r;
}

bool GEO_fn_bCapsulesOverlap(const GEO_st_Capsule* a, const GEO_st_Capsule* b)
{
    const float r = a->m_fRadius + b->m_fRadius;
    return GEO_fn_fSegmentSegmentDistanceSq(&a->m_stP1, &a->m_stP0, &b->m_stP0, &b->m_stP1) <= r * r;
}

bool GEO_fn_bCapsuleBoxOverlap(const GEO_st_Capsule* pCapsule, const GEO_st_Box* pBox)
{
    const V dir = Sub(pCapsule->m_stP1, pCapsule->m_stP0);
    float t;
    // Measures the infinite line through the axis first; t is the place of the nearest point, 0 at
    // P0 and 1 at P1.
    float sq = GEO_fn_fLineBoxDistanceSq(pBox, &pCapsule->m_stP0, &dir, &t, nullptr);
    // The distance to a box, being convex along a line, does not fall when moving away from its
    // minimum. If that minimum lies before P0 or beyond P1, the nearest point of the segment is
    // therefore that end, and the end's own distance replaces the line's.
    if (t < 0.0f) {
        sq = GEO_fn_fPointBoxDistanceSqBasis(pBox, &pCapsule->m_stP0);
    } else if (t > 1.0f) {
        sq = GEO_fn_fPointBoxDistanceSqBasis(pBox, &pCapsule->m_stP1);
    }
    return sq <= pCapsule->m_fRadius * pCapsule->m_fRadius;
}

bool GEO_fn_bCapsuleBoxFrameOverlap(const GEO_st_BoxFrame* pFrame, const GEO_st_Capsule* pCapsule)
{
    MTH_st_Matrix inv;
    // This inverse fits only a rotation with a translation. Such a matrix keeps distances, which
    // is why the radius can be carried over unchanged.
    MTH_fn_pInvertOrthoMatrix(&pFrame->m_stMatrix, &inv);
    GEO_st_Capsule local;
    MTH_fn_vTransformPoint(&inv, &pCapsule->m_stP0, &local.m_stP0);
    MTH_fn_vTransformPoint(&inv, &pCapsule->m_stP1, &local.m_stP1);
    local.m_fRadius = pCapsule->m_fRadius;
    const GEO_st_Box box = CenteredBox(Mul(pFrame->m_stExtents, 0.5f));
    return GEO_fn_bCapsuleBoxOverlap(&local, &box);
}

bool GEO_fn_bBoxOverlapsOrientedBox(const GEO_st_Box* pBox, const GEO_st_OrientedBox* pOriented)
{
    const V ca = Center(*pBox), ha = HalfSize(*pBox);
    const float(*m)[4] = pOriented->m_stMatrix.m;
    const float a[3] = {ha.x, ha.y, ha.z};
    const float b[3] = {pOriented->m_stSize.x * 0.5f, pOriented->m_stSize.y * 0.5f, pOriented->m_stSize.z * 0.5f};
    float R[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[i][j] = m[j][i];  // A's axes are the world axes
    // The first box is aligned with the world, so the world offset between the centres is already
    // in its frame and needs no projection.
    const float T[3] = {m[3][0] - ca.x, m[3][1] - ca.y, m[3][2] - ca.z};
    return !BoxesSeparated(a, b, R, T);
}

bool GEO_fn_bOrientedBoxesOverlap(const GEO_st_OrientedBox* a, const GEO_st_OrientedBox* b)
{
    MTH_st_Matrix inv;
    MTH_fn_pInvertOrthoMatrix(&a->m_stMatrix, &inv);
    GEO_st_OrientedBox moved;
    // Places b by its own matrix and then by the inverse of a's, which expresses b in a's frame.
    // There a is an axis-aligned box about the origin, and the box against oriented box test
    // finishes the work.
    MTH_fn_vMulAffine(&b->m_stMatrix, &inv, &moved.m_stMatrix);
    moved.m_stSize = b->m_stSize;
    const GEO_st_Box box = CenteredBox(Mul(a->m_stSize, 0.5f));
    return GEO_fn_bBoxOverlapsOrientedBox(&box, &moved);
}

bool GEO_fn_bTransformedBoxesOverlap(const MTH_st_Matrix* pMatrixA, const GEO_st_Box* pBoxA, const GEO_st_Box* pBoxB,
                                     const MTH_st_Matrix* pMatrixB)
{
    const V la = Center(*pBoxA), lb = Center(*pBoxB), ha = HalfSize(*pBoxA), hb = HalfSize(*pBoxB);
    V ca, cb;
    // The boxes need not be centred on their local origins, so the centres are transformed in
    // full; using the matrix translations alone would shift any off-centre box.
    MTH_fn_vTransformPoint(pMatrixA, &la, &ca);
    MTH_fn_vTransformPoint(pMatrixB, &lb, &cb);
    const V d = Sub(cb, ca);
    const float a[3] = {ha.x, ha.y, ha.z}, b[3] = {hb.x, hb.y, hb.z};
    float R[3][3], T[3];
    for (int i = 0; i < 3; ++i) {
        const V ai = MTH_fn_stGetRow(pMatrixA, i);
        T[i] = Dot(d, ai);
        for (int j = 0; j < 3; ++j) {
            const V bj = MTH_fn_stGetRow(pMatrixB, j);
            // Projecting on the rows of both matrices gives the offset and rotation BoxesSeparated
            // expects. The half sizes are used unscaled, so rows that are not of unit length would
            // upset the comparison.
            R[i][j] = Dot(ai, bj);
        }
    }
    return !BoxesSeparated(a, b, R, T);
}

bool GEO_fn_bPlaneBoxOverlap(const V* p, const V* n, const GEO_st_Box* pBox)
{
    const V h = HalfSize(*pBox);
    V cMin, cMax;
    // Picks the corner furthest against the normal and the one furthest along it; the plane cuts
    // the box when they are not strictly on the same side. With half sizes 1, n = (0, 0, 1) and p
    // at z = 2 the values are -3 and -1, so there is no overlap. Only the signs matter, so n need
    // not be of unit length.
    for (int i = 0; i < 3; ++i) {
        const float hi = At(h, i);
        *MTH_fn_pComponent(&cMin, i) = At(*n, i) > 0.0f ? -hi : hi;
        *MTH_fn_pComponent(&cMax, i) = At(*n, i) > 0.0f ? hi : -hi;
    }
    return Dot(*n, Sub(cMin, *p)) <= 0.0f && Dot(*n, Sub(cMax, *p)) >= 0.0f;
}

bool GEO_fn_bTriangleBoxFrameOverlap(const V* t0, const V* t1, const V* t2, const GEO_st_BoxFrame* pFrame)
{
    MTH_st_Matrix inv;
    // In the frame's space the box is centred at the origin, so its projection on an axis L is
    // simply -rad to rad in the tests below.
    MTH_fn_pInvertOrthoMatrix(&pFrame->m_stMatrix, &inv);
    V v[3];
    MTH_fn_vTransformPoint(&inv, t0, &v[0]);
    MTH_fn_vTransformPoint(&inv, t1, &v[1]);
    MTH_fn_vTransformPoint(&inv, t2, &v[2]);
    const V h = Mul(pFrame->m_stExtents, 0.5f);
    const V f[3] = {Sub(v[1], v[0]), Sub(v[2], v[1]), Sub(v[0], v[2])};

    // The nine axes edge x box axis.
    for (const V& e : f) {
        // The cross products of the x, y and z axes with the edge, written out with their zeros.
        // An edge parallel to a box axis gives a zero L, for which the interval and rad are all 0
        // and nothing is rejected.
        const V axes[3] = {{0.0f, -e.z, e.y}, {e.z, 0.0f, -e.x}, {-e.y, e.x, 0.0f}};
        for (const V& L : axes) {
            const float p0 = Dot(L, v[0]), p1 = Dot(L, v[1]), p2 = Dot(L, v[2]);
            const float lo = std::fmin(p0, std::fmin(p1, p2)), hi = std::fmax(p0, std::fmax(p1, p2));
            const float rad = h.x * std::fabs(L.x) + h.y * std::fabs(L.y) + h.z * std::fabs(L.z);
            if (lo > rad || hi < -rad) return false;
        }
    }
    // The three box axes.
    for (int i = 0; i < 3; ++i) {
        const float a = At(v[0], i), b = At(v[1], i), c = At(v[2], i);
        const float hi = At(h, i);
        if (std::fmin(a, std::fmin(b, c)) > hi || std::fmax(a, std::fmax(b, c)) < -hi) return false;
    }
    // The triangle's plane.
    const V n = Cross(f[0], f[1]);
    const GEO_st_Box box = CenteredBox(h);
    return GEO_fn_bPlaneBoxOverlap(&v[0], &n, &box);
}

bool GEO_fn_bTriangleSphereOverlap(const V* pCenter, const V* t0, const V* t1, float radius, const V* t2, const V* n)
{
    const V& c = *pCenter;
    for (int i = 0; i < 3; ++i) {
        const float a = At(*t0, i), b = At(*t1, i), d = At(*t2, i), ci = At(c, i);
        // A cheap rejection by the bounds of the triangle and the sphere, before any cross product
        // is taken.
        if (std::fmin(a, std::fmin(b, d)) > ci + radius || std::fmax(a, std::fmax(b, d)) < ci - radius) return false;
    }
    // Signed distance from the centre to the plane along n, which is right only for a unit normal.
    // With n = (0, 0, 1), the plane at z = 2 and the centre at z = 5, h is -3 and q lands at z =
    // 2.
    const float h = Dot(*n, Sub(*t1, c));
    if (std::fabs(h) > radius) return false;
    const V q = Add(c, Mul(*n, h));
    // Strictly inside: the same strict sign on all three edges. Either winding
    // about n is accepted, so that a sphere through the middle of a triangle
    // listed clockwise is not missed.
    const float s0 = Dot(*n, Cross(Sub(*t0, *t1), Sub(q, *t1)));
    const float s1 = Dot(*n, Cross(Sub(*t2, *t0), Sub(q, *t0)));
    const float s2 = Dot(*n, Cross(Sub(*t1, *t2), Sub(q, *t2)));
    if ((s0 > 0.0f && s1 > 0.0f && s2 > 0.0f) || (s0 < 0.0f && s1 < 0.0f && s2 < 0.0f)) return true;
    // Near an edge or a vertex.
    const float r2 = radius * radius;
    // Also settles the case where q falls exactly on an edge and a sign above is zero, and the
    // case of a zero normal, for which all three signs are zero.
    return GEO_fn_fPointSegmentDistanceSq(t0, t1, &c) <= r2 || GEO_fn_fPointSegmentDistanceSq(t1, t2, &c) <= r2 ||
           GEO_fn_fPointSegmentDistanceSq(t2, t0, &c) <= r2;
}

bool GEO_fn_bTriangleCapsuleOverlap(const GEO_st_Capsule* pCapsule, const V* t0, const V* t1, const V* t2)
{
    return GEO_fn_fSegmentTriangleDistanceSq(pCapsule, t0, t1, t2) < pCapsule->m_fRadius * pCapsule->m_fRadius;
}

// ---------------------------------------------------------------------------
// Triangles that may be degenerate.

s32 GEO_fn_lClassifyTriangle(const V* a, const V* b, const V* c, V* pFirst, V* pSecond)
{
    const V e1 = Sub(*a, *c), e2 = Sub(*b, *c);
    const V n = Cross(e1, e2);
    // The cross product's length is twice the area, so a proper triangle needs an area above
    // 0.005. The limit is absolute: a right triangle with legs of 0.05 gives 0.0025 squared, far
    // below it, and is handled as a segment. The outputs are not written when 3 is returned.
    if (Dot(n, n) > 1e-4f) return 3;
    // A negative product means a and b lie on opposite sides of c, so they are the ends. With c at
    // 0, a at -1 and b at 3 it is -3.
    if (Dot(e1, e2) < -1e-4f) {
        // c lies between a and b.
        *pFirst = *a;
        *pSecond = *b;
        return 2;
    }
    *pSecond = *c;
    // Otherwise c is taken as one end and the further of a and b as the other: with a at 1 and b
    // at 3 the segment runs from b to c. On a tie b is used.
    const float l1 = Dot(e1, e1), l2 = Dot(e2, e2);
    const float far = l2 >= l1 ? l2 : l1;
    *pFirst = l2 >= l1 ? *b : *a;
    // Below 1e-4 squared, both other corners are within 0.01 of c and the triangle counts as the
    // point c.
    return far < 1e-4f ? 1 : 2;
}

// The corners arrive in the order c, b, a. The normal is read only for a proper triangle, so a
// zero one does no harm in the collapsed cases.
bool GEO_fn_bSphereTriangleOverlapEx(const GEO_st_Sphere* pSphere, const V* c, const V* b, const V* a, const V* n)
{
    V first, second;
    const float r2 = pSphere->m_fRadius * pSphere->m_fRadius;
    switch (GEO_fn_lClassifyTriangle(a, b, c, &first, &second)) {
    case 1:
        return MTH_fn_fSqrDistance(&second, &pSphere->m_stCenter) <= r2;
    case 2:
        // A segment overlaps the ball when any of it is within the radius
        // (a surface crossing alone would miss a segment wholly inside).
        return GEO_fn_fPointSegmentDistanceSq(&first, &second, &pSphere->m_stCenter) <= r2;
    default:
        return GEO_fn_bTriangleSphereOverlap(&pSphere->m_stCenter, a, b, pSphere->m_fRadius, c, n);
    }
}

bool GEO_fn_bBoxFrameTriangleOverlap(const GEO_st_BoxFrame* pFrame, const V* c, const V* b, const V* a)
{
    V first, second;
    switch (GEO_fn_lClassifyTriangle(a, b, c, &first, &second)) {
    case 1:
        // This test is strict, so a triangle collapsed to a point on a face does not overlap,
        // whereas a proper triangle touching the face does.
        return MTH_fn_bPointInOrientedBox(pFrame, &second);
    case 2: {
        // The extents are edge lengths here, as in the point and triangle cases; the box is halved
        // so that all three cases agree on its size.
        const GEO_st_Box box = CenteredBox(Mul(pFrame->m_stExtents, 0.5f));
        return GEO_fn_bSegmentBoxFrameHit(&pFrame->m_stMatrix, &second, &first, &box);
    }
    default:
        return GEO_fn_bTriangleBoxFrameOverlap(a, b, c, pFrame);
    }
}

bool GEO_fn_bCapsuleTriangleOverlap(const GEO_st_Capsule* pCapsule, const V* c, const V* b, const V* a)
{
    V first, second;
    const float r2 = pCapsule->m_fRadius * pCapsule->m_fRadius;
    switch (GEO_fn_lClassifyTriangle(a, b, c, &first, &second)) {
    case 1:
        return GEO_fn_fPointSegmentDistanceSq(&pCapsule->m_stP0, &pCapsule->m_stP1, &second) <= r2;
    case 2:
        // Segment against capsule by their distance: the surface crossings of
        // the segment's line say nothing about a segment wholly inside.
        return GEO_fn_fSegmentSegmentDistanceSq(&pCapsule->m_stP1, &pCapsule->m_stP0, &first, &second) <= r2;
    default:
        // The strict test: a proper triangle exactly at the radius does not overlap, while the
        // point and segment cases above accept equality.
        return GEO_fn_bTriangleCapsuleOverlap(pCapsule, a, b, c);
    }
}

// Returns true when the callback stopped the walk and false when it ran to the end, which includes
// a mesh with no triangles.
bool GEO_fn_bForEachTriangle(void* pContext, const GEO_st_TriangleMesh* pMesh, GEO_tdpfnTriangleCallback pfnCallback)
{
    for (s32 i = 0; i < pMesh->m_lTriangleCount; ++i) {
        const u32 base = static_cast<u32>(i) * 3u;
        // Without an index list the vertices are read in consecutive threes: triangle 2 uses
        // vertices 6, 7 and 8. Indices are not checked against the vertex count.
        const V& t0 = pMesh->m_pVertices[pMesh->m_pIndices ? pMesh->m_pIndices[base] : base];
        const V& t1 = pMesh->m_pVertices[pMesh->m_pIndices ? pMesh->m_pIndices[base + 1] : base + 1];
        const V& t2 = pMesh->m_pVertices[pMesh->m_pIndices ? pMesh->m_pIndices[base + 2] : base + 2];
        // The direction follows the order t0, t1, t2, so reversing a triangle's winding flips its
        // normal.
        V n = Cross(Sub(t1, t0), Sub(t2, t0));
        if (MTH_fn_bIsNullVector(&n)) {
            n = V{0.0f, 0.0f, 0.0f};
        } else {
            MTH_fn_vNormalize(&n);
        }
        // The corners are passed as pointers into the mesh's own vertices, but the normal is a
        // local of this loop, so a callback that wants to keep it must copy it.
        if (pfnCallback(pContext, &t0, &t1, &t2, &n)) return true;
    }
    return false;
}
