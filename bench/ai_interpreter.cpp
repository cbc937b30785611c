// The node interpreter on a fixed state body (a loop of arithmetic on local
// variables, a case, an engine-function call and jumps), side by side with
// a plain switch-dispatch loop over the same node words with a std::vector
// stack. Both count nodes per second; "ratio" is the interpreter's rate over
// the plain loop's.
#include "bench/side_by_side.h"
#include "bench/ai_bench_track.h"
#include "engine/ai/ai_code_check.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_function_table.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_tracks.h"
#include "engine/world/gao_object.h"
#include "tools/lib/ai_translate.h"
#include "tools/lib/ai_writer.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/busy_world_writer.h"
#include "trov/core/trov_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using KovaTools::NodeWriter;

// The engine function the body calls. Case 15 uses it without reading the node's operand, so the
// plain loop pays for no table look-up.
constexpr auto One = &AiBenchTrack::One;

// ---------------------------------------------------------------- the plain loop

struct Plain {
    const u8* m_pCode;
    std::vector<u32> m_Stack;
    // Nodes address locals by byte offset, so an operand of 4 is entry 1. Run does not clear them,
    // which lets callers read the sum from entry 1 afterwards.
    u32 m_aulLocals[2];
    // Counts operand nodes too and is not reset by Run, so it grows over runs; NodesPerRun takes
    // it from a fresh Plain after one run.
    u64 m_ullNodes = 0;
    bool m_bStop = false;

    static u32 W(const u8* p)
    {
        u32 w;
        std::memcpy(&w, p, 4);
        return w;
    }
    // A node word is read by bytes: 0 the operation, 1 the kind in its low six bits, 2 and 3 the
    // operand, low byte first.
    static u16 Op(const u8* p) { return u16(p[2] | (p[3] << 8)); }

    // Runs one node together with its operand nodes, reached by recursion, and returns the address
    // of what runs next. Values travel on m_Stack. Storing the sum of two locals counts five
    // nodes: the assignment, its target, the addition and the two locals.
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
        // Pushes the local's index rather than its value, for cases 12 and 13 to write through.
        case 7:
            m_Stack.push_back(Op(p) / 4);
            return p + 4;
        case 12: {
            // The inner call runs first, so the target's index lies below the value and the value
            // must be popped first.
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
            // The left operand runs first and lies beneath the right one. Only the right is
            // popped; the result then overwrites the left in place.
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
            // Zero jumps, anything else goes on behind the condition. The distance is signed and
            // counts words from this node itself: an operand of 0xFFFE is -2 and leads to p - 8.
            return v ? q : p + 4 * s16(Op(p));
        }
        case 24:
            return p + 4 * s16(Op(p));
        // Entries of kind 29 stand 8 bytes apart, each followed by the word to run on a match. The
        // popped value is compared in 16 bits; operation 1 needs an equal operand, operation 3
        // matches regardless and so hides the entries behind it. A match on the second entry
        // returns p + 12, no match the first address past the chain.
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
            // The ending node has been counted by now, so the total includes it. Run looks at the
            // flag between top-level nodes.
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

struct Engine : AiBenchTrack {
    // Returns the second local, the counterpart of Plain's m_aulLocals[1]. The read has to follow
    // the run directly, before anything reuses the stack.
    u32 Run()
    {
        AiBenchTrack::Run();
        return m_pContext->m_pulStackBase[1];  // the sum, in the frame just left
    }
};

Engine& GetEngine()
{
    static Engine e;
    return e;
}

// Counts one run of the plain loop, once per process, and lends the figure to the engine's
// interpreter too, as both walk the same bytes.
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
    kova_bench::Alternating turns;
    // Entry 0 is the plain loop's sum, entry 1 the engine's. Each turn overwrites them, so the
    // comparison after the loop covers the last iteration.
    u32 sums[2] = {0, 0};
    for (auto _ : state)
        turns.Run(
            [&] {
                sums[1] = e.Run();
                benchmark::DoNotOptimize(sums);
            },
            [&] {
                p.Run();
                sums[0] = p.m_aulLocals[1];
                benchmark::DoNotOptimize(sums);
            },
            engineSeconds, plainSeconds);
    if (sums[0] != sums[1])
        state.SkipWithError("the two loops disagree on the program's result");
    const double nodes = double(NodesPerRun()) * double(state.iterations());
    state.counters["interpreter_nodes_per_s"] = nodes / engineSeconds;
    state.counters["plain_nodes_per_s"] = nodes / plainSeconds;
    // The node count cancels out: 2 s for the plain loop against 1 s for the engine gives 2.
    state.counters["ratio"] = plainSeconds / engineSeconds;
}
BENCHMARK(BM_SideBySide)->Iterations(2000);

