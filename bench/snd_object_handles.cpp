// Copying and releasing 1,000,000 sound object handles (each copy and each
// release taking the re-entrant sound lock) against the same 24/8 counter
// updates in a plain array loop: once from a thread that holds no lock, and
// once inside the sound lock, where the sound engine's frame update and the
// engine's sound glue copy their handles (each enter then only counts).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"

#include "side_by_side.h"

#include <vector>

namespace {

constexpr u32 kHandles = 1000000;
constexpr u32 kIds = 64;

void HandleCopies(benchmark::State& state, bool bInsideTheLock)
{
    Init();
    std::vector<SNDObjectHandle> handles;
    for (u32 i = 0; i < kIds; ++i)
        handles.push_back(SND_fn_hGetAtomicObjectHandle(0x20000001 + i));
    std::vector<u32> counters(kIds + 1, 0);
    for (u32 i = 0; i < kIds; ++i)
        counters[i + 1] = 1;
    using Loading = VuskLoadingManager<24, 8, 32, AuthoritativeLoadingPolicy>;
    if (bInsideTheLock)
        SND_fn_vEnterCriticalSectionThreadSnd_();
    kova_bench::RunSideBySide(
        state,
        [&] {
            for (u32 i = 0; i < kHandles; ++i) {
                SNDObjectHandle copy(handles[i % kIds]);
                benchmark::DoNotOptimize(copy);
            }
        },
        [&] {
            for (u32 i = 0; i < kHandles; ++i) {
                u32& rCounters = counters[i % kIds + 1];
                rCounters = Loading::WithRefCount(rCounters, Loading::RefCount(rCounters) + 1);
                benchmark::DoNotOptimize(rCounters);
                rCounters = Loading::WithRefCount(rCounters, Loading::RefCount(rCounters) - 1);
                benchmark::ClobberMemory();
            }
        },
        1.0 / 60.0);
    if (bInsideTheLock)
        SND_fn_vQuitCriticalSectionThreadSnd();
    handles.clear();
    SND_fn_vDestroyObjectManager();
    Uninit();
}

void BM_HandleCopies(benchmark::State& state)
{
    HandleCopies(state, false);
}

void BM_HandleCopiesInsideTheSoundLock(benchmark::State& state)
{
    HandleCopies(state, true);
}

BENCHMARK(BM_HandleCopies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleCopiesInsideTheSoundLock)->Unit(benchmark::kMillisecond);

}  // namespace
