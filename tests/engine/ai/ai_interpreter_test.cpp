// The node interpreter: arithmetic and its edge cases, element accesses that
// stay inside their variable, short-circuit operators, statements that leave
// the stack as it was, case runs, engine and script calls, frame gates,
// waits and state changes (among them the ones that read a track's state
// after a return or inside a nested run).
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_run_fixture.h"
#include "engine/ai/ai_script_data.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace kova_test {
namespace {

// Node types the assembler has no helper for.
constexpr u8 kIndex = 21, kTwoLevel = 30, kScope = 22, kCase = 29, kEveryFrames = 27, kFirstTime = 33,
             kScriptCall = 16;

// Statements nested to the bound (scopes, each the body of the one before,
// down to a node 256 levels under its statement) stacked on each other by
// `calls` script calls, function i calling i + 1 from its innermost level and
// the last one counting: with 120 calls some 30,000 levels, past the run's
// share of the machine stack in every build. The state's own statement is
// the first of them.
struct StackedStatements {
    NodeWriter state;
    std::vector<AiCodeRecord> functions;
};
StackedStatements Stacked(u32 calls)
{
    const auto innermost = [](NodeWriter& w, u32 callee, bool last) -> NodeWriter& {
        w.Scopes(AI_C_ulNestingLevels);
        return last ? w.Call(kCount, 0, 0x10, false) : w.Node(0, kScriptCall, u16(callee));
    };
    StackedStatements s;
    for (u32 i = 0; i < calls; ++i) {
        NodeWriter f;
        AiCodeRecord r;
        r.nodes = innermost(f, i + 1, i + 1 == calls).Return().Words();
        s.functions.push_back(r);
    }
    innermost(s.state, 0, calls == 0).Return();
    return s;
}

class Interpreter : public RunTest {
protected:
    // object int at `offset` = the expression the callback writes
    template <typename F>
    static NodeWriter SetObjectInt(u16 offset, F expression)
    {
        NodeWriter w;
        w.Assign(1, 6).ObjectVar(6, offset, true);
        expression(w);
        return w;
    }
    // Runs one state made of the nodes (a return appended) on a fresh object.
    GAO_st_GameObject* RunNodes(NodeWriter w, u16 locals = 0)
    {
        w.Return();
        GAO_st_GameObject* o = Object(Model({State(w, locals)}));
        Run(o);
        return o;
    }
};

struct ArithmeticCase {
    const char* name;
    u8 operation;
    u8 kind;
    s32 left;
    s32 right;
    s32 expected;
};

class Arithmetic : public Interpreter, public ::testing::WithParamInterface<ArithmeticCase> {};

// Division rounds toward zero for kind 6 and divides unsigned for kind 7;
// power handles exponents below 1 (0 gives 1, a negative one the truncated
// 1 / x^|n|); a division by zero gives 0 instead of stopping the program.
TEST_P(Arithmetic, CombinesTheTwoOperands)
{
    const ArithmeticCase& c = GetParam();
    GAO_st_GameObject* o = RunNodes(SetObjectInt(0, [&](NodeWriter& w) { w.Binary(c.operation, c.kind).Int(c.left).Int(c.right); }));
    EXPECT_EQ(Int(o, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Arithmetic,
    ::testing::Values(ArithmeticCase{"SignedDivision", 4, 6, -7, 2, -3}, ArithmeticCase{"SignedRemainder", 5, 6, -7, 2, -1},
                      ArithmeticCase{"UnsignedDivision", 4, 7, -7, 2, s32(0xFFFFFFF9u / 2)},
                      ArithmeticCase{"UnsignedLess", 15, 7, -1, 1, 0}, ArithmeticCase{"SignedLess", 15, 6, -1, 1, 1},
                      ArithmeticCase{"ShiftRightKeepsSign", 10, 6, -8, 1, -4},
                      ArithmeticCase{"PowerCubes", 13, 6, 2, 3, 8}, ArithmeticCase{"PowerZeroIsOne", 13, 6, 5, 0, 1},
                      ArithmeticCase{"PowerNegativeTruncates", 13, 6, 2, -1, 0},
                      ArithmeticCase{"PowerNegativeOfOne", 13, 6, 1, -5, 1},
                      ArithmeticCase{"PowerNegativeOfMinusOne", 13, 6, -1, -3, -1},
                      ArithmeticCase{"DivisionByZero", 4, 6, 7, 0, 0}),
    [](const ::testing::TestParamInfo<ArithmeticCase>& i) { return std::string(i.param.name); });

// Index 5 into an array of 5 reads 0, and a write there lands in the
// scratch area, not in the variable that follows the array.
TEST_F(Interpreter, AnIndexPastTheArrayUsesTheScratchArea)
{
    NodeWriter write;
    write.Assign(1, 6).Node(4, kIndex, 5).Int(5).ObjectVar(6, 0, true).Int(99).Return();
    NodeWriter read;
    read.Assign(1, 6).ObjectVar(6, 32, true).Node(4, kIndex, 5).Int(5).ObjectVar(6, 0).Return();
    GAO_st_GameObject* o = Object(Model({State(write), State(read)}));
    SetInt(o, 20, 1234);  // the word an unchecked index 5 would reach
    SetInt(o, 32, -1);
    Run(o);
    s32 scratch;
    std::memcpy(&scratch, AI_g_aucScratch, 4);
    EXPECT_EQ(scratch, 99);
    EXPECT_EQ(Int(o, 20), 1234);
    Block(o)->m_astTracks[0].m_ucState = 1;
    Run(o);
    EXPECT_EQ(Int(o, 32), 0);
    EXPECT_EQ(Int(o, 20), 1234);
}

// A one-cell local past the frame's locals is refused with its record
// (nothing of it runs); an element of a local array past the frame reads 0
// from the scratch area. Unchecked, either would read the value stack above
// the frame (here the target's address).
TEST_F(Interpreter, ALocalPastTheFrameIsRefusedAndAnElementPastItUsesTheScratchArea)
{
    {
        NodeWriter w;
        w.Assign(1, 6).ObjectVar(6, 4, true).Int(5);
        w.Assign(1, 6).Local(6, 4, true).Int(77);
        ErrorLog log;
        GAO_st_GameObject* o = RunNodes(w, 1);
        EXPECT_EQ(log.Count("a local outside its frame"), 1u);
        EXPECT_EQ(Int(o, 4), 0);
    }
    NodeWriter w;
    w.Assign(1, 6).Local(6, 0, true).Int(5);
    w.Assign(1, 6).Node(4, kIndex, 8).Int(1).Local(6, 0, true).Int(77);
    w.Assign(1, 6).ObjectVar(6, 0, true).Node(4, kIndex, 8).Int(1).Local(6, 0);
    w.Assign(1, 6).ObjectVar(6, 4, true).Local(6, 0);
    GAO_st_GameObject* o = RunNodes(w, 1);
    EXPECT_EQ(Int(o, 0), 0);
    EXPECT_EQ(Int(o, 4), 5);
}

// A row past the array's rows is not caught by the column test: the element
// lies outside the object's memory and goes to the scratch area.
TEST_F(Interpreter, ATwoLevelIndexPastTheMemoryUsesTheScratchArea)
{
    NodeWriter w;
    // int a[2][4] fills the 32-byte memory; a[5][1] = 77.
    w.Assign(1, 6).Node(4, kTwoLevel, 4).Int(5).Int(1).ObjectVar(6, 0, true).Int(77);
    w.Assign(1, 6).Node(4, kTwoLevel, 4).Int(1).Int(3).ObjectVar(6, 0, true).Int(5);
    w.Return();
    GAO_st_GameObject* o = Object(Model({State(w)}, {}, 32));
    Run(o);
    s32 words[8];
    std::memcpy(words, Memory(o), 32);
    for (u32 i = 0; i < 7; ++i)
        EXPECT_EQ(words[i], 0) << i;
    EXPECT_EQ(words[7], 5);  // a[1][3], the last element
}

// A bit of a static bit array behaves like a local one: an invalid index
// reads 0, a valid one reads its bit.
TEST_F(Interpreter, AStaticBitArrayReadsZeroAtAnInvalidIndex)
{
    NodeWriter w;
    w.Assign(1, 6).ObjectVar(6, 0, true).Node(0, kIndex, 8).Int(8).StaticVar(1, 0);
    w.Assign(1, 6).ObjectVar(6, 4, true).Node(0, kIndex, 8).Int(3).StaticVar(1, 0);
    w.Return();
    AI_st_Model* m = Model({State(w)});
    m->m_pStaticData[0] = 0xFF;
    m->m_pStaticData[1] = 0xFF;
    GAO_st_GameObject* o = Object(m);
    SetInt(o, 0, -1);
    Run(o);
    EXPECT_EQ(Int(o, 0), 0);
    EXPECT_EQ(Int(o, 4), 1);
}

// a || b: with a = 1 b is not evaluated; with a = 2 it is, and the result is 1.
TEST_F(Interpreter, OrSkipsItsRightOperandOnlyForOne)
{
    for (s32 a : {1, 2}) {
        Saw().m_ulCount = 0;
        NodeWriter w;
        w.Assign(1, 6).ObjectVar(6, 0, true).Binary(12, 6).Int(a).Jump(2).Call(kCount, 0, 0x10);
        GAO_st_GameObject* o = RunNodes(w);
        EXPECT_EQ(Saw().m_ulCount, a == 1 ? 0u : 1u) << a;
        EXPECT_EQ(Int(o, 0), 1) << a;
    }
}

// A post-increment used as a statement pushes nothing.
TEST_F(Interpreter, APostIncrementStatementLeavesTheStack)
{
    NodeWriter w;
    w.Call(kDepth, 0, 0x10, false).Unary(6, 6, true).ObjectVar(6, 0, true).Call(kDepth, 0, 0x10, false);
    w.Unary(6, 6, false).ObjectVar(6, 0, true).Call(kDepth, 0, 0x10, false);
    GAO_st_GameObject* o = RunNodes(w, 2);
    ASSERT_EQ(Saw().m_Depths.size(), 3u);
    EXPECT_EQ(Saw().m_Depths[0], 2u);
    EXPECT_EQ(Saw().m_Depths[1], 2u);
    EXPECT_EQ(Saw().m_Depths[2], 3u);  // without the flag the old value is pushed
    EXPECT_EQ(Int(o, 0), 2);
}

// A case entry compares the low 16 bits of the value: 0x10005 matches 5.
TEST_F(Interpreter, ACaseComparesTheLow16Bits)
{
    NodeWriter w;
    w.Int(0x10005);
    const size_t first = w.Position();
    w.Node(1, kCase, 7).Jump(0).Node(1, kCase, 5).Jump(0).Node(3, kCase, 0).Jump(0);
    const size_t seven = w.Position();
    w.Assign(1, 6).ObjectVar(6, 0, true).Int(7).Return();
    const size_t five = w.Position();
    w.Assign(1, 6).ObjectVar(6, 0, true).Int(5).Return();
    const size_t other = w.Position();
    w.Assign(1, 6).ObjectVar(6, 0, true).Int(-1).Return();
    std::vector<u32> words = w.Words();
    auto Patch = [&](size_t jump, size_t to) { words[jump] = (words[jump] & 0xFFFF) | (u32(u16(to - jump)) << 16); };
    Patch(first + 1, seven);
    Patch(first + 3, five);
    Patch(first + 5, other);
    AiCodeRecord r;
    r.nodes = words;
    GAO_st_GameObject* o = Object(Model({r}));
    Run(o);
    EXPECT_EQ(Int(o, 0), 5);
}

// A call of class 63 evaluates no argument node: the constant after it
// stays on the stack as a statement.
TEST_F(Interpreter, AClass63CallEvaluatesNoArgument)
{
    NodeWriter w;
    w.Call(kRecord, 0, 0x10, false).Int(5).Call(kDepth, 0, 0x10, false);
    RunNodes(w);
    ASSERT_EQ(Saw().m_Depths.size(), 1u);
    EXPECT_EQ(Saw().m_Depths[0], 1u);
}

// A 5-cell call with one structure argument (address and size) evaluates 4
// nodes.
TEST_F(Interpreter, AStructureArgumentStandsForTwoCells)
{
    NodeWriter w;
    w.Call(kRecord, 5, 0x10, false).Node(35, 7, 8).Word(0).Int(1).Int(2).Int(3).Int(9).Call(kDepth, 0, 0x10, false);
    RunNodes(w, 2);
    ASSERT_EQ(Saw().m_Cells.size(), 5u);
    EXPECT_EQ(Saw().m_Cells[1], 8u);
    EXPECT_EQ(Saw().m_Cells[2], 1u);
    EXPECT_EQ(Saw().m_Cells[4], 3u);
    ASSERT_EQ(Saw().m_Depths.size(), 1u);
    EXPECT_EQ(Saw().m_Depths[0], 3u);  // the 2 locals and the 9
}

// Inside an object scope the engine function acts on the scope's object,
// while its arguments read the running object's own variables.
TEST_F(Interpreter, AnEngineCallSeesTheScopeTargetButEvaluatesInItsOwnScope)
{
    NodeWriter w;
    w.Node(0, kScope, 2).ObjectVar(12, 8).Call(kRecord, 1, 0x10, false).ObjectVar(6, 0);
    w.Return();
    AI_st_Model* m = Model({State(w)});
    GAO_st_GameObject* self = Object(m);
    GAO_st_GameObject* other = Object(m);
    SetInt(self, 0, 11);
    SetInt(other, 0, 22);
    SetInt(self, 8, s32(Trov::PointerToCell(other)));
    Run(self);
    EXPECT_EQ(Saw().m_pstTarget, other);
    ASSERT_FALSE(Saw().m_Cells.empty());
    EXPECT_EQ(Saw().m_Cells[0], 11u);
    EXPECT_EQ(m_pContext->m_pstTargetObject, self);
}

// By-reference arguments are written back in reverse order (the callee's
// last value goes to the last reference) and the caller's frame comes back.
TEST_F(Interpreter, ByReferenceArgumentsAreWrittenBackAndTheFrameReturns)
{
    NodeWriter callee;
    callee.Return(0, 2).Int(100).Int(200);
    NodeWriter w;
    w.Assign(1, 6).Local(6, 0, true).Int(7);
    w.Node(0x20, kScriptCall, u16(0 | (2u << 12))).ObjectVar(6, 0, true).ObjectVar(6, 4, true);
    w.Assign(1, 6).ObjectVar(6, 8, true).Local(6, 0);
    w.Call(kDepth, 0, 0x10, false).Return();
    AiCodeRecord fn;
    fn.nodes = callee.Words();
    GAO_st_GameObject* o = Object(Model({State(w, 1)}, {fn}));
    Run(o);
    EXPECT_EQ(Int(o, 0), 100);
    EXPECT_EQ(Int(o, 4), 200);
    EXPECT_EQ(Int(o, 8), 7);
    ASSERT_EQ(Saw().m_Depths.size(), 1u);
    EXPECT_EQ(Saw().m_Depths[0], 1u);
}

// The interpreter's other ways of reaching memory through a cell the code
// made (the two modes' assignments and steps have their own table): each
// fails the run with its line before the call after it, and writes nothing;
// a cell the code made into script data (static data, an object's memory,
// an array's elements) is written.
TEST_F(Interpreter, CellsTheCodeMadeReachOnlyScriptData)
{
    // A live block of the engine's own, which no script was handed as data.
    auto* pEngine = static_cast<u8*>(ENG_fn_pAlignedAlloc16(64));
    std::memset(pEngine, 0, 64);
    const u32 ulEngine = Trov::PointerToCell(pEngine);
    AI_st_Array* pArray = AI_fn_pNewArray(4, 4, 6, nullptr, 0);
    ASSERT_NE(pArray, nullptr);
    std::memset(pArray->m_pData, 0, 16);
    const u32 ulElements = Trov::PointerToCell(pArray->m_pData);
    struct Case {
        const char* name;
        std::function<void(NodeWriter&)> statement;
        const char* line;  // null: the run goes on, and 5 is written where `written` says
        std::function<const u8*(GAO_st_GameObject*)> written = nullptr;
    };
    const char* const assigned = "an assignment to memory the engine did not hand out";
    const Case cases[] = {
        {"an int written into the code's own record (8 bytes before a text constant)",
         [](NodeWriter& w) { w.Assign(1, 6).Binary(2, 6).Text("ab").SmallInt(8).Int(5); }, assigned},
        {"an int written into a live block of the engine's own",
         [&](NodeWriter& w) { w.Assign(1, 6).Int(s32(ulEngine)).Int(5); }, assigned},
        {"an int written just past an array's elements",
         [&](NodeWriter& w) { w.Assign(1, 6).Int(s32(ulElements + 16)).Int(5); }, assigned},
        {"an int written into static data at an address the code computed",
         [](NodeWriter& w) { w.Assign(1, 6).Binary(1, 6).StaticVar(6, 0, true).SmallInt(4).Int(5); }, nullptr,
         [](GAO_st_GameObject* o) -> const u8* { return Block(o)->m_apstModels[0]->m_pStaticData + 4; }},
        {"an int written into the object's memory at an address the code computed",
         [](NodeWriter& w) { w.Assign(1, 6).Binary(1, 6).ObjectVar(6, 0, true).SmallInt(8).Int(5); }, nullptr,
         [](GAO_st_GameObject* o) -> const u8* { return Memory(o) + 8; }},
        {"an int written into an array's last element",
         [&](NodeWriter& w) { w.Assign(1, 6).Int(s32(ulElements + 12)).Int(5); }, nullptr,
         [&](GAO_st_GameObject*) -> const u8* { return pArray->m_pData + 12; }},
        {"a structure copied to a made-up number",
         [](NodeWriter& w) { w.Assign(1, 35).Word(0).Int(0x12340).Node(35, 8, 8).Word(0); },
         "an assignment to memory the engine did not hand out"},
        {"a vector written through an int variable at the end of the object's memory",
         [](NodeWriter& w) { w.Assign(1, 9, 9).ObjectVar(6, 60, true).Vector(1.0f, 2.0f, 3.0f); },
         "an assignment to memory the engine did not hand out"},
        {"a bool written at a small number (no bit's index)",
         [](NodeWriter& w) { w.Assign(1, 1).Int(3).SmallInt(1); },
         "an assignment to memory the engine did not hand out"},
        {"a vector read by address from a made-up number",
         [](NodeWriter& w) { w.Call(kRecord, 3, 0x10, false).Binary(1, 73, 73).Int(0x12340).Int(0); },
         "a vector read from memory the engine did not hand out"},
        {"a by-reference argument at a made-up number",
         [](NodeWriter& w) { w.Node(0x20, kScriptCall, u16(1u << 12)).Int(0x12340); },
         "a by-reference argument written back to memory the engine did not hand out"},
    };
    NodeWriter callee;
    callee.Return(0, 1).Int(100);
    AiCodeRecord fn;
    fn.nodes = callee.Words();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeWriter w;
        w.Call(kCount, 0, 0x10, false);
        c.statement(w);
        w.Call(kCount, 0, 0x10, false).Return();
        GAO_st_GameObject* o = Object(Model({State(w)}, {fn}));
        const AI_st_CodeRecord* pCode = Block(o)->m_apstModels[0]->m_ppstStates[0];
        const std::vector<u8> code(pCode->m_pBytes, pCode->m_pBytes + pCode->m_ulSize);
        Saw() = Seen();
        // Each case logs its line afresh (a repeat is only counted).
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Run(o);
        EXPECT_EQ(std::vector<u8>(pCode->m_pBytes, pCode->m_pBytes + pCode->m_ulSize), code) << "the code is as loaded";
        if (c.written) {
            EXPECT_EQ(log.Count(assigned), 0u);
            EXPECT_EQ(Saw().m_ulCount, 2u) << "the run goes on";
            s32 v = 0;
            std::memcpy(&v, c.written(o), 4);
            EXPECT_EQ(v, 5);
            continue;
        }
        EXPECT_EQ(log.Count(c.line), 1u);
        EXPECT_EQ(Saw().m_ulCount, 1u) << "the run ends at the statement";
        for (u32 at = 0; at < 64; at += 4)
            EXPECT_EQ(Int(o, at), 0) << at;
    }
    EXPECT_EQ(std::count(pEngine, pEngine + 64, 0), 64) << "the engine's block is never written";
    for (u32 at = 0; at < 12; ++at)
        EXPECT_EQ(pArray->m_pData[at], 0u) << "only the last element is written";
    AI_fn_vFreeArray(pArray);
    ENG_fn_vAlignedFree16(pEngine);
}

// Memory of the program's own that no script was handed.
u32 g_aulVictim[4];

// Assignments and steps whose operands give other cells than the node's
// kinds take, or a target a word may not be written at: the cells under
// them (or a bit's index) are never taken as the target. The run fails
// with its line at the statement and nothing outside script data changes.
TEST_F(Interpreter, OperandsGivingOtherCellsThanTheKindsTakeWriteNothing)
{
    const char* full = "value stack full";
    const char* cells = "an assignment whose operands give other cells than its kinds take";
    const char* index = "an index applied to no variable of its kind";
    const char* unhanded = "an assignment to memory the engine did not hand out";
    struct Case {
        const char* name;
        u16 locals;
        std::function<void(NodeWriter&, u32 victim)> statement;
        const char* line;
    };
    // The value stack is full when the target (a local's address) is pushed.
    const auto fullUnder = [](NodeWriter& w, u32 v) { w.Binary(1, 6).Int(s32(v)).Binary(1, 6).Int(0x5EED); };
    const Case cases[] = {
        {"int assigned, stack full at the target", 2046,
         [&](NodeWriter& w, u32 v) {
             fullUnder(w, v);
             w.Assign(1, 6).Local(6, 0, true).Int(7);
         },
         full},
        {"float assigned, stack full at the target", 2046,
         [&](NodeWriter& w, u32 v) {
             fullUnder(w, v);
             w.Assign(1, 8).Local(8, 0, true).Real(1.0f);
         },
         full},
        {"object int assigned, stack full at the target", 2046,
         [&](NodeWriter& w, u32 v) {
             fullUnder(w, v);
             w.Assign(1, 6).ObjectVar(6, 0, true).Int(7);
         },
         full},
        {"increment, stack full at the target", 2047,
         [](NodeWriter& w, u32 v) { w.Binary(1, 6).Int(s32(v)).Unary(8, 6, true).Local(6, 0, true); }, full},
        {"vector given one cell", 4,
         [](NodeWriter& w, u32 v) {
             w.Assign(1, 6).Local(6, 8, true).Int(s32(v));
             w.Assign(1, 9, 9).Local(9, 0, true).Int(5);
         },
         cells},
        {"matrix given one cell", 20,
         [](NodeWriter& w, u32 v) {
             w.Assign(1, 6).Local(6, 20, true).Int(s32(v));
             w.Assign(1, 10).Local(10, 0, true).Int(5);
         },
         cells},
        {"string slot at an odd address", 4,
         [](NodeWriter& w, u32) { w.Assign(1, 11).Binary(1, 6).Local(6, 0, true).SmallInt(1).Text("x"); }, unhanded},
        {"int assigned under a pending bit index", 4,
         [](NodeWriter& w, u32) { w.Node(0, kIndex, 8).Int(5).Assign(1, 6).Local(6, 0, true).Int(7); }, index},
        {"increment under a pending bit index", 4,
         [](NodeWriter& w, u32) { w.Node(0, kIndex, 8).Int(5).Unary(8, 6, true).Local(6, 0, true); }, index},
        {"float assigned under a pending bit index", 4,
         [](NodeWriter& w, u32) { w.Node(0, kIndex, 8).Int(5).Assign(1, 8).Local(8, 0, true).Real(2.0f); }, index},
        {"int local read as bits", 4,
         [](NodeWriter& w, u32) { w.Assign(1, 6).Local(6, 0, true).Node(0, kIndex, 8).Int(5).Local(6, 0); }, index},
    };
    const u32 victim = Trov::PointerToCell(&g_aulVictim[1]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(g_aulVictim, 0, sizeof g_aulVictim);
        NodeWriter w;
        c.statement(w, victim);
        w.Call(kCount, 0, 0x10, false).Return();
        GAO_st_GameObject* o = Object(Model({State(w, c.locals)}));
        Saw() = Seen();
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Run(o);
        EXPECT_EQ(log.Count(c.line), 1u);
        EXPECT_EQ(Saw().m_ulCount, 0u) << "the run ends at the statement";
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(g_aulVictim[i], 0u) << i;
        for (u32 at = 0; at < 64; at += 4)
            EXPECT_EQ(Int(o, at), 0) << at;
    }
}

// Every-n-frames with byte 0 = 0x83 opens when (phase + frame) AND 3 is 0.
TEST_F(Interpreter, AFrameGateOpensOnItsFrames)
{
    NodeWriter w;
    w.Node(0x83, kEveryFrames, 2).Call(kCount, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(w)}));
    Block(o)->m_ucPhase = 97;
    std::vector<u32> opened;
    for (u32 frame = 0; frame < 12; ++frame) {
        AI_g_ulFrameCounter = frame;
        const u32 before = Saw().m_ulCount;
        Run(o);
        if (Saw().m_ulCount != before)
            opened.push_back(frame);
    }
    EXPECT_EQ(opened, (std::vector<u32>{3, 7, 11}));
}

