// Scripts take references of materials and textures on the AI task while the
// Draw task lets its own go, down to the last one and the free: every count
// change, and the last release with its free, is one step.
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/wor_world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The AI task queues sprites of a material its owner holds while Draw applies
// the queue and clears the list; a second material's only reference is
// Draw's, let go while the AI task asks to hold it: a hold either comes
// first (and keeps it) or finds it gone.
TEST(REN_MaterialReferences, TakesOnTheAiTaskAgainstReleasesOnDraw)
{
    WOR_st_World* pWorld = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pWorld, nullptr);
    MAT_st_Material* pShared = MAT_fn_pstCreateMaterial(0);
    ASSERT_NE(pShared, nullptr);
    pShared->m_uwRefCount = 1;
    constexpr u32 kRounds = 200;
    std::vector<MAT_st_Material*> apDrawOwned(kRounds);
    for (MAT_st_Material*& p : apDrawOwned) {
        p = MAT_fn_pstCreateMaterial(0);
        ASSERT_NE(p, nullptr);
        p->m_uwRefCount = 1;  // Draw's reference: a count of 0 is no holder
    }
    std::atomic<u32> ulHeldBeforeFree{0};
    std::atomic<bool> bDone{false};
    std::thread oScript([&] {
        for (u32 i = 0; i < 4000; ++i) {
            REN_fn_bAddScreenSpriteCommand(0.0f, 0.0f, 1.0f, 1.0f, pShared, 0);
            if (MAT_fn_bHoldIfLive(apDrawOwned[i % kRounds])) {
                ++ulHeldBeforeFree;
                MAT_fn_lReleaseMaterial(apDrawOwned[i % kRounds]);
            }
        }
        bDone = true;
    });
    u32 ulFreed = 0;
    while (!bDone || ulFreed < kRounds) {
        REN_fn_vApplyQueuedDisplayEdits(pWorld);
        REN_fn_vClearDisplayCommands(pWorld);
        if (ulFreed < kRounds)
            MAT_fn_lReleaseMaterial(apDrawOwned[ulFreed++]);
    }
    oScript.join();
    REN_fn_vApplyQueuedDisplayEdits(pWorld);
    REN_fn_vClearDisplayCommands(pWorld);
    ASSERT_TRUE(MAT_fn_bIsLiveMaterial(pShared)) << "freed while its owner held it";
    EXPECT_EQ(MAT_fn_uwMaterialReferences(pShared), 1);
    for (MAT_st_Material* p : apDrawOwned)
        EXPECT_FALSE(MAT_fn_bIsLiveMaterial(p));
    MAT_fn_lReleaseMaterial(pShared);
    WOR_fn_vDestroyWorld(pWorld);
}

// A script sets a viewport's overlay image again and again, each texture
// its own until the slot holds it, while Draw reads the slot with a
// reference of its own: the texture the slot let go lives until Draw's
// reference goes.
TEST(REN_MaterialReferences, OverlayImagesSetOnTheAiTaskWhileDrawReadsThem)
{
    REN_st_Viewport* pViewport = REN_fn_pstCreateViewport();
    ASSERT_NE(pViewport, nullptr);
    std::atomic<bool> bDone{false};
    std::thread oScript([&] {
        for (u32 i = 0; i < 2000; ++i) {
            TEX_st_Texture* pTexture = TEX_fn_pstCreateEmptyTexture();
            ASSERT_NE(pTexture, nullptr);
            pTexture->m_uwRefCount = 1;
            REN_fn_bSetOverlayImage(pViewport, i % 3, pTexture, 1.0f);
            TEX_fn_vReleaseTexture(pTexture);  // the script's own reference
        }
        bDone = true;
    });
    u32 ulRead = 0, ulWhole = 0;
    while (!bDone)
        for (u32 i = 0; i < 3; ++i) {
            const REN_st_OverlayImage st = REN_fn_stHoldOverlayImage(pViewport, i);
            if (auto* p = static_cast<TEX_st_Texture*>(st.m_pImage)) {
                // Draw reads the texture it holds; the script made each empty.
                ++ulRead;
                ulWhole += p->m_uwWidth == 0 && p->m_uwHeight == 0;
                TEX_fn_vReleaseTexture(p);
            }
        }
    oScript.join();
    EXPECT_EQ(ulWhole, ulRead);
    REN_fn_vFreeViewport(pViewport);
}

}  // namespace
