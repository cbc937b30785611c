// The node interpreter on a fixed state body (a loop of arithmetic on local
// variables, a case, an engine-function call and jumps), side by side with
// a plain switch-dispatch loop over the same node words with a std::vector
// stack. Both count nodes per second; "ratio" is the interpreter's rate over
// the plain loop's.
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_function_table.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_tracks.h"
#include "engine/world/gao_object.h"
#include "tools/lib/ai_writer.h"
#include "trov/core/trov_memory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using KovaTools::NodeWriter;

constexpr s32 kLoops = 1000;
constexpr u16 kFunction = 100;

u32 One(void*, const u32*)
{
    return 1;
}

// i = 0; sum = 0;
// while (i < kLoops) { sum = sum + i * 3; switch (i & 3) { case 0: sum = sum + f(); } i++; }
std::vector<u32> Program()
{
    NodeWriter w;
    w.Assign(1, 6).Local(6, 0, true).Int(0);
    w.Assign(1, 6).Local(6, 4, true).Int(0);
    const size_t loop = w.Position();
    w.JumpIfFalse(0).Binary(15, 6).Local(6, 0).Int(kLoops);
    w.Assign(1, 6).Local(6, 4, true).Binary(1, 6).Local(6, 4).Binary(3, 6).Local(6, 0).Int(3);
    w.Binary(6, 6).Local(6, 0).Int(3);
    const size_t cases = w.Position();
    w.Node(1, 29, 0).Jump(0).Node(3, 29, 0).Jump(0);
    const size_t zero = w.Position();
    w.Assign(1, 6).Local(6, 4, true).Binary(1, 6).Local(6, 4).Call(kFunction, 0, 0x10);
    const size_t next = w.Position();
    w.Unary(6, 6, true).Local(6, 0, true);
    const size_t back = w.Position();
    w.Jump(0);
    const size_t end = w.Position();
    w.Return();
    std::vector<u32> words = w.Words();
    auto Patch = [&](size_t at, size_t to) { words[at] = (words[at] & 0xFFFF) | (u32(u16(s32(to) - s32(at))) << 16); };
    Patch(loop, end);
    Patch(cases + 1, zero);
    Patch(cases + 3, next);
    Patch(back, loop);
    return words;
}

// ---------------------------------------------------------------- the plain loop

struct Plain {
    const u8* m_pCode;
    std::vector<u32> m_Stack;
    u32 m_aulLocals[2];
    u64 m_ullNodes = 0;
    bool m_bStop = false;

    static u32 W(const u8* p)
    {
        u32 w;
        std::memcpy(&w, p, 4);
        return w;
    }
    static u16 Op(const u8* p) { return u16(p[2] | (p[3] << 8)); }

    const u8* Node(const u8* p)
    {
        ++m_ullNodes;
        switch (p[1] & 63) {
        case 1:
            m_Stack.push_back(W(p + 4));
            return p + 8;
        case 2:
            m_Stack.push_back(m_aulLocals[Op(p) / 4]);
            return p + 4;
        case 7:
            m_Stack.push_back(Op(p) / 4);
            return p + 4;
        case 12: {
            const u8* q = Node(Node(p + 4));
            const u32 v = m_Stack.back();
            m_Stack.pop_back();
            const u32 t = m_Stack.back();
            m_Stack.pop_back();
            m_aulLocals[t] = v;
            return q;
        }
        case 13: {
            const u8* q = Node(p + 4);
            const u32 t = m_Stack.back();
            m_Stack.pop_back();
            ++m_aulLocals[t];
            return q;
        }
        case 14: {
            const u8* q = Node(Node(p + 4));
            const s32 r = s32(m_Stack.back());
            m_Stack.pop_back();
            const s32 l = s32(m_Stack.back());
            s32 v = 0;
            switch (p[0]) {
            case 1:
                v = l + r;
                break;
            case 3:
                v = l * r;
                break;
            case 6:
                v = l & r;
                break;
            case 15:
                v = l < r;
                break;
            }
            m_Stack.back() = u32(v);
            return q;
        }
        case 15:
            m_Stack.push_back(One(nullptr, nullptr));
            return p + 4;
        case 23: {
            const u8* q = Node(p + 4);
            const u32 v = m_Stack.back();
            m_Stack.pop_back();
            return v ? q : p + 4 * s16(Op(p));
        }
        case 24:
            return p + 4 * s16(Op(p));
        case 29: {
            const u16 v = u16(m_Stack.back());
            m_Stack.pop_back();
            const u8* e = p;
            while ((e[1] & 63) == 29) {
                if ((e[0] == 1 && Op(e) == v) || e[0] == 3)
                    return e + 4;
                e += 8;
            }
            return e;
        }
        default:
            m_bStop = true;
            return p;
        }
    }
    void Run()
    {
        m_Stack.clear();
        m_bStop = false;
        const u8* p = m_pCode;
        while (!m_bStop)
            p = Node(p);
    }
};