// The first-time gate opens once per entry into the state.
TEST_F(Interpreter, TheFirstTimeGateOpensOncePerStateEntry)
{
    NodeWriter w;
    w.Node(0, kFirstTime, 2).Call(kCount, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(w)}));
    Run(o);
    Run(o);
    EXPECT_EQ(Saw().m_ulCount, 1u);
    AI_fn_vRequestStateChange(o, 0, 0);
    AI_fn_lApplyStateChanges(m_pContext);
    Run(o);
    Run(o);
    EXPECT_EQ(Saw().m_ulCount, 2u);
}

// A wait whose condition does not hold records the condition and where the
// track resumes; one whose track finds no free condition slot writes nothing
// and stops the track at the wait.
TEST_F(Interpreter, AWaitWithoutAFreeConditionSlotWritesNothing)
{
    static bool s_bHolds;
    s_bHolds = false;  // a repeated run starts with it false again
    m_pContext->m_apfnConditions[40] = [](u8, u32*) { return s_bHolds; };
    NodeWriter w;
    w.Wait(40, 1).Int(3).Call(kCount, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(w)}), 4);
    AI_st_ObjectAI* b = Block(o);
    for (u8 t = 0; t < 3; ++t)
        b->m_astTracks[t].m_ucFlags = u8((b->m_astTracks[t].m_ucFlags & 0xF0) | t);

    ErrorLog log;
    Run(o, 3);
    EXPECT_EQ(log.Count("no free condition slot"), 1u);
    EXPECT_EQ(b->m_astTracks[3].m_uwCondition, AI_C_uwNoCondition);
    EXPECT_EQ(b->m_astTracks[3].m_ucFlags & AI_C_ucTrackConditionMask, 0xF);
    EXPECT_EQ(Saw().m_ulCount, 0u);

    b->m_astTracks[2].m_ucFlags |= 0x0F;  // slot 2 is free again
    Run(o, 3);
    EXPECT_EQ(b->m_astTracks[3].m_uwCondition, 40);
    EXPECT_EQ(b->m_astTracks[3].m_uwResume, 2 + 3);  // after the wait and its argument
    EXPECT_EQ(b->m_aaulConditions[2][0], 3u);
    EXPECT_EQ(Saw().m_ulCount, 0u);
    s_bHolds = true;
    Run(o, 3);
    EXPECT_EQ(Saw().m_ulCount, 1u);
    EXPECT_EQ(b->m_astTracks[3].m_uwCondition, AI_C_uwNoCondition);
}

