/*
 * Keeps the part of a line of text that fits a given width, together with the insertion point. The
 * part runs from m_leftSubView up to but not including m_rightSubView, both indexes into a string
 * owned by the caller. After each change to that string the caller must call the matching method,
 * which moves the point and fits one edge while holding the other. Reset only marks the fit as
 * pending, and GetVisibleText carries it out once font and width are known.
 */
#include "ExternLibs/kelst/Include/Common/kelst/edittextextract.h"

#include <cmath>
#include <cstdint>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"

namespace kelst {

namespace {
constexpr const char* kEdittextextractSource = "edittextextract";
constexpr Int32 kLeftAlignment = 0;
constexpr UInt32 kMaxUInt16 = 0xFFFF;
}  // namespace

void EditTextExtract::SetFont(const Font* font)
{
    KELST_ASSERT(kEdittextextractSource, font != 0);
    m_font = font;
}

UInt16 EditTextExtract::Length() const
{
    if (!m_displayableText)
        return 0;
    // Indexes are 16 bits wide, so a length of 65535 or more is taken as 65534, which leaves room
    // for one more step without wrapping.
    const bool fits = m_displayableText->size() < kMaxUInt16;
    KELST_ASSERT_AS(kEdittextextractSource, fits, "m_displayableText->size() < KELST_MAX_UINT16");
    return fits ? UInt16(m_displayableText->size()) : UInt16(kMaxUInt16 - 1);
}

void EditTextExtract::SetInsertPointFromOffset(UInt16 offset)
{
    // The offset counts from the first visible character: with the left edge at 4, offset 3 gives
    // 7.
    m_insertPoint = UInt16(m_leftSubView + offset);
    KELST_ASSERT(kEdittextextractSource, m_insertPoint <= Length());
}

Float32 EditTextExtract::RunWidth(UInt16 start, UInt16 end) const
{
    if (!m_font || end <= start)
        return 0.0f;
    // A host font's advances may be anything: summed in 64 bits.
    std::int64_t advances = 0;
    for (UInt16 i = start; i < end; ++i)
        advances += m_font->GetCharWidth((*m_displayableText)[i]);
    // A run of n characters has n - 1 gaps. Three widths of 10 at scale 1.5 and tracking 2 give 4
    // + 45 = 49. The early return for empty runs keeps the gap count from going negative.
    return std::ceil(Float32(end - start - 1) * m_tracking + m_scale * Float32(advances));
}

EditTextExtract::Fit EditTextExtract::FitLeft(UInt16 end) const
{
    if (end == 0 || !m_font || !m_displayableText)
        return {0, true};
    UInt16 start = end;
    // Grows the run leftwards while it fits. With widths of 10, no tracking, scale 1, a box of 35
    // and end 5, it stops at start 2: 30 fits, 40 does not, and the 5 over sets the second field.
    while (start > 0 && RunWidth(UInt16(start - 1), end) <= Float32(m_width))
        --start;
    return {start, RunWidth(start, end) < Float32(m_width)};
}

EditTextExtract::Fit EditTextExtract::FitRight(UInt16 start) const
{
    const UInt16 length = Length();
    if (!m_font || start >= length)
        return {start, true};
    UInt16 end = start;
    while (end < length && RunWidth(start, UInt16(end + 1)) <= Float32(m_width))
        ++end;
    return {end, RunWidth(start, end) < Float32(m_width)};
}

void EditTextExtract::Reset()
{
    m_refitPending = true;
    m_insertPoint = m_rightSubView = Length();
    m_leftSubView = 0;
}

void EditTextExtract::GetVisibleText(WideString* out)
{
    const UInt16 length = Length();
    // A pending refit shows the end of the text and puts the insertion point there, so a point set
    // before this call is lost.
    if (m_refitPending) {
        m_insertPoint = m_rightSubView = length;
        m_leftSubView = length ? FitLeft(length).m_index : 0;
        m_refitPending = false;
    }
    if (!out)
        return;
    out->clear();
    // Edges that do not fit the present length give an empty result instead of a bad range.
    if (length && m_leftSubView < m_rightSubView && m_rightSubView <= length)
        out->assign(*m_displayableText, m_leftSubView, m_rightSubView - m_leftSubView);
}

UInt16 EditTextExtract::OnInsert()
{
    const UInt16 length = Length();
    ++m_insertPoint;
    if (length == 1) {
        m_leftSubView = 0;
        m_rightSubView = 1;
        return m_rightSubView;
    }
    // Typing at the end or past the right edge scrolls: with room for three characters, adding D
    // to ABC gives right edge 4 and left edge 1, so BCD shows. Elsewhere the left edge stays put.
    if (m_insertPoint > m_rightSubView || m_insertPoint >= length) {
        m_rightSubView = m_insertPoint;
        m_leftSubView = FitLeft(m_rightSubView).m_index;
        return m_leftSubView;
    }
    m_rightSubView = FitRight(m_leftSubView).m_index;
    return m_rightSubView;
}

UInt16 EditTextExtract::OnDeleteLeft()
{
    if (m_insertPoint == 0)
        return 0;
    const UInt16 length = Length();
    if (length == 0) {
        m_leftSubView = m_rightSubView = m_insertPoint = 0;
        return 0;
    }
    const UInt16 oldPoint = m_insertPoint;
    --m_insertPoint;
    if (m_insertPoint < m_leftSubView) {
        // Two characters back, so that the one before the point shows too.
        m_leftSubView = oldPoint >= 2 ? UInt16(oldPoint - 2) : 0;
        m_rightSubView = FitRight(m_leftSubView).m_index;
        return m_leftSubView;
    }
    // Here the right edge follows the deletion and the left one is fitted to it. With room for
    // three and range 2 to 5, the range becomes 1 to 4.
    if (m_alignment != kLeftAlignment) {
        KELST_ASSERT(kEdittextextractSource, m_rightSubView > 0);
        if (m_rightSubView > 0)
            --m_rightSubView;
        const Fit left = FitLeft(m_rightSubView);
        m_leftSubView = left.m_index;
        if (left.m_widthLeft)
            m_rightSubView = FitRight(m_leftSubView).m_index;
        return m_leftSubView;
    }
    const Fit right = FitRight(m_leftSubView);
    m_rightSubView = right.m_index;
    if (right.m_widthLeft) {
        m_rightSubView = length;
        m_leftSubView = FitLeft(length).m_index;
        return m_leftSubView;
    }
    return m_rightSubView;
}

UInt16 EditTextExtract::Refresh()
{
    const UInt16 length = Length();
    if (length == 0) {
        m_leftSubView = m_rightSubView = m_insertPoint = 0;
        return 0;
    }
    m_rightSubView = FitRight(m_leftSubView).m_index;
    KELST_ASSERT(kEdittextextractSource, m_insertPoint <= m_rightSubView);
    // At the end of the text the left edge is drawn back to fill the box: with room for three,
    // ABCDE shown from 2 and cut to four characters is then shown from 1.
    if (m_rightSubView >= length)
        m_leftSubView = FitLeft(m_rightSubView).m_index;
    return m_rightSubView;
}

UInt16 EditTextExtract::MoveRight()
{
    if (m_insertPoint >= Length())
        return m_insertPoint;
    ++m_insertPoint;
    // The range scrolls only when the point leaves it: with room for three and range 0 to 3,
    // moving from 3 to 4 gives 1 to 4.
    if (m_insertPoint > m_rightSubView) {
        m_rightSubView = m_insertPoint;
        m_leftSubView = FitLeft(m_rightSubView).m_index;
    }
    return m_insertPoint;
}

UInt16 EditTextExtract::MoveLeft()
{
    if (m_insertPoint == 0)
        return 0;
    --m_insertPoint;
    if (m_insertPoint < m_leftSubView) {
        // The point becomes the left edge, so the character just passed is the first one shown.
        m_leftSubView = m_insertPoint;
        m_rightSubView = FitRight(m_leftSubView).m_index;
    }
    return m_insertPoint;
}

UInt16 EditTextExtract::MoveHome()
{
    if (Length() == 0)
        return m_insertPoint;
    m_insertPoint = m_leftSubView = 0;
    m_rightSubView = FitRight(0).m_index;
    return m_insertPoint;
}

UInt16 EditTextExtract::MoveEnd()
{
    const UInt16 length = Length();
    if (length == 0)
        return m_insertPoint;
    // The right edge is fixed at the end of the text first, and the left one is then fitted back
    // from it.
    m_insertPoint = m_rightSubView = length;
    m_leftSubView = FitLeft(length).m_index;
    return m_insertPoint;
}

}  // namespace kelst
