/*
 * Computes bounds, centres and local frames of zones from their current shape block. The
 * single-matrix bounds functions all go through Bounds, which switches on the shape kind; a plain
 * position is first made into an identity matrix with that translation. Matrices keep their axes
 * in rows 0 to 2 and their translation in row 3. An unknown kind or a null output writes nothing,
 * so callers who need to notice that must prepare the output themselves.
 */
#include "engine/world/col_zone_shapes.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/mth_matrix.h"
#include "engine/world/col_zone_record.h"

namespace {

MTH_st_Vector3 Point(const f32* pf)
{
    return MTH_st_Vector3{pf[0], pf[1], pf[2]};
}

MTH_st_Vector3 Moved(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return MTH_st_Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}

MTH_st_Vector3 Placed(const MTH_st_Matrix* pstMatrix, const MTH_st_Vector3& p)
{
    MTH_st_Vector3 r;
    MTH_fn_vTransformPoint(pstMatrix, &p, &r);
    return r;
}

// The box of two points, grown by a radius.
GEO_st_Box Around(const MTH_st_Vector3& a, const MTH_st_Vector3& b, f32 fRadius)
{
    return GEO_st_Box{{std::min(a.x, b.x) - fRadius, std::min(a.y, b.y) - fRadius, std::min(a.z, b.z) - fRadius},
                      {std::max(a.x, b.x) + fRadius, std::max(a.y, b.y) + fRadius, std::max(a.z, b.z) + fRadius}};
}

// Axis-aligned bounds of an oriented box: half extents along the rows of its
// matrix, centred on its translation.
GEO_st_Box OrientedBounds(const MTH_st_Vector3& stHalf, const MTH_st_Matrix& m)
{
    const f32 h[3] = {stHalf.x, stHalf.y, stHalf.z};
    f32 e[3];
    // Each world axis gathers the share of every half extent that points along it; the absolute
    // values pick the farthest corner. Half extents 2, 1, 1 turned 45 degrees about z give 0.707 *
    // 2 + 0.707 * 1, about 2.12, along x and along y.
    for (int j = 0; j < 3; ++j)
        e[j] = std::fabs(m.m[0][j]) * h[0] + std::fabs(m.m[1][j]) * h[1] + std::fabs(m.m[2][j]) * h[2];
    const MTH_st_Vector3 c{m.m[3][0], m.m[3][1], m.m[3][2]};
    return GEO_st_Box{{c.x - e[0], c.y - e[1], c.z - e[2]}, {c.x + e[0], c.y + e[1], c.z + e[2]}};
}

// The matrix follows the three half extents, so row r, column c is float 3 + 4r + c and the
// translation is floats 15 to 17.
MTH_st_Matrix StoredMatrix(const f32* pf)
{
    MTH_st_Matrix m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = pf[3 + r * 4 + c];
    return m;
}

// Bounds under a matrix (identity moved by a position for the plain form),
// radii times the scale.
void Bounds(const MTH_st_Matrix* pstMatrix, const COL_st_Zone* z, f32 fScale, GEO_st_Box* pstOut)
{
    if (!z || !pstOut)
        return;
    const f32* f = z->m_stShape.m_af;
    switch (z->m_ucShapeType) {
    case COL_C_ucZonePoint: {
        const MTH_st_Vector3 p = Placed(pstMatrix, Point(f));
        *pstOut = GEO_st_Box{p, p};
        return;
    }
    // Only the two stored corners are placed, and the result is the axis-aligned box around them.
    case COL_C_ucZoneBoxCorners: *pstOut = Around(Placed(pstMatrix, Point(f)), Placed(pstMatrix, Point(f + 3)), 0); return;
    case COL_C_ucZoneBoxMinMax: {
        // The whole box turns, not only its two corners.
        const MTH_st_Vector3 stHalf{std::fabs(f[3] - f[0]) * 0.5f, std::fabs(f[4] - f[1]) * 0.5f,
                                    std::fabs(f[5] - f[2]) * 0.5f};
        // Keeps the turning rows of the matrix but replaces its translation with the placed
        // centre, because OrientedBounds takes the centre from row 3. A box from (2, 0, 0) to (4,
        // 2, 2) has half extents 1, 1, 1 and centre (3, 1, 1); moved by 10 along x it spans x 12
        // to 14.
        MTH_st_Matrix m = *pstMatrix;
        const MTH_st_Vector3 c = Placed(pstMatrix, MTH_st_Vector3{(f[0] + f[3]) * 0.5f, (f[1] + f[4]) * 0.5f,
                                                                  (f[2] + f[5]) * 0.5f});
        m.m[3][0] = c.x;
        m.m[3][1] = c.y;
        m.m[3][2] = c.z;
        *pstOut = OrientedBounds(stHalf, m);
        return;
    }
    case COL_C_ucZoneSphere: {
        // The matrix moves the centre alone. Any stretch it contains does not reach the radius,
        // which grows by the separate scale.
        const MTH_st_Vector3 c = Placed(pstMatrix, Point(f));
        *pstOut = Around(c, c, f[3] * fScale);
        return;
    }
    case COL_C_ucZoneOrientedBox: {
        MTH_st_Matrix m;
        const MTH_st_Matrix stStored = StoredMatrix(f);
        // The stored matrix applies first, then the placement. The half extents ignore the scale
        // argument, but a stretch in either matrix counts through the rows of the product.
        MTH_fn_vMulAffine(&stStored, pstMatrix, &m);
        *pstOut = OrientedBounds(Point(f), m);
        return;
    }
    case COL_C_ucZoneCapsule:
        *pstOut = Around(Placed(pstMatrix, Point(f)), Placed(pstMatrix, Point(f + 3)), f[6] * fScale);
        return;
    default: return;
    }
}

}  // namespace

