// The same AI code in both modes: node programs run a few frames in the
// interpreter and, translated by the AI translator, in the module built from
// them; the engine functions they call see the same cells in the same
// frames, and the tracks go through the same states.
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/ai/ai_frame_work.h"
#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_function_adapter.h"
#include "engine/foundation/mth_types.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/ai_module_fixture.h"
#include "tests/engine/ai/module/ai_two_modes_programs.h"
#include "tests/common/low_pages.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

namespace kova_test {
namespace {

// The program of the list under the name (the first, with a failure, when
// none is).
const TwoModesProgram& Named(const std::vector<TwoModesProgram>& programs, const std::string& name)
{
    for (const TwoModesProgram& p : programs)
        if (p.name == name)
            return p;
    ADD_FAILURE() << name;
    return programs.front();
}

struct Call {
    u32 frame;
    u32 id;
    std::vector<u32> cells;
    bool operator==(const Call&) const = default;
};

struct TwoModesLog {
    u32 frame = 0;
    std::vector<Call> calls;
};
TwoModesLog& Log()
{
    static TwoModesLog s;
    return s;
}

template <u16 Id>
u32 Keep(const u32* c, u32 n)
{
    Log().calls.push_back({Log().frame, Id, std::vector<u32>(c, c + n)});
    return 0;
}

u32 Bits(f32 f)
{
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

void StoredVector(MTH_st_Vector3* pOut, s32 c)
{
    const u32 ulCell = u32(c);
    Keep<kTwoModesStoredVector>(&ulCell, 1);
    *pOut = {f32(c) + 0.1f, f32(c) + 0.2f, f32(c) + 0.3f};
}

void StoredMatrix(MTH_st_Matrix* pOut, s32 c)
{
    const u32 ulCell = u32(c);
    Keep<kTwoModesStoredMatrix>(&ulCell, 1);
    f32 m[16];
    for (u32 i = 0; i < 16; ++i)
        m[i] = f32(i) + 0.1f + f32(c);
    std::memcpy(pOut, m, 64);
}

// What kTwoModesTarget answers: a number of the test's, one of the two
// addresses the program hands it, or a block freed as it answers (so that
// nothing can have taken its place before the node writes): one of the
// engine's or one made as script data. kOwnCode is a number the table
// resolves per model: a cell inside the running model's own code record.
struct TargetPick {
    enum Which { kNumber, kLocal, kObjectVariable, kFreed, kFreedData, kOwnCode } which = kNumber;
    u32 cell = 0;
};
TargetPick& Pick()
{
    static TargetPick s;
    return s;
}

u32 TakeText(const char*)
{
    return 0;
}

u32 ReadText(const char* szText)
{
    static std::vector<char> s_acText(32769);
    AI_fn_lReadText(szText, s_acText.data(), u32(s_acText.size() - 1));
    return 0;
}

const std::vector<AI_st_EngineFunctionPair>& TwoModesFunctions()
{
    static const std::vector<AI_st_EngineFunctionPair> s = {
        {kTwoModesRecord, [](void*, const u32* c) { return Keep<kTwoModesRecord>(c, 6), c[0] * 2 + 1; }},
        {kTwoModesFloat, [](void*, const u32* c) { return Keep<kTwoModesFloat>(c, 1), Bits(f32(s32(c[0])) + 0.5f); }},
        {kTwoModesVector,
         [](void* out, const u32* c) {
             Keep<kTwoModesVector>(c, 1);
             const f32 v[3] = {1.0f + f32(c[0]), 2.0f + f32(c[0]), 3.0f + f32(c[0])};
             std::memcpy(out, v, 12);
             return 0u;
         }},
        {kTwoModesMatrix,
         [](void* out, const u32* c) {
             Keep<kTwoModesMatrix>(c, 1);
             f32 m[16];
             for (u32 i = 0; i < 16; ++i)
                 m[i] = f32(i + c[0]);
             std::memcpy(out, m, 64);
             return 0u;
         }},
        {kTwoModesWide, [](void*, const u32*) { return 0x12345u; }},
        {kTwoModesTarget,
         [](void*, const u32* c) {
             if (Pick().which == TargetPick::kFreed) {
                 void* p = ENG_fn_pAlignedAlloc16(64);
                 ENG_fn_vAlignedFree16(p);
                 return Trov::PointerToCell(p);
             }
             if (Pick().which == TargetPick::kFreedData) {
                 void* p = AI_fn_pvNewScriptData(64);
                 AI_fn_vFreeScriptData(p);
                 return Trov::PointerToCell(p);
             }
             return Pick().which == TargetPick::kLocal            ? c[0]
                    : Pick().which == TargetPick::kObjectVariable ? c[1]
                                                                  : Pick().cell;
         }},
        AI_fn_stRowOut<&StoredVector>(kTwoModesStoredVector),
        AI_fn_stRowOut<&StoredMatrix>(kTwoModesStoredMatrix),
        {kTwoModesElement,
         [](void*, const u32* c) {
             Keep<kTwoModesElement>(c, 1);
             const u32 pushed[2] = {Bits(f32(c[0])), Bits(f32(c[0]) + 1.0f)};
             AI_fn_bPushCells(AI_g_pstContext, pushed, 2);
             return Bits(f32(c[0]) + 2.0f);
         }},
        {kTwoModesDot,
         [](void*, const u32* c) {
             const auto* a = static_cast<const f32*>(Trov::CellToPointer(c[0]));
             const auto* b = static_cast<const f32*>(Trov::CellToPointer(c[1]));
             return Bits(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
         },
         AI_st_CallKinds{0x3, 0, 0, 0, 0, AI_C_ucFailZero}},
        {kTwoModesFill,
         [](void*, const u32* c) {
             const u32 n = c[1] <= 64 ? c[1] : 0;
             u8* p = n ? AI_fn_pucScriptData(AI_g_pstContext, c[0], n * 4, true) : nullptr;
             for (u32 i = 0; p && i < n; ++i) {
                 const u32 v = 10 * (i + 1);
                 std::memcpy(p + 4 * i, &v, 4);
             }
             return p ? 1u : 0u;
         }},
        {kTwoModesAt,
         [](void*, const u32* c) {
             const auto* p = static_cast<const u32*>(Trov::CellToPointer(c[0]));
             const u32 v[3] = {p ? p[0] : 0xDEADu, p ? p[1] : 0xDEADu, p ? p[2] : 0xDEADu};
             Keep<kTwoModesAt>(v, 3);
             // A temporary string handed over is the function's to free, as
             // the engine's string functions do.
             AI_fn_vFreeTempString(p);
             return 0u;
         }},
        {kTwoModesRequest,
         [](void*, const u32* c) {
             Keep<kTwoModesRequest>(c, 1);
             AI_fn_vRequestStateChange(AI_g_pstContext->m_pstRunningObject, 0, u8(c[0]));
             return 0u;
         }},
        {kTwoModesRunState,
         [](void*, const u32* c) {
             AI_st_Context* x = AI_g_pstContext;
             AI_fn_vRunTrack(x->m_pstCurrentBlock, x, x->m_pstRunningObject, 0, u8(c[0]));
             return 0u;
         }},
        AI_fn_stRow<&TakeText>(kTwoModesTakeText),
        AI_fn_stRowReadingTexts<&ReadText>(kTwoModesReadText),
    };
    return s;
}

class AiTwoModes : public AiModuleTest {
protected:
    std::vector<AI_st_EngineFunctionPair> Functions() override
    {
        std::vector<AI_st_EngineFunctionPair> f = AiModuleTest::Functions();
        f.insert(f.end(), TwoModesFunctions().begin(), TwoModesFunctions().end());
        return f;
    }

    struct Outcome {
        std::vector<Call> calls;
        std::vector<u32> states;
        s32 stringUnits;  // pool units the frames left in use
    };
    static s32 StringUnits()
    {
        s32 n = 0;
        if (AI_g_pstStringPool)
            for (u32 word : AI_g_pstStringPool->m_aulUsed)
                n += __builtin_popcount(word);
        return n;
    }
    // Eight AI frames of one object running the model, from a clean start.
    Outcome Run(AI_st_Model* m)
    {
        if (m->m_pStaticData)
            std::memset(m->m_pStaticData, 0, m->m_ulStaticSize);
        m_Slots.clear();
        GAO_st_GameObject* o = ObjectInWorld(m);
        o->m_pstExtended->m_pstAI->m_ucPhase = 5;
        AI_g_ulFrameCounter = 0;
        Log() = TwoModesLog{};
        const u32 ulUnitsBefore = u32(StringUnits());
        Outcome r;
        for (u32 f = 0; f < 8; ++f) {
            Log().frame = f;
            AI_fn_vFrameAI();
            r.states.push_back(o->m_pstExtended->m_pstAI->m_astTracks[0].m_ucState);
        }
        r.calls = Log().calls;
        r.stringUnits = StringUnits() - s32(ulUnitsBefore);
        return r;
    }
};

TEST_F(AiTwoModes, TranslatedProgramsCallTheSameFunctionsWithTheSameCellsInTheSameFrames)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    for (const TwoModesProgram& p : programs)
        AddModel(p.key, p.model);
    Open();
    std::vector<AI_st_Model*> models;
    for (const TwoModesProgram& p : programs)
        models.push_back(Loaded(p.key));

    std::vector<Outcome> interpreted;
    for (AI_st_Model* m : models)
        interpreted.push_back(Run(m));

    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    for (size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(programs[i].name);
        ASSERT_NE(models[i]->m_pBehaviour, nullptr);
        const Outcome compiled = Run(models[i]);
        EXPECT_FALSE(interpreted[i].calls.empty());
        EXPECT_EQ(compiled.states, interpreted[i].states);
        EXPECT_EQ(compiled.stringUnits, interpreted[i].stringUnits) << "strings left behind";
        ASSERT_EQ(compiled.calls.size(), interpreted[i].calls.size());
        for (size_t c = 0; c < compiled.calls.size(); ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(compiled.calls[c].frame, interpreted[i].calls[c].frame);
            EXPECT_EQ(compiled.calls[c].id, interpreted[i].calls[c].id);
            EXPECT_EQ(compiled.calls[c].cells, interpreted[i].calls[c].cells);
        }
    }
}

// One node budget for both modes: loops of 40,000 and 100,000 turns finish
// in the interpreter and translated, frame after frame, and record their
// count; a loop of a million turns and a jump onto itself fail their run in
// both with the interpreter's line, after the call before them, every frame.
TEST_F(AiTwoModes, LoopsFinishOrFailTheirRunAlikeInBothModes)
{
    struct Case {
        const char* name;
        s32 turns;  // what the call after the loop records; 0: the run fails before it
    };
    const Case cases[] = {
        {"a loop of 40,000 turns", 40000},
        {"a loop of 100,000 turns", 100000},
        {"a loop of 100,000 turns past a branch it never takes", 100000},
        {"a loop past the node budget", 0},
        {"a jump onto itself", 0},
        // Each turn's error is paid from the budget the loop spends.
        {"a loop whose turns raise an error", 0},
    };
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const auto find = [&](const std::string& name) -> const TwoModesProgram& { return Named(programs, name); };
    for (const Case& c : cases)
        AddModel(find(c.name).key, find(c.name).model);
    Open();
    const std::string line = "a run past its budget of nodes";
    std::vector<Outcome> interpreted;
    std::vector<size_t> interpretedLines;
    for (const Case& c : cases) {
        ErrorLog log;
        interpreted.push_back(Run(Loaded(find(c.name).key)));
        interpretedLines.push_back(log.Count(line));
    }
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ErrorLog log;
        const Outcome compiled = Run(Loaded(find(c.name).key));
        const size_t compiledLines = log.Count(line);
        std::vector<Call> expected;
        for (u32 f = 0; f < 8; ++f) {
            expected.push_back({f, kTwoModesRecord, {u32(-1), 0, 0, 0, 0, 0}});
            if (c.turns)
                expected.push_back({f, kTwoModesRecord, {u32(c.turns), 0, 0, 0, 0, 0}});
        }
        for (const std::vector<Call>* calls : {&std::as_const(interpreted[i].calls), &compiled.calls}) {
            ASSERT_EQ(calls->size(), expected.size());
            for (size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ((*calls)[k].frame, expected[k].frame) << k;
                EXPECT_EQ((*calls)[k].cells[0], expected[k].cells[0]) << k;
            }
        }
        EXPECT_EQ(compiled.states, interpreted[i].states);
        if (c.turns) {
            EXPECT_EQ(interpretedLines[i], 0u);
            EXPECT_EQ(compiledLines, 0u);
        } else {
            EXPECT_GE(interpretedLines[i], 1u);
            EXPECT_GE(compiledLines, 1u);
        }
    }
}

// One budget counted alike: a loop that never ends runs out of nodes at the
// same turn in both modes, whatever the shape of its turns (logical operators
// that skip or run their right operands, a case, a nested loop, a step of an
// object variable). Each frame records the turn the frame before reached.
TEST_F(AiTwoModes, ALoopThatNeverEndsRunsOutAtTheSameTurnInBothModes)
{
    const char* const names[] = {
        "a loop that never ends",
        "a loop that never ends through ands that skip their right operands",
        "a loop that never ends through ors that skip their right operands",
        "a loop that never ends through ands that run their right operands",
        "a loop that never ends through a case",
        "a loop that never ends through a long case",
        "a loop that never ends around a loop of ten turns",
        "a loop that never ends stepping an object variable",
    };
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    for (const char* name : names)
        AddModel(Named(programs, name).key, Named(programs, name).model);
    Open();
    std::vector<Outcome> interpreted;
    for (const char* name : names)
        interpreted.push_back(Run(Loaded(Named(programs, name).key)));
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const Outcome compiled = Run(Loaded(Named(programs, names[i]).key));
        ASSERT_EQ(compiled.calls.size(), 8u);
        ASSERT_EQ(interpreted[i].calls.size(), 8u);
        for (size_t f = 1; f < 8; ++f) {
            const s64 turnInterpreted = s32(interpreted[i].calls[f].cells[0]);
            const s64 turnTranslated = s32(compiled.calls[f].cells[0]);
            EXPECT_GT(turnInterpreted, 1000) << f;
            // The translated turn pays its block as it leaves it: it may keep
            // the turn the interpreter stopped in.
            EXPECT_LE(std::abs(turnTranslated - turnInterpreted), 1) << f << ": interpreted " << turnInterpreted
                                                                     << ", translated " << turnTranslated;
        }
    }
}

// One bound on nesting for both modes, counted in levels: an expression
// whose deepest node lies at the bound runs whole, interpreted and
// translated, with the same calls; one level deeper (or ten thousand) is
// refused as its model is read, the same line whichever mode the engine is
// in, so it runs in neither, and the module built beside it boots. The
// machine stack's floor never decides, in any build.
TEST_F(AiTwoModes, NestingUpToItsBoundRunsAlikeAndPastItIsRefusedInBothModes)
{
    const std::vector<TwoModesNestedProgram> programs = TwoModesNestedPrograms();
    for (const TwoModesNestedProgram& p : programs)
        AddModel(p.key, p.model);
    Open();
    const auto refusedAsRead = [&](const TwoModesNestedProgram& p) {
        ErrorLog log;
        EXPECT_EQ(LoadModel(p.key), nullptr);
        char szLine[128];
        std::snprintf(szLine, sizeof szLine,
                      "AI: model 0x%08X refused: state record 0: a node nested deeper than 256 levels", p.key);
        EXPECT_EQ(log.Count(szLine), 1u) << (log.Errors().empty() ? "" : log.Errors().front());
    };
    std::vector<AI_st_Model*> models(programs.size());
    std::vector<Outcome> interpreted(programs.size());
    for (size_t i = 0; i < programs.size(); ++i) {
        const TwoModesNestedProgram& p = programs[i];
        SCOPED_TRACE(std::string(p.shape) + ", " + std::to_string(p.levels) + " levels");
        if (p.levels > int(AI_C_ulNestingLevels)) {
            refusedAsRead(p);
            continue;
        }
        models[i] = Loaded(p.key);
        ASSERT_NE(models[i], nullptr);
        ErrorLog log;
        interpreted[i] = Run(models[i]);
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
        // Every frame makes the calls of the chain (a chain of calls one at
        // each level under the statement's) and the one after it.
        const size_t perFrame = std::string(p.shape) == "call" ? size_t(p.levels) : 1;
        ASSERT_EQ(interpreted[i].calls.size(), 8 * perFrame);
        EXPECT_EQ(interpreted[i].calls.back().cells[0], u32(p.levels));
    }
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    for (size_t i = 0; i < programs.size(); ++i) {
        const TwoModesNestedProgram& p = programs[i];
        SCOPED_TRACE(std::string(p.shape) + ", " + std::to_string(p.levels) + " levels");
        if (!models[i]) {
            refusedAsRead(p);
            continue;
        }
        ASSERT_NE(models[i]->m_pBehaviour, nullptr);
        ErrorLog log;
        const Outcome compiled = Run(models[i]);
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
        EXPECT_EQ(compiled.calls, interpreted[i].calls);
        EXPECT_EQ(compiled.states, interpreted[i].states);
    }
}

// Each case entry walked past is paid as a node: a loop that never ends
// dispatching a value none of a long case's entries takes runs out of nodes
// after about the budget over the entries turns in both modes, where the
// case as one node would let it walk entries for seconds a frame.
TEST_F(AiTwoModes, ALoopThroughALongCasePaysEveryEntryItWalksInBothModes)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const TwoModesProgram& p = Named(programs, "a loop that never ends through a long case");
    AddModel(p.key, p.model);
    Open();
    const std::string line = "a run past its budget of nodes";
    ErrorLog interpretedLog;
    const Outcome interpreted = Run(Loaded(p.key));
    const size_t interpretedLines = interpretedLog.Count(line);
    const size_t interpretedTranslated = interpretedLog.Count("in translated code");
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    ErrorLog compiledLog;
    const Outcome compiled = Run(Loaded(p.key));
    const u64 ulMostTurns = AI_C_ulNodeBudget / kTwoModesLongCase;
    for (const Outcome* o : {&interpreted, &compiled}) {
        SCOPED_TRACE(o == &compiled ? "translated" : "interpreted");
        ASSERT_EQ(o->calls.size(), 8u);
        // Each frame's call records the turn the frame before ran out at.
        for (size_t f = 1; f < 8; ++f) {
            EXPECT_LE(o->calls[f].cells[0], ulMostTurns) << "frame " << f << ": walked past what the budget pays";
            EXPECT_GE(o->calls[f].cells[0], ulMostTurns * 9 / 10) << "frame " << f;
        }
    }
    EXPECT_GE(interpretedLines, 1u);
    EXPECT_GE(compiledLog.Count(line), 1u);
    EXPECT_EQ(compiledLog.Count("in translated code, which names no node)"), compiledLog.Count(line));
    EXPECT_EQ(interpretedTranslated, 0u);
    EXPECT_EQ(compiled.calls, interpreted.calls);
}