// After a function returns into a calling function, a state change there
// still finds the track's state: the exit code runs and the state changes.
TEST_F(Interpreter, AStateChangeAfterANestedReturnFindsTheState)
{
    NodeWriter f1;
    f1.Return();
    NodeWriter f0;
    f0.Node(0, kScriptCall, 1).ChangeState(1).Return();
    AiCodeRecord r0, r1;
    r0.nodes = f0.Words();
    r1.nodes = f1.Words();
    NodeWriter s0;
    s0.Node(0, kScriptCall, 0).Return();
    const size_t exitAt = s0.Position();
    s0.Call(kCount, 0, 0x10, false).Return();
    NodeWriter s1;
    s1.Return();
    GAO_st_GameObject* o = Object(Model({State(s0, 0, int(exitAt)), State(s1)}, {r0, r1}));
    Run(o);
    EXPECT_EQ(Block(o)->m_astTracks[0].m_ucState, 1);
    EXPECT_EQ(Saw().m_ulCount, 1u);
}

// A state change that goes on at once inside a nested run builds the new
// state's frame above the caller's cells, which keep their values.
TEST_F(Interpreter, AStateChangeInsideANestedRunKeepsTheCallersCells)
{
    static GAO_st_GameObject* s_pObject = nullptr;
    m_Functions.push_back({107, [](void*, const u32*) -> u32 {
                               AI_fn_vRunTrack(AI_fn_pstObjectAI(s_pObject), AI_g_pstContext, s_pObject, 1, 1);
                               return 0u;
                           }});
    AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
    AI_fn_vBuildFunctionTable(m_pContext);

    NodeWriter s0;
    s0.Assign(1, 6).Local(6, 0, true).Int(7).Call(107, 0, 0x10, false);
    s0.Assign(1, 6).ObjectVar(6, 0, true).Local(6, 0).Return();
    NodeWriter s1;
    s1.ChangeState(2, false);
    NodeWriter s2;
    s2.Assign(1, 6).Local(6, 0, true).Int(55).Assign(1, 6).ObjectVar(6, 4, true).Local(6, 0).Return();
    GAO_st_GameObject* o = Object(Model({State(s0, 1), State(s1), State(s2, 1)}), 2);
    s_pObject = o;
    Run(o);
    EXPECT_EQ(Int(o, 4), 55);
    EXPECT_EQ(Int(o, 0), 7);
    EXPECT_EQ(Block(o)->m_astTracks[1].m_ucState, 0);  // a nested run leaves its entry as it was
}

// A nested start of the running state that cannot be made (its locals do
// not fit above the run's) names no node in its line: none of that start's
// nodes ran, and the node the run around it stands at, in the same record,
// is not where the fault lies.
TEST_F(Interpreter, ANestedStartOfTheSameStateRefusedAtItsStartNamesNoNode)
{
    static GAO_st_GameObject* s_pObject = nullptr;
    m_Functions.push_back({107, [](void*, const u32*) -> u32 {
                               AI_fn_vRunTrack(AI_fn_pstObjectAI(s_pObject), AI_g_pstContext, s_pObject, 0, 0);
                               return 0u;
                           }});
    AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
    AI_fn_vBuildFunctionTable(m_pContext);
    // Locals for more than half the value stack: a second frame of them does not fit.
    constexpr u16 kLocals = AI_C_ulStackCells / 2 + 100;
    NodeWriter s0;
    s0.Call(kCount, 0, 0x10, false).Call(107, 0, 0x10, false).Call(kCount, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(s0, kLocals)}));
    s_pObject = o;
    ErrorLog log;
    Run(o);
    ASSERT_EQ(log.Count("value stack full"), 1u) << ::testing::PrintToString(log.Errors());
    for (const std::string& e : log.Errors())
        if (e.find("value stack full") != std::string::npos) {
            EXPECT_NE(e.find("state 0, node offset -1"), std::string::npos) << e;
        }
    EXPECT_EQ(Saw().m_ulCount, 2u) << "the run around the refused start goes on";
}

// A node type that valid code never holds stops the run with an AI error
// instead of running the same node for ever.
TEST_F(Interpreter, AReservedNodeStopsTheRun)
{
    NodeWriter w;
    w.Node(0, 5, 0).Call(kCount, 0, 0x10, false).Return();
    ErrorLog log;
    RunNodes(w);
    EXPECT_EQ(log.Count("never holds"), 1u);
    EXPECT_EQ(Saw().m_ulCount, 0u);
}


// A function that calls itself twice without end: the nesting bound fails
// the track's whole run (one error, nothing after the call runs) instead
// of exhausting the machine stack; the next run meets the same bound.
TEST_F(Interpreter, AFunctionCallingItselfWithoutEndFailsTheRun)
{
    NodeWriter body;
    body.Node(0, kScriptCall, 0).Node(0, kScriptCall, 0).Return();
    AiCodeRecord fn;
    fn.nodes = body.Words();
    NodeWriter w;
    w.Node(0, kScriptCall, 0).Call(kCount, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(w)}, {fn}));
    ErrorLog log;
    Run(o);
    EXPECT_EQ(log.Count("nested more than 128 deep"), 1u);
    EXPECT_EQ(Saw().m_ulCount, 0u);
    Run(o);
    EXPECT_EQ(log.Count("nested more than 128 deep"), 1u);  // the repeat is counted, not logged
    EXPECT_EQ(m_pContext->m_ulCallDepth, 0u);
}

