// Plane geometry of navigation: areas, winding numbers, containment, the
// first outline crossing's separation rule and the near-point insertion rule.
#include "engine/physics/nav_geometry.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using V3 = MTH_st_Vector3;

// The cases build small outlines by hand, pass them to one geometry function and compare the
// answer with values that can be worked out on paper. The wrapper fills a vertex array and an edge
// link array side by side and frees both at the end of its scope, so a case hands over only the
// inner polygon's address. No state passes from case to case. The flattening case fills its
// polygons directly, because the function takes an array that holds them by value.
struct Polygon {
    NAV_st_ShapePolygon p{};
    Polygon(std::initializer_list<V3> v)
    {
        for (const V3& x : v) {
            ENG_fn_pArrayPush(&p.m_stVertices, sizeof(V3), &x);
            // One link per vertex keeps the two arrays index-aligned; the insertion case later
            // checks that both still have the same count.
            const NAV_st_EdgeLink l{nullptr, 3};
            ENG_fn_pArrayPush(&p.m_stEdgeLinks, sizeof(l), &l);
        }
    }
    ~Polygon()
    {
        ENG_fn_vArrayFree(&p.m_stVertices);
        ENG_fn_vArrayFree(&p.m_stEdgeLinks);
    }
    u32 Count() const { return p.m_stVertices.m_ulCount; }
};

