// What a pointer answer costs the scripts' notes of freed things
// (engine/ai/ai_script_names.h): a hand-out of a live thing where nothing
// was freed at all, and where 1,000 other addresses carry a note (the note
// table's lock and one look-up); a check of a live thing among the same
// notes; and a free's note. Items are calls. Answers of any type the notes
// keep nothing of (objects, texts, blocks) do not reach them.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/ai/ai_script_names.h"

namespace {

alignas(16) u8 g_aucLive[64];

bool Lives(const void*, u32)
{
    return true;
}

void BM_HandOutWithoutNotes(benchmark::State& state)
{
    for (auto _ : state) {
        AI_fn_vGivenToScripts(g_aucLive, AI_C_ucGivenAny);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
// Runs first: no note exists yet in the program.
BENCHMARK(BM_HandOutWithoutNotes);

std::vector<u8>& Freed()
{
    // 1,000 addresses, each noted once; never freed, so never reused.
    static std::vector<u8> s_o = [] {
        std::vector<u8> o(16 * 1000);
        for (u32 i = 0; i < 1000; ++i)
            AI_fn_vScriptNamedThingFreed(&o[16 * i]);
        return o;
    }();
    return s_o;
}

void BM_HandOutAmongNotes(benchmark::State& state)
{
    Freed();
    for (auto _ : state) {
        AI_fn_vGivenToScripts(g_aucLive, AI_C_ucGivenAny);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandOutAmongNotes);

void BM_CheckAmongNotes(benchmark::State& state)
{
    Freed();
    for (auto _ : state)
        benchmark::DoNotOptimize(AI_fn_bScriptNameHolds(g_aucLive + 16, &Lives));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckAmongNotes);

void BM_FreeNoted(benchmark::State& state)
{
    Freed();
    u32 i = 0;
    for (auto _ : state) {
        AI_fn_vScriptNamedThingFreed(&Freed()[16 * (i++ % 1000)]);  // noted already: the look-up and the lock
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreeNoted);

}  // namespace
