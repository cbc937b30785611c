#pragma once
// The sure-crossing test of a polygon made ready once for many segments
// (NAV_fn_bSegmentSurelyCrosses in nav_graph.h answers one): the region scan
// of a path search asks it for every corner of the graph, so its usual case,
// one ring and a first edge that decides, stays inline.
#include <cmath>

#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct NAV_st_NavPolygon;

// Margins of the test: 16 float roundings of the squared magnitude, and far
// above what rounding loses in products that underflow.
constexpr f32 NAV_C_fSurelyRelative = 1e-6f;
constexpr f32 NAV_C_fSurelyAbsolute = 1e-35f;

// m_bWholeRings tells whether the polygon's ring lengths add up to its
// vertex count (the crossing tests see no polygon where they do not).
struct NAV_st_SureCrossing {
    const MTH_st_Vector3* m_pstVertices;
    const u16* m_puwRingLengths;
    u32 m_ulRings;  // the rings looked at; 0 decides nothing
    bool m_bWholeRings;
};
void NAV_fn_vPrepareSureCrossing(NAV_st_SureCrossing* pOut, const NAV_st_NavPolygon* pPolygon);

// Whether the segment surely crosses the edge from vertex k of the ring of
// ulCount vertices at pRing to the next one.
inline bool NAV_fn_bSurelyCrossesEdge(const MTH_st_Vector3* pRing, u32 ulCount, u32 k, const MTH_st_Vector3* pFrom,
                                      const MTH_st_Vector3* pTo)
{
    const MTH_st_Vector3& s = *pFrom;
    const f32 rx = pTo->x - s.x, ry = pTo->y - s.y;
    const f32 ar = std::fabs(rx) + std::fabs(ry);
    const MTH_st_Vector3& a = pRing[k];
    const MTH_st_Vector3& b = pRing[k + 1 == ulCount ? 0 : k + 1];
    // The test's quantities: the segment meets the edge where
    // 0 <= en <= den and 0 <= tn < den once den is made positive.
    const f32 qx = b.x - a.x, qy = b.y - a.y, dx = a.x - s.x, dy = a.y - s.y;
    f32 den = rx * qy - ry * qx, tn = dx * qy - dy * qx, en = dx * ry - dy * rx;
    if (den < 0.0f)
        den = -den, tn = -tn, en = -en;
    // Each is within 5 float roundings of its exact value scaled by the
    // square of the summed magnitudes, in the test's arithmetic as in this
    // one: a margin well above both decides as the test does. A sum too large
    // squares to infinity and decides nothing.
    const f32 m = ar + std::fabs(qx) + std::fabs(qy) + std::fabs(dx) + std::fabs(dy);
    const f32 slack = NAV_C_fSurelyRelative * m * m + NAV_C_fSurelyAbsolute;
    return den > slack && en > slack && den - en > 2.0f * slack && tn > slack && den - tn > 2.0f * slack;
}

// Every edge of the rings looked at; pulEdge, when given, names the edge (by
// its first vertex) to try first and receives the one that decided. With
// bHintTried the named edge is known not to decide and is not tried again.
bool NAV_fn_bSurelyCrossesAnyEdge(const NAV_st_SureCrossing* pPolygon, const MTH_st_Vector3* pFrom,
                                  const MTH_st_Vector3* pTo, u32* pulEdge, bool bHintTried = false);

// The test of the prepared polygon, answering as NAV_fn_bSegmentSurelyCrosses.
inline bool NAV_fn_bSurelyCrossesPrepared(const NAV_st_SureCrossing* pPolygon, const MTH_st_Vector3* pFrom,
                                          const MTH_st_Vector3* pTo, u32* pulEdge = nullptr)
{
    const bool tried = pPolygon->m_ulRings == 1 && pulEdge && *pulEdge < pPolygon->m_puwRingLengths[0];
    if (tried && NAV_fn_bSurelyCrossesEdge(pPolygon->m_pstVertices, pPolygon->m_puwRingLengths[0], *pulEdge, pFrom, pTo))
        return true;
    return NAV_fn_bSurelyCrossesAnyEdge(pPolygon, pFrom, pTo, pulEdge, tried);
}