// A script call's set-up, the locals its frame clears and the error a call
// that cannot be made raises are paid from the run's budget beside the call's
// node: a loop making such calls ends with the budget's line after a bounded
// number of them (kCount counts the calls: in the callee, or as the argument
// of a call that fails). Without those charges each turn costs 4 nodes and
// the loop makes some 524,000 calls; the bounds lie below that.
TEST_F(Interpreter, ScriptCallsPayTheirWorkFromTheRunsBudget)
{
    constexpr u16 kMissing = 9;
    // A function whose one call to function 1, with kCount as its argument,
    // fails: the error stops the function, the state's loop goes on.
    auto failing = [](u16 callee) {
        NodeWriter f;
        f.Node(1, kScriptCall, callee).Call(kCount, 0, 0x10).Return();
        AiCodeRecord r;
        r.nodes = f.Words();
        return r;
    };
    auto counting = [](u16 locals) {
        NodeWriter f;
        f.Call(kCount, 0, 0x10, false).Return();
        AiCodeRecord r;
        r.nodes = f.Words();
        r.locals = locals;
        return r;
    };
    struct Row {
        const char* what;
        std::vector<AiCodeRecord> functions;
        u32 callsAtMost;
        const char* line;  // the error the calls raise, or null
    };
    AiCodeRecord tooBig = counting(0);
    tooBig.locals = u16(AI_C_ulStackCells + 1);
    const Row rows[] = {
        {"a call that returns", {counting(0)}, AI_C_ulNodeBudget / 16, nullptr},
        {"a call whose frame clears 1,984 locals", {counting(1984)}, AI_C_ulNodeBudget / 48, nullptr},
        {"a call whose frame does not fit the stack", {failing(1), tooBig}, AI_C_ulNodeBudget / 40,
         "value stack full"},
        {"a call of a function the model does not have", {failing(kMissing)}, AI_C_ulNodeBudget / 24,
         "a function the model does not have"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NodeWriter loop;
        const size_t top = loop.Position();
        loop.Node(0, kScriptCall, 0);
        loop.Jump(std::int16_t(std::int64_t(top) - std::int64_t(loop.Position())));
        GAO_st_GameObject* o = Object(Model({State(loop)}, r.functions));
        Saw() = Seen();
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Run(o);
        std::printf("%s: %u calls\n", r.what, Saw().m_ulCount);
        EXPECT_GT(Saw().m_ulCount, 1000u);
        EXPECT_LE(Saw().m_ulCount, r.callsAtMost);
        EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
        if (r.line) {
            EXPECT_EQ(log.Count(r.line), 1u);  // its repeats are counted, not said
        }
    }
}

// Errors a run raises at more places than the list of logged errors holds:
// past the list, the run says a bounded number of them and counts the rest
// for the report. Each of 400 functions fails at a node offset of its own
// (its one-word jumps before the failing call).
TEST_F(Interpreter, ARunSaysABoundedNumberOfErrorsPastTheList)
{
    constexpr u16 kFunctions = 400, kMissing = 4000;
    std::vector<AiCodeRecord> functions;
    NodeWriter state;
    for (u16 k = 0; k < kFunctions; ++k) {
        NodeWriter f;
        for (u16 j = 0; j < k; ++j)
            f.Jump(1);
        f.Node(0, kScriptCall, kMissing).Return();
        AiCodeRecord r;
        r.nodes = f.Words();
        functions.push_back(r);
        state.Node(0, kScriptCall, k);
    }
    state.Call(kCount, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(state)}, functions));
    AI_fn_vReportRepeatedErrors();
    ErrorLog log;
    Run(o);
    EXPECT_EQ(Saw().m_ulCount, 1u);  // every function ran and the state went on
    // The list holds 256; the run says 64 more.
    EXPECT_EQ(log.Count("a function the model does not have"), 256u + 64u);
    AI_fn_vReportRepeatedErrors();
    EXPECT_EQ(log.Count("80 more errors in runs"), 1u);
}

// An error raised is paid a fixed share of the run's budget, so finding it
// in the list of logged errors must cost about the same however full the
// list is. Rows: two failing calls alone in the list, and the same two after
// 254 errors at other offsets (the list full), a loop alternating them so
// that neither is the error met just before.
TEST_F(Interpreter, FindingALoggedErrorCostsTheSameWithTheListFull)
{
    constexpr u16 kFill = 254, kMissing = 4000;
    auto failingAt = [](u16 jumps) {
        NodeWriter f;
        for (u16 j = 0; j < jumps; ++j)
            f.Jump(1);
        f.Node(0, kScriptCall, kMissing).Return();
        AiCodeRecord r;
        r.nodes = f.Words();
        return r;
    };
    struct Row {
        const char* what;
        u16 fill;
    };
    u64 aullCompared[2] = {};
    for (const Row& r : {Row{"two errors alone", 0}, Row{"two errors after 254 others", kFill}}) {
        std::vector<AiCodeRecord> functions;
        NodeWriter state;
        for (u16 k = 0; k < r.fill; ++k) {
            functions.push_back(failingAt(k));
            state.Node(0, kScriptCall, k);
        }
        const u16 a = u16(functions.size()), b = u16(a + 1);
        functions.push_back(failingAt(kFill));
        functions.push_back(failingAt(kFill + 1));
        const size_t top = state.Position();
        state.Node(0, kScriptCall, a);
        state.Node(0, kScriptCall, b);
        state.Jump(std::int16_t(std::int64_t(top) - std::int64_t(state.Position())));
        GAO_st_GameObject* o = Object(Model({State(state)}, functions));
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Run(o);  // the first run lists the errors
        EXPECT_EQ(log.Count("a function the model does not have"), r.fill + 2u) << r.what;
        // Both rows' loops run until the budget ends them, after about the
        // same number of errors.
        const u64 ullBefore = AI_fn_ullLoggedErrorComparisons();
        Run(o);
        aullCompared[r.fill ? 1 : 0] = AI_fn_ullLoggedErrorComparisons() - ullBefore;
        AI_fn_vReportRepeatedErrors();
    }
    EXPECT_GT(aullCompared[0], 0u);
    EXPECT_LT(aullCompared[1], 4 * aullCompared[0]) << "finding an error walks the list";
}

// A wait whose argument fails the run (the budget runs out inside it) takes
// no cells - those on the stack are another node's - asks no condition and
// records no wait. Each case runs a loop of "wait until a condition that
// holds, on i + 1" after m one-word jumps, so the budget runs out on each
// node of the loop in turn.
TEST_F(Interpreter, AWaitWhoseArgumentFailsTheRunDoesNothing)
{
    static u32 s_ulAsked = 0;
    m_pContext->m_apfnConditions[41] = [](u8, u32*) { return ++s_ulAsked, true; };
    // wait(0), its argument i + 1 (1, 2, 3), the jump back (4).
    constexpr u32 n = 5, kAsked = 3;
    for (u32 m = 0; m < n; ++m) {
        NodeWriter w;
        for (u32 j = 0; j < m; ++j)
            w.Jump(1);
        w.Wait(41, 1).Binary(1, 6).Local(6, 0).Int(1);
        w.Jump(-5);
        GAO_st_GameObject* o = Object(Model({State(w, 1)}));
        AI_st_ObjectAI* b = Block(o);
        s_ulAsked = 0;
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Run(o);
        const u32 r = (AI_C_ulNodeBudget - m) % n;  // the node it runs out on
        SCOPED_TRACE(r);
        EXPECT_EQ(log.Count("budget of nodes"), 1u);
        EXPECT_EQ(s_ulAsked, (AI_C_ulNodeBudget - m) / n + (r > kAsked ? 1u : 0u));
        EXPECT_EQ(b->m_astTracks[0].m_uwCondition, AI_C_uwNoCondition);
        EXPECT_EQ(b->m_astTracks[0].m_ucFlags & AI_C_ucTrackConditionMask, AI_C_ucTrackConditionMask);
    }
}

// A statement nests 256 levels at most: at the bound its innermost node
// runs; one level deeper (or 65,000, a 260 KB record) and the record is
// refused whole as it first runs, so nothing of it runs. Statements at the
// bound stacked on each other by script calls take the run's share of the
// machine stack: the track's run fails with one error before the stack runs
// out, and nothing under them runs.
TEST_F(Interpreter, NestingPastItsDepthFailsTheRun)
{
    const struct {
        std::size_t depth;
        u32 calls;
        const char* error;  // null: the innermost node runs
    } rows[] = {{256, 0, nullptr},
                {257, 0, "a node nested deeper than 256 levels"},
                {65000, 0, "a node nested deeper than 256 levels"},
                {256, 120, "nested deeper than 512 KB"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.depth) + " levels, " + std::to_string(r.calls) + " calls");
        StackedStatements stacked = Stacked(r.calls);
        if (r.depth != AI_C_ulNestingLevels) {
            NodeWriter w;
            stacked.state = w.Scopes(r.depth).Call(kCount, 0, 0x10, false).Return();
        }
        GAO_st_GameObject* o = Object(Model({State(stacked.state)}, stacked.functions));
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        const u32 ulBefore = Saw().m_ulCount;
        Run(o);
        EXPECT_EQ(log.Errors().size(), r.error ? 1u : 0u) << ::testing::PrintToString(log.Errors());
        if (r.error) {
            EXPECT_EQ(log.Count(r.error), 1u) << ::testing::PrintToString(log.Errors());
        }
        EXPECT_EQ(Saw().m_ulCount, ulBefore + (r.error ? 0 : 1));
    }
}

// Jumps and case walks that leave their record are refused with it: no node
// of it runs, and each run meets the refusal again (logged once). A jump
// that never leaves its node fails the track's run with one error naming
// the node once the budget is spent; the next run meets the same fault.
TEST_F(Interpreter, JumpsThatLeaveTheirRecordOrNeverEndFailTheRun)
{
    // The faulty node follows the state's header and the counting call.
    struct Case {
        const char* what;
        std::function<void(NodeWriter&)> code;
        const char* error;
        int at;  // the node the error names (-1: the record, refused whole)
    } const cases[] = {
        {"back past the record", [](NodeWriter& w) { w.Jump(-2000); }, "does not land on a statement", -1},
        {"forward past the code", [](NodeWriter& w) { w.Jump(50); }, "does not land on a statement", -1},
        {"into a node's operand", [](NodeWriter& w) { w.Jump(2).Assign(1, 6).ObjectVar(6, 0, true).Int(1); },
         "does not land on a statement", -1},
        {"onto itself", [](NodeWriter& w) { w.Jump(0); }, "budget of nodes", 12},
        {"false, back past the record", [](NodeWriter& w) { w.JumpIfFalse(-2000).Int(0); },
         "does not land on a statement", -1},
        {"inside an expression", [](NodeWriter& w) { w.Assign(1, 6).ObjectVar(6, 0, true).JumpIfFalse(1).Int(0); },
         "inside an expression", -1},
        {"case entries to the end", [](NodeWriter& w) { w.Int(9).Node(1, kCase, 7).Jump(0); },
         "case entry without its jump", -1},
    };
    for (const Case& c : cases) {
        NodeWriter w;
        w.Call(kCount, 0, 0x10, false);
        c.code(w);
        GAO_st_GameObject* o = Object(Model({State(w)}));
        AI_fn_vReportRepeatedErrors();  // each case's fault is new
        ErrorLog log;
        const u32 ulBefore = Saw().m_ulCount;
        Run(o);
        Run(o);
        EXPECT_EQ(log.Count(c.error), 1u) << c.what;
        EXPECT_EQ(log.Count("node offset " + std::to_string(c.at) + ")"), 1u) << c.what;
        EXPECT_EQ(Saw().m_ulCount, ulBefore + (c.at < 0 ? 0 : 2)) << c.what;
    }
}

