// Working polygons: corner outlines offset by the kind's clearance, the
// split of self-crossing outlines, the assignment of sharing shapes, and the
// cutting and merging of their polygons. Expected outlines are worked out by
// hand from the corner rules.
#include "engine/physics/nav_polygons.h"
#include "engine/physics/nav_geometry.h"
#include "engine/physics/nav_graph.h"
#include "tests/engine/physics/nav_shape_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace KovaTools;

namespace kova_test {
namespace {

using V3 = MTH_st_Vector3;

struct Pt {
    f32 x, y;
    int mark;  // -1: not checked
};

constexpr f32 kD = 0.56568542f;  // 0.8 along a diagonal, per axis

class NavPolygonTest : public NavShapeTest {
protected:
    NAV_st_NavShape* Corners(u16 uwFlags, u16 uwKind, std::initializer_list<V3> corners)
    {
        NAV_st_NavShape* s = Created();
        s->m_uwFlags = u16(uwFlags | 0x280);
        s->m_uwKind = uwKind;
        for (const V3& c : corners) {
            NAV_st_SubShape* sub = NAV_fn_pNewSubShape();
            sub->m_stPosition = c;
            ENG_fn_bArrayPushPointer(&s->m_stSubShapes, sub);
        }
        return s;
    }
    // A working polygon given outright, its links naming the shape's first
    // sub-shape with marks 0, 1, 2, 0, ...
    static void SetPolygons(NAV_st_NavShape* s, const std::vector<std::vector<V3>>& polygons)
    {
        ENG_st_Array* set = NAV_fn_pOwnWorkingPolygons(s);
        NAV_fn_vClearShapePolygonSet(set);
        for (const auto& points : polygons) {
            NAV_st_ShapePolygon p{};
            u8 mark = 0;
            for (const V3& v : points) {
                NAV_fn_pAppendPoint(&p.m_stVertices, &v);
                const NAV_st_EdgeLink l{nullptr, u8(mark++ % 3)};
                NAV_fn_bAppendEdgeLink(&p.m_stEdgeLinks, &l);
            }
            NAV_fn_vCopyShapePolygon(set, &p);
            ENG_fn_vArrayFree(&p.m_stVertices);
            ENG_fn_vArrayFree(&p.m_stEdgeLinks);
        }
    }
    static const NAV_st_ShapePolygon* Working(const NAV_st_NavShape* s, u32 i)
    {
        return &ENG_fn_pArrayData<NAV_st_ShapePolygon>(s->m_pstWorkingPolygons)[i];
    }
    static void ExpectPoints(const NAV_st_ShapePolygon* p, const std::vector<Pt>& expected)
    {
        ASSERT_EQ(p->m_stVertices.m_ulCount, expected.size());
        const auto* v = ENG_fn_pArrayData<V3>(&p->m_stVertices);
        const auto* l = ENG_fn_pArrayData<NAV_st_EdgeLink>(&p->m_stEdgeLinks);
        ASSERT_EQ(p->m_stEdgeLinks.m_ulCount, expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(v[i].x, expected[i].x, 1e-4f) << i;
            EXPECT_NEAR(v[i].y, expected[i].y, 1e-4f) << i;
            if (expected[i].mark >= 0) {
                EXPECT_EQ(l[i].m_ucMark, expected[i].mark) << i;
            }
        }
    }
    static void FreeOutline(NAV_st_ShapePolygon* p)
    {
        ENG_fn_vArrayFree(&p->m_stVertices);
        ENG_fn_vArrayFree(&p->m_stEdgeLinks);
    }
    // A star of an odd count of points, each joined to the one half-way
    // round the circle: every edge crosses most others.
    static NAV_st_ShapePolygon Star(u32 ulPoints)
    {
        NAV_st_ShapePolygon outline{};
        for (u32 i = 0; i < ulPoints; ++i) {
            const f32 a = 6.2831853f * f32((i * (ulPoints / 2)) % ulPoints) / f32(ulPoints);
            const V3 v{100.0f * std::cos(a), 100.0f * std::sin(a), 0.0f};
            NAV_fn_pAppendPoint(&outline.m_stVertices, &v);
            const NAV_st_EdgeLink l{nullptr, 1};
            NAV_fn_bAppendEdgeLink(&outline.m_stEdgeLinks, &l);
        }
        return outline;
    }
    // The edge tests of the outline's whole split.
    static u64 SplitTests(const NAV_st_ShapePolygon* outline)
    {
        ENG_st_Array set{};
        u64 tests = 0;
        NAV_fn_bSplitOutline(&set, 0, outline, nullptr, ~u64(0), &tests);
        NAV_fn_vClearShapePolygonSet(&set);
        ENG_fn_vArrayFree(&set);
        return tests;
    }
};

TEST_F(NavPolygonTest, CornerOutlinesFollowTheOffsetRules)
{
    struct Case {
        const char* what;
        std::initializer_list<V3> corners;
        u16 kind;
        std::vector<Pt> expected;
    } cases[] = {
        {"counter-clockwise square: inset, one point per corner",
         {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
         1,
         {{0.8f, 0.8f, 1}, {9.2f, 0.8f, 1}, {9.2f, 9.2f, 1}, {0.8f, 9.2f, 1}}},
        {"clockwise square: C + O1, C + M, C + O2 at every corner",
         {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}},
         1,
         {{0, -0.8f, 0}, {-kD, -kD, 1}, {-0.8f, 0, 2},
          {-0.8f, 10, 0}, {-kD, 10 + kD, 1}, {0, 10.8f, 2},
          {10, 10.8f, 0}, {10 + kD, 10 + kD, 1}, {10.8f, 10, 2},
          {10.8f, 0, 0}, {10 + kD, -kD, 1}, {10, -0.8f, 2}}},
        {"a straight-through corner adds one point",
         {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
         1,
         {{0.8f, 0.8f, 1}, {5, 0.8f, 1}, {9.2f, 0.8f, 1}, {9.2f, 9.2f, 1}, {0.8f, 9.2f, 1}}},
        {"kind 2 offsets by 3",
         {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
         2,
         {{3, 3, 1}, {7, 3, 1}, {7, 7, 1}, {3, 7, 1}}},
        {"two corners: a two-point outline and the 0.1 stub",
         {{0, 0, 0}, {10, 0, 0}},
         1,
         {{0, 0, 1}, {10, 0, 1}, {10, 0.1f, 3}}},
        {"a repeated corner: both of its copies have a zero-length edge and add nothing",
         {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
         1,
         {{0.8f, 0.8f, 1}, {9.2f, 9.2f, 1}, {0.8f, 9.2f, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NAV_st_NavShape* s = Corners(0x2, c.kind, c.corners);
        NAV_st_ShapePolygon outline{};
        NAV_fn_vBuildCornerOutline(&outline, s);
        ExpectPoints(&outline, c.expected);
        // Every point names the corner it came from (the stub: point 1's).
        const auto* l = ENG_fn_pArrayData<NAV_st_EdgeLink>(&outline.m_stEdgeLinks);
        EXPECT_EQ(l[0].m_pstSource, Sub(s, 0));
        FreeOutline(&outline);
    }
}

// A bow-tie crossing itself at (5, 5): the loop through (10, 10) and
// (10, 0) turns clockwise (a hole), the loop through (0, 0) and (0, 10)
// counter-clockwise.
TEST_F(NavPolygonTest, ASelfCrossingOutlineSplitsIntoSimplePolygons)
{
    NAV_st_NavShape* s = Corners(0x2, 1, {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}});
    NAV_st_ShapePolygon outline{};
    for (u32 i = 0; i < 4; ++i) {
        NAV_fn_pAppendPoint(&outline.m_stVertices, NAV_fn_pstGetSubShapePosition(Sub(s, i)));
        const NAV_st_EdgeLink l{Sub(s, i), 1};
        NAV_fn_bAppendEdgeLink(&outline.m_stEdgeLinks, &l);
    }
    ENG_st_Array set{};
    u64 tests = 0;
    EXPECT_TRUE(NAV_fn_bSplitOutline(&set, 0, &outline, nullptr, NAV_C_ullMaxSplitEdgeTests, &tests));
    ASSERT_EQ(set.m_ulCount, 2u);
    const auto* p = ENG_fn_pArrayData<NAV_st_ShapePolygon>(&set);
    ExpectPoints(&p[0], {{0, 0, 1}, {5, 5, 3}, {0, 10, 1}});
    ExpectPoints(&p[1], {{5, 5, 3}, {10, 10, 1}, {10, 0, 1}});
    EXPECT_NEAR(NAV_fn_fPolygonArea(&p[0]), 25.0f, 1e-3f);
    EXPECT_NEAR(NAV_fn_fPolygonArea(&p[1]), -25.0f, 1e-3f);
    EXPECT_EQ(ENG_fn_pArrayData<NAV_st_EdgeLink>(&p[0].m_stEdgeLinks)[1].m_pstSource, Sub(s, 2));
    NAV_fn_vClearShapePolygonSet(&set);
    ENG_fn_vArrayFree(&set);

    // An owning shape keeps the polygon of positive area; a sharing shape
    // both (the hole lies in no other hole).
    NAV_fn_vBuildPolygonsFromOutline(s, &outline);
    ASSERT_EQ(s->m_pstWorkingPolygons->m_ulCount, 1u);
    EXPECT_NEAR(NAV_fn_fPolygonArea(Working(s, 0)), 25.0f, 1e-3f);
    s->m_uwFlags = 0x284;
    NAV_fn_vBuildPolygonsFromOutline(s, &outline);
    EXPECT_EQ(s->m_pstWorkingPolygons->m_ulCount, 2u);
    FreeOutline(&outline);
}

// A star of 301 points, each joined to the one 150 further round the
// circle: every edge crosses most others, and the split walks the outline's
// edges for each of some 13,600 polygons, past the bound. Bounded it stops
// there, and a shape built from the outline keeps the polygons it had, with
// one line.
TEST_F(NavPolygonTest, AnOutlineWhoseSplitPassesTheWorkBoundLeavesTheShapeAsItWas)
{
    NAV_st_ShapePolygon outline = Star(301);
    ENG_st_Array set{};
    u64 unbounded = 0, bounded = 0;
    EXPECT_TRUE(NAV_fn_bSplitOutline(&set, 0, &outline, nullptr, ~u64(0), &unbounded));
    NAV_fn_vClearShapePolygonSet(&set);
    EXPECT_FALSE(NAV_fn_bSplitOutline(&set, 0, &outline, nullptr, NAV_C_ullMaxSplitEdgeTests, &bounded));
    NAV_fn_vClearShapePolygonSet(&set);
    ENG_fn_vArrayFree(&set);
    std::printf("edge tests of the split: %llu unbounded, %llu bounded\n", static_cast<unsigned long long>(unbounded),
                static_cast<unsigned long long>(bounded));
    EXPECT_GT(unbounded, NAV_C_ullMaxSplitEdgeTests);
    EXPECT_LE(bounded, NAV_C_ullMaxSplitEdgeTests);

    const std::vector<V3> square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    NAV_st_NavShape* s = Corners(0x2, 1, {});
    SetPolygons(s, {square});
    Errors().clear();
    NAV_fn_vBuildPolygonsFromOutline(s, &outline);
    ASSERT_EQ(s->m_pstWorkingPolygons->m_ulCount, 1u);
    const NAV_st_ShapePolygon* p = Working(s, 0);
    ASSERT_EQ(p->m_stVertices.m_ulCount, square.size());
    for (u32 k = 0; k < square.size(); ++k)
        EXPECT_EQ(ENG_fn_pArrayData<V3>(&p->m_stVertices)[k].x, square[k].x) << k;
    u32 lines = 0;
    for (const std::string& e : Errors())
        lines += e.find("keeps its polygons: splitting its outline of 301 points") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    FreeOutline(&outline);
}

// One change rebuilds every shape of its graph, each split under its own
// bound: shapes whose splits each stay under it share the change's bound.
// The shapes built while it lasts get their new polygons; those after keep
// what they had, and the change ends with one line for them all.
TEST_F(NavPolygonTest, ShapesOneChangeRebuildsShareOneBoundOfEdgeTests)
{
    NAV_st_ShapePolygon outline = Star(121);
    const u64 each = SplitTests(&outline);
    std::printf("edge tests of one shape's split: %llu\n", static_cast<unsigned long long>(each));
    ASSERT_LT(each, NAV_C_ullMaxSplitEdgeTests);
    const u32 fit = u32(NAV_C_ullMaxChangeEdgeTests / each);
    const u32 shapes = fit + 2;
    const std::vector<V3> square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    std::vector<NAV_st_NavShape*> all;
    for (u32 i = 0; i < shapes; ++i) {
        all.push_back(Corners(0x2, 1, {}));
        SetPolygons(all.back(), {square});
    }
    Errors().clear();
    u32 kept = 0;
    {
        NAV_cl_ChangeBudget change;
        for (NAV_st_NavShape* s : all)
            NAV_fn_vBuildPolygonsFromOutline(s, &outline);
        kept = change.ulKept();
    }
    for (u32 i = 0; i < shapes; ++i) {
        SCOPED_TRACE(i);
        const NAV_st_NavShape* s = all[i];
        const bool asItWas = s->m_pstWorkingPolygons->m_ulCount == 1 && Working(s, 0)->m_stVertices.m_ulCount == 4;
        EXPECT_EQ(asItWas, i >= fit);
    }
    EXPECT_EQ(kept, shapes - fit);
    u32 lines = 0;
    for (const std::string& e : Errors())
        lines += e.find("a navigation change left") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    FreeOutline(&outline);
}

TEST_F(NavPolygonTest, WorkingPolygonsComeFromTheCornersExceptForKind8)
{
    NAV_st_NavShape* s = Corners(0x2, 1, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    NAV_fn_vBuildPolygonsFromCorners(s);
    ASSERT_NE(s->m_pstWorkingPolygons, &s->m_stLoadedPolygons);
    ASSERT_EQ(s->m_pstWorkingPolygons->m_ulCount, 1u);
    ExpectPoints(Working(s, 0), {{0.8f, 0.8f, 1}, {9.2f, 0.8f, 1}, {9.2f, 9.2f, 1}, {0.8f, 9.2f, 1}});

    // A clockwise owning shape gives only a hole: nothing walkable stays.
    NAV_st_NavShape* cw = Corners(0x2, 1, {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}});
    NAV_fn_vBuildPolygonsFromCorners(cw);
    EXPECT_EQ(cw->m_pstWorkingPolygons->m_ulCount, 0u);

    NAV_st_NavShape* kind8 = Corners(0x2, 8, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    SetPolygons(kind8, {{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}}});
    ENG_st_Array* before = kind8->m_pstWorkingPolygons;
    NAV_fn_vBuildPolygonsFromCorners(kind8);
    EXPECT_EQ(kind8->m_pstWorkingPolygons, before);
    ExpectPoints(Working(kind8, 0), {{1, 1, 0}, {2, 1, 1}, {2, 2, 2}});
}

// Two clockwise squares (holes of two shapes sharing one graph) overlapping
// at a corner become one outline: the union, its two crossing points marked
// 3. The first shape's square, now inside the union, is removed.
TEST_F(NavPolygonTest, OverlappingSharingShapesMerge)
{
    NAV_st_NavShape* owner = Corners(0x2, 1, {});
    NAV_st_NavShape* x = Corners(0x4, 1, {});
    NAV_st_NavShape* y = Corners(0x4, 1, {});
    x->m_pGraph = owner;
    y->m_pGraph = owner;
    SetPolygons(x, {{{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}});
    SetPolygons(y, {{{5, 5, 0}, {5, 15, 0}, {15, 15, 0}, {15, 5, 0}}});
    NAV_st_NavShape* list[] = {x, y};
    NAV_fn_vCutOverlaps(list, 2, 0, x);
    EXPECT_EQ(x->m_pstWorkingPolygons->m_ulCount, 0u);
    ASSERT_EQ(y->m_pstWorkingPolygons->m_ulCount, 1u);
    ExpectPoints(Working(y, 0), {{5, 10, 3}, {5, 15, 1}, {15, 15, 2}, {15, 5, 0}, {10, 5, 3}, {10, 0, 0}, {0, 0, 0}, {0, 10, 1}});
    EXPECT_EQ(y->m_ucWorkingChanged, 1);
    EXPECT_EQ(x->m_ucWorkingChanged, 0);

    // A polygon inside the other is removed, the other left as it is.
    SetPolygons(x, {{{6, 6, 0}, {6, 8, 0}, {8, 8, 0}, {8, 6, 0}}});
    SetPolygons(y, {{{5, 5, 0}, {5, 15, 0}, {15, 15, 0}, {15, 5, 0}}});
    NAV_fn_vCutPair(x, y);
    EXPECT_EQ(x->m_pstWorkingPolygons->m_ulCount, 0u);
    ASSERT_EQ(y->m_pstWorkingPolygons->m_ulCount, 1u);
    ExpectPoints(Working(y, 0), {{5, 5, 0}, {5, 15, 1}, {15, 15, 2}, {15, 5, 0}});

    // Shapes of other graphs are not cut against each other.
    NAV_st_NavShape* other = Corners(0x4, 1, {});
    other->m_pGraph = Corners(0x2, 1, {});
    SetPolygons(x, {{{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}});
    SetPolygons(other, {{{5, 5, 0}, {5, 15, 0}, {15, 15, 0}, {15, 5, 0}}});
    NAV_st_NavShape* mixed[] = {x, other};
    NAV_fn_vCutOverlaps(mixed, 2, 0, x);
    EXPECT_EQ(x->m_pstWorkingPolygons->m_ulCount, 1u);
    EXPECT_EQ(other->m_pstWorkingPolygons->m_ulCount, 1u);
}

// A hole crossing the right edge of the referred shape's square cuts a
// notch out of it; its outer polygon is handed over whole.
TEST_F(NavPolygonTest, ASharingShapeCutsItsHolesOutOfTheReferredShape)
{
    NAV_st_NavShape* t = Corners(0x2, 1, {});
    NAV_st_NavShape* x = Corners(0x4, 1, {});
    x->m_pGraph = t;
    SetPolygons(t, {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}});
    SetPolygons(x, {{{8, 4, 0}, {8, 6, 0}, {12, 6, 0}, {12, 4, 0}}, {{20, 20, 0}, {22, 20, 0}, {22, 22, 0}}});
    NAV_fn_vMergeIntoReferredShape(x);
    ASSERT_EQ(t->m_pstWorkingPolygons->m_ulCount, 2u);
    ExpectPoints(Working(t, 0), {{20, 20, 0}, {22, 20, 1}, {22, 22, 2}});
    ExpectPoints(Working(t, 1), {{10, 4, 3}, {8, 4, 0}, {8, 6, 1}, {10, 6, 3}, {10, 10, 2}, {0, 10, 0}, {0, 0, 0}, {10, 0, 1}});
    EXPECT_NEAR(NAV_fn_fPolygonArea(Working(t, 1)), 100.0f - 4.0f, 1e-3f);
    ASSERT_EQ(x->m_pstWorkingPolygons->m_ulCount, 1u);  // the hole stays with its shape

    // A hole wholly inside cuts nothing here (it becomes a ring of the region).
    SetPolygons(t, {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}});
    SetPolygons(x, {{{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}}});
    NAV_fn_vMergeIntoReferredShape(x);
    ASSERT_EQ(t->m_pstWorkingPolygons->m_ulCount, 1u);
    EXPECT_EQ(Working(t, 0)->m_stVertices.m_ulCount, 4u);
}

// A hole that crosses the referred shape's square four times: a strip right
// through it leaves two pieces, a C whose arms reach in from the right
// leaves one square with two notches; one that passes through a corner
// crosses no edge cleanly and cuts nothing. Each piece starts where the hole
// enters the square, the first at the entry that follows its first exit.
TEST_F(NavPolygonTest, AHoleCrossingFourTimesLeavesEveryPiece)
{
    struct Case {
        const char* what;
        std::initializer_list<V3> hole;
        std::vector<std::vector<Pt>> pieces;
        f32 area;  // what the hole leaves of the square's 100
    } cases[] = {
        {"a strip through the square",
         {{4, -2, 0}, {4, 12, 0}, {6, 12, 0}, {6, -2, 0}},
         {{{6, 10, 3}, {6, 0, 3}, {10, 0, 1}, {10, 10, 2}}, {{4, 0, 3}, {4, 10, 3}, {0, 10, 0}, {0, 0, 0}}},
         80},
        {"a C reaching in twice",
         {{8, 3, 0}, {12, 3, 0}, {12, 7, 0}, {8, 7, 0}, {8, 8, 0}, {14, 8, 0}, {14, 2, 0}, {8, 2, 0}},
         {{{10, 7, 3}, {8, 7, 0}, {8, 8, 1}, {10, 8, 3}, {10, 10, 2}, {0, 10, 0}, {0, 0, 0}, {10, 0, 1},
           {10, 2, 3}, {8, 2, 1}, {8, 3, 0}, {10, 3, 3}}},
         96},
        {"through a corner: one crossing counts, no cut, the square stays whole",
         {{8, 8, 0}, {12, 12, 0}, {12, 8, 0}},
         {{{0, 0, 0}, {10, 0, 1}, {10, 10, 2}, {0, 10, 0}}},
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NAV_st_NavShape* t = Corners(0x2, 1, {});
        NAV_st_NavShape* x = Corners(0x4, 1, {});
        x->m_pGraph = t;
        SetPolygons(t, {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}});
        SetPolygons(x, {c.hole});
        ASSERT_LT(NAV_fn_fPolygonArea(Working(x, 0)), 0.0f);
        NAV_fn_vMergeIntoReferredShape(x);
        ASSERT_EQ(t->m_pstWorkingPolygons->m_ulCount, c.pieces.size());
        f32 area = 0.0f;
        for (u32 i = 0; i < c.pieces.size(); ++i) {
            ExpectPoints(Working(t, i), c.pieces[i]);
            area += NAV_fn_fPolygonArea(Working(t, i));
        }
        EXPECT_NEAR(area, c.area, 1e-3f);
    }
}

// A shape whose holes are combs of 400 teeth reaching into the referred
// square from each side: every cut multiplies the vertices the next one
// tests, so the merge is refused at its work bound. The referred shape keeps
// what it had, the refused shape keeps nothing, and one line says why.
TEST_F(NavPolygonTest, AMergeBeyondItsWorkBoundIsRefusedWhole)
{
    constexpr u32 kTeeth = 400;
    // A comb along the bottom edge (base below the square, teeth up to y 5),
    // turned by quarter turns about the square's centre for the other sides,
    // and wound as a hole.
    auto comb = [](int turns) {
        std::vector<V3> p{{0.5f, -5, 0}, {99.5f, -5, 0}, {99.5f, -2, 0}};
        const f32 pitch = 99.0f / kTeeth;
        for (u32 i = kTeeth; i-- > 0;) {
            const f32 l = 0.5f + pitch * f32(i) + pitch * 0.25f, r = l + pitch * 0.5f;
            p.insert(p.end(), {{r, -2, 0}, {r, 5, 0}, {l, 5, 0}, {l, -2, 0}});
        }
        p.push_back({0.5f, -2, 0});
        for (V3& v : p)
            for (int t = 0; t < turns; ++t)
                v = {100.0f - v.y, v.x, 0};
        std::reverse(p.begin(), p.end());
        return p;
    };
    NAV_st_NavShape* t = Corners(0x2, 1, {});
    NAV_st_NavShape* x = Corners(0x4, 1, {});
    x->m_pGraph = t;
    SetPolygons(t, {{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}});
    SetPolygons(x, {comb(0), comb(1), comb(2), comb(3), {{200, 200, 0}, {202, 200, 0}, {202, 202, 0}}});
    for (u32 i = 0; i < 4; ++i)
        ASSERT_LT(NAV_fn_fPolygonArea(Working(x, i)), 0.0f) << i;
    Errors().clear();
    NAV_fn_vMergeIntoReferredShape(x);
    ASSERT_EQ(t->m_pstWorkingPolygons->m_ulCount, 1u);
    ExpectPoints(Working(t, 0), {{0, 0, 0}, {100, 0, 1}, {100, 100, 2}, {0, 100, 0}});
    EXPECT_EQ(x->m_pstWorkingPolygons->m_ulCount, 0u);
    u32 lines = 0;
    for (const std::string& e : Errors())
        lines += e.find("refused") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

// Two sharing shapes each holding a square, a strip whose corner lies far
// out and a hole of far-flung points: every merge of the pair makes an
// outline whose split gives some 80 polygons more, so the pair's work passes
// its bound. Both shapes keep what they had and one line says why.
TEST_F(NavPolygonTest, ACutPairBeyondItsWorkBoundLeavesBothShapesAsTheyWere)
{
    const std::vector<std::vector<V3>> polygons = {
        {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
        {{4, -2, 0}, {4, 12, 0}, {1572864, 12, 0}, {6, -2, 0}},
        {{8, 3, 0},
         {2.40741243e-35f, 2.34562475e+14f, 1.46601547e+13f},
         {1.46601505e+13f, 1.46601547e+13f, 1.46601547e+13f},
         {2.3362448e-41f, 0, 1.46590809e+13f},
         {1.46601547e+13f, 1.46601547e+13f, 3.00002027f},
         {0, 6.66133815e-16f, 2.125f},
         {0, 8, 8},
         {0, 14, 8}},
    };
    NAV_st_NavShape* owner = Corners(0x2, 1, {});
    NAV_st_NavShape* x = Corners(0x4, 1, {});
    NAV_st_NavShape* y = Corners(0x4, 1, {});
    x->m_pGraph = owner;
    y->m_pGraph = owner;
    SetPolygons(x, polygons);
    SetPolygons(y, polygons);
    Errors().clear();
    NAV_fn_vCutPair(x, y);
    for (NAV_st_NavShape* s : {x, y}) {
        ASSERT_EQ(s->m_pstWorkingPolygons->m_ulCount, polygons.size());
        for (u32 i = 0; i < polygons.size(); ++i) {
            const NAV_st_ShapePolygon* p = Working(s, i);
            ASSERT_EQ(p->m_stVertices.m_ulCount, polygons[i].size()) << i;
            const auto* v = ENG_fn_pArrayData<V3>(&p->m_stVertices);
            for (u32 k = 0; k < polygons[i].size(); ++k)
                EXPECT_TRUE(v[k].x == polygons[i][k].x && v[k].y == polygons[i][k].y) << i << " " << k;
        }
    }
    EXPECT_EQ(y->m_ucWorkingChanged, 0);
    u32 lines = 0;
    for (const std::string& e : Errors())
        lines += e.find("left apart") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

// 64 holes side by side, then 64 holes each inside the next larger: the
// nested ones go but the outermost, and each pair of holes is tested once
// at the most (the vertex pairs walked stay within the square of the set's
// vertices), however many are removed.
TEST_F(NavPolygonTest, NestedHolesGoWithEveryPairTestedOnceAtTheMost)
{
    constexpr u32 kSide = 64, kNested = 64;
    auto hole = [](f32 x, f32 y, f32 s) { return std::vector<V3>{{x, y, 0}, {x, y + s, 0}, {x + s, y + s, 0}, {x + s, y, 0}}; };
    std::vector<std::vector<V3>> polygons;
    for (u32 i = 0; i < kSide; ++i)
        polygons.push_back(hole(f32(i) * 4.0f, -300.0f, 2.0f));
    for (u32 i = 0; i < kNested; ++i)
        polygons.push_back(hole(-f32(i), -f32(i), 2.0f * f32(i) + 1.0f));
    NAV_st_NavShape* s = Corners(0x4, 1, {});
    SetPolygons(s, polygons);
    ENG_st_Array* set = s->m_pstWorkingPolygons;
    const u64 vertices = 4u * (kSide + kNested);
    u64 work = 0;
    EXPECT_TRUE(NAV_fn_bDropNestedHoles(set, ~u64(0), &work));
    ASSERT_EQ(set->m_ulCount, kSide + 1);
    for (u32 i = 0; i < kSide; ++i)
        EXPECT_EQ(ENG_fn_pArrayData<V3>(&Working(s, i)->m_stVertices)[0].x, f32(i) * 4.0f) << i;
    EXPECT_EQ(ENG_fn_pArrayData<V3>(&Working(s, kSide)->m_stVertices)[0].x, -f32(kNested - 1));
    EXPECT_LE(work, vertices + vertices * vertices);
}

// A sharing shape's outline that splits into thousands of polygons has their
// nesting tested (and the nested holes removed) after the split. That work
// shares the split's bound and is charged before it runs: under a change that
// pays for the split but not for all of it, the walk stops within the
// change's bound and the shape keeps what it had.
TEST_F(NavPolygonTest, NestedHoleTestsAfterASplitAreChargedBeforeTheyRun)
{
    NAV_st_ShapePolygon outline = Star(121);
    ENG_st_Array set{};
    u64 split = 0, holes = 0;
    ASSERT_TRUE(NAV_fn_bSplitOutline(&set, 0, &outline, nullptr, ~u64(0), &split));
    const u32 pieces = set.m_ulCount;
    ASSERT_TRUE(NAV_fn_bDropNestedHoles(&set, ~u64(0), &holes));
    NAV_fn_vClearShapePolygonSet(&set);
    ENG_fn_vArrayFree(&set);
    std::printf("%u polygons: %llu edge tests in the split, %llu in the holes\n", pieces,
                static_cast<unsigned long long>(split), static_cast<unsigned long long>(holes));
    ASSERT_GT(holes, 1u);

    const std::vector<V3> square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    NAV_st_NavShape* s = Corners(0x4, 1, {});
    SetPolygons(s, {square});
    Errors().clear();
    const u64 bound = split + holes / 2;
    const u64 before = NAV_fn_ullEdgeTestsWalked();
    u32 kept = 0;
    {
        NAV_cl_ChangeBudget change(bound);
        NAV_fn_vBuildPolygonsFromOutline(s, &outline);
        kept = change.ulKept();
    }
    const u64 walked = NAV_fn_ullEdgeTestsWalked() - before;
    std::printf("walked %llu of a change's %llu\n", static_cast<unsigned long long>(walked),
                static_cast<unsigned long long>(bound));
    EXPECT_LE(walked, bound);
    EXPECT_EQ(kept, 1u);
    ASSERT_EQ(s->m_pstWorkingPolygons->m_ulCount, 1u);
    EXPECT_EQ(Working(s, 0)->m_stVertices.m_ulCount, square.size());
    FreeOutline(&outline);
}

// Sharing shapes go to the graph-owning shape of a matching kind whose area
// holds their first corner object, and are registered in its graph.
TEST_F(NavPolygonTest, SharingShapesAreAssignedByKindAndArea)
{
    BigFileWriter w;
    NavCornerShape a, b, inside, wrongKind, outside;
    a.corners = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    b.corners = {{20, 0, 0}, {30, 0, 0}, {30, 10, 0}, {20, 10, 0}};
    b.kind = 3;
    inside.flags = 0x4;
    inside.corners = {{22, 2, 0}, {22, 4, 0}, {24, 4, 0}};
    inside.kind = 2;
    wrongKind.flags = 0x4;
    wrongKind.kind = 4;
    wrongKind.corners = {{2, 2, 0}, {2, 4, 0}, {4, 4, 0}};
    outside.flags = 0x4;
    outside.corners = {{50, 50, 0}, {50, 52, 0}, {52, 52, 0}};
    AddNavCornerShape(&w, 0x1000, 0x100, a);
    AddNavCornerShape(&w, 0x1001, 0x110, b);
    AddNavCornerShape(&w, 0x1002, 0x120, inside);
    AddNavCornerShape(&w, 0x1003, 0x130, wrongKind);
    AddNavCornerShape(&w, 0x1004, 0x140, outside);
    ASSERT_TRUE(OpenMain(w));
    NAV_st_NavShape* owners[] = {LoadShape(0x1000), LoadShape(0x1001)};
    NAV_st_NavShape* sharing[] = {LoadShape(0x1002), LoadShape(0x1003), LoadShape(0x1004)};
    for (NAV_st_NavShape* s : sharing) {
        ASSERT_NE(s, nullptr);
        NAV_fn_vAssignReferringShape(owners, 2, s);
        NAV_fn_vAssignReferringShape(owners, 2, s);  // twice: registered once
    }
    EXPECT_EQ(sharing[0]->m_pGraph, owners[1]);
    EXPECT_EQ(NAV_fn_pGetShapeGraph(sharing[0]), OwnGraph(owners[1]));
    EXPECT_EQ(sharing[1]->m_pGraph, nullptr);
    EXPECT_EQ(sharing[2]->m_pGraph, nullptr);
    const NAV_st_NavGraph* g = OwnGraph(owners[1]);
    ASSERT_EQ(g->m_stShapes.m_ulCount, 2u);  // the stored list names the owner itself
    EXPECT_EQ(ENG_fn_pArrayData<NAV_st_NavShape*>(&g->m_stShapes)[1], sharing[0]);
}

TEST(NavPolygonRuns, TheVertexCountAddsOnlyTheRingsTheSetHolds)
{
    NAV_st_NavPolygon p;
    NAV_fn_vInitPolygon(&p);
    EXPECT_EQ(NAV_fn_uwSumRuns(&p), 0);
    for (u16 uw : {4, 3, 9})
        ASSERT_TRUE(ENG_fn_pArrayPush(&p.m_stRingLengths, sizeof(uw), &uw));
    p.m_stRingLengths.m_ulCount = 2;  // a third length stored past the rings
    EXPECT_EQ(NAV_fn_uwSumRuns(&p), 7);
    p.m_stRingLengths.m_ulCount = 0;
    EXPECT_EQ(NAV_fn_uwSumRuns(&p), 0);
    p.m_stRingLengths.m_ulCount = 3;
    NAV_fn_vFreePolygonArrays(&p);
}

}  // namespace
}  // namespace kova_test
