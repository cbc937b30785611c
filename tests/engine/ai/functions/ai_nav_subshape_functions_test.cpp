// The navigation sub-shape functions through their ids: sub-shape objects by
// index and by nearness (the first of equals stays), and what a shape object
// reads of its own shape, including the record it pushes in both modes.
#include "engine/ai/functions/ai_nav_subshape_functions.h"

#include "engine/foundation/eng_array.h"
#include "engine/physics/nav_records.h"
#include "engine/world/wor_world.h"
#include "tests/engine/ai/functions/ai_collision_fixture.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

#include <bit>
#include <vector>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;
constexpr u8 B = AI_C_ucKindBool;

// The fixture keeps the shapes it builds so that TearDown can release their arrays. A test sets
// flags, graph and references itself, because Shape fills in only the sub-shape table.
class NavSubShapeFunctions : public CollisionFunctions {
protected:
    // The loop reads the shape structs, so it runs before the base fixture's teardown. Only
    // sub-shape arrays are freed here; a test that fills m_stReferences has to free that array
    // itself.
    void TearDown() override
    {
        for (NAV_st_NavShape* s : m_shapes)
            ENG_fn_vArrayFree(&s->m_stSubShapes);
        // m_graph stays null unless a test builds a graph, hence the check.
        if (m_graph)
            ENG_fn_vArrayFree(&m_graph->m_stShapes);
        CollisionFunctions::TearDown();
    }
    // Builds one sub-shape per object in list order, so an object's place in the list is its
    // sub-shape index. An empty list gives a shape with an empty table.
    NAV_st_NavShape* Shape(const std::vector<GAO_st_GameObject*>& objects)
    {
        auto* s = Block<NAV_st_NavShape>();
        for (GAO_st_GameObject* o : objects) {
            auto* ss = Block<NAV_st_SubShape>();
            ss->m_pstTarget = o;
            // The array holds pointers, not structs: the element size is that of the pointer and
            // the address of the pointer is passed.
            EXPECT_NE(ENG_fn_pArrayPush(&s->m_stSubShapes, sizeof ss, &ss), nullptr);
        }
        m_shapes.push_back(s);
        return s;
    }
    // Ties the object to the shape in one direction only. The object is not entered in the shape's
    // sub-shape table, so a test can check both the listed and the unlisted case.
    GAO_st_GameObject* ShapeObject(NAV_st_NavShape* s, MTH_st_Vector3 at)
    {
        GAO_st_GameObject* o = Object(at);
        o->m_ucKind = GAO_C_ucKindNavShapeOwner;
        o->m_pstExtended->m_pstOwnNavShape = s;
        return o;
    }

    std::vector<NAV_st_NavShape*> m_shapes;
    NAV_st_NavGraph* m_graph = nullptr;
};

TEST_F(NavSubShapeFunctions, SubShapeObjectsByIndexAndByNearness)
{
    GAO_st_GameObject* a = Object({0, 5, 0});
    GAO_st_GameObject* b = Object({5, 0, 0});  // as near as a
    GAO_st_GameObject* c = Object({9, 0, 0});
    NAV_st_NavShape* s = Shape({a, b, c});
    EXPECT_EQ(Call()(809, AI_C_ucKindShort, {E::Cell(s)}).Word(), 3u);
    // With three sub-shapes, index 2 is the last; index 3 equals the count and must answer 0.
    EXPECT_EQ(Call()(815, W, {E::Cell(s), 2}).Word(), E::Object(c));
    EXPECT_EQ(Call()(815, W, {E::Cell(s), 3}).Word(), 0u);
    // From the origin a and b both lie at distance 5 and c at 9, so a wins by coming first. From
    // (8, 0, 0) c is at 1 and b at 3, which shows that the point matters and not just the order.
    EXPECT_EQ(Call()(801, W, {E::Cell(s), E::Cell(Call().Vector(0, 0, 0))}).Word(), E::Object(a));
    EXPECT_EQ(Call()(801, W, {E::Cell(s), E::Cell(Call().Vector(8, 0, 0))}).Word(), E::Object(c));
    EXPECT_EQ(Call()(801, W, {E::Cell(Shape({})), E::Cell(Call().Vector(0, 0, 0))}).Word(), 0u);
}

