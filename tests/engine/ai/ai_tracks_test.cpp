// Track execution and the AI pass: periods, the objects the pass leaves
// out, the order of equal priorities, requested state changes, init and exit
// entries, interruption, compiled runs through behaviour objects, and the
// frame's timers, online tick and stack resets.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_frame_work.h"
#include "engine/ai/ai_run_fixture.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "engine/ai/ai_tracks.h"
#include "tests/common/error_log.h"
#include "trov/core/trov_cell.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace kova_test {
namespace {

class Pass : public RunTest {
protected:
    // A model whose state 0 counts its runs.
    AI_st_Model* Counting()
    {
        NodeWriter w;
        w.Call(kCount, 0, 0x10, false).Return();
        return Model({State(w)});
    }
    void SetFrameTime(f32 f) { ENG_fn_pdGetClock()->m_fGameFrameTime = f; }
    void TearDown() override
    {
        SetFrameTime(0.0f);
        RunTest::TearDown();
    }
};

// A frame time the game or a script set to anything: its milliseconds are
// bounded before they become a count (NaN and negatives none, past the
// range the most a count holds).
TEST(FrameMilliseconds, AnyFrameTimeGivesACountWithinItsRange)
{
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN(), fInf = std::numeric_limits<f32>::infinity();
    constexpr u32 kMost = std::numeric_limits<u32>::max();
    struct Case {
        f32 seconds;
        u32 ms;
    };
    for (const Case c : {Case{fNaN, 0}, Case{fInf, kMost}, Case{-fInf, 0}, Case{1.0e38f, kMost}, Case{-1.0e38f, 0},
                         Case{4294967.5f, kMost}, Case{4294967.0f, kMost}, Case{4294966.0f, 4294966016u},
                         Case{-0.5f, 0}, Case{0.0165f, 16}})
        EXPECT_EQ(AI_fn_ulFrameMilliseconds(c.seconds), c.ms) << c.seconds;
}

// A track of period exponent n runs when (phase + frame) AND (2^n - 1) is 0;
// the negative exponents leave only the frames whose low 28 to 31 bits are 0.
TEST_F(Pass, APeriodSelectsItsFrames)
{
    GAO_st_GameObject* o = Object(Counting());
    Block(o)->m_ucPhase = 97;
    Block(o)->m_astTracks[0].m_ucFlags = u8((Block(o)->m_astTracks[0].m_ucFlags & 0x8F) | (2 << 4));
    World({o});
    std::vector<u32> ran;
    for (u32 frame = 0; frame < 12; ++frame) {
        AI_g_ulFrameCounter = frame;
        const u32 before = Saw().m_ulCount;
        AI_fn_pstRunWorldAI(m_pWorld);
        if (Saw().m_ulCount != before)
            ran.push_back(frame);
    }
    EXPECT_EQ(ran, (std::vector<u32>{3, 7, 11}));

    EXPECT_TRUE(AI_fn_bPeriodSelects(0x00, 97, 5));
    EXPECT_TRUE(AI_fn_bPeriodSelects(0x30, 0, 8));
    EXPECT_FALSE(AI_fn_bPeriodSelects(0x30, 0, 4));
    EXPECT_FALSE(AI_fn_bPeriodSelects(0x70, 0, 0x40000000u));  // -1: the low 31 bits
    EXPECT_TRUE(AI_fn_bPeriodSelects(0x70, 0, 0x80000000u));
}

// The objects the pass leaves out, whatever their priority.
TEST_F(Pass, ThePassLeavesOutObjectsThatMayNotRun)
{
    struct Case {
        const char* name;
        void (*setUp)(GAO_st_GameObject*, WOR_st_World*);
        bool runs;
    };
    const Case cases[] = {
        {"plain", [](GAO_st_GameObject*, WOR_st_World*) {}, true},
        {"never active", [](GAO_st_GameObject* o, WOR_st_World*) { o->m_uwStateFlags |= 0x20; }, false},
        {"AI mask apart", [](GAO_st_GameObject* o, WOR_st_World* w) { o->m_ulAIMask = 1; w->m_ulAIMask = 2; }, false},
        {"exclusive world", [](GAO_st_GameObject*, WOR_st_World* w) { w->m_ucExclusiveAIMode = 1; }, false},
        {"mode word 1", [](GAO_st_GameObject*, WOR_st_World* w) { w->m_ulModeWord = 1; }, false},
        {"exclusive object",
         [](GAO_st_GameObject* o, WOR_st_World* w) {
             w->m_ucExclusiveAIMode = 1;
             o->m_ucModeFlags |= 1;
         },
         true},
        {"inactive and unseen",
         [](GAO_st_GameObject* o, WOR_st_World*) {
             o->m_uwStateFlags = 0;
             o->m_ucModeFlags |= 0x80;
         },
         false},
        {"inactive but seen",
         [](GAO_st_GameObject* o, WOR_st_World*) {
             o->m_uwStateFlags = 0;
             o->m_ucModeFlags |= 0x80;
             o->m_ucActivityFlags |= 2;
         },
         true},
        {"inactive with 0x2000", [](GAO_st_GameObject* o, WOR_st_World*) { o->m_uwStateFlags = 0x2000; }, false},
    };
    AI_st_Model* m = Counting();
    for (const Case& c : cases) {
        GAO_st_GameObject* o = Object(m);
        World({o});
        c.setUp(o, m_pWorld);
        Saw().m_ulCount = 0;
        AI_fn_pstRunWorldAI(m_pWorld);
        EXPECT_EQ(Saw().m_ulCount, c.runs ? 1u : 0u) << c.name;
    }
    // A tagged slot is skipped.
    GAO_st_GameObject* o = Object(m);
    World({reinterpret_cast<GAO_st_GameObject*>(reinterpret_cast<uintptr_t>(o) | 1)});
    Saw().m_ulCount = 0;
    AI_fn_pstRunWorldAI(m_pWorld);
    EXPECT_EQ(Saw().m_ulCount, 0u);
}

// Objects run in the order of the slice, which keeps equal priorities in
// the world table's order; after each the stack is back at its base.
TEST_F(Pass, ObjectsRunInSliceOrderAndLeaveTheStackEmpty)
{
    NodeWriter w;
    w.Call(kOrder, 0, 0x10, false).Call(kDepth, 0, 0x10, false).Int(5).Int(6).Return();
    AI_st_Model* m = Model({State(w)});
    GAO_st_GameObject* a = Object(m);
    GAO_st_GameObject* b = Object(m);
    World({b, a});
    m_pContext->m_pulStackTop = m_pContext->m_pulStackBase + 9;
    AI_fn_vFrameAI();
    EXPECT_EQ(Saw().m_Order, (std::vector<GAO_st_GameObject*>{b, a}));
    EXPECT_EQ(Saw().m_Depths, (std::vector<u32>{0, 0}));
    EXPECT_EQ(m_pContext->m_pulStackTop, m_pContext->m_pulStackBase);
    EXPECT_EQ(m_pWorld->m_ulAIFrameCounter, 1u);
    EXPECT_EQ(AI_g_ulFrameCounter, 1u);
}

// Two changes for one track keep the last; past 64 changes the rest are dropped.
TEST_F(Pass, RequestedChangesKeepTheLastAndStopAt64)
{
    NodeWriter w;
    w.Return();
    AI_st_Model* m = Model({State(w), State(w), State(w)});
    GAO_st_GameObject* o = Object(m);
    AI_fn_vRequestStateChange(o, 0, 1);
    AI_fn_vRequestStateChange(o, 0, 2);
    EXPECT_EQ(m_pContext->m_ulPendingCount, 1u);
    AI_fn_vRequestStateChange(o, 0, 3);  // no such state
    AI_fn_lApplyStateChanges(m_pContext);
    EXPECT_EQ(Block(o)->m_astTracks[0].m_ucState, 2);

    std::vector<GAO_st_GameObject*> many;
    for (u32 i = 0; i < 5; ++i)
        many.push_back(Object(m, 14));
    for (u32 n = 0; n < 65; ++n)
        AI_fn_vRequestStateChange(many[n / 14], u8(n % 14), 1);
    EXPECT_EQ(m_pContext->m_ulPendingCount, 64u);
    AI_fn_lApplyStateChanges(m_pContext);
    EXPECT_EQ(Block(many[63 / 14])->m_astTracks[63 % 14].m_ucState, 1);
    EXPECT_EQ(Block(many[64 / 14])->m_astTracks[64 % 14].m_ucState, 0);
}

// A change requested by an exit code while the changes are applied is
// applied in the same pass, without running that exit code again.
TEST_F(Pass, AChangeRequestedByAnExitCodeIsAppliedInTheSamePass)
{
    static GAO_st_GameObject* s_pObject = nullptr;
    m_Functions.push_back({108, [](void*, const u32*) -> u32 {
                               ++Saw().m_ulExits;
                               AI_fn_vRequestStateChange(s_pObject, 0, 2);
                               return 0u;
                           }});
    AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
    AI_fn_vBuildFunctionTable(m_pContext);
    NodeWriter s0;
    s0.Return();
    const size_t exitAt = s0.Position();
    s0.Call(108, 0, 0x10, false).Return();
    NodeWriter plain;
    plain.Return();
    GAO_st_GameObject* o = Object(Model({State(s0, 0, int(exitAt)), State(plain), State(plain)}));
    s_pObject = o;
    AI_fn_vRequestStateChange(o, 0, 1);
    AI_fn_lApplyStateChanges(m_pContext);
    EXPECT_EQ(Block(o)->m_astTracks[0].m_ucState, 2);
    EXPECT_EQ(Saw().m_ulExits, 1u);
    EXPECT_EQ(m_pContext->m_ulPendingCount, 0u);
}

// A start clears its state's locals: a script that starts a track of 2,048
// locals in a loop pays a node for every 64 cells of each start from its
// run's budget, so the loop ends after no more starts than the budget pays
// for, with the budget's line.
TEST_F(Pass, TrackStartsPayTheirLocalsFromTheRunsBudget)
{
    static GAO_st_GameObject* s_pObject = nullptr;
    m_Functions.push_back({108, [](void*, const u32*) -> u32 {
                               AI_fn_vRunTrack(Block(s_pObject), AI_g_pstContext, s_pObject, 1, 1);
                               return 0u;
                           }});
    AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
    AI_fn_vBuildFunctionTable(m_pContext);
    NodeWriter loop;
    const size_t top = loop.Position();
    loop.Call(108, 0, 0x10, false);
    loop.Jump(std::int16_t(std::int64_t(top) - std::int64_t(loop.Position())));
    NodeWriter started;
    started.Call(kCount, 0, 0x10, false).Return();
    constexpr u16 kLocals = 2048;
    s_pObject = Object(Model({State(loop), State(started, kLocals)}), 2);
    ErrorLog log;
    Run(s_pObject);
    std::printf("tracks started: %u\n", Saw().m_ulCount);
    EXPECT_GT(Saw().m_ulCount, 0u);
    EXPECT_LE(Saw().m_ulCount, AI_C_ulNodeBudget / (kLocals / 64u));
    EXPECT_GE(log.Count("a run past its budget of nodes"), 1u);
}

// Init entries run when an object enters (and take it out of category 9);
// exit entries run once.
TEST_F(Pass, EntriesRunOnce)
{
    NodeWriter idle;
    idle.Return();
    NodeWriter count;
    count.Call(kCount, 0, 0x10, false).Return();
    AI_st_Model* m = Model({State(idle), State(count), State(count)});
    m->m_ucInitEntry = 1;
    m->m_ucExitEntry = 2;
    GAO_st_GameObject* o = Object(m);
    o->m_uwStateFlags |= GAO_C_uwStateAI;
    World({}, {o});
    AI_fn_pstRunWorldAI(m_pWorld);
    EXPECT_EQ(Saw().m_ulCount, 1u);
    EXPECT_EQ(o->m_uwStateFlags & GAO_C_uwStateAI, 0);
    EXPECT_EQ(Block(o)->m_astTracks[0].m_ucState, 0);
    EXPECT_EQ(Block(o)->m_astTracks[0].m_ucDone & 1, 1);

    World({o});
    AI_fn_vRunCategoryExitEntries(m_pWorld);
    AI_fn_vRunCategoryExitEntries(m_pWorld);
    EXPECT_EQ(Saw().m_ulCount, 2u);
}

// An entry run from outside any run (the exit entries at a world's free)
// clears its locals with the budget of its own run: a runaway script just
// before, which spent its whole budget, takes no later entry with it,
// however many locals that entry's state has.
TEST_F(Pass, AnEntryAfterARunawayRunHasItsOwnBudget)
{
    NodeWriter spin;
    const size_t top = spin.Position();
    spin.Jump(std::int16_t(std::int64_t(top) - std::int64_t(spin.Position())));
    GAO_st_GameObject* runaway = Object(Model({State(spin)}));
    for (const u16 locals : {u16(0), u16(64), u16(2048)}) {
        Saw() = Seen();
        NodeWriter idle;
        idle.Return();
        NodeWriter count;
        count.Call(kCount, 0, 0x10, false).Return();
        AI_st_Model* m = Model({State(idle), State(count, locals)});
        m->m_ucExitEntry = 1;
        GAO_st_GameObject* o = Object(m);
        Run(runaway);
        EXPECT_EQ(m_pContext->m_ulNodesLeft, 0u) << locals;
        ErrorLog log;
        World({o});
        AI_fn_vRunCategoryExitEntries(m_pWorld);
        EXPECT_EQ(Saw().m_ulCount, 1u) << locals;
        EXPECT_EQ(log.Count("a run past its budget of nodes"), 0u) << locals;
    }
}

// A track interrupted by an engine function stops after that node.
TEST_F(Pass, AnInterruptedTrackStopsAfterTheCurrentNode)
{
    NodeWriter w;
    w.Call(kInterrupt, 0, 0x10, false).Call(kCount, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(w, 2)}));
    Run(o);
    EXPECT_EQ(Saw().m_ulCount, 0u);
    EXPECT_EQ(m_pContext->m_pulStackTop, m_pContext->m_pulStackBase);
}

