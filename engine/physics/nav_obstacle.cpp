/*
 * Turns a zone's shape, a bare float array read according to the zone's type, into a four-corner
 * footprint polygon. The builder first clears the polygon and sets default heights, then lays one
 * ring through SetRing, which also gives the corners their normals. An oriented box goes one step
 * further: its ring is laid around the origin and then placed by the matrix stored behind the half
 * sizes. The extent query reads the same floats, so both must agree on their layout.
 */
#include "engine/physics/nav_obstacle.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/mth_matrix.h"
#include "engine/physics/nav_graph.h"
#include "engine/world/col_zone_record.h"

namespace {

using V = MTH_st_Vector3;

constexpr f32 kBottom = -0.5f;
constexpr f32 kLeastTop = 0.1f;

// Corner order: (-x, -y), (-x, +y), (+x, +y), (+x, -y); each corner's normal
// points away from the box diagonally.
constexpr f32 kCornerSigns[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};

bool SetRing(NAV_st_NavPolygon* p, const V (&corners)[4])
{
    if (!NAV_fn_bAppendRing(p, corners, 4))
        return false;
    // The factor brings the diagonals to length 1. Indices 0 to 3 belong to this ring because the
    // caller cleared the polygon first.
    const f32 k = 1.0f / std::sqrt(2.0f);
    V* n = ENG_fn_pArrayData<V>(&p->m_stNormals);
    u16* marks = ENG_fn_pArrayData<u16>(&p->m_stMarks);
    for (u32 i = 0; i < 4; ++i) {
        n[i] = V{kCornerSigns[i][0] * k, kCornerSigns[i][1] * k, 0.0f};
        marks[i] = 0;
    }
    return true;
}

}  // namespace

bool NAV_fn_bBuildShapePolygon(NAV_st_NavPolygon* pPolygon, const COL_st_Zone* pZone)
{
    NAV_fn_vClearPolygon(pPolygon);
    pPolygon->m_fMinHeight = kBottom;
    pPolygon->m_fMaxHeight = kLeastTop;
    const f32* f = pZone->m_stShape.m_af;
    if (pZone->m_ucShapeType == COL_C_ucZoneBoxMinMax) {
        const V corners[4] = {{f[0], f[1], f[2]}, {f[0], f[4], f[2]}, {f[3], f[4], f[2]}, {f[3], f[1], f[2]}};
        pPolygon->m_fMaxHeight = std::max(f[5], kLeastTop);
        return SetRing(pPolygon, corners);
    }
    if (pZone->m_ucShapeType == COL_C_ucZoneOrientedBox) {
        V corners[4];
        for (u32 i = 0; i < 4; ++i)
            corners[i] = V{kCornerSigns[i][0] * f[0], kCornerSigns[i][1] * f[1], -f[2]};
        if (!SetRing(pPolygon, corners))
            return false;
        MTH_st_Matrix m;
        std::copy(f + 3, f + 19, &m.m[0][0]);
        NAV_fn_vTransformPolygon(&m, pPolygon);
        V* v = ENG_fn_pArrayData<V>(&pPolygon->m_stPoints);
        V* n = ENG_fn_pArrayData<V>(&pPolygon->m_stNormals);
        f32 top = kLeastTop;
        for (u32 i = 0; i < 4; ++i) {
            top = std::max(top, v[i].z);
            // A tilted box would otherwise leave its normals pointing out of the plane.
            n[i].z = 0.0f;
        }
        pPolygon->m_fMaxHeight = top;
        NAV_fn_vComputeRingCircles(pPolygon);
        return true;
    }
    return true;
}

f32 NAV_fn_fGetZoneExtent(const COL_st_Zone* pZone)
{
    const f32* f = pZone->m_stShape.m_af;
    if (pZone->m_ucShapeType == COL_C_ucZoneBoxMinMax)
        return std::max({f[3] - f[0], f[4] - f[1], f[5] - f[2]});
    if (pZone->m_ucShapeType == COL_C_ucZoneOrientedBox)
        return std::max({f[0], f[1], f[2]});
    return 0.0f;
}
