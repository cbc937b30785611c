// The renderer state's share kept by the device layer: applied viewports,
// the cube-map lights of a display pass, the renderer clock and the shared
// dynamic buffers a main world's free gives back.
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/world/wor_life_cycle.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_world.h"

#include <cmath>
#include <tuple>
#include <vector>

namespace {

// Tests of the single renderer state, which SetUp makes on a fresh device and TearDown closes
// before the base fixture takes the device away. Tests reach it through State() and compare its
// fields with what the device, the engine clock or the buffer tracking reports. The clock and the
// current world are globals that outlive a test, so a test that changes one saves it first and
// puts it back at the end.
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
    // Dereferences the getter's result unchecked, so it may be used only between SetUp and the
    // close in TearDown.
    static REN_st_RendererState& State() { return *REN_fn_pstGetRendererState(); }
};

TEST_F(REN_State, ItIsMadeOnceAndZeroed)
{
    REN_st_RendererState* pstState = REN_fn_pstGetRendererState();
    // A second create hands back the existing state, so pointers taken earlier stay good.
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
    // The entry says 256 x 256 although the surface is 512 x 512. The width check further down can
    // then pass only if applying the viewport rewrote the entry on top of the stack.
    GDRV_st_TargetEntry stEntry = {GDRV_fn_pstWrapSurface(pTarget), nullptr, 0, 0, 256, 256};
    // The test gives up its own reference to the surface right after the push, while the entry is
    // in use until the pop. From there on the target stack has to keep the surface alive.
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
    // The angle is a quarter of the field of view, 1.2 / 4 = 0.3, and 256 is half the viewport's
    // width, giving about 0.00121.
    EXPECT_FLOAT_EQ(State().m_fProjectionScale, std::tan(0.3f) / 256.0f);
    Driver()->vPopRenderTarget();
}

TEST_F(REN_State, EightCubeMapLightsAndOneOther)
{
    std::vector<LGT_st_Light> aCube(9), aOther(2);
    for (LGT_st_Light& st : aCube) {
        st = {};
        st.m_uwFlags = LGT_C_uwKind4Search | LGT_C_uwEnabled;
    }
    for (LGT_st_Light& st : aOther)
        st = {};
    // The two kinds are added in turn: cube 0, other 0, cube 1, other 1, then the remaining cubes.
    // A count shared between the groups would put lights in the wrong slots.
    for (u32 i = 0; i < 9; ++i) {
        REN_fn_vAddCubeMapLight(&aCube[i]);
        if (i < 2)
            REN_fn_vAddCubeMapLight(&aOther[i]);
    }
    // The ninth cube-map light finds its group full and is dropped, leaving the first eight in
    // order. The second other light is dropped as well, so slot 0 keeps the first one.
    ASSERT_EQ(State().m_ucLightState2, 8);
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(State().m_aulLightSlots[REN_C_ulLightSlotGroup2 + i], &aCube[i]);
    EXPECT_EQ(State().m_ucCubeSlot, 1);
    EXPECT_EQ(State().m_aulLightSlots[0], &aOther[0]);
}

TEST_F(REN_State, ThePausedClockAdvancesOnlyRealTime)
{
    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    // The clock is the engine's own and not part of the fixture, so a whole copy is kept and
    // written back at the end.
    const ENG_st_Clock stSaved = *pClock;
    pClock->m_fGameFrameTime = 0.02f;
    pClock->m_fRealFrameTime = 0.025f;
    REN_fn_vAdvanceRendererClock(false);
    EXPECT_FLOAT_EQ(State().m_fFrameTime, 0.02f);
    EXPECT_FLOAT_EQ(State().m_fShaderTime, 0.02f);
    EXPECT_FLOAT_EQ(State().m_fRealTime, 0.025f);
    // Paused, the frame time becomes 0 and the shader time stays at 0.02, while real time still
    // grows: 0.025 + 0.025 = 0.05.
    REN_fn_vAdvanceRendererClock(true);
    EXPECT_EQ(State().m_fFrameTime, 0.0f);
    EXPECT_FLOAT_EQ(State().m_fShaderTime, 0.02f);
    EXPECT_FLOAT_EQ(State().m_fRealTime, 0.05f);
    *pClock = stSaved;
}

