// The navigation-agent functions through their ids on the current object's
// navigation block: layer and mask A sharing one word, the walkable shape
// mask, shapes, budget and first byte, the item list's reset, and the agents
// of a shape's graph chosen by layer and mask.
#include "engine/ai/functions/ai_nav_agent_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/foundation/eng_array.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_records.h"
#include "tests/engine/ai/functions/ai_collision_fixture.h"

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;

// Builds objects with navigation blocks whose tag word the tests choose. The low 24 bits of that
// word are the mask and the layer sits above them.
class NavAgentFunctions : public CollisionFunctions {
protected:
    // The array headers lie inside blocks obtained from the base fixture, so their contents are
    // freed before the base's own TearDown runs.
    void TearDown() override
    {
        for (NAV_st_NavBlock* b : m_blocks)
            ENG_fn_vArrayFree(&b->m_stWaypoints);
        if (m_graph)
            ENG_fn_vArrayFree(&m_graph->m_stObjects);
        CollisionFunctions::TearDown();
    }
    // Both the identity flag and the block pointer are set here; an object from plain Object() has
    // neither and stands for one without navigation. The block is remembered so that TearDown can
    // free its waypoints.
    GAO_st_GameObject* Agent(u32 ulTag)
    {
        GAO_st_GameObject* o = Object();
        NAV_st_NavBlock* b = Block<NAV_st_NavBlock>();
        b->m_ulTag = ulTag;
        o->m_ulIdentityFlags |= GAO_C_ulNavigation;
        o->m_pstExtended->m_pstNavBlock = b;
        m_blocks.push_back(b);
        return o;
    }
    static NAV_st_NavBlock* Nav(GAO_st_GameObject* o) { return o->m_pstExtended->m_pstNavBlock; }

    std::vector<NAV_st_NavBlock*> m_blocks;
    NAV_st_NavGraph* m_graph = nullptr;
};

TEST_F(NavAgentFunctions, LayerAndMaskAShareOneWordWithoutDisturbingEachOther)
{
    GAO_st_GameObject* o = Agent(0x40000021);  // a flag bit above the layer, mask 0x21
    // 70 is 0x46, and the layer reads back as 6: the 0x40 bit is not part of it. The mask 0x21
    // below must stay as it was.
    Call()(2420, W, {70}, o);
    EXPECT_EQ(Call()(2421, W, {}, o).Int(), 6);
    EXPECT_EQ(Call()(2424, W, {}, o).Int(), 0x21);
    // The second argument selects the bits to replace and the first gives their values: 0x21
    // without 0x30 is 0x01, and adding 0x10 gives 0x11.
    Call()(2423, W, {0x10, 0x30}, o);
    EXPECT_EQ(Call()(2424, W, {}, o).Int(), 0x11);
    // All 32 bits are passed, but only the low 24 may land, so the top byte stays 0x46.
    Call()(2422, W, {E::Int(-1)}, o);
    EXPECT_EQ(Call()(2424, W, {}, o).Int(), 0xFFFFFF);
    EXPECT_EQ(Nav(o)->m_ulTag, 0x46FFFFFFu);
    EXPECT_TRUE(Call()(2425, AI_C_ucKindBool, {0x800000}, o).Bool());
    // Bit 24 belongs to the layer and must be dropped, leaving a mask of 4. The test value
    // 0x1000003 shares no mask bit with it, and the layer still reads 6.
    Call()(2422, W, {0x1000000 | 0x4}, o);
    EXPECT_FALSE(Call()(2425, AI_C_ucKindBool, {0x1000003}, o).Bool());
    EXPECT_EQ(Call()(2421, W, {}, o).Int(), 6);
}