class FakeBehaviour : public AI_cl_Behaviour {
public:
    void Execute(u8 ucState, u8 ucExitCode, s32* plStateValue, u8* pMemory, GAO_st_GameObject* pObject,
                 u8 ucFresh) override
    {
        m_Values.push_back(*plStateValue);
        m_ucState = ucState;
        m_ucExit = ucExitCode;
        m_pMemory = pMemory;
        m_pObject = pObject;
        m_ucFresh = ucFresh;
        *plStateValue = 4;
    }
    void Bind(u8*, AI_st_Model*) override {}
    std::vector<s32> m_Values;
    u8 m_ucState = 0xFF, m_ucExit = 0xFF, m_ucFresh = 0xFF;
    u8* m_pMemory = nullptr;
    GAO_st_GameObject* m_pObject = nullptr;
};

// In compiled mode the behaviour object runs the state: the state value
// goes in as -1 for nibble 0xF and 4 written back becomes nibble 4.
TEST_F(Pass, TheBehaviourObjectRunsTheStateInCompiledMode)
{
    FakeBehaviour fake;
    AI_st_Model* m = Model({AiCodeRecord(), AiCodeRecord()});
    m->m_pBehaviour = &fake;
    GAO_st_GameObject* o = Object(m);
    Block(o)->m_astTracks[0].m_ucState = 1;
    AI_g_ucCompiledMode = 1;
    Run(o);
    Run(o);
    EXPECT_EQ(fake.m_Values, (std::vector<s32>{-1, 4}));
    EXPECT_EQ(Block(o)->m_astTracks[0].m_ucSlot >> 4, 4);
    EXPECT_EQ(fake.m_ucState, 1);
    EXPECT_EQ(fake.m_ucExit, 0);
    EXPECT_EQ(fake.m_ucFresh, 1);
    EXPECT_EQ(fake.m_pMemory, Memory(o));
    EXPECT_EQ(fake.m_pObject, o);
}

