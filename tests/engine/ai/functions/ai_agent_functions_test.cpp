// The engine functions of a walking agent, reached through their ids as AI
// code reaches them: its position, its character controller, its path
// requests and the path taken into an array, read back with the array
// functions.
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/functions/ai_function_call.h"
#include "engine/physics/nav_frame_work.h"
#include "engine/physics/phy_controllers.h"
#include "tests/engine/physics/nav_fixture.h"
#include "tests/engine/physics/phy_component_fixture.h"

#include <bit>
#include <cmath>

// Vectors compare exactly: the functions copy them.
static bool operator==(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    // Float equality makes 0 and -0 match, while a NaN equals nothing, not even itself.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

namespace {

u32 F(f32 f)
{
    return std::bit_cast<u32>(f);
}
// Float results come back as raw bits in the returned cell, so callers bit_cast them. Vector
// results are written through pResult instead.
u32 Call(u16 uwId, std::vector<u32> aulCells = {}, void* pResult = nullptr)
{
    return kova_test::CallEngineFunction(uwId, std::move(aulCells), pResult);
}

// ---------------------------------------------------------------- position and controller

class AgentControllerFunctions : public PhysicsComponentTest {
protected:
    void SetUp() override
    {
        PhysicsComponentTest::SetUp();
        // The earlier context is saved before the global is replaced. TearDown puts it back, so
        // the global doesn't keep pointing into this fixture once it is destroyed.
        m_pPrevious = AI_g_pstContext;
        AI_g_pstContext = &m_stContext;
    }
    void TearDown() override
    {
        AI_g_pstContext = m_pPrevious;
        PhysicsComponentTest::TearDown();
    }
    void Target(GAO_st_GameObject* o) { m_stContext.m_pstTargetObject = m_stContext.m_pstRunningObject = o; }
    MTH_st_Vector3 Position()
    {
        // Starting at -1 makes the zero-vector check meaningful: a call that wrote nothing would
        // leave -1 in each component.
        alignas(16) MTH_st_Vector3 v{-1, -1, -1};
        Call(258, {}, &v);
        return v;
    }

    AI_st_Context m_stContext{};
    AI_st_Context* m_pPrevious = nullptr;
};

TEST_F(AgentControllerFunctions, ThePositionIsThePlacementsTranslation)
{
    Target(Object(1, 2, 3));
    EXPECT_EQ(Position(), (MTH_st_Vector3{1, 2, 3}));
    // A matrix placement answers its fourth row.
    GAO_st_GameObject* o = Object();
    // The flag is or-ed into the existing ones, so the rest of the object's identity is kept.
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulMatrix);
    const MTH_st_Vector3 p{-4, 5, 0.5f};
    GAO_fn_vSetGlobalPosition(o, &p);
    Target(o);
    EXPECT_EQ(Position(), p);
    // Without a placement: the zero vector.
    GAO_st_GameObject* bare = GAO_fn_pstNewGameObject();
    GAO_fn_lChangeIdentityFlags(bare, 0);
    Target(bare);
    EXPECT_EQ(Position(), (MTH_st_Vector3{0, 0, 0}));
}

TEST_F(AgentControllerFunctions, TheControllerIsACapsuleAtTheObjectKeptInItsComponent)
{
    GAO_st_GameObject* o = Object(1, 2, 0);
    PHY_st_Component* p = Attach(o, Description({{0, 0, 0}}));
    Target(o);
    Defer(true);
    // Static because a cell is 32 bits wide and can only name an address below 4 GB, which a local
    // on the stack might not have.
    static const MTH_st_Vector3 size{0.6f, 0.0f, 1.2f};
    const u32 ulCell = Call(2377, {Trov::PointerToCell(&size), F(0.0f), F(0.7f)});
    auto* c = static_cast<PHY_st_Controller*>(Trov::CellToPointer(ulCell));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(p->m_stInstances.m_pstController, c);
    EXPECT_EQ(c->m_pstOwner, o);
    // Radius and half height are half of the size's x and z: 0.6 / 2 = 0.3 and 1.2 / 2 = 0.6.
    EXPECT_FLOAT_EQ(c->m_fRadius, 0.3f);
    EXPECT_FLOAT_EQ(c->m_fHalfHeight, 0.6f);
    EXPECT_FLOAT_EQ(c->m_fStepOffset, 0.1f) << "a step offset of 0 becomes 0.1";
    const std::vector<QueuedCommand> created = StoredWithId(0);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_FLOAT_EQ(created[0].F(1), 1.0f);
    EXPECT_FLOAT_EQ(created[0].F(2), 2.0f);
    // The half height leaves out the round caps, so the centre is raised by 0.6 + 0.3 = 0.9 above
    // the object's z of 0, which puts the capsule's lowest point at the object's position.
    EXPECT_FLOAT_EQ(created[0].F(3), 0.9f) << "raised by half the capsule's height";
    // The third argument of the call, passed through to the creation command unchanged.
    EXPECT_FLOAT_EQ(created[0].F(8), 0.7f);

    // Walking: mode 1 with the velocity; the other flags stay.
    static const MTH_st_Vector3 velocity{3, 0, 0};
    Call(2399, {Trov::PointerToCell(&velocity)});
    EXPECT_EQ(c->m_stMotion, velocity);
    // The mode is a three-bit field inside the flags, hence the shift and the mask of 7.
    EXPECT_EQ((c->m_ulFlags >> PHY_C_ulCtrlModeShift) & 7u, 1u);
    EXPECT_EQ(c->m_ulFlags & 0xFu, 0xEu);
}

TEST_F(AgentControllerFunctions, WithoutAComponentNothingIsMadeOrMoved)
{
    // The object is never given to Attach, so it has no physics component to keep a controller in.
    Target(Object(1, 2, 0));
    Defer(true);
    static const MTH_st_Vector3 size{0.6f, 0.0f, 1.2f};
    EXPECT_EQ(Call(2377, {Trov::PointerToCell(&size), F(0.3f), F(0.7f)}), 0u);
    EXPECT_TRUE(Stored().empty());
    // Moving an object that has no controller changes nothing.
    Call(2399, {Trov::PointerToCell(&size)});
    EXPECT_EQ(PHY_fn_pstGetWorld()->m_ulControllerCount, 0u);
}

// ---------------------------------------------------------------- paths

class AgentPathFunctions : public NavTest {
protected:
    void SetUp() override
    {
        NavTest::SetUp();
        // A failed assertion here skips the test body, but TearDown still runs. The array table is
        // made after the context and freed before it.
        ASSERT_NE(AI_fn_pstCreateContext(), nullptr);
        ASSERT_TRUE(AI_fn_bCreateArrayTable());
    }
    void TearDown() override
    {
        AI_fn_vFreeArrayTable();
        AI_fn_vDestroyContext();
        NavTest::TearDown();
    }
    void Run(GAO_st_GameObject* o) { AI_g_pstContext->m_pstTargetObject = AI_g_pstContext->m_pstRunningObject = o; }
    // Counted in cells, as the difference of two cell pointers.
    u32 Depth() const { return u32(AI_g_pstContext->m_pulStackTop - AI_g_pstContext->m_pulStackBase); }
};

TEST_F(AgentPathFunctions, ARequestIsQueuedSearchedAndTakenAsAnArrayOfPoints)
{
    // A flat 4 by 4 square. Both ends of the path lie inside it, so the route is a straight line
    // of just two points, the start and the goal.
    NAV_st_NavShape* s = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    GAO_st_GameObject* o = StandingObject({1, 1, 0}, s);
    NAV_fn_vRegisterNavBlock(o->m_pstExtended->m_pstNavBlock);  // Pathfind serves the listed blocks
    Run(o);
    EXPECT_EQ(Call(2439), NAV_C_ulPathIdle) << "no request yet";
    static const V3 from{1, 1, 0}, to{3, 3, 0};
    Call(2437, {77, Trov::PointerToCell(&from), Trov::PointerToCell(&to)});
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulRequestCount, 1u);
    // Taking too early must not disturb the request: the search below still runs to its end.
    EXPECT_EQ(Call(2438), u32(AI_C_hNoArray)) << "nothing found yet";
    NAV_fn_vTaskPathfindSynchro();
    EXPECT_EQ(Call(2439), NAV_C_ulPathSearching);
    // The limit of 20 rounds turns a search that never ends into a failure of the assertion below
    // instead of a hang.
    for (u32 i = 0; i < 20 && Call(2439) == NAV_C_ulPathSearching; ++i)
        NAV_fn_vTaskPathfind();
    ASSERT_EQ(Call(2439), NAV_C_ulPathFound);

    const s32 h = s32(Call(2438));
    ASSERT_NE(h, AI_C_hNoArray);
    const NAV_st_NavBlock* b = o->m_pstExtended->m_pstNavBlock;
    // Taking the path also clears the block: the request is dropped and the stored path emptied,
    // which is why the state falls back to idle.
    EXPECT_EQ(b->m_pstRequest, nullptr);
    EXPECT_EQ(b->m_stPath.m_ulCount, 0u);
    EXPECT_EQ(Call(2439), NAV_C_ulPathIdle);
    EXPECT_EQ(Call(2438), u32(AI_C_hNoArray)) << "the path went with the first take";

    // The points, read as AI code reads them: the count, then each element
    // whole on the value stack (two cells pushed, the third answered).
    ASSERT_EQ(Call(1760, {u32(h)}), 2u);
    for (u32 i = 0; i < 2; ++i) {
        const u32 ulBase = Depth();
        const u32 z = Call(1762, {u32(h), i});
        ASSERT_EQ(Depth(), ulBase + 2);
        // x and y were pushed in that order, so they are the two cells just below the top; z came
        // back as the answer.
        const u32* p = AI_g_pstContext->m_pulStackTop - 2;
        const V3 v{std::bit_cast<f32>(p[0]), std::bit_cast<f32>(p[1]), std::bit_cast<f32>(z)};
        EXPECT_EQ(v, i == 0 ? from : to) << i;
        // The caller pops the pushed cells; otherwise the stack would grow by two with each
        // element read.
        AI_g_pstContext->m_pulStackTop -= 2;
    }
    EXPECT_EQ(AI_fn_lDestroyArray(h), 1);
}

