#pragma once
// The part of an edit box's text that fits the box's width around the
// insertion point: a window [left, right) of the text that moves as the
// user types, deletes and moves the point. It measures with the box's font
// and does not own the text.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"

namespace kelst {

class Font;

class EditTextExtract {
public:
    // A run fitted to the width: where it ends (or starts), and whether it
    // is narrower than the width.
    struct Fit {
        UInt16 m_index;
        bool m_widthLeft;
    };

    // Null reports "font != 0".
    void SetFont(const Font* font);
    // Not owned: a font of a package or of the font server.
    const Font* GetFont() const { return m_font; }
    // Nothing is measured until a font is set again.
    void ForgetFont() { m_font = nullptr; }
    void SetScale(Float32 scale) { m_scale = scale; }
    void SetTracking(Float32 tracking) { m_tracking = tracking; }
    void SetWidth(Int32 width) { m_width = width; }
    void SetAlignment(Int32 alignment) { m_alignment = alignment; }
    void SetDisplayableText(const WideString* text) { m_displayableText = text; }

    UInt16 GetInsertPoint() const { return m_insertPoint; }
    UInt16 GetInsertOffset() const { return UInt16(m_insertPoint - m_leftSubView); }
    UInt16 GetLeft() const { return m_leftSubView; }
    UInt16 GetRight() const { return m_rightSubView; }
    void SetInsertPointFromOffset(UInt16 offset);

    // The smallest start whose run up to `end` fits; 0 for a zero end or
    // without a font.
    Fit FitLeft(UInt16 end) const;
    // The largest end whose run from `start` fits.
    Fit FitRight(UInt16 start) const;

    // The whole text from its end on the next GetVisibleText.
    void Reset();
    void GetVisibleText(WideString* out);
    // Each after the edit box changed the text or asked to move; each
    // answers the index it changed.
    UInt16 OnInsert();
    UInt16 OnDeleteLeft();
    UInt16 Refresh();
    UInt16 MoveRight();
    UInt16 MoveLeft();
    UInt16 MoveHome();
    UInt16 MoveEnd();

private:
    // The text's length (0 without one); texts of 0xFFFF characters or more
    // are reported.
    UInt16 Length() const;
    // ceil((k - 1) tracking + scale x the k advances) of [start, end).
    Float32 RunWidth(UInt16 start, UInt16 end) const;

    UInt16 m_leftSubView = 0;
    UInt16 m_rightSubView = 0;
    UInt16 m_insertPoint = 0;
    Int32 m_width = 0;
    const WideString* m_displayableText = nullptr;
    Float32 m_scale = 1.0f;
    Float32 m_tracking = 0.0f;
    const Font* m_font = nullptr;
    bool m_refitPending = false;
    Int32 m_alignment = 0;
};

}  // namespace kelst
