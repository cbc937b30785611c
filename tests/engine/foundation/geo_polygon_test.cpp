#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/geo_polygon.h"

namespace {

using V = MTH_st_Vector3;

// A polygon set over rings given as vertex lists.
struct Rings {
    std::vector<V> vertices;
    std::vector<u16> counts;
    std::vector<GEO_st_RingFlag> flags;
    GEO_st_PolygonSet set{};

    explicit Rings(std::initializer_list<std::vector<V>> rings)
    {
        for (const auto& r : rings) {
            vertices.insert(vertices.end(), r.begin(), r.end());
            counts.push_back(static_cast<u16>(r.size()));
        }
        set.m_uwRingCount = static_cast<u16>(counts.size());
        set.m_pVertices = vertices.data();
        set.m_puwVertexCounts = counts.data();
    }
    void FlagRing(u32 ring, u32 kind)
    {
        flags.assign(counts.size(), GEO_st_RingFlag{0, 0});
        flags[ring].m_ulKind = kind;
        set.m_pRingFlags = flags.data();
        set.m_ulFirstFlaggedRing = 0;
    }
    const GEO_st_PolygonSet* operator->() const { return &set; }
    const GEO_st_PolygonSet* get() const { return &set; }
};

std::vector<V> Square(float x0, float y0, float x1, float y1, bool clockwise = false)
{
    if (clockwise) return {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
    return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

TEST(GeoPolygon, PointInRegion)
{
    const Rings loneHole{Square(0, 0, 2, 2, true)};
    const V onEdge{1, 0, 0}, atVertex{2, 2, 0}, inside{1, 1, 0};
    EXPECT_TRUE(GEO_fn_bPointInRegion(loneHole.get(), &onEdge));    // boundary of a clockwise ring
    EXPECT_TRUE(GEO_fn_bPointInRegion(loneHole.get(), &atVertex));
    EXPECT_FALSE(GEO_fn_bPointInRegion(loneHole.get(), &inside));   // no containing ring

    const Rings room{Square(0, 0, 10, 10), Square(4, 4, 6, 6, true)};
    struct Case { V p; bool in; };
    const Case cases[] = {
        {{1, 1, 0}, true},      // in the room
        {{5, 5, 0}, false},     // strictly inside the hole
        {{4, 5, 0}, true},      // on the hole's edge
        {{6, 6, 0}, true},      // at a hole vertex
        {{0, 5, 3}, true},      // on the room's edge (z ignored)
        {{11, 5, 0}, false},    // outside
        {{5, 4.5f, 0}, false},
        {{3, 4, 0}, true},      // level with the hole's bottom edge, beside it
    };
    for (const Case& c : cases) EXPECT_EQ(GEO_fn_bPointInRegion(room.get(), &c.p), c.in) << c.p.x << "," << c.p.y;

    GEO_st_PolygonSet none = *room.get();
    none.m_pVertices = nullptr;
    EXPECT_FALSE(GEO_fn_bPointInRegion(&none, &cases[0].p));
}

TEST(GeoPolygon, EvenOddCountsEachCrossingOnce)
{
    const Rings diamond{{{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}};
    const Rings room{Square(0, 0, 10, 10), Square(4, 4, 6, 6, true)};
    struct Case { const Rings* r; V p; bool in; };
    const Case cases[] = {
        {&diamond, {-0.5f, 0, 0}, true},  // the ray passes through the vertex (1, 0)
        {&diamond, {0.2f, 0.1f, 0}, true},
        {&diamond, {1.5f, 0, 0}, false},
        {&room, {1, 4, 0}, true},         // the ray runs along the hole's bottom edge
        {&room, {5, 5, 0}, false},
        {&room, {1, 5, 0}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(GEO_fn_bPointInPolygonsEvenOdd(c.r->get(), &c.p), c.in) << c.p.x << "," << c.p.y;
}

TEST(GeoPolygon, AreaAndPerimeter)
{
    const Rings ccw{Square(0, 0, 1, 1)}, cw{Square(0, 0, 1, 1, true)};
    EXPECT_FLOAT_EQ(GEO_fn_fPolygonSetArea(ccw.get()), 1.0f);
    EXPECT_FLOAT_EQ(GEO_fn_fPolygonSetArea(cw.get()), -1.0f);
    const Rings withLine{Square(0, 0, 2, 3), {{0, 0, 0}, {5, 5, 0}}};  // a 2-vertex ring adds nothing
    EXPECT_FLOAT_EQ(GEO_fn_fPolygonSetArea(withLine.get()), 6.0f);

    const Rings tri{{{0, 0, 0}, {3, 0, 0}, {3, 0, 4}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}};
    float lengths[3];
    EXPECT_FLOAT_EQ(GEO_fn_fRingPerimeter(0, tri.get(), 0, lengths), 12.0f);  // 3-D lengths
    EXPECT_FLOAT_EQ(lengths[0], 3.0f);
    EXPECT_FLOAT_EQ(lengths[1], 4.0f);
    EXPECT_FLOAT_EQ(lengths[2], 5.0f);  // the closing edge
    EXPECT_FLOAT_EQ(GEO_fn_fRingPerimeter(3, tri.get(), 1, nullptr), 2.0f + std::sqrt(2.0f));
}

TEST(GeoPolygon, NearestEdges)
{
    const Rings room{Square(0, 0, 10, 10), Square(4, 4, 6, 6, true)};
    const V p{3, 5, 0};
    EXPECT_FLOAT_EQ(GEO_fn_fPolygonSetEdgeDistance(room.get(), &p), 1.0f);  // the hole's left edge
    s32 result[4] = {-1, -1, -1, -1};
    EXPECT_FALSE(GEO_fn_bNearestEdgeWithin(room.get(), &p, result, 1.0f));  // exactly at the radius
    ASSERT_TRUE(GEO_fn_bNearestEdgeWithin(room.get(), &p, result, 1.01f));
    // Clockwise square (4,4) (4,6) (6,6) (6,4) starts at vertex 4: its edge x = 4 runs from 4 to 5.
    EXPECT_EQ(result[0], 4);
    EXPECT_EQ(result[1], 5);
    EXPECT_EQ(result[2], 1);
    EXPECT_EQ(result[3], 4);

    const Rings empty{};
    EXPECT_TRUE(std::isinf(GEO_fn_fPolygonSetEdgeDistance(empty.get(), &p)));

    GEO_st_EdgeHit hit{0, 0.5f, 99, 99};
    GEO_fn_vNearestPolygonEdge(room.get(), &p, &hit, 7);
    EXPECT_EQ(hit.m_ulFirstVertex, 99u);  // not nearer than the record
    hit.m_fDistanceSq = 4.0f;
    GEO_fn_vNearestPolygonEdge(room.get(), &p, &hit, 7);
    EXPECT_EQ(hit.m_ulValue, 7u);
    EXPECT_FLOAT_EQ(hit.m_fDistanceSq, 1.0f);
    EXPECT_EQ(hit.m_ulFirstVertex, 4u);

    // 3-D: a point above the hole's edge is farther in 3-D than in 2-D.
    const V above{3, 5, 2};
    GEO_st_EdgeHit hit3{0, 100.0f, 0, 0};
    EXPECT_EQ(GEO_fn_lNearestPolygonEdge3D(room.get(), &above, &hit3, 3), 1);
    EXPECT_FLOAT_EQ(hit3.m_fDistanceSq, 5.0f);
    EXPECT_EQ(GEO_fn_lNearestPolygonEdge3D(room.get(), &above, &hit3, 3), 0);  // not strictly nearer now
}

TEST(GeoPolygon, SegmentCrossings)
{
    Rings room{Square(0, 0, 10, 10), Square(4, 4, 6, 6, true)};
    V point;
    u32 first = 0, second = 0;
    const V s{1, 5, 0}, e{9, 5, 8};
    ASSERT_EQ(GEO_fn_lSegmentPolygonsHit(room.get(), &s, &e, &point, &first, &second), 1);
    EXPECT_FLOAT_EQ(point.x, 4.0f);
    EXPECT_FLOAT_EQ(point.z, 3.0f);  // z interpolated along the segment
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(second, 5u);
    EXPECT_TRUE(GEO_fn_bSegmentCrossesPolygons(room.get(), &s, &e));

    // Ending exactly on an edge is no crossing; starting on one is t = 0.
    const V toEdge{4, 5, 0}, fromEdge{4, 5, 0}, away{1, 5, 0};
    EXPECT_EQ(GEO_fn_lSegmentPolygonsHit(room.get(), &s, &toEdge, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(GEO_fn_lSegmentPolygonsHit(room.get(), &fromEdge, &away, &point, nullptr, nullptr), 1);
    EXPECT_FLOAT_EQ(point.x, 4.0f);

    // Excluding the edge that starts at vertex 4, and both edges at vertex 4.
    ASSERT_EQ(GEO_fn_lSegmentPolygonsHitEx(room.get(), &s, &e, 4, &point, &first, &second), 1);
    EXPECT_EQ(first, 6u);  // the hole's far edge x = 6
    const V corner{4, 4, 0}, out{2, 2, 0};
    EXPECT_EQ(GEO_fn_lSegmentPolygonsHitFromVertex(room.get(), &corner, &out, 4, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(GEO_fn_lSegmentPolygonsHit(room.get(), &corner, &out, nullptr, nullptr, nullptr), 1);

    // A ring flagged ignored is not crossed.
    room.FlagRing(1, GEO_C_ulRingIgnored);
    ASSERT_EQ(GEO_fn_lSegmentPolygonsHit(room.get(), &s, &e, &point, &first, nullptr), 0);
    const V far{12, 5, 0};
    ASSERT_EQ(GEO_fn_lSegmentPolygonsHit(room.get(), &s, &far, &point, &first, nullptr), 1);
    EXPECT_FLOAT_EQ(point.x, 10.0f);
}

TEST(GeoPolygon, SegmentsIntersect2D)
{
    const V a0{0, 0, 0}, a1{4, 0, 0};
    struct Case { V b1, b0; bool hit; float x; };
    const Case cases[] = {
        {{2, 1, 0}, {2, -1, 2}, true, 2},    // crossing
        {{5, 1, 0}, {5, -1, 0}, false, 0},   // beyond a1
        {{2, 1, 0}, {2, 0.5f, 0}, false, 0}, // both on one side
        {{2, 0, 0}, {2, -1, 0}, true, 2},    // b1 on A's line, b0 on its right
        {{2, 0, 0}, {2, 1, 0}, false, 0},    // b1 on A's line, b0 on its left
        {{1, 1, 0}, {3, 1, 0}, false, 0},    // parallel
    };
    for (const Case& c : cases) {
        V q{9, 9, 9};
        EXPECT_EQ(GEO_fn_bSegmentsIntersect2D(&a0, &c.b0, &c.b1, &a1, &q), c.hit) << c.b1.x << "," << c.b1.y;
        if (c.hit) {
            EXPECT_NEAR(q.x, c.x, 1e-6f);
        }
    }
    const V mid{2, 0, 0}, before{-1, 0, 0}, after{6, 0, 0};
    EXPECT_EQ(GEO_fn_fOutsideSegmentDistance2D(&mid, &a0, &a1), 0.0f);
    EXPECT_FLOAT_EQ(GEO_fn_fOutsideSegmentDistance2D(&before, &a0, &a1), 1.0f);
    EXPECT_FLOAT_EQ(GEO_fn_fOutsideSegmentDistance2D(&after, &a0, &a1), 2.0f);
}

TEST(GeoPolygon, SilhouetteVertices)
{
    // Seen from (0, 5), a pillar at x 4..6 shows its corners (4, 4) and
    // (4, 6) as silhouette vertices; a second pillar hidden right behind it
    // is dropped, except where it peeks out.
    const Rings pillars{Square(4, 4, 6, 6, true), Square(8, 4.5f, 9, 5.5f, true)};
    const V p{0, 5, 0};
    ENG_st_Array verts, neighbours;
    GEO_fn_vSilhouetteVertices(&p, pillars.get(), &verts, &neighbours, 0);
    std::vector<u16> got(ENG_fn_pArrayData<u16>(&verts), ENG_fn_pArrayData<u16>(&verts) + verts.m_ulCount);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<u16>{0, 1}));  // (4, 4) and (4, 6)
    EXPECT_EQ(neighbours.m_ulCount, verts.m_ulCount);

    // The first pillar alone: its corners are never dropped by its own edges.
    const Rings one{Square(4, 4, 6, 6, true)};
    GEO_fn_vSilhouetteVertices(&p, one.get(), &verts, nullptr, 1);
    EXPECT_EQ(verts.m_ulCount, 2u);  // cleared before filling again

    GEO_st_SilhouetteEdge records[8];
    const u32 n = GEO_fn_ulBuildEdgeList(0, pillars.get(), &p, records, 8);
    ASSERT_EQ(n, 2u);
    for (u32 i = 0; i < n; ++i) {
        const u32 v = records[i].m_ulVertex;
        EXPECT_EQ(records[i].m_ulPrevious, (v + 3) % 4);
        EXPECT_EQ(records[i].m_ulNext, (v + 1) % 4);
        EXPECT_TRUE(records[i].m_ulNeighbour == records[i].m_ulPrevious || records[i].m_ulNeighbour == records[i].m_ulNext);
    }
    EXPECT_EQ(GEO_fn_ulBuildEdgeList(0, pillars.get(), &p, records, 1), 2u);  // counts beyond the capacity

    // The hidden pillar's own silhouette is filtered by the nearer pillar.
    GEO_st_RingSilhouette ring[8];
    for (auto& r : ring) r.m_ulCallerData0 = r.m_ulCallerData1 = 0xAB;
    EXPECT_EQ(GEO_fn_lRingSilhouette(4, pillars.get(), &p, 1, ring, 8), 0);
    const V side{8.5f, 0, 0};
    const s32 kept = GEO_fn_lRingSilhouette(4, pillars.get(), &side, 1, ring, 8);
    EXPECT_EQ(kept, 2);
    for (s32 i = 0; i < kept; ++i) EXPECT_EQ(ring[i].m_ulCallerData0, 0xABu);
    ENG_fn_vArrayFree(&verts);
    ENG_fn_vArrayFree(&neighbours);
}

TEST(GeoPolygon, EmptyRegionIsAFortyPointCircle)
{
    const Rings room{Square(0, 0, 10, 10)};
    GEO_st_VisibleRegion region;
    const V c{5, 5, 2};
    GEO_fn_vBuildVisibleRegion(&c, 2.0f, &region, room.get());  // the walls are out of reach
    EXPECT_EQ(region.m_lEntryCount, 0);
    std::vector<V> out(200);
    u16 count = 0;
    GEO_st_PolygonSet result{0, out.data(), &count, nullptr, nullptr, nullptr, 0};
    GEO_fn_vArcPolygonToPoints(&region, &result, 200);
    EXPECT_EQ(result.m_uwRingCount, 1);
    ASSERT_EQ(count, 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_NEAR(std::hypot(out[i].x - 5, out[i].y - 5), 2.0f, 1e-5f);
        EXPECT_EQ(out[i].z, 2.0f);
    }
    EXPECT_NEAR(out[0].x, 3.0f, 1e-6f);  // starts at angle -pi
}

TEST(GeoPolygon, VisibleRegionKeepsTheNearestEdge)
{
    // A room with a pillar east of the centre: the walls within reach are cut
    // where the pillar's west face is nearer.
    const Rings room{Square(0, 0, 10, 10), Square(7, 4, 8, 6, true)};
    const V c{5, 5, 0};
    GEO_st_VisibleRegion region;
    GEO_fn_vBuildVisibleRegion(&c, 6.0f, &region, room.get());
    ASSERT_GT(region.m_lEntryCount, 0);
    ASSERT_LE(region.m_lEntryCount, GEO_C_lMaxVisibleEntries);
    for (s32 i = 1; i < region.m_lEntryCount; ++i) EXPECT_LE(region.m_astEntries[i - 1].m_fAngle, region.m_astEntries[i].m_fAngle);

    std::vector<V> out(600);
    u16 count = 0;
    GEO_st_PolygonSet result{0, out.data(), &count, nullptr, nullptr, nullptr, 0};
    GEO_fn_vArcPolygonToPoints(&region, &result, 600);
    ASSERT_GT(count, 8);
    for (u16 i = 0; i < count; ++i) {
        const float dx = out[i].x - 5, dy = out[i].y - 5;
        EXPECT_LE(std::hypot(dx, dy), 6.0f + 1e-4f);
        // Nothing of the region lies in the pillar's shadow (behind its face
        // at x = 7, within the wedge through (7, 4) and (7, 6)).
        EXPECT_FALSE(dx > 2.0f + 1e-4f && std::fabs(dy) < dx * 0.5f - 1e-3f) << out[i].x << "," << out[i].y;
    }

    // The pillar's face is one visible span from (7, 4) to (7, 6).
    bool sawFaceStart = false, sawFaceEnd = false;
    for (s32 i = 0; i < region.m_lEntryCount; ++i) {
        const GEO_st_VisibleEntry& e = region.m_astEntries[i];
        if (std::fabs(e.m_stPoint.x - 2) < 1e-5f && std::fabs(e.m_stPoint.y + 1) < 1e-5f) sawFaceStart = e.m_ucStartsSpan;
        if (std::fabs(e.m_stPoint.x - 2) < 1e-5f && std::fabs(e.m_stPoint.y - 1) < 1e-5f) sawFaceEnd = e.m_ucEndsSpan;
    }
    EXPECT_TRUE(sawFaceStart);
    EXPECT_TRUE(sawFaceEnd);

    // The capacity bounds the writing.
    std::vector<V> small(5);
    GEO_st_PolygonSet tight{0, small.data(), &count, nullptr, nullptr, nullptr, 0};
    GEO_fn_vArcPolygonToPoints(&region, &tight, 5);
    EXPECT_EQ(count, 5);
}

TEST(GeoPolygon, VisibleRegionAcrossTheNegativeXAxis)
{
    // The west wall crosses the angle ±pi; its two halves join again.
    const Rings room{Square(0, 0, 10, 10)};
    const V c{2, 5, 0};
    GEO_st_VisibleRegion region;
    GEO_fn_vBuildVisibleRegion(&c, 3.0f, &region, room.get());
    ASSERT_EQ(region.m_lEntryCount, 2);
    const GEO_st_VisibleEntry& first = region.m_astEntries[0];
    const GEO_st_VisibleEntry& last = region.m_astEntries[1];
    EXPECT_TRUE(first.m_ucEndsSpan);     // the span's end, just past -pi
    EXPECT_TRUE(last.m_ucStartsSpan);    // its start, just before pi
    EXPECT_NEAR(first.m_stPoint.x, -2.0f, 1e-5f);
    EXPECT_NEAR(last.m_stPoint.x, -2.0f, 1e-5f);
    std::vector<V> out(100);
    u16 count = 0;
    GEO_st_PolygonSet result{0, out.data(), &count, nullptr, nullptr, nullptr, 0};
    GEO_fn_vArcPolygonToPoints(&region, &result, 100);
    // The two wall points and the arc on the open side, which spans all but
    // the wall's 2·acos(2/3).
    const float span = 6.2831855f - 2.0f * std::acos(2.0f / 3.0f);
    EXPECT_EQ(count, 2 + static_cast<int>(span * 6.3661976f) - 1);
}

}  // namespace