TEST_F(REN_State, TheGraphClockCountsSecondsAndTwentyFourthsOfTheRunningTime)
{
    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    const ENG_st_Clock stSaved = *pClock;
    struct Case {
        f64 m_dTime;
        f32 m_fSeconds;
        u32 m_ulFrames;
    };
    // The whole seconds are split off and the rest is multiplied by 24 and cut, not rounded. 12.5
    // gives 12 and 0.5 * 24 = 12 frames; 3.999999 gives 3 and 23.99998, which becomes 23. The
    // frame count thus never reaches 24 just before a full second.
    for (const Case& c : {Case{0.0, 0.0f, 0}, Case{12.5, 12.0f, 12}, Case{3.999999, 3.0f, 23}, Case{7.0, 7.0f, 0}}) {
        pClock->m_dTotalRealTime = c.m_dTime;
        REN_fn_vAdvanceRendererClock(false);
        EXPECT_EQ(State().m_stGraph.m_fClockSeconds, c.m_fSeconds) << c.m_dTime;
        EXPECT_EQ(State().m_stGraph.m_ulClockFrames, c.m_ulFrames) << c.m_dTime;
    }
    *pClock = stSaved;
}


// ---- the scratch visual ----

TEST_F(REN_State, ScratchVisualFlagsFollowOnlyByteValuesOfOne)
{
    struct Case {
        u8 a, b, c;
        u32 ulExpected;
    };
    // The three bytes map to 0x1000, 0x800 and 0x80000, and each counts only when it equals 1. In
    // {255, 1, 3} only the middle one does, which gives 0x800; all three together give 0x81800,
    // the mask used below to hide the visual's other flags.
    const Case aCases[] = {
        {0, 0, 0, 0},       {1, 0, 0, 0x1000}, {0, 1, 0, 0x800},   {0, 0, 1, 0x80000},
        {2, 2, 2, 0},       {255, 1, 3, 0x800}, {1, 1, 1, 0x81800},
    };
    const f32 afPosition[3] = {1.0f, 2.0f, 3.0f};
    for (const Case& c : aCases) {
        REN_fn_vSetupImmediateVisual(&State(), afPosition, nullptr, c.a, c.b, c.c, 0, 0.0f);
        EXPECT_EQ(State().m_pstScratchVisual->m_ulFlags & 0x81800u, c.ulExpected)
            << int(c.a) << ", " << int(c.b) << ", " << int(c.c);
    }
}

TEST_F(REN_State, ScratchVisualIsPlacedUnrotatedWithTheGivenBoxOrTheWideOne)
{
    GEO_st_Box stBox = {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    const f32 afPosition[3] = {4.0f, -5.0f, 6.0f};
    REN_fn_vSetupImmediateVisual(&State(), afPosition, &stBox, 0, 0, 0, 0, 2500.0f);
    GAO_st_Visual* pVisual = State().m_pstScratchVisual;
    // The visual keeps the caller's pointer and not a copy, so a caller's box must live as long as
    // the visual is used with it.
    EXPECT_EQ(pVisual->m_pstBox, &stBox);
    EXPECT_EQ(pVisual->m_fSizeDistanceSq, 2500.0f);
    const MTH_st_Matrix& m = State().m_mScratch;
    // Vectors are rows here, so the position sits in the fourth row and the upper 3 x 3 part is
    // the identity.
    const f32 afExpected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, -5, 6, 1}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(m.m[r][k], afExpected[r][k]) << r << "," << k;

    // A null box after a draw with a caller's box gives the wide box, never the stale one.
    REN_fn_vSetupImmediateVisual(&State(), afPosition, nullptr, 0, 0, 0, 0, 0.0f);
    // The wide box belongs to the renderer state itself, so a set-up without a box never depends
    // on memory of the caller.
    ASSERT_EQ(pVisual->m_pstBox, &State().m_stScratchBox);
    EXPECT_EQ(pVisual->m_pstBox->m_stMin.x, -10000.0f);
    EXPECT_EQ(pVisual->m_pstBox->m_stMax.z, 10000.0f);
}

