#pragma once
// The layout record through which a text turns its string and its commands
// into lines: the current style the property commands set, and the
// character position the string commands advance. Its lines, rectangle and
// passes are the text layout's.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"

namespace kelst {

class FontFamily;

class TextInfo {
public:
    enum StyleFlag : UInt8 { STYLE_BOLD = 1u << 0, STYLE_UNDERLINE = 1u << 1, STYLE_ITALIC = 1u << 2 };

    // The style and position a record starts with.
    void Reset() { *this = TextInfo(); }

    // A shadow is drawn only when it is offset.
    bool HasShadow() const { return m_shadowOffsetX != 0 || m_shadowOffsetY != 0; }
    bool HasStyle(StyleFlag flag) const { return (m_styleFlags & flag) != 0; }
    void SetStyle(StyleFlag flag, bool on) { m_styleFlags = UInt8(on ? m_styleFlags | flag : m_styleFlags & ~flag); }

    FontFamily* m_fontFamily = nullptr;
    UInt8 m_styleFlags = 0;
    // Colour bytes 0 to 2, alpha in byte 3.
    UInt32 m_color = 0xFFFFFFFFu;
    UInt32 m_shadowColor = 0xFFFFFFFFu;
    Int8 m_shadowOffsetX = 0;
    Int8 m_shadowOffsetY = 0;
    // Thousandths of the font height.
    Int16 m_tracking = 0;
    Int16 m_fontHeight = 10;
    Float32 m_offsetX = 0.0f;
    Float32 m_offsetY = 0.0f;
    // The index into the text of the next character a string command covers.
    UInt32 m_position = 0;
    // The interpolator curve the commands after an Interpolation command use.
    Int32 m_curve = 0;
};

}  // namespace kelst
