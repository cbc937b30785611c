// The renderer state's share kept by the device layer: applied viewports,
// the cube-map lights of a display pass and the renderer clock.
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/world/wor_module_records.h"

#include <cmath>
#include <vector>

namespace {

class REN_State : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        ASSERT_NE(REN_fn_pstCreateRendererState(), nullptr);
    }
    void TearDown() override
    {
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    D3DVIEWPORT9 DeviceViewport()
    {
        D3DVIEWPORT9 st = {};
        Device()->GetViewport(&st);
        return st;
    }
    static REN_st_RendererState& State() { return *REN_fn_pstGetRendererState(); }
};

TEST_F(REN_State, ItIsMadeOnceAndZeroed)
{
    REN_st_RendererState* pstState = REN_fn_pstGetRendererState();
    EXPECT_EQ(REN_fn_pstCreateRendererState(), pstState);
    EXPECT_EQ(pstState->m_ucLightState2, 0);
    EXPECT_EQ(pstState->m_pClipPlaneOwner, nullptr);
    EXPECT_EQ(pstState->m_fShaderTime, 0.0f);
}

TEST_F(REN_State, TheOffscreenViewportIs512Square)
{
    // Off-screen passes draw into a target of their own.
    IDirect3DSurface9* pTarget = nullptr;
    ASSERT_EQ(Device()->CreateRenderTarget(512, 512, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &pTarget, nullptr),
              D3D_OK);
    GDRV_st_TargetEntry stEntry = {GDRV_fn_pstWrapSurface(pTarget), nullptr, 0, 0, 256, 256};
    Driver()->vPushRenderTarget(&stEntry);
    GDRV_fn_vReleaseSurface(stEntry.m_pstColour);

    REN_st_Camera stCamera = {};
    stCamera.m_fFieldOfView = 1.2f;
    REN_fn_vApply512Viewport(&stCamera);
    const D3DVIEWPORT9 stDevice = DeviceViewport();
    EXPECT_EQ(stDevice.X, 0u);
    EXPECT_EQ(stDevice.Y, 0u);
    EXPECT_EQ(stDevice.Width, 512u);
    EXPECT_EQ(stDevice.Height, 512u);
    const GDRV_st_TargetEntry& stTop = Driver()->m_astTargets[Driver()->m_ulTargetCount - 1];
    EXPECT_EQ(stTop.m_uwWidth, 512);
    EXPECT_EQ(State().m_pstCamera, &stCamera);
    EXPECT_FLOAT_EQ(State().m_fProjectionScale, std::tan(0.3f) / 256.0f);
    Driver()->vPopRenderTarget();
}

TEST_F(REN_State, EightCubeMapLightsAndOneOther)
{
    std::vector<LGT_st_Light> aCube(9), aOther(2);
    for (LGT_st_Light& st : aCube) {
        st = {};
        st.m_uwFlags = 0x10 | 0x1;
    }
    for (LGT_st_Light& st : aOther)
        st = {};
    for (u32 i = 0; i < 9; ++i) {
        REN_fn_vAddCubeMapLight(&aCube[i]);
        if (i < 2)
            REN_fn_vAddCubeMapLight(&aOther[i]);
    }
    ASSERT_EQ(State().m_ucLightState2, 8);
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(State().m_aulLightSlots[REN_C_ulLightSlotGroup2 + i], &aCube[i]);
    EXPECT_EQ(State().m_ucCubeSlot, 1);
    EXPECT_EQ(State().m_aulLightSlots[0], &aOther[0]);
}

TEST_F(REN_State, ThePausedClockAdvancesOnlyRealTime)
{
    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    const ENG_st_Clock stSaved = *pClock;
    pClock->m_fGameFrameTime = 0.02f;
    pClock->m_fRealFrameTime = 0.025f;
    REN_fn_vAdvanceRendererClock(false);
    EXPECT_FLOAT_EQ(State().m_fFrameTime, 0.02f);
    EXPECT_FLOAT_EQ(State().m_fShaderTime, 0.02f);
    EXPECT_FLOAT_EQ(State().m_fRealTime, 0.025f);
    REN_fn_vAdvanceRendererClock(true);
    EXPECT_EQ(State().m_fFrameTime, 0.0f);
    EXPECT_FLOAT_EQ(State().m_fShaderTime, 0.02f);
    EXPECT_FLOAT_EQ(State().m_fRealTime, 0.05f);
    *pClock = stSaved;
}

}  // namespace