TEST_F(REN_State, ScratchVisualLightGroupsAndListOnlyWithANonZeroMask)
{
    const f32 afPosition[3] = {0.0f, 0.0f, 0.0f};
    // The scratch visual exists before the first set-up and each call refills the same one, so the
    // pointer can be taken once.
    GAO_st_Visual* pVisual = State().m_pstScratchVisual;
    REN_fn_vSetupImmediateVisual(&State(), afPosition, nullptr, 0, 0, 0, 0x10005, 0.0f);
    EXPECT_EQ(pVisual->m_uwLightMask, 0x0005);  // only the low 16 bits count
    EXPECT_NE(pVisual->m_ulFlags & GAO_C_ulVisualLitByDynamicLights, 0u);

    // The same visual is set up again with a zero mask: both the mask and the lit flag from the
    // call above must be cleared, not merely left unset.
    REN_fn_vSetupImmediateVisual(&State(), afPosition, nullptr, 0, 0, 0, 0, 0.0f);
    EXPECT_EQ(pVisual->m_uwLightMask, 0);
    EXPECT_EQ(pVisual->m_ulFlags & GAO_C_ulVisualLitByDynamicLights, 0u);
}

TEST_F(REN_State, TwoScratchSetUpsInARowGiveTheSecondAlone)
{
    GAO_st_Visual* pVisual = State().m_pstScratchVisual;
    GEO_st_Box stBox = {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    const f32 afFirst[3] = {7.0f, 8.0f, 9.0f};
    const f32 afSecond[3] = {-1.0f, 0.5f, 2.0f};
    // Returns the values themselves, so stAlone is not changed by later set-ups. Of the matrix
    // only the position row is compared.
    auto Snapshot = [&] {
        const MTH_st_Matrix& m = State().m_mScratch;
        return std::make_tuple(pVisual->m_ulFlags, pVisual->m_uwLightMask, pVisual->m_pstBox, pVisual->m_fSizeDistanceSq,
                               m.m[3][0], m.m[3][1], m.m[3][2]);
    };
    REN_fn_vSetupImmediateVisual(&State(), afSecond, nullptr, 0, 1, 0, 0x2, 9.0f);
    const auto stAlone = Snapshot();
    // Every argument differs from the second set-up, so anything left over would show. A mask
    // merged instead of replaced, for example, would read 0xF2 and not 0x2.
    REN_fn_vSetupImmediateVisual(&State(), afFirst, &stBox, 1, 0, 1, 0xF0, 100.0f);
    REN_fn_vSetupImmediateVisual(&State(), afSecond, nullptr, 0, 1, 0, 0x2, 9.0f);
    EXPECT_EQ(Snapshot(), stAlone);
}

}  // namespace

namespace {

// The renderer's four glyph and effect-pass vertex buffers on the device.
u32 LiveDynamicVertexBuffers()
{
    u32 ulCount = 0;
    for (u32 i = 0; i < GDRV_fn_ulTrackedCount(); ++i) {
        const GDRV_st_TrackedResource& st = GDRV_fn_pstTrackedEntries()[i];
        // The buffers are recognised by kind and size alone, 12000 * 56 = 672000 bytes, so another
        // vertex buffer of that size would be counted too. The && binds before the ?:, so the sum
        // grows by 1 only when both match.
        ulCount += st.m_ucKind == GDRV_e_TrackedVertexBuffer && st.m_ulSize == 12000u * 56u ? 1 : 0;
    }
    return ulCount;
}

// The world made here is never set as the current one. Whether its free releases the shared
// buffers therefore hangs on WOR_g_CurrentWorld: the first test below leaves that alone and sees
// them go, the second points it at another world and sees them stay.
void FreeMainWorld()
{
    auto* pWorld = WOR_fn_pstCreateWorld(WOR_C_ulMainWorld);
    ASSERT_NE(pWorld, nullptr);
    pWorld->m_uwRefCount = 1;
    WOR_fn_vFreeWorld(pWorld, nullptr, 0, 0);
}

}  // namespace