// A state change restarts its track, work its node does not measure: a state
// that changes to itself at once makes the run's bound of changes in both
// modes, running once more per change, and the change past it fails the run
// with one line, every frame.
TEST_F(AiTwoModes, AStateThatChangesToItselfEndsItsRunAtTheBoundOfChangesInBothModes)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const TwoModesProgram& p = Named(programs, "a state that changes to itself at once");
    AddModel(p.key, p.model);
    Open();
    const std::string line = "a run past its 64 state changes";
    ErrorLog interpretedLog;
    const Outcome interpreted = Run(Loaded(p.key));
    const size_t interpretedLines = interpretedLog.Count(line);
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    ErrorLog compiledLog;
    const Outcome compiled = Run(Loaded(p.key));
    for (const Outcome* o : {&interpreted, &compiled}) {
        ASSERT_EQ(o->calls.size(), 8u * (AI_C_ulStateChanges + 1));
        for (size_t k = 0; k < o->calls.size(); ++k)
            ASSERT_EQ(o->calls[k].frame, k / (AI_C_ulStateChanges + 1)) << k;
    }
    EXPECT_EQ(compiled.states, interpreted.states);
    EXPECT_GE(interpretedLines, 1u);
    EXPECT_GE(compiledLog.Count(line), 1u);
}

