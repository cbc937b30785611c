// The full-screen fade on the headless device: its timing stepped with real
// frame times, what each part draws (draw log, states and constants), the
// image taken from the transition capture, a refused assembly and the
// display-list rebuild at its end.
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/wor_world.h"
#include "platform/d3dx9/d3dx9.h"

#include <vector>

namespace {

// Runs the full-screen fade frame by frame and reads back its state and its logged draws. A test
// sets the fade's parts, posts a start with REN_fn_bStartFade, and then calls Step or
// DrawsOfOneFrame, whose REN_fn_vUpdateFade takes the posted start and advances it by the clock's
// real frame time. The fade lives in the global REN_g_stFade, and its end marks the current world,
// so the fixture puts in a world of its own and TearDown restores the globals it changed. A
// transition capture must be armed before the start that is to use it.
class REN_Fade : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        GDRV_fn_vSetCaptureMaterialCalls(&MAT_C_stCaptureMaterialCalls);
        REN_fn_pstInitFade();
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
        // The fade reports its end through the current world, so the earlier one is kept and put
        // back in TearDown.
        m_pSaved = WOR_g_CurrentWorld;
        WOR_g_CurrentWorld = m_pWorld;
        m_fSavedFrameTime = ENG_fn_pdGetClock()->m_fRealFrameTime;
        REN_g_bSuppressFadeRebuild = 0;
    }
    void TearDown() override
    {
        // A start with nothing on leaves the fade stopped for the next test.
        REN_fn_bStartFade(0, 0, 0);
        // The start above is only a request; taking it here makes the stop effective without
        // drawing a frame.
        REN_fn_vTakePendingFade();
        // The shaders and declarations in REN_g_stFade belong to this test's device, so they are
        // let go before the base class tears down.
        REN_fn_vReleaseFadeObjects(&REN_g_stFade);
        // Refusal stays on until it is switched off; doing that here covers a test that ends early
        // too.
        D3DX9_fn_vRefuseAssembly(false);
        GDRV_fn_vClearScreenCapture();
        GDRV_fn_vSetCaptureMaterialCalls(nullptr);
        // The global is moved back before the destruction, so that it does not point at a
        // destroyed world.
        WOR_g_CurrentWorld = m_pSaved;
        WOR_fn_vDestroyWorld(m_pWorld);
        ENG_fn_pdGetClock()->m_fRealFrameTime = m_fSavedFrameTime;
        REN_g_bSuppressFadeRebuild = 0;
        GDRV_Test::TearDown();
    }
    // One frame of the fade with this real frame time; the overlay's alpha.
    u32 Step(f32 fSeconds)
    {
        // The fade has no time argument; it reads this field of the shared clock, so it must be
        // set before the update.
        ENG_fn_pdGetClock()->m_fRealFrameTime = fSeconds;
        Device()->BeginScene();
        REN_fn_vUpdateFade();
        Device()->EndScene();
        // D3DCOLOR keeps alpha in its top byte: 0xFFFF8040 gives 255.
        return REN_g_stFade.m_ulColour >> 24;
    }
    // The back buffer cleared to a colour becomes the capture the next start takes.
    void ArmImage(D3DCOLOR ulColour)
    {
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, ulColour, 1.0f, 0);
        // The request only arms the capture; the post-process step then takes it from the back
        // buffer, so the clear has to come first and the order must stay.
        GDRV_fn_vRequestCaptureForTransition();
        GDRV_fn_vPostProcessCapture();
        ASSERT_TRUE(GDRV_fn_bIsTransitionCapturePending());
    }
    // Logs exactly one frame and keeps only the DrawPrimitiveUP calls, which is how the fade draws
    // its strips; an empty result means that the fade drew nothing.
    std::vector<D3D9_st_LoggedCall> DrawsOfOneFrame(f32 fSeconds)
    {
        D3D9_fn_vLogDraws(Device(), true);
        Step(fSeconds);
        D3D9_fn_vLogDraws(Device(), false);
        std::vector<D3D9_st_LoggedCall> a;
        for (const D3D9_st_LoggedCall& st : D3D9_fn_astGetDrawLog(Device()))
            if (st.m_eCall == D3D9_eLoggedCall::DrawPrimitiveUP)
                a.push_back(st);
        return a;
    }

    WOR_st_World* m_pWorld = nullptr;
    WOR_st_World* m_pSaved = nullptr;
    f32 m_fSavedFrameTime = 0.0f;
};

