// A generator whose default material cannot be chosen, asked for by several
// drawing threads at once, round after round of option changes: the verdict
// is made by one of them per change and the author's lines are written only
// then, never while another thread holds or frees them.
#include "engine/effects/par_default_materials.h"
#include "engine/effects/par_generator.h"
#include "engine/effects/par_particles.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 20;
constexpr int kAsks = 200;

TEST(PAR_DefaultMaterialsTsan, AFailingGeneratorAskedFromSeveralThreadsIsValidatedOncePerChange)
{
    auto* g = ENG_fn_pNewZeroed16<PAR_st_Generator>();
    ASSERT_NE(g, nullptr);
    PAR_fn_vInitGenerator(g);
    // Default-material mode with light but without 'Use light when fading'.
    g->m_ulRenderFlags = PAR_C_ulRenderDefaultMaterial | PAR_C_ulRenderColorTexture;
    g->m_ulFlags = PAR_C_ulLightEnabled | PAR_C_ulFading;

    std::atomic<int> nDrawable{0};
    for (int r = 0; r < kRounds; ++r) {
        // Between rounds only: the option is applied on the main thread.
        PAR_fn_vAddParticleSettingsChanges(1);
        std::atomic<int> nReady{0};
        std::vector<std::thread> vThreads;
        for (int t = 0; t < kThreads; ++t)
            vThreads.emplace_back([&, t] {
                nReady.fetch_add(1);
                while (nReady.load() < kThreads) {
                }
                for (int i = 0; i < kAsks; ++i) {
                    const bool bFound = (i + t) % 2 ? PAR_fn_pstGetDefaultMaterial(g) != nullptr
                                                    : PAR_fn_cGetDrawState(g) == 1;
                    nDrawable.fetch_add(bFound ? 1 : 0);
                }
            });
        for (std::thread& o : vThreads)
            o.join();
        EXPECT_EQ(g->m_lDefaultMaterial, -1);
        EXPECT_EQ(g->m_bVerdictKept, 1);
    }
    EXPECT_EQ(nDrawable.load(), 0);
    ASSERT_NE(g->m_aszMessages[0], nullptr);
    EXPECT_STREQ(g->m_aszMessages[0], "WHY: You enabled light, but disabled 'Use light when fading'");
    PAR_fn_vClearGenerator(g);
    ENG_fn_vAlignedFree16(g);
}

}  // namespace
