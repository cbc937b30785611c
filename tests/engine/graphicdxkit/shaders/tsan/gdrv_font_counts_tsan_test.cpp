// A world's font keys let go on one task while another takes and lets go of
// the same resources through their doors: each count changes under its
// owner's lock.
#include "tests/engine/graphicdxkit/font_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class GDRV_FontCountsTsan : public kova_test::FontTest {};

// A texture named as a world's font: the world's releases and Draw's holds
// meet on the texture's count.
TEST_F(GDRV_FontCountsTsan, ATextureKeyLetGoWhileDrawHoldsIt)
{
    auto* pstTexture = static_cast<TEX_st_Texture*>(Load(kTexture, 1));
    ASSERT_NE(pstTexture, nullptr);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(Load(kTexture, 1), pstTexture);
    const u16 uwStart = pstTexture->m_uwRefCount;
    std::atomic<bool> bGo{false};
    std::thread oDraw([&] {
        while (!bGo) {
        }
        for (int i = 0; i < 20000; ++i)
            if (TEX_fn_bHoldTexture(pstTexture))
                TEX_fn_vReleaseTexture(pstTexture);
    });
    bGo = true;
    for (int i = 0; i < 200; ++i)
        GDRV_fn_vReleaseFontKey(kTexture);
    oDraw.join();
    EXPECT_EQ(pstTexture->m_uwRefCount, uwStart - 200);
    TEX_fn_vReleaseTexture(pstTexture);
}

// A font a world lets go of while a script's text objects choose it for the
// text context over and over: the font's own count.
TEST_F(GDRV_FontCountsTsan, AFontKeyLetGoWhileAScriptChoosesIt)
{
    auto* pstFont = static_cast<GDRV_st_Font*>(Load(kFont, 1));
    ASSERT_NE(pstFont, nullptr);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(Load(kFont, 1), pstFont);
    const u16 uwStart = pstFont->m_uwRefCount;
    std::atomic<bool> bGo{false};
    std::thread oScript([&] {
        while (!bGo) {
        }
        for (int i = 0; i < 20000; ++i) {
            GDRV_fn_vSetCurrentFont(m_pstContext, kFont);
            GDRV_fn_vSetCurrentFont(m_pstContext, BIG_C_ulNoKey);
        }
    });
    bGo = true;
    for (int i = 0; i < 200; ++i)
        GDRV_fn_vReleaseFontKey(kFont);
    oScript.join();
    EXPECT_EQ(pstFont->m_uwRefCount, uwStart - 200);
    GDRV_fn_vReleaseFontKey(kFont);
}

}  // namespace