// Code that ends inside a node (its extension words, an operand it runs, a
// text without its end) is refused with its record, with one error: nothing
// after the record's code is read as a node, an operand or an index (the
// reference list and whatever memory follows the record), and nothing of the
// record runs. Each case's code is the last of its state, after the counting
// call; the last row's code is whole, its last statement running off the
// record's end, which fails the run there once the call is made.
TEST_F(Interpreter, CodeEndingInsideANodeIsRefusedWithItsRecord)
{
    constexpr u8 kStateChange = 17, kConversion = 18, kThreeInARow = 26, kPrefix = 28, kEverySeconds = 32,
                 kStructureInit = 34, kRunningObject = 10;
    struct Case {
        const char* what;
        std::function<void(NodeWriter&)> code;
    } const cases[] = {
        {"an int constant's value", [](NodeWriter& w) { w.Node(6, 1, 0); }},
        {"a vector constant's third float", [](NodeWriter& w) { w.Node(9, 1, 0).Float(1).Float(2); }},
        {"a text constant's words", [](NodeWriter& w) { w.Node(11, 1, 3).Word(0x41414141); }},
        {"a text constant without its zero", [](NodeWriter& w) { w.Node(11, 1, 1).Word(0x41414141).Int(0); }},
        {"a wide text without its zero", [](NodeWriter& w) { w.Node(34, 1, 1).Word(0x00410041).Int(0); }},
        {"a local's offset word", [](NodeWriter& w) { w.Node(6, 2, 0x7FFF); }},
        {"an assignment's value", [](NodeWriter& w) { w.Assign(1, 6).Local(6, 0, true); }},
        {"a structure assignment's key", [](NodeWriter& w) { w.Node(1, 12, 35); }},
        {"a unary operand", [](NodeWriter& w) { w.Unary(1, 6); }},
        {"a local's step", [](NodeWriter& w) { w.Unary(6, 6, true); }},
        {"a binary right operand", [](NodeWriter& w) { w.Binary(1, 6).Int(1); }},
        {"a binary right local", [](NodeWriter& w) { w.Binary(1, 6).Local(6, 0); }},
        {"a binary and's jump", [](NodeWriter& w) { w.Binary(11, 6).SmallInt(1); }},
        {"an engine call's argument", [](NodeWriter& w) { w.Call(kCount, 1, 0x10, false); }},
        {"a script call's kinds", [](NodeWriter& w) { w.Node(0x40, kScriptCall, 0); }},
        {"a script call's model", [](NodeWriter& w) { w.Node(0x10, kScriptCall, 0); }},
        {"a script call's model after its object", [](NodeWriter& w) { w.Node(0x08, kScriptCall, 0).Int(0); }},
        {"a script call's argument", [](NodeWriter& w) { w.Node(2, kScriptCall, 0).SmallInt(1); }},
        {"a state change's state", [](NodeWriter& w) { w.Node(0, kStateChange, 0x0200); }},
        {"a conversion's operand", [](NodeWriter& w) { w.Node(0, kConversion, 0x0806); }},
        {"a wait's argument", [](NodeWriter& w) { w.Node(2, 20, 1).SmallInt(1); }},
        {"an index's variable", [](NodeWriter& w) { w.Node(4, kIndex, 8).SmallInt(1); }},
        {"a two-level index's column", [](NodeWriter& w) { w.Node(4, kTwoLevel, 4).SmallInt(0); }},
        {"a scope's model", [](NodeWriter& w) { w.Node(0, kScope, 1); }},
        {"a scope's body", [](NodeWriter& w) { w.Node(0, kScope, 2).Node(0, kRunningObject, 0); }},
        {"a scope's chain", [](NodeWriter& w) { w.Node(0, kScope, 0).Node(0, kScope, 0).Node(0, kScope, 0); }},
        {"a condition", [](NodeWriter& w) { w.JumpIfFalse(2); }},
        {"three in a row", [](NodeWriter& w) { w.Node(0, kThreeInARow, 0).SmallInt(1).SmallInt(2); }},
        {"a frame gate's period", [](NodeWriter& w) { w.Node(0, kEveryFrames, 1); }},
        {"a prefix's node", [](NodeWriter& w) { w.Node(0, kPrefix, 0); }},
        {"a seconds gate's rate", [](NodeWriter& w) { w.Node(0x40, kEverySeconds, 1); }},
        {"a structure initialisation's key", [](NodeWriter& w) { w.Node(0, kStructureInit, 0).Word(1).Word(4); }},
        {"nothing: the call is the last statement", [](NodeWriter&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeWriter w;
        w.Call(kCount, 0, 0x10, false);
        c.code(w);
        GAO_st_GameObject* o = Object(Model({State(w, 4)}));
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        const u32 ulBefore = Saw().m_ulCount;
        Run(o);
        const bool bWhole = std::string(c.what).rfind("nothing", 0) == 0;
        EXPECT_EQ(log.Count("past the end of its record"), 1u);
        EXPECT_EQ(Saw().m_ulCount, ulBefore + (bWhole ? 1 : 0));
    }
}

// Every node takes one node of the run's budget, however it is read, and
// the node it runs out on fails the run there: the statement it cuts short
// writes nothing and calls nothing (its operands' cells are missing). Each
// loop runs after m one-word jumps, so the budget (a power of two) runs out
// on each of its nodes in turn, operands among them.
TEST_F(Interpreter, TheBudgetRunsOutOnEachNodeAndItsStatementDoesNothing)
{
    struct Loop {
        const char* what;
        std::function<void(NodeWriter&)> body;  // ends with a jump back to its start
        std::vector<int> nodes;                 // byte offsets of its nodes
        u32 effectNode;                         // index of the last node of the counted statement
        std::function<u32(GAO_st_GameObject*)> effects;  // counted statements that ran whole
    } const loops[] = {
        {"obj0 = i + 1; i++",
         [](NodeWriter& w) {
             w.Assign(1, 6).ObjectVar(6, 0, true).Binary(1, 6).Local(6, 0).Int(1);
             w.Unary(6, 6, true).Local(6, 0, true).Jump(-8);
         },
         {0, 4, 8, 12, 16, 24, 28, 32}, 4, [](GAO_st_GameObject* o) { return u32(Int(o, 0)); }},
        {"record(i, 7, 7, 7, 7); i++",
         [](NodeWriter& w) {
             w.Call(kRecord, 5, 0x10, false).Local(6, 0).Int(7).Int(7).Int(7).Int(7);
             w.Unary(6, 6, true).Local(6, 0, true).Jump(-12);
         },
         {0, 4, 8, 16, 24, 32, 40, 44, 48}, 5,
         [](GAO_st_GameObject*) { return Saw().m_Cells.empty() ? 0u : Saw().m_Cells[0] + 1; }},
        {"in the scope of the running object, obj0 = i + 1; i++",
         [](NodeWriter& w) {
             w.Node(0, kScope, 2).Node(0, 10, 0).Assign(1, 6).ObjectVar(6, 0, true).Binary(1, 6).Local(6, 0).Int(1);
             w.Unary(6, 6, true).Local(6, 0, true).Jump(-10);
         },
         {0, 4, 8, 12, 16, 20, 24, 32, 36, 40}, 6, [](GAO_st_GameObject* o) { return u32(Int(o, 0)); }},
    };
    for (const Loop& l : loops) {
        const u32 n = u32(l.nodes.size());
        for (u32 m = 0; m < n; ++m) {
            NodeWriter w;
            for (u32 j = 0; j < m; ++j)
                w.Jump(1);
            l.body(w);
            GAO_st_GameObject* o = Object(Model({State(w, 1)}));
            Saw() = Seen();
            AI_fn_vReportRepeatedErrors();
            ErrorLog log;
            Run(o);
            const u32 r = (AI_C_ulNodeBudget - m) % n;  // the node it runs out on
            const int at = int(AI_C_ulStateHeader + 4 * m) + l.nodes[r];
            EXPECT_EQ(log.Count("budget of nodes"), 1u) << l.what << ", " << m;
            EXPECT_EQ(log.Count("node offset " + std::to_string(at) + ")"), 1u) << l.what << ", " << m << "\n" << (log.Errors().empty() ? std::string() : log.Errors()[0]);
            const u32 ulWhole = (AI_C_ulNodeBudget - m) / n + (r > l.effectNode ? 1u : 0u);
            EXPECT_EQ(l.effects(o), ulWhole) << l.what << ", " << m;
        }
    }
}

// Operands read without the stack still need its room: with the frame's
// locals filling all but a few cells, an assignment of i + 1 fails on the
// full stack exactly when pushing its target and both operands would. The
// line names the node whose push found the stack full.
TEST_F(Interpreter, ArithmeticOnLocalsNeedsTheStacksRoomForItsOperands)
{
    // The nodes before the one whose push finds the stack full: 1 the first
    // statement's 41 (its target took the last cell), 2 the second's 1.
    const auto Prefix = [](u32 ulPushing) {
        NodeWriter w;
        w.Assign(1, 6).Local(6, 0, true);
        if (ulPushing == 2)
            w.Int(41).Assign(1, 6).ObjectVar(6, 0, true).Binary(1, 6).Local(6, 0);
        return w;
    };
    const struct {
        u16 uwLocals;  // the stack's cells left: 2048 - uwLocals
        u32 ulPushingNode;  // 0: none finds it full
    } rows[] = {{AI_C_ulStackCells - 3, 0}, {AI_C_ulStackCells - 2, 2}, {AI_C_ulStackCells - 1, 1}};
    for (const auto& r : rows) {
        NodeWriter w;
        w.Assign(1, 6).Local(6, 0, true).Int(41);
        w.Assign(1, 6).ObjectVar(6, 0, true).Binary(1, 6).Local(6, 0).Int(1);
        AI_fn_vReportRepeatedErrors();  // each row's line is logged afresh
        ErrorLog log;
        GAO_st_GameObject* o = RunNodes(w, r.uwLocals);
        EXPECT_EQ(log.Count("value stack full"), r.ulPushingNode ? 1u : 0u) << r.uwLocals;
        if (!r.ulPushingNode) {
            EXPECT_EQ(Int(o, 0), 42);
        } else {
            const size_t at = AI_C_ulStateHeader + 4 * Prefix(r.ulPushingNode).Words().size();
            EXPECT_EQ(log.Count("value stack full (model"), 1u);
            EXPECT_EQ(log.Count("node offset " + std::to_string(at) + ")"), 1u)
                << r.uwLocals << " at " << at << ": " << (log.Errors().empty() ? std::string() : log.Errors()[0]);
        }
    }
}

// An engine call whose arguments find the value stack full is not made: the
// cells beneath its missing arguments are the caller's, not its own.
TEST_F(Interpreter, AnEngineCallWhoseArgumentsFillTheStackIsNotMade)
{
    const struct {
        u16 uwLocals;  // the stack's cells left: 2048 - uwLocals
        bool bMade;
    } rows[] = {{AI_C_ulStackCells - 5, true}, {AI_C_ulStackCells - 4, false}, {AI_C_ulStackCells - 1, false}};
    for (const auto& r : rows) {
        NodeWriter w;
        w.Call(kRecord, 5, 0x10, false).Int(1).Int(2).Int(3).Int(4).Int(5);
        Saw() = Seen();
        ErrorLog log;
        RunNodes(w, r.uwLocals);
        EXPECT_EQ(log.Count("value stack full"), r.bMade ? 0u : 1u) << r.uwLocals;
        EXPECT_EQ(Saw().m_Cells.size(), r.bMade ? 5u : 0u) << r.uwLocals;
    }
}

// A concatenation assigned to a local is that run's temporary, swept after
// the object's turn; assigned on to an object variable it is copied into a
// run the variable holds, which the sweep leaves.
TEST_F(Interpreter, StringsInLocalsAreSweptAndInVariablesKept)
{
    NodeWriter w;
    w.Assign(1, 11).Local(11, 0, true).Binary(1, 11).Text("ab").Text("cd");
    w.Assign(1, 11).ObjectVar(11, 0, true).Local(11, 0);
    w.Assign(1, 6).ObjectVar(6, 4, true).Binary(14, 11).Local(11, 0).Text("abcd");
    w.Return();
    GAO_st_GameObject* o = Object(Model({State(w, 1)}));
    m_pContext->m_pstTargetObject = m_pContext->m_pstRunningObject = o;
    m_pContext->m_pstVariableBlock = m_pContext->m_pstCurrentBlock = Block(o);
    AI_fn_vRunObjectTracks(m_pContext);
    auto* pulSlot = reinterpret_cast<u32*>(Memory(o));
    EXPECT_STREQ(static_cast<const char*>(Trov::CellToPointer(*pulSlot)), "abcd");
    EXPECT_GE(AI_fn_lHeldUnit(pulSlot), 0);
    EXPECT_EQ(Int(o, 4), 1);
    EXPECT_EQ(AI_fn_lPoolStringUnit(Trov::CellToPointer(m_pContext->m_pulStackBase[0])), -1) << "the local's run is swept";
    for (u32 word : AI_g_pstStringPool->m_aulSweep)
        EXPECT_EQ(word, 0u);
}

// Vectors: component-wise sums, scaling by a scalar, a conversion of an int
// to a float.
TEST_F(Interpreter, VectorsAndConversions)
{
    NodeWriter w;
    w.Assign(1, 9, 9).ObjectVar(9, 0, true).Binary(1, 9, 9).Vector(1, 2, 3).Vector(4, 5, 6);
    w.Assign(1, 9, 9).ObjectVar(9, 12, true).Binary(3, 9, 8).Vector(1, 2, 3).Real(2);
    w.Assign(1, 8).ObjectVar(8, 24, true).Node(0, 18, u16(6 | (8 << 8))).Int(-3);
    GAO_st_GameObject* o = RunNodes(w);
    f32 f[7];
    std::memcpy(f, Memory(o), sizeof f);
    EXPECT_EQ(f[0], 5.0f);
    EXPECT_EQ(f[1], 7.0f);
    EXPECT_EQ(f[2], 9.0f);
    EXPECT_EQ(f[3], 2.0f);
    EXPECT_EQ(f[5], 6.0f);
    EXPECT_EQ(f[6], -3.0f);
}

// Every x seconds opens when frac(t x f + phase / 256) <= frame time x f.
TEST_F(Interpreter, TheSecondsGateOpensOnceAPeriod)
{
    NodeWriter w;
    w.Node(0x40, 32, 3).Float(1.0f).Call(kCount, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(w)}));
    ENG_st_Clock* k = ENG_fn_pdGetClock();
    const f64 dKeptTime = k->m_dTotalGameTime;
    const f32 fKeptFrame = k->m_fGameFrameTime;
    k->m_fGameFrameTime = 0.016f;
    k->m_dTotalGameTime = 2.01;
    Run(o);
    EXPECT_EQ(Saw().m_ulCount, 1u);
    k->m_dTotalGameTime = 2.5;
    Run(o);
    EXPECT_EQ(Saw().m_ulCount, 1u);
    k->m_dTotalGameTime = dKeptTime;
    k->m_fGameFrameTime = fKeptFrame;
}