// Text work is paid from the node budget in both modes, a node for every
// AI_C_ulTextNodeCharacters characters moved: a loop copying a text of 32,768
// characters ends its run with the budget's line every frame, having copied
// no more characters than the budget pays for, where its own nodes alone
// would let it run to its end.
TEST_F(AiTwoModes, ALoopCopyingALongTextEndsItsRunWithTheBudgetInBothModes)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const TwoModesProgram& p = Named(programs, "a long text copied in a loop");
    AddModel(p.key, p.model);
    Open();
    const std::string line = "a run past its budget of nodes";
    ErrorLog interpretedLog;
    const Outcome interpreted = Run(Loaded(p.key));
    const size_t interpretedLines = interpretedLog.Count(line);
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    ErrorLog compiledLog;
    const Outcome compiled = Run(Loaded(p.key));
    constexpr u64 kCopied = 32768;  // characters a turn's copy moves
    const u64 ulMostTurns = u64(AI_C_ulNodeBudget) * AI_C_ulTextNodeCharacters / kCopied;
    for (const Outcome* o : {&interpreted, &compiled}) {
        SCOPED_TRACE(o == &compiled ? "translated" : "interpreted");
        // Per frame: the start (-1), then one call per copied turn.
        std::vector<u32> turns(8, 0);
        for (const Call& c : o->calls) {
            ASSERT_LT(c.frame, 8u);
            ASSERT_NE(c.cells[0], 8000u) << "the loop never runs to its end";
            if (c.cells[0] != u32(-1))
                turns[c.frame] = c.cells[0] + 1;
        }
        for (u32 f = 0; f < 8; ++f) {
            EXPECT_LE(turns[f], ulMostTurns) << "frame " << f << ": copied past what the budget pays";
            EXPECT_GE(turns[f], ulMostTurns * 9 / 10) << "frame " << f << ": the budget, not something else, ends it";
        }
    }
    EXPECT_GE(interpretedLines, 1u);
    EXPECT_GE(compiledLog.Count(line), 1u);
    EXPECT_EQ(compiled.calls, interpreted.calls);
    EXPECT_EQ(compiled.states, interpreted.states);
}

// An engine function's text is paid from the budget where the engine reads
// it, whatever the function then does with it: a loop handing a function a
// text of 32,768 characters ends its run with the budget's line in both
// modes, having had no more characters walked than the budget pays for,
// where its own nodes alone would let it run to its end. Rows: a function
// whose text the call checks for its end, and one that reads it itself.
TEST_F(AiTwoModes, ALoopHandingAFunctionALongTextEndsItsRunWithTheBudgetInBothModes)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const std::string line = "a run past its budget of nodes";
    const char* const names[] = {"a long text taken by a function in a loop", "a long text read by a function in a loop"};
    for (const char* name : names)
        AddModel(Named(programs, name).key, Named(programs, name).model);
    Open();
    struct Seen {
        Outcome outcome;
        size_t lines;
    };
    auto run = [&](const char* name) {
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Outcome o = Run(Loaded(Named(programs, name).key));
        return Seen{std::move(o), log.Count(line)};
    };
    std::vector<Seen> interpreted, compiled;
    for (const char* name : names)
        interpreted.push_back(run(name));
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    for (const char* name : names)
        compiled.push_back(run(name));
    constexpr u64 kWalked = 32768;  // characters a turn's text holds
    const u64 ulMostTurns = u64(AI_C_ulNodeBudget) * AI_C_ulTextNodeCharacters / kWalked;
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        for (const Seen* s : {&interpreted[i], &compiled[i]}) {
            SCOPED_TRACE(s == &compiled[i] ? "translated" : "interpreted");
            std::vector<u32> turns(8, 0);
            for (const Call& c : s->outcome.calls) {
                ASSERT_LT(c.frame, 8u);
                ASSERT_NE(c.cells[0], 8000u) << "the loop never runs to its end";
                if (c.cells[0] != u32(-1))
                    turns[c.frame] = c.cells[0] + 1;
            }
            for (u32 f = 0; f < 8; ++f) {
                EXPECT_LE(turns[f], ulMostTurns) << "frame " << f << ": walked past what the budget pays";
                EXPECT_GE(turns[f], ulMostTurns * 9 / 10) << "frame " << f << ": the budget, not something else, ends it";
            }
            EXPECT_GE(s->lines, 1u);
        }
        EXPECT_EQ(compiled[i].outcome.calls, interpreted[i].outcome.calls);
        EXPECT_EQ(compiled[i].outcome.states, interpreted[i].outcome.states);
    }
}

// The string pool's search for room is paid from the budget too: with the
// pool full, a loop of 100,000 short appends, each walking the whole pool and
// finding nothing, ends its run with the budget's line in both modes (its
// nodes alone would let it finish and record its count); with room in the
// pool it finishes in both.
TEST_F(AiTwoModes, ALoopOfAppendsWithThePoolFullEndsWithTheBudgetInBothModes)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const TwoModesProgram& p = Named(programs, "appends in a loop");
    AddModel(p.key, p.model);
    Open();
    AI_st_Model* m = Loaded(p.key);
    std::vector<u32> slots(AI_C_ulStringUnits, 0);
    auto fill = [&] {
        for (u32& slot : slots)
            AI_fn_lAllocString(1, &slot, 0);
    };
    auto empty = [&] {
        for (u32& slot : slots)
            if (slot)
                AI_fn_vFreePoolString(Trov::CellToPointer(slot));
        std::fill(slots.begin(), slots.end(), 0u);
    };
    const std::string line = "a run past its budget of nodes";
    struct Seen {
        Outcome outcome;
        size_t lines;
    };
    // The pool full, then with room: interpreted, then translated.
    auto run = [&](bool bFull) {
        if (bFull)
            fill();
        AI_fn_vReportRepeatedErrors();
        ErrorLog log;
        Outcome o = Run(m);
        const size_t lines = log.Count(line);
        empty();
        return Seen{std::move(o), lines};
    };
    std::vector<Seen> full, roomy;
    full.push_back(run(true));
    roomy.push_back(run(false));
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_NE(m->m_pBehaviour, nullptr);
    full.push_back(run(true));
    roomy.push_back(run(false));
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i ? "translated" : "interpreted");
        ASSERT_EQ(full[i].outcome.calls.size(), 8u);
        for (const Call& c : full[i].outcome.calls)
            EXPECT_EQ(c.cells[0], u32(-1)) << "the loop never runs to its end";
        EXPECT_GE(full[i].lines, 1u);
        ASSERT_EQ(roomy[i].outcome.calls.size(), 16u);
        EXPECT_EQ(roomy[i].outcome.calls[1].cells[0], 100000u);
        EXPECT_EQ(roomy[i].lines, 0u);
    }
}