// With a module loaded, a model it gave no behaviour object runs its states
// interpreted, beside a model that runs its behaviour object; each run puts
// the mode around it back.
TEST_F(Pass, AModelWithoutBehaviourObjectRunsInterpretedBesideACompiledOne)
{
    FakeBehaviour fake;
    AI_st_Model* translated = Model({AiCodeRecord()});
    translated->m_pBehaviour = &fake;
    GAO_st_GameObject* a = Object(translated);
    GAO_st_GameObject* b = Object(Counting());
    AI_g_ucCompiledMode = 1;
    Run(b);
    Run(a);
    Run(b);
    EXPECT_EQ(Saw().m_ulCount, 2u);
    EXPECT_EQ(fake.m_Values.size(), 1u);
    EXPECT_EQ(AI_g_ucCompiledMode, 1);
}

// The mode each call of kMode and each run of a ModeBehaviour saw.
std::vector<u32>& Modes()
{
    static std::vector<u32> s;
    return s;
}
constexpr u16 kMode = 120;
constexpr u32 kBehaviourRan = 100;  // added to the mode a behaviour run saw

class ModeBehaviour final : public AI_cl_Behaviour {
public:
    void Execute(u8 ucState, u8, s32* plStateValue, u8*, GAO_st_GameObject*, u8) override
    {
        Modes().push_back(kBehaviourRan + AI_g_ucCompiledMode);
        m_ucState = ucState;
        *plStateValue = -1;
    }
    void Bind(u8*, AI_st_Model*) override {}
    u8 m_ucState = 0xFF;
};