// The fade takes its new material's holder before it lets the old one go: a
// material whose count is full leaves the fade with its own, and setting the
// material it alone holds again keeps it.
TEST_F(REN_Fade, AMaterialWhoseCountIsFullLeavesTheFadeWithItsOwn)
{
    REN_st_Fade* p = &REN_g_stFade;
    MAT_st_Material* own = MAT_fn_pstCreateMaterial(0);
    MAT_st_Material* full = MAT_fn_pstCreateMaterial(0);
    REN_fn_vSetFadeMaterial(own, p);
    ASSERT_EQ(p->m_pstMaterial, own);
    // The count has 16 bits, so 0xFFFF is its greatest value and one more holder would wrap it to
    // 0.
    full->m_uwRefCount = 0xFFFF;
    REN_fn_vSetFadeMaterial(full, p);
    EXPECT_EQ(p->m_pstMaterial, own);
    EXPECT_EQ(MAT_fn_uwMaterialReferences(full), 0xFFFF);
    // (A count is read only while the fade still holds its material.)
    if (p->m_pstMaterial == own) {
        EXPECT_EQ(MAT_fn_uwMaterialReferences(own), 1);
    }
    // Taking first moves the count 1, 2, 1. Letting go first would pass through 0 and free the
    // material that is about to be set.
    REN_fn_vSetFadeMaterial(own, p);
    EXPECT_EQ(p->m_pstMaterial, own) << "its only holder is not let go on the way";
    if (p->m_pstMaterial == own) {
        EXPECT_EQ(MAT_fn_uwMaterialReferences(own), 1);
    }
    REN_fn_vSetFadeMaterial(nullptr, p);  // the last holder frees it
    EXPECT_EQ(p->m_pstMaterial, nullptr);
    // The full count was written by hand and has no holders behind it; at 1, the release below is
    // the last one.
    full->m_uwRefCount = 1;
    MAT_fn_lReleaseMaterial(full);
}

TEST_F(REN_Fade, AFadeToColourWaitsRisesHoldsThenStopsAndAsksForARebuild)
{
    // Steps of 1/8 s: the delay takes 8 frames, the fade 16, the hold 4.
    REN_fn_vSetColourFade(1, 0x00FF8040u, 1.0f, 2.0f, 0.5f);
    // The result tells whether the start got an image from a capture, not whether a fade began;
    // hence false here, though the fade is active on the next line.
    EXPECT_FALSE(REN_fn_bStartFade(0, 1, 0));
    EXPECT_TRUE(REN_fn_bIsFadeActive());
    // Cleared after the start, so that a 1 further down can only come from the frames stepped
    // here.
    m_pWorld->m_ucViewportsChanged = 0;
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(Step(0.125f), 0u) << "delay frame " << i;
    u32 ulPrevious = 0;
    for (u32 i = 0; i < 16; ++i) {
        const u32 ulAlpha = Step(0.125f);
        EXPECT_GE(ulAlpha, ulPrevious) << "fade frame " << i;
        ulPrevious = ulAlpha;
    }
    // Alpha follows the time before the current frame is added, so the 16th fade frame stands at
    // 15/16: 255 * 15 / 16 is about 239, not yet opaque.
    EXPECT_GT(ulPrevious, 230u);
    EXPECT_LT(ulPrevious, 255u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Step(0.125f), 255u) << "hold frame " << i;
        EXPECT_TRUE(REN_fn_bIsFadeActive());
    }
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 0);
    // The fourth hold frame still shows full alpha, but its 1/8 s completes the half second, so
    // the same update stops the fade and flags the world.
    EXPECT_EQ(Step(0.125f), 255u);
    EXPECT_FALSE(REN_fn_bIsFadeActive());
    EXPECT_EQ(REN_g_stFade.m_bActive, 0);
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 1);
    // Only the top byte moves during the fade; the low 24 bits stay the colour that was set.
    EXPECT_EQ(REN_g_stFade.m_ulColour & 0xFFFFFFu, 0xFF8040u);
}

TEST_F(REN_Fade, TheSuppressionByteSkipsOneRebuildAndIsClearedEitherWay)
{
    for (const u8 bSuppress : {u8(1), u8(0)}) {
        SCOPED_TRACE(int(bSuppress));
        // No delay and no hold: two steps of 1/8 s make up the whole 1/4 s, and the second one
        // ends the fade.
        REN_fn_vSetColourFade(1, 0, 0.0f, 0.25f, 0.0f);
        REN_fn_bStartFade(0, 1, 0);
        REN_g_bSuppressFadeRebuild = bSuppress;
        m_pWorld->m_ucViewportsChanged = 0;
        Step(0.125f);
        Step(0.125f);
        EXPECT_FALSE(REN_fn_bIsFadeActive());
        EXPECT_EQ(m_pWorld->m_ucViewportsChanged, bSuppress ? 0 : 1);
        // The byte is used up by the end of one fade, so a suppression cannot leak into the next.
        EXPECT_EQ(REN_g_bSuppressFadeRebuild, 0);
    }
}

