// Game objects: create 4,096 objects, give each an identity (which allocates
// its component blocks), and release them all (which frees the blocks and
// returns the slots). Items are objects.
#include <benchmark/benchmark.h>

#include <array>

#include "engine/exe/eng_module_calls.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"

namespace {

void CreateChangeRelease(benchmark::State& state)
{
    // The component blocks come from their modules, as in the engine.
    ENG_fn_vConnectModules();
    GAO_fn_vInitStore();
    const u32 ulFlags = static_cast<u32>(state.range(0));
    std::array<GAO_st_GameObject*, GAO_C_ulMaxObjects> objects{};
    for (auto _ : state) {
        for (GAO_st_GameObject*& o : objects) {
            o = GAO_fn_pstNewGameObject();
            GAO_fn_lChangeIdentityFlags(o, ulFlags);
        }
        for (GAO_st_GameObject* o : objects)
            GAO_fn_lRelease(o, 0);
        benchmark::DoNotOptimize(objects.data());
    }
    state.SetItemsProcessed(state.iterations() * GAO_C_ulMaxObjects);
    GAO_fn_vFreeStore();
    GAO_fn_vFreeExtendedPool();
}

}  // namespace

// Placement only; a matrix with local bounds; a lit visual with AI (an
// extended block and an overlap list); a navigating light with sound.
BENCHMARK(CreateChangeRelease)
    ->Arg(0x1)
    ->Arg(0x20000203)
    ->Arg(0x8008 | 0x1000 | 0x3)
    ->Arg(0x40000 | 0x4000 | 0x800000 | 0x3);
