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

private:
    LineInfo* LineRecord(UInt32 line);

    LineInfo m_inlineLines[NB_INLINE_LINES];
    Vector<LineInfo> m_overflowLines;
    LineInfo* m_currentLineInfo = nullptr;
};

}  // namespace kelst