TEST_F(REN_Fade, AFadeFromColourFallsFromOpaqueAndTheHoldAfterItIsOpaque)
{
    REN_fn_vSetColourFade(0, 0x00000000u, 0.0f, 1.0f, 0.25f);
    REN_fn_bStartFade(0, 1, 0);
    // A power of two adds up without rounding, so 64 steps make exactly 1 s.
    constexpr f32 kStep = 1.0f / 64.0f;
    EXPECT_EQ(Step(kStep), 255u);
    u32 ulAlpha = 255;
    for (u32 i = 1; i < 64; ++i)
        ulAlpha = Step(kStep);
    // The 64th frame stands at 63/64, leaving 255 / 64, just under 4.
    EXPECT_LE(ulAlpha, 4u);
    // The next frame belongs to the hold, which is opaque in this direction as well: alpha jumps
    // from about 4 back to 255.
    EXPECT_EQ(Step(kStep), 255u);
}

TEST_F(REN_Fade, TheBlurStrengthGrowsAsTwoToTheTimeMinusOne)
{
    ArmImage(0xFF102030u);
    REN_fn_vSetFadeBlur(0.5f, 0.5f, 0.0f, 1.0f);
    // A long delay keeps the fade running.
    REN_fn_vSetColourFade(1, 0, 10.0f, 1.0f, 0.0f);
    ASSERT_TRUE(REN_fn_bStartFade(0, 1, 1));
    // Taken by hand, so that the starting strength can be read before any time has passed.
    REN_fn_vTakePendingFade();
    EXPECT_FLOAT_EQ(REN_g_stFade.m_fBlurStrength, 0.0f);
    // After 1 s the strength is 2^1 - 1 = 1, after 2 s it is 2^2 - 1 = 3; each entry takes two
    // half-second steps.
    const f32 afExpected[] = {1.0f, 3.0f};
    for (const f32 f : afExpected) {
        Step(0.5f);
        Step(0.5f);
        EXPECT_NEAR(REN_g_stFade.m_fBlurStrength, f, 1e-5f);
    }
}

TEST_F(REN_Fade, TheContrastFlagAloneIsActiveAndDrawsNothingWithoutAnImage)
{
    REN_fn_vSetFadeContrast(2.0f, 0.5f);
    EXPECT_FALSE(REN_fn_bStartFade(1, 0, 1));
    EXPECT_TRUE(REN_fn_bIsFadeActive());
    // The start asked for an image but no capture was armed, so the contrast has nothing to work
    // on.
    EXPECT_TRUE(DrawsOfOneFrame(0.1f).empty());
    // The ramp ran once, by frame and not by time.
    EXPECT_FLOAT_EQ(REN_g_stFade.m_fContrast, 2.5f);
}