// A function called on another object runs that object's model on its
// memory, then the caller goes on as itself.
TEST_F(Interpreter, AFunctionCalledOnAnotherObjectRunsInItsScope)
{
    NodeWriter body;
    body.Call(kOrder, 0, 0x10, false).Assign(1, 6).ObjectVar(6, 0, true).Int(42).Return();
    AiCodeRecord fn;
    fn.nodes = body.Words();
    NodeWriter idle;
    idle.Return();
    AI_st_Model* callee = Model({State(idle)}, {fn});
    NodeWriter w;
    w.Node(0x08, kScriptCall, 0).ObjectVar(12, 8).Word(Trov::PointerToCell(callee)).Call(kOrder, 0, 0x10, false);
    w.Return();
    GAO_st_GameObject* self = Object(Model({State(w)}));
    GAO_st_GameObject* other = Object(callee);
    SetInt(self, 8, s32(Trov::PointerToCell(other)));
    Run(self);
    EXPECT_EQ(Int(other, 0), 42);
    EXPECT_EQ(Int(self, 0), 0);
    EXPECT_EQ(Saw().m_Order, (std::vector<GAO_st_GameObject*>{other, self}));
}

// A function called on another object that changes that object's state and
// goes on at once: the state left runs its own exit code (the caller's state
// has none), the new state's locals lie above the caller's, and the caller
// goes on with its locals as it set them.
TEST_F(Interpreter, AStateChangeGoingOnAtOnceInAFunctionOnAnotherObjectKeepsTheCallersLocals)
{
    NodeWriter body;
    body.ChangeState(1, false);
    AiCodeRecord fn;
    fn.nodes = body.Words();
    NodeWriter idle;
    idle.Return();
    const size_t exitAt = idle.Position();
    idle.Call(kCount, 0, 0x10, false).Return();
    NodeWriter next;
    next.Assign(1, 6).Local(6, 0, true).Int(55).Assign(1, 6).Local(6, 4, true).Int(66);
    next.Assign(1, 6).ObjectVar(6, 8, true).Local(6, 4).Return();
    AI_st_Model* callee = Model({State(idle, 0, int(exitAt)), State(next, 2)}, {fn});
    NodeWriter w;
    w.Assign(1, 6).Local(6, 0, true).Int(7).Assign(1, 6).Local(6, 4, true).Int(9);
    w.Node(0x08, kScriptCall, 0).ObjectVar(12, 8).Word(Trov::PointerToCell(callee));
    w.Assign(1, 6).ObjectVar(6, 0, true).Local(6, 0).Assign(1, 6).ObjectVar(6, 4, true).Local(6, 4).Return();
    GAO_st_GameObject* self = Object(Model({State(w, 2)}));
    GAO_st_GameObject* other = Object(callee);
    SetInt(self, 8, s32(Trov::PointerToCell(other)));
    ErrorLog log;
    Run(self);
    EXPECT_EQ(Int(self, 0), 7);
    EXPECT_EQ(Int(self, 4), 9);
    EXPECT_EQ(Int(other, 8), 66);
    EXPECT_EQ(Block(other)->m_astTracks[0].m_ucState, 1);
    EXPECT_EQ(Block(self)->m_astTracks[0].m_ucState, 0);
    EXPECT_EQ(Saw().m_ulCount, 1u) << "the state the other object left ran its exit code";
    EXPECT_EQ(log.Errors(), std::vector<std::string>{});
}

// A function on another object that calls back into a function of the
// caller's object, or into one of its own object, whose state change goes
// on at once: every caller below keeps its locals, and the changed track
// stands in its new state.
TEST_F(Interpreter, AStateChangeGoingOnAtOnceTwoCallsDownKeepsEveryCallersLocals)
{
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "the change is the first caller's" : "the change is the other object's, one call deeper");
        Saw() = Seen();
        // The function that changes its track's state to 1 at once.
        NodeWriter change;
        change.ChangeState(1, false);
        AiCodeRecord fnChange;
        fnChange.nodes = change.Words();
        // State 1 of either model: its own local, counted once.
        NodeWriter next;
        next.Assign(1, 6).Local(6, 0, true).Int(55).Call(kCount, 0, 0x10, false).Return();
        NodeWriter idle;
        idle.Return();
        AI_st_Model* first = Model({State(idle, 2), State(next, 1)}, {fnChange});
        // The other object's function 0 calls function 0 of the object in its
        // variable 8 (the first caller, or itself) and writes a local of its own.
        AI_st_Model* target = back ? first : nullptr;
        AI_st_Model* other = nullptr;
        {
            NodeWriter f;
            f.Assign(1, 6).Local(6, 0, true).Int(33);
            if (back)
                f.Node(0x08, kScriptCall, 0).ObjectVar(12, 8).Word(Trov::PointerToCell(target));
            else
                f.Node(0, kScriptCall, 1);
            f.Assign(1, 6).ObjectVar(6, 12, true).Local(6, 0).Return();
            AiCodeRecord fnCall;
            fnCall.locals = 1;
            fnCall.nodes = f.Words();
            other = Model({State(idle), State(next, 1)}, {fnCall, fnChange});
        }
        NodeWriter w;
        w.Assign(1, 6).Local(6, 0, true).Int(7).Assign(1, 6).Local(6, 4, true).Int(9);
        w.Node(0x08, kScriptCall, 0).ObjectVar(12, 8).Word(Trov::PointerToCell(other));
        w.Assign(1, 6).ObjectVar(6, 0, true).Local(6, 0).Assign(1, 6).ObjectVar(6, 4, true).Local(6, 4).Return();
        ENG_fn_vAlignedFree16(first->m_ppstStates[0]->m_pBytes);
        ENG_fn_vAlignedFree16(first->m_ppstStates[0]);
        first->m_ppstStates[0] = MakeRecord(State(w, 2), true);
        GAO_st_GameObject* self = Object(first);
        GAO_st_GameObject* o = Object(other);
        SetInt(self, 8, s32(Trov::PointerToCell(o)));
        SetInt(o, 8, s32(Trov::PointerToCell(self)));
        ErrorLog log;
        Run(self);
        EXPECT_EQ(Int(self, 0), 7);
        EXPECT_EQ(Int(self, 4), 9);
        EXPECT_EQ(Int(o, 12), 33) << "the other object's function keeps its local";
        EXPECT_EQ(Block(back ? self : o)->m_astTracks[0].m_ucState, 1);
        EXPECT_EQ(Saw().m_ulCount, 1u);
        EXPECT_EQ(log.Errors(), std::vector<std::string>{});
    }
}

// Structure initialisation gives each element of a local structure array
// the defaults its type's descriptor holds.
TEST_F(Interpreter, AStructureInitialisationSetsTheDefaults)
{
    NodeWriter idle;
    idle.Return();
    AI_st_Model* type = Model({State(idle)}, {}, 8, 0);
    auto* d = static_cast<AI_st_MemoryDescriptor*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_MemoryDescriptor)));
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->m_ulCount = d->m_ulCountCopy = 1;
    d->m_astFields[0].m_ulSize = 4;
    d->m_astFields[0].m_ulOffset = 4;
    d->m_astFields[0].m_uwFlags = AI_C_uwFieldInitial;
    d->m_astFields[0].m_unValue.m_ulBytes = 7;
    type->m_pstObjectDescriptor = d;
    NodeWriter w;
    w.Node(0, 34, 0).Word(3).Word(8).Word(Trov::PointerToCell(type));
    w.Assign(1, 6).ObjectVar(6, 0, true).Local(6, 4).Assign(1, 6).ObjectVar(6, 4, true).Local(6, 20);
    w.Assign(1, 6).ObjectVar(6, 8, true).Local(6, 0);
    GAO_st_GameObject* o = RunNodes(w, 6);
    EXPECT_EQ(Int(o, 0), 7);
    EXPECT_EQ(Int(o, 4), 7);
    EXPECT_EQ(Int(o, 8), 0);
}

// An initialisation of a whole frame of elements pays a node for each field
// it sets from the run's budget: a loop of them ends with the budget's line
// after a bounded number of turns (without the charge a turn costs 3 nodes:
// some 700,000 turns of 2,048 elements each).
TEST_F(Interpreter, AStructureInitialisationPaysItsElementsFromTheRunsBudget)
{
    NodeWriter idle;
    idle.Return();
    AI_st_Model* type = Model({State(idle)}, {}, 4, 0);
    auto* d = static_cast<AI_st_MemoryDescriptor*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_MemoryDescriptor)));
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->m_ulCount = d->m_ulCountCopy = 1;
    d->m_astFields[0].m_ulSize = 4;
    d->m_astFields[0].m_uwFlags = AI_C_uwFieldInitial;
    d->m_astFields[0].m_unValue.m_ulBytes = 7;
    type->m_pstObjectDescriptor = d;
    constexpr u16 kLocals = 2048;
    NodeWriter loop;
    const size_t top = loop.Position();
    loop.Node(0, 34, 0).Word(0xFFFFFFFFu).Word(4).Word(Trov::PointerToCell(type));
    loop.Call(kCount, 0, 0x10, false);
    loop.Jump(std::int16_t(std::int64_t(top) - std::int64_t(loop.Position())));
    GAO_st_GameObject* o = Object(Model({State(loop, kLocals)}));
    ErrorLog log;
    Run(o);
    std::printf("initialisations: %u\n", Saw().m_ulCount);
    EXPECT_GT(Saw().m_ulCount, 0u);
    EXPECT_LE(Saw().m_ulCount, AI_C_ulNodeBudget / 1024u);
    EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
}

