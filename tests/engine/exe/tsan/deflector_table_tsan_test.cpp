// The deflector table under the engine's own frame graph on eight
// processors: "Dust FX" rebuilds and reads the table while "Real time loading
// after AI" steps the loader, whose walk of every streamed object with a
// deflector record reads it into a scratch deflector and frees it. The two
// tasks have no order between them at that width, so whatever the free does
// to the table must not race the rebuild.
#include "engine/effects/par_frame_tasks.h"
#include "engine/effects/par_particle.h"
#include "trov/core/trov_memory.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "tests/engine/exe/frame_probe.h"
#include "tests/engine/world/objects_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace kova_test {
namespace {

WOR_st_World* s_pWorld = nullptr;
s32 s_lDust = -1;
s32 s_lLoading = -1;
volatile f32 s_fSink = 0.0f;
std::atomic<u32> s_ulScratchFrees{0};

void Bodies(u32 ulTask)
{
    if (static_cast<s32>(ulTask) == s_lDust) {
        ENV_fn_vUpdateDeflectorTable(s_pWorld, 0.016f);
        // The particles' read of the table, as the force sum does.
        for (u32 i = 0; i < PAR_g_ulDeflectorCount && i < PAR_C_ulMaxDeflectors; ++i)
            if (const GAO_st_Deflector* d = PAR_g_apstDeflectors[i])
                s_fSink = s_fSink + d->m_stFields.m_fStrength;
    } else if (static_cast<s32>(ulTask) == s_lLoading) {
        // The loader's walk over a streamed object's deflector record.
        for (u32 i = 0; i < 4; ++i) {
            auto* pScratch = static_cast<GAO_st_Deflector*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Deflector)));
            ASSERT_NE(pScratch, nullptr);
            GAO_fn_vInitDeflector(pScratch);
            GAO_fn_vFreeDeflector(pScratch);
            s_ulScratchFrees.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

class DeflectorTableTsan : public WorldObjectsTest {
protected:
    void RunFrames(u32 ulProcessors)
    {
        s_lDust = frame_probe::IndexOfName("Dust FX");
        s_lLoading = frame_probe::IndexOfName("Real time loading after AI");
        ASSERT_GE(s_lDust, 0);
        ASSERT_GE(s_lLoading, 0);
        for (u32 i = 0; i < 8; ++i) {
            GAO_st_GameObject* p = New(GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulDeflector);
            ASSERT_NE(p, nullptr);
            WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
        }
        GAO_fn_vUpdateGameObjectTable(m_pWorld);
        GAO_fn_pFillCategorySlice(GAO_C_eCategoryDeflector, m_pWorld);
        s_pWorld = m_pWorld;
        s_ulScratchFrees = 0;
        frame_probe::g_pfnProbe.store(&Bodies);
        {
            ENG_cl_TaskManager oManager(ulProcessors, nullptr);
            ASSERT_TRUE(ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, ENG_C_ulFrameTaskCount,
                                                frame_probe::kBodies.data()));
            ENG_fn_vStartWorkerThreads(&oManager);
            for (u32 f = 0; f < 300; ++f)
                ENG_fn_lRunFrame(&oManager, 0);
        }
        frame_probe::g_pfnProbe.store(nullptr);
        std::printf("%u processors: %u scratch deflectors freed beside the table's rebuild\n", ulProcessors,
                    s_ulScratchFrees.load());
        EXPECT_GT(s_ulScratchFrees.load(), 0u);
        EXPECT_EQ(PAR_g_ulDeflectorCount, 8u);
        PAR_g_ulDeflectorCount = 0;
        s_pWorld = nullptr;
    }
};

// Eight processors: the two tasks stand in different columns with no order.
TEST_F(DeflectorTableTsan, OnEightProcessorsTheLoadersScratchFreesDoNotRaceTheDustRebuild)
{
    RunFrames(8);
}

// Two processors: the column order puts the loading task after "Dust FX".
TEST_F(DeflectorTableTsan, OnTwoProcessorsTheLoadingTaskFollowsTheDustRebuild)
{
    RunFrames(2);
}

}  // namespace
}  // namespace kova_test