TEST_F(REN_Fade, AColourFadeWithoutALoadingScreenDrawsTheColourStrip)
{
    REN_fn_vSetColourFade(1, 0x00FF0000u, 0.0f, 1.0f, 0.0f);
    EXPECT_FALSE(REN_fn_bStartFade(0, 1, 1));  // no capture: no image
    Step(0.5f);  // alpha 0 drawn, then 0.5 of the way
    const std::vector<D3D9_st_LoggedCall> a = DrawsOfOneFrame(0.1f);
    ASSERT_EQ(a.size(), 1u);
    const D3D9_st_LoggedCall& st = a[0];
    EXPECT_EQ(st.m_aulArguments[0], static_cast<DWORD>(D3DPT_TRIANGLESTRIP));
    // Two triangles of a strip, from four vertices, cover the screen.
    EXPECT_EQ(st.m_aulArguments[1], 2u);
    // The vertex stride in bytes; the image strip has 24, which tells the two kinds of draw apart.
    EXPECT_EQ(st.m_aulArguments[2], 20u);
    EXPECT_EQ(st.m_pDeclaration, REN_g_stFade.m_pColourDeclaration);
    EXPECT_EQ(static_cast<const void*>(st.m_pPixelShader), static_cast<const void*>(REN_g_stFade.m_pColourShader->m_pShader));
    EXPECT_EQ(st.m_aulRenderStates[D3DRS_ALPHABLENDENABLE], 1u);
    // Source alpha against its inverse: alpha 0 leaves the picture as it is and 255 replaces it
    // with the colour.
    EXPECT_EQ(st.m_aulRenderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(st.m_aulRenderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(st.m_aulRenderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(st.m_afPixelConstants[4], 1.0f);  // c1: no contrast ramp
}

TEST_F(REN_Fade, TheImageIsOnePointSampledStripWithTheBlurConstantsAndTheStatesComeBack)
{
    ArmImage(0xFF808080u);
    REN_fn_vSetFadeBlur(0.25f, 0.75f, 0.0f, 2.0f);
    REN_fn_vSetFadeContrast(1.5f, 0.0f);
    REN_fn_vSetColourFade(1, 0x00FFFFFFu, 5.0f, 1.0f, 0.0f);
    ASSERT_TRUE(REN_fn_bStartFade(1, 1, 1));
    // Each value is the opposite of what the overlay draws with, or differs from it, so a state
    // that was not put back shows up at the end of the test.
    const DWORD aulStates[4][2] = {{D3DRS_ZENABLE, TRUE}, {D3DRS_CULLMODE, D3DCULL_CW},
                                   {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_ALPHATESTENABLE, TRUE}};
    for (const auto& a : aulStates)
        Device()->SetRenderState(static_cast<D3DRENDERSTATETYPE>(a[0]), a[1]);
    const std::vector<D3D9_st_LoggedCall> a = DrawsOfOneFrame(0.5f);
    // The image comes first and the colour strip over it; the colour is drawn even during its
    // delay, at alpha 0.
    ASSERT_EQ(a.size(), 2u);
    const D3D9_st_LoggedCall& st = a[0];
    EXPECT_EQ(st.m_aulArguments[2], 24u);
    EXPECT_EQ(st.m_pDeclaration, REN_g_stFade.m_pImageDeclaration);
    EXPECT_EQ(static_cast<const void*>(st.m_pPixelShader), static_cast<const void*>(REN_g_stFade.m_pImageShader->m_pShader));
    EXPECT_NE(st.m_apTextures[0], nullptr);
    EXPECT_EQ(st.m_apTextures[0], REN_g_stFade.m_pstImageTexture);
    EXPECT_EQ(st.m_aaulSamplerStates[0][D3DSAMP_MAGFILTER], static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(st.m_aaulSamplerStates[0][D3DSAMP_MINFILTER], static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(st.m_aaulSamplerStates[0][D3DSAMP_MIPFILTER], static_cast<DWORD>(D3DTEXF_NONE));
    EXPECT_EQ(st.m_aaulSamplerStates[0][D3DSAMP_ADDRESSU], static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(st.m_aaulSamplerStates[0][D3DSAMP_ADDRESSV], static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(st.m_aulRenderStates[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(st.m_aulRenderStates[D3DRS_ALPHABLENDENABLE], 0u);
    EXPECT_EQ(st.m_aulRenderStates[D3DRS_ALPHATESTENABLE], 0u);
    // Register c0 takes the four blur arguments in their order; the third, the strength, is still
    // at its start value in this first frame.
    const f32 afC0[4] = {0.25f, 0.75f, 0.0f, 2.0f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(st.m_afPixelConstants[i], afC0[i]) << i;
    EXPECT_FLOAT_EQ(st.m_afPixelConstants[4], 1.5f);  // c1.x: the contrast
    EXPECT_EQ(a[1].m_aulArguments[2], 20u);
    // The image must be unbound again before the colour strip is drawn.
    EXPECT_EQ(a[1].m_apTextures[0], nullptr);
    for (const auto& s : aulStates)
        EXPECT_EQ(RenderState(static_cast<D3DRENDERSTATETYPE>(s[0])), s[1]) << s[0];
}

TEST_F(REN_Fade, ARefusedAssemblyLeavesTheFadeInvisibleButItsTimingEndsIt)
{
    // Refusing after SetUp is early enough, because the colour shader is assembled only once the
    // fade needs it.
    D3DX9_fn_vRefuseAssembly(true);
    REN_fn_vSetColourFade(1, 0x00FF0000u, 0.0f, 0.25f, 0.25f);
    REN_fn_bStartFade(0, 1, 0);
    EXPECT_TRUE(DrawsOfOneFrame(0.125f).empty());
    EXPECT_EQ(REN_g_stFade.m_pColourShader, nullptr);
    // With the frame above these make four steps of 1/8 s: 1/4 s of fade and 1/4 s of hold. The
    // time must run on without a shader, or the fade would stay active for good.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_TRUE(DrawsOfOneFrame(0.125f).empty());
    EXPECT_FALSE(REN_fn_bIsFadeActive());
}

}  // namespace

namespace {

// A script's start reaches the list the Draw task builds in the same frame.
TEST_F(REN_Fade, TheDrawTaskTakesAStartBeforeItBuildsItsList)
{
    REN_fn_vSetColourFade(1, 0, 1.0f, 1.0f, 0.0f);
    REN_fn_bStartFade(0, 1, 0);
    EXPECT_EQ(REN_g_stFade.m_bActive, 0);  // not taken yet
    // No Step is called in this test, so only the draw task itself can have taken the start.
    REN_fn_vDrawTask(nullptr);
    EXPECT_EQ(REN_g_stFade.m_bActive, 1);
}

}  // namespace