TEST_F(NavSubShapeFunctions, AShapeObjectPushesWhereItsShapeAndSubShapeStand)
{
    // The shape borrows the graph of its owner, where it is listed second.
    m_graph = Block<NAV_st_NavGraph>();
    auto* owner = Block<NAV_st_NavShape>();
    owner->m_uwFlags = NAV_C_uwShapeOwnGraph;
    owner->m_pGraph = m_graph;
    NAV_st_NavShape* s = Shape({});
    // With this flag m_pGraph holds the owning shape instead of a graph, so the graph has to be
    // reached through the owner.
    s->m_uwFlags = NAV_C_uwShapeSubShape;
    s->m_pGraph = owner;
    // The push order fixes the indices: owner is 0 and s is 1, the 1 expected as the second cell
    // of the record.
    for (NAV_st_NavShape* p : {owner, s})
        ASSERT_NE(ENG_fn_pArrayPush(&m_graph->m_stShapes, sizeof p, &p), nullptr);
    GAO_st_GameObject* other = Object();
    GAO_st_GameObject* o = ShapeObject(s, {1, 2, 3});
    auto* ss = Block<NAV_st_SubShape>();
    ss->m_pstTarget = other;
    // Another object takes slot 0, so a later match for o gives 1 and cannot be mistaken for a
    // default of zero.
    ASSERT_NE(ENG_fn_pArrayPush(&s->m_stSubShapes, sizeof ss, &ss), nullptr);

    EXPECT_TRUE(Call()(805, AI_C_ucKindBool, {}, o).Bool());
    EXPECT_EQ(Call()(804, W, {}, o).Word(), E::Cell(s));
    const auto f = [](f32 x) { return std::bit_cast<u32>(x); };
    // Not in its shape's table: 65535 at offset 8.
    EXPECT_EQ(Call()(813, W, {}, o).m_aulStack,
              (std::vector<u32>{E::Cell(owner), 1, 65535, f(1), f(2), f(3), 24}));
    ss = Block<NAV_st_SubShape>();
    ss->m_pstTarget = o;
    ASSERT_NE(ENG_fn_pArrayPush(&s->m_stSubShapes, sizeof ss, &ss), nullptr);
    // In this mode the record is not spread over the stack: two cells come back instead of seven,
    // and the first converts to a pointer to the record. Its sub-shape is 1 because o has just
    // been pushed behind other.
    AI_g_ucCompiledMode = 1;
    const CallResult r = Call()(813, W, {}, o);
    ASSERT_EQ(r.m_aulStack.size(), 2u);
    const auto* record = Trov::CellToPointer<const AI_st_NavSubShapeRecord>(r.m_aulStack[0]);
    EXPECT_EQ(record->m_ulSubShape, 1u);

    GAO_st_GameObject* plain = Object();
    EXPECT_FALSE(Call()(805, AI_C_ucKindBool, {}, plain).Bool());
    EXPECT_EQ(Call()(804, W, {}, plain).Word(), 0u);
}

TEST_F(NavSubShapeFunctions, NextAndPreviousSubShapesOnLoopedAndOpenShapes)
{
    GAO_st_GameObject* a = Object();
    GAO_st_GameObject* b = Object();
    GAO_st_GameObject* c = Object();
    GAO_st_GameObject* stranger = Object();
    NAV_st_NavShape* looped = Shape({a, b, c});
    // This flag makes the shape a loop for 802 and 803; the open shape has the same objects
    // without it.
    looped->m_uwFlags = NAV_C_uwShapeKeepLinkEnds;
    NAV_st_NavShape* open = Shape({a, b, c});
    struct Case {
        u16 id;
        NAV_st_NavShape* shape;
        GAO_st_GameObject* from;
        GAO_st_GameObject* expected;
    };
    // 802 steps forward and 803 back. On the loop, c is followed by a and a is preceded by c,
    // while a null start gives the first object going forward and the last going back. On the open
    // shape, stepping off either end or starting from an unlisted object gives null.
    for (const Case& k : std::vector<Case>{{802, looped, a, b},
                                           {802, looped, c, a},
                                           {802, looped, nullptr, a},
                                           {802, open, c, nullptr},
                                           {802, open, stranger, nullptr},
                                           {803, looped, a, c},
                                           {803, looped, nullptr, c},
                                           {803, looped, b, a},
                                           {803, open, a, nullptr}})
        EXPECT_EQ(Call()(k.id, W, {E::Cell(k.shape), E::Object(k.from)}).Word(), E::Object(k.expected))
            << k.id << " " << (k.shape == looped);
    EXPECT_EQ(Call()(802, W, {E::Cell(Shape({})), 0}).Word(), 0u);
}