TEST_F(AgentPathFunctions, AnObjectWithoutABlockQueuesNothingAndIsIdle)
{
    Run(Object({1, 1, 0}));
    static const V3 p{1, 1, 0};
    Call(2437, {0, Trov::PointerToCell(&p), Trov::PointerToCell(&p)});
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulRequestCount, 0u);
    EXPECT_EQ(Call(2439), NAV_C_ulPathIdle);
    EXPECT_EQ(Call(2438), u32(AI_C_hNoArray));
}

// ---------------------------------------------------------------- array reads

TEST_F(AgentPathFunctions, ArrayReadsOfEveryElementSizeAndBadArguments)
{
    // The first two arguments are the element size in bytes and the element count: two 4-byte ints
    // here, one 12-byte vector below.
    const AI_st_ArrayHandle hInts = AI_fn_hCreateArray(4, 2, 6, nullptr, 0);
    AI_st_Array* a = AI_fn_pGetArray(hInts);
    AI_fn_vArraySetAt(a, 0, 41);
    AI_fn_vArraySetAt(a, 1, u32(-7));
    const AI_st_ArrayHandle hVectors = AI_fn_hCreateArray(12, 1, 9, nullptr, 0);
    static const V3 v{1, 2, 3};
    // For a 12-byte element the cell passed is the address of the vector, whereas the 4-byte
    // elements above are passed by value.
    AI_fn_vArraySetAt(AI_fn_pGetArray(hVectors), 0, Trov::PointerToCell(&v));
    const u32 ulBase = Depth();

    // An element of n cells pushes n - 1 and answers the last, so a vector gives pushed = 2 and an
    // int 0.
    struct Case {
        const char* what;
        s32 handle;
        s32 position;
        u32 answer;
        u32 pushed;
    };
    // A bad position in a live vector array still pushes two cells, so the stack depth doesn't
    // depend on the index. A bad handle pushes none. The stale handle differs from the live one
    // only in bit 16, so its low 16 bits are still those of hInts.
    const Case cases[] = {
        {"an int", hInts, 1, u32(-7), 0},
        {"an int past the end", hInts, 2, 0, 0},
        {"a vector's last cell", hVectors, 0, F(3.0f), 2},
        {"a vector past the end: zeros", hVectors, 5, 0, 2},
        {"a vector before the start: zeros", hVectors, -1, 0, 2},
        {"no array", -1, 0, 0, 0},
        {"a stale handle", hInts ^ 0x10000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(1762, {u32(c.handle), u32(c.position)}), c.answer) << c.what;
        EXPECT_EQ(Depth(), ulBase + c.pushed) << c.what;
        // The depth is reset to the base rather than popped by the expected count, so one failing
        // case can't shift the next.
        AI_g_pstContext->m_pulStackTop = AI_g_pstContext->m_pulStackBase + ulBase;
    }
    EXPECT_EQ(Call(1760, {u32(hInts)}), 2u);
    EXPECT_EQ(Call(1760, {u32(-1)}), 0u);
    EXPECT_EQ(Call(1760, {u32(hInts ^ 0x10000)}), 0u);
    AI_fn_lDestroyArray(hInts);
    AI_fn_lDestroyArray(hVectors);
}

