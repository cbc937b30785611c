// The layout passes over the recording font (letters 10, space 5, '.' 4,
// native height 16): word wrap, ellipsis, line measuring with
// justification, the overflow line array, clipping and the alignment of the
// drawn runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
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

using kelst_test::RecordingFont;

using namespace kelst;

namespace {

constexpr Int32 kDisplayHeight = 600;

// A soft break shows as '|'.
std::vector<UInt16> Utf16(const std::string& text)
{
    std::vector<UInt16> result;
    for (char c : text)
        result.push_back(c == '|' ? TextInfo::SOFT_BREAK : UInt16(UInt8(c)));
    return result;
}

std::string Ascii(const TextBuffer& text)
{
    std::string result;
    for (UInt16 c : text)
        result += c == TextInfo::SOFT_BREAK ? '|' : char(c);
    return result;
}

void Fill(TextBuffer* buffer, const std::string& text)
{
    for (UInt16 c : Utf16(text))
        buffer->push_back(c);
}

class KelstTextLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplayStack::Create();
        DisplayStack::Get()->SetDisplaySize(800, kDisplayHeight);
        m_font = new RecordingFont;
        m_family.SetFont(m_font.GetPtr());
        ResetInfo(100);
    }
    void TearDown() override { DisplayStack::Destroy(); }

    void ResetInfo(Int16 width)
    {
        m_info.Reset();
        m_info.m_fontFamily = &m_family;
        m_info.m_fontHeight = 16;
        m_info.m_rect = {0, width, 0, 200};
    }
    // Measures the whole text as one run, then rewinds for drawing.
    void Measure(const std::vector<UInt16>& text)
    {
        MeasureState state;
        ASSERT_TRUE(m_info.MeasureRun(text.data(), UInt32(text.size()), UInt32(text.size()), &state));
        m_info.Rewind();
        m_info.m_position = 0;
        m_info.m_lineStart = 0;
    }

    RefPtr<RecordingFont> m_font;
    FontFamily m_family;
    TextInfo m_info;
};

TEST_F(KelstTextLayout, WordWrapBreaksAfterTheLastBreakCharacterAndLeavesLongWordsWhole)
{
    struct Case {
        const char* m_text;
        Int16 m_width;
        const char* m_wrapped;
        UInt32 m_lines;
    };
    for (const Case& c : {
             // As wide as "abc", the space and one letter: the break follows the space.
             Case{"abc def", 45, "abc |def", 2},
             // A word wider than the rectangle stays whole, after a break before it.
             Case{"abcdefgh", 35, "abcdefgh", 1},
             Case{"xy abcdefgh", 35, "xy |abcdefgh", 2},
             // A break character other than a space keeps its place on the first line.
             Case{"ab-cd", 35, "ab-|cd", 2},
             // A line feed starts the count again.
             Case{"abc\ndef ghi", 45, "abc\ndef |ghi", 3},
         }) {
        ResetInfo(c.m_width);
        TextBuffer text;
        Fill(&text, c.m_text);
        WordWrapState state;
        ASSERT_TRUE(m_info.WordWrapRun(&text, text.size(), &state)) << c.m_text;
        EXPECT_EQ(Ascii(text), c.m_wrapped) << c.m_text;
        EXPECT_EQ(m_info.m_lineCount, c.m_lines) << c.m_text;
    }

    // The long word's line overflows the rectangle.
    ResetInfo(35);
    m_info.m_alignmentX = TextInfo::E_CENTER;
    Measure(Utf16("abcdefgh"));
    EXPECT_EQ(m_info.GetLineInfo(0)->m_width, 80);
    EXPECT_EQ(m_info.GetAlignOffsetX(), (35 - 80) / 2);
}

