// What every font holds: its native height with the vertical padding, and
// the host-drawn font that takes only its name.
#include "ExternLibs/kelst/Include/Common/kelst/font.h"

#include <gtest/gtest.h>

#include <string>

#include "ExternLibs/kelst/support/kelst_recorders.h"

using namespace kelst;

namespace {

TEST(KelstFonts, TheNativeHeightHoldsTheVerticalPadding)
{
    RefPtr<Font> font(new ExternalFont);
    EXPECT_EQ(font->GetNativeHeight(), 0);
    const UInt8 padding[Font::NB_PADDINGS] = {1, 2, 3, 4};
    font->SetHeight(20, padding);
    // The height 20 plus 3 and 4, the last two paddings. The four values differ so that no other
    // pair adds up to 7.
    EXPECT_EQ(font->GetNativeHeight(), 27);
    EXPECT_EQ(font->GetPadding()[0], 1);
    EXPECT_EQ(font->GetPadding()[3], 4);
}

TEST(KelstFonts, AnExternalFontLoadsItsNameOnlyAndIsNotScalable)
{
    kelst_test::RecordingAssertManager asserts;
    RefPtr<Font> font(new ExternalFont);
    // Seventy characters are more than a name can hold: the name is cut to MAX_NAME_STRLEN without
    // a report, and loading still succeeds.
    EXPECT_TRUE(font->Load(nullptr, std::string(70, 'x').c_str(), nullptr));
    EXPECT_EQ(font->GetName().size(), Font::MAX_NAME_STRLEN);
    EXPECT_FALSE(font->IsScalable());
    const UInt16 text[] = {'a', 0};
    EXPECT_EQ(font->GetStringWidth(text), 0);
    EXPECT_TRUE(asserts.GetReports().empty());

    // A missing name is reported, yet the answer stays true, so the result alone does not reveal
    // it.
    EXPECT_TRUE(font->Load(nullptr, nullptr, nullptr));
    ASSERT_EQ(asserts.GetReports().size(), 1u);
    EXPECT_EQ(asserts.GetReports()[0].m_expression, "fontName");
}

TEST(KelstFonts, APixmapFontIsScalable)
{
    RefPtr<Font> font(new PixmapFont);
    EXPECT_TRUE(font->IsScalable());
}

}  // namespace
