// The interpreter's benchmark bodies (ai_bench_program.h) run through the AI
// module the translator built from them, side by side with the node
// interpreter running the same model: "ratio" is the interpreter's time over
// the module's. BM_AiTextCompares* run the loop of 10,000 text compares.
#include "bench/ai_bench_track.h"
#include "bench/side_by_side.h"
#include "engine/ai/ai_checked_functions.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_services.h"
#include "engine/ai/ai_text_read.h"
#include "trov/core/trov_cell.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Setup : AiBenchTrack {
    AI_cl_Behaviour* m_pBehaviour = nullptr;

    Setup(const KovaTools::AiModel& model, u32 ulKey) : AiBenchTrack(model)
    {
        // The module built from the same model, booted as the engine boots
        // it (the engine's own boot needs the model loaded under its key).
        void* h = ::dlopen(KOVA_AI_BENCH_MODULE, RTLD_NOW | RTLD_LOCAL);
        auto boot = h ? reinterpret_cast<AI_tdpfnBootDLL>(::dlsym(h, AI_C_szBootEntry)) : nullptr;
        if (!boot) {
            std::fprintf(stderr, "bench_ai_module: no module at %s\n", KOVA_AI_BENCH_MODULE);
            std::abort();
        }
        AI_st_BootBlock block{};
        // The table the engine hands a module: the checking entries.
        block.m_ulFunctionTable = Trov::PointerToCell(AI_fn_ppfnBuildCheckingTable(m_pContext));
        block.m_ulConditionTable = Trov::PointerToCell(m_pContext->m_apfnConditions);
        block.m_ulServices = Trov::PointerToCell(AI_fn_poGetEngineServices());
        block.m_ulInterrupted = Trov::PointerToCell(&m_pContext->m_ucInterrupted);
        block.m_ulVersion = AI_C_ulInterfaceVersion;
        block.m_ulRevision = AI_C_ulInterfaceRevision;
        block.m_ulLevel = AI_C_ulInterfaceLevel;
        AI_cl_ModuleInterface* poInterface = boot(&block);
        // The engine reads the module's texts only inside the area it names.
        if (auto area = reinterpret_cast<AI_tdpfnTextArea>(::dlsym(h, AI_C_szTextAreaEntry))) {
            u32 ulFirst = 0, ulBytes = 0;
            area(&ulFirst, &ulBytes);
            AI_fn_bSetModuleTexts(Trov::CellToPointer(ulFirst), ulBytes);
        }
        m_pBehaviour = poInterface ? poInterface->GetBehaviour(ulKey) : nullptr;
        if (!m_pBehaviour)
            std::abort();
        m_pBehaviour->Bind(nullptr, m_pModel);
    }
    void Run(bool bCompiled)
    {
        AI_g_ucCompiledMode = bCompiled ? 1 : 0;
        m_pModel->m_pBehaviour = bCompiled ? m_pBehaviour : nullptr;
        AiBenchTrack::Run();
    }
};

Setup& Get()
{
    static Setup s(AiBenchModel(), kAiBenchModelKey);
    return s;
}

Setup& GetCompares()
{
    static Setup s(AiBenchCompareModel(), kAiBenchCompareKey);
    return s;
}

// One run of the compare loop; a mode that compares wrongly ends the bench.
void RunCompares(bool bCompiled)
{
    AiBenchTrack::Counted() = 0;
    GetCompares().Run(bCompiled);
    if (AiBenchTrack::Counted() != u32(kAiBenchCompares)) {
        std::fprintf(stderr, "bench_ai_module: %u of %d compares equal (%s)\n", AiBenchTrack::Counted(),
                     kAiBenchCompares, bCompiled ? "module" : "interpreter");
        std::abort();
    }
}

void BM_AiModule(benchmark::State& state)
{
    Setup& s = Get();
    for (auto _ : state)
        s.Run(true);
    AI_g_ucCompiledMode = 0;
}
BENCHMARK(BM_AiModule);

void BM_AiModuleInterpreted(benchmark::State& state)
{
    Setup& s = Get();
    for (auto _ : state)
        s.Run(false);
}
BENCHMARK(BM_AiModuleInterpreted);

// Both in one run, alternating which goes first: "engine" is the module,
// "plain" the interpreter, so the ratio is how many times faster the module
// runs the same body.
void BM_AiModuleSideBySide(benchmark::State& state)
{
    Setup& s = Get();
    kova_bench::RunSideBySide(state, [&] { s.Run(true); }, [&] { s.Run(false); }, 1.0 / 60.0);
    AI_g_ucCompiledMode = 0;
}
BENCHMARK(BM_AiModuleSideBySide);

void BM_AiTextCompares(benchmark::State& state)
{
    for (auto _ : state)
        RunCompares(true);
    AI_g_ucCompiledMode = 0;
}
BENCHMARK(BM_AiTextCompares);

void BM_AiTextComparesInterpreted(benchmark::State& state)
{
    for (auto _ : state)
        RunCompares(false);
}
BENCHMARK(BM_AiTextComparesInterpreted);

void BM_AiTextComparesSideBySide(benchmark::State& state)
{
    kova_bench::RunSideBySide(state, [] { RunCompares(true); }, [] { RunCompares(false); }, 1.0 / 60.0);
    AI_g_ucCompiledMode = 0;
}
BENCHMARK(BM_AiTextComparesSideBySide);

}  // namespace
