/*
 * Exercises the objects the game gives the menu library, from the transform stack up to the things
 * that use it. The stack is first driven directly, through its limits, its scaled translations and
 * its rotations, and then through a renderer that finds it by way of kelst::MatrixStack::Set. The
 * font factory is checked apart from these, with the register of pixmap fonts that each font
 * enters and leaves with its own life.
 */
#include "engine/graphicdxkit/guinterface/gui_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

TEST(GuiHost, TheTransformStackHoldsEightLevelsAndNeverPopsBelowTheFirst)
{
    GUI_cl_MatrixStack oStack;
    // A new stack is already at its first level, so this pop has nothing to remove and must leave
    // the identity scale in place.
    oStack.Pop();
    EXPECT_EQ(oStack.lTopIndex(), 0);
    EXPECT_EQ(oStack.stTop().fSx, 1.0f);

    oStack.Translate(3.0f, 4.0f, 9.0f);
    for (int i = 0; i < 7; ++i)
        oStack.Push();
    EXPECT_EQ(oStack.lTopIndex(), 7);
    // Each level starts as a copy of the one below.
    EXPECT_EQ(oStack.stTop().fTx, 3.0f);
    oStack.Scale(2.0f, 0.5f, 7.0f);
    // The stack is full at index 7: this push is ignored, and the top keeps the scale just set.
    oStack.Push();
    EXPECT_EQ(oStack.lTopIndex(), 7);
    EXPECT_EQ(oStack.stTop().fSx, 2.0f);
    EXPECT_EQ(oStack.stTop().fSy, 0.5f);
    // The scale applies to later translations.
    oStack.Translate(1.0f, 2.0f, 0.0f);
    // The new offsets are scaled before they are added: 3 + 2 * 1 = 5 and 4 + 0.5 * 2 = 5.
    EXPECT_EQ(oStack.stTop().fTx, 5.0f);
    EXPECT_EQ(oStack.stTop().fTy, 5.0f);

    for (int i = 0; i < 7; ++i)
        oStack.Pop();
    EXPECT_EQ(oStack.lTopIndex(), 0);
    // The scale was set on the copy at level 7, so the first level still has its own values.
    EXPECT_EQ(oStack.stTop().fSx, 1.0f);
    EXPECT_EQ(oStack.stTop().fTx, 3.0f);
}

TEST(GuiHost, ARotationReplacesTheLastOneAndMovesToItsPivot)
{
    GUI_cl_MatrixStack oStack;
    oStack.Rotate(0.0f, 0.0f, 0.0f, 30.0f);
    // Were the angles added, 120 degrees would give fR00 = -0.5; 90 alone gives 0.
    oStack.Rotate(10.0f, 20.0f, 0.0f, 90.0f);
    const GUI_st_Transform2D& stTop = oStack.stTop();
    EXPECT_NEAR(stTop.fR00, 0.0f, 1e-6f);
    EXPECT_NEAR(stTop.fR01, 1.0f, 1e-6f);
    EXPECT_NEAR(stTop.fR10, -1.0f, 1e-6f);
    EXPECT_NEAR(stTop.fR11, 0.0f, 1e-6f);
    EXPECT_EQ(stTop.fTx, 10.0f);
    EXPECT_EQ(stTop.fTy, 20.0f);
    const kelst::Matrix* pstMatrix = nullptr;
    oStack.GetTop(&pstMatrix);
    ASSERT_NE(pstMatrix, nullptr);
    EXPECT_EQ(pstMatrix->m[0][2], 10.0f);
}

TEST(GuiHost, APageBeginAndEndPushAndPopTheInstalledStack)
{
    GUI_cl_MatrixStack oStack;
    kelst::MatrixStack::Set(&oStack);
    GUI_cl_Render oRender;
    oRender.BeginPage();
    EXPECT_EQ(oStack.lTopIndex(), 1);
    oRender.EndPage();
    EXPECT_EQ(oStack.lTopIndex(), 0);
    // The stack is a local object, so it is taken out before it goes out of scope.
    kelst::MatrixStack::Unset();
}

TEST(GuiHost, TheFontFactoryMakesTheGamesPixmapAndExternalFontsOnly)
{
    GUI_cl_FontFactory oFactory;
    // Counts are compared with this one, so fonts alive before the test do not matter.
    const u32 ulBefore = GUI_fn_ulPixmapFontCount();
    kelst::RefPtr<kelst::Font> pixmap(oFactory.CreateFont(kelst::FontType(kelst::FontType::PIXMAP)));
    ASSERT_NE(dynamic_cast<GUI_cl_PixmapFont*>(pixmap.GetPtr()), nullptr);
    EXPECT_TRUE(GUI_fn_bIsPixmapFontRegistered(pixmap.GetPtr()));
    EXPECT_EQ(GUI_fn_ulPixmapFontCount(), ulBefore + 1);

    kelst::RefPtr<kelst::Font> external(oFactory.CreateFont(kelst::FontType(kelst::FontType::EXTERNAL)));
    ASSERT_NE(dynamic_cast<GUI_cl_ExternalFont*>(external.GetPtr()), nullptr);
    const kelst::UInt16 text[] = {'a', 0};
    external->DrawString(text, 0, 0, kelst::FontDrawStyle{}, 0.0f, 1);
    EXPECT_FALSE(GUI_fn_bIsPixmapFontRegistered(external.GetPtr()));

    EXPECT_EQ(oFactory.CreateFont(kelst::FontType(kelst::FontType::VECTOR)), nullptr);

    // Kept as an address to look up: after the reset it must not be dereferenced.
    const kelst::Font* poGone = pixmap.GetPtr();
    pixmap.Reset();
    EXPECT_FALSE(GUI_fn_bIsPixmapFontRegistered(poGone));
    EXPECT_EQ(GUI_fn_ulPixmapFontCount(), ulBefore);
}

}  // namespace
