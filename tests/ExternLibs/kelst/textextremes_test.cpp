// Text at the ends of the layout's ranges — a rich line longer than a line's
// 16-bit count, zero-width and huge advances, rectangles of no width — with a
// host font whose advances may be anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/textinfo.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

using namespace kelst;

namespace {

// Lets a test choose one advance for all printable characters, however extreme, while the
// recording base still keeps the runs drawn.
class WideFont : public kelst_test::RecordingFont {
public:
    Int32 m_advance = 10;
    // Control characters, those below 32, take no width whatever the advance is.
    Int32 GetCharWidth(UInt16 c) const override { return c < 32 ? 0 : m_advance; }
    Int32 GetStringWidth(const UInt16* text) const override
    {
        // Summed in 64 bits and clamped on return: two advances of INT32_MAX add up to 4294967294,
        // which comes back as 2147483647 instead of overflowing.
        std::int64_t w = 0;
        // Stops at the first character below 32, so the text must end in a zero or another control
        // character.
        for (; *text >= 32; ++text)
            w += GetCharWidth(*text);
        return w > INT32_MAX ? INT32_MAX : w < INT32_MIN ? INT32_MIN : Int32(w);
    }
};

// Creates the display stack before each test and destroys it after, and hangs the adjustable font
// on a family that the layout record uses.
class KelstTextExtremes : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplayStack::Create();
        DisplayStack::Get()->SetDisplaySize(800, 600);
        m_font = new WideFont;
        m_family.SetFont(m_font.GetPtr());
    }
    void TearDown() override { DisplayStack::Destroy(); }
    // Puts the record back to a known state before a pass. The reset has to come first, or it
    // would undo the settings that follow. A height of 16 equals the font's native height, so the
    // scale is 1 and advances count unscaled. Alignment is left to the caller.
    void Reset(Rect rect)
    {
        m_info.Reset();
        m_info.m_fontFamily = &m_family;
        m_info.m_fontHeight = 16;
        m_info.m_rect = rect;
    }
    // Every pass over the list, as the text widget runs them.
    void AllPasses(const std::vector<std::unique_ptr<TextCommand>>& list, const std::vector<UInt16>& text, Rect rect,
                   Int32 alignX, Int32 alignY, bool origin)
    {
        auto prime = [&] {
            Reset(rect);
            m_info.m_alignmentX = alignX;
            m_info.m_alignmentY = alignY;
            m_info.m_originMode = origin;
        };
        prime();
        TextBuffer wrapped;
        for (UInt16 c : text)
            wrapped.push_back(c);
        WordWrapState wrap;
        for (const auto& command : list)
            if (!command->WordWrap(&wrapped, &m_info, &wrap))
                break;
        prime();
        TextBuffer cut;
        for (UInt16 c : text)
            cut.push_back(c);
        Int32 width = 0;
        for (const auto& command : list)
            if (!command->Ellipsis(&cut, &m_info, &width))
                break;
        prime();
        MeasureState state;
        for (const auto& command : list)
            if (!command->Measure(text.data(), UInt32(text.size()), &m_info, &state))
                break;
        m_info.Rewind();
        m_info.m_position = 0;
        for (const auto& command : list)
            command->Draw(text.data(), UInt32(text.size()), &m_info);
        (void)m_info.GetAlignOffsetX();
        (void)m_info.GetAlignOffsetY();
    }

    // The font and family are declared before the record that points to the family, so they are
    // destroyed after it.
    RefPtr<WideFont> m_font;
    FontFamily m_family;
    TextInfo m_info;
};

// A rich-text line of 100,000 characters: measured, then drawn from its start.
TEST_F(KelstTextExtremes, ARichLineOfAHundredThousandCharactersDraws)
{
    const std::vector<UInt16> text(100000, UInt16('a'));
    TextCommandFactory factory;
    std::unique_ptr<TextCommand> run(factory.CreateTextCommand(TextCommandType(TextCommandType::TEXT_STRING)));
    // Two runs of 65535 ask for 131070 characters, more than the 100000 there are. The second
    // therefore has to stop at the text's end after the remaining 34465.
    static_cast<TextStringTextCommand*>(run.get())->m_characterCount = 65535;
    std::unique_ptr<TextCommand> rest(factory.CreateTextCommand(TextCommandType(TextCommandType::TEXT_STRING)));
    static_cast<TextStringTextCommand*>(rest.get())->m_characterCount = 65535;
    Reset({0, 100, 0, 200});
    MeasureState state;
    ASSERT_TRUE(run->Measure(text.data(), UInt32(text.size()), &m_info, &state));
    ASSERT_TRUE(rest->Measure(text.data(), UInt32(text.size()), &m_info, &state));
    // The count is a signed 16-bit number. Stored unclamped, 100000 would wrap to -31072 and the
    // line would look empty.
    EXPECT_GT(m_info.GetLineInfo(0)->m_charCount, 0);
    m_info.Rewind();
    // Measuring left the position at the end of the text; without going back to 0 the draw would
    // find no characters left.
    m_info.m_position = 0;
    m_info.m_lineStart = 0;
    run->Draw(text.data(), UInt32(text.size()), &m_info);
    rest->Draw(text.data(), UInt32(text.size()), &m_info);
    ASSERT_FALSE(m_font->m_runs.empty()) << "the line was drawn";
    // 32767 is the largest count the line's record can hold, so the drawn run is cut there.
    EXPECT_EQ(m_font->m_runs[0].m_text.size(), 32767u) << "its first 32,767 characters";
}

// Word wrap with zero-width advances, ellipsis in a 0-width rectangle,
// justify with no space: each pass ends.
TEST_F(KelstTextExtremes, DegenerateWrapEllipsisJustify)
{
    std::vector<UInt16> text(100000, UInt16('a'));
    // A space at every seventh place, from index 0, leaves words of six letters to wrap between.
    for (size_t i = 0; i < text.size(); i += 7)
        text[i] = ' ';
    // Zero never fills a line, 10 is ordinary, and with INT32_MAX two characters already exceed
    // the integer range.
    for (Int32 advance : {0, 10, INT32_MAX}) {
        m_font->m_advance = advance;
        // The widths are 0, -20 and 100, as a rectangle lists its left and right edges first.
        for (Rect rect : {Rect{0, 0, 0, 0}, Rect{10, -10, 0, 0}, Rect{0, 100, 0, 100}}) {
            Reset(rect);
            TextBuffer wrapped;
            for (UInt16 c : text)
                wrapped.push_back(c);
            WordWrapState wrap;
            m_info.WordWrapRun(&wrapped, UInt32(wrapped.size()), &wrap);
            // Each pass moves the record's line and position, so the next one needs a fresh start.
            Reset(rect);
            TextBuffer cut;
            for (UInt16 c : text)
                cut.push_back(c);
            Int32 width = 0;
            m_info.EllipsisRun(&cut, UInt32(cut.size()), &width);
            Reset(rect);
            m_info.m_alignmentX = TextInfo::E_JUSTIFY;
            // The soft break ends a line that justification would stretch, but "ab" has no space
            // to share the extra width, so the count to divide by is zero.
            const std::vector<UInt16> nospace = {'a', 'b', TextInfo::SOFT_BREAK, 'c'};
            m_info.MeasurePlain(nospace.data(), UInt32(nospace.size()), nullptr);
            // The wrapped text carries the soft breaks the first pass put in, so it is measured
            // over the lines that pass made.
            m_info.MeasurePlain(wrapped.begin(), wrapped.size(), nullptr);
        }
    }
}

}  // namespace