// An interpreted run calls a function of another object's model that runs
// its module's behaviour; the function's nodes change that object's state
// and mean to go on at once. The interpreted run stays interpreted (every
// node before and inside the call sees mode 0), the new state's nodes are
// never run by it (a state whose first node jumps out of its record among
// them), the run stops there, the mode around it comes back, and the next
// frame runs the new state through the behaviour.
TEST_F(Pass, AStateChangeInAnotherObjectsTranslatedModelKeepsTheInterpretedRunInterpreted)
{
    AI_fn_vDestroyContext();
    std::vector<AI_st_EngineFunctionPair> f = TestFunctions();
    f.push_back({kMode, [](void*, const u32*) -> u32 { return Modes().push_back(AI_g_ucCompiledMode), 0u; }});
    MakeContext(f);
    constexpr std::uint8_t kScriptCall = 16;
    struct Case {
        const char* name;
        bool jumpsOut;  // the new state's first node jumps out of its record
    };
    for (const Case k : {Case{"a well-formed state", false}, Case{"a state that jumps out of its record", true}}) {
        SCOPED_TRACE(k.name);
        NodeWriter idle;
        idle.Return();
        NodeWriter next;
        if (k.jumpsOut)
            next.Jump(-0x4000);
        next.Call(kMode, 0, 0x10, false).Return();
        AiCodeRecord fn;
        fn.nodes = NodeWriter().Call(kMode, 0, 0x10, false).ChangeState(1, false).Return().Words();
        AI_st_Model* callee = Model({State(idle), State(next)}, {fn});
        ModeBehaviour behaviour;
        callee->m_pBehaviour = &behaviour;
        NodeWriter w;
        w.Call(kMode, 0, 0x10, false);
        w.Node(0x08, kScriptCall, 0).ObjectVar(12, 8).Word(Trov::PointerToCell(callee));
        w.Call(kMode, 0, 0x10, false).Return();
        GAO_st_GameObject* self = Object(Model({State(w)}));
        GAO_st_GameObject* other = Object(callee);
        SetInt(self, 8, s32(Trov::PointerToCell(other)));
        AI_g_ucCompiledMode = 1;  // a module is loaded
        Modes().clear();
        ErrorLog log;
        Run(self);
        EXPECT_EQ(Modes(), (std::vector<u32>{0, 0, 0})) << "the caller, around the call, and the function, interpreted";
        EXPECT_EQ(AI_g_ucCompiledMode, 1);
        EXPECT_EQ(Block(other)->m_astTracks[0].m_ucState, 1);
        Modes().clear();
        Run(other);
        EXPECT_EQ(Modes(), (std::vector<u32>{kBehaviourRan + 1}));
        EXPECT_EQ(behaviour.m_ucState, 1);
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
        callee->m_pBehaviour = nullptr;
    }
}

// A translated model's code starts a track of an interpreted model (as an
// engine function it calls does): what that track's start refuses is the
// interpreted model's, and its line must not say it stood in translated
// code; the behaviour's own fault, once the nested run is back, is
// translated again.
class NestingBehaviour final : public AI_cl_Behaviour {
public:
    void Execute(u8, u8, s32* plStateValue, u8*, GAO_st_GameObject*, u8) override
    {
        AI_st_Context* c = AI_g_pstContext;
        AI_fn_vRunTrack(AI_fn_pstObjectAI(m_pInner), c, m_pInner, 0, m_ucInnerState);
        AI_fn_vLogError(c, "the behaviour's own fault");
        *plStateValue = -1;
    }
    void Bind(u8*, AI_st_Model*) override {}
    GAO_st_GameObject* m_pInner = nullptr;
    u8 m_ucInnerState = 0;
};

