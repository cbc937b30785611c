// The engine-function table: argument-count classes, result kinds, empty
// slots and calls that would pass six cells; and a world function called
// through the table. They sit with the engine functions because the table
// is filled from their registration list.
#include "engine/ai/ai_fixture.h"
#include "engine/ai/functions/ai_function_adapter.h"
#include "engine/ai/functions/ai_function_list.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/mth_types.h"
#include "engine/ai/functions/ai_world_functions.h"
#include "engine/world/requests_fixture.h"

#include <bit>
#include <cstring>

namespace kova_test {
namespace {

TEST(FunctionClasses, LeadingOnesTakeCellsAway)
{
    for (u32 c = 0; c < 64; ++c) {
        const u8 expected = c < 32 ? 6 : c < 48 ? 5 : c < 56 ? 4 : c < 60 ? 3 : c < 62 ? 2 : c == 62 ? 1 : 0;
        EXPECT_EQ(AI_fn_ucArgumentCells(u8(c)), expected) << c;
    }
    // The class is the operand's top three bits above byte 0's bits 1-3.
    EXPECT_EQ(AI_fn_ucCallClass(0x0E, 0xE000), 63);
    EXPECT_EQ(AI_fn_ucCallClass(0x02, 0x8000), 33);
}

// What the called function saw and what it answers.
struct Probe {
    static u32& Result()
    {
        static u32 s = 0;
        return s;
    }
    static std::vector<u32>& Seen()
    {
        static std::vector<u32> s;
        return s;
    }
    static u32& Calls()
    {
        static u32 s = 0;
        return s;
    }
    static u32 Function(void* out, const u32* cells)
    {
        ++Calls();
        Seen().assign(cells, cells + 6);
        if (out)
            for (u32 i = 0; i < 16; ++i)
                static_cast<u32*>(out)[i] = 100 + i;
        return Result();
    }
};

class FunctionCalls : public ContextTest {
protected:
    void SetUp() override
    {
        Probe::Calls() = 0;
        Probe::Seen().clear();
        MakeContext({{200, &Probe::Function}});
    }
    // Pushes the argument cells, then runs the call node's call.
    std::vector<u32> Call(u8 byte0, u16 operand, const std::vector<u32>& arguments)
    {
        m_pContext->m_pulStackTop = m_pContext->m_pulStackBase;
        AI_fn_bPushCell(m_pContext, 0xDEAD);  // below the arguments: must stay
        AI_fn_bPushCells(m_pContext, arguments.data(), u32(arguments.size()));
        AI_fn_vCallEngineFunction(m_pContext, byte0, operand);
        EXPECT_EQ(m_pContext->m_pulStackBase[0], 0xDEADu);
        return std::vector<u32>(m_pContext->m_pulStackBase + 1, m_pContext->m_pulStackTop);
    }
};

// byte 0 = push | kind | class bits 1-3; operand = id | class bits 13-15.
constexpr u16 kTwoCells = 200 | (7 << 13);  // class 60 with byte 0 bits 1-3 = 4
constexpr u8 kTwoCellsLow = 4 << 1;

TEST_F(FunctionCalls, KindsMaskAndWidenTheResult)
{
    struct Case {
        u8 kind;
        u32 returned;
        std::vector<u32> pushed;
    };
    const Case cases[] = {
        {0x10, 0x12345678u, {0x12345678u}},
        {0x20, 3, {1}},
        {0x20, 2, {0}},
        {0x30, 0x1234, {0x34}},
        {0x40, 0xABCD1234u, {0x1234}},
        {0x50, 0xFFFFFFFFu, {0xFFFFFFFFu}},
        {0x60, 0x3F800000u, {0x3F800000u}},
        {0x70, 9, {100, 101, 102}},
        {0x00, 9, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Probe::Result() = c.returned;
        // Vector and matrix results count their hidden pointer: one cell
        // fewer of arguments (class 62, one cell) keeps two in all.
        const bool hidden = c.kind == 0x70 || c.kind == 0x00;
        const u8 byte0 = u8(0x80 | c.kind | (hidden ? (6 << 1) : kTwoCellsLow));
        const u16 operand = u16(200 | (7 << 13));
        const std::vector<u32> args = hidden ? std::vector<u32>{11} : std::vector<u32>{11, 22};
        EXPECT_EQ(Call(byte0, operand, args), c.pushed);
        EXPECT_EQ(Probe::Seen()[0], 11u);
        if (!hidden) {
            EXPECT_EQ(Probe::Seen()[1], 22u);
        }
    }
    // Byte 0 bit 7 clear: called, nothing pushed.
    const u32 before = Probe::Calls();
    EXPECT_TRUE(Call(0x10 | kTwoCellsLow, kTwoCells, {1, 2}).empty());
    EXPECT_EQ(Probe::Calls(), before + 1);
    // Class 63: no argument cell.
    Probe::Result() = 5;
    EXPECT_EQ(Call(0x90 | (7 << 1), u16(200 | (7 << 13)), {}), std::vector<u32>{5});
}

TEST_F(FunctionCalls, SixCellsInPushOrder)
{
    Probe::Result() = 1;
    EXPECT_EQ(Call(0x90, 200, {1, 2, 3, 4, 5, 6}), std::vector<u32>{1});
    EXPECT_EQ(Probe::Seen(), (std::vector<u32>{1, 2, 3, 4, 5, 6}));
}

// An empty slot and a call whose cells with the hidden pointer pass six make
// no call; the arguments go and the kind's width of zeros is pushed.
TEST_F(FunctionCalls, NoCallLeavesABalancedStack)
{
    ErrorLog log;
    EXPECT_EQ(Call(0x90 | kTwoCellsLow, u16(201 | (7 << 13)), {1, 2}), std::vector<u32>{0});
    EXPECT_EQ(log.Count("engine function 201 has no slot"), 1u);
    EXPECT_EQ(Call(0xF0 | kTwoCellsLow, u16(3000 | (7 << 13)), {1, 2}), (std::vector<u32>{0, 0, 0}));
    EXPECT_EQ(Call(0x10 | kTwoCellsLow, u16(5000 | (7 << 13)), {1, 2}), std::vector<u32>{});
    EXPECT_EQ(log.Count("has no slot"), 3u);
    EXPECT_EQ(Probe::Calls(), 0u);
    // An empty slot lets the run go on.
    EXPECT_EQ(m_pContext->m_ucStop, 0);

    // Six cells and a hidden pointer: no call, sixteen zeros.
    EXPECT_EQ(Call(0x80, 200, {1, 2, 3, 4, 5, 6}), std::vector<u32>(16, 0));
    EXPECT_EQ(Probe::Calls(), 0u);
}

// Typed functions in the table: ints, bytes and bools from the cells' low
// bits, floats from their bits, pointers through the cell conversion; a
// vector result through the table's result pointer.
f32 Mix(f32 a, bool b, u8 c, const f32* p)
{
    return b ? a + f32(c) + *p : -1.0f;
}
void Scale(MTH_st_Vector3* pOut, const MTH_st_Vector3* pIn, f32 s)
{
    *pOut = {pIn->x * s, pIn->y * s, pIn->z * s};
}

TEST_F(FunctionCalls, AdaptedFunctionsTakeTypedArguments)
{
    m_Functions = {{300, &AI_fn_ulAdapt<&Mix>}, {301, &AI_fn_ulAdaptOut<&Scale>}};
    AI_fn_vDestroyContext();
    MakeContext(m_Functions);
    auto* values = static_cast<f32*>(ENG_fn_pAlignedAlloc16(4 * sizeof(f32)));
    values[0] = 0.25f;
    values[1] = 1.0f;
    values[2] = -2.0f;
    values[3] = 0.5f;
    const u32 bits = std::bit_cast<u32>(1.5f);
    // Four cells: class 48 (operand bits 13-15 = 6, byte 0 bits 1-3 = 0).
    const std::vector<u32> mixed = Call(0xE0, u16(300 | (6 << 13)), {bits, 0x101, 0x1FF, Trov::PointerToCell(values)});
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(std::bit_cast<f32>(mixed[0]), 1.5f + 255.0f + 0.25f);
    // Two cells and the vector's pointer: class 60.
    const std::vector<u32> scaled = Call(0xF0 | kTwoCellsLow, u16(301 | (7 << 13)),
                                         {Trov::PointerToCell(values + 1), std::bit_cast<u32>(2.0f)});
    ASSERT_EQ(scaled.size(), 3u);
    EXPECT_EQ(std::bit_cast<f32>(scaled[0]), 2.0f);
    EXPECT_EQ(std::bit_cast<f32>(scaled[1]), -4.0f);
    EXPECT_EQ(std::bit_cast<f32>(scaled[2]), 1.0f);
    ENG_fn_vAlignedFree16(values);
}

// The landed world functions reach the table through the engine-function
// library's list: id 1104 asks for the switch exactly as the function does.
class TableWorldFunctions : public RequestTest {
protected:
    void SetUp() override
    {
        RequestTest::SetUp();
        u32 count = 0;
        const AI_st_EngineFunctionPair* list = AI_fn_pstGetEngineFunctionList(&count);
        AI_fn_vRegisterEngineFunctions(list, count);
        m_pContext = AI_fn_pstCreateContext();
        ASSERT_NE(m_pContext, nullptr);
        AI_fn_vBuildFunctionTable(m_pContext);
    }
    void TearDown() override
    {
        AI_fn_vDestroyContext();
        AI_fn_vRegisterEngineFunctions(nullptr, 0);
        ENG_fn_pdGetClock()->m_fTimeScale = 1.0f;
        RequestTest::TearDown();
    }
    AI_st_Context* m_pContext = nullptr;
};

TEST_F(TableWorldFunctions, SwitchThroughTheTableRequestsTheSwitch)
{
    PlaceCurrent();
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    for (u16 id : {686, 1102, 1103, 1104, 1105, 1106, 1107, 1108})
        EXPECT_NE(m_pContext->m_stFunctions.m_apfnSlots[id], nullptr) << id;

    const u32 args[3] = {kMainB, 1, 0};
    AI_fn_bPushCells(m_pContext, args, 3);
    // Three cells: class 56 (operand bits 13-15 = 7, byte 0 bits 1-3 = 0).
    AI_fn_vCallEngineFunction(m_pContext, 0x90, u16(1104 | (7 << 13)));
    ASSERT_EQ(AI_fn_ulStackDepth(m_pContext), 1u);
    EXPECT_EQ(s32(m_pContext->m_pulStackBase[0]), WOR_C_lRequestAccepted);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestSwitch);
    // The same request again: the function's own answer, through the table.
    const s32 direct = AI_fn_lWorldRequestSwitch(kMainB, 1, 0);
    AI_fn_bPushCells(m_pContext, args, 3);
    AI_fn_vCallEngineFunction(m_pContext, 0x90, u16(1104 | (7 << 13)));
    EXPECT_EQ(s32(m_pContext->m_pulStackTop[-1]), direct);

    // The time scale takes its float from the cell's bits (one cell: class 62).
    const u32 scale = std::bit_cast<u32>(1.5f);
    AI_fn_bPushCell(m_pContext, scale);
    AI_fn_vCallEngineFunction(m_pContext, 6 << 1, u16(686 | (7 << 13)));
    EXPECT_EQ(ENG_fn_pdGetClock()->m_fTimeScale, 1.5f);
}

}  // namespace
}  // namespace kova_test