// A translated node that hands a zero cell to a vector function: the module
// calls through the table it was handed, whose entries check the cells as
// the interpreter's call node does. The call is refused with the
// interpreter's log line, answers 0.0, and the run goes on to its next call,
// frame after frame; a call with good cells goes through.
TEST_F(AiTwoModes, ATranslatedCallWithAZeroVectorCellIsRefusedAsTheInterpreterRefusesIt)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const TwoModesProgram* pFound = nullptr;
    for (const TwoModesProgram& q : programs)
        if (q.name == "a zero cell to a vector function")
            pFound = &q;
    ASSERT_NE(pFound, nullptr);
    const TwoModesProgram& p = *pFound;
    AddModel(p.key, p.model);
    Open();
    AI_st_Model* m = Loaded(p.key);
    const std::string line = "engine function 209 not called: argument cell 0 (0x00000000) names nothing";

    ErrorLog interpretedLog;
    const Outcome interpreted = Run(m);
    ASSERT_EQ(interpretedLog.Count(line), 1u) << "the interpreter's refusal, logged once";

    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    ASSERT_NE(m->m_pBehaviour, nullptr);
    // The refusal is logged once per id: the translated run must log it anew.
    std::memset(AI_g_pstContext->m_aucRefusalLogged, 0, sizeof AI_g_pstContext->m_aucRefusalLogged);
    ErrorLog compiledLog;
    const Outcome compiled = Run(m);
    EXPECT_EQ(compiledLog.Count(line), 1u);
    // Translated code has no node to name: the line says where it stood.
    char szModel[16];
    std::snprintf(szModel, sizeof szModel, "0x%08X", p.key);
    const std::string place = std::string(" (model ") + szModel + ", state 0, in translated code, which names no node)";
    EXPECT_EQ(compiledLog.Count(line + place), 1u) << ::testing::PrintToString(compiledLog.Errors());
    EXPECT_EQ(compiledLog.Count("node offset"), 0u);
    ASSERT_EQ(compiled.calls.size(), 3u * 8u) << "every frame runs to its last call";
    for (u32 f = 0; f < 8; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(compiled.calls[3 * f].cells[0], 0u) << "the refused call answers 0.0";
        EXPECT_EQ(compiled.calls[3 * f + 1].cells[0], Bits(14.0f)) << "good cells are called";
        EXPECT_EQ(compiled.calls[3 * f + 2].cells[0], 55u);
    }
    EXPECT_EQ(compiled.calls, interpreted.calls);
}

// An assignment or a step through a target the code computed (an engine
// function's answer) writes only memory the engine handed out for script
// data, alike in both modes: a local and an object variable (an arena block)
// reached by their addresses are written; 0, a number never handed out, the
// byte past a live block, a freed block, a page the engine did not map and
// INT_MAX fail the run with the interpreter's line, nothing written, and the
// run records only that it started, every frame.
TEST_F(AiTwoModes, ComputedTargetsAreWrittenOnlyInsideScriptDataInBothModes)
{
    const std::string assigned = "an assignment to memory the engine did not hand out";
    const std::string stepped = "an increment of memory the engine did not hand out";
    struct Kind {
        const char* program;
        const std::string& line;
        u32 written;  // what frame 0 leaves in the target's first cell
    };
    const Kind kinds[] = {
        {"a computed target: int", assigned, 5},
        {"a computed target: bool", assigned, 1},
        {"a computed target: float", assigned, Bits(1.5f)},
        {"a computed target: vector", assigned, Bits(1.0f)},
        {"a computed target: increment", stepped, 1},
    };
    // Fewer bytes than its slot holds: the byte past them lies in the
    // block's own slot, never in the next block, which may be live.
    constexpr u32 kLiveBytes = 52;
    auto* pLive = static_cast<u8*>(ENG_fn_pAlignedAlloc16(kLiveBytes));
    void* pPage = MapLowPages(4096);
    ASSERT_TRUE(pLive && pPage != nullptr);
    std::memset(pLive, 0, kLiveBytes);
    std::memset(pPage, 0, 4096);
    struct Target {
        const char* name;
        TargetPick pick;
    };
    const Target targets[] = {
        {"0", {TargetPick::kNumber, 0}},
        {"0x12340", {TargetPick::kNumber, 0x12340}},
        {"just past a live arena block", {TargetPick::kNumber, Trov::PointerToCell(pLive + kLiveBytes)}},
        {"inside a live block of the engine's own", {TargetPick::kNumber, Trov::PointerToCell(pLive + 8)}},
        {"inside the model's own code record", {TargetPick::kOwnCode, 0}},
        {"a freed block", {TargetPick::kFreed, 0}},
        {"a freed block of script data", {TargetPick::kFreedData, 0}},
        {"a mapped page the engine did not make", {TargetPick::kNumber, Trov::PointerToCell(pPage)}},
        {"INT_MAX", {TargetPick::kNumber, 0x7FFFFFFFu}},
        {"a local", {TargetPick::kLocal, 0}},
        {"an object variable", {TargetPick::kObjectVariable, 0}},
    };
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const auto find = [&](const std::string& name) -> const TwoModesProgram& { return Named(programs, name); };
    for (const Kind& k : kinds)
        AddModel(find(k.program).key, find(k.program).model);
    Open();
    std::vector<AI_st_Model*> models;
    auto load = [&] {
        models.clear();
        for (const Kind& k : kinds)
            models.push_back(Loaded(find(k.program).key));
    };

    struct Seen {
        Outcome outcome;
        size_t lines;
    };
    auto runAll = [&] {
        std::vector<Seen> seen;
        for (size_t m = 0; m < std::size(kinds); ++m)
            for (const Target& t : targets) {
                Pick() = t.pick;
                const AI_st_CodeRecord* pCode = models[m]->m_ppstStates ? models[m]->m_ppstStates[0] : nullptr;
                EXPECT_TRUE(pCode && pCode->m_ulSize > 8);
                std::vector<u8> code;
                if (t.pick.which == TargetPick::kOwnCode && pCode) {
                    Pick() = {TargetPick::kNumber, Trov::PointerToCell(pCode->m_pBytes + 8)};
                    code.assign(pCode->m_pBytes, pCode->m_pBytes + pCode->m_ulSize);
                }
                // Each case logs its line afresh (a repeat is only counted).
                AI_fn_vReportRepeatedErrors();
                ErrorLog log;
                Outcome o = Run(models[m]);
                if (!code.empty()) {
                    EXPECT_EQ(std::vector<u8>(pCode->m_pBytes, pCode->m_pBytes + pCode->m_ulSize), code)
                        << kinds[m].program << ": the code is as loaded";
                }
                seen.push_back({std::move(o), log.Count(kinds[m].line)});
            }
        Pick() = {};
        return seen;
    };
    load();
    const std::vector<Seen> interpreted = runAll();
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    load();
    for (AI_st_Model* m : models)
        ASSERT_NE(m->m_pBehaviour, nullptr);
    const std::vector<Seen> compiled = runAll();

    size_t i = 0;
    for (const Kind& k : kinds)
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(k.program) + " at " + t.name);
            const bool bWritten = t.pick.which == TargetPick::kLocal || t.pick.which == TargetPick::kObjectVariable;
            for (const Seen* s : {&interpreted[i], &compiled[i]}) {
                const std::vector<Call>& calls = s->outcome.calls;
                ASSERT_EQ(calls.size(), bWritten ? 16u : 8u) << (s == &compiled[i] ? "translated" : "interpreted");
                EXPECT_EQ(calls[0].cells[0], 1u);
                if (bWritten) {
                    // Frame 0 writes the local's first cell or the object's.
                    const std::vector<u32>& cells = calls[1].cells;
                    EXPECT_EQ(cells[t.pick.which == TargetPick::kLocal ? 0 : 3], k.written);
                    EXPECT_EQ(cells[t.pick.which == TargetPick::kLocal ? 3 : 0], 0u);
                    EXPECT_EQ(s->lines, 0u);
                } else {
                    EXPECT_GE(s->lines, 1u) << "the run fails with the line";
                }
            }
            EXPECT_EQ(compiled[i].outcome.calls, interpreted[i].outcome.calls);
            EXPECT_EQ(compiled[i].outcome.states, interpreted[i].outcome.states);
            ++i;
        }
    for (u32 b = 0; b < kLiveBytes; ++b)
        EXPECT_EQ(pLive[b], 0u) << "the live block itself is never written";
    for (u32 b = 0; b < 4096; ++b)
        ASSERT_EQ(static_cast<const u8*>(pPage)[b], 0u) << "nothing is written in the page";
    ENG_fn_vAlignedFree16(pLive);
    ::munmap(pPage, 4096);
}