// ---------------------------------------------------------------- the engine's interpreter

struct Engine {
    AI_st_Context* m_pContext = nullptr;
    AI_st_ObjectAI* m_pBlock = nullptr;
    GAO_st_GameObject* m_pObject = nullptr;
    AI_st_Model* m_pModel = nullptr;
    std::vector<u8> m_Bytes;

    Engine()
    {
        static const AI_st_EngineFunctionPair kPairs[] = {{kFunction, &One}};
        AI_fn_vRegisterEngineFunctions(kPairs, 1);
        m_pContext = AI_fn_pstCreateContext();
        KovaTools::AiCodeRecord r;
        r.locals = 2;
        r.nodes = Program();
        m_Bytes = KovaTools::MakeAiRecord(r, true);
        auto* rec = static_cast<AI_st_CodeRecord*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_CodeRecord)));
        std::memset(static_cast<void*>(rec), 0, sizeof *rec);
        rec->m_pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(u32(m_Bytes.size())));
        std::memcpy(rec->m_pBytes, m_Bytes.data(), m_Bytes.size());
        rec->m_ulSize = u32(m_Bytes.size());
        m_pModel = AI_fn_pstNewModel();
        m_pModel->m_wRefCount = 1;
        m_pModel->m_ucFlags = AI_C_ucModelReady;
        m_pModel->m_ucStateCount = 1;
        m_pModel->m_ppstStates = static_cast<AI_st_CodeRecord**>(ENG_fn_pAlignedAlloc16(16));
        m_pModel->m_ppstStates[0] = rec;
        m_pBlock = AI_fn_pstNewObjectAI(1);
        AI_fn_ucAddModel(m_pBlock, m_pModel, 0);
        m_pBlock->m_uwDefinedMask = m_pBlock->m_uwRunningMask = 1;
        m_pBlock->m_astTracks[0] = AI_st_Track{0xF0, 0, 0, AI_C_ucTrackResetFlags, AI_C_uwNoCondition, 0, 0xFF, 0};
        m_pObject = static_cast<GAO_st_GameObject*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_GameObject)));
        std::memset(static_cast<void*>(m_pObject), 0, sizeof *m_pObject);
        if (!m_pContext)
            std::abort();
    }
    u32 Run()
    {
        AI_st_Context* c = m_pContext;
        c->m_pstTargetObject = c->m_pstRunningObject = m_pObject;
        c->m_pstVariableBlock = c->m_pstCurrentBlock = m_pBlock;
        c->m_ucTrackIndex = 0;
        AI_fn_pucExecute(c, nullptr, 1, 0);
        return c->m_pulStackBase[1];  // the sum, in the frame just left
    }
};

Engine& GetEngine()
{
    static Engine e;
    return e;
}

u64 NodesPerRun()
{
    static u64 n = [] {
        Plain p;
        p.m_pCode = GetEngine().m_Bytes.data() + AI_C_ulStateHeader;
        p.Run();
        return p.m_ullNodes;
    }();
    return n;
}

void BM_Interpreter(benchmark::State& state)
{
    Engine& e = GetEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Run());
    state.counters["nodes_per_s"] =
        benchmark::Counter(double(NodesPerRun()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Interpreter);

void BM_PlainSwitch(benchmark::State& state)
{
    Plain p;
    p.m_pCode = GetEngine().m_Bytes.data() + AI_C_ulStateHeader;
    for (auto _ : state) {
        p.Run();
        benchmark::DoNotOptimize(p.m_aulLocals[1]);
    }
    state.counters["nodes_per_s"] =
        benchmark::Counter(double(NodesPerRun()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSwitch);

// Both in one run, alternating which goes first.
void BM_SideBySide(benchmark::State& state)
{
    Engine& e = GetEngine();
    Plain p;
    p.m_pCode = e.m_Bytes.data() + AI_C_ulStateHeader;
    double engineSeconds = 0, plainSeconds = 0;
    bool plainFirst = false;
    u32 sums[2] = {0, 0};
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool plain = (pass == 0) == plainFirst;
            const auto t0 = std::chrono::steady_clock::now();
            if (plain) {
                p.Run();
                sums[0] = p.m_aulLocals[1];
            } else {
                sums[1] = e.Run();
            }
            benchmark::DoNotOptimize(sums);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            (plain ? plainSeconds : engineSeconds) += s;
        }
        plainFirst = !plainFirst;
    }
    if (sums[0] != sums[1])
        state.SkipWithError("the two loops disagree on the program's result");
    const double nodes = double(NodesPerRun()) * double(state.iterations());
    state.counters["interpreter_nodes_per_s"] = nodes / engineSeconds;
    state.counters["plain_nodes_per_s"] = nodes / plainSeconds;
    state.counters["ratio"] = plainSeconds / engineSeconds;
}
BENCHMARK(BM_SideBySide)->Iterations(2000);

}  // namespace
