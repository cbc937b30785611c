// The lights of an object draw: how many of the visual's list it takes and
// in which order, what the key counts, and the shadow-map sampler.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/render/ren_draw_lights.h"
#include "tests/engine/graphicdxkit/render/ren_lighting_fixture.h"

#include <algorithm>
#include <vector>

namespace {

// Each test fills a visual's light list, runs the light selection once or more, and checks the
// returned draw context together with the chosen-light array in m_p. The visual borrows its list
// from m_astList, so that vector has to outlive every selection. Some tests also read back the
// device's shadow sampler state, since selecting lights can write it as a side effect.
class REN_DrawLights : public REN_LightingTest {
protected:
    void SetUp() override
    {
        REN_LightingTest::SetUp();
        GAO_fn_vInitVisual(&m_stVisual);
        m_stVisual.m_ulFlags = GAO_C_ulVisualLitByDynamicLights;
        m_stVisual.m_uwLightMask = 1;
    }
    // The sub-pass switch is a global, so it is reset here for the tests that follow. The visual's
    // pointer into m_astList is dropped before the base class tears down.
    void TearDown() override
    {
        REN_g_bSubPass = 0;
        m_stVisual.m_pstLights = nullptr;
        REN_LightingTest::TearDown();
    }
    // The visual's list holds the lights in the order given.
    void List(const std::vector<LGT_st_Light*>& a)
    {
        // Every entry gets 0.0f beside its light, so an expected nearest-first order cannot come
        // from the values supplied here.
        m_astList.clear();
        for (LGT_st_Light* p : a)
            m_astList.push_back({0.0f, p});
        // Taken only after the last push_back, because growing the vector may move its storage.
        // The count is a u8, so a list can hold at most 255 lights.
        m_stVisual.m_pstLights = m_astList.data();
        m_stVisual.m_ucLightCount = static_cast<u8>(m_astList.size());
    }
    REN_st_DrawContext Select()
    {
        // Zeroed for each call, so key bits from an earlier selection cannot leak into the next
        // check.
        REN_st_DrawContext st{};
        REN_fn_vSelectDrawLights(&st, m_p, &m_stVisual);
        return st;
    }