// The programs do what they say in the interpreter too: a few of their
// results, so that two modes agreeing on nothing cannot pass.
TEST_F(AiTwoModes, TheProgramsComputeWhatTheySay)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    for (const TwoModesProgram& p : programs)
        AddModel(p.key, p.model);
    Open();
    std::vector<Outcome> runs;
    for (const TwoModesProgram& p : programs)
        runs.push_back(Run(Loaded(p.key)));

    const std::vector<Call>& integers = runs[0].calls;
    ASSERT_GE(integers.size(), 2u);
    EXPECT_EQ(integers[0].cells, (std::vector<u32>{4, u32(-3), u32(-7) % 3u, 32, u32(-16) >> 2, 81}));
    EXPECT_EQ(integers[1].cells, (std::vector<u32>{0, 1, 0x0FF0, ~5u, u32(-5), 0}));

    const std::vector<Call>& loop = runs[4].calls;
    ASSERT_EQ(loop.size(), 24u);
    EXPECT_EQ(loop[2].cells[0], 2u);
    EXPECT_EQ(loop[3].frame, 1u);

    // The element comes whole into the vector: two cells pushed, the last answered.
    const std::vector<Call>& elements = runs[7].calls;
    ASSERT_GE(elements.size(), 4u);
    EXPECT_EQ(elements[1].id, kTwoModesAt);
    EXPECT_EQ(elements[1].cells, (std::vector<u32>{Bits(4.0f), Bits(5.0f), Bits(6.0f)}));
    EXPECT_EQ(elements[3].cells[0], 0u) << "(4, 5, 6) is not (1, 2, 3)";

    // States: 0, then 1 going on at once into 2, which waits two frames.
    EXPECT_EQ(runs[6].states, (std::vector<u32>{1, 2, 2, 0, 1, 2, 2, 0}));
    // With phase 5: every third frame opens on frames 1, 4 and 7; every
    // second on the odd ones; the mask 3 on frames 3 and 7.
    std::vector<u32> third, second, masked;
    for (const Call& c : runs[8].calls)
        (c.cells[0] == 3 ? third : c.cells[0] == 2 ? second : masked).push_back(c.frame);
    EXPECT_EQ(third, (std::vector<u32>{1, 4, 7}));
    EXPECT_EQ(second, (std::vector<u32>{1, 3, 5, 7}));
    EXPECT_EQ(masked, (std::vector<u32>{3, 7}));

    // An engine function fills a block of the state's locals, the one after
    // it kept; translated, the locals live in the module's data area and are
    // filled alike (checked after the module boots, below).
    const auto at = [&](const std::string& name) {
        return size_t(&Named(programs, name) - programs.data());
    };
    const size_t ulFill = at("a block of locals an engine function fills");
    const std::vector<Call>& filled = runs[ulFill].calls;
    ASSERT_FALSE(filled.empty());
    EXPECT_EQ(filled[0].cells, (std::vector<u32>{10, 20, 30, 7, 0, 0}));

    // A text constant is handed over as the cell of its bytes.
    const std::vector<Call>& texts = runs[9].calls;
    ASSERT_GE(texts.size(), 2u);
    u32 words[3];
    std::memcpy(words, "Kova movie!", 12);
    EXPECT_EQ(texts[0].cells, (std::vector<u32>{words[0], words[1], words[2]}));

    // Strings: a local built by assignment and append, concatenations of
    // texts and of the empty text, comparisons byte-wise and by 16-bit unit.
    const std::vector<Call>& strings = runs[10].calls;
    ASSERT_EQ(strings.size(), 5u * 8u);
    auto textWords = [](const char (&s)[12]) {
        u32 v[3];
        std::memcpy(v, s, 12);
        return std::vector<u32>{v[0], v[1], v[2]};
    };
    EXPECT_EQ(strings[0].cells, textWords("Kova engine"));
    EXPECT_EQ(strings[1].cells, textWords("abcdefghijk"));
    EXPECT_EQ(strings[2].cells, textWords("Kova engine"));
    EXPECT_EQ(strings[3].cells, (std::vector<u32>{1, 1, 1, 0, 0, 1}));
    const u16 wide[6] = {'h', 'i', 'j', 'k', '!', 0};
    u32 wideWords[3];
    std::memcpy(wideWords, wide, 12);
    EXPECT_EQ(strings[4].cells, (std::vector<u32>{wideWords[0], wideWords[1], wideWords[2]}));

    // Vector and matrix functions called by nodes of other kinds write into
    // the result storage; the nodes read the functions' one-cell answers and
    // the run reaches its last call every frame.
    const std::vector<Call>& kinds = runs[11].calls;
    ASSERT_EQ(kinds.size(), 8u * 8u);
    EXPECT_EQ(kinds[4].id, kTwoModesRecord);
    EXPECT_EQ(kinds[4].cells, (std::vector<u32>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(kinds[6].cells[0], 8u);
    EXPECT_EQ(kinds[7].cells[0], 77u);
    EXPECT_EQ(kinds[63].cells[0], 77u);

    // Typed vector and matrix functions answer the storage's first cell, so
    // a node of another kind reads what its kind reads of it; translated
    // code reads the same (the comparison of the two modes above).
    const std::vector<Call>& stored = runs[12].calls;
    ASSERT_EQ(stored.size(), 5u * 8u);
    EXPECT_EQ(stored[4].id, kTwoModesRecord);
    EXPECT_EQ(stored[4].cells,
              (std::vector<u32>{Bits(5.1f), Bits(2.1f), Bits(1.1f) & 0xFFFFu, Bits(0.1f) & 1u, 0, 0}));

    // Cells that name no text compare as the empty text; texts compare by
    // what they hold, a concatenation among them.
    size_t nothing = 0;
    while (nothing < programs.size() && programs[nothing].name != "texts that name nothing compare as the empty text")
        ++nothing;
    ASSERT_LT(nothing, programs.size());
    ASSERT_EQ(runs[nothing].calls.size(), 8u);
    EXPECT_EQ(runs[nothing].calls[0].cells, (std::vector<u32>{1, 1, 1, 1, 1, 1}));

    // A constant's cell plus one read as wide text names nothing (an odd
    // place), read narrow it is the text from its second byte.
    size_t odd = 0;
    while (odd < programs.size() && programs[odd].name != "text cells made by arithmetic on a constant")
        ++odd;
    ASSERT_LT(odd, programs.size());
    ASSERT_FALSE(runs[odd].calls.empty());
    EXPECT_EQ(runs[odd].calls[0].cells, (std::vector<u32>{1, 1, 1, 1, 0, 0}));

    // State changes, interpreted (translated code is held to the same calls
    // above): each row's first calls by their first cell, and the states the
    // frames end in. A computed target is evaluated after the old state's
    // exit code (99 before the target's call 0), from the state's locals as
    // they were (1 + (0 + 0)); a change the state makes itself supersedes one an
    // engine function requested for it, and a request alone is taken when
    // the run ends, through the exit code (98).
    struct Changes {
        const char* program;
        std::vector<u32> firstCells;
        std::vector<u32> states;
    };
    const Changes changes[] = {
        {"a computed target after the exit code", {5, 99, 0, 1, 5}, {1, 0, 1, 0, 1, 0, 1, 0}},
        {"a computed target reads the state's locals", {0, 1, 0, 1}, {1, 0, 1, 0, 1, 0, 1, 0}},
        {"a change requested by a called function", {2, 0, 2, 1, 98, 2, 2}, {1, 2, 0, 1, 2, 0, 1, 2}},
        // A change made by the exit code of the state being left is the
        // latest: the leave goes there, the exit code running once.
        {"an exit code that changes state", {0, 99, 2, 1, 0, 99, 2, 1}, {1, 0, 1, 0, 1, 0, 1, 0}},
        {"an exit code that changes state on a requested change", {1, 0, 98, 2, 1, 0, 98, 2}, {2, 0, 2, 0, 2, 0, 2, 0}},
    };
    for (const Changes& c : changes) {
        SCOPED_TRACE(c.program);
        const Outcome& o = runs[at(c.program)];
        ASSERT_GE(o.calls.size(), c.firstCells.size());
        std::vector<u32> first;
        for (size_t k = 0; k < c.firstCells.size(); ++k)
            first.push_back(o.calls[k].cells[0]);
        EXPECT_EQ(first, c.firstCells);
        EXPECT_EQ(o.states, c.states);
    }

    // Integers wrap at 32 bits (a quotient or remainder of the lowest by -1
    // is 0); translated code is held to the same cells above.
    const std::vector<Call>& edges = runs[at("integers at the edges of their range")].calls;
    ASSERT_GE(edges.size(), 3u);
    EXPECT_EQ(edges[0].cells, (std::vector<u32>{0x7FFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x80000000u, 0, 0}));
    EXPECT_EQ(edges[1].cells, (std::vector<u32>{0x80000000u, 1, 0x291FE821u, 0, 0xFFFFFFFFu, 1}));
    EXPECT_EQ(edges[2].cells,
              (std::vector<u32>{0x80000000u, 0x7FFFFFFFu, 0x80000000u, 0, 0x80000001u, 0x7FFFFFFFu}));

    // A frame-count wait counts its 32-bit cell down and wraps: a count of 2
    // holds at its third evaluation, frame 2, and the state begins again
    // the frame after; the lowest count goes on to the highest and, like
    // the highest and -1, holds no frame of the eight.
    const struct {
        const char* program;
        std::vector<std::pair<u32, u32>> calls;  // frame, cell
    } waits[] = {
        {"a frame-count wait on 2", {{0, 2}, {2, 1}, {3, 2}, {5, 1}, {6, 2}}},
        {"a frame-count wait on -2147483648", {{0, 0x80000000u}}},
        {"a frame-count wait on 2147483647", {{0, 0x7FFFFFFFu}}},
        {"a frame-count wait on -1", {{0, 0xFFFFFFFFu}}},
    };
    for (const auto& k : waits) {
        SCOPED_TRACE(k.program);
        std::vector<std::pair<u32, u32>> got;
        for (const Call& c : runs[at(k.program)].calls)
            got.push_back({c.frame, c.cells[0]});
        EXPECT_EQ(got, k.calls);
    }

    // An exit code that runs out of the budget as its state is left: the
    // leave goes on, whatever way the state was left, and the state left
    // (the heavy one's 290,000 turns among them) runs once; a computed
    // target is paid from the budget as it stood before the exit code, so
    // however many nodes it costs the change is made. The run then has
    // nothing left and ends at the change, even one that goes on at once:
    // the new state records 1 from the next frame on. A request is applied
    // after its run, its exit code on a budget of its own, and the new state
    // runs in the same frame. Translated code is held to the same above.
    const std::vector<u32> leftInFirstFrame = {0, 1, 1, 1, 1, 1, 1, 1};
    const Changes spent[] = {
        {"a heavy state whose exit code runs out", leftInFirstFrame, std::vector<u32>(8, 1)},
        {"a change going on at once whose exit code runs out", leftInFirstFrame, std::vector<u32>(8, 1)},
        {"a computed target after an exit code that runs out", leftInFirstFrame, std::vector<u32>(8, 1)},
        {"a computed target of 62 nodes after an exit code that runs out", leftInFirstFrame, std::vector<u32>(8, 1)},
        {"a computed target of 63 nodes after an exit code that runs out", leftInFirstFrame, std::vector<u32>(8, 1)},
        {"a computed target of 64 nodes after an exit code that runs out", leftInFirstFrame, std::vector<u32>(8, 1)},
        {"a computed target of 65 nodes after an exit code that runs out", leftInFirstFrame, std::vector<u32>(8, 1)},
        {"a computed target of 301 nodes after an exit code that runs out", leftInFirstFrame, std::vector<u32>(8, 1)},
        {"a requested change whose exit code runs out", {1, 0, 1, 1, 1, 1, 1, 1, 1}, std::vector<u32>(8, 1)},
    };
    for (const Changes& c : spent) {
        SCOPED_TRACE(c.program);
        const Outcome& o = runs[at(c.program)];
        std::vector<u32> first;
        for (const Call& k : o.calls)
            first.push_back(k.cells[0]);
        EXPECT_EQ(first, c.firstCells);
        EXPECT_EQ(o.states, c.states);
    }

    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    AI_st_Model* pFill = Loaded(programs[ulFill].key);
    ASSERT_NE(pFill->m_pBehaviour, nullptr);
    const Outcome translatedFill = Run(pFill);
    ASSERT_FALSE(translatedFill.calls.empty());
    EXPECT_EQ(translatedFill.calls[0].cells, (std::vector<u32>{10, 20, 30, 7, 0, 0})) << "translated";
}

// A translated behaviour reaches its variables at offsets checked against the
// sizes the model had when it was translated: a model whose object memory or
// static data shrank since is left unbound with one line at boot (its tracks
// then run as those of a model the module lacks), and nothing is written past
// its memory; a model of the same sizes in the same module is bound.
struct ShrunkModel {
    const char* name;
    u32 objectSize;
    u32 staticSize;
};

class AiTwoModesSizes : public AiTwoModes, public ::testing::WithParamInterface<ShrunkModel> {};

// Texts compare in place in both modes: a text the engine holds compared
// with the module's constants gives the interpreter's six answers with the
// string pool full, where no copy of the text could be made.
TEST_F(AiTwoModes, TextComparesReadInPlaceAndAgreeWithTheStringPoolFull)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const TwoModesProgram& p = Named(programs, "compares of a text the engine holds");
    AddModel(p.key, p.model);
    Open();
    AI_st_Model* m = Loaded(p.key);
    auto* pText = static_cast<char*>(ENG_fn_pAlignedAlloc16(16));
    ASSERT_NE(pText, nullptr);
    std::memcpy(pText, "Kova engine", 12);
    Pick() = {TargetPick::kNumber, Trov::PointerToCell(pText)};
    std::vector<u32> slots(AI_C_ulStringUnits, 0);
    for (u32& slot : slots)
        AI_fn_lAllocString(1, &slot, 0);
    ASSERT_LT(AI_fn_lAllocString(1, nullptr, 0), 0) << "the pool is full";

    const Outcome interpreted = Run(m);
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_NE(m->m_pBehaviour, nullptr);
    const Outcome compiled = Run(m);
    ASSERT_FALSE(interpreted.calls.empty());
    EXPECT_EQ(interpreted.calls[0].cells, (std::vector<u32>{1, 0, 1, 1, 1, 0}));
    EXPECT_EQ(compiled.calls, interpreted.calls);

    for (u32 slot : slots)
        if (slot)
            AI_fn_vFreePoolString(Trov::CellToPointer(slot));
    Pick() = {};
    ENG_fn_vAlignedFree16(pText);
}