void COL_fn_vZoneBoundsAt(const COL_st_Zone* pstZone, const MTH_st_Vector3* pstPosition, GEO_st_Box* pstOut)
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    // No position means the shape's bounds where it is stored.
    if (pstPosition) {
        m.m[3][0] = pstPosition->x;
        m.m[3][1] = pstPosition->y;
        m.m[3][2] = pstPosition->z;
    }
    Bounds(&m, pstZone, 1.0f, pstOut);
}

void COL_fn_vZoneBoundsTransformed(const MTH_st_Matrix* pstMatrix, const COL_st_Zone* pstZone, GEO_st_Box* pstOut)
{
    if (pstMatrix)
        Bounds(pstMatrix, pstZone, 1.0f, pstOut);
}

void COL_fn_vZoneBoundsScaled(const MTH_st_Matrix* pstMatrix, const COL_st_Zone* pstZone, f32 fScale,
                              GEO_st_Box* pstOut)
{
    if (pstMatrix)
        Bounds(pstMatrix, pstZone, fScale, pstOut);
}

void COL_fn_vZoneBoundsTwoMatrices(const MTH_st_Matrix* pstMatrix2, const MTH_st_Matrix* pstMatrix1,
                                   const COL_st_Zone* z, f32 fScale, GEO_st_Box* pstOut)
{
    // Both matrices are required; a caller with one bone uses the scaled form instead. Note the
    // order of the parameters: matrix 2 comes first.
    if (!z || !pstOut || !pstMatrix1 || !pstMatrix2)
        return;
    const f32* f = z->m_stShape.m_af;
    // Just these two kinds have separate end points to hang on separate bones. A capsule with ends
    // at the origin, radius 1 and scale 2, on bones at x 0 and x 10, spans x -2 to 12.
    if (z->m_ucShapeType == COL_C_ucZoneBoxCorners)
        *pstOut = Around(Placed(pstMatrix1, Point(f)), Placed(pstMatrix2, Point(f + 3)), 0);
    else if (z->m_ucShapeType == COL_C_ucZoneCapsule)
        *pstOut = Around(Placed(pstMatrix1, Point(f)), Placed(pstMatrix2, Point(f + 3)), f[6] * fScale);
}

void COL_fn_vGetZoneCentre(const COL_st_Zone* z, MTH_st_Vector3* pstOut)
{
    if (!z || !pstOut)
        return;
    const f32* f = z->m_stShape.m_af;
    switch (z->m_ucShapeType) {
    case COL_C_ucZonePoint:
    case COL_C_ucZoneSphere: *pstOut = Point(f); return;
    // Skips the 3 half extents and the 12 floats of rows 0 to 2, which leaves the translation row.
    case COL_C_ucZoneOrientedBox: *pstOut = Point(f + 3 + 12); return;
    case COL_C_ucZoneBoxCorners:
    case COL_C_ucZoneBoxMinMax:
    case COL_C_ucZoneCapsule: {
        // The midpoint of the two stored points; for a capsule the radius is the same at both ends
        // and does not shift it.
        const MTH_st_Vector3 s = Moved(Point(f), Point(f + 3));
        *pstOut = MTH_st_Vector3{s.x * 0.5f, s.y * 0.5f, s.z * 0.5f};
        return;
    }
    default: return;
    }
}

void COL_fn_vGetZoneLocalMatrix(const COL_st_Zone* z, MTH_st_Matrix* pstOut)
{
    if (!pstOut)
        return;
    // Written first so that a null zone, a zone without a shape and a capsule of no length all
    // leave a valid frame.
    MTH_fn_vSetIdentity(pstOut);
    if (!z)
        return;
    const f32* f = z->m_stShape.m_af;
    // Returns at once, as the stored matrix already carries its own translation.
    if (z->m_ucShapeType == COL_C_ucZoneOrientedBox) {
        *pstOut = StoredMatrix(f);
        return;
    }
    if (z->m_ucShapeType == COL_C_ucZoneCapsule) {
        // The axis runs from the first end to the second, so swapping the ends reverses it.
        const MTH_st_Vector3 stAxis{f[3] - f[0], f[4] - f[1], f[5] - f[2]};
        const f32 fLength = std::sqrt(stAxis.x * stAxis.x + stAxis.y * stAxis.y + stAxis.z * stAxis.z);
        // An axis along the usual up vector would give no basis with it.
        const bool bAlongUp =
            fLength > 0 && std::fabs(stAxis.x) <= 1e-6f * fLength && std::fabs(stAxis.z) <= 1e-6f * fLength;
        // Ends (0, 0, 0) and (0, 2, 0) give axis (0, 2, 0) and length 2; x and z are within 2e-6,
        // so (1, 0, 0) is used. The tolerance follows the length, so the size of the capsule does
        // not matter.
        const MTH_st_Vector3 stUp = bAlongUp ? MTH_st_Vector3{1, 0, 0} : MTH_st_Vector3{0, 1, 0};
        // Two equal ends have no direction, and the identity's rows stay.
        if (fLength > 0)
            MTH_fn_vBuildBasisFromAxes(pstOut, &stUp, &stAxis);
    }
    // Relies on the shape kinds being numbered 0 to 5 with the capsule last. The centre goes in
    // after the basis is built, so the translation row is right whatever the basis step left
    // there.
    if (z->m_ucShapeType <= COL_C_ucZoneCapsule) {
        MTH_st_Vector3 c{0, 0, 0};
        COL_fn_vGetZoneCentre(z, &c);
        pstOut->m[3][0] = c.x;
        pstOut->m[3][1] = c.y;
        pstOut->m[3][2] = c.z;
    }
}