TEST_F(KelstTextLayout, EllipsisKeepsAPrefixThatFitsWithTheDots)
{
    struct Case {
        const char* m_text;
        Int16 m_width;
        const char* m_cut;
        bool m_fits;
    };
    for (const Case& c : {
             // 50 less the dots' 12 leaves 38: "abc" is 30, "abcd" 40.
             Case{"abcdefghij", 50, "abc...", false},
             Case{"abcd", 50, "abcd", true},
             // The last character may use the dots' room: "abc" fills the 30 left.
             Case{"abcd", 42, "abcd", true},
             Case{"abcde", 42, "abc...", false},
             Case{"ab\ncd", 100, "ab...", false},
         }) {
        ResetInfo(c.m_width);
        TextBuffer text;
        Fill(&text, c.m_text);
        Int32 width = 0;
        EXPECT_EQ(m_info.EllipsisRun(&text, text.size(), &width), c.m_fits) << c.m_text;
        EXPECT_EQ(Ascii(text), c.m_cut) << c.m_text;
    }
}

TEST_F(KelstTextLayout, JustifiedLinesSpreadTheirSpacesButNotAParagraphsLast)
{
    m_info.m_alignmentX = TextInfo::E_JUSTIFY;
    Measure(Utf16("aa bb|cc dd\nee ff"));
    EXPECT_EQ(m_info.m_lineCount, 3u);
    const LineInfo* first = m_info.GetLineInfo(0);
    EXPECT_EQ(first->m_width, 45);
    EXPECT_EQ(first->m_justifyExtra, 100 - 45);
    EXPECT_EQ(first->m_charCount, 5);
    EXPECT_EQ(first->m_height, 16);
    // Ended by a line feed, and by the text's end.
    EXPECT_EQ(m_info.GetLineInfo(1)->m_justifyExtra, 0);
    EXPECT_EQ(m_info.GetLineInfo(2)->m_justifyExtra, 0);
    EXPECT_EQ(m_info.m_totalHeight, 48);

    // A line whose only space trails gets no extra either.
    ResetInfo(100);
    m_info.m_alignmentX = TextInfo::E_JUSTIFY;
    Measure(Utf16("abc |def"));
    EXPECT_EQ(m_info.GetLineInfo(0)->m_width, 30);
    EXPECT_EQ(m_info.GetLineInfo(0)->m_justifyExtra, 0);

    const std::vector<UInt16> text = Utf16("aa bb|cc dd\nee ff");
    ResetInfo(100);
    m_info.m_alignmentX = TextInfo::E_JUSTIFY;
    Measure(text);
    EXPECT_TRUE(m_info.DrawRun(text.data(), UInt32(text.size()), UInt32(text.size())));
    ASSERT_EQ(m_font->m_runs.size(), 3u);
    EXPECT_EQ(m_font->m_runs[0].m_text, "aa bb");
    EXPECT_EQ(m_font->m_runs[0].m_spaceExtra, 55.0f);
    EXPECT_EQ(m_font->m_runs[1].m_y, m_font->m_runs[0].m_y - 16);
    EXPECT_EQ(m_font->m_runs[2].m_spaceExtra, 0.0f);
}

TEST_F(KelstTextLayout, ASixthLineUsesTheOverflowArray)
{
    const std::vector<UInt16> text = Utf16("a\nb\nc\nd\ne\nff");
    m_info.m_alignmentX = TextInfo::E_RIGHT;
    Measure(text);
    EXPECT_EQ(m_info.m_lineCount, 6u);
    EXPECT_EQ(m_info.GetOverflowLineCount(), 1u);
    EXPECT_EQ(m_info.GetLineInfo(5)->m_width, 20);
    EXPECT_EQ(m_info.GetLineInfo(4)->m_width, 10);

    // A record that holds no sixth line draws nothing of it.
    kelst_test::RecordingAssertManager asserts;
    ResetInfo(100);
    m_info.m_lineCount = 6;
    for (Int16 line = 0; line < 5; ++line) {
        m_info.SetLineCharCount(1);
        if (line < 4)
            m_info.NewLine();
    }
    m_info.Rewind();
    EXPECT_TRUE(m_info.DrawRun(text.data(), UInt32(text.size()), UInt32(text.size())));
    ASSERT_EQ(m_font->m_runs.size(), 5u);
    EXPECT_EQ(m_font->m_runs[4].m_text, "e");
    EXPECT_TRUE(asserts.Has("m_currentLineInfo != 0"));
}

