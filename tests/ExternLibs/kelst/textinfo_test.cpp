// The layout record: its lines (five inline, then an array), heights and
// widths, the scale and tracking of its font, the break characters and the
// alignment offsets.
#include "ExternLibs/kelst/Include/Common/kelst/textinfo.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

using namespace kelst;

namespace {

// Seven lines of heights 10 to 16 and widths 100 down to 94 cross from the five inline records
// into the array.
TEST(KelstTextInfo, ASixthLineGoesIntoTheArrayWhileTheFirstFiveStayInline)
{
    TextInfo info;
    EXPECT_EQ(info.m_fontHeight, 10);
    EXPECT_EQ(info.m_rect.xMax, 20);
    EXPECT_EQ(info.m_lineCount, 1u);
    info.m_lineSpacing = 2;
    for (Int16 line = 0; line < 7; ++line) {
        if (line > 0) {
            // Has to come before NewLine: it provides the record the new line will use. From the
            // sixth line on, moving without it leaves no current record.
            ASSERT_TRUE(info.EnsureNextLineInfo());
            info.NewLine();
        }
        info.SetLineHeight(Int16(10 + line));
        info.SetLineWidth(Int16(100 - line));
    }
    // Seven lines less the five inline ones.
    EXPECT_EQ(info.GetOverflowLineCount(), 2u);
    for (UInt32 line = 0; line < 7; ++line) {
        ASSERT_NE(info.GetLineInfo(line), nullptr) << line;
        EXPECT_EQ(info.GetLineInfo(line)->m_height, Int16(10 + line));
    }
    // An index past the last line gives null, so callers must check before reading.
    EXPECT_EQ(info.GetLineInfo(7), nullptr);
    // Heights, and the spacing below every line but the last.
    EXPECT_EQ(info.m_totalHeight, 10 + 11 + 12 + 13 + 14 + 15 + 16 + 6 * 2);
    EXPECT_EQ(info.m_maxLineWidth, 100);
    // The top of the seventh line: the six heights above it, 75, and their six spacings, 12, make
    // 87.
    EXPECT_FLOAT_EQ(info.m_lineTop, 10 + 11 + 12 + 13 + 14 + 15 + 6 * 2);

    TextInfo copy;
    copy.CopyLayout(info);
    // The seventh line's width, 100 - 6, shows that the copy takes the array's lines as well as
    // the inline ones.
    EXPECT_EQ(copy.GetLineInfo(6)->m_width, 94);
    info.Rewind();
    EXPECT_EQ(info.GetLineHeight(), 10);
}

TEST(KelstTextInfo, ALineWithoutARecordIsReportedAndTakesNothing)
{
    kelst_test::RecordingAssertManager asserts;
    TextInfo info;
    for (int line = 0; line < 5; ++line)
        info.NewLine();
    EXPECT_EQ(info.GetCurrentLineInfo(), nullptr);
    info.SetLineHeight(30);
    info.SetLineWidth(50);
    info.IncrementLineCharCount();
    EXPECT_EQ(info.GetLineHeight(), 0);
    EXPECT_EQ(info.m_totalHeight, 0);
    EXPECT_EQ(info.m_maxLineWidth, 0);
    // Matches the asserted expression as text, so rewording that assertion in the library fails
    // this test.
    EXPECT_TRUE(asserts.Has("m_currentLineInfo != 0"));
}

TEST(KelstTextInfo, TheScaleAndTrackingFollowTheFont)
{
    TextInfo info;
    // With no font family there is nothing to scale by, so the scale is 1 and tracking 0.
    EXPECT_EQ(info.GetScale(), 1.0f);
    EXPECT_EQ(info.GetTrackingPx(), 0.0f);
    RefPtr<Font> pixmap(new PixmapFont);
    const UInt8 noPadding[Font::NB_PADDINGS] = {};
    pixmap->SetHeight(16, noPadding);
    FontFamily family;
    family.SetFont(pixmap.GetPtr());
    info.m_fontFamily = &family;
    info.m_fontHeight = 20;
    info.m_tracking = 500;
    // Scale is the wanted height over the font's own, 20 / 16. Tracking is in thousandths of the
    // height: 500 * 20 / 1000 = 10.
    EXPECT_FLOAT_EQ(info.GetScale(), 1.25f);
    EXPECT_FLOAT_EQ(info.GetTrackingPx(), 10.0f);
    // A font drawn unscaled tracks by its own height.
    RefPtr<Font> external(new ExternalFont);
    external->SetHeight(12, noPadding);
    // The record points to the family, not the font, so the swap takes effect at once. Tracking
    // becomes 500 * 12 / 1000 = 6, and the wanted height of 20 plays no part.
    family.SetFont(external.GetPtr());
    EXPECT_EQ(info.GetScale(), 1.0f);
    EXPECT_FLOAT_EQ(info.GetTrackingPx(), 6.0f);
}

TEST(KelstTextInfo, BreakCharactersAndAlignmentOffsets)
{
    TextInfo info;
    const UInt16 text[] = {'a', ' ', '-', ',', '.', ':', ';', '/', 'b'};
    // Runs one past the nine characters: a position at the end is not a break and must not be
    // read.
    for (UInt32 i = 0; i < 10; ++i) {
        info.m_position = i;
        EXPECT_EQ(info.IsBreakChar(text, 9), i >= 1 && i <= 7) << i;
    }

    info.m_rect = {0, 100, 0, 50};
    info.SetLineWidth(31);
    info.SetLineHeight(21);
    struct Case {
        Int32 m_x, m_y;
        bool m_origin;
        Int16 m_offsetX;
        Int32 m_offsetY;
    };
    // In the rectangle of 100 by 50, the line of 31 by 21 leaves 69 and 29. Centring halves these
    // to 34 and 14. In origin mode the rectangle drops out and the line's own size counts: -31 / 2
    // and -21 / 2 round towards zero to -15 and -10. Justified text starts at the left, so its
    // offset is 0.
    for (const Case& c : {Case{TextInfo::E_LEFT, TextInfo::E_TOP, false, 0, 0},
                          Case{TextInfo::E_CENTER, TextInfo::E_CENTER_VERT, false, 34, 14},
                          Case{TextInfo::E_RIGHT, TextInfo::E_BOTTOM, false, 69, 29},
                          Case{TextInfo::E_CENTER, TextInfo::E_CENTER_VERT, true, -15, -10},
                          Case{TextInfo::E_RIGHT, TextInfo::E_BOTTOM, true, -31, -21},
                          Case{TextInfo::E_JUSTIFY, TextInfo::E_TOP, true, 0, 0}}) {
        info.m_alignmentX = c.m_x;
        info.m_alignmentY = c.m_y;
        info.m_originMode = c.m_origin;
        EXPECT_EQ(info.GetAlignOffsetX(), c.m_offsetX) << c.m_x << " " << c.m_origin;
        EXPECT_EQ(info.GetAlignOffsetY(), c.m_offsetY) << c.m_y << " " << c.m_origin;
    }
}

}  // namespace
