// Choosing the lights of 1,000 effect draws with 12 candidate lights each
// (more than the eight slots, so every selection filters and sorts):
// the renderer's object lighting, against a plain std::partial_sort of the
// same candidates by squared camera-space distance, in the same run.
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_object_lighting.h"
#include "bench/side_by_side.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Builds one fixed-seed scene of lights and times two ways of picking lights for each visual from
// its own slice of a flat candidate array. Scene publishes its light rows through the global
// renderer state rather than as an argument of the engine call, so it must outlive both loops.
// Both loops feed a checksum that keeps their results in use.
constexpr u32 kVisuals = 1000;
constexpr u32 kCandidates = 12;
constexpr u32 kLights = 256;

// Candidates are raw pointers into astLights, so that vector is sized once and must not grow
// afterwards.
struct Scene {
    std::unique_ptr<REN_st_RendererState> pState = std::make_unique<REN_st_RendererState>();
    std::vector<LGT_st_LightFrameData> astRows = std::vector<LGT_st_LightFrameData>(kLights);
    std::vector<LGT_st_Light> astLights = std::vector<LGT_st_Light>(kLights);
    // Per visual its candidate lights, drawn from the scene's lights.
    std::vector<LGT_st_Light*> apCandidates = std::vector<LGT_st_Light*>(kVisuals * kCandidates);

    Scene()
    {
        std::mt19937 rng(12);
        std::uniform_real_distribution<f32> position(-50.0f, 50.0f);
        std::uniform_int_distribution<u32> pick(0, kLights - 1);
        for (u32 i = 0; i < kLights; ++i) {
            astRows[i].m_stPosition = {position(rng), position(rng), position(rng)};
            // The kind alternates between 1 and 2: light 5 gets 1 + 5 % 2 = 2.
            astLights[i].m_ucKind = static_cast<u8>(1 + i % 2);
            astLights[i].m_ucGroup = 1;
            astLights[i].m_uwFrameRow = static_cast<u16>(i);
        }
        // Lights are drawn with replacement, so one visual can hold the same light twice.
        for (LGT_st_Light*& p : apCandidates)
            p = &astLights[pick(rng)];
        pState->m_pstLightRows = astRows.data();
        pState->m_uwLightRowCount = static_cast<u16>(kLights);
        REN_g_pstRendererState = pState.get();
    }
    // The destructor body runs before the members are destroyed, so the global is cleared while
    // its target still exists.
    ~Scene() { REN_g_pstRendererState = nullptr; }
    f32 DistanceSq(const LGT_st_Light* p) const
    {
        // Positions are relative to the camera, so the squared length orders lights by distance
        // without a square root.
        const MTH_st_Vector3& v = astRows[p->m_uwFrameRow].m_stPosition;
        return v.x * v.x + v.y * v.y + v.z * v.z;
    }
};

void BM_ObjectLightingAgainstPartialSort(benchmark::State& state)
{
    Scene stScene;
    u32 ulChecksum = 0;
    LGT_st_Light* apSorted[kCandidates];
    kova_bench::RunSideBySide(
        state,
        [&] {
            for (u32 v = 0; v < kVisuals; ++v) {
                REN_st_LightingKey stKey{};
                REN_fn_vPrepareObjectLighting(&stKey, &stScene.apCandidates[v * kCandidates], kCandidates, 0, 0, 0,
                                              0xFFFF);
                ulChecksum += stKey.m_ucLightCount;
            }
            benchmark::DoNotOptimize(ulChecksum);
        },
        [&] {
            for (u32 v = 0; v < kVisuals; ++v) {
                // Sorting happens in a copy, because partial_sort reorders its range and the
                // shared table must stay the same for later passes. Visual 2 copies entries 24 to
                // 35.
                std::copy_n(&stScene.apCandidates[v * kCandidates], kCandidates, apSorted);
                std::partial_sort(apSorted, apSorted + REN_C_ulObjectLightsMax, apSorted + kCandidates,
                                  [&](const LGT_st_Light* a, const LGT_st_Light* b) {
                                      return stScene.DistanceSq(a) < stScene.DistanceSq(b);
                                  });
                ulChecksum += apSorted[0]->m_ucKind;
            }
            benchmark::DoNotOptimize(ulChecksum);
        },
        1.0 / 60.0);
}
BENCHMARK(BM_ObjectLightingAgainstPartialSort)->Unit(benchmark::kMicrosecond);

}  // namespace
