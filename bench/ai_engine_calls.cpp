// Engine functions called as AI code calls them (cells pushed, the call
// node's path through the table, the result pushed and taken) against the
// same functions called directly from C++: the integer random (id 170) and
// a vector result (id 178, the cross product). Items are calls; the ratio
// is direct time over table time. The module-table pair calls the same two
// ids as translated code does: straight through a slot, six cells and the
// result storage, no node; there "engine" is the checking entry an AI module
// is handed and "plain" the function's own slot, which modules called
// unchecked before.
#include <benchmark/benchmark.h>

#include <bit>

#include "bench/side_by_side.h"
#include "engine/ai/ai_checked_functions.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_function_table.h"
#include "engine/ai/functions/ai_function_list.h"
#include "engine/ai/functions/ai_maths_functions.h"
#include "tools/lib/ai_writer.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr int kCalls = 1000;

struct Setup {
    AI_st_Context* m_pContext = nullptr;
    MTH_st_Vector3* m_pVectors = nullptr;  // a, b: below 4 GB, as cells need
    const AI_tdpfnEngineFunction* m_ppfnModule = nullptr;
    Setup()
    {
        u32 n = 0;
        const AI_st_EngineFunctionPair* p = AI_fn_pstGetEngineFunctionList(&n);
        AI_fn_vRegisterEngineFunctions(p, n);
        m_pContext = AI_fn_pstCreateContext();
        AI_fn_vBuildFunctionTable(m_pContext);
        m_pVectors = static_cast<MTH_st_Vector3*>(ENG_fn_pAlignedAlloc16(2 * sizeof(MTH_st_Vector3)));
        m_pVectors[0] = {1.0f, 2.0f, 3.0f};
        m_pVectors[1] = {-4.0f, 0.5f, 2.0f};
        m_ppfnModule = AI_fn_ppfnBuildCheckingTable(m_pContext);
    }
};

Setup& Get()
{
    static Setup s;
    return s;
}

// Byte 0 and operand of the call node AI code holds.
struct Node {
    u8 m_ucByte0;
    u16 m_uwOperand;
};
Node CallNode(u16 uwId, u8 ucCells, u8 ucKind)
{
    KovaTools::NodeWriter w;
    w.Call(uwId, ucCells, ucKind);
    return Node{u8(w.Words()[0] & 0xFF), u16(w.Words()[0] >> 16)};
}

void BM_RandomThroughTheTable(benchmark::State& state)
{
    Setup& s = Get();
    AI_st_Context* c = s.m_pContext;
    const Node node = CallNode(170, 2, AI_C_ucKindWord);
    u32 ulSink = 0;
    const auto table = [&] {
        for (int i = 0; i < kCalls; ++i) {
            const u32 aulCells[2] = {0, 1000};
            AI_fn_bPushCells(c, aulCells, 2);
            AI_fn_vCallEngineFunction(c, node.m_ucByte0, node.m_uwOperand);
            ulSink += AI_fn_ulPopCell(c);
        }
    };
    const auto direct = [&] {
        for (int i = 0; i < kCalls; ++i)
            ulSink += u32(AI_fn_lMathRandomInt(0, 1000));
    };
    kova_bench::RunSideBySide(state, table, direct, 1.0 / 60.0);
    benchmark::DoNotOptimize(ulSink);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_RandomThroughTheTable);

void BM_VectorThroughTheTable(benchmark::State& state)
{
    Setup& s = Get();
    AI_st_Context* c = s.m_pContext;
    const Node node = CallNode(178, 2, AI_C_ucKindVector);
    const u32 aulCells[2] = {Trov::PointerToCell(&s.m_pVectors[0]), Trov::PointerToCell(&s.m_pVectors[1])};
    f32 fSink = 0.0f;
    const auto table = [&] {
        for (int i = 0; i < kCalls; ++i) {
            AI_fn_bPushCells(c, aulCells, 2);
            AI_fn_vCallEngineFunction(c, node.m_ucByte0, node.m_uwOperand);
            const u32* p = AI_fn_pPopBlock(c, 12);
            fSink += std::bit_cast<f32>(p[0]);
        }
    };
    const auto direct = [&] {
        for (int i = 0; i < kCalls; ++i) {
            MTH_st_Vector3 r;
            AI_fn_vMathCross(&r, &s.m_pVectors[0], &s.m_pVectors[1]);
            benchmark::DoNotOptimize(r);
            fSink += r.x;
        }
    };
    kova_bench::RunSideBySide(state, table, direct, 1.0 / 60.0);
    benchmark::DoNotOptimize(fSink);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_VectorThroughTheTable);

// Calls the slot as a translated call node does, kCalls times.
[[gnu::noinline]] u32 ModuleCalls(AI_tdpfnEngineFunction pfn, const u32* pulCells)
{
    u32 ulSink = 0;
    for (int i = 0; i < kCalls; ++i) {
        alignas(16) u32 o[16] = {};
        const u32 a[6] = {pulCells[0], pulCells[1], 0u, 0u, 0u, 0u};
        ulSink += pfn(o, a) + o[0];
    }
    return ulSink;
}

void ThroughTheModuleTable(benchmark::State& state, u16 uwId, const u32* pulCells)
{
    Setup& s = Get();
    const AI_tdpfnEngineFunction pfnChecked = s.m_ppfnModule[uwId];
    const AI_tdpfnEngineFunction pfnOwn = s.m_pContext->m_stFunctions.m_apfnSlots[uwId];
    u32 ulSink = 0;
    kova_bench::RunSideBySide(state, [&] { ulSink += ModuleCalls(pfnChecked, pulCells); },
                              [&] { ulSink += ModuleCalls(pfnOwn, pulCells); }, 1.0 / 60.0);
    benchmark::DoNotOptimize(ulSink);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_RandomThroughTheModuleTable(benchmark::State& state)
{
    const u32 aulCells[2] = {0, 1000};
    ThroughTheModuleTable(state, 170, aulCells);
}
BENCHMARK(BM_RandomThroughTheModuleTable);

void BM_VectorThroughTheModuleTable(benchmark::State& state)
{
    Setup& s = Get();
    const u32 aulCells[2] = {Trov::PointerToCell(&s.m_pVectors[0]), Trov::PointerToCell(&s.m_pVectors[1])};
    ThroughTheModuleTable(state, 178, aulCells);
}
BENCHMARK(BM_VectorThroughTheModuleTable);

}  // namespace
