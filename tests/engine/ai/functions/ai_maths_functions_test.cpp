// The maths engine functions through the typed call: the integer generator
// and the integer and float edge cases, vectors whose ties and guards
// matter, transforms by the current object (loaded from a world), the curve
// table's bounds, and the sorts on both sides of the small-count limit and
// for every value kind.
#include "engine/ai/functions/ai_maths_functions.h"

#include "engine/ai/ai_script_data.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kova_test {
namespace {

using MathsFunctions = EngineCallTest;
using E = EngineCall;

TEST_F(MathsFunctions, IntegerRandomFollowsItsSeed)
{
    struct Case {
        s32 lLow, lHigh, lExpected;
    };
    const Case cases[] = {
        {0, 99, (29573 & 0x1FFFF) % 100},
        {-5, 5, -5 + (29573 & 0x1FFFF) % 11},
        {7, 7, 7},
        {9, 3, 9},  // low above high: n is 1
    };
    for (const Case& c : cases) {
        Call()(221, AI_C_ucKindWord, {0});
        EXPECT_EQ(Call()(170, AI_C_ucKindWord, {E::Int(c.lLow), E::Int(c.lHigh)}).Int(), c.lExpected) << c.lLow;
    }
    // The next value comes from the advanced seed.
    const u32 ulSecond = 29573u * 3877u + 29573u;
    EXPECT_EQ(Call()(170, AI_C_ucKindWord, {0, 1000}).Int(), s32((ulSecond & 0x1FFFF) % 1001));
    // The same through the interpreter.
    Call()(221, AI_C_ucKindWord, {0});
    KovaTools::NodeWriter w;
    w.Call(170, 2, AI_C_ucKindWord).Int(0).Int(99);
    EXPECT_EQ(Call().Run(w).Int(), (29573 & 0x1FFFF) % 100);
}

TEST_F(MathsFunctions, IntegerAndFloatEdges)
{
    Call().ExpectAnswers({
        {168, AI_C_ucKindWord, {0x7FFFFFFF, 1}, 0x40000000},
        {168, AI_C_ucKindWord, {E::Int(-3), 0}, E::Int(-2)},
        {168, AI_C_ucKindWord, {E::Int(-3), E::Int(-4)}, E::Int(-4)},
        {171, AI_C_ucKindWord, {E::Int(-3)}, E::Int(-1)},
        {150, AI_C_ucKindWord, {E::Float(-2.7f)}, E::Int(-2)},
        {210, AI_C_ucKindWord, {E::Float(2.7f)}, 2},
        {150, AI_C_ucKindWord, {E::Float(3e9f)}, 0x80000000},
        {160, AI_C_ucKindWord, {E::Int(-2), 3}, E::Int(-8)},
        {160, AI_C_ucKindWord, {2, 40}, 0x80000000},
        {150, AI_C_ucKindWord, {E::Float(std::numeric_limits<f32>::quiet_NaN())}, 0x80000000},
        {149, AI_C_ucKindFloat, {E::Float(2.5f), E::Float(1)}, E::Float(3)},
        {149, AI_C_ucKindFloat, {E::Float(-2.5f), E::Float(1)}, E::Float(-3)},
        {149, AI_C_ucKindFloat, {E::Float(7.4f), E::Float(2)}, E::Float(8)},
        {123, AI_C_ucKindFloat, {E::Float(1.00005f)}, E::Float(0)},
        {123, AI_C_ucKindFloat, {E::Float(1.5f)}, E::Float(0)},
        {167, AI_C_ucKindWord, {E::Int(-9)}, E::Int(-1)},
        {145, AI_C_ucKindFloat, {E::Float(-0.0f)}, E::Float(1)},
        {128, AI_C_ucKindFloat, {E::Float(-8)}, E::Float(-std::pow(8.0f, 0.33333334f))},
        {136, AI_C_ucKindBool, {E::Float(0.5f), E::Float(0.5f)}, 0},  // strictly below
        {135, AI_C_ucKindBool, {E::Float(1), E::Float(1.5f), E::Float(0.5f)}, 1},
        {1909, AI_C_ucKindFloat, {E::Float(-0.25f), E::Float(0), E::Float(1)}, E::Float(0.75f)},
    });
}

TEST_F(MathsFunctions, QuadraticRootsSmallerFirst)
{
    f32* pRoots = Call().Block(std::vector<f32>{9, 9});
    // x^2 - 3x + 2: roots 1 and 2.
    EXPECT_EQ(Call()(220, AI_C_ucKindWord, {E::Cell(Call().Vector(1, -3, 2)), E::Cell(pRoots)}).Int(), 2);
    EXPECT_EQ(pRoots[0], 1.0f);
    EXPECT_EQ(pRoots[1], 2.0f);
    pRoots[0] = pRoots[1] = 9;
    EXPECT_EQ(Call()(220, AI_C_ucKindWord, {E::Cell(Call().Vector(1, 0, 1)), E::Cell(pRoots)}).Int(), 0);
    EXPECT_EQ(pRoots[0], 9.0f) << "nothing written";
}

TEST_F(MathsFunctions, VectorTiesAndGuards)
{
    MTH_st_Vector3* pZero = Call().Vector(0, 0, 0);
    EXPECT_EQ(Call()(1934, AI_C_ucKindFloat, {E::Cell(pZero)}).Float(), 0.0f);
    EXPECT_EQ(pZero->x, 0.0f);
    MTH_st_Vector3* pV = Call().Vector(3, 0, 4);
    EXPECT_EQ(Call()(1934, AI_C_ucKindFloat, {E::Cell(pV)}).Float(), 5.0f);
    EXPECT_FLOAT_EQ(pV->x, 0.6f);

    const MTH_st_Vector3* a = Call().Vector(3, 4, 0);
    const MTH_st_Vector3* b = Call().Vector(0, 0, 5);
    for (const u16 uwId : {188, 189}) {
        const MTH_st_Vector3 r = Call()(uwId, AI_C_ucKindVector, {E::Cell(a), E::Cell(b)}).Vector();
        EXPECT_EQ(r.z, 5.0f) << uwId << ": a tie answers the second";
    }
    // Between the bounds the vector is answered as it is; beyond, scaled.
    const MTH_st_Vector3* low = Call().Vector(1, 0, 0);
    const MTH_st_Vector3* high = Call().Vector(0, 10, 0);
    EXPECT_EQ(Call()(190, AI_C_ucKindVector, {E::Cell(a), E::Cell(low), E::Cell(high)}).Vector().x, 3.0f);
    const MTH_st_Vector3* big = Call().Vector(0, 0, 20);
    EXPECT_EQ(Call()(190, AI_C_ucKindVector, {E::Cell(big), E::Cell(low), E::Cell(high)}).Vector().z, 10.0f);
    // A null vector normalises to the fallback.
    EXPECT_EQ(Call()(1931, AI_C_ucKindVector, {E::Cell(pZero)}).Vector().x, 1.0f);
    EXPECT_EQ(Call()(1932, AI_C_ucKindVector, {E::Cell(pZero), E::Cell(big)}).Vector().z, 20.0f);
}

TEST_F(MathsFunctions, MatrixRowsAndTheSharedAxisCopy)
{
    MTH_st_Matrix m{{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}}};
    MTH_st_Matrix* pM = Call().Matrix(m);
    EXPECT_EQ(Call()(248, AI_C_ucKindVector, {E::Cell(pM)}).Vector().y, 2.0f);
    EXPECT_EQ(Call()(249, AI_C_ucKindVector, {E::Cell(pM)}).Vector().y, 5.0f);
    EXPECT_EQ(Call()(1900, AI_C_ucKindVector, {E::Cell(pM)}).Vector().y, 8.0f);
    EXPECT_EQ(Call()(241, AI_C_ucKindVector, {E::Cell(pM)}).Vector().y, 11.0f);
    // Id 1901 is id 248's function with a vector as its source.
    Call()(1901, AI_C_ucKindWord, {E::Cell(pM), E::Cell(Call().Vector(-1, -2, -3))});
    EXPECT_EQ(pM->m[0][2], -3.0f);
    EXPECT_EQ(pM->m[0][3], 0.0f);
    // A rigid inverse undoes the transform.
    MTH_st_Matrix r{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}};
    MTH_st_Matrix* pR = Call().Matrix(r);
    const MTH_st_Vector3* p = Call().Vector(1, 2, 3);
    const MTH_st_Vector3 world = Call()(1927, AI_C_ucKindVector, {E::Cell(pR), E::Cell(p)}).Vector();
    const MTH_st_Vector3* pWorld = Call().Vector(world.x, world.y, world.z);
    const MTH_st_Vector3 back = Call()(1928, AI_C_ucKindVector, {E::Cell(pR), E::Cell(pWorld)}).Vector();
    EXPECT_FLOAT_EQ(back.x, 1.0f);
    EXPECT_FLOAT_EQ(back.y, 2.0f);
    EXPECT_FLOAT_EQ(back.z, 3.0f);
}

