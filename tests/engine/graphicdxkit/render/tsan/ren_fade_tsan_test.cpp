// Scripts start the fade and change its colour, blur and contrast on the AI
// task while Draw takes and advances it, with no order between them: the
// setters touch only the pending copy, under its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/render/ren_render.h"

namespace {

TEST(REN_FadeTsan, ScriptSettersAndFiveHundredUpdatesOnTwoThreads)
{
    REN_fn_pstInitFade();
    ENG_fn_pdGetClock()->m_fRealFrameTime = 0.01f;
    std::atomic<bool> bDone{false};
    std::atomic<u32> ulRounds{0};
    std::thread oScripts([&] {
        for (u32 i = 0; !bDone; ++i) {
            REN_fn_vSetColourFade(i & 1, 0x00FF0000u | i, 0.02f, 0.05f, 0.02f);
            REN_fn_vSetFadeBlur(0.5f, 0.5f, 0.0f, 1.0f);
            REN_fn_vSetFadeContrast(1.0f, 0.01f);
            REN_fn_bStartFade(i & 2 ? 1 : 0, 1, 0);
            (void)REN_fn_bIsFadeActive();
            ++ulRounds;
        }
    });
    // The updates overlap the setters only once the script thread runs: a
    // slow thread start (as under the sanitizer) would leave them nothing.
    while (ulRounds == 0)
        std::this_thread::yield();
    u32 ulActiveFrames = 0;
    for (u32 i = 0; i < 500; ++i) {
        REN_fn_vUpdateFade();
        ulActiveFrames += REN_g_stFade.m_bActive;
    }
    bDone = true;
    oScripts.join();
    EXPECT_GT(ulActiveFrames, 0u);
    REN_fn_bStartFade(0, 0, 0);
    REN_fn_vTakePendingFade();
    REN_fn_vReleaseFadeObjects(&REN_g_stFade);
}

}  // namespace