// ---------------------------------------------------------------- vector maths

TEST(VectorMathsFunctions, SetLengthAndTheDistanceInXAndY)
{
    struct Case {
        V3 v;
        f32 length;
        V3 expected;
    };
    // The vector is scaled by wanted length over current length: {3, 4, 0} has length 5, so 10
    // gives a factor of 2 and {6, 8, 0}. A negative length reverses the direction: {0, 0, 2} with
    // -3 becomes {0, 0, -3}. The cut-off applies to the size of the wanted length, whatever its
    // sign.
    const Case cases[] = {
        {{3, 4, 0}, 10, {6, 8, 0}},
        {{0, 0, 2}, -3, {0, 0, -3}},
        {{3, 4, 0}, 1e-7f, {0, 0, 0}},   // below 1e-6: the zero vector
        {{3, 4, 0}, -1e-7f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        alignas(16) static V3 in;
        // Filled with 9 so that the zero results have to be really written.
        alignas(16) V3 out{9, 9, 9};
        in = c.v;
        Call(184, {Trov::PointerToCell(&in), F(c.length)}, &out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f);
    }
    static const V3 a{0, 0, 5}, b{3, 4, -5};
    // The z values differ by 10 but don't count: sqrt(3 * 3 + 4 * 4) = 5.
    EXPECT_FLOAT_EQ(std::bit_cast<f32>(Call(1602, {Trov::PointerToCell(&a), Trov::PointerToCell(&b)})), 5.0f);
    EXPECT_FLOAT_EQ(std::bit_cast<f32>(Call(1602, {Trov::PointerToCell(&a), Trov::PointerToCell(&a)})), 0.0f);
}

}  // namespace