TEST_F(Pass, AnInterpretedTrackStartedFromTranslatedCodeSaysItsOwnPlace)
{
    NodeWriter idle;
    idle.Return();
    NodeWriter out;  // its first node jumps out of its record: refused whole
    out.Jump(-0x4000).Return();
    const struct {
        const char* what;
        u8 state;
        const char* line;  // the inner track's line
    } rows[] = {
        {"a state its model does not have", 7, "a track in a state its model does not have"},
        {"a state refused whole", 1, "jump"},
        {"a state whose locals pass the value stack", 2, "value stack full"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        GAO_st_GameObject* inner = Object(Model({State(idle), State(out), State(idle, u16(AI_C_ulStackCells + 1))}));
        NestingBehaviour behaviour;
        behaviour.m_pInner = inner;
        behaviour.m_ucInnerState = r.state;
        AI_st_Model* outer = Model({State(idle)});
        outer->m_pBehaviour = &behaviour;
        GAO_st_GameObject* o = Object(outer);
        AI_g_ucCompiledMode = 1;
        AI_fn_vReportRepeatedErrors();
        AI_fn_vInitContext(m_pContext);
        ErrorLog log;
        Run(o);
        outer->m_pBehaviour = nullptr;
        ASSERT_EQ(log.Errors().size(), 2u) << ::testing::PrintToString(log.Errors());
        EXPECT_NE(log.Errors()[0].find(r.line), std::string::npos) << log.Errors()[0];
        EXPECT_EQ(log.Errors()[0].find("in translated code"), std::string::npos) << log.Errors()[0];
        EXPECT_NE(log.Errors()[1].find("the behaviour's own fault"), std::string::npos) << log.Errors()[1];
        EXPECT_NE(log.Errors()[1].find("in translated code"), std::string::npos) << log.Errors()[1];
    }
}

// The line of a fault names the record whose node made it, and that node: a
// test that pops a value no node pushed is the test's fault, not the engine
// call's the statement before it; a state change that goes on at once to a state the model does not have is the change
// node's fault, in the state that ran it; a function of another object's
// model that fails names that model with its function, not a state of the
// caller's model that the callee's model may not have.
TEST_F(Pass, AFaultLineNamesTheRecordOfTheNodeThatMadeIt)
{
    constexpr std::uint8_t kScriptCall = 16;
    NodeWriter idle;
    idle.Return();
    AiCodeRecord waits;  // a wait on a condition no slot holds, after a jump
    waits.nodes = NodeWriter().Jump(1).Wait(120, 0).Return().Words();
    AI_st_Model* callee = Model({State(idle)}, {waits});
    GAO_st_GameObject* other = Object(callee);

    NodeWriter change;  // state 1: a jump, then a change to state 7 that goes on at once
    change.Jump(1).ChangeState(7, false).Return();
    NodeWriter call;  // state 2: a jump, then function 0 of the other object's model
    call.Jump(1).Node(0x08, kScriptCall, 0).ObjectVar(12, 8).Word(Trov::PointerToCell(callee)).Return();
    NodeWriter pops;  // state 3: an engine call, then a test of a value no node pushed
    pops.Call(kCount, 0, 0x10, false).JumpIfFalse(5).Assign(1, 6).ObjectVar(6, 0, true).Int(1).Return();
    const struct {
        const char* what;
        u8 state;
        const char* line;
    } rows[] = {
        {"a test of a value no node pushed", 3, "(model 0xFFFFFFFF, state 3, node offset 12)"},
        {"a change to a state the model does not have", 1,
         "a state change to a state the model does not have (model 0xFFFFFFFF, state 1, node offset 12)"},
        {"a function of another object's model", 2, "(model 0xFFFFFFFF, state 0, function 0, node offset 8)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        GAO_st_GameObject* self = Object(Model({State(idle), State(change), State(call), State(pops)}));
        SetInt(self, 8, s32(Trov::PointerToCell(other)));
        Block(self)->m_astTracks[0].m_ucState = r.state;
        AI_fn_vReportRepeatedErrors();
        AI_fn_vInitContext(m_pContext);
        ErrorLog log;
        Run(self);
        size_t n = 0;
        for (const std::string& e : log.Errors())
            n += e.find(r.line) != std::string::npos;
        EXPECT_EQ(n, 1u) << ::testing::PrintToString(log.Errors());
    }
}

// A change that goes on at once to a state the model has, whose start is
// refused (its record refused whole, its locals past the value stack), says
// why the start was refused; it does not say the model lacks the state.
TEST_F(Pass, AChangeToAStateWhoseStartIsRefusedSaysWhy)
{
    NodeWriter idle;
    idle.Return();
    NodeWriter out;  // its first node jumps out of its record: refused whole
    out.Jump(-0x4000).Return();
    NodeWriter change1, change2;
    change1.ChangeState(1, false).Return();
    change2.ChangeState(2, false).Return();
    const struct {
        const char* what;
        NodeWriter* change;
        const char* line;
    } rows[] = {
        {"a state refused whole", &change1, "jump"},
        {"a state whose locals pass the value stack", &change2, "value stack full"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        GAO_st_GameObject* o =
            Object(Model({State(*r.change), State(out), State(idle, u16(AI_C_ulStackCells + 1)), State(idle)}));
        AI_fn_vReportRepeatedErrors();
        AI_fn_vInitContext(m_pContext);
        ErrorLog log;
        Run(o);
        EXPECT_EQ(log.Count(r.line), 1u) << ::testing::PrintToString(log.Errors());
        EXPECT_EQ(log.Count("a state the model does not have"), 0u) << ::testing::PrintToString(log.Errors());
    }
}

// A function of a model that another object holds in a slot no track runs
// belongs to no track of that object: its fault line names the function and
// its node, never the state of the track that runs another of the object's
// models, and a state change it makes changes no such track: it is refused
// with a line at the change.
TEST_F(Pass, ACallIntoAModelNoTrackRunsTouchesNoTrackOfAnotherModel)
{
    constexpr std::uint8_t kScriptCall = 16;
    NodeWriter idle;
    idle.Return();
    AiCodeRecord waits;  // a wait on a condition no slot holds, after a jump
    waits.nodes = NodeWriter().Jump(1).Wait(120, 0).Return().Words();
    AiCodeRecord changes;  // a change to state 2
    changes.nodes = NodeWriter().ChangeState(2).Return().Words();
    for (const bool bFails : {true, false}) {
        SCOPED_TRACE(bFails ? "a function that waits" : "a function that changes state");
        AI_st_Model* held = Model({State(idle)}, {bFails ? waits : changes});
        GAO_st_GameObject* other = Object(Model({State(idle), State(idle), State(idle), State(idle)}));
        ASSERT_EQ(AI_fn_ucAddModel(Block(other), held, 0), 1);
        Block(other)->m_astTracks[0].m_ucState = 3;  // its one track runs slot 0, in state 3

        NodeWriter call;
        call.Node(0x08, kScriptCall, 0).ObjectVar(12, 8).Word(Trov::PointerToCell(held)).Return();
        GAO_st_GameObject* self = Object(Model({State(call)}));
        SetInt(self, 8, s32(Trov::PointerToCell(other)));
        AI_fn_vReportRepeatedErrors();
        AI_fn_vInitContext(m_pContext);
        ErrorLog log;
        Run(self);
        AI_fn_lApplyStateChanges(m_pContext);
        EXPECT_EQ(Block(other)->m_astTracks[0].m_ucState, 3u);
        const char* line = bFails ? "a wait on a condition that does not exist (model 0xFFFFFFFF, no track's "
                                    "state, function 0, node offset 8)"
                                  : "a state change refused: the code runs on no track of its object (model "
                                    "0xFFFFFFFF, no track's state, function 0, node offset 4)";
        ASSERT_EQ(log.Errors().size(), 1u) << ::testing::PrintToString(log.Errors());
        EXPECT_NE(log.Errors()[0].find(line), std::string::npos) << log.Errors()[0];
    }
}

// The online core's ticks, seen by an update delegate of the core (made
// here when the AI start-up did not make one).
class CoreTicks {
public:
    CoreTicks()
    {
        m_bOwnCore = Os::Core::create(Trov::String("0123456789abcdef0123456789abcdef"), Trov::String("en-US"),
                                      nullptr) == Os::Core::ResultOk;
        m_oDelegate = Trov::Delegate::FromObjectFunction(&CoreTicks::Tick, this);
        Os::Core::getSingleton()->addUpdateDelegate(&m_oDelegate);
    }
    ~CoreTicks()
    {
        Os::Core::getSingleton()->removeUpdateDelegate(&m_oDelegate);
        if (m_bOwnCore)
            Os::Core::destroy();
    }
    static void Tick(CoreTicks* p, u32 ulElapsed) { p->m_Ticks.push_back(ulElapsed); }
    std::vector<u32> m_Ticks;

private:
    bool m_bOwnCore = false;
    Trov::Delegate m_oDelegate;
};

// The frame advances the timers whose pause bit is clear (all start paused)
// unless the world is frozen, and ticks the online core by the frame time in
// whole milliseconds; the world switch stops every timer.
TEST_F(Pass, TheFrameAdvancesTimersAndTicksTheOnlineCore)
{
    World({});
    CoreTicks core;
    AI_fn_vStopAllTimers();
    SetFrameTime(0.0169f);
    AI_fn_vFrameAI();
    EXPECT_EQ(core.m_Ticks, (std::vector<u32>{16}));
    for (f32 t : AI_g_afTimers)
        EXPECT_EQ(t, 0.0f);

    AI_g_ulTimerPauseMask &= ~1u;
    SetFrameTime(0.5f);
    AI_fn_vFrameAI();
    EXPECT_EQ(AI_g_afTimers[0], 0.5f);
    EXPECT_EQ(AI_g_afTimers[1], 0.0f);
    m_pWorld->m_ucExclusiveAIMode = 1;
    AI_fn_vFrameAI();
    EXPECT_EQ(AI_g_afTimers[0], 0.5f);

    AI_fn_vStopAllTimers();
    for (f32 t : AI_g_afTimers)
        EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(AI_g_ulTimerPauseMask, 0xFFFFFFFFu);
}

// A text or array operation a run cannot pay answers its "none" and leaves
// the array, the string slot and the pool as they were; while the run can
// pay, the same call does its work. Each text below is over three nodes'
// characters and the array's moves over ten nodes' bytes.
#define KOVA_TEN "abcdefghij"
#define KOVA_FIFTY KOVA_TEN KOVA_TEN KOVA_TEN KOVA_TEN KOVA_TEN
constexpr char kLongText[] = KOVA_FIFTY KOVA_FIFTY KOVA_FIFTY KOVA_FIFTY;
#undef KOVA_FIFTY
#undef KOVA_TEN
constexpr s32 kElements = 200;

class TextCharges : public RunTest {
protected:
    struct Case {
        const char* pszName;
        s64 (*pfnCall)();
        s64 llPaid;  // the answer while the run can pay; llNone past it
        s64 llNone;
    };
    struct Seen {
        s64 llAnswer = 0;
        std::string state;
    };
    static const Case*& Row()
    {
        static const Case* p = nullptr;
        return p;
    }
    static bool& Drain()
    {
        static bool b = false;
        return b;
    }
    // The drain asks one node more than is left: the run fails before the
    // operation.
    static bool& Fail()
    {
        static bool b = false;
        return b;
    }
    static Seen& Result()
    {
        static Seen s;
        return s;
    }
    static AI_st_ArrayHandle& Numbers()
    {
        static AI_st_ArrayHandle h{};
        return h;
    }
    static u32& Slot()
    {
        static u32 ul = 0;
        return ul;
    }
    static u32& Held()
    {
        static u32 ul = 0;
        return ul;
    }
    static AI_st_Array* Array() { return AI_fn_pGetArray(Numbers()); }
    static const char* HeldText() { return Trov::CellToPointer<const char>(Held()); }
    // What a script can see of what the calls touch.
    static std::string Visible()
    {
        std::string s = Trov::CellToPointer<const char>(Slot());
        s += '|';
        for (s32 i = 0; i < Array()->m_lCount; ++i)
            s += std::to_string(AI_fn_lArrayGetAt(Array(), i)) + ',';
        return s;
    }
    void SetUp() override
    {
        RunTest::SetUp();
        m_bOwnArrays = !AI_g_pstArrayTable && AI_fn_bCreateArrayTable();
        m_Functions.push_back({108, [](void*, const u32*) -> u32 {
                                   if (Drain())
                                       AI_fn_bChargeItems(AI_fn_ullItemsLeft() +
                                                          (Fail() ? AI_C_ulWorkNodeItems : 0));
                                   Result().llAnswer = Row()->pfnCall();
                                   Result().state = Visible();
                                   return 0u;
                               }});
        AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
        AI_fn_vBuildFunctionTable(m_pContext);
    }
    void TearDown() override
    {
        if (m_bOwnArrays)
            AI_fn_vFreeArrayTable();
        RunTest::TearDown();
    }
    // Outside a run: an array of 0..199, a slot with a short constant and a
    // pool string of the long text held by a second slot.
    static void Fresh()
    {
        AI_fn_lDestroyArray(Numbers());
        Numbers() = AI_fn_hCreateArray(4, 0, 6, nullptr, 0);
        for (s32 i = 0; i < kElements; ++i)
            AI_fn_vArraySetAt(Array(), i, u32(i));
        AI_fn_vFreePoolString(Trov::CellToPointer<const char>(Slot()));
        AI_fn_vFreePoolString(HeldText());
        Slot() = Held() = 0;
        AI_fn_lAssignString(&Slot(), "old", 0);
        AI_fn_lAppendString(&Held(), kLongText, 0);
    }
    bool m_bOwnArrays = false;
};

TEST_F(TextCharges, AnOperationTheRunCannotPayAnswersNoneAndChangesNothing)
{
    static constexpr Case kCases[] = {
        {"clear an array", [] { return s64(AI_fn_bClearArray(Array())); }, 1, 0},
        {"insert in order",
         [] {
             AI_fn_vArrayInsertAt(Array(), 0, 7, 1);
             return s64(Array()->m_lCount);
         },
         kElements + 1, kElements},
        {"remove in order",
         [] {
             AI_fn_vArrayRemoveAt(Array(), 0, 1);
             return s64(Array()->m_lCount);
         },
         kElements - 1, kElements},
        {"find the last", [] { return s64(AI_fn_lArrayFindFrom(Array(), -1, kElements - 1)); }, kElements - 1, -1},
        {"append to a slot",
         [] {
             AI_fn_lAppendString(&Slot(), kLongText, 0);
             return s64(std::strlen(Trov::CellToPointer<const char>(Slot())));
         },
         3 + s64(sizeof kLongText) - 1, 3},
        {"assign a pool string",
         [] {
             AI_fn_lAssignString(&Slot(), HeldText(), 0);
             return s64(std::strlen(Trov::CellToPointer<const char>(Slot())));
         },
         s64(sizeof kLongText) - 1, 3},
        {"a new temporary", [] { return s64(AI_fn_szNewTempString(HeldText()) != nullptr); }, 1, 0},
        {"read a text",
         [] {
             static char acOut[sizeof kLongText + 1];
             return s64(AI_fn_lReadText(HeldText(), acOut, sizeof kLongText));
         },
         s64(sizeof kLongText) - 1, -1},
        {"look for a text's end", [] { return s64(AI_fn_bTextEnds(HeldText(), false)); }, 1, 0},
        {"compare two texts", [] { return s64(AI_fn_ulCompareTexts(14, 11, HeldText(), kLongText)); }, 1, 0},
        {"join onto a temporary with room",
         [] {
             // A temporary of four units holding 60 characters: the join fits
             // in it, which is where it would be written.
             const s32 u = AI_fn_lAllocString(4 * AI_C_ulStringUnitBytes, nullptr, 0);
             if (u < 0)
                 return s64(-2);
             char* sz = AI_g_pstStringPool->m_acUnits + size_t(u) * AI_C_ulStringUnitBytes;
             std::memcpy(sz, kLongText, 60);
             sz[60] = 0;
             return s64(std::strlen(AI_fn_szConcatTemp(sz, "0123456789")));
         },
         70, 0},
    };
    NodeWriter w;
    w.Call(108, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(w)}));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Row() = &c;
        Fresh();
        Drain() = false;
        Run(o);
        EXPECT_EQ(Result().llAnswer, c.llPaid) << "paid";
        Fresh();
        const std::string before = Visible();
        Drain() = true;
        ErrorLog log;
        Run(o);
        EXPECT_EQ(Result().llAnswer, c.llNone) << "past the budget";
        EXPECT_EQ(Result().state, before) << "past the budget";
    }
    AI_fn_vFreePoolString(Trov::CellToPointer<const char>(Slot()));
    AI_fn_vFreePoolString(HeldText());
    Slot() = Held() = 0;
}

