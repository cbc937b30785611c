// The navigation sub-shape functions through their ids: sub-shape objects by
// index and by nearness (the first of equals stays), and what a shape object
// reads of its own shape, including the record it pushes in both modes.
#include "engine/ai/functions/ai_nav_subshape_functions.h"

#include "engine/foundation/eng_array.h"
#include "engine/physics/nav_records.h"
#include "tests/engine/ai/functions/ai_collision_fixture.h"

#include <bit>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;

class NavSubShapeFunctions : public CollisionFunctions {
protected:
    void TearDown() override
    {
        for (NAV_st_NavShape* s : m_shapes)
            ENG_fn_vArrayFree(&s->m_stSubShapes);
        if (m_graph)
            ENG_fn_vArrayFree(&m_graph->m_stShapes);
        CollisionFunctions::TearDown();
    }
    NAV_st_NavShape* Shape(const std::vector<GAO_st_GameObject*>& objects)
    {
        auto* s = Block<NAV_st_NavShape>();
        for (GAO_st_GameObject* o : objects) {
            auto* ss = Block<NAV_st_SubShape>();
            ss->m_pstTarget = o;
            EXPECT_NE(ENG_fn_pArrayPush(&s->m_stSubShapes, sizeof ss, &ss), nullptr);
        }
        m_shapes.push_back(s);
        return s;
    }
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
    EXPECT_EQ(Call()(815, W, {E::Cell(s), 2}).Word(), E::Object(c));
    EXPECT_EQ(Call()(815, W, {E::Cell(s), 3}).Word(), 0u);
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
    s->m_uwFlags = NAV_C_uwShapeSubShape;
    s->m_pGraph = owner;
    for (NAV_st_NavShape* p : {owner, s})
        ASSERT_NE(ENG_fn_pArrayPush(&m_graph->m_stShapes, sizeof p, &p), nullptr);
    GAO_st_GameObject* other = Object();
    GAO_st_GameObject* o = ShapeObject(s, {1, 2, 3});
    auto* ss = Block<NAV_st_SubShape>();
    ss->m_pstTarget = other;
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
    AI_g_ucCompiledMode = 1;
    const CallResult r = Call()(813, W, {}, o);
    ASSERT_EQ(r.m_aulStack.size(), 2u);
    const auto* record = Trov::CellToPointer<const AI_st_NavSubShapeRecord>(r.m_aulStack[0]);
    EXPECT_EQ(record->m_ulSubShape, 1u);

    GAO_st_GameObject* plain = Object();
    EXPECT_FALSE(Call()(805, AI_C_ucKindBool, {}, plain).Bool());
    EXPECT_EQ(Call()(804, W, {}, plain).Word(), 0u);
}

}  // namespace
}  // namespace kova_test
