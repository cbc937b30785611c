// AI request functions called as AI code calls them: slots declared per
// type, requests queued by priority and read back from the head, ended
// requests, the refusals, and the planar vector helpers.
#include "engine/ai/functions/ai_request_functions.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

namespace kova_test {
namespace {

using W = EngineCall;

// Drives the request functions by id on one object and reads the results back through the query
// ids. A test declares slots for request types, queues requests with a priority, and then queries
// the head of the queue. The object's model has four states that record 100 plus their number, so
// the recorded calls show which start or stop entry ran.
class RequestFunctions : public RunCallTest {
protected:
    void SetUp() override
    {
        // The base goes first: it creates the context and the request pool that the lines below
        // and the tests use.
        RunCallTest::SetUp();
        m_pModel = NumberedModel();
        m_pObject = Object(m_pModel);
        m_pContext->m_pstCurrentModel = m_pModel;
    }
    CallResult On(u16 id, const std::vector<u32>& cells = {}, u8 kind = AI_C_ucKindWord)
    {
        return Call()(id, kind, cells, m_pObject);
    }
    // Counts the pool's free records by walking their links. The bound on n ends the walk even if
    // the links form a loop, with a count above the pool's size.
    u32 Free() const
    {
        u32 n = 0;
        for (u16 e = AI_g_pstRequestPool->m_uwFreeEntry; e != AI_C_uwNoRequest && n <= AI_C_ulRequestEntries;
             e = AI_g_pstRequestPool->m_astEntries[e].m_uwNext)
            ++n;
        return n;
    }
    u32 Self() const { return W::Object(m_pObject); }