TEST_F(NavSubShapeFunctions, FlagWordsTestedAndChangedByTheirLowBytes)
{
    NAV_st_NavShape* s = Shape({});
    // Both words have a bit set above the low byte, 0x200 here and 0x100 in the area id, yet
    // testing those masks must answer 0. Mask 0x108 still answers 1, through 0x88 & 0x08.
    s->m_uwFlags = 0x0288;
    s->m_uwAreaId = 0x0180;
    Call().ExpectAnswers({{806, B, {E::Cell(s), 0x108}, 1},
                          {806, B, {E::Cell(s), 0x200}, 0},
                          {807, B, {E::Cell(s), 0x80}, 1},
                          {807, B, {E::Cell(s), 0x100}, 0}});
    // The second argument is the bits to set and the third the bits to clear: 0x0180 gains 0x01
    // and loses 0x80, giving 0x0101 with its high byte kept. The call answers the shape itself.
    EXPECT_EQ(Call()(808, W, {E::Cell(s), 0x01, 0x80}).Word(), E::Cell(s));
    EXPECT_EQ(s->m_uwAreaId, 0x0101);
}

TEST_F(NavSubShapeFunctions, AShapeObjectReadsItsSubShapeAndItsLink)
{
    GAO_st_GameObject* partner = Object();
    NAV_st_NavShape* s = Shape({});
    GAO_st_GameObject* o = ShapeObject(s, {0, 0, 0});
    auto* portal = Block<NAV_st_PortalReference>();
    portal->m_pstFirst = o;
    portal->m_pstSecond = partner;
    // m_uwCornerId is used as an index into these references, so the portal sits at index 1 behind
    // a null entry.
    void* refs[2] = {nullptr, portal};
    for (void* r : refs)
        ASSERT_NE(ENG_fn_pArrayPush(&s->m_stReferences, sizeof r, &r), nullptr);
    auto* ss = Block<NAV_st_SubShape>();
    ss->m_pstTarget = o;
    ss->m_uwCornerId = NAV_C_uwNone;
    ss->m_uwState = 7;
    ss->m_ulValue = 0xABCDEF;
    ASSERT_NE(ENG_fn_pArrayPush(&s->m_stSubShapes, sizeof ss, &ss), nullptr);

    EXPECT_EQ(Call()(800, AI_C_ucKindShort, {}, o).Word(), 7u);
    EXPECT_EQ(Call()(816, W, {}, o).Word(), 0xABCDEFu);
    // Without a link.
    EXPECT_FALSE(Call()(810, B, {}, o).Bool());
    EXPECT_EQ(Call()(812, W, {}, o).Word(), 0u);
    // Index 1 now finds the portal. Since o is its first end, 811 is false and 812 answers the
    // other end, partner.
    ss->m_uwCornerId = 1;
    EXPECT_TRUE(Call()(810, B, {}, o).Bool());
    EXPECT_FALSE(Call()(811, B, {}, o).Bool());
    EXPECT_EQ(Call()(812, W, {}, o).Word(), E::Object(partner));
    // With the ends swapped, 811 turns true, while 812 still answers whichever end is not o.
    portal->m_pstFirst = partner;
    portal->m_pstSecond = o;
    EXPECT_TRUE(Call()(811, B, {}, o).Bool());
    EXPECT_EQ(Call()(812, W, {}, o).Word(), E::Object(partner));
    ss->m_uwCornerId = 2;  // past the references
    EXPECT_FALSE(Call()(811, B, {}, o).Bool());

    // An object not in its shape's table, and one that is no shape object.
    GAO_st_GameObject* outsider = ShapeObject(s, {0, 0, 0});
    // The outsider has the shape as its own but no entry in the table, so there is no state to
    // read and the answer is 0.
    EXPECT_EQ(Call()(800, AI_C_ucKindShort, {}, outsider).Word(), 0u);
    EXPECT_EQ(Call()(816, W, {}, Object()).Word(), 0u);
    ENG_fn_vArrayFree(&s->m_stReferences);
}

