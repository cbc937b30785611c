// The layout passes of a text's string runs: word wrap, ellipsis, line
// measuring and drawing. Every pass stops at the text's end, whatever
// count a command claims. Positions, widths and counts are added in 64 bits
// or in floating point and held to the integers' range once, where they
// reach a line record or the font: a pen an area command sent to the end of
// the integers, a host font's advances or a rectangle drawn backwards
// overflow nothing.
#include <cstdint>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/textinfo.h"

namespace kelst {

namespace {

constexpr UInt16 kLineFeed = 10;
constexpr UInt16 kCarriageReturn = 13;

// The sum is made in 64 bits, so a count near the 32-bit limit stops at the text's end instead of
// wrapping to a small index. The passes also call it with a count of 1 to move a run's end past a
// soft break.
UInt32 RunEnd(UInt32 position, UInt32 count, UInt32 length)
{
    const unsigned long long end = (unsigned long long)position + count;
    return end < length ? UInt32(end) : length;
}

bool EndsLine(UInt16 character)
{
    return character == kLineFeed || character == TextInfo::SOFT_BREAK;
}

// The width is in the font's own units; callers add these up and scale the sum once, so rounding
// does not build up per character.
std::int64_t Advance(const Font* font, UInt16 character)
{
    return font ? font->GetCharWidth(character) : 0;
}

// Characters from one index to another, signed.
Float32 Between(UInt32 from, UInt32 to)
{
    return Float32(std::int64_t(to) - std::int64_t(from));
}

// The style's colour times the display stack's current colour.
UInt32 StackColor(UInt32 color)
{
    return DisplayStack::Exists() ? DisplayStack::Get()->GetModulatedColor(color) : color;
}

Int32 DisplayHeight()
{
    return DisplayStack::Exists() ? DisplayStack::Get()->GetDisplayHeight() : 0;
}

}  // namespace

Int32 TextInfo::GetEllipsisWidth() const
{
    static const UInt16 kEllipsis[] = {'.', '.', '.', 0};
    const Font* font = GetFont();
    return font ? TruncateToInt32(Float32(font->GetStringWidth(kEllipsis)) * GetScale()) : 0;
}

// Inserts soft breaks into the text where a line would pass the rectangle's width. The state
// carries the width used, the line's start and the last break place from run to run, so a line may
// span several styles. With characters of 10 pixels, no tracking and a width of 45, "ab cd"
// overflows at d, the break goes in after the space, and measuring resumes at c.
bool TextInfo::WordWrapRun(TextBuffer* text, UInt32 count, WordWrapState* state)
{
    if (!text || !state)
        return false;
    const Font* font = GetFont();
    const Float32 scale = GetScale();
    const Float32 tracking = GetTrackingPx();
    const Float32 width = Float32(m_rect.xMax - m_rect.xMin);
    UInt32 end = RunEnd(m_position, count, text->size());
    std::int64_t sum = 0;
    while (m_position < end) {
        const UInt16 character = (*text)[m_position];
        if (character == kLineFeed) {
            ++m_lineCount;
            state->m_width = 0;
            state->m_breakCandidate = -1;
            state->m_lineStart = m_position + 1;
            ++m_position;
            sum = 0;
            continue;
        }
        if (character == kCarriageReturn) {
            ++m_position;
            continue;
        }
        sum += Advance(font, character);
        // Counts this character's advance but only the tracking before it, since the gap after a
        // line's last character takes no room.
        const Float32 used =
            Float32(sum) * scale + Float32(state->m_width) + Between(state->m_lineStart, m_position) * tracking;
        // A character that ends exactly on the edge still fits. Only characters that fit become
        // break candidates, so a later break never leaves an overflowing one on the line.
        if (!(width < used)) {
            if (IsBreakChar(text->begin(), text->size()))
                state->m_breakCandidate = Int32(m_position);
            ++m_position;
            continue;
        }
        UInt32 breakAt;
        // A space that overflows stays at the end of its line and the break goes after it, so the
        // next line does not begin with a space.
        if (character == ' ') {
            breakAt = m_position + 1;
        } else if (state->m_breakCandidate >= 0 && Int32(state->m_lineStart) < state->m_breakCandidate) {
            breakAt = UInt32(state->m_breakCandidate) + 1;
        } else {
            // No place to break before it in this line: the word stays whole.
            ++m_position;
            continue;
        }
        // The insertion shifts what follows by one, which is why the run's end moves by one below.
        // Reading goes back to just after the break, and the characters moved to the new line are
        // measured again from a sum of zero.
        if (!text->insert(breakAt, SOFT_BREAK))
            return false;
        state->m_width = 0;
        state->m_breakCandidate = -1;
        ++m_lineCount;
        state->m_lineStart = breakAt + 1;
        m_position = breakAt + 1;
        sum = 0;
        end = RunEnd(end, 1, text->size());
    }
    if (sum >= 1)
        state->m_width = TruncateToInt32(Float32(state->m_width) + Between(state->m_lineStart, m_position) * tracking +
                                         Float32(sum) * scale);
    return true;
}

// Cuts the text at the first character that leaves no room for the dots, or at a line feed, and
// returns false once it has cut. True means that the run fitted, and its width is added to *width
// for the next run.
bool TextInfo::EllipsisRun(TextBuffer* text, UInt32 count, Int32* width)
{
    if (!text || !width)
        return false;
    const Font* font = GetFont();
    const Float32 scale = GetScale();
    const Float32 tracking = GetTrackingPx();
    const std::int64_t rectWidth = std::int64_t(m_rect.xMax) - m_rect.xMin;
    std::int64_t available = rectWidth - GetEllipsisWidth();
    const UInt32 end = RunEnd(m_position, count, text->size());
    std::int64_t sum = 0;
    while (m_position < end) {
        const UInt16 character = (*text)[m_position];
        sum += Advance(font, character);
        // The text's last character needs no dots after it and may use the full width. With a
        // rectangle of 100, dots of 15 and characters of 10 pixels, a nine-character text stays
        // whole, while a twelve-character one keeps eight and gets the dots.
        if (m_position + 1 == text->size())
            available = rectWidth;
        const Float32 used = Float32(sum) * scale + Float32(*width) + Float32(UInt64(m_position) + 3) * tracking;
        if (Float32(available) < used || character == kLineFeed) {
            while (text->size() > m_position)
                text->erase(text->size() - 1);
            for (UInt32 i = 0; i < 3; ++i)
                text->push_back('.');
            return false;
        }
        ++m_position;
    }
    if (sum > 0)
        *width = TruncateToInt32(Float32(*width) + Float32(sum) * scale);
    return true;
}

// Fills in the height, width, character count and justification of each line the run touches,
// which DrawRun later relies on. Several runs may share a line: the width so far is read back from
// the line record, and the state carries the space counts. False means a null argument or no room
// for another record.
bool TextInfo::MeasureRun(const UInt16* text, UInt32 length, UInt32 count, MeasureState* state)
{
    if (!text || !state)
        return false;
    const Font* font = GetFont();
    const Float32 scale = GetScale();
    const Float32 tracking = GetTrackingPx();
    // Left-aligned lines start at the rectangle's edge whatever their width, so their widths are
    // not measured unless origin mode is on.
    const bool measuring = m_alignmentX != E_LEFT || m_originMode;
    const bool justify = m_alignmentX == E_JUSTIFY;
    const Int16 fontHeight = !font ? 0 : font->IsScalable() ? m_fontHeight : Int16(font->GetNativeHeight());
    UInt32 end = RunEnd(m_position, count, length);
    Float32 before = Float32(GetLineWidth());
    std::int64_t sum = 0;
    Float32 tracked = 0.0f;
    while (m_position < end) {
        // The tallest font on the line sets its height. The test comes before the break is
        // handled, so a line holding only a line feed gets a height too.
        if (GetLineHeight() < fontHeight)
            SetLineHeight(fontHeight);
        const UInt16 character = text[m_position];
        if (character == ' ' && justify)
            ++state->m_spaces;
        if (character == kCarriageReturn) {
            ++m_position;
            continue;
        }
        if (EndsLine(character)) {
            if (measuring) {
                // Trailing spaces do not count towards the width, nor does the tracking after them
                // and after the last visible character. The trailing width is kept in font units,
                // as the sum is, so both are scaled together.
                const Int16 width = TruncateToInt16(Float32(sum - state->m_trailingWidth) * scale + before +
                                                    tracked - Float32(state->m_trailingSpaces + 1) * tracking);
                SetLineWidth(width);
                if (justify) {
                    // Only spaces inside the line are stretched. A line ended by a line feed
                    // closes its paragraph and keeps its natural spacing. With a rectangle of 200,
                    // a width of 170 and 4 spaces, each space gets 7 pixels and the division's
                    // remainder stays unused.
                    const std::int64_t spaces = state->m_spaces - state->m_trailingSpaces;
                    const bool none = character == kLineFeed || spaces <= 0;
                    SetJustifyExtra(none ? Int16(0)
                                         : SaturateToInt16((std::int64_t(m_rect.xMax) - m_rect.xMin - width) / spaces));
                }
            }
            ++m_position;
            // A run's count does not include the soft breaks that wrapping inserted, so the end
            // moves on by one for each; otherwise the run would stop short of its last characters.
            if (character == SOFT_BREAK)
                end = RunEnd(end, 1, length);
            // The record must exist before NewLine looks it up, or the current line would become
            // null.
            if (!EnsureNextLineInfo())
                return false;
            NewLine();
            *state = MeasureState();
            ++m_lineCount;
            sum = 0;
            tracked = 0.0f;
            before = 0.0f;
            continue;
        }
        if (measuring) {
            const std::int64_t advance = Advance(font, character);
            sum += advance;
            tracked += tracking;
            if (character == ' ') {
                state->m_trailingWidth += advance;
                ++state->m_trailingSpaces;
            } else {
                state->m_trailingWidth = 0;
                state->m_trailingSpaces = 0;
            }
        }
        if (const LineInfo* line = GetCurrentLineInfo()) {
            // A negative offset raises the line's highest shift and a positive one its lowest: -5
            // gives a maxUp of at least 5. The other bound is passed back unchanged.
            const Int16 offset = TruncateToInt16(m_offsetY);
            // -(-32768) is 32768 in an int: held to the record's range.
            if (-Int32(offset) > line->m_maxUp)
                SetLineOffsets(SaturateToInt16(-Int32(offset)), line->m_maxDown);
            else if (offset > line->m_maxDown)
                SetLineOffsets(line->m_maxUp, offset);
        }
        // Carriage returns and breaks do not get here, so the count covers only the line's other
        // characters.
        IncrementLineCharCount();
        ++m_position;
    }
    if (measuring) {
        Float32 width = Float32(sum) * scale + before + tracked;
        // The tracking after the last character is dropped only at the text's end. Elsewhere it
        // stays in the stored width, because the next run on this line continues from it.
        if (m_position >= length)
            width -= Float32(state->m_trailingSpaces + 1) * tracking;
        SetLineWidth(TruncateToInt16(width));
    }
    return true;
}

// Draws the run line by line, using the records made by measuring, so the line index must have
// been rewound first. False tells the caller to stop: the text ended after a break, or a clipped
// line fell below the rectangle. True also comes back when there is no font.
bool TextInfo::DrawRun(const UInt16* text, UInt32 length, UInt32 count)
{
    if (!text)
        return false;
    Font* font = m_fontFamily ? m_fontFamily->GetFont() : nullptr;
    const Float32 scale = GetScale();
    const Float32 tracking = GetTrackingPx();
    UInt32 end = RunEnd(m_position, count, length);
    if (!font) {
        // Nothing to draw with; the run is still consumed.
        m_position = end;
        return true;
    }

    FontDrawStyle textStyle;
    textStyle.m_scale = scale;
    textStyle.m_tracking = tracking;
    textStyle.m_flags = (HasStyle(STYLE_BOLD) ? FontDrawStyle::BOLD : 0u) |
                        (HasStyle(STYLE_ITALIC) ? FontDrawStyle::ITALIC : 0u) |
                        (HasStyle(STYLE_UNDERLINE) ? FontDrawStyle::UNDERLINE : 0u);
    // Copied before the text colour is set, so the shadow has the same scale, tracking and flags
    // and differs only in colour.
    FontDrawStyle shadowStyle = textStyle;
    textStyle.m_color = StackColor(m_color);
    const FontDrawStyle* shadow = nullptr;
    if (HasShadow()) {
        shadowStyle.m_color = StackColor(m_shadowColor);
        shadow = &shadowStyle;
    }
    if (m_drawListener)
        m_drawListener->Begin(textStyle, shadow);

    const Int32 display = DisplayHeight();
    // Y of the rectangle's lower edge: a display of 480 and a rectangle 100 high give 380.
    const Int32 below = display - (m_rect.yMax - m_rect.yMin);
    Int32 lastY = display;
    bool more = true;
    while (m_position < end) {
        UInt32 breaks = 0;
        // Takes all the control characters in a row, so blank lines move the line position on
        // without drawing. The position is advanced before NewLine, which records it as the line's
        // start.
        while (m_position < end && text[m_position] < 32) {
            const UInt16 character = text[m_position++];
            if (character == SOFT_BREAK)
                end = RunEnd(end, 1, length);
            if (character != kCarriageReturn)
                NewLine();
            ++breaks;
        }
        if (m_position >= length) {
            more = false;
            break;
        }
        if (m_position >= end)
            break;
        const LineInfo* line = GetCurrentLineInfo();
        KELST_ASSERT_AS("textlayout", line, "m_currentLineInfo != 0");
        // The segment ends at the measured end of the line or of the run, whichever comes first: a
        // line starting at 10 with 20 characters, in a run ending at 25, gives 25. It counts from
        // the line's start because an earlier run may have drawn the beginning.
        UInt32 segmentEnd = line ? RunEnd(m_lineStart, UInt32(line->m_charCount > 0 ? line->m_charCount : 0), end)
                                 : m_position;
        if (segmentEnd <= m_position) {
            // A line that was not measured is not drawn.
            while (m_position < end && text[m_position] >= 32)
                ++m_position;
            continue;
        }
        // Trailing spaces are not drawn, so an underline does not run on below them, but
        // segmentEnd keeps them for the pen and the position.
        UInt32 drawEnd = segmentEnd;
        while (drawEnd > m_position && text[drawEnd - 1] == ' ')
            --drawEnd;
        // In floating point: an infinite scale or a far offset saturates
        // rather than overflows.
        const Int32 x = TruncateToInt32(Float32(GetAlignOffsetX()) + m_penX + m_offsetX);
        const Int32 y = GetLineY();
        lastY = y;
        if (IsLineVisible(y)) {
            if (m_drawListener) {
                if (breaks > 1)
                    m_drawListener->BeforeSegmentAfterBreaks(textStyle, shadow);
                else
                    m_drawListener->BeforeSegment(textStyle, shadow);
            }
            const Float32 extra = Float32(line->m_justifyExtra);
            // Beside a pen at the end of the integers the shadow stays there.
            if (shadow)
                font->DrawString(text + m_position, SaturateToInt32(std::int64_t(x) + m_shadowOffsetX),
                                 SaturateToInt32(std::int64_t(y) + m_shadowOffsetY), shadowStyle, extra,
                                 drawEnd - m_position);
            font->DrawString(text + m_position, x, y, textStyle, extra, drawEnd - m_position);
            m_lastLineReached = m_lineIndex + 1 >= m_lineCount;
        } else if (m_clip && y < below) {
            more = false;
            break;
        }
        // The run ended in mid-line, so the pen moves past this segment for the next run to
        // continue beside it. Justification widens each space by the line's extra, and the pen
        // must include that as the drawing does.
        if (segmentEnd == end && segmentEnd < length && !EndsLine(text[segmentEnd])) {
            std::int64_t sum = 0;
            std::int64_t spaces = 0;
            for (UInt32 i = m_position; i < segmentEnd; ++i) {
                sum += Advance(font, text[i]);
                spaces += text[i] == ' ' ? 1 : 0;
            }
            m_penX += scale * Float32(sum) + tracking * Float32(segmentEnd - m_position);
            if (m_alignmentX == E_JUSTIFY)
                m_penX += Float32(line->m_justifyExtra) * Float32(spaces);
        }
        m_position = segmentEnd;
    }
    // Set when less than one font height is left under the last line reached: with a lower edge of
    // 380 and a height of 10, a line at 385 sets it and one at 390 does not.
    m_textOverflows = lastY < below + m_fontHeight;
    return more;
}

void TextInfo::MeasurePlain(const UInt16* text, UInt32 length, FirstLineCache* firstLine)
{
    const Font* font = GetFont();
    if (!text || !font)
        return;
    const Float32 scale = GetScale();
    const Float32 tracking = GetTrackingPx();
    const Int16 fontHeight = font->IsScalable() ? m_fontHeight : Int16(font->GetNativeHeight());
    const std::int64_t space = font->GetCharWidth(' ');
    UInt32 start = 0;
    for (UInt32 lineIndex = 0;; ++lineIndex) {
        UInt32 lineEnd = start;
        while (lineEnd < length && text[lineEnd] >= 32)
            ++lineEnd;
        UInt32 trailing = 0;
        while (lineEnd - trailing > start && text[lineEnd - trailing - 1] == ' ')
            ++trailing;
        const UInt32 characters = lineEnd - start;
        Int16 width;
        Int16 charCount;
        // A count of -1 marks the cache as empty. A filled cache is used without comparing
        // anything, so the caller must empty it when the text, font, height or tracking changes.
        if (lineIndex == 0 && firstLine && firstLine->m_charCount != -1) {
            width = firstLine->m_width;
            charCount = firstLine->m_charCount;
        } else {
            std::int64_t sum = 0;
            for (UInt32 i = start; i < lineEnd; ++i)
                sum += font->GetCharWidth(text[i]);
            sum -= space * std::int64_t(trailing);
            // Tracking lies between the visible characters only: five characters with one trailing
            // space have three gaps. The count stored below still includes the trailing spaces.
            width = TruncateToInt16(Float32(std::int64_t(characters) - std::int64_t(trailing) - 1) * tracking +
                                    Float32(sum) * scale);
            // A line past the records' count draws its first 32,767
            // characters rather than none.
            charCount = SaturateToInt16(characters);
            if (lineIndex == 0 && firstLine) {
                firstLine->m_width = width;
                firstLine->m_charCount = charCount;
            }
        }
        SetLineWidth(width);
        SetLineCharCount(charCount);
        SetLineHeight(fontHeight);
        if (m_alignmentX == E_JUSTIFY && lineEnd < length && text[lineEnd] == SOFT_BREAK) {
            std::int64_t spaces = 0;
            for (UInt32 i = start; i < lineEnd - trailing; ++i)
                spaces += text[i] == ' ' ? 1 : 0;
            SetJustifyExtra(spaces ? SaturateToInt16((std::int64_t(m_rect.xMax) - m_rect.xMin - width) / spaces)
                                   : Int16(0));
        }
        // Tested after the line is recorded, so an empty text still gets one line and a text
        // ending in a break gets an empty last one.
        if (lineEnd >= length)
            break;
        // Without a new record, measuring stops and the lines recorded so far remain usable.
        if (!EnsureNextLineInfo())
            break;
        // Set only for NewLine, which takes the next line's start from it; this loop reads through
        // its own indexes.
        m_position = lineEnd + 1;
        NewLine();
        ++m_lineCount;
        start = lineEnd + 1;
    }
    // Rewind does not touch these two, and drawing would otherwise begin at the last line's start.
    m_position = 0;
    m_lineStart = 0;
    Rewind();
}

}  // namespace kelst