TEST_F(NavAgentFunctions, BlockBytesShapesAndItemsFollowTheirCalls)
{
    GAO_st_GameObject* o = Agent(0);
    NAV_st_NavBlock* b = Nav(o);
    struct Case {
        u32 budget;
        u8 stored;
    };
    // A budget of 0 is stored as 1, and a larger value is cut to its low byte, so 0x102 becomes 2.
    for (const Case& c : std::vector<Case>{{0, 1}, {1, 1}, {5, 5}, {0x102, 2}}) {
        EXPECT_EQ(Call()(2756, W, {c.budget, 9}, o).Word(), E::Cell(b));
        EXPECT_EQ(b->m_ucBudget, c.stored) << c.budget;
        EXPECT_EQ(b->m_ucBudgetExtra, 9);
    }
    Call()(2759, W, {0x1FF}, o);
    EXPECT_EQ(b->m_ucState, 0xFF);
    Call()(2753, W, {0x12345}, o);
    EXPECT_EQ(b->m_uwWalkMask, 0x2345);

    auto* current = Block<NAV_st_NavShape>();
    auto* previous = Block<NAV_st_NavShape>();
    b->m_pstPreviousShape = previous;
    // With no current shape the previous one is answered; once a current shape is set it takes
    // precedence.
    EXPECT_EQ(Call()(2754, W, {}, o).Word(), E::Cell(previous));
    b->m_pstCurrentShape = current;
    EXPECT_EQ(Call()(2754, W, {}, o).Word(), E::Cell(current));

    Call()(2752, W, {1, E::Cell(Call().Vector(1, 2, 3))}, o);
    Call()(2752, W, {2, E::Cell(Call().Vector(4, 5, 6))}, o);
    EXPECT_EQ(b->m_stWaypoints.m_ulCount, 2u);
    // The flag does not empty the list at once. The next add drops the two old items, stores its
    // own and clears the flag, so the count goes from 2 to 1.
    b->m_ucWaypointsReset = 1;
    Call()(2752, W, {3, E::Cell(Call().Vector(7, 8, 9))}, o);
    ASSERT_EQ(b->m_stWaypoints.m_ulCount, 1u);
    const auto* w = static_cast<const NAV_st_Waypoint*>(b->m_stWaypoints.m_pData);
    EXPECT_EQ(w->m_ulTag, 3u);
    EXPECT_EQ(w->m_stPosition.z, 9.0f);
    EXPECT_EQ(b->m_ucWaypointsReset, 0);

    // An object without navigation: nothing changes, nothing is answered.
    GAO_st_GameObject* plain = Object();
    EXPECT_EQ(Call()(2756, W, {5, 0}, plain).Word(), 0u);
    EXPECT_EQ(Call()(2424, W, {}, plain).Int(), 0);
}

TEST_F(NavAgentFunctions, AgentsOfAShapesGraphAreChosenByLayerAndMask)
{
    m_graph = Block<NAV_st_NavGraph>();
    auto* shape = Block<NAV_st_NavShape>();
    shape->m_uwFlags = NAV_C_uwShapeOwnGraph;
    shape->m_pGraph = m_graph;
    GAO_st_GameObject* a = Agent(0x02000001);  // layer 2
    GAO_st_GameObject* b = Agent(0x03800000);  // layer 3, top mask bit
    GAO_st_GameObject* none = Agent(0x02000000);  // no mask bit
    GAO_st_GameObject* plain = Object();
    // The graph also lists an object without navigation, which the search has to pass over because
    // it has no tag to compare.
    for (GAO_st_GameObject* o : {a, b, none, plain})
        ASSERT_NE(ENG_fn_pArrayPush(&m_graph->m_stObjects, sizeof o, &o), nullptr);
    struct Case {
        u32 layer;
        s32 mask;
        std::vector<GAO_st_GameObject*> expected;
    };
    // Layer 255 accepts any layer, yet the object with an empty mask is still left out. 0x103 is
    // cut to layer 3. The last case finds nothing, since b is on layer 3 but lacks bit 1.
    for (const Case& c : std::vector<Case>{{255, 0xFFFFFF, {a, b}}, {2, -1, {a}}, {0x103, 0x800000, {b}}, {3, 1, {}}}) {
        const AI_st_ArrayHandle h = Call()(2400, W, {E::Cell(shape), c.layer, E::Int(c.mask)}).Int();
        const AI_st_Array* arr = AI_fn_pGetArray(h);
        // Even a search without matches must answer a real, empty array, which the caller then has
        // to destroy.
        ASSERT_NE(arr, nullptr);
        std::vector<u32> got, want;
        for (s32 i = 0; i < arr->m_lCount; ++i)
            got.push_back(u32(AI_fn_lArrayGetAt(arr, i)));
        for (GAO_st_GameObject* o : c.expected)
            want.push_back(E::Object(o));
        // The comparison includes order: agents come back in the order the graph lists them.
        EXPECT_EQ(got, want) << c.layer;
        AI_fn_lDestroyArray(h);
    }
}