TEST_F(NavSubShapeFunctions, TheNearestPathShapeByEitherEnd)
{
    // The world and the slot array are locals reached through a global pointer, which is why the
    // test sets that pointer back to null at its end.
    WOR_st_World world{};
    WOR_g_CurrentWorld = &world;
    NAV_st_NavShape* first = Shape({Object({10, 0, 0}), Object({20, 0, 0})});
    NAV_st_NavShape* second = Shape({Object({0, 6, 0}), Object({0, 3, 0})});  // its last end is nearest
    NAV_st_NavShape* plain = Shape({Object({0, 1, 0})});                        // no flag 0x8
    for (NAV_st_NavShape* s : {first, second})
        s->m_uwFlags = NAV_C_uwShapeLink;
    NAV_st_NavShape* slots[3] = {first, second, plain};
    world.m_stNavShapeTable.m_pSlots = slots;
    world.m_stNavShapeTable.m_ulCount = 3;
    const u32 p = E::Cell(Call().Vector(0, 0, 0));
    // The first or last sub-shape counts, whichever is nearer: first is at 10, second at 3, and
    // plain at 1 is passed over for lack of the flag. A limit of 3 finds nothing, since the
    // distance must be below the limit, not equal to it.
    Call().ExpectAnswers({{814, W, {p, E::Float(100.0f)}, E::Cell(second)},
                          {814, W, {p, E::Float(3.0f)}, 0},
                          {814, W, {p, E::Float(0.0f)}, 0}});
    // Of equal distances the shape met first stays.
    second->m_uwFlags = 0;
    // A single sub-shape serves as both ends, at distance 10 like the nearer end of first. As
    // second has lost its flag, only these two compete, and the earlier slot wins.
    NAV_st_NavShape* twin = Shape({Object({10, 0, 0})});
    twin->m_uwFlags = NAV_C_uwShapeLink;
    slots[2] = twin;
    EXPECT_EQ(Call()(814, W, {p, E::Float(100.0f)}).Word(), E::Cell(first));
    WOR_g_CurrentWorld = nullptr;
}

// The record a shape object pushes is found by walking its shape's parts:
// a run that cannot pay the walk pushes nothing and answers 0; while it can
// pay, the record is pushed.
class SubShapeRecordCharges : public RunCallTest {
protected:
    // The callback below is a lambda turned into a plain function pointer, so it can capture
    // nothing and hands its results out through this static.
    static std::vector<s64>& Answers()
    {
        static std::vector<s64> v;
        return v;
    }
};

TEST_F(SubShapeRecordCharges, ARecordTheRunCannotPayIsNotPushed)
{
    // More parts than one node's items, none of them the object's own.
    NAV_st_NavShape stShape{};
    std::vector<NAV_st_SubShape> aParts(2 * AI_C_ulWorkNodeItems);
    for (NAV_st_SubShape& r : aParts) {
        // The table points into aParts, so the vector must keep its size and outlive the run.
        NAV_st_SubShape* p = &r;
        ASSERT_NE(ENG_fn_pArrayPush(&stShape.m_stSubShapes, sizeof p, &p), nullptr);
    }
    GAO_st_GameObject* o = Object(Model({Recording({})}));
    o->m_ucKind = GAO_C_ucKindNavShapeOwner;
    o->m_ulIdentityFlags |= GAO_C_ulExtended;
    o->m_pstExtended->m_pstOwnNavShape = &stShape;
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        // The first pass runs with budget left, the second after all of it has been charged. Each
        // adds two answers: the function's result and the growth of the stack in cells.
        for (const bool bDrain : {false, true}) {
            if (bDrain)
                // What is left of the budget goes, to the last item a node pays.
                AI_fn_bChargeItems(AI_fn_ullItemsLeft());
            // Depth is taken anew in each pass, so cells left by the first push do not count in
            // the second.
            const u32 ulDepth = AI_fn_ulStackDepth(AI_g_pstContext);
            Answers().push_back(AI_fn_lNavPushOwnSubShapeRecord());
            Answers().push_back(s64(AI_fn_ulStackDepth(AI_g_pstContext)) - s64(ulDepth));
        }
        return 0;
    };
    // The static outlives a single run, so old answers are dropped first.
    Answers().clear();
    Run(o);
    // The function answers the record's size in bytes, while the stack grows in cells of four
    // bytes.
    const s64 llCells = s64(sizeof(AI_st_NavSubShapeRecord) / 4);
    EXPECT_EQ(Answers(), (std::vector<s64>{s64(sizeof(AI_st_NavSubShapeRecord)), llCells, 0, 0}))
        << "pushed, then past the budget nothing";
    // The shape is a local of this test, so the object must not keep pointing at it afterwards.
    o->m_pstExtended->m_pstOwnNavShape = nullptr;
    ENG_fn_vArrayFree(&stShape.m_stSubShapes);
}

}  // namespace
}  // namespace kova_test