// ---------------------------------------------------------------- the code check at load

// The records of the models of a big file's bytes, as the loader keeps them.
struct CheckedRecords {
    // The four lists run in parallel, index i being the same record in each. The records point
    // into the buffers of m_Bytes and m_Positions, so those must stay unchanged after Read.
    std::vector<AI_st_CodeRecord> m_Records;
    std::vector<u32> m_Headers;
    std::vector<std::vector<u8>> m_Bytes;
    std::vector<std::vector<u16>> m_Positions;
    u32 m_ulModels = 0;
    u64 m_ullBytes = 0;

    bool Read(const KovaTools::Bytes& big, std::string* error)
    {
        std::vector<std::pair<std::uint32_t, KovaTools::Bytes>> entries;
        if (!KovaTools::ReadBigEntries(big, KovaTools::kTypeAiModel, &entries, error))
            return false;
        for (const auto& e : entries) {
            KovaTools::AiReadModel m;
            if (!KovaTools::ReadAiModelEntry(e.first, e.second, &m, error))
                return false;
            ++m_ulModels;
            for (const auto* list : {&m.states, &m.functions})
                for (const KovaTools::AiReadRecord& r : *list) {
                    if (!r.present)
                        continue;
                    std::vector<u8> bytes(r.words.size() * 4);
                    std::memcpy(bytes.data(), r.words.data(), bytes.size());
                    std::vector<u16> positions;
                    for (const auto& ref : r.references)
                        positions.push_back(u16(ref.first));
                    m_Bytes.push_back(std::move(bytes));
                    m_Positions.push_back(std::move(positions));
                    m_Headers.push_back(list == &m.states ? AI_C_ulStateHeader : AI_C_ulFunctionHeader);
                    // Taken from r.words because bytes has been moved from by now.
                    m_ullBytes += r.words.size() * 4;
                }
        }
        m_Records.resize(m_Bytes.size());
        for (size_t i = 0; i < m_Bytes.size(); ++i) {
            AI_st_CodeRecord& r = m_Records[i];
            r = {};
            r.m_pBytes = m_Bytes[i].data();
            r.m_ulSize = u32(m_Bytes[i].size());
            r.m_puwPositions = m_Positions[i].data();
            r.m_uwReferenceCount = u16(m_Positions[i].size());
        }
        return true;
    }
};

// What proving a set of models' records costs at their load: every record
// checked once per pass. The busy world's models come from its writer; the
// sample's from the big file kova_sample_data --ai-models writes, named by
// KOVA_SAMPLE_AI_MODELS (the build's aimodules/sample_models.big).
void CheckModels(benchmark::State& state, const KovaTools::Bytes& big)
{
    CheckedRecords set;
    std::string error;
    if (!set.Read(big, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        for (size_t i = 0; i < set.m_Records.size(); ++i) {
            // Null means the record passed; otherwise the text is the reason and ends the
            // benchmark.
            const char* szWhy = AI_fn_szCheckCode(&set.m_Records[i], set.m_Headers[i]);
            if (szWhy) {
                state.SkipWithError(szWhy);
                return;
            }
        }
    // Done after the last pass, so that the frees stay out of the timed loop.
    for (AI_st_CodeRecord& r : set.m_Records)
        ENG_fn_vAlignedFree16(r.m_pulStatements);
    state.counters["models"] = set.m_ulModels;
    state.counters["records"] = double(set.m_Records.size());
    state.counters["code_bytes"] = double(set.m_ullBytes);
    state.counters["bytes_per_s"] =
        benchmark::Counter(double(set.m_ullBytes) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CodeCheckBusyWorldModels(benchmark::State& state)
{
    KovaTools::BigFileWriter w;
    KovaTools::AddBusyWorldModels(&w);
    CheckModels(state, w.Build());
}
BENCHMARK(BM_CodeCheckBusyWorldModels);

void BM_CodeCheckSampleModels(benchmark::State& state)
{
    const char* szPath = std::getenv("KOVA_SAMPLE_AI_MODELS");
    std::ifstream in(szPath ? szPath : "", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const KovaTools::Bytes big((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (big.empty()) {
        state.SkipWithError("KOVA_SAMPLE_AI_MODELS names no readable big file");
        return;
    }
    CheckModels(state, big);
}
BENCHMARK(BM_CodeCheckSampleModels);

}  // namespace