TEST(NavGeometry, SignedAreaByWinding)
{
    // Half of a unit square gives 0.5. Swapping the last two vertices reverses the ring and only
    // the sign changes; two points enclose nothing and give 0.
    const Polygon ccw{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, cw{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, two{{0, 0, 0}, {1, 0, 0}};
    EXPECT_FLOAT_EQ(NAV_fn_fPolygonArea(&ccw.p), 0.5f);
    EXPECT_FLOAT_EQ(NAV_fn_fPolygonArea(&cw.p), -0.5f);
    EXPECT_FLOAT_EQ(NAV_fn_fPolygonArea(&two.p), 0.0f);
}

TEST(NavGeometry, WindingNumberOfPoints)
{
    const Polygon t{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const V3 in{0.25f, 0.25f, 0}, out{2, 2, 0};
    EXPECT_EQ(NAV_fn_lWindingNumber(&in, &t.p), 1);
    EXPECT_EQ(NAV_fn_lWindingNumber(&out, &t.p), 0);
    // The reversed ring gives -1 for the same inner point, so a test for a positive number would
    // take it as outside.
    const Polygon cw{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    EXPECT_EQ(NAV_fn_lWindingNumber(&in, &cw.p), -1);
}

TEST(NavGeometry, ContainmentUsesNearVerticesAndWinding)
{
    const Polygon big{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    const Polygon small{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}};
    // Only (5, 1) lies beyond the big square's right side at x = 4; that one vertex is enough to
    // refuse the polygon.
    const Polygon across{{1, 1, 0}, {5, 1, 0}, {2, 2, 0}};
    EXPECT_TRUE(NAV_fn_bPolygonInside(&big.p, &big.p));
    EXPECT_TRUE(NAV_fn_bPolygonInside(&small.p, &big.p));
    EXPECT_FALSE(NAV_fn_bPolygonInside(&across.p, &big.p));
    // A polygon without vertices has none that could lie outside, so it counts as inside. A caller
    // that needs a real polygon must check the count itself.
    const Polygon empty{};
    EXPECT_TRUE(NAV_fn_bPolygonInside(&empty.p, &big.p));
}

TEST(NavGeometry, FirstOutlineCrossingIgnoresCrossingsNearTheStart)
{
    // Edge 3 runs down x = 2 across the segment from the start to vertex 1.
    const Polygon outline{{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {2, 2, 0}, {2, -2, 0}};
    struct Case {
        V3 start;
        s32 edge;
    };
    // Both segments meet edge 3 at (2, 0). From x = 0.5 the crossing is 1.5 away and is reported;
    // from x = 1.9995 it is 0.0005 away and the answer is -1.
    for (const Case& c : {Case{{0.5f, 0, 0}, 3}, Case{{1.9995f, 0, 0}, -1}}) {
        V3 x{};
        EXPECT_EQ(NAV_fn_lFirstOutlineCrossing(&c.start, &outline.p, 0, &x), c.edge) << c.start.x;
        if (c.edge >= 0) {
            EXPECT_NEAR(x.x, 2.0f, 1e-5f);
        }
    }
}

TEST(NavGeometry, EdgeSearchTakesTheAskedOrientation)
{
    const Polygon square{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    const V3 a{-1, 2, 0}, b{5, 2, 0};
    V3 x{};
    // Forward with the mode set takes the edge whose cross product is positive.
    const s32 e1 = NAV_fn_lFindEdgeCrossing(&square.p, &a, &b, 0, 0, &x, 1);
    // The line y = 2 crosses the sides x = 0 and x = 4, which run in opposite directions, so each
    // mode must find a different edge.
    const s32 e0 = NAV_fn_lFindEdgeCrossing(&square.p, &a, &b, 0, 0, &x, 0);
    EXPECT_NE(e1, -1);
    EXPECT_NE(e0, -1);
    EXPECT_NE(e1, e0);
    // A segment of no length has no direction to cross an edge with.
    EXPECT_EQ(NAV_fn_lFindEdgeCrossing(&square.p, &a, &a, 0, 0, &x, 1), -1);
}

TEST(NavGeometry, OutlineInsertionDropsNearPoints)
{
    Polygon outline{{0, 0, 0}, {1, 0, 0}};
    const NAV_st_EdgeLink link{nullptr, 3};
    u32 at = 2;
    // Inserted at the end, near is 0.1 from the last vertex and is dropped, while far is 0.2 away
    // and stays. The position moves on only after a success. The point nearFirst is tested against
    // the ring's start: it would follow x = 1.2 but lies about 0.07 from vertex 0.
    const V3 near{1.1f, 0, 0}, far{1.2f, 0, 0}, nearFirst{0.05f, 0.05f, 0};
    EXPECT_FALSE(NAV_fn_bInsertOutlineVertex(&near, &link, &outline.p, &at));
    EXPECT_EQ(at, 2u);
    EXPECT_TRUE(NAV_fn_bInsertOutlineVertex(&far, &link, &outline.p, &at));
    EXPECT_EQ(at, 3u);
    EXPECT_EQ(outline.Count(), 3u);
    EXPECT_EQ(outline.p.m_stEdgeLinks.m_ulCount, 3u);
    EXPECT_FALSE(NAV_fn_bInsertOutlineVertex(&nearFirst, &link, &outline.p, &at));
    EXPECT_FLOAT_EQ(ENG_fn_pArrayData<V3>(&outline.p.m_stVertices)[2].x, 1.2f);
}

TEST(NavGeometry, FlatteningAppendsRunsAndHeightExtremes)
{
    ENG_st_Array set{};
    NAV_st_ShapePolygon* polygons[2];
    for (auto*& p : polygons) {
        // The raw slot gets an empty polygon before use. Later steps look the slots up through the
        // array again, so a push that moves them does no harm.
        p = static_cast<NAV_st_ShapePolygon*>(ENG_fn_pArrayPushRaw(&set, sizeof(NAV_st_ShapePolygon)));
        *p = NAV_st_ShapePolygon{};
    }
    for (const V3& v : {V3{0, 0, 1}, V3{1, 0, -2}, V3{0, 1, 0}})
        ENG_fn_pArrayPush(&ENG_fn_pArrayData<NAV_st_ShapePolygon>(&set)[0].m_stVertices, sizeof(V3), &v);
    for (const V3& v : {V3{5, 5, 3}, V3{6, 5, 0}})
        ENG_fn_pArrayPush(&ENG_fn_pArrayData<NAV_st_ShapePolygon>(&set)[1].m_stVertices, sizeof(V3), &v);
    // Both heights start at 0.5, between the lowest vertex at -2 and the highest at 3, so each
    // must move to pass.
    V3 lo{3.4e38f, 3.4e38f, 0.5f}, hi{-3.4e38f, -3.4e38f, 0.5f};
    ENG_st_Array points{}, links{}, runs{};
    NAV_fn_vFlattenPolygons(&set, &lo, &hi, &points, &links, &runs);
    EXPECT_EQ(points.m_ulCount, 5u);
    ASSERT_EQ(runs.m_ulCount, 2u);
    EXPECT_EQ(ENG_fn_pArrayData<u16>(&runs)[0], 3);
    EXPECT_EQ(ENG_fn_pArrayData<u16>(&runs)[1], 2);
    EXPECT_FLOAT_EQ(lo.z, -2.0f);
    EXPECT_FLOAT_EQ(hi.z, 3.0f);
    // The vertex arrays go first, since their headers lie in the memory of the set.
    for (u32 i = 0; i < set.m_ulCount; ++i)
        ENG_fn_vArrayFree(&ENG_fn_pArrayData<NAV_st_ShapePolygon>(&set)[i].m_stVertices);
    for (ENG_st_Array* a : {&set, &points, &links, &runs})
        ENG_fn_vArrayFree(a);
}

}  // namespace