TEST_F(MathsFunctions, CurveTableAnswersItsBounds)
{
    for (u32 i = 0; i < AI_C_ulCurveSlots; ++i)
        ASSERT_EQ(Call()(225, AI_C_ucKindShort, {0, 0, 0, 1}).Int(), s32(i));
    EXPECT_EQ(Call()(225, AI_C_ucKindShort, {0, 0, 0, 1}).Int(), 0xFFFF) << "all 256 slots used";
    EXPECT_TRUE(Call()(229, AI_C_ucKindBool, {3}).Bool());
    EXPECT_FALSE(Call()(229, AI_C_ucKindBool, {3}).Bool()) << "an empty slot";
    EXPECT_FALSE(Call()(229, AI_C_ucKindBool, {256}).Bool());
    EXPECT_EQ(Call()(225, AI_C_ucKindShort, {0, 0, 0, 1}).Int(), 3) << "the lowest free slot";
    const MTH_st_Vector3 v = Call()(228, AI_C_ucKindVector, {300, 0, E::Float(0.5f)}).Vector();
    EXPECT_EQ(v.x, 0.0f);
    AI_fn_vReleaseAllCurves();
}

// A square of side 2, counter-clockwise then clockwise, as lists and as AI
// arrays; ring counts that ask more points than the array holds name no set.
TEST_F(MathsFunctions, PolygonSetsAreaWindingAndCrossing)
{
    const std::vector<MTH_st_Vector3> ccw{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const std::vector<MTH_st_Vector3> cw{{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}};
    const u32 rings = E::Cell(Call().Block(std::vector<u16>{4, 0}));
    const u32 a = E::Cell(Call().Vector(1, 1, 0)), b = E::Cell(Call().Vector(5, 1, 0));
    for (const bool bClockwise : {false, true}) {
        const std::vector<MTH_st_Vector3>& points = bClockwise ? cw : ccw;
        const u32 list = E::Cell(Call().Block(points));
        EXPECT_EQ(Call()(239, AI_C_ucKindFloat, {list, rings}).Float(), bClockwise ? -4.0f : 4.0f);
        EXPECT_EQ(Call()(1910, AI_C_ucKindBool, {list, rings}).Bool(), bClockwise);
        const AI_st_ArrayHandle hPoints = Call().Array(points, 9);
        const AI_st_ArrayHandle hRings = Call().Array(std::vector<u16>{4}, 5);
        EXPECT_EQ(Call()(1915, AI_C_ucKindFloat, {E::Int(hPoints), E::Int(hRings)}).Float(), bClockwise ? -4.0f : 4.0f);
        EXPECT_EQ(Call()(1916, AI_C_ucKindBool, {E::Int(hPoints), E::Int(hRings)}).Bool(), bClockwise);

        MTH_st_Vector3* pHit = Call().Vector(9, 9, 9);
        EXPECT_EQ(Call()(238, AI_C_ucKindWord, {list, rings, a, b, E::Cell(pHit)}).Int(), 1);
        EXPECT_FLOAT_EQ(pHit->x, 2.0f);
        *pHit = {9, 9, 9};
        EXPECT_EQ(Call()(1912, AI_C_ucKindWord, {E::Int(hPoints), E::Int(hRings), a, b, E::Cell(pHit)}).Int(), 1);
        EXPECT_FLOAT_EQ(pHit->y, 1.0f);
    }
    const AI_st_ArrayHandle hPoints = Call().Array(ccw, 9);
    const AI_st_ArrayHandle hTooMany = Call().Array(std::vector<u16>{4, 3}, 5);
    MTH_st_Vector3* pHit = Call().Vector(9, 9, 9);
    for (const u32 ulRings : {E::Int(hTooMany), E::Int(-1)}) {
        EXPECT_EQ(Call()(1915, AI_C_ucKindFloat, {E::Int(hPoints), ulRings}).Float(), 0.0f);
        EXPECT_FALSE(Call()(1916, AI_C_ucKindBool, {E::Int(hPoints), ulRings}).Bool());
        EXPECT_EQ(Call()(1912, AI_C_ucKindWord, {E::Int(hPoints), ulRings, a, b, E::Cell(pHit)}).Int(), 0);
        EXPECT_EQ(pHit->x, 9.0f);
    }
}

// Inside and outside the square; the region a circle keeps inside the
// square's walls is the square, and without walls the whole circle, as a
// list and as arrays whose capacity is set first.
TEST_F(MathsFunctions, PolygonSetsContainAndBoundACircle)
{
    const std::vector<MTH_st_Vector3> square{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const u32 list = E::Cell(Call().Block(square));
    const u32 rings = E::Cell(Call().Block(std::vector<u16>{4, 0}));
    const AI_st_ArrayHandle hPoints = Call().Array(square, 9);
    const AI_st_ArrayHandle hRings = Call().Array(std::vector<u16>{4}, 5);
    for (const auto& [p, lInside] : {std::pair{MTH_st_Vector3{1, 1, 0}, 1}, std::pair{MTH_st_Vector3{3, 1, 0}, 0}}) {
        const u32 point = E::Cell(Call().Vector(p.x, p.y, p.z));
        EXPECT_EQ(Call()(235, AI_C_ucKindWord, {list, rings, point}).Int(), lInside) << p.x;
        EXPECT_EQ(Call()(1911, AI_C_ucKindWord, {E::Int(hPoints), E::Int(hRings), point}).Int(), lInside) << p.x;
    }

    const u32 centre = E::Cell(Call().Vector(1, 1, 0));
    MTH_st_Vector3* pOut = Call().Block(std::vector<MTH_st_Vector3>(600));
    u16* pOutRings = Call().Block(std::vector<u16>{9, 9, 9});
    Call()(237, AI_C_ucKindWord, {list, rings, centre, E::Float(10), E::Cell(pOut), E::Cell(pOutRings)});
    EXPECT_EQ(pOutRings[1], 0) << "the list ends after its one count";
    EXPECT_NEAR(Call()(239, AI_C_ucKindFloat, {E::Cell(pOut), E::Cell(pOutRings)}).Float(), 4.0f, 1e-3f);

    const u32 noRings = E::Cell(Call().Block(std::vector<u16>{0}));
    Call()(237, AI_C_ucKindWord, {list, noRings, centre, E::Float(1), E::Cell(pOut), E::Cell(pOutRings)});
    EXPECT_NEAR(Call()(239, AI_C_ucKindFloat, {E::Cell(pOut), E::Cell(pOutRings)}).Float(), 3.1416f, 0.02f)
        << "the whole circle";

    const AI_st_ArrayHandle hOut = Call().Array(std::vector<MTH_st_Vector3>{{5, 5, 5}}, 9);
    const AI_st_ArrayHandle hOutRings = Call().Array(std::vector<u16>{}, 5);
    Call()(1914, AI_C_ucKindWord, {E::Int(hPoints), E::Int(hRings), centre, E::Float(10), E::Int(hOut), E::Int(hOutRings)});
    const AI_st_Array* pOutArray = AI_fn_pGetArray(hOut);
    const AI_st_Array* pRingArray = AI_fn_pGetArray(hOutRings);
    EXPECT_EQ(pRingArray->m_lCount, 1);
    EXPECT_EQ(pOutArray->m_lCount, s32(reinterpret_cast<const u16*>(pRingArray->m_pData)[0]));
    EXPECT_GE(pOutArray->m_lCapacity, pOutArray->m_lCount + 128);
    EXPECT_NEAR(Call()(1915, AI_C_ucKindFloat, {E::Int(hOut), E::Int(hOutRings)}).Float(), 4.0f, 1e-3f);
}

// A ring list is read no further than the block that holds it, its rings
// are as many as a set counts, and its points lie in the point block; any
// other list names no set, at once: every id answers its "none" and writes
// nothing, called as a script calls and by the function itself (which the
// call's check of the list as text does not shield). A list that ends where
// its block does, with points exactly filling theirs, still answers.
TEST_F(MathsFunctions, PolygonListsOutsideTheirBlocksNameNoSet)
{
    const std::vector<MTH_st_Vector3> square{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    std::vector<u16> manyRings(0x10000 + 1, 1);
    manyRings.back() = 0;
    auto* pFreedRings = static_cast<u16*>(AI_fn_pvNewScriptData(4));
    auto* pFreedPoints = static_cast<MTH_st_Vector3*>(AI_fn_pvNewScriptData(u32(square.size() * sizeof square[0])));
    MTH_st_Vector3* pSquare = Call().Block(square);
    struct Case {
        const char* name;
        const u16* rings;
        const MTH_st_Vector3* points;
        bool good;
    };
    const Case cases[] = {
        {"well formed", Call().Block(std::vector<u16>{4, 0}), pSquare, true},
        {"no 0 before the block's end", Call().Block(std::vector<u16>{4, 4}), pSquare, false},
        {"65,536 rings", Call().Block(manyRings), Call().Block(std::vector<MTH_st_Vector3>(0x10000)), false},
        {"points past the point block", Call().Block(std::vector<u16>{4, 0}),
         Call().Block(std::vector<MTH_st_Vector3>(square.begin(), square.end() - 1)), false},
        {"a second ring past the point block", Call().Block(std::vector<u16>{4, 1, 0}), pSquare, false},
        {"a freed ring list", pFreedRings, pSquare, false},
        {"a freed point block", Call().Block(std::vector<u16>{4, 0}), pFreedPoints, false},
    };
    const MTH_st_Vector3* pInside = Call().Vector(1, 1, 0);
    const MTH_st_Vector3* pA = Call().Vector(1, 1, 0);
    const MTH_st_Vector3* pB = Call().Vector(5, 1, 0);
    MTH_st_Vector3* pHit = Call().Vector(9, 9, 9);
    MTH_st_Vector3* pOut = Call().Block(std::vector<MTH_st_Vector3>(600));
    u16* pOutRings = Call().Block(std::vector<u16>{9, 9, 9});
    // Freed once nothing else is made, so no block of the test takes their place.
    AI_fn_vFreeScriptData(pFreedRings);
    AI_fn_vFreeScriptData(pFreedPoints);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 ulPoints = E::Cell(c.points), ulRings = E::Cell(c.rings);
        *pHit = {9, 9, 9};
        std::fill_n(pOutRings, 3, u16(9));
        if (c.good) {
            EXPECT_EQ(Call()(239, AI_C_ucKindFloat, {ulPoints, ulRings}).Float(), 4.0f);
            EXPECT_EQ(Call()(235, AI_C_ucKindWord, {ulPoints, ulRings, E::Cell(pInside)}).Int(), 1);
            EXPECT_EQ(Call()(238, AI_C_ucKindWord, {ulPoints, ulRings, E::Cell(pA), E::Cell(pB), E::Cell(pHit)}).Int(), 1);
            Call()(237, AI_C_ucKindWord,
                   {ulPoints, ulRings, E::Cell(pInside), E::Float(10), E::Cell(pOut), E::Cell(pOutRings)});
            EXPECT_EQ(pOutRings[1], 0);
            continue;
        }
        EXPECT_EQ(Call()(239, AI_C_ucKindFloat, {ulPoints, ulRings}).Float(), 0.0f);
        EXPECT_FALSE(Call()(1910, AI_C_ucKindBool, {ulPoints, ulRings}).Bool());
        EXPECT_EQ(Call()(235, AI_C_ucKindWord, {ulPoints, ulRings, E::Cell(pInside)}).Int(), 0);
        EXPECT_EQ(Call()(238, AI_C_ucKindWord, {ulPoints, ulRings, E::Cell(pA), E::Cell(pB), E::Cell(pHit)}).Int(), 0);
        Call()(237, AI_C_ucKindWord, {ulPoints, ulRings, E::Cell(pInside), E::Float(10), E::Cell(pOut), E::Cell(pOutRings)});

        EXPECT_EQ(AI_fn_fMathPolygonsArea(c.points, c.rings), 0.0f);
        EXPECT_FALSE(AI_fn_bMathPolygonsClockwise(c.points, c.rings));
        EXPECT_EQ(AI_fn_lMathPointInPolygons(c.points, c.rings, pInside), 0);
        EXPECT_EQ(AI_fn_lMathSegmentPolygons(c.points, c.rings, pA, pB, pHit), 0);
        AI_fn_vMathPolygonsAroundCircle(c.points, c.rings, pInside, 10, pOut,
                                        reinterpret_cast<u16(*)[2]>(pOutRings));
        EXPECT_EQ(pHit->x, 9.0f) << "nothing written";
        EXPECT_EQ(pOutRings[0], 9) << "nothing written";
    }
}

// The rings of a list and the points they name are paid from the run's
// budget: a loop of area calls over a list of 60,000 one-point rings ends
// with the budget's line after a bounded count of calls, under half of what
// the call's check of the list as text, paying its characters, lets through.
class PolygonListWalks : public RunCallTest {};

TEST_F(PolygonListWalks, ALoopOfAreasOverALongListEndsWithTheBudget)
{
    constexpr u32 kRings = 60000;
    constexpr s32 kTurns = 5000;
    const u64 ulNodesPerTurn = 2 * kRings / AI_C_ulWorkNodeItems + (kRings + 1) / AI_C_ulTextNodeCharacters;
    const u64 ulMostTurns = u64(AI_C_ulNodeBudget) / ulNodesPerTurn;
    ASSERT_LT(ulMostTurns, u64(AI_C_ulNodeBudget) / ((kRings + 1) / AI_C_ulTextNodeCharacters) / 2);
    std::vector<u16> rings(kRings + 1, 1);
    rings.back() = 0;
    const u16* pRings = Call().Block(rings);
    const MTH_st_Vector3* pPoints = Call().Block(std::vector<MTH_st_Vector3>(kRings));
    NodeWriter body;
    body.Call(239, 2, AI_C_ucKindFloat, false).Int(s32(E::Cell(pPoints))).Int(s32(E::Cell(pRings)));
    GAO_st_GameObject* o = Object(Model({Loop(body, kTurns)}));
    ErrorLog log;
    Run(o);
    const size_t turns = SeenCalls().size();
    EXPECT_LE(turns, ulMostTurns) << "walked past what the budget pays";
    EXPECT_GE(turns, ulMostTurns * 9 / 10) << "the budget, not something else, ends it";
    EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
}

// The array forms of the polygon functions pay a set's rings and points
// before they walk them: called from a run, each answers as it should while
// the run can pay, and once the run cannot pay its set it answers its "none"
// and writes nothing.
class PolygonArrayCharges : public RunCallTest {
protected:
    struct Arrays {
        AI_st_ArrayHandle points, clockwise, rings, outPoints, outRings;
        MTH_st_Vector3 *inside, *a, *b, *hit;
    };
    struct Case {
        const char* name;
        u32 (*call)(const Arrays&);
        u32 answer;  // what it answers while the run can pay; 0 is its "none"
    };
    static const Case*& Row()
    {
        static const Case* row = nullptr;
        return row;
    }
    static Arrays& Set()
    {
        static Arrays set{};
        return set;
    }
    static std::vector<u32>& Answers()
    {
        static std::vector<u32> answers;
        return answers;
    }
};

TEST_F(PolygonArrayCharges, ACallTheRunCannotPayAnswersNone)
{
    static constexpr Case kCases[] = {
        {"area", [](const Arrays& s) { return u32(std::fabs(AI_fn_fMathPolygonsAreaArray(s.points, s.rings) - 16.0f) < 1e-3f); },
         1},
        {"clockwise", [](const Arrays& s) { return u32(AI_fn_bMathPolygonsClockwiseArray(s.clockwise, s.rings)); }, 1},
        {"point inside",
         [](const Arrays& s) { return u32(AI_fn_lMathPointInPolygonsArray(s.points, s.rings, s.inside)); }, 1},
        {"segment",
         [](const Arrays& s) {
             *s.hit = {9, 9, 9};
             const s32 l = AI_fn_lMathSegmentPolygonsArray(s.points, s.rings, s.a, s.b, s.hit);
             return l && s.hit->x != 9.0f ? 1u : 0u;
         },
         1},
        {"around a circle",
         [](const Arrays& s) {
             AI_fn_pGetArray(s.outRings)->m_lCount = 0;
             AI_fn_vMathPolygonsAroundCircleArray(s.points, s.rings, s.inside, 1.0f, s.outPoints, s.outRings);
             return u32(AI_fn_pGetArray(s.outRings)->m_lCount);
         },
         1},
    };
    // A square of side 4, 25 points a side, each way round: its rings and
    // points are more than one node's items.
    std::vector<MTH_st_Vector3> square;
    const MTH_st_Vector3 corners[] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    for (u32 side = 0; side < 4; ++side)
        for (u32 k = 0; k < 25; ++k) {
            const MTH_st_Vector3 &p = corners[side], &q = corners[(side + 1) % 4];
            const f32 t = f32(k) / 25.0f;
            square.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, 0});
        }
    ASSERT_GT(square.size() + 1, AI_C_ulWorkNodeItems);
    const std::vector<MTH_st_Vector3> clockwise(square.rbegin(), square.rend());
    Set() = {Call().Array(square, 9),
             Call().Array(clockwise, 9),
             Call().Array(std::vector<u16>{u16(square.size())}, 5),
             Call().Array(std::vector<MTH_st_Vector3>{}, 9),
             Call().Array(std::vector<u16>{}, 5),
             Call().Vector(2, 2, 0),
             Call().Vector(2, 2, 0),
             Call().Vector(9, 2, 0),
             Call().Vector(9, 9, 9)};
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        Answers().push_back(Row()->call(Set()));
        // What is left of the budget goes, to the last item a node pays.
        AI_fn_bChargeItems(AI_fn_ullItemsLeft());
        Answers().push_back(Row()->call(Set()));
        return 0;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Row() = &c;
        Answers().clear();
        Run(Object(Model({Recording({})})));
        ASSERT_EQ(Answers().size(), 2u);
        EXPECT_EQ(Answers()[0], c.answer) << "paid";
        EXPECT_EQ(Answers()[1], 0u) << "past the budget";
    }
}