TEST_F(KelstTextLayout, ClippingSkipsLinesAboveAndStopsBelowTheRectangle)
{
    const std::vector<UInt16> text = Utf16("a\nb\nc\nd\ne");
    m_info.m_rect = {0, 100, 0, 32};
    m_info.m_clip = true;
    // Scrolled one line up: the first line sits above the rectangle.
    m_info.m_scrollOffset = 16;
    Measure(text);
    EXPECT_FALSE(m_info.DrawRun(text.data(), UInt32(text.size()), UInt32(text.size())));
    ASSERT_EQ(m_font->m_runs.size(), 2u);
    EXPECT_EQ(m_font->m_runs[0].m_text, "b");
    EXPECT_EQ(m_font->m_runs[0].m_y, kDisplayHeight - 16);
    EXPECT_EQ(m_font->m_runs[1].m_text, "c");
    EXPECT_EQ(m_info.m_lineIndex, 3u);
    EXPECT_FALSE(m_info.m_lastLineReached);
}

TEST_F(KelstTextLayout, OriginModeCentresAroundAndSitsOnTheOrigin)
{
    // "a b" is 25 wide: centred it starts at -12, one unit lost to the odd width.
    struct Case {
        Int32 m_x, m_y;
        Int32 m_left, m_baseline;
    };
    const std::vector<UInt16> text = Utf16("a b");
    for (const Case& c : {Case{TextInfo::E_CENTER, TextInfo::E_CENTER_VERT, -12, kDisplayHeight - 8},
                          Case{TextInfo::E_RIGHT, TextInfo::E_BOTTOM, -25, kDisplayHeight},
                          Case{TextInfo::E_LEFT, TextInfo::E_TOP, 0, kDisplayHeight - 16}}) {
        ResetInfo(100);
        m_font->m_runs.clear();
        m_info.m_originMode = true;
        m_info.m_alignmentX = c.m_x;
        m_info.m_alignmentY = c.m_y;
        Measure(text);
        m_info.DrawRun(text.data(), UInt32(text.size()), UInt32(text.size()));
        ASSERT_EQ(m_font->m_runs.size(), 1u);
        EXPECT_EQ(m_font->m_runs[0].m_x, c.m_left) << c.m_x;
        EXPECT_EQ(m_font->m_runs[0].m_y, c.m_baseline) << c.m_y;
    }
}

// The host's hook hears of each run and of each segment, and of a segment
// after a blank line apart.
TEST_F(KelstTextLayout, TheDrawListenerHearsOfRunsAndSegments)
{
    struct Listener : TextDrawListener {
        void Begin(const FontDrawStyle&, const FontDrawStyle* shadow) override
        {
            m_calls += shadow ? "B+" : "B";
        }
        void BeforeSegmentAfterBreaks(const FontDrawStyle&, const FontDrawStyle*) override { m_calls += "A"; }
        void BeforeSegment(const FontDrawStyle&, const FontDrawStyle*) override { m_calls += "S"; }
        std::string m_calls;
    } listener;
    const std::vector<UInt16> text = Utf16("a\nb\n\nc");
    m_info.m_drawListener = &listener;
    m_info.m_shadowOffsetY = 2;
    Measure(text);
    m_info.DrawRun(text.data(), UInt32(text.size()), UInt32(text.size()));
    EXPECT_EQ(listener.m_calls, "B+SSA");
    // The shadow first, offset, then the text.
    ASSERT_EQ(m_font->m_runs.size(), 6u);
    EXPECT_EQ(m_font->m_runs[0].m_y, m_font->m_runs[1].m_y + 2);
    EXPECT_TRUE(m_info.m_lastLineReached);
}

