#include "ExternLibs/kelst/Include/Common/kelst/textinfo.h"

#include <cstdint>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"

namespace kelst {

namespace {

constexpr const char* kTextinfoSource = "textinfo";

// The current line's record, reported when missing.
template <class T>
T* Current(T* line)
{
    // The pointer is returned even when it is null, so callers that use the record test the result
    // themselves.
    KELST_ASSERT_AS(kTextinfoSource, line, "m_currentLineInfo != 0");
    return line;
}

}  // namespace

TextDrawListener::~TextDrawListener() = default;

void TextInfo::Reset()
{
    m_fontFamily = nullptr;
    m_styleFlags = 0;
    m_color = 0xFFFFFFFFu;
    m_shadowColor = 0xFFFFFFFFu;
    m_shadowOffsetX = 0;
    m_shadowOffsetY = 0;
    m_tracking = 0;
    m_fontHeight = 10;
    m_offsetX = 0.0f;
    m_penX = 0.0f;
    m_offsetY = 0.0f;
    m_lineTop = 0.0f;
    m_rect = {0, 20, 0, 20};
    // The layout passes add one for each break they meet, so a text without breaks must already
    // count as one line.
    m_lineCount = 1;
    m_lineIndex = 0;
    m_position = 0;
    m_lineStart = 0;
    m_scrollRatio = 0.0f;
    m_scrollOffset = 0;
    m_lineSpacing = 0;
    m_clip = false;
    m_originMode = false;
    m_alignmentX = E_LEFT;
    m_alignmentY = E_TOP;
    m_maxLineWidth = 0;
    m_totalHeight = 0;
    m_lastLineReached = false;
    m_textOverflows = false;
    m_curve = 0;
    m_drawListener = nullptr;
    for (LineInfo& line : m_inlineLines)
        line = LineInfo();
    m_overflowLines.clear();
    m_currentLineInfo = &m_inlineLines[0];
}

const Font* TextInfo::GetFont() const
{
    return m_fontFamily ? m_fontFamily->GetFont() : nullptr;
}

// Ratio from the font's native units to pixels: a height of 20 with a native height of 40 gives
// 0.5. Fonts that cannot scale, or whose native height is zero, draw at 1, which also avoids a
// division by zero.
Float32 TextInfo::GetScale() const
{
    const Font* font = GetFont();
    if (!font || !font->IsScalable() || font->GetNativeHeight() == 0)
        return 1.0f;
    return Float32(m_fontHeight) / Float32(font->GetNativeHeight());
}

Float32 TextInfo::GetTrackingPx() const
{
    const Font* font = GetFont();
    if (!font)
        return 0.0f;
    // Tracking is in thousandths of the drawn height: 50 at a height of 20 is 1 pixel. A font that
    // cannot scale is drawn at its native height, so that height is the base.
    const Float32 height = font->IsScalable() ? Float32(m_fontHeight) : Float32(font->GetNativeHeight());
    return Float32(m_tracking) * height / 1000.0f;
}

Int16 TextInfo::GetLineHeight() const
{
    const LineInfo* line = Current(m_currentLineInfo);
    return line ? line->m_height : 0;
}

Int16 TextInfo::GetLineWidth() const
{
    const LineInfo* line = Current(m_currentLineInfo);
    return line ? line->m_width : 0;
}

void TextInfo::SetLineHeight(Int16 height)
{
    LineInfo* line = Current(m_currentLineInfo);
    if (!line)
        return;
    // Only the difference from the line's old height enters the total. A first line going from 0
    // to 12 makes it 12, and a second line of 12 with a spacing of 2 makes it 26. The old height
    // must be read before it is replaced below.
    m_totalHeight = SaturateToInt16(std::int64_t(m_totalHeight) + height - line->m_height +
                                    (m_lineIndex > 0 ? m_lineSpacing : 0));
    line->m_height = height;
}

void TextInfo::SetLineWidth(Int16 width)
{
    LineInfo* line = Current(m_currentLineInfo);
    if (!line)
        return;
    line->m_width = width;
    // The maximum only grows: setting a line narrower again does not lower it.
    if (width > m_maxLineWidth)
        m_maxLineWidth = width;
}

void TextInfo::SetJustifyExtra(Int16 extra)
{
    if (LineInfo* line = Current(m_currentLineInfo))
        line->m_justifyExtra = extra;
}

void TextInfo::SetLineCharCount(Int16 count)
{
    if (LineInfo* line = Current(m_currentLineInfo))
        line->m_charCount = count;
}

void TextInfo::IncrementLineCharCount()
{
    // The count is 16 bits: a longer line draws its first 32,767 characters
    // rather than wrapping negative and drawing none, as a plain line does.
    if (LineInfo* line = Current(m_currentLineInfo))
        if (line->m_charCount < INT16_MAX)
            ++line->m_charCount;
}

void TextInfo::SetLineOffsets(Int16 maxUp, Int16 maxDown)
{
    if (LineInfo* line = Current(m_currentLineInfo)) {
        line->m_maxUp = maxUp;
        line->m_maxDown = maxDown;
    }
}

// Indexes from NB_INLINE_LINES up fall in the overflow array, counted from zero there. Null means
// that the line has no record yet.
LineInfo* TextInfo::LineRecord(UInt32 line)
{
    if (line < NB_INLINE_LINES)
        return &m_inlineLines[line];
    const UInt32 overflow = line - NB_INLINE_LINES;
    return overflow < m_overflowLines.size() ? &m_overflowLines[overflow] : nullptr;
}

const LineInfo* TextInfo::GetLineInfo(UInt32 line) const
{
    return const_cast<TextInfo*>(this)->LineRecord(line);
}

bool TextInfo::EnsureNextLineInfo()
{
    // A record left from an earlier walk over the lines is used again, so a second pass after
    // Rewind adds none. On false the current line stays as it was and NewLine must not follow
    // while measuring.
    const UInt32 next = m_lineIndex + 1;
    if (next < NB_INLINE_LINES || next - NB_INLINE_LINES < m_overflowLines.size())
        return true;
    if (!m_overflowLines.push_back(LineInfo()))
        return false;
    // The array may have moved.
    m_currentLineInfo = LineRecord(m_lineIndex);
    return true;
}

// The caller moves m_position past the break first, since the new line starts there. The height
// added is that of the line being left, so it is read before the index and the record change.
void TextInfo::NewLine()
{
    m_lineTop += Float32(GetLineHeight() + m_lineSpacing);
    ++m_lineIndex;
    m_lineStart = m_position;
    m_penX = 0.0f;
    m_currentLineInfo = LineRecord(m_lineIndex);
}

// Leaves m_position, m_lineStart and m_penX alone; a caller that starts the text again sets those
// itself.
void TextInfo::Rewind()
{
    m_lineTop = 0.0f;
    m_lineIndex = 0;
    m_currentLineInfo = &m_inlineLines[0];
}

void TextInfo::CopyLayout(const TextInfo& other)
{
    m_lineCount = other.m_lineCount;
    m_maxLineWidth = other.m_maxLineWidth;
    m_totalHeight = other.m_totalHeight;
    for (UInt32 i = 0; i < NB_INLINE_LINES; ++i)
        m_inlineLines[i] = other.m_inlineLines[i];
    m_overflowLines.clear();
    for (UInt32 i = 0; i < other.m_overflowLines.size(); ++i)
        m_overflowLines.push_back(other.m_overflowLines[i]);
    // Clearing and refilling the overflow array can leave the old pointer dangling. The line index
    // is this object's own, not the other's, and may have no record, which gives null.
    m_currentLineInfo = LineRecord(m_lineIndex);
}

bool TextInfo::IsBreakChar(const UInt16* text, UInt32 length) const
{
    if (!text || m_position >= length)
        return false;
    switch (text[m_position]) {
    case ' ':
    case '-':
    case ',':
    case '.':
    case ':':
    case ';':
    case '/': return true;
    default: return false;
    }
}

// Justified lines start at the left because their slack goes into the spaces. With a rectangle 100
// wide and a line of 40, centring gives 30 and right alignment 60; in origin mode the line is
// placed about the pen instead, at -20 and -40.
Int16 TextInfo::GetAlignOffsetX() const
{
    // A rectangle of 65,535 pixels right of a line of -32,768 is past the
    // offset's range: held there.
    const std::int64_t w = GetLineWidth();
    const std::int64_t rectWidth = std::int64_t(m_rect.xMax) - m_rect.xMin;
    switch (m_alignmentX) {
    case E_LEFT:
    case E_JUSTIFY: return 0;
    case E_CENTER: return SaturateToInt16(m_originMode ? -(w / 2) : (rectWidth - w) / 2);
    default:
        KELST_ASSERT_AS(kTextinfoSource, m_alignmentX == E_RIGHT, "alignmentX == E_RIGHT || alignmentX == E_CENTER");
        return SaturateToInt16(m_originMode ? -w : rectWidth - w);
    }
}

Int32 TextInfo::GetAlignOffsetY() const
{
    const Int32 total = m_totalHeight;
    const Int32 rectHeight = m_rect.yMax - m_rect.yMin;
    switch (m_alignmentY) {
    case E_TOP: return 0;
    case E_CENTER_VERT: return m_originMode ? -(total / 2) : (rectHeight - total) / 2;
    default:
        KELST_ASSERT_AS(kTextinfoSource, m_alignmentY == E_BOTTOM, "m_alignmentY == E_CENTER_VERT || m_alignmentY == E_BOTTOM");
        return m_originMode ? -total : rectHeight - total;
    }
}

// Y grows upwards from the bottom of the display, and the result is the line's lower edge. With a
// display of 480, a height of 10 and a line top of 12, it is 458 before offsets, scrolling and
// alignment.
Int16 TextInfo::GetLineY() const
{
    const Float32 display = DisplayStack::Exists() ? Float32(DisplayStack::Get()->GetDisplayHeight()) : 0.0f;
    return TruncateToInt16(display - Float32(GetLineHeight()) - m_lineTop - m_offsetY +
                           Float32(m_totalHeight) * m_scrollRatio + Float32(m_scrollOffset) -
                           Float32(GetAlignOffsetY()));
}

bool TextInfo::IsLineVisible(Int32 y) const
{
    if (!m_clip || m_originMode)
        return true;
    const Int32 display = DisplayStack::Exists() ? DisplayStack::Get()->GetDisplayHeight() : 0;
    // A line must fit whole to be visible. With a display of 480, a rectangle 100 high and a line
    // height of 10, y may run from 380 to 470.
    return display - GetLineHeight() >= y && y >= display + m_rect.yMin - m_rect.yMax;
}

}  // namespace kelst