    AI_st_Model* m_pModel = nullptr;
    GAO_st_GameObject* m_pObject = nullptr;
};

TEST_F(RequestFunctions, PlanarVectorsUseXAndYOnly)
{
    const auto V = [&](f32 x, f32 y, f32 z) { return W::Cell(Call().Vector(x, y, z)); };
    const struct {
        const char* what;
        u16 id;
        std::vector<u32> cells;
        MTH_st_Vector3 expected;
    } vectors[] = {
        {"normalise", 1604, {V(3, 4, 7), 0, W::Float(0.001f)}, {0.6f, 0.8f, 0.0f}},
        {"no length, no fallback", 1604, {V(0, 0, 5), 0, W::Float(0.001f)}, {1.0f, 0.0f, 0.0f}},
        {"no length, a fallback", 1604, {V(0, 0, 5), V(0, 0, 1), W::Float(0.001f)}, {0.0f, 0.0f, 1.0f}},
        {"direction below epsilon", 1605, {V(1, 1, 9), V(1, 1, 0), V(0, 1, 0), W::Float(0.01f)}, {0.0f, 1.0f, 0.0f}},
        {"direction", 1605, {V(1, 5, 9), V(1, 1, 0), 0, W::Float(0.01f)}, {0.0f, 1.0f, 0.0f}},
    };
    // Only x and y count: (3, 4, 7) has length 5 and gives (0.6, 0.8, 0). Below epsilon the
    // fallback comes back as it is, z included, or (1, 0, 0) if its cell is 0. The direction runs
    // from the second point to the first: (1, 5) less (1, 1) is (0, 4), hence (0, 1, 0).
    for (const auto& c : vectors) {
        const MTH_st_Vector3 v = Call()(c.id, AI_C_ucKindVector, c.cells).Vector();
        EXPECT_NEAR(v.x, c.expected.x, 1e-6f) << c.what;
        EXPECT_NEAR(v.y, c.expected.y, 1e-6f) << c.what;
        EXPECT_NEAR(v.z, c.expected.z, 1e-6f) << c.what;
    }
    const struct {
        u16 id;
        std::vector<u32> cells;
        f32 expected;
    } scalars[] = {
        {1600, {V(1, 0, 0), V(0, 1, 0)}, 1.0f},
        {1600, {V(0, 1, 0), V(1, 0, 0)}, -1.0f},
        {1601, {V(2, 3, 9), V(4, 5, 9)}, 23.0f},
        {1603, {V(3, 4, 12)}, 5.0f},
    };
    // A z that leaked in would show: 1601 gives 2*4 + 3*5 = 23, not 104, and 1603 gives 5, not 13.
    // Swapping the arguments of 1600 flips its sign.
    for (const auto& c : scalars)
        EXPECT_FLOAT_EQ(Call()(c.id, AI_C_ucKindFloat, c.cells).Float(), c.expected) << c.id;
}

TEST_F(RequestFunctions, RequestsQueueByPriorityBehindTheirHead)
{
    EXPECT_EQ(On(2258, {0, 255, 255}).Word(), 1u << 0);
    EXPECT_EQ(On(2254, {0, 255, 255}).Word(), 1u << 4);
    // The answer is the bit of the declared type, here 1 << 2. Entries 1 and 2 are the start and
    // stop states, which record 101 and 102.
    EXPECT_EQ(On(2250, {0, 1, 2}).Word(), 1u << 2);
    // Priority 0 comes first because the queue is still empty, and a request with priority 5 is
    // refused there. The later ones, with 5 and 9, each go in front.
    On(2274, {Self(), 0, W::Cell(Call().Vector(1, 2, 3)), W::Int(-4), W::Float(0.5f), 11});
    On(2270, {Self(), 5, W::Cell(Call().Vector(4, 5, 6)), W::Float(2.0f), W::Float(3.0f), 12});
    SeenCalls().clear();
    On(2266, {Self(), 9, W::Cell(Call().Vector(7, 8, 9)), W::Float(1.5f), 13});
    ASSERT_EQ(SeenCalls().size(), 1u);
    EXPECT_EQ(SeenCalls()[0].m_aulCells[0], 101u) << "the type-2 slot's start entry";

    // Highest priority first: type 2 with 9, type 4 with 5, type 0 with 0. Index 3 is past the end
    // and answers 31.
    const std::vector<u32> types{2, 4, 0, 31};
    for (u32 n = 0; n < types.size(); ++n)
        EXPECT_EQ(On(2291, {n}, AI_C_ucKindByte).Word(), types[n]) << n;
    EXPECT_EQ(On(2290, {}, AI_C_ucKindByte).Word(), 3u);
    EXPECT_EQ(On(2288, {}, AI_C_ucKindByte).Word(), 9u);
    EXPECT_EQ(On(2287, {}, AI_C_ucKindFloat).Float(), 1.5f);
    EXPECT_EQ(On(2286, {}, AI_C_ucKindFloat).Float(), -1.0f) << "not given";
    EXPECT_EQ(On(2283, {}, AI_C_ucKindVector).Vector().y, 8.0f);

    SeenCalls().clear();
    // Ends the type-2 head, which runs its stop entry and moves type 4 to the front.
    On(2265);
    ASSERT_EQ(SeenCalls().size(), 1u);
    EXPECT_EQ(SeenCalls()[0].m_aulCells[0], 102u) << "the type-2 slot's stop entry";
    EXPECT_EQ(On(2291, {0}, AI_C_ucKindByte).Word(), 4u);
    On(2289);
    EXPECT_EQ(On(2290, {}, AI_C_ucKindByte).Word(), 1u);
    // The -4 and the vector (1, 2, 3) identify the priority 0 request, now the last one left.
    EXPECT_EQ(On(2285).Int(), -4);
    EXPECT_EQ(On(2283, {}, AI_C_ucKindVector).Vector().z, 3.0f);
}

TEST_F(RequestFunctions, ByteRequestsFillTheirOwnByte)
{
    On(2258, {0, 255, 255});
    On(2274, {Self(), 0, 0, 0, 0, 0});
    const struct {
        u16 id;
        u32 a;
        u32 b;
    } cases[] = {{2269, 0x42, 255}, {2277, 255, 0x42}, {2278, 0x42, 255}};
    // The argument 0x142 is cut to its low byte, 0x42, and the byte the request does not fill
    // reads 255. The queries see each new request at once, although others with priority 0 came
    // before it.
    for (const auto& c : cases) {
        On(c.id, {Self(), 0, 0x142, 1});
        EXPECT_EQ(On(2282, {}, AI_C_ucKindByte).Word(), c.a) << c.id;
        EXPECT_EQ(On(2281, {}, AI_C_ucKindByte).Word(), c.b) << c.id;
    }
    On(2273, {Self(), 0, Self(), 1});
    EXPECT_EQ(On(2284).Word(), Self());
}

TEST_F(RequestFunctions, APriorityRequestOnAnEmptyQueueIsRefused)
{
    On(2254, {0, 255, 255});
    // Counted after the slot is declared, so that only the refused request could change the
    // number. The slot matters too: without it the refusal might not be due to the empty queue.
    const u32 ulFree = Free();
    On(2270, {Self(), 5, W::Cell(Call().Vector(4, 5, 6)), W::Float(2.0f), W::Float(3.0f), 12});
    EXPECT_EQ(Free(), ulFree) << "no record taken";
    EXPECT_EQ(On(2290, {}, AI_C_ucKindByte).Word(), 0u);
    const std::vector<CallCase> empty{
        {2288, AI_C_ucKindByte, {}, 255},  {2282, AI_C_ucKindByte, {}, 255}, {2281, AI_C_ucKindByte, {}, 255},
        {2284, AI_C_ucKindWord, {}, 0},    {2285, AI_C_ucKindWord, {}, 0},   {2286, AI_C_ucKindFloat, {}, W::Float(-1.0f)},
        {2287, AI_C_ucKindFloat, {}, W::Float(-1.0f)}, {2291, AI_C_ucKindByte, {0}, 31},
    };
    // With no head the queries answer fixed values: 255 for bytes, 0 for words, -1.0 for floats
    // and 31 for the type.
    for (const CallCase& c : empty)
        EXPECT_EQ(On(c.uwId, c.aulCells, c.ucKind).Word(), c.ulExpected) << c.uwId;
    // An object without a request block.
    GAO_st_GameObject* other = Object(m_pModel);
    EXPECT_EQ(Call()(2290, AI_C_ucKindByte, {}, other).Word(), 0u);
    EXPECT_EQ(Call()(2291, AI_C_ucKindByte, {0}, other).Word(), 31u);
    // Ending a request on an empty queue must simply return; nothing is checked afterwards.
    On(2265);
    On(2289);
}

}  // namespace
}  // namespace kova_test