TEST_F(REN_State, AMainWorldsFreeGivesTheSharedBuffersBackAndTheNextWorldMakesThemAgain)
{
    ASSERT_EQ(LiveDynamicVertexBuffers(), REN_C_ulDynamicBuffers);
    // The second round frees buffers made by GDRV_fn_vMakeSharedBuffers and not by SetUp, so it
    // shows that the cycle can repeat.
    for (u32 ulWorld = 0; ulWorld < 2; ++ulWorld) {
        SCOPED_TRACE(ulWorld);
        // The counter runs on across frees, so only the difference over one free means anything.
        const u32 ulReleasedBefore = GDRV_fn_ulSharedBuffersReleased();
        FreeMainWorld();
        // The four vertex buffers and the quad indices.
        EXPECT_EQ(GDRV_fn_ulSharedBuffersReleased() - ulReleasedBefore, REN_C_ulDynamicBuffers + 1);
        EXPECT_EQ(LiveDynamicVertexBuffers(), 0u);
        EXPECT_EQ(State().m_pstDynamicIndexBuffer, nullptr);
        // A draw before the next world asks for one and finds none.
        void* pVertices = reinterpret_cast<void*>(1);
        // The pointer goes in as a non-null dummy. Finding it null afterwards proves that the
        // failed lock cleared it, so a caller can test either the buffer or the pointer.
        EXPECT_EQ(REN_fn_pstLockDynamicBuffer(&State(), &pVertices), nullptr);
        EXPECT_EQ(pVertices, nullptr);
        // The next main world's after-load step.
        GDRV_fn_vMakeSharedBuffers();
        EXPECT_EQ(LiveDynamicVertexBuffers(), REN_C_ulDynamicBuffers);
        // A lock that succeeds must be matched by an unlock, and the test does so before it makes
        // the buffers again.
        GDRV_st_Buffer* pstLocked = REN_fn_pstLockDynamicBuffer(&State(), &pVertices);
        ASSERT_NE(pstLocked, nullptr);
        GDRV_fn_vUnlockBuffer(pstLocked);
        // Made twice, the set is not doubled.
        GDRV_fn_vMakeSharedBuffers();
        EXPECT_EQ(LiveDynamicVertexBuffers(), REN_C_ulDynamicBuffers);
    }
}

// A loaded main world that is not the one running is freed (engine function
// 1105): the running world keeps its shared buffers and draws on.
TEST_F(REN_State, FreeingAMainWorldThatIsNotCurrentKeepsTheRunningWorldsSharedBuffers)
{
    WOR_st_World* pCurrent = WOR_fn_pstCreateWorld(WOR_C_ulMainWorld);
    ASSERT_NE(pCurrent, nullptr);
    // The global is about to point at a world that this test frees itself, so the old value is
    // kept for the end.
    WOR_st_World* const pSaved = WOR_g_CurrentWorld;
    WOR_g_CurrentWorld = pCurrent;
    ASSERT_EQ(LiveDynamicVertexBuffers(), REN_C_ulDynamicBuffers);
    const u32 ulReleasedBefore = GDRV_fn_ulSharedBuffersReleased();
    FreeMainWorld();
    EXPECT_EQ(GDRV_fn_ulSharedBuffersReleased(), ulReleasedBefore);
    EXPECT_EQ(LiveDynamicVertexBuffers(), REN_C_ulDynamicBuffers);
    EXPECT_NE(State().m_pstDynamicIndexBuffer, nullptr);
    void* pVertices = nullptr;
    GDRV_st_Buffer* pstLocked = REN_fn_pstLockDynamicBuffer(&State(), &pVertices);
    // Not fatal, so that the test still goes on to free its world and restore the global; the if
    // guards the unlock against a null buffer.
    EXPECT_NE(pstLocked, nullptr);
    if (pstLocked)
        GDRV_fn_vUnlockBuffer(pstLocked);
    // The running world's own free gives them back.
    pCurrent->m_uwRefCount = 1;
    // Now the freed world is the current one, and the same call that left the buffers alone above
    // releases them.
    WOR_fn_vFreeWorld(pCurrent, nullptr, 0, 0);
    EXPECT_EQ(LiveDynamicVertexBuffers(), 0u);
    WOR_g_CurrentWorld = pSaved;
    // Makes the set again after the last free, so that TearDown closes a renderer state with its
    // buffers in place, as SetUp left it.
    GDRV_fn_vMakeSharedBuffers();
}