// An inline area takes its scaled width in the line, raises the line to
// its height and moves the pen past it.
TEST_F(KelstTextLayout, AnInlineAreaTakesItsScaledPlaceInTheLine)
{
    Area area;
    area.SetFixedRect({0, 30, 0, 20});
    TextCommandFactory factory;
    std::vector<std::unique_ptr<TextCommand>> list;
    for (Int32 type : {TextCommandType::TEXT_STRING, TextCommandType::AREA_INSTANCE, TextCommandType::TEXT_STRING})
        list.emplace_back(factory.CreateTextCommand(TextCommandType(type)));
    static_cast<TextStringTextCommand*>(list[0].get())->m_characterCount = 1;
    static_cast<TextStringTextCommand*>(list[2].get())->m_characterCount = 1;
    auto* inline_ = static_cast<AreaInstanceTextCommand*>(list[1].get());
    inline_->GetAreaLink().SetArea(&area);
    inline_->m_value1 = 2.0f;
    inline_->m_value2 = 2.0f;
    const std::vector<UInt16> text = Utf16("ab");

    m_info.m_alignmentX = TextInfo::E_CENTER;
    MeasureState state;
    for (const auto& command : list)
        ASSERT_TRUE(command->Measure(text.data(), UInt32(text.size()), &m_info, &state));
    EXPECT_EQ(m_info.GetLineInfo(0)->m_width, 10 + 60 + 10);
    EXPECT_EQ(m_info.GetLineInfo(0)->m_height, 40);

    m_info.Rewind();
    m_info.m_position = 0;
    for (const auto& command : list)
        command->Draw(text.data(), UInt32(text.size()), &m_info);
    ASSERT_EQ(m_font->m_runs.size(), 2u);
    EXPECT_EQ(m_font->m_runs[1].m_x - m_font->m_runs[0].m_x, 70);

    // Wider than the rectangle, the area moves to a line of its own.
    ResetInfo(50);
    TextBuffer wrapped;
    Fill(&wrapped, "ab");
    WordWrapState wrap;
    for (const auto& command : list)
        ASSERT_TRUE(command->WordWrap(&wrapped, &m_info, &wrap));
    EXPECT_EQ(Ascii(wrapped), "a|b");
}

// A scale the file may hold without bound: the line's width and height stop
// at what their 16-bit records hold, every pass's width at the Int32 limit,
// and the text still wraps and ends in dots.
TEST_F(KelstTextLayout, AnInlineAreaOfInfiniteScaleLaysOutWithinRange)
{
    Area area;
    area.SetFixedRect({0, 30, 0, 20});
    TextCommandFactory factory;
    std::vector<std::unique_ptr<TextCommand>> list;
    for (Int32 type : {TextCommandType::TEXT_STRING, TextCommandType::AREA_INSTANCE, TextCommandType::AREA_INSTANCE})
        list.emplace_back(factory.CreateTextCommand(TextCommandType(type)));
    static_cast<TextStringTextCommand*>(list[0].get())->m_characterCount = 2;
    for (size_t i : {size_t(1), size_t(2)}) {
        auto* inline_ = static_cast<AreaInstanceTextCommand*>(list[i].get());
        inline_->GetAreaLink().SetArea(&area);
        inline_->m_value1 = std::numeric_limits<Float32>::infinity();
        inline_->m_value2 = std::numeric_limits<Float32>::infinity();
    }
    const std::vector<UInt16> text = Utf16("ab");

    MeasureState state;
    for (const auto& command : list)
        ASSERT_TRUE(command->Measure(text.data(), UInt32(text.size()), &m_info, &state));
    EXPECT_EQ(m_info.GetLineInfo(0)->m_width, 0x7FFF);
    EXPECT_EQ(m_info.GetLineInfo(0)->m_height, 0x7FFF);

    TextBuffer wrapped;
    Fill(&wrapped, "ab");
    WordWrapState wrap;
    m_info.Rewind();
    m_info.m_position = 0;
    for (const auto& command : list)
        ASSERT_TRUE(command->WordWrap(&wrapped, &m_info, &wrap));
    EXPECT_EQ(wrap.m_width, 0x7FFFFFFF);

    TextBuffer cut;
    Fill(&cut, "ab");
    Int32 width = 0x7FFFFFF0;
    m_info.Rewind();
    m_info.m_position = 0;
    EXPECT_FALSE(list[1]->Ellipsis(&cut, &m_info, &width));
    EXPECT_EQ(width, 0x7FFFFFFF);
}