// Keys of 64-byte elements by component 1: 59 elements take the exchange
// sort, 60 the radix sort; both give the key order either way.
TEST_F(MathsFunctions, VectorSortsOrderByTheComponentEitherSideOfTheSmallLimit)
{
    for (const u32 ulCount : {59u, 60u})
        for (const bool bDescending : {false, true}) {
            std::vector<f32> data(ulCount * 16, 0.0f);
            for (u32 i = 0; i < ulCount; ++i)
                data[i * 16 + 1] = f32((i * 37) % ulCount) - 20.5f;
            f32* p = Call().Block(data);
            Call()(1922, AI_C_ucKindWord, {E::Cell(p), 1, ulCount, E::Bool(bDescending)});
            for (u32 i = 1; i < ulCount; ++i) {
                const f32 a = p[(i - 1) * 16 + 1], b = p[i * 16 + 1];
                EXPECT_TRUE(bDescending ? a >= b : a <= b) << ulCount << " at " << i;
            }
        }
}

template <typename T>
void ExpectSorted(const T* p, u32 n, bool bDescending)
{
    for (u32 i = 1; i < n; ++i)
        EXPECT_TRUE(bDescending ? p[i - 1] >= p[i] : p[i - 1] <= p[i]) << i;
}

// Each kind 2 to 8 sorts by its own key: signed and unsigned bytes, shorts
// and words, and floats, negative values among them.
TEST_F(MathsFunctions, ValueSortsOrderEachKindByItsKey)
{
    for (const bool bDescending : {false, true}) {
        const u32 ulOrder = E::Bool(bDescending);
        s8* pS8 = Call().Block(std::vector<s8>{5, -128, 127, 0, -1, 3});
        Call()(1921, AI_C_ucKindWord, {E::Cell(pS8), 2, 6, ulOrder});
        ExpectSorted(pS8, 6, bDescending);
        // Kind 3 elements are two bytes apart, keyed by their first byte.
        u16* pU8 = Call().Block(std::vector<u16>{0x0105, 0x02FF, 0x0300, 0x0480});
        Call()(1921, AI_C_ucKindWord, {E::Cell(pU8), 3, 4, ulOrder});
        std::vector<u8> bytes;
        for (u32 i = 0; i < 4; ++i)
            bytes.push_back(u8(pU8[i]));
        ExpectSorted(bytes.data(), 4, bDescending);
        s16* pS16 = Call().Block(std::vector<s16>{300, -32768, 32767, -2, 0});
        Call()(1921, AI_C_ucKindWord, {E::Cell(pS16), 4, 5, ulOrder});
        ExpectSorted(pS16, 5, bDescending);
        u32* pU16 = Call().Block(std::vector<u32>{0xFFFF, 2, 0x8000, 0});
        Call()(1921, AI_C_ucKindWord, {E::Cell(pU16), 5, 4, ulOrder});
        ExpectSorted(pU16, 4, bDescending);
        s32* pS32 = Call().Block(std::vector<s32>{std::numeric_limits<s32>::min(), 7, -7, std::numeric_limits<s32>::max(), 0});
        Call()(1921, AI_C_ucKindWord, {E::Cell(pS32), 6, 5, ulOrder});
        ExpectSorted(pS32, 5, bDescending);
        u32* pU32 = Call().Block(std::vector<u32>{0xFFFFFFFF, 1, 0x80000000, 0});
        Call()(1921, AI_C_ucKindWord, {E::Cell(pU32), 7, 4, ulOrder});
        ExpectSorted(pU32, 4, bDescending);
        std::vector<f32> floats{2.5f, 0, 0, -1e9f, 0, 0, 0.25f, 0, 0, -0.5f, 0, 0, 1e30f, 0, 0};
        f32* pF = Call().Block(floats);
        Call()(1921, AI_C_ucKindWord, {E::Cell(pF), 8, 5, ulOrder});
        std::vector<f32> keys;
        for (u32 i = 0; i < 5; ++i)
            keys.push_back(pF[i * 3]);
        ExpectSorted(keys.data(), 5, bDescending);
    }
    // An array of ints through its handle.
    const AI_st_ArrayHandle h = Call().Array(std::vector<s32>{4, -9, 2}, 6);
    Call()(1923, AI_C_ucKindWord, {E::Int(h), 6, 0});
    ExpectSorted(reinterpret_cast<const s32*>(AI_fn_pGetArray(h)->m_pData), 3, false);
}