// Work too short to cost a node is paid while the run stands; once the run
// has failed, it is not done either.
TEST_F(TextCharges, AfterTheRunFailsEvenShortWorkIsNotDone)
{
    static constexpr Case kCases[] = {
        {"a short charge", [] { return s64(AI_fn_bChargeText(AI_C_ulTextNodeCharacters - 1)); }, 1, 0},
        {"a short temporary", [] { return s64(AI_fn_szNewTempString("ab") != nullptr); }, 1, 0},
        {"find the first", [] { return s64(AI_fn_lArrayFindFrom(Array(), -1, 0)); }, 0, -1},
        {"remove the last",
         [] {
             AI_fn_vArrayRemoveAt(Array(), kElements - 1, 1);
             return s64(Array()->m_lCount);
         },
         kElements - 1, kElements},
        {"append a short text to a slot",
         [] {
             AI_fn_lAppendString(&Slot(), "ab", 0);
             return s64(std::strlen(Trov::CellToPointer<const char>(Slot())));
         },
         5, 3},
    };
    NodeWriter w;
    w.Call(108, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(w)}));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Row() = &c;
        for (const bool bFail : {false, true}) {
            Fresh();
            const std::string before = Visible();
            Drain() = Fail() = bFail;
            ErrorLog log;
            Run(o);
            if (bFail) {
                EXPECT_EQ(Result().llAnswer, c.llNone) << "after the failure";
                EXPECT_EQ(Result().state, before) << "after the failure";
            } else {
                EXPECT_EQ(Result().llAnswer, c.llPaid) << "paid";
            }
        }
    }
    Drain() = Fail() = false;
    AI_fn_vFreePoolString(Trov::CellToPointer<const char>(Slot()));
    AI_fn_vFreePoolString(HeldText());
    Slot() = Held() = 0;
}

