// The geometry engine functions through the typed call: the inclusive and
// strict bounds of the point tests, the segment without length, penetration
// depths, the swept spheres' three cells, and triangle lists of AI arrays
// (short ranges, the open end, handles that name no array).
#include "engine/ai/functions/ai_geometry_functions.h"

#include "tests/engine/ai/functions/ai_engine_call.h"

namespace kova_test {
namespace {

using GeometryFunctions = EngineCallTest;
using E = EngineCall;

// Rows are the axes and the fourth row is the position, so a box is moved by changing that row, as
// the cases with {3, 0, 0, 1} there do.
const MTH_st_Matrix kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

TEST_F(GeometryFunctions, ShapeTestsAnswerTheirBounds)
{
    const u32 origin = E::Cell(Call().Vector(0, 0, 0));
    const u32 onSurface = E::Cell(Call().Vector(0, 2, 0));
    const u32 onFace = E::Cell(Call().Vector(1, 0, 0));
    const u32 inside = E::Cell(Call().Vector(0.5f, 0, 0));
    const u32 size = E::Cell(Call().Vector(2, 2, 2));
    const u32 box = E::Cell(Call().Matrix(kIdentity));
    const u32 far = E::Cell(Call().Vector(9, 9, 9));
    // Seven floats make a capsule: the two ends of its axis, then the radius. This one runs from z
    // = 0 to z = 4 with radius 1, so the point (1, 0, 2) lies exactly on its surface.
    const u32 capsule = E::Cell(Call().Block(std::vector<f32>{0, 0, 0, 0, 0, 4, 1}));
    const u32 capsuleAside = E::Cell(Call().Block(std::vector<f32>{3, 0, 0, 3, 0, 4, 1}));
    const u32 segA = E::Cell(Call().Vector(-5, 0, 2));
    const u32 segB = E::Cell(Call().Vector(5, 0, 2));
    struct Case {
        const char* name;
        u16 uwId;
        std::vector<u32> aulCells;
        bool bExpected;
    };
    // A box's size is its full edge length: size 2 puts the faces at 1, so a sphere of radius 1 at
    // x = 2 just touches. Point tests count the surface for the sphere and the capsule but not for
    // the box. A segment wholly inside a sphere or capsule gives false, while one without length
    // gives true however far away it is. The box segment runs at z = 2 and therefore needs the
    // size of 6 in z, which reaches 3; with size 2 it would pass above the box.
    const Case cases[] = {
        {"point on the sphere's surface", 541, {origin, onSurface, E::Float(2)}, true},
        {"point outside the sphere", 541, {origin, onSurface, E::Float(1.9f)}, false},
        {"point on a box face", 543, {onFace, size, box}, false},
        {"point inside the box", 543, {inside, size, box}, true},
        {"point on the capsule's surface", 544, {E::Cell(Call().Vector(1, 0, 2)), capsule}, true},
        {"segment without length, far away", 548, {far, far, origin, E::Float(1)}, true},
        {"segment wholly inside", 548, {E::Cell(Call().Vector(-0.5f, 0, 0)), inside, origin, E::Float(1)}, false},
        {"segment through the sphere", 548, {segA, segB, E::Cell(Call().Vector(0, 0, 2)), E::Float(1)}, true},
        {"segment through the box", 1000, {segA, segB, E::Cell(Call().Vector(2, 2, 6)), box}, true},
        {"segment across the capsule", 1001, {segA, segB, capsule}, true},
        {"segment inside the capsule", 1001, {origin, E::Cell(Call().Vector(0, 0, 1)), capsule}, false},
        {"sphere touching the box", 1007, {E::Cell(Call().Vector(2, 0, 0)), E::Float(1), size, box}, true},
        {"sphere beside the capsule", 1008, {E::Cell(Call().Vector(3, 0, 2)), E::Float(1.5f), capsule}, false},
        {"boxes apart", 1016, {size, box, size, E::Cell(Call().Matrix({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 0, 0, 1}}}))}, false},
        {"box and capsule touching", 1017, {size, box, E::Cell(Call().Block(std::vector<f32>{2, 0, 0, 2, 0, 4, 1}))}, true},
        {"capsules touching, second cell ignored", 1020, {capsule, 0xDEAD, E::Cell(Call().Block(std::vector<f32>{2, 0, 0, 2, 0, 4, 1}))}, true},
        {"capsules apart", 1020, {capsule, 0, capsuleAside}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call()(c.uwId, AI_C_ucKindBool, c.aulCells).Bool(), c.bExpected) << c.name;
}

TEST_F(GeometryFunctions, PenetrationOfTwoSpheres)
{
    struct Case {
        f32 fX2, fExpected;
    };
    // The radii add up to 3 and the depth is 3 minus the distance: 3 at distance 0, 1 at distance
    // 2, 0 when touching. Past that the answer is a flat -1, not the gap: 3.5 would otherwise give
    // -0.5.
    for (const Case c : {Case{3, 0}, Case{3.5f, -1}, Case{0, 3}, Case{2, 1}}) {
        const u32 a = E::Cell(Call().Vector(0, 0, 0)), b = E::Cell(Call().Vector(c.fX2, 0, 0));
        EXPECT_EQ(Call()(1004, AI_C_ucKindFloat, {a, E::Float(1), b, E::Float(2)}).Float(), c.fExpected) << c.fX2;
    }
}

TEST_F(GeometryFunctions, SweptSpheresLeaveThreeCells)
{
    const u32 still = E::Cell(Call().Vector(0, 0, 0));
    const u32 a = E::Cell(Call().Vector(0, 0, 0)), near = E::Cell(Call().Vector(1, 0, 0));
    // Each sphere passes position, radius and movement. Neither moves here and they overlap from
    // the start (distance 1, radii 1 + 1), so the contact time is 0.
    CallResult r = Call()(1005, AI_C_ucKindWord, {a, E::Float(1), still, near, E::Float(1), still});
    // The size must hold before the stack is indexed, hence an assertion that ends the test.
    ASSERT_EQ(r.m_aulStack.size(), 4u) << "three cells, then the answer";
    EXPECT_EQ(r.Int(), 12);
    EXPECT_EQ(r.m_aulStack[0], 1u);
    EXPECT_EQ(r.Cell(3), 0.0f);

    // Approaching over one step: contact at a quarter and three quarters.
    const u32 far = E::Cell(Call().Vector(4, 0, 0)), move = E::Cell(Call().Vector(-8, 0, 0));
    // The second centre is at 4 - 8t and the spheres touch at distance 2: 4 - 8t = 2 gives t =
    // 0.25, and -2 on the far side gives 0.75.
    r = Call()(1005, AI_C_ucKindWord, {a, E::Float(1), still, far, E::Float(1), move});
    ASSERT_EQ(r.m_aulStack.size(), 4u);
    EXPECT_EQ(r.m_aulStack[0], 2u);
    EXPECT_FLOAT_EQ(r.Cell(3), 0.25f);
    EXPECT_FLOAT_EQ(r.Cell(2), 0.75f);
}

// Two triangles in the plane z = 0; spheres, boxes and capsules near the
// second one.
TEST_F(GeometryFunctions, TriangleListsOfAnArray)
{
    // The seventh vertex completes no triangle. It is there for the open end: from 3 onwards four
    // vertices remain, one triangle and one left over.
    const AI_st_ArrayHandle h = Call().Array(
        std::vector<MTH_st_Vector3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 0, 0}, {11, 0, 0}, {10, 1, 0}, {20, 0, 0}}, 9);
    // All three shapes cross z = 0 over the second triangle and stay about nine units from the
    // first, so one expected value per range serves them all.
    const u32 nearSecond = E::Cell(Call().Vector(10.2f, 0.2f, 0.5f));
    const u32 size = E::Cell(Call().Vector(1, 1, 2));
    const u32 boxAtSecond = E::Cell(Call().Matrix({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10.2f, 0.2f, 0.5f, 1}}}));
    const u32 capsule = E::Cell(Call().Block(std::vector<f32>{10.2f, 0.2f, 0.5f, 10.2f, 0.2f, 3, 1}));
    const u32 bad = E::Int(h ^ 0x10001);
    struct Case {
        const char* name;
        s32 lStart, lEnd;
        bool bExpected;
    };
    // The end is exclusive: 3 to 5 holds two vertices and so no triangle, though the shapes lie
    // right there.
    const Case cases[] = {
        {"both triangles", 0, 6, true},
        {"the first only", 0, 3, false},
        {"fewer than three vertices", 3, 5, false},
        {"negative end: to the array's end", 3, -1, true},
    };
    for (const Case& c : cases) {
        const u32 s = E::Int(c.lStart), e = E::Int(c.lEnd);
        EXPECT_EQ(Call()(1010, AI_C_ucKindBool, {nearSecond, E::Float(1), E::Int(h), s, e}).Bool(), c.bExpected) << c.name;
        EXPECT_EQ(Call()(1019, AI_C_ucKindBool, {size, boxAtSecond, E::Int(h), s, e}).Bool(), c.bExpected) << c.name;
        EXPECT_EQ(Call()(1022, AI_C_ucKindBool, {capsule, 0, E::Int(h), s, e}).Bool(), c.bExpected) << c.name;
    }
    // The range 0 to 6 hits with the real handle, so a false here comes from the handle alone.
    for (const u32 ulHandle : {bad, E::Int(-1)}) {
        EXPECT_FALSE(Call()(1010, AI_C_ucKindBool, {nearSecond, E::Float(1), ulHandle, 0, 6}).Bool());
        EXPECT_FALSE(Call()(1019, AI_C_ucKindBool, {size, boxAtSecond, ulHandle, 0, 6}).Bool());
        EXPECT_FALSE(Call()(1022, AI_C_ucKindBool, {capsule, 0, ulHandle, 0, 6}).Bool());
    }
}

}  // namespace
}  // namespace kova_test