// Values a file or a script may hold without bound, drawn: the pen of a
// run after an area of such a scale, or behind such an offset, stops at the
// integer range, and a plain line wider than 16 bits measures as the widest.
struct UnboundedCase {
    const char* name;
    Float32 scale;
    Float32 offsetX;
    Float32 offsetY;
};

class KelstTextLayoutUnbounded : public KelstTextLayout, public ::testing::WithParamInterface<UnboundedCase> {};

TEST_P(KelstTextLayoutUnbounded, AnAreaCommandAndOffsetsDrawWithinRange)
{
    const UnboundedCase& c = GetParam();
    Area area;
    area.SetFixedRect({0, 30, 0, 20});
    TextCommandFactory factory;
    std::vector<std::unique_ptr<TextCommand>> list;
    auto add = [&](Int32 type) {
        list.emplace_back(factory.CreateTextCommand(TextCommandType(type)));
        return list.back().get();
    };
    static_cast<OffsetXTextCommand*>(add(TextCommandType::OFFSET_X))->m_offset = c.offsetX;
    static_cast<OffsetYTextCommand*>(add(TextCommandType::OFFSET_Y))->m_offset = c.offsetY;
    static_cast<TextStringTextCommand*>(add(TextCommandType::TEXT_STRING))->m_characterCount = 1;
    auto* inline_ = static_cast<AreaInstanceTextCommand*>(add(TextCommandType::AREA_INSTANCE));
    inline_->GetAreaLink().SetArea(&area);
    inline_->m_value1 = c.scale;
    inline_->m_value2 = c.scale;
    static_cast<TextStringTextCommand*>(add(TextCommandType::TEXT_STRING))->m_characterCount = 1;
    const std::vector<UInt16> text = Utf16("ab");

    MeasureState state;
    for (const auto& command : list)
        ASSERT_TRUE(command->Measure(text.data(), UInt32(text.size()), &m_info, &state));
    m_info.Rewind();
    m_info.m_position = 0;
    for (const auto& command : list)
        command->Draw(text.data(), UInt32(text.size()), &m_info);
    EXPECT_LE(m_font->m_runs.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, KelstTextLayoutUnbounded,
    ::testing::Values(UnboundedCase{"InfiniteScale", std::numeric_limits<Float32>::infinity(), 0, 0},
                      UnboundedCase{"MinusInfiniteScale", -std::numeric_limits<Float32>::infinity(), 0, 0},
                      UnboundedCase{"NaNScale", std::numeric_limits<Float32>::quiet_NaN(), 0, 0},
                      UnboundedCase{"HugeScale", 1e30f, 0, 0}, UnboundedCase{"FarOffsetX", 1.0f, 3e9f, 0},
                      UnboundedCase{"FarOffsetY", 1.0f, 0, 40000.0f}),
    [](const ::testing::TestParamInfo<UnboundedCase>& info) { return std::string(info.param.name); });

// A shadow beside a pen an area command or an offset sent to the end of the
// integers: every pass runs in every alignment, and each shadow is drawn
// at most its offset away from its text, on the same side of zero.
struct ShadowCase {
    Float32 scale;
    Float32 offsetX;
    Int8 shadow;
    Int32 alignment;
};

class KelstTextLayoutShadow : public KelstTextLayout, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(KelstTextLayoutShadow, AShadowBesideAPenAtTheEndOfTheIntegersStaysBesideIt)
{
    const ShadowCase& c = GetParam();
    Area area;
    area.SetFixedRect({0, 30, 0, 20});
    TextCommandFactory factory;
    std::vector<std::unique_ptr<TextCommand>> list;
    auto add = [&](Int32 type) {
        list.emplace_back(factory.CreateTextCommand(TextCommandType(type)));
        return list.back().get();
    };
    static_cast<ShadowOffsetXTextCommand*>(add(TextCommandType::SHADOW_OFFSET_X))->m_offset = c.shadow;
    static_cast<ShadowOffsetYTextCommand*>(add(TextCommandType::SHADOW_OFFSET_Y))->m_offset = c.shadow;
    static_cast<OffsetXTextCommand*>(add(TextCommandType::OFFSET_X))->m_offset = c.offsetX;
    static_cast<TextStringTextCommand*>(add(TextCommandType::TEXT_STRING))->m_characterCount = 2;
    auto* inline_ = static_cast<AreaInstanceTextCommand*>(add(TextCommandType::AREA_INSTANCE));
    inline_->GetAreaLink().SetArea(&area);
    inline_->m_value1 = c.scale;
    inline_->m_value2 = c.scale;
    static_cast<TextStringTextCommand*>(add(TextCommandType::TEXT_STRING))->m_characterCount = 4;
    for (bool origin : {false, true}) {
        ResetInfo(100);
        m_info.m_alignmentX = c.alignment;
        m_info.m_rect = {-32768, 32767, 0, 200};
        m_info.m_originMode = origin;
        m_font->m_runs.clear();
        TextBuffer wrapped;
        Fill(&wrapped, "a b c d");
        WordWrapState wrap;
        for (const auto& command : list)
            if (!command->WordWrap(&wrapped, &m_info, &wrap))
                break;
        m_info.m_position = 0;
        TextBuffer cut;
        Fill(&cut, "a b c d");
        Int32 width = 0;
        for (const auto& command : list)
            if (!command->Ellipsis(&cut, &m_info, &width))
                break;
        ResetInfo(100);
        m_info.m_alignmentX = c.alignment;
        m_info.m_originMode = origin;
        const std::vector<UInt16> text = Utf16("a b c d");
        MeasureState state;
        for (const auto& command : list)
            ASSERT_TRUE(command->Measure(text.data(), UInt32(text.size()), &m_info, &state));
        m_info.Rewind();
        m_info.m_position = 0;
        for (const auto& command : list)
            command->Draw(text.data(), UInt32(text.size()), &m_info);
        ASSERT_FALSE(m_font->m_runs.empty());
        ASSERT_EQ(m_font->m_runs.size() % 2, 0u);
        for (size_t i = 0; i < m_font->m_runs.size(); i += 2) {
            const RecordingFont::Run& shadow = m_font->m_runs[i];
            const RecordingFont::Run& run = m_font->m_runs[i + 1];
            EXPECT_LE(std::abs(std::int64_t(shadow.m_x) - run.m_x), std::abs(c.shadow)) << shadow.m_x << " " << run.m_x;
            EXPECT_LE(std::abs(std::int64_t(shadow.m_y) - run.m_y), std::abs(c.shadow)) << shadow.m_y << " " << run.m_y;
        }
    }
}

std::vector<ShadowCase> ShadowCases()
{
    std::vector<ShadowCase> cases;
    const Float32 infinity = std::numeric_limits<Float32>::infinity();
    const ShadowCase pens[] = {{infinity, 0, 0, 0}, {-infinity, 0, 0, 0}, {1e10f, 0, 0, 0},
                               {1.0f, 3e9f, 0, 0},  {1.0f, -3e9f, 0, 0}};
    for (ShadowCase pen : pens)
        for (Int8 shadow : {Int8(2), Int8(-2)})
            for (Int32 alignment : {TextInfo::E_LEFT, TextInfo::E_CENTER, TextInfo::E_RIGHT, TextInfo::E_JUSTIFY}) {
                pen.shadow = shadow;
                pen.alignment = alignment;
                cases.push_back(pen);
            }
    return cases;
}

std::string ShadowCaseName(const ::testing::TestParamInfo<ShadowCase>& info)
{
    const ShadowCase& c = info.param;
    std::string name = std::isinf(c.scale) ? (c.scale > 0 ? "InfiniteScale" : "MinusInfiniteScale")
                       : c.scale != 1.0f   ? "HugeScale"
                       : c.offsetX > 0     ? "FarOffsetX"
                                           : "MinusFarOffsetX";
    name += c.shadow > 0 ? "ShadowPlus2" : "ShadowMinus2";
    static const char* const kAlignments[] = {"Left", "Center", "Right", "Justify"};
    return name + kAlignments[c.alignment];
}

INSTANTIATE_TEST_SUITE_P(Values, KelstTextLayoutShadow, ::testing::ValuesIn(ShadowCases()), ShadowCaseName);

TEST_F(KelstTextLayout, APlainLineWiderThanSixteenBitsMeasuresAsTheWidestAndDraws)
{
    const std::vector<UInt16> text(8000, UInt16('a'));
    for (Int16 height : {Int16(16), Int16(32000)}) {
        ResetInfo(100);
        m_info.m_fontHeight = height;
        m_info.m_alignmentX = TextInfo::E_RIGHT;
        m_info.MeasurePlain(text.data(), UInt32(text.size()), nullptr);
        EXPECT_EQ(m_info.GetLineInfo(0)->m_width, 0x7FFF);
        m_info.DrawRun(text.data(), UInt32(text.size()), UInt32(text.size()));
    }
}

// The passes through a command list: the style changes between runs, the
// pen moves on after a run that ends inside a line, and a run longer than
// the text stops at its end.
TEST_F(KelstTextLayout, ACommandListDrawsItsRunsInTheirStyles)
{
    TextCommandFactory factory;
    std::vector<std::unique_ptr<TextCommand>> list;
    auto add = [&](Int32 type) {
        list.emplace_back(factory.CreateTextCommand(TextCommandType(type)));
        return list.back().get();
    };
    static_cast<FontHeightTextCommand*>(add(TextCommandType::FONT_HEIGHT))->m_fontHeight = 32.0f;
    static_cast<TextStringTextCommand*>(add(TextCommandType::TEXT_STRING))->m_characterCount = 3;
    static_cast<ColorTextCommand*>(add(TextCommandType::COLOR))->m_color = {0x00, 0xFF, 0x00};
    static_cast<TextStringTextCommand*>(add(TextCommandType::TEXT_STRING))->m_characterCount = 50;
    const std::vector<UInt16> text = Utf16("ab cd");

    MeasureState state;
    for (const auto& command : list)
        ASSERT_TRUE(command->Measure(text.data(), UInt32(text.size()), &m_info, &state));
    EXPECT_EQ(m_info.GetLineInfo(0)->m_charCount, 5);
    EXPECT_EQ(m_info.GetLineInfo(0)->m_height, 32);
    m_info.Rewind();
    m_info.m_position = 0;
    m_info.m_fontHeight = 16;
    m_info.m_color = 0xFFFFFFFFu;
    bool drawn = true;
    for (const auto& command : list)
        drawn = drawn && command->Draw(text.data(), UInt32(text.size()), &m_info);
    EXPECT_TRUE(drawn);
    ASSERT_EQ(m_font->m_runs.size(), 2u);
    EXPECT_EQ(m_font->m_runs[0].m_text, "ab");
    EXPECT_EQ(m_font->m_runs[0].m_scale, 2.0f);
    EXPECT_EQ(m_font->m_runs[1].m_text, "cd");
    // "ab " at scale 2.
    EXPECT_EQ(m_font->m_runs[1].m_x, 50);
    EXPECT_EQ(m_font->m_runs[1].m_color & 0x00FF00FFu, 0u);

    // Advance tells whether a character lies past a run.
    m_info.m_position = 0;
    EXPECT_TRUE(list[1]->Advance(3, &m_info));
    EXPECT_FALSE(list[3]->Advance(3, &m_info));
}

}  // namespace