using MathsObjectFunctions = EngineCallWorldTest;

// An object without a matrix leaves the point as it is; one with a matrix
// moves it. A curve runs through the objects' positions.
TEST_F(MathsObjectFunctions, CurrentObjectPlacementAndCurvesFromObjects)
{
    KovaTools::GameObject plain;
    plain.identityFlags = 0x1;
    plain.position = {1, 2, 3};
    KovaTools::GameObject placed;
    placed.identityFlags = 0x2;
    placed.matrix[12] = 10.0f;
    const std::vector<GAO_st_GameObject*> o = Objects({plain, placed});
    ASSERT_EQ(o.size(), 2u);
    const MTH_st_Vector3* p = Call().Vector(1, 1, 1);
    for (const u16 uwId : {1929, 1930, 1917, 1918}) {
        const MTH_st_Vector3 r = Call()(uwId, AI_C_ucKindVector, {E::Cell(p)}, o[0]).Vector();
        EXPECT_EQ(r.x, 1.0f) << uwId;
    }
    EXPECT_EQ(Call()(1929, AI_C_ucKindVector, {E::Cell(p)}, o[1]).Vector().x, 11.0f);
    EXPECT_EQ(Call()(1930, AI_C_ucKindVector, {E::Cell(p)}, o[1]).Vector().x, -9.0f);

    const u32* pCells = Call().Block(std::vector<u32>{E::Object(o[0]), E::Object(o[1])});
    const s32 lSlot = Call()(225, AI_C_ucKindShort, {2, E::Cell(pCells), 0, 1}).Int();
    ASSERT_LT(lSlot, 256);
    const MTH_st_Vector3 start = Call()(228, AI_C_ucKindVector, {E::Int(lSlot), 0, E::Float(-1)}).Vector();
    // The segment is walked by arc length, measured in chords.
    EXPECT_NEAR(start.x, 1.0f, 0.01f);
    EXPECT_NEAR(start.z, 3.0f, 0.01f);
    const MTH_st_Vector3 end = Call()(228, AI_C_ucKindVector, {E::Int(lSlot), 5, E::Float(0)}).Vector();
    EXPECT_EQ(end.x, 10.0f) << "a segment past the last ends at the last point";
    AI_fn_vReleaseAllCurves();
}

}  // namespace
}  // namespace kova_test
