#pragma once
// The layout record through which a text turns its string and its commands
// into lines: the current style the property commands set, the rectangle
// and alignment the widget gives, the character position the string
// commands advance, and one record per line (five held inline, the rest in
// an array made on demand). Coordinates handed to the renderer count upward
// from the bottom of the display.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class Font;
class FontFamily;
struct FontDrawStyle;

// The working copy of a text that word wrap and ellipsis change.
typedef Vector<UInt16> TextBuffer;

// The host's hook around the runs a text draws (the plain text widget's);
// the shadow style is null when there is no shadow.
class TextDrawListener {
public:
    virtual ~TextDrawListener();
    virtual void Begin(const FontDrawStyle& textStyle, const FontDrawStyle* shadowStyle) = 0;
    // Before a visible segment that follows more than one skipped break.
    virtual void BeforeSegmentAfterBreaks(const FontDrawStyle& textStyle, const FontDrawStyle* shadowStyle) = 0;
    virtual void BeforeSegment(const FontDrawStyle& textStyle, const FontDrawStyle* shadowStyle) = 0;
};

// What the word-wrap pass carries from one run to the next.
struct WordWrapState {
    Int32 m_width = 0;  // of the line's earlier runs
    UInt32 m_lineStart = 0;
    Int32 m_breakCandidate = -1;
};

// What the measuring pass carries from one run to the next.
// Counts and widths in 64 bits: a host font's advances may be anything.
struct MeasureState {
    std::int64_t m_spaces = 0;
    std::int64_t m_trailingSpaces = 0;
    std::int64_t m_trailingWidth = 0;
};

// A plain text's record of its first line; a count of -1 is not measured.
struct FirstLineCache {
    Int16 m_charCount = -1;
    Int16 m_width = 0;
};

struct LineInfo {
    Int16 m_justifyExtra = 0;  // pixels added per space
    Int16 m_height = 0;
    Int16 m_width = 0;
    Int16 m_maxUp = 0;
    Int16 m_maxDown = 0;
    Int16 m_charCount = 0;
};

class TextInfo {
public:
    enum StyleFlag : UInt8 { STYLE_BOLD = 1u << 0, STYLE_UNDERLINE = 1u << 1, STYLE_ITALIC = 1u << 2 };
    enum AlignmentX : Int32 { E_LEFT = 0, E_CENTER = 1, E_RIGHT = 2, E_JUSTIFY = 3 };
    enum AlignmentY : Int32 { E_TOP = 0, E_CENTER_VERT = 1, E_BOTTOM = 2 };
    static constexpr UInt32 NB_INLINE_LINES = 5;
    // Ends a line where word wrap or ellipsis put it.
    static constexpr UInt16 SOFT_BREAK = 1;

    TextInfo() { Reset(); }
    TextInfo(const TextInfo&) = delete;
    TextInfo& operator=(const TextInfo&) = delete;

    // The style, rectangle, position and lines a record starts with.
    void Reset();

    // A shadow is drawn only when it is offset.
    bool HasShadow() const { return m_shadowOffsetX != 0 || m_shadowOffsetY != 0; }
    bool HasStyle(StyleFlag flag) const { return (m_styleFlags & flag) != 0; }
    void SetStyle(StyleFlag flag, bool on) { m_styleFlags = UInt8(on ? m_styleFlags | flag : m_styleFlags & ~flag); }
    // The family's font; null without either.
    const Font* GetFont() const;
    // Font height over native height for a scalable font, else 1.
    Float32 GetScale() const;
    // The scaled width of the "..." that ends a cut text; 0 without a font.
    Int32 GetEllipsisWidth() const;
    // The tracking in pixels: thousandths of the font height (of the native
    // height for a font drawn unscaled); 0 without a font.
    Float32 GetTrackingPx() const;