TEST_F(NavAgentFunctions, TheBlocksOtherWordsAsAICodeNamesThem)
{
    GAO_st_GameObject* o = Agent(0);
    NAV_st_NavBlock* b = Nav(o);
    b->m_ulInitialTag = 0x45000012;  // layer B 5, mask B 0x12
    EXPECT_EQ(Call()(2426, W, {}, o).Int(), 5);
    EXPECT_EQ(Call()(2427, W, {}, o).Int(), 0x12);
    EXPECT_TRUE(Call()(2428, AI_C_ucKindBool, {0x1000002}, o).Bool());
    // Bit 24 is set in the word's layer part, so this would wrongly be true if the argument were
    // not cut to the mask bits; 1 and 0x12 share none.
    EXPECT_FALSE(Call()(2428, AI_C_ucKindBool, {0x1000001}, o).Bool());
    Call()(2775, W, {0x12345}, o);
    EXPECT_EQ(Call()(2774, AI_C_ucKindShort, {}, o).Word(), 0x2345u);
    // Both values are written before either is read, so two setters sharing one field would show
    // up here.
    Call()(2433, W, {E::Int(-7)}, o);
    Call()(2435, W, {9}, o);
    EXPECT_EQ(Call()(2434, W, {}, o).Int(), -7);
    EXPECT_EQ(Call()(2436, W, {}, o).Int(), 9);
    Call()(2414, W, {E::Float(1.5f)}, o);
    EXPECT_EQ(b->m_fRadius, 1.5f);
    b->m_fTimeOffShape = 0.25f;
    EXPECT_EQ(Call()(2431, AI_C_ucKindFloat, {}, o).Float(), 0.25f);

    auto* previous = Block<NAV_st_NavShape>();
    b->m_pstPreviousShape = previous;
    // The argument chooses the shape: 0 the previous one, 1 the current one.
    EXPECT_EQ(Call()(2429, W, {0}, o).Word(), E::Cell(previous));
    auto* current = Block<NAV_st_NavShape>();
    b->m_pstCurrentShape = current;
    EXPECT_EQ(Call()(2429, W, {1}, o).Word(), E::Cell(current));
    b->m_stLastPosition = {1, 2, 3};
    b->m_stExitPoint = {4, 5, 6};
    MTH_st_Vector3* out = Call().Vector(0, 0, 0);
    EXPECT_EQ(Call()(2430, AI_C_ucKindVector, {1}, o).Vector().z, 3.0f);
    // Point G, with no previous shape's edge to give a direction.
    b->m_pstPreviousShape = nullptr;
    // A value other than zero is put in first, to show that the call itself clears the direction
    // when there is no edge to take it from.
    out->x = 9;
    EXPECT_EQ(Call()(2432, AI_C_ucKindVector, {E::Cell(out)}, o).Vector().y, 5.0f);
    EXPECT_EQ(out->x, 0.0f);

    // A path step past the end: word 0 = 0, 52 answered, 13 words pushed.
    const CallResult r = Call()(2443, W, {4}, o);
    // The 52 is the size in bytes of the 13 words, and the fourteenth cell is that answer. Only
    // the low byte of word 0 is compared.
    ASSERT_EQ(r.m_aulStack.size(), 14u);
    EXPECT_EQ(r.m_aulStack[0] & 0xFF, 0u);
    EXPECT_EQ(r.Word(), 52u);
}

}  // namespace
}  // namespace kova_test