    GAO_st_Visual m_stVisual{};
    std::vector<GAO_st_VisualLight> m_astList;
};

TEST_F(REN_DrawLights, FortyLightsGiveTheThirtyTwoNearest)
{
    std::vector<LGT_st_Light*> a;
    // 17 and 40 share no factor, so each distance from 1 to 40 occurs once: i = 0, 1, 2, 3 gives
    // 1, 18, 35, 12.
    for (u32 i = 0; i < 40; ++i)
        a.push_back(Light(LGT_C_ucKindPoint, f32((i * 17) % 40 + 1)));  // distances 1-40, shuffled
    List(a);
    const REN_st_DrawContext st = Select();
    ASSERT_EQ(st.m_ucLightCount, 32);
    EXPECT_EQ(st.m_ppstLights, m_p->m_apstChosenLights);
    // The row's y equals the distance given to Light, so slot i must hold distance i + 1: nearest
    // first, with 33 to 40 left out.
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(m_astRows[m_p->m_apstChosenLights[i]->m_uwFrameRow].m_stPosition.y, f32(i + 1)) << i;
    EXPECT_EQ(st.m_aulSeed[0] & 1, 0u);  // lit by its lights

    // A shadow receiver under the frame's sun takes the sun and 31.
    LGT_st_Light* pSun = Sun();
    m_stVisual.m_ulFlags |= GAO_C_ulVisualShadowReceiver;
    // This refills the same m_apstChosenLights array that st points to. The sun is not in the
    // visual's list, yet it takes slot 0 and pushes out distance 32, so slot 31 ends at 31.
    const REN_st_DrawContext stSun = Select();
    ASSERT_EQ(stSun.m_ucLightCount, 32);
    EXPECT_EQ(m_p->m_apstChosenLights[0], pSun);
    EXPECT_TRUE(pSun->m_uwFlags & LGT_C_uwDrawMarked);
    EXPECT_EQ(stSun.m_aulSeed[2] & 0x1103, 0x1103u);
    EXPECT_EQ(m_astRows[m_p->m_apstChosenLights[31]->m_uwFrameRow].m_stPosition.y, 31.0f);
}

TEST_F(REN_DrawLights, TenLightsWithOneUnregisteredGiveNineInListOrder)
{
    std::vector<LGT_st_Light*> a;
    for (u32 i = 0; i < 10; ++i)
        a.push_back(Light(LGT_C_ucKindPoint, f32(10 - i)));  // farthest first
    // A frame row of 0xFFFF marks the light as unregistered. It is the one at distance 6, leaving
    // 10, 9, 8, 7, 5, 4, 3, 2, 1.
    a[4]->m_uwFrameRow = 0xFFFF;
    List(a);
    Select();
    std::vector<LGT_st_Light*> aExpected = a;
    aExpected.erase(aExpected.begin() + 4);
    EXPECT_EQ(Chosen(), aExpected);  // not sorted
}

TEST_F(REN_DrawLights, TheKeyCountsTheChosenLightsByKind)
{
    LGT_st_Light* pDark = Light(LGT_C_ucKindPoint, 1.0f);
    pDark->m_fIntensity = 0.0f;  // never chosen
    LGT_st_Light* pOff = Light(LGT_C_ucKindPoint, 1.0f, LGT_C_uwSwitchedOff);
    // Seven are listed and five remain once the dark and switched-off lights drop out. Two points,
    // one spot and one directional make 0x40, 0x4 and 0x100 in the first seed word; the searched
    // light adds to the total of five.
    List({pDark, pOff, Light(LGT_C_ucKindPoint, 2.0f), Light(LGT_C_ucKindPoint, 3.0f), Light(LGT_C_ucKindSpot, 4.0f),
          Light(LGT_C_ucKindDirectional, 5.0f, LGT_C_uwSun), Light(LGT_C_ucKindSearched, 6.0f)});
    const REN_st_DrawContext st = Select();
    EXPECT_EQ(st.m_ucLightCount, 5);
    const std::vector<LGT_st_Light*> aChosen = Chosen();
    EXPECT_EQ(std::count(aChosen.begin(), aChosen.end(), pDark), 0);
    EXPECT_EQ((st.m_aulSeed[0] >> 5) & 7, 2u);  // point
    EXPECT_EQ((st.m_aulSeed[0] >> 2) & 7, 1u);  // spot
    EXPECT_EQ((st.m_aulSeed[0] >> 8) & 3, 1u);  // directional
    EXPECT_EQ(st.m_aulSeed[3] & 0x200, 0x200u);  // a chosen sun
}

TEST_F(REN_DrawLights, TheSubPassAndUnlitVisualsTakeNoLightAndLeaveTheSamplerAlone)
{
    List({Light(LGT_C_ucKindPoint, 1.0f)});
    const DWORD ulStage = static_cast<DWORD>(GDRV_g_alSamplerMap[15]);
    // Each round has a single reason to take no light: first the sub-pass alone, then
    // GAO_C_ulVisualNeverFades with the sub-pass off.
    for (const bool bSubPass : {true, false}) {
        REN_g_bSubPass = bSubPass;
        m_stVisual.m_ulFlags =
        GAO_C_ulVisualLitByDynamicLights | (bSubPass ? 0u : GAO_C_ulVisualNeverFades);
        // Anisotropic filtering and a bias of 5 differ from what the shadow sampler test expects
        // selection to write, so any write would show.
        Device()->SetSamplerState(ulStage, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        Device()->SetSamplerState(ulStage, D3DSAMP_MIPMAPLODBIAS, 5);
        const REN_st_DrawContext st = Select();
        EXPECT_EQ(st.m_ucLightCount, 0);
        EXPECT_EQ(st.m_ppstLights, nullptr);
        EXPECT_EQ(st.m_aulSeed[0] & 1, 1u);
        EXPECT_EQ(SamplerState(ulStage, D3DSAMP_MINFILTER), DWORD(D3DTEXF_ANISOTROPIC));
        EXPECT_EQ(SamplerState(ulStage, D3DSAMP_MIPMAPLODBIAS), 5u);
    }
}

TEST_F(REN_DrawLights, TheShadowSamplerFollowsTheFilterAndFetchSwitches)
{
    const DWORD ulStage = static_cast<DWORD>(GDRV_g_alSamplerMap[15]);
    struct Case {
        u8 bCompare;
        u8 bFetch4;
        DWORD ulFilter;
    };
    // No list is set in this test: the sampler is configured even when the visual brings no
    // lights. Hardware compare expects linear min and mag filters, fetch4 expects point, and the
    // mip filter is point in both.
    for (const Case c : {Case{1, 0, D3DTEXF_LINEAR}, Case{0, 1, D3DTEXF_POINT}}) {
        m_p->m_bShadowHardwareCompare = c.bCompare;
        m_p->m_bShadowFetch4 = c.bFetch4;
        // Reset each round, so the special bias in the fetch4 case must come from the selection
        // itself.
        Device()->SetSamplerState(ulStage, D3DSAMP_MIPMAPLODBIAS, 0);
        Select();
        EXPECT_EQ(SamplerState(ulStage, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_POINT));
        EXPECT_EQ(SamplerState(ulStage, D3DSAMP_MINFILTER), c.ulFilter);
        EXPECT_EQ(SamplerState(ulStage, D3DSAMP_MAGFILTER), c.ulFilter);
        EXPECT_EQ(SamplerState(ulStage, D3DSAMP_MIPMAPLODBIAS), c.bFetch4 ? 0x34544547u : 0u);
    }
}

TEST_F(REN_DrawLights, AShadowLightPassMarksTheKeyForItsLightOnly)
{
    LGT_st_Light* pSpot = Light(LGT_C_ucKindSpot, 3.0f);
    List({Light(LGT_C_ucKindPoint, 1.0f), pSpot});
    Sun();
    // With flag 0x8 set, selection keeps the light already placed in m_apstChosenLights and
    // ignores the visual's list. That is why the spot count is 1 and the point count 0, although
    // the list holds a nearer point light.
    m_p->m_ulFlags |= 0x8;
    m_p->m_apstChosenLights[0] = pSpot;
    m_p->m_ucLightCount = 1;
    const REN_st_DrawContext st = Select();
    EXPECT_EQ(st.m_ucLightCount, 1);
    EXPECT_EQ((st.m_aulSeed[0] >> 2) & 7, 1u);
    EXPECT_EQ((st.m_aulSeed[0] >> 5) & 7, 0u);
    // Bit 0 is set here even though one light is chosen, unlike a normal lit draw, where it is
    // clear.
    EXPECT_EQ(st.m_aulSeed[0] & 1, 1u);
    EXPECT_EQ(st.m_aulSeed[2] & 0x1101, 0x1101u);  // apply, filter type, parallel (the sun's map)
    m_p->m_ulFlags &= ~0x8u;
}

}  // namespace