// A structure copy moves its bytes in one node: it pays them as a text's
// characters are paid (a node for every AI_C_ulTextNodeCharacters), so a
// loop copying a 4,000-byte local structure ends with the budget's line
// having moved no more than the budget pays for (its own 5 nodes a turn
// alone would let it copy some 400,000 times).
TEST_F(Interpreter, AStructureCopyPaysItsBytesFromTheRunsBudget)
{
    constexpr u16 kBytes = 4000;
    NodeWriter loop;
    const size_t top = loop.Position();
    loop.Assign(1, 35).Word(0).Node(35, 7, kBytes).Word(0).Node(35, 7, kBytes).Word(kBytes);
    loop.Call(kCount, 0, 0x10, false);
    loop.Jump(std::int16_t(std::int64_t(top) - std::int64_t(loop.Position())));
    GAO_st_GameObject* o = Object(Model({State(loop, 2 * kBytes / 4)}));
    ErrorLog log;
    Run(o);
    const u64 ulMostCopies = u64(AI_C_ulNodeBudget) * AI_C_ulTextNodeCharacters / kBytes;
    EXPECT_GT(Saw().m_ulCount, ulMostCopies * 9 / 10);
    EXPECT_LE(Saw().m_ulCount, ulMostCopies);
    EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
}


// A structure copy pays its bytes before it moves them: a run left fewer
// nodes than they cost fails at the copy with its target as it was, and no
// statement after it runs; with the nodes, the target takes the source's
// bytes.
TEST_F(Interpreter, AStructureCopyTheRunCannotPayLeavesItsTarget)
{
    constexpr u16 kBytes = 8000;  // 125 nodes' characters
    constexpr u16 kLeave = 107;
    // Leaves the run 50 nodes: enough for the copy's own nodes, not its bytes.
    m_Functions.push_back({kLeave, [](void*, const u32*) -> u32 {
                               AI_fn_bChargeItems(AI_fn_ullItemsLeft() - 50 * AI_C_ulWorkNodeItems);
                               return 0u;
                           }});
    AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
    AI_fn_vBuildFunctionTable(m_pContext);
    for (const bool bShort : {false, true}) {
        SCOPED_TRACE(bShort ? "past the budget" : "paid");
        NodeWriter w;
        w.Assign(1, 6).ObjectVar(6, 0, true).Int(42);
        if (bShort)
            w.Call(kLeave, 0, 0x10, false);
        // The object's second structure of kBytes becomes a copy of its first.
        w.Assign(1, 35).Word(0).Node(35, 8, kBytes).Word(kBytes).Node(35, 8, kBytes).Word(0);
        w.Call(kCount, 0, 0x10, false).Return();
        GAO_st_GameObject* o = Object(Model({State(w)}, {}, 2 * kBytes));
        Saw() = Seen();
        ErrorLog log;
        Run(o);
        EXPECT_EQ(Int(o, kBytes), bShort ? 0 : 42);
        EXPECT_EQ(Saw().m_ulCount, bShort ? 0u : 1u);
        EXPECT_EQ(log.Count("a run past its budget of nodes"), bShort ? 1u : 0u);
    }
}

// A structure passed by reference is written back from the callee's return
// values, its bytes paid first: a run left the nodes for the callee's return
// but not for those bytes keeps the caller's structure as it was; with the
// nodes, the structure takes the values.
TEST_F(Interpreter, AStructureWrittenBackTheRunCannotPayKeepsItsBytes)
{
    constexpr u16 kBytes = 256;  // four nodes' characters, the most written back
    constexpr u16 kLeave = 107;
    m_Functions.push_back({kLeave, [](void*, const u32*) -> u32 {
                               AI_fn_bChargeItems(AI_fn_ullItemsLeft() - 6 * AI_C_ulWorkNodeItems);
                               return 0u;
                           }});
    AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
    AI_fn_vBuildFunctionTable(m_pContext);
    for (const bool bShort : {false, true}) {
        SCOPED_TRACE(bShort ? "past the budget" : "paid");
        // The callee returns the object's bytes from kBytes on, four
        // matrices' cells, after leaving the run six nodes.
        NodeWriter callee;
        if (bShort)
            callee.Call(kLeave, 0, 0x10, false);
        callee.Return(0, 4);
        for (u16 m = 0; m < 4; ++m)
            callee.ObjectVar(10, u16(kBytes + 64 * m));
        AiCodeRecord fn;
        fn.nodes = callee.Words();
        NodeWriter w;
        w.Assign(1, 6).ObjectVar(6, 0, true).Int(42);
        w.Assign(1, 6).ObjectVar(6, kBytes, true).Int(99);
        // A call of function 0 with one by-reference argument, of kind 35:
        // the object's first kBytes.
        w.Node(0x60, kScriptCall, u16(1u << 12)).Word(35).Word(0).Node(35, 8, kBytes).Word(0);
        w.Call(kCount, 0, 0x10, false).Return();
        GAO_st_GameObject* o = Object(Model({State(w)}, {fn}, 2 * kBytes));
        Saw() = Seen();
        ErrorLog log;
        Run(o);
        EXPECT_EQ(Int(o, 0), bShort ? 42 : 99);
        EXPECT_EQ(Saw().m_ulCount, bShort ? 0u : 1u);
        EXPECT_EQ(log.Count("a run past its budget of nodes"), bShort ? 1u : 0u);
    }
}

