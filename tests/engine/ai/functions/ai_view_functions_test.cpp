// The view-settings engine functions that register a record as an override of
// the active viewport and blend it in.
#include "engine/ai/functions/ai_view_functions.h"
#include "engine/ai/functions/ai_function_call.h"
#include "engine/graphicdxkit/render/pfx_postprocess.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace {

class AI_ViewFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pWorld = std::make_unique<WOR_st_World>();
        m_pViewport = REN_fn_pstCreateViewport();
        ASSERT_NE(m_pViewport, nullptr);
        ASSERT_NE(WOR_fn_ucAddViewport(m_pWorld.get(), m_pViewport), 255);
        REN_fn_vSetViewportFlags(m_pViewport, REN_fn_ulGetViewportFlags(m_pViewport) | REN_C_ulViewportInUse);
        WOR_g_CurrentWorld = m_pWorld.get();
        m_pSettings = REN_fn_pstCopyViewSettings(nullptr);
        m_pSettings->m_ulFlags = 0;  // as the loader makes it, with its holder
        m_pSettings->m_ulGroupMask = 1u << 7;
        m_pSettings->m_ulEnabledGroups = 1u << 7;
        m_pSettings->m_fZoomStrength = 0.5f;
    }
    void TearDown() override
    {
        WOR_g_CurrentWorld = nullptr;
        REN_fn_vFreeViewport(m_pViewport);  // gives back what the lists hold
        ENG_fn_vArrayFree(&m_pWorld->m_stViewports);
        ENG_fn_vArrayFree(&m_pWorld->m_stFreeViewports);
        EXPECT_EQ(m_pSettings->m_uwRefCount, 1);
        REN_fn_vReleaseViewSettings(m_pSettings);
    }
    std::unique_ptr<WOR_st_World> m_pWorld;
    REN_st_Viewport* m_pViewport = nullptr;
    REN_st_ViewSettings* m_pSettings = nullptr;
};

TEST_F(AI_ViewFunctions, ARegisteredRecordBlendsInWhenActivated)
{
    const s32 lKey = AI_fn_lViewRegisterSettings(m_pSettings);
    ASSERT_GT(lKey, 0);
    EXPECT_EQ(m_pSettings->m_uwRefCount, 2);
    AI_fn_vViewActivateSettings(lKey, 0.0f);
    EXPECT_EQ(m_pSettings->m_uwRefCount, 3);
    REN_st_ViewBlender* pBlender = m_pViewport->m_pstBlender;
    EXPECT_EQ(pBlender->m_stOverrides.m_ulCount, 1u);
    REN_fn_vUpdateViewBlender(pBlender, 0.016f);
    EXPECT_EQ(pBlender->m_stCurrent.m_fZoomStrength, 0.5f);
    EXPECT_TRUE(pBlender->m_stCurrent.m_ulEnabledGroups & (1u << 7));
}

TEST_F(AI_ViewFunctions, ANullRecordOrAnUnknownKeyChangesNothing)
{
    EXPECT_EQ(AI_fn_lViewRegisterSettings(nullptr), -1);
    AI_fn_vViewActivateSettings(12345, 1.0f);
    EXPECT_EQ(m_pViewport->m_pstBlender->m_stOverrides.m_ulCount, 0u);
    WOR_g_CurrentWorld = nullptr;  // no active viewport
    EXPECT_EQ(AI_fn_lViewRegisterSettings(m_pSettings), -1);
}

TEST(AI_ViewColourFade, StartSetsTheColourAndRatesAndShorteningEndsOrSpeedsUpAPhase)
{
    const PFX_st_ColourFade& st = PFX_fn_pstGetPostProcess()->m_stColourFade;
    AI_fn_vViewStartColourFade(0x12345678, 1, 0.5f, 0.0f);
    EXPECT_EQ(st.m_ulColour, 0xFF345678u);
    EXPECT_EQ(st.m_fLevelA, 1.0f);
    EXPECT_EQ(st.m_fLevelB, 1.0f);
    EXPECT_EQ(st.m_fRateA, 2.0f);
    EXPECT_EQ(st.m_fRateB, 10000.0f);  // a time of 0 counts as 0.0001 s
    AI_fn_vViewStartColourFade(0x12345678, 0, 1.0f, 1.0f);
    EXPECT_EQ(st.m_ulColour, 0x00345678u);

    struct Case {
        f32 fTime1, fTime2;
        f32 fLevelA, fRateA, fLevelB, fRateB;
    };
    const Case aCases[] = {
        {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},    // both end at once
        {0.25f, 0.5f, 1.0f, 4.0f, 1.0f, 2.0f},   // both run on faster
        {2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},    // not below the remaining fraction: unchanged
        {0.5f, 0.0f, 1.0f, 2.0f, 0.0f, 1.0f},
    };
    for (const Case& c : aCases) {
        AI_fn_vViewStartColourFade(0, 1, 1.0f, 1.0f);
        AI_fn_vViewShortenColourFade(c.fTime1, c.fTime2);
        EXPECT_EQ(st.m_fLevelA, c.fLevelA) << c.fTime1 << " " << c.fTime2;
        EXPECT_EQ(st.m_fRateA, c.fRateA) << c.fTime1 << " " << c.fTime2;
        EXPECT_EQ(st.m_fLevelB, c.fLevelB) << c.fTime1 << " " << c.fTime2;
        EXPECT_EQ(st.m_fRateB, c.fRateB) << c.fTime1 << " " << c.fTime2;
    }
    // A phase already over stays over.
    AI_fn_vViewStartColourFade(0, 1, 1.0f, 1.0f);
    AI_fn_vViewShortenColourFade(0.0f, 1.0f);
    AI_fn_vViewShortenColourFade(0.0f, 1.0f);
    EXPECT_EQ(st.m_fLevelA, 0.0f);
}

TEST(AI_ViewColourFade, ScriptsReachBothFunctionsByTheirIds)
{
    const PFX_st_ColourFade& st = PFX_fn_pstGetPostProcess()->m_stColourFade;
    kova_test::CallEngineFunction(2056, {0x00112233u, 1, std::bit_cast<u32>(0.5f), std::bit_cast<u32>(0.25f)});
    EXPECT_EQ(st.m_ulColour, 0xFF112233u);
    EXPECT_EQ(st.m_fRateA, 2.0f);
    EXPECT_EQ(st.m_fRateB, 4.0f);
    kova_test::CallEngineFunction(2057, {std::bit_cast<u32>(0.0f), std::bit_cast<u32>(0.125f)});
    EXPECT_EQ(st.m_fLevelA, 0.0f);
    EXPECT_EQ(st.m_fRateB, 8.0f);
}

}  // namespace
