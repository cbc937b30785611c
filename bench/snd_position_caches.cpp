// Refreshing 1,000 position caches of one object type through the game's
// position and velocity callbacks (each frame: every cache invalidated, then
// every stale one read once) against a plain loop calling the same callbacks
// into two arrays.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_listeners.h"

#include "side_by_side.h"

#include <vector>

namespace {

constexpr u32 kCaches = 1000;

void Position(u32 ulObject, _SND_tdstVectorFloat* pOut)
{
    *pOut = {static_cast<f32>(ulObject), 1.0f, 2.0f};
}
void Velocity(u32 ulObject, _SND_tdstVectorFloat* pOut)
{
    *pOut = {0.0f, static_cast<f32>(ulObject), 0.0f};
}

void BM_PositionCacheRefresh(benchmark::State& state)
{
    Init();
    _SND_tdstObjectTypeCallbacks stCallbacks = {};
    stCallbacks.m_pfnPosition = &Position;
    stCallbacks.m_pfnVelocity = &Velocity;
    const SND_tdhObjectType hType = SND_fn_hAddSoundObjectType(&stCallbacks, nullptr);
    std::vector<SND_cl_PositionCache*> caches;
    for (u32 i = 0; i < kCaches; ++i)
        caches.push_back(SND_fn_pGetPositionCache(hType, i, true));
    SND_cl_CacheRegistry* pAlive = SND_fn_pGetCacheRegistry();
    const _SND_tdstObjectTypeCallbacks* pCallbacks = SND_fn_pGetObjectTypeCallbacks(hType);
    std::vector<_SND_tdstVectorFloat> positions(kCaches), velocities(kCaches);
    kova_bench::RunSideBySide(
        state,
        [&] {
            pAlive->InvalidateAll();
            pAlive->RefreshStale();
            benchmark::ClobberMemory();
        },
        [&] {
            for (u32 i = 0; i < kCaches; ++i) {
                pCallbacks->m_pfnPosition(i, &positions[i]);
                pCallbacks->m_pfnVelocity(i, &velocities[i]);
            }
            benchmark::ClobberMemory();
        },
        1.0 / 60.0);
    for (SND_cl_PositionCache* pCache : caches)
        SND_fn_vReleasePositionCache(pCache);
    SND_fn_vFreeObjectTypes();
    SND_fn_vFreeListenerRegistries();
    Uninit();
}

BENCHMARK(BM_PositionCacheRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