// A text's place in the pool is looked for from where the last search ended,
// over the units held there: a run that cannot pay that walk makes no text
// and takes no unit; while it can pay, the text is made past them.
TEST_F(TextCharges, APoolSearchTheRunCannotPayTakesNoUnit)
{
    static const char* s_pMade = nullptr;
    static constexpr Case kCase{"a text of two units",
                                [] {
                                    s_pMade = AI_fn_szNewTempString(kLongText + 160);
                                    return s64(s_pMade != nullptr);
                                },
                                1, 0};
    NodeWriter w;
    w.Call(108, 0, 0x10, false).Return();
    GAO_st_GameObject* o = Object(Model({State(w)}));
    Fresh();
    // Units held one by one, then the first let go: the search starts there
    // and walks the others, more than a node's characters.
    std::vector<s32> held;
    for (u32 i = 0; i < 2 * AI_C_ulTextNodeCharacters; ++i)
        held.push_back(AI_fn_lAllocString(1, nullptr, 0));
    ASSERT_GE(held[0], 0);
    for (size_t i = 1; i < held.size(); ++i)
        ASSERT_EQ(held[i], held[0] + s32(i));
    AI_fn_lFreeRun(held[0]);
    ASSERT_EQ(AI_g_pstStringPool->m_lCursor, held[0]);
    Row() = &kCase;
    for (const bool bDrain : {false, true}) {
        SCOPED_TRACE(bDrain ? "past the budget" : "paid");
        const std::vector<u32> before(std::begin(AI_g_pstStringPool->m_aulUsed),
                                      std::end(AI_g_pstStringPool->m_aulUsed));
        Drain() = bDrain;
        ErrorLog log;
        Run(o);
        const std::vector<u32> after(std::begin(AI_g_pstStringPool->m_aulUsed),
                                     std::end(AI_g_pstStringPool->m_aulUsed));
        EXPECT_EQ(Result().llAnswer, bDrain ? kCase.llNone : kCase.llPaid);
        EXPECT_EQ(after == before, bDrain) << "units taken";
        // The text made while paid goes again; the search starts where it did.
        AI_fn_vFreePoolString(s_pMade);
        s_pMade = nullptr;
        ASSERT_EQ(AI_g_pstStringPool->m_lCursor, held[0]);
    }
    Drain() = false;
    for (size_t i = 1; i < held.size(); ++i)
        AI_fn_lFreeRun(held[i]);
    AI_fn_vFreePoolString(Trov::CellToPointer<const char>(Slot()));
    AI_fn_vFreePoolString(HeldText());
    Slot() = Held() = 0;
}

}  // namespace
}  // namespace kova_test
