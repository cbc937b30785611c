// The fade's colour overlay in pixels, with the Direct3D stand-in drawing
// through OpenGL (the render.on_gl run): a known image under the
// overlay at alpha 0, one half and 1. The ordinary run has no pixels to read
// and skips it.
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_back_buffer.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_world.h"

namespace {

class REN_FadePixels : public GDRV_Test {
protected:
    void SetUp() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            GTEST_SKIP() << "pixels are drawn only through OpenGL";
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        REN_fn_pstInitFade();
        m_fSaved = ENG_fn_pdGetClock()->m_fRealFrameTime;
        m_pSavedWorld = WOR_g_CurrentWorld;
        WOR_g_CurrentWorld = nullptr;
    }
    void TearDown() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            return;
        REN_fn_bStartFade(0, 0, 0);
        REN_fn_vTakePendingFade();
        REN_fn_vReleaseFadeObjects(&REN_g_stFade);
        ENG_fn_pdGetClock()->m_fRealFrameTime = m_fSaved;
        WOR_g_CurrentWorld = m_pSavedWorld;
        GDRV_Test::TearDown();
    }
    // The back buffer's centre pixel after one fade frame over the image.
    u32 Frame(D3DCOLOR ulImage)
    {
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, ulImage, 1.0f, 0);
        Device()->BeginScene();
        ENG_fn_pdGetClock()->m_fRealFrameTime = 0.5f;
        REN_fn_vUpdateFade();
        Device()->EndScene();
        return GDRV_fn_ulBackBufferPixel(Device(), 320, 240);
    }
    f32 m_fSaved = 0.0f;
    WOR_st_World* m_pSavedWorld = nullptr;
};

TEST_F(REN_FadePixels, TheOverlayBlendsOverTheImageByItsAlpha)
{
    constexpr D3DCOLOR kImage = 0xFF204080u;
    // Fade to white over 1 s in steps of 0.5 s: drawn at 0, 0, 127, 255.
    REN_fn_vSetColourFade(1, 0x00FFFFFFu, 0.0f, 1.0f, 1.0f);
    REN_fn_bStartFade(0, 1, 0);
    const u32 aulExpected[4][3] = {{0x20, 0x40, 0x80}, {0x20, 0x40, 0x80}, {0x8F, 0x9F, 0xBF}, {0xFF, 0xFF, 0xFF}};
    for (const auto& a : aulExpected) {
        const u32 ul = Frame(kImage);
        EXPECT_NEAR((ul >> 16) & 0xFF, a[0], 2u) << std::hex << ul;
        EXPECT_NEAR((ul >> 8) & 0xFF, a[1], 2u) << std::hex << ul;
        EXPECT_NEAR(ul & 0xFF, a[2], 2u) << std::hex << ul;
    }
}

}  // namespace