// Counts the runs it hands on to the behaviour it stands in for.
class CountingBehaviour final : public AI_cl_Behaviour {
public:
    explicit CountingBehaviour(AI_cl_Behaviour* p) : m_pInner(p) {}
    void Execute(u8 ucState, u8 ucExitCode, s32* plStateValue, u8* pMemory, GAO_st_GameObject* pObject,
                 u8 ucFresh) override
    {
        ++m_ulRuns;
        m_pInner->Execute(ucState, ucExitCode, plStateValue, pMemory, pObject, ucFresh);
    }
    void Bind(u8* pStaticData, AI_st_Model* pModel) override { m_pInner->Bind(pStaticData, pModel); }
    AI_cl_Behaviour* m_pInner;
    u32 m_ulRuns = 0;
};

// A model whose sizes changed since the module was built keeps no behaviour
// and runs interpreted, with the interpreter's results; the other model of
// the module runs its behaviour, with the same results as interpreted.
TEST_P(AiTwoModesSizes, AModelWhoseSizesChangedRunsInterpretedBesideATranslatedOne)
{
    const ShrunkModel& k = GetParam();
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const auto find = [&](const std::string& name) -> const TwoModesProgram& { return Named(programs, name); };
    const TwoModesProgram& variables = find("variables");
    const TwoModesProgram& vectors = find("vectors");
    AiModel shrunk = variables.model;
    shrunk.objectSize = k.objectSize;
    shrunk.objectFields = {KovaTools::AiField(1, k.objectSize, 0)};
    shrunk.staticSize = k.staticSize;
    shrunk.staticFields = {KovaTools::AiField(2, k.staticSize, 0)};
    AddModel(variables.key, shrunk);
    AddModel(vectors.key, vectors.model);
    Open();
    AI_st_Model* m = Loaded(variables.key);
    AI_st_Model* same = Loaded(vectors.key);
    const Outcome shrunkInterpreted = Run(m);
    const Outcome sameInterpreted = Run(same);
    ASSERT_FALSE(shrunkInterpreted.calls.empty());
    ASSERT_FALSE(sameInterpreted.calls.empty());
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    {
        ErrorLog log;
        ASSERT_EQ(SearchAndBoot(), 0);
        ASSERT_EQ(AI_g_ucCompiledMode, 1);
        EXPECT_EQ(m->m_pBehaviour, nullptr);
        ASSERT_NE(same->m_pBehaviour, nullptr);
        EXPECT_EQ(log.Count("it runs interpreted"), 1u);
        EXPECT_EQ(log.Errors().size(), 1u);
    }
    CountingBehaviour counting(static_cast<AI_cl_Behaviour*>(same->m_pBehaviour));
    same->m_pBehaviour = &counting;
    for (const auto& [model, interpreted] : {std::pair{m, &shrunkInterpreted}, std::pair{same, &sameInterpreted}}) {
        SCOPED_TRACE(model == m ? "shrunk" : "same sizes");
        ErrorLog log;
        const Outcome o = Run(model);
        EXPECT_EQ(o.calls, interpreted->calls);
        EXPECT_EQ(o.states, interpreted->states);
        EXPECT_TRUE(log.Errors().empty());
        EXPECT_EQ(AI_g_ucCompiledMode, 1);
    }
    EXPECT_GT(counting.m_ulRuns, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shrunk, AiTwoModesSizes,
                         ::testing::Values(ShrunkModel{"ObjectMemory16To4", 4, 16}, ShrunkModel{"StaticData16To4", 16, 4}),
                         [](const ::testing::TestParamInfo<ShrunkModel>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// A text handed to a function ends where it should whether or not the run
// can still pay for reading it: the run that cannot pay ends with the
// budget's line alone, and the call is not refused as if its cell named
// nothing (a refusal logged once per function would also hide a later real
// one).
TEST_F(AiTwoModes, ALongTextTheRunCannotPayIsNotReportedAsNamingNothing)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const TwoModesProgram& p = Named(programs, "a long text taken by a function in a loop");
    AddModel(p.key, p.model);
    Open();
    AI_fn_vReportRepeatedErrors();
    std::memset(AI_g_pstContext->m_aucRefusalLogged, 0, sizeof AI_g_pstContext->m_aucRefusalLogged);
    ErrorLog log;
    Run(Loaded(p.key));
    EXPECT_GE(log.Count("a run past its budget of nodes"), 1u);
    EXPECT_EQ(log.Count("names nothing"), 0u);
    // No refusal was said, so none is taken as said already.
    EXPECT_FALSE(AI_g_pstContext->m_aucRefusalLogged[kTwoModesTakeText >> 3] & (1u << (kTwoModesTakeText & 7)));
}

// A node that takes more cells than its operands gave, in a state with
// locals, would take the locals under them as its operands (and write its
// result over one): both modes fail the run there with the same line, the
// interpreter naming the node, before the calls after it, every frame.
TEST_F(AiTwoModes, AnOperandShortOfItsCellsFailsTheRunRatherThanTakingALocalInBothModes)
{
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const TwoModesProgram& p = Named(programs, "a vector operand short of its cells");
    AddModel(p.key, p.model);
    Open();
    AI_st_Model* m = Loaded(p.key);
    const std::string line = "a pop past the cells pushed would take the frame's locals";
    char szModel[16];
    std::snprintf(szModel, sizeof szModel, "0x%08X", p.key);

    ErrorLog interpretedLog;
    const Outcome interpreted = Run(m);
    AI_fn_vReportRepeatedErrors();
    // The binary node: after the state's header, the assignment's five words
    // and the call's one.
    EXPECT_EQ(interpretedLog.Count(line + " (model " + szModel + ", state 0, node offset 28)"), 1u)
        << ::testing::PrintToString(interpretedLog.Errors());

    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_NE(m->m_pBehaviour, nullptr);
    ErrorLog compiledLog;
    const Outcome compiled = Run(m);
    AI_fn_vReportRepeatedErrors();
    EXPECT_EQ(compiledLog.Count(line + " (model " + szModel + ", state 0, in translated code"), 1u)
        << ::testing::PrintToString(compiledLog.Errors());

    for (const Outcome* o : {&interpreted, &compiled}) {
        ASSERT_EQ(o->calls.size(), 16u) << "only the element's and the operand's calls, each frame";
        for (u32 f = 0; f < 8; ++f) {
            EXPECT_EQ(o->calls[2 * f].frame, f);
            EXPECT_EQ(o->calls[2 * f].id, kTwoModesElement);
            EXPECT_EQ(o->calls[2 * f + 1].id, kTwoModesFloat);
        }
        EXPECT_EQ(o->states, std::vector<u32>(8, 0u));
    }
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// Script calls run in the interpreter in both modes (the translator leaves
// no function of a model), so a model that calls them runs as it does with
// no module while the module is booted. A call whose value its caller keeps
// (bit 7) into a function that changes its track's state ends the caller's
// run at the change, no value handed back: the state left records nothing
// after the call and does not change on to 2, whether the change went on at
// once (state 1 recording in the first frame) or stopped there. A kept call
// made by the exit code of the state being left ends the exit code's run the
// same way, quietly: its change names where the leave goes. A function's
// computed change whose exit code runs out of the budget goes on to its
// target, as every other leave does, and so does a change whose target is a
// call costlier than whatever the exit code left: the target is paid from
// the budget as it stood before the exit code ran.
TEST_F(AiTwoModes, ScriptCallsThatLeaveAStateEndTheirRunAlikeWithAndWithoutTheModule)
{
    using KovaTools::NodeWriter;
    const u8 w = 0x10;
    constexpr u8 kScriptCall = 16;
    NodeWriter settled;
    settled.Call(kTwoModesRecord, 1, w, false).SmallInt(1);
    settled.Return();
    NodeWriter never;
    never.Call(kTwoModesRecord, 1, w, false).SmallInt(2);
    never.Return();
    struct Row {
        const char* name;
        KovaTools::AiModel model;
        std::vector<u32> firstCells;
        bool quiet = false;  // no error line in any frame
    };
    const auto model = [&](NodeWriter body, NodeWriter function, u16 locals, int exitAt) {
        KovaTools::AiModel m;
        m.objectSize = m.staticSize = 16;
        m.objectFields = {KovaTools::AiField(1, 16, 0)};
        m.staticFields = {KovaTools::AiField(2, 16, 0)};
        m.states = {TwoModesState(body, locals, exitAt), TwoModesState(settled), TwoModesState(never)};
        KovaTools::AiCodeRecord f;
        f.nodes = function.Words();
        m.functions = {f};
        return m;
    };
    // State 0 hands the kept call's value to the record, records 7 and
    // changes to 2: none of it may run once the callee left state 0.
    const auto keeping = [&](bool stop) {
        NodeWriter body;
        body.Call(kTwoModesRecord, 1, w, false).Node(0x80, kScriptCall, 0);
        body.Call(kTwoModesRecord, 1, w, false).SmallInt(7);
        body.ChangeState(2, true);
        NodeWriter function;
        function.ChangeState(1, stop);
        function.Return(0, 1).SmallInt(7);
        return model(body, function, 0, -1);
    };
    NodeWriter body;
    body.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
    body.Assign(1, 6).Local(6, 0, true).SmallInt(1);
    body.Node(0, kScriptCall, 0);
    body.Return();
    const int exitAt = int(body.Position());
    body.Jump(0);
    body.Return();
    NodeWriter computed;
    computed.Node(0, 17, (1 | 2) << 8).SmallInt(1);
    computed.Return();
    // State 0 records 0 and changes to 2; its exit code keeps the value of a
    // call into the function, which changes to 1: that change is where the
    // leave goes, and the exit code records nothing after the call.
    const auto leavingExit = [&] {
        NodeWriter body;
        body.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        body.ChangeState(2, true);
        const int exitAt = int(body.Position());
        body.Assign(1, 6).Local(6, 0, true).Node(0x80, kScriptCall, 0);
        body.Call(kTwoModesRecord, 1, w, false).Local(6, 0);
        body.Return();
        NodeWriter function;
        function.ChangeState(1, true);
        function.Return(0, 1).SmallInt(7);
        return model(body, function, 1, exitAt);
    };
    // State 0 records 0 and changes to the value of a call that costs some
    // 320 nodes; its exit code never ends.
    const auto costlyTarget = [&] {
        NodeWriter body;
        body.Call(kTwoModesRecord, 1, w, false).SmallInt(0);
        body.Node(0, 17, (1 | 2) << 8).Node(0x80, kScriptCall, 0);
        const int exitAt = int(body.Position());
        body.Jump(0);
        body.Return();
        NodeWriter function;
        function.Return(0, 1);
        TwoModesCostlyOne(function, 301);
        return model(body, function, 0, exitAt);
    };
    const std::vector<u32> leftInFirstFrame = {0, 1, 1, 1, 1, 1, 1, 1};
    const Row rows[] = {
        {"a kept call into a change going on at once", keeping(false), std::vector<u32>(8, 1)},
        {"a kept call into a change that stops", keeping(true), std::vector<u32>(7, 1)},
        {"a call into a computed change whose exit code runs out", model(body, computed, 1, exitAt), leftInFirstFrame},
        {"an exit code's kept call into a change", leavingExit(), leftInFirstFrame, true},
        {"a change to a costly call's value after an exit code that runs out", costlyTarget(), leftInFirstFrame},
    };
    std::vector<AI_st_Model*> models;
    for (size_t i = 0; i < std::size(rows); ++i)
        AddModel(0x00A1F000u + u32(i), rows[i].model);
    Open();
    for (size_t i = 0; i < std::size(rows); ++i)
        models.push_back(Loaded(0x00A1F000u + u32(i)));
    std::vector<Outcome> interpreted;
    std::vector<std::vector<std::string>> interpretedLines;
    for (AI_st_Model* m : models) {
        ErrorLog log;
        interpreted.push_back(Run(m));
        interpretedLines.push_back(log.Errors());
    }
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_EQ(AI_g_ucCompiledMode, 1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(models[i]->m_pBehaviour, nullptr) << "a model of script calls is not in the module";
        ErrorLog log;
        const Outcome booted = Run(models[i]);
        if (rows[i].quiet) {
            EXPECT_EQ(interpretedLines[i], std::vector<std::string>{});
            EXPECT_EQ(log.Errors(), std::vector<std::string>{});
        }
        for (const Outcome* o : {static_cast<const Outcome*>(&interpreted[i]), &booted}) {
            std::vector<u32> first;
            for (const Call& c : o->calls)
                first.push_back(c.cells[0]);
            EXPECT_EQ(first, rows[i].firstCells);
            EXPECT_EQ(o->states, std::vector<u32>(8, 1));
        }
        EXPECT_EQ(booted.calls, interpreted[i].calls);
    }
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// The translated module goes at AI close, as any module does: nothing in it
// may pin it (a unique symbol would), or a module loaded later under the
// same name would be this one, booted again.
TEST_F(AiTwoModes, TheTranslatedModuleIsUnmappedAtClose)
{
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_TRUE(ModuleMapped());
    AI_fn_vCloseAI();
    EXPECT_FALSE(ModuleMapped());
    AI_fn_vInitAI();
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// A kept call into a function on another object that changes that object's
// state leaves the caller's own state where it was: the caller's run goes on
// after the call (it records 7 and changes to its state 1, which records 8),
// whether the callee's change went on at once or stopped there, with no
// module and with the callee's model translated in the module. The callee's
// track stands in its state 1 every frame.
TEST_F(AiTwoModes, AKeptCallThatLeavesAnotherObjectsStateEndsNotItsCallersRun)
{
    using KovaTools::NodeWriter;
    const u8 w = 0x10;
    constexpr u8 kScriptCall = 16;
    const std::vector<TwoModesProgram> programs = TwoModesPrograms();
    const TwoModesProgram& callee = Named(programs, "a model whose functions change its state");
    const auto caller = [&](u8 ucFunction) {
        NodeWriter body;
        body.Node(0x80 | 0x08, kScriptCall, ucFunction).Call(kTwoModesTarget, 0, w, true).Word(callee.key);
        body.Call(kTwoModesRecord, 1, w, false).SmallInt(7);
        body.ChangeState(1, true);
        NodeWriter after;
        after.Call(kTwoModesRecord, 1, w, false).SmallInt(8);
        after.Return();
        KovaTools::AiModel m;
        m.objectSize = m.staticSize = 16;
        m.objectFields = {KovaTools::AiField(1, 16, 0)};
        m.staticFields = {KovaTools::AiField(2, 16, 0)};
        m.states = {TwoModesState(body), TwoModesState(after)};
        return m;
    };
    const char* const names[] = {"its change going on at once", "its change stopping"};
    AddModel(callee.key, callee.model);
    for (u8 f = 0; f < 2; ++f)
        AddModel(0x00A1F100u + f, caller(f));
    Open();
    AI_st_Model* pCallee = Loaded(callee.key);
    AI_st_Model* apCallers[2] = {Loaded(0x00A1F100u), Loaded(0x00A1F101u)};
    struct Seen {
        std::vector<u32> callerCells, callerStates, calleeStates;
        std::vector<std::string> lines;
    };
    const auto run = [&](AI_st_Model* pCaller) {
        m_Slots.clear();
        GAO_st_GameObject* a = ObjectInWorld(pCaller);
        GAO_st_GameObject* b = ObjectInWorld(pCallee);
        Pick() = {TargetPick::kNumber, Trov::PointerToCell(b)};
        AI_g_ulFrameCounter = 0;
        Log() = TwoModesLog{};
        ErrorLog log;
        Seen s;
        for (u32 f = 0; f < 8; ++f) {
            Log().frame = f;
            AI_fn_vFrameAI();
            s.callerStates.push_back(a->m_pstExtended->m_pstAI->m_astTracks[0].m_ucState);
            s.calleeStates.push_back(b->m_pstExtended->m_pstAI->m_astTracks[0].m_ucState);
        }
        for (const Call& c : Log().calls)
            if (c.cells[0] == 7 || c.cells[0] == 8)
                s.callerCells.push_back(c.cells[0]);
        s.lines = log.Errors();
        Pick() = {};
        return s;
    };
    std::vector<Seen> interpreted;
    for (AI_st_Model* m : apCallers)
        interpreted.push_back(run(m));
    Put("AI_PC_F.DLL", KOVA_AI_TWO_MODES_MODULE);
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_NE(pCallee->m_pBehaviour, nullptr) << "the callee's states run translated";
    for (u8 f = 0; f < 2; ++f) {
        SCOPED_TRACE(names[f]);
        EXPECT_EQ(apCallers[f]->m_pBehaviour, nullptr);
        const Seen booted = run(apCallers[f]);
        for (const Seen* s : {&std::as_const(interpreted[f]), &booted}) {
            EXPECT_EQ(s->callerCells, (std::vector<u32>{7, 8, 8, 8, 8, 8, 8, 8}));
            EXPECT_EQ(s->callerStates, std::vector<u32>(8, 1));
            EXPECT_EQ(s->calleeStates, std::vector<u32>(8, 1));
            EXPECT_EQ(s->lines, std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// One run spends one budget, however its leaves nest. Each object's state 0
// has an exit code that calls, on the next object of a chain, a function
// changing that object's state to the value of a costly call (a loop of
// 250,000 turns, most of a run's budget, that records its object's number
// when it ends); the first object's body makes the same change. A leave
// nested in an exit code pays its target first, then the one around it: no
// more than one of those targets fits in one run's budget, so at most one
// records in the first frame, however deep the chain.
TEST_F(AiTwoModes, NestedLeavesSpendNoMoreThanTheRunsBudget)
{
    using KovaTools::NodeWriter;
    const u8 w = 0x10;
    constexpr u8 kScriptCall = 16;
    const u32 kFirstKey = 0x00A1F200u;
    NodeWriter after;
    after.Return();
    const auto link = [&](u32 ucLevel, u32 ulNextKey) {
        NodeWriter body;
        const std::size_t skip = body.Position();
        body.JumpIfFalse(0).StaticVar(6, 4);
        body.Node(0, 17, (1 | 2) << 8).Node(0x80, kScriptCall, 0);
        body.PatchJump(skip, body.Position());
        body.Return();
        const int exitAt = int(body.Position());
        const std::size_t last = body.Position();
        body.JumpIfFalse(0).StaticVar(6, 0);
        body.Node(0x08, kScriptCall, 1).StaticVar(6, 0).Word(ulNextKey);
        body.PatchJump(last, body.Position());
        body.Return();
        NodeWriter costly;
        costly.Assign(1, 6).Local(6, 0, true).SmallInt(0);
        const std::size_t top = costly.Position();
        costly.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(250000);
        costly.Unary(8, 6, true).Local(6, 0, true);
        costly.Jump(std::int16_t(std::int64_t(top) - std::int64_t(costly.Position())));
        costly.PatchJump(top, costly.Position());
        costly.Call(kTwoModesRecord, 1, w, false).SmallInt(std::int16_t(ucLevel));
        costly.Return(0, 1).SmallInt(1);
        NodeWriter change;
        change.Node(0, 17, (1 | 2) << 8).Node(0x80, kScriptCall, 0);
        change.Return();
        KovaTools::AiModel m;
        m.objectSize = m.staticSize = 16;
        m.objectFields = {KovaTools::AiField(1, 16, 0)};
        m.staticFields = {KovaTools::AiField(2, 16, 0)};
        m.states = {TwoModesState(body, 0, exitAt), TwoModesState(after)};
        KovaTools::AiCodeRecord f0, f1;
        f0.locals = 1;
        f0.nodes = costly.Words();
        f1.nodes = change.Words();
        m.functions = {f0, f1};
        return m;
    };
    for (const u32 depth : {1u, 4u}) {
        SCOPED_TRACE(depth);
        m_Slots.clear();
        for (u32 k = 0; k <= depth; ++k)
            AddModel(kFirstKey + depth * 16 + k, link(k, kFirstKey + depth * 16 + k + 1));
    }
    Open();
    for (const u32 depth : {1u, 4u}) {
        SCOPED_TRACE(depth);
        m_Slots.clear();
        std::vector<AI_st_Model*> models;
        std::vector<GAO_st_GameObject*> objects;
        for (u32 k = 0; k <= depth; ++k) {
            models.push_back(Loaded(kFirstKey + depth * 16 + k));
            std::memset(models.back()->m_pStaticData, 0, models.back()->m_ulStaticSize);
            objects.push_back(ObjectInWorld(models.back()));
        }
        const u32 ulOne = 1;
        std::memcpy(models[0]->m_pStaticData + 4, &ulOne, 4);
        for (u32 k = 0; k < depth; ++k) {
            const u32 ulNext = Trov::PointerToCell(objects[k + 1]);
            std::memcpy(models[k]->m_pStaticData, &ulNext, 4);
        }
        AI_g_ulFrameCounter = 0;
        Log() = TwoModesLog{};
        Log().frame = 0;
        AI_fn_vFrameAI();
        u32 ulFinished = 0;
        for (const Call& c : Log().calls)
            ulFinished += c.id == kTwoModesRecord;
        EXPECT_LE(ulFinished, 1u) << "targets of most of a budget each, all paid in one run";
        std::memset(models[0]->m_pStaticData + 4, 0, 4);
    }
}

}  // namespace
}  // namespace kova_test