    // The current line. Without a record (none made for it) each reports
    // "m_currentLineInfo != 0"; the getters answer 0 and the setters change
    // nothing, so nothing is measured or drawn for that line.
    LineInfo* GetCurrentLineInfo() const { return m_currentLineInfo; }
    Int16 GetLineHeight() const;
    Int16 GetLineWidth() const;
    void SetLineHeight(Int16 height);
    void SetLineWidth(Int16 width);
    void SetJustifyExtra(Int16 extra);
    void SetLineCharCount(Int16 count);
    void IncrementLineCharCount();
    void SetLineOffsets(Int16 maxUp, Int16 maxDown);
    // Makes the record of the line after the current one (from the sixth
    // line on, in the array, one record at a time).
    bool EnsureNextLineInfo();
    void NewLine();
    void Rewind();
    // The lines, widest width and total height of another record.
    void CopyLayout(const TextInfo& other);
    // The record of a line; null when none was made for it.
    const LineInfo* GetLineInfo(UInt32 line) const;
    UInt32 GetOverflowLineCount() const { return m_overflowLines.size(); }

    // Whether the character at the position may end a line: a space, '-',
    // ',', '.', ':', ';' or '/'; false at or past the end.
    bool IsBreakChar(const UInt16* text, UInt32 length) const;
    Int16 GetAlignOffsetX() const;
    Int32 GetAlignOffsetY() const;
    // The line's baseline height over the display's bottom.
    Int16 GetLineY() const;
    bool IsLineVisible(Int32 y) const;

    // The passes over a run of `count` characters from the position (each
    // soft break met lengthens the run by one; the run stops at the text's
    // end). Draw answers false when the text ends inside the run or the
    // lines fall below a clipped rectangle.
    bool DrawRun(const UInt16* text, UInt32 length, UInt32 count);
    // Inserts soft breaks where the lines overflow the rectangle; a word
    // without a break before it in its line is left whole and overflows.
    // False when the text could not grow.
    bool WordWrapRun(TextBuffer* text, UInt32 count, WordWrapState* state);
    // Cuts the text with "..." where it no longer fits on one line (or at a
    // line feed) and answers false; true when the run fits.
    bool EllipsisRun(TextBuffer* text, UInt32 count, Int32* width);
    // Line widths, heights, character counts and justification; false when
    // no record could be made for the next line.
    bool MeasureRun(const UInt16* text, UInt32 length, UInt32 count, MeasureState* state);
    // A plain text's lines, split at every character below 32, then rewound
    // for drawing. Nothing without a font.
    void MeasurePlain(const UInt16* text, UInt32 length, FirstLineCache* firstLine);

    FontFamily* m_fontFamily;
    UInt8 m_styleFlags;
    // Colour bytes 0 to 2, alpha in byte 3.
    UInt32 m_color;
    UInt32 m_shadowColor;
    Int8 m_shadowOffsetX;
    Int8 m_shadowOffsetY;
    // Thousandths of the font height.
    Int16 m_tracking;
    Int16 m_fontHeight;
    Float32 m_offsetX;
    Float32 m_penX;
    Float32 m_offsetY;
    Float32 m_lineTop;
    Rect m_rect;
    UInt32 m_lineCount;
    UInt32 m_lineIndex;
    // The index into the text of the next character a string command covers.
    UInt32 m_position;
    UInt32 m_lineStart;
    Float32 m_scrollRatio;
    Int16 m_scrollOffset;
    Int16 m_lineSpacing;
    bool m_clip;
    // Alignment from the text's origin; every line counts as visible.
    bool m_originMode;
    Int32 m_alignmentX;
    Int32 m_alignmentY;
    Int16 m_maxLineWidth;
    Int16 m_totalHeight;
    bool m_lastLineReached;
    bool m_textOverflows;
    // The interpolator curve the commands after an Interpolation command use.
    Int32 m_curve;
    TextDrawListener* m_drawListener;

private:
    LineInfo* LineRecord(UInt32 line);

    LineInfo m_inlineLines[NB_INLINE_LINES];
    Vector<LineInfo> m_overflowLines;
    LineInfo* m_currentLineInfo = nullptr;
};

}  // namespace kelst