// A run that fails on work paid by its length names the node that failed,
// in the record it belongs to: the callee's (with the function's number)
// while the callee runs, the caller's once it has returned, whatever node
// the other record's run last stood at. The engine function 108 leaves the
// run the nodes its cell says (-1: it asks for more than the run has); a
// text of 100 nodes' characters, appended, is more than any row leaves.
TEST_F(Interpreter, AFailedRunNamesTheNodeInTheRecordItBelongsTo)
{
    constexpr u16 kLeaveNodes = 108;
    constexpr u16 kBytes = 256;  // a structure written back: four nodes' characters
    m_Functions.push_back({kLeaveNodes, [](void*, const u32* c) -> u32 {
                               const u64 ullLeft = AI_fn_ullItemsLeft();
                               AI_fn_bChargeItems(c[0] == ~0u ? ullLeft + 1
                                                              : ullLeft - u64(c[0]) * AI_C_ulWorkNodeItems);
                               return 0u;
                           }});
    AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
    AI_fn_vBuildFunctionTable(m_pContext);
    const std::string long_text(100 * AI_C_ulTextNodeCharacters, 'x');
    const auto AppendLongText = [&](NodeWriter& w) { w.Assign(2, 11).ObjectVar(11, 0, true).Text(long_text); };
    const auto Leave = [](NodeWriter& w, s32 nodes) { w.Call(kLeaveNodes, 1, 0x10, false).Int(nodes); };
    const struct Row {
        const char* what;
        std::function<void(NodeWriter& caller, NodeWriter& callee)> code;
        std::string place;  // the error line's place, after the model's key
    } rows[] = {
        {"in an engine call, after its arguments",
         [&](NodeWriter& w, NodeWriter&) {
             w.Jump(1).Jump(1);
             Leave(w, -1);
         },
         "state 0, node offset " + std::to_string(AI_C_ulStateHeader + 8) + ")"},
        {"joining texts, after an engine call",
         [&](NodeWriter& w, NodeWriter&) {
             w.Jump(1);
             Leave(w, 8);
             w.Assign(1, 11).ObjectVar(11, 0, true).Binary(1, 11).Text(long_text).Text("y");
         },
         "state 0, node offset " + std::to_string(AI_C_ulStateHeader + 24) + ")"},
        {"inside the callee, the caller's engine call before it",
         [&](NodeWriter& w, NodeWriter& f) {
             Leave(w, 40);
             w.Node(0, kScriptCall, 0);
             f.Jump(1).Jump(1);
             AppendLongText(f);
         },
         "state 0, function 0, node offset " + std::to_string(AI_C_ulFunctionHeader + 8) + ")"},
        {"in the caller after the callee returns",
         [&](NodeWriter& w, NodeWriter& f) {
             w.Jump(1).Node(0, kScriptCall, 0);
             AppendLongText(w);
             Leave(f, 6);
         },
         "state 0, node offset " + std::to_string(AI_C_ulStateHeader + 8) + ")"},
        {"writing back the callee's values",
         [&](NodeWriter& w, NodeWriter& f) {
             // Function 0 with the object's first kBytes by reference: the
             // callee returns four matrices' cells into them.
             w.Jump(1).Jump(1).Jump(1);
             w.Node(0x60, kScriptCall, u16(1u << 12)).Word(35).Word(0).Node(35, 8, kBytes).Word(0);
             Leave(f, 6);
             f.Return(0, 4);
             for (u16 m = 0; m < 4; ++m)
                 f.ObjectVar(10, u16(kBytes + 64 * m));
         },
         "state 0, node offset " + std::to_string(AI_C_ulStateHeader + 12) + ")"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NodeWriter w, f;
        r.code(w, f);
        w.Call(kCount, 0, 0x10, false).Return();
        f.Return();
        AiCodeRecord fn;
        fn.nodes = f.Words();
        GAO_st_GameObject* o = Object(Model({State(w)}, {fn}, 2 * kBytes));
        Saw() = Seen();
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Run(o);
        ASSERT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
        EXPECT_NE(log.Errors()[0].find("a run past its budget of nodes"), std::string::npos) << log.Errors()[0];
        EXPECT_NE(log.Errors()[0].find(r.place), std::string::npos) << log.Errors()[0];
        EXPECT_EQ(Saw().m_ulCount, 0u);
    }
}

// A state change that goes on at once in the new state, placed among an
// expression's operands, would hand the node around it the other record's
// first node: the or would step from there and run the next state's value
// word as a node (here a jump far out of any record). Its record is refused
// as it is first run; nothing of it runs.
TEST_F(Interpreter, AStateChangeThatGoesOnAtOnceIsRefusedInsideAnExpression)
{
    NodeWriter s0;
    s0.Call(kCount, 0, 0x10, false).Binary(12, 6).ChangeState(1, false).Jump(2).SmallInt(0).Return();
    NodeWriter s1;
    s1.Int(s32(NodeWriter().Jump(-0x8000).Words()[0])).Return();
    GAO_st_GameObject* o = Object(Model({State(s0), State(s1, 2)}));
    ErrorLog log;
    Run(o);
    EXPECT_EQ(log.Count("a state change that goes on at once inside an expression"), 1u);
    EXPECT_EQ(Saw().m_ulCount, 0u);
}

// An or's left operand that stops the run part way (an engine call whose
// first argument raises an error, so its other arguments never run) ends
// the or there: it steps over no jump from the middle of the call's
// arguments. Stepping would run the second argument's value word, here the
// word of a counting call, as a node.
TEST_F(Interpreter, AStopInAnOrsLeftOperandEndsTheOr)
{
    const u32 ulCountCall = NodeWriter().Call(kCount, 0, 0x10, false).Words()[0];
    NodeWriter w;
    w.Binary(12, 6).Call(kRecord, 5, 0x10, true).Node(0, kScriptCall, 7).Int(s32(ulCountCall));
    w.SmallInt(1).SmallInt(1).SmallInt(1).Jump(2).SmallInt(0);
    ErrorLog log;
    RunNodes(w);
    EXPECT_EQ(log.Count("a call of a function the model does not have"), 1u);
    EXPECT_EQ(Saw().m_ulCount, 0u);
    EXPECT_TRUE(Saw().m_Cells.empty());
}

// The object of a child model whose parent has an init entry: the world's
// pass runs that entry (on the track, in the child's state 0) as a nested
// run before the object's first top-level run.
class NestedOutsideARun : public Interpreter {
protected:
    WOR_st_World* EnteringChild(const NodeWriter& state0, const std::vector<AiCodeRecord>& functions = {})
    {
        AI_st_Model* parent = Model({State(NodeWriter().Return())});
        m_pChild = Model({State(state0)}, functions);
        m_pChild->m_pstParent = parent;
        parent->m_ucInitEntry = 0;
        m_pChild->m_ucInitEntry = AI_C_ucNoEntry;
        return World({}, {Object(m_pChild)});
    }
    void TearDown() override
    {
        if (m_pChild)
            m_pChild->m_pstParent = nullptr;
        Interpreter::TearDown();
    }
    AI_st_Model* m_pChild = nullptr;
};

// Such a run, the first of the test's context, is bounded as a top-level
// run is: statements at the nesting bound stacked by 120 script calls (which
// once took the whole machine stack) fail it with one error and nothing
// under them runs.
TEST_F(NestedOutsideARun, IsBoundedLikeATopLevelRun)
{
    const StackedStatements stacked = Stacked(120);
    WOR_st_World* wd = EnteringChild(stacked.state, stacked.functions);
    AI_fn_vReportRepeatedErrors();
    ErrorLog log;
    const u32 ulBefore = Saw().m_ulCount;
    AI_fn_pstRunWorldAI(wd);
    EXPECT_EQ(log.Count("nested deeper than 512 KB"), 1u);
    EXPECT_EQ(Saw().m_ulCount, ulBefore);
    m_pChild->m_pstParent = nullptr;
}

// Such a run takes the machine stack it runs on: after a top-level run on
// another thread, three nested scopes run whole and statements stacked past
// the run's share of the stack fail, whichever thread ran last.
TEST_F(NestedOutsideARun, TakesTheStackOfItsOwnThread)
{
    for (bool bPassOnWorker : {true, false}) {
        StackedStatements stacked = Stacked(120);
        if (bPassOnWorker) {
            stacked.state = NodeWriter().Scopes(3).Call(kCount, 0, 0x10, false).Return();
            stacked.functions.clear();
        }
        WOR_st_World* wd = EnteringChild(stacked.state, stacked.functions);
        GAO_st_GameObject* plain = Object(Model({State(NodeWriter().Return())}));
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        const u32 ulBefore = Saw().m_ulCount;
        if (bPassOnWorker) {
            Run(plain);
            std::thread t([&] { AI_fn_pstRunWorldAI(wd); });
            t.join();
        } else {
            std::thread t([&] { Run(plain); });
            t.join();
            AI_fn_pstRunWorldAI(wd);
        }
        EXPECT_EQ(log.Count("nested deeper than 512 KB"), bPassOnWorker ? 0u : 1u) << bPassOnWorker;
        EXPECT_EQ(Saw().m_ulCount, ulBefore + (bPassOnWorker ? 1u : 0u)) << bPassOnWorker;
        m_pChild->m_pstParent = nullptr;
    }
}

// Such a run has a budget of its own: one spent by the run before it (a
// jump onto itself) does not fail it at its first node.
TEST_F(NestedOutsideARun, HasABudgetOfItsOwn)
{
    NodeWriter w;
    w.Call(kCount, 0, 0x10, false).Return();
    WOR_st_World* wd = EnteringChild(w);
    GAO_st_GameObject* spender = Object(Model({State(NodeWriter().Jump(0))}));
    ErrorLog log;
    Run(spender);
    ASSERT_EQ(log.Count("budget of nodes"), 1u);
    AI_fn_pstRunWorldAI(wd);
    EXPECT_EQ(log.Count("budget of nodes"), 1u);
    EXPECT_EQ(Saw().m_ulCount, 1u);
}

// A cell that names no text is the empty text to every text operator: the
// join, the comparisons and the append, narrow and wide.
struct NonTextCase {
    const char* name;
    void (*write)(NodeWriter&);  // leaves object int 4 the answer
    s32 expected;
};

class NonTextCells : public Interpreter, public ::testing::WithParamInterface<NonTextCase> {};

constexpr s32 kNoText = 0x12340;  // unmapped low memory

TEST_P(NonTextCells, ReadAsTheEmptyText)
{
    NodeWriter w;
    GetParam().write(w);
    GAO_st_GameObject* o = RunNodes(w, 1);
    EXPECT_EQ(Int(o, 4), GetParam().expected);
}

const NonTextCase kNonTextCases[] = {
    {"Join",
     [](NodeWriter& w) {
         w.Assign(1, 11).Local(11, 0, true).Binary(1, 11).Int(kNoText).Text("cd");
         w.Assign(1, 6).ObjectVar(6, 4, true).Binary(14, 11).Local(11, 0).Text("cd");
     },
     1},
    {"CompareUnequal", [](NodeWriter& w) { w.Assign(1, 6).ObjectVar(6, 4, true).Binary(14, 11).Int(kNoText).Text("ab"); }, 0},
    {"CompareEmpty", [](NodeWriter& w) { w.Assign(1, 6).ObjectVar(6, 4, true).Binary(14, 11).Text("").Int(kNoText); }, 1},
    {"Append",
     [](NodeWriter& w) {
         w.Assign(1, 11).Local(11, 0, true).Text("ab");
         w.Assign(2, 11).Local(11, 0, true).Int(kNoText);
         w.Assign(1, 6).ObjectVar(6, 4, true).Binary(14, 11).Local(11, 0).Text("ab");
     },
     1},
    {"WideJoin",
     [](NodeWriter& w) {
         w.Assign(1, 34).Local(34, 0, true).Binary(1, 34).Int(kNoText).Int(kNoText);
         w.Assign(1, 6).ObjectVar(6, 4, true).Binary(14, 34).Local(34, 0).Int(0);
     },
     1},
    {"WideCompareOddAddress",
     [](NodeWriter& w) { w.Assign(1, 6).ObjectVar(6, 4, true).Binary(19, 34).Int(kNoText + 1).Int(0); }, 0},
};

INSTANTIATE_TEST_SUITE_P(Interpreter, NonTextCells, ::testing::ValuesIn(kNonTextCases),
                         [](const auto& i) { return std::string(i.param.name); });

// A function's return value that takes more cells than it leaves (a vector
// conversion of one cell) fails the run: the conversion takes none of the
// caller's cells and the return moves no values.
TEST_F(Interpreter, AReturnValueShortOfCellsMovesNone)
{
    NodeWriter callee;
    callee.Return(0, 1).Node(0, 18, u16(9 | (9 << 8))).Call(kCount, 0, 0x10, false);
    NodeWriter w;
    w.Node(0x20, kScriptCall, u16(0 | (2u << 12))).ObjectVar(6, 0, true).ObjectVar(6, 4, true);
    w.Call(kDepth, 0, 0x10, false).Return();
    AiCodeRecord fn;
    fn.nodes = callee.Words();
    GAO_st_GameObject* o = Object(Model({State(w, 4)}, {fn}));
    ErrorLog log;
    Run(o);
    EXPECT_EQ(log.Count("fewer cells than it takes"), 1u);
    EXPECT_EQ(Saw().m_ulCount, 1u);
    EXPECT_TRUE(Saw().m_Depths.empty()) << "the failed run goes no further";
}

// A state's function that calls another of its model's functions, whose
// state change goes on at once: the first function's run goes on after the
// call, and reads the local it set, not a cell of the new state.
TEST_F(Interpreter, AStateChangeGoingOnAtOnceTwoOwnCallsDownKeepsTheFunctionsLocal)
{
    NodeWriter change;
    change.ChangeState(1, false);
    AiCodeRecord fnChange;
    fnChange.nodes = change.Words();
    NodeWriter f;
    f.Assign(1, 6).Local(6, 0, true).Int(33).Node(0, kScriptCall, 1).Assign(1, 6).ObjectVar(6, 12, true).Local(6, 0).Return();
    AiCodeRecord fnCall;
    fnCall.locals = 1;
    fnCall.nodes = f.Words();
    NodeWriter next;
    next.Assign(1, 6).Local(6, 0, true).Int(55).Call(kCount, 0, 0x10, false).Return();
    NodeWriter w;
    w.Assign(1, 6).Local(6, 0, true).Int(7).Node(0, kScriptCall, 0).Assign(1, 6).ObjectVar(6, 0, true).Local(6, 0).Return();
    GAO_st_GameObject* self = Object(Model({State(w, 1), State(next, 1)}, {fnCall, fnChange}));
    ErrorLog log;
    Run(self);
    EXPECT_EQ(Int(self, 12), 33) << "the function's local";
    EXPECT_EQ(Block(self)->m_astTracks[0].m_ucState, 1);
    EXPECT_EQ(Saw().m_ulCount, 1u);
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// Frames stacked by script calls, each with locals above its argument, each
// adding what its callee returned to a local of its own: no pop of a caller
// takes the cells of a frame the callee left, and no good chain is failed
// as one that would. The last function returns its argument; function i
// returns (its argument + 1) + 1000 + what function i + 1 returned for
// (its argument + 1).
TEST_F(Interpreter, CallChainsWithLocalsAtEveryLevelReturnTheirSumsAndFailNothing)
{
    struct Case {
        const char* name;
        u32 depth;       // functions in the chain
        u16 stateLocals;
        const char* line;  // null: the chain runs to its end
    };
    const Case cases[] = {
        {"one call under a state of one local", 1, 1, nullptr},
        {"100 calls under a state with locals", 100, 3, nullptr},
        {"128 calls: the deepest the nesting allows", 128, 2, nullptr},
        {"129 calls: one past it", 129, 2, "nested more than 128 deep"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<AiCodeRecord> functions;
        for (u32 i = 0; i < k.depth; ++i) {
            NodeWriter f;
            AiCodeRecord r;
            r.locals = 3;
            if (i + 1 == k.depth) {
                f.Return(0, 1).Local(6, 0);
            } else {
                f.Assign(1, 6).Local(6, 4, true).Binary(1, 6).Local(6, 0).SmallInt(1);
                f.Assign(1, 6).Local(6, 8, true).Int(1000);
                f.Return(0, 1).Binary(1, 6).Binary(1, 6).Local(6, 4).Local(6, 8);
                f.Node(0x81, kScriptCall, u16(i + 1)).Local(6, 4);
            }
            r.nodes = f.Words();
            functions.push_back(r);
        }
        NodeWriter s;
        s.Assign(1, 6).Local(6, 0, true).Int(5);
        s.Assign(1, 6).ObjectVar(6, 0, true).Binary(1, 6).Local(6, 0);
        s.Node(0x81, kScriptCall, 0).Local(6, 0);
        s.Call(kCount, 0, 0x10, false).Return();
        GAO_st_GameObject* o = Object(Model({State(s, k.stateLocals)}, functions));
        Saw() = Seen{};
        ErrorLog log;
        Run(o);
        EXPECT_EQ(log.Count("a pop past the cells pushed"), 0u) << ::testing::PrintToString(log.Errors());
        if (k.line) {
            EXPECT_EQ(log.Count(k.line), 1u) << ::testing::PrintToString(log.Errors());
            EXPECT_EQ(Saw().m_ulCount, 0u);
            continue;
        }
        s32 v = 5 + s32(k.depth) - 1;
        for (u32 i = k.depth - 1; i-- > 0;)
            v += s32(5 + i + 1) + 1000;
        EXPECT_EQ(Int(o, 0), 5 + v);
        EXPECT_EQ(Saw().m_ulCount, 1u);
        EXPECT_EQ(m_pContext->m_ulCallDepth, 0u);
    }
}

}  // namespace
}  // namespace kova_test
