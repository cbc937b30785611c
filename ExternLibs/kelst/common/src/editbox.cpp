// The edit box: one line of text edited in place, shown through its field
// area's text element and a caret area at the insertion point.
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

#include <cmath>
#include <new>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/keymapper.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"
#include "ExternLibs/kelst/common/src/pagewalk.h"
#include "ExternLibs/kelst/common/src/placement.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {

constexpr const char* kEditboxSource = "editbox";

// The edit action of the key; -1 for none.
Int32 EditAction(const KeyEvent* key)
{
    if (!KeyMapper::Exists())
        return -1;
    // The first action that matches wins, so the order of the action values decides when a key is
    // mapped to several.
    for (Int32 action = 0; action < EditBox::NB_ACTIONS; ++action)
        if (KeyMapper::Get()->IsEditBoxAction(key, action))
            return action;
    return -1;
}

// The owner record the visible part goes to the display stack with.
const Int32 kNoOwner[3] = {-1, -1, -1};

}  // namespace

KELST_DEFINE_ACCEPT(EditBox)
KELST_DEFINE_TYPE(EditBox, Widget, WidgetType, WidgetType::EDITBOX)
KELST_DEFINE_POOL(EditBox)

EditBox::EditBox()
{
    // The extract is given the address of the member, so later changes to m_text are seen without
    // another call; only a change of mask has to point it elsewhere.
    m_extract.SetDisplayableText(&m_text);
}

void EditBox::CopyFrom(const EngineObject* from)
{
    Widget::CopyFrom(from);
    if (!from)
        return;
    // The cast is unchecked, so from must be an EditBox. The mask goes through the setter, so that
    // the masked string and the extract's pointer are those of this box.
    const EditBox* other = static_cast<const EditBox*>(from);
    m_maxLength = other->m_maxLength;
    SetMaskCharacter(other->m_maskCharacter);
}

void EditBox::SetText(const WideString& text)
{
    // Text of MAX_TEXT characters or more is refused whole, whereas text over m_maxLength is cut:
    // with a limit of 5, ABCDEFG becomes ABCDE. A limit of 0 means no cut.
    const bool fits = text.size() < MAX_TEXT;
    KELST_ASSERT_AS(kEditboxSource, fits, "str.size() < KELST_MAX_UINT16");
    if (!fits)
        return;
    // Made whole before it is shown: memory running out keeps the text
    // shown until now, and the visible part drawn later takes no memory.
    try {
        WideString shown(text, 0, m_maxLength ? m_maxLength : text.size());
        WideString masked;
        if (m_maskCharacter)
            masked.assign(shown.size(), m_maskCharacter);
        // The last step here that can run out of memory. The swaps below allocate nothing, so the
        // text and its mask change together or not at all.
        m_visibleText.reserve(shown.size());
        m_text.swap(shown);
        if (m_maskCharacter)
            m_maskedText.swap(masked);
    } catch (const std::bad_alloc&) {
        KELST_ASSERT_AS(kEditboxSource, false, "out of memory");
        return;
    }
    // Puts the insertion point at the end of the new text and leaves the fitting of the visible
    // range to the next GetVisibleText.
    m_extract.Reset();
}

void EditBox::SetMaskCharacter(char16_t mask)
{
    m_maskCharacter = mask;
    // One mask character for each text character keeps positions the same in both strings, so an
    // insertion point means the same place in either.
    if (mask)
        m_maskedText.assign(m_text.size(), mask);
    m_extract.SetDisplayableText(&GetDisplayedText());
}

void EditBox::BeginEdit()
{
    // A second start would overwrite the backup that ACTION_CANCEL restores.
    KELST_ASSERT(kEditboxSource, !m_isEditing);
    m_isEditing = true;
    m_backupText = m_text;
}

void EditBox::GetRect(Rect* rect) const
{
    if (!rect)
        return;
    const Area* field = m_links[FIELD_LINK].GetArea();
    *rect = field ? field->GetRect(false) : Rect();
}

void EditBox::Update(UInt32 time, UInt32 elapsed)
{
    TimingStrategy* fieldStrategy = m_links[FIELD_LINK].GetTimingStrategy();
    KELST_ASSERT_AS(kEditboxSource, fieldStrategy, "m_fieldLink.GetTimingStrategy()");
    if (Area* field = m_links[FIELD_LINK].GetArea()) {
        if (m_ownPlaying && field->IsKindOf(AreaType::BUTTON)) {
            // A segment end of 0 stands for not yet known and is looked up from the button.
            if (m_segmentEnd == 0)
                m_segmentEnd = static_cast<Button*>(field)->GetNextStateTime(field->GetTime());
            // Playing stops on the step that would reach the end: at time 90 with the end at 100,
            // 16 elapsed gives 106 and stops, while 9 gives 99 and goes on. The sum is made in 64
            // bits so that it cannot wrap.
            if (m_ownTime < m_segmentEnd && UInt64(m_segmentEnd) <= UInt64(m_ownTime) + elapsed) {
                field->SetPlaying(false, false);
                m_ownPlaying = false;
            }
        }
        // The field runs on this box's own time and playing flag; Draw writes that time into the
        // area just before drawing it.
        if (fieldStrategy)
            fieldStrategy->UpdateWithOwnTime(&m_ownTime, &m_ownPlaying, field, time, elapsed);
    }
    TimingStrategy* cursorStrategy = m_links[CURSOR_LINK].GetTimingStrategy();
    KELST_ASSERT_AS(kEditboxSource, cursorStrategy, "m_cursorLink.GetTimingStrategy()");
    // Unlike the field, the caret goes by the time kept in its area.
    if (Area* caret = m_links[CURSOR_LINK].GetArea(); caret && cursorStrategy)
        cursorStrategy->Update(caret, caret->GetTime(), elapsed);
}

void EditBox::OnFocusableChanged(Focusable* focusable)
{
    KELST_ASSERT_AS(kEditboxSource, focusable, "pElement");
    if (!focusable)
        return;
    const bool selected = focusable->IsSelected();
    Area* field = m_links[FIELD_LINK].GetArea();
    if (field && field->IsKindOf(AreaType::BUTTON)) {
        Button* button = static_cast<Button*>(field);
        const TimingStrategy* strategy = m_links[FIELD_LINK].GetTimingStrategy();
        button->SetFocusState(focusable->GetFocusState(), true, strategy && strategy->OwnsTime());
        // The button's time, segment end and playing flag are taken over after the focus state is
        // set. Otherwise Update would go on from the old segment and Draw would put the old time
        // back.
        m_ownTime = button->GetTime();
        m_segmentEnd = button->GetNextStateTime(m_ownTime);
        m_ownPlaying = button->IsPlaying();
    }
    if (Area* caret = m_links[CURSOR_LINK].GetArea()) {
        // Tested before SetVisible changes the answer: the caret restarts only when it is about to
        // appear, not on further changes while it is already shown.
        if (!caret->IsVisible() && selected)
            caret->SetTime(0, true);
        caret->SetVisible(selected, false);
        const TimingStrategy* strategy = m_links[CURSOR_LINK].GetTimingStrategy();
        caret->SetPlaying(selected && strategy && strategy->OwnsTime());
    }
    // Gaining the selection opens an edit; losing it with the edit still open accepts the text
    // through Activate. An edit already closed by a key is not activated again.
    if (selected && !m_isEditing) {
        BeginEdit();
    } else if (!selected && m_isEditing) {
        // Ended first: the activation's actions may move the focus again.
        m_isEditing = false;
        focusable->Activate();
    }
}

void EditBox::Insert(char16_t character)
{
    const UInt32 point = m_extract.GetInsertPoint();
    // Room first (memory running out throws before anything changes), and
    // for the visible part too, so that drawing takes no memory.
    m_text.reserve(m_text.size() + 1);
    if (m_maskCharacter)
        m_maskedText.reserve(m_text.size() + 1);
    m_visibleText.reserve(m_text.size() + 1);
    // The mask character goes in at the same index, which keeps both strings equally long.
    // OnInsert has to come last, as it reads the grown length and moves the insertion point
    // itself.
    m_text.insert(m_text.begin() + point, character);
    if (m_maskCharacter)
        m_maskedText.insert(m_maskedText.begin() + point, m_maskCharacter);
    m_extract.OnInsert();
}

void EditBox::Erase(UInt32 index)
{
    // The index must lie inside the text, which the callers check. Updating the extract is left to
    // them, because erasing before the insertion point moves it and erasing at it does not.
    m_text.erase(index, 1);
    if (m_maskCharacter && index < m_maskedText.size())
        m_maskedText.erase(index, 1);
}

bool EditBox::OnKeyDown(Element* pElement, const KeyEvent* key)
{
    const bool raised = Widget::OnKeyDown(pElement, key);
    Focusable* focusable = AsFocusable(pElement);
    const UInt32 point = m_extract.GetInsertPoint();
    switch (EditAction(key)) {
    case ACTION_CHARACTER:
        // Beyond the limits the key is swallowed.
        if (m_text.size() < MAX_TEXT - 1 && (!m_maxLength || m_text.size() < m_maxLength))
            Insert(char16_t(key->m_character));
        return true;
    case ACTION_VALIDATE:
        // The edit is closed after the activation but before the focus moves: if that move reports
        // a deselection to OnFocusableChanged, it finds no open edit and does not activate a
        // second time.
        if (focusable)
            focusable->Activate();
        m_isEditing = false;
        if (focusable)
            focusable->MoveFocus(Focusable::DOWN, nullptr);
        return true;
    case ACTION_CANCEL:
        if (focusable)
            focusable->Escape();
        // Goes through SetText, so the mask is rebuilt too and the insertion point ends up behind
        // the restored text.
        SetText(m_backupText);
        m_isEditing = false;
        return true;
    case ACTION_LEFT: m_extract.MoveLeft(); return true;
    case ACTION_RIGHT: m_extract.MoveRight(); return true;
    case ACTION_HOME: m_extract.MoveHome(); return true;
    case ACTION_END: m_extract.MoveEnd(); return true;
    case ACTION_UP:
    case ACTION_DOWN: {
        const Int32 direction = EditAction(key) == ACTION_UP ? Focusable::UP : Focusable::DOWN;
        // Here the edit stays open during the move, so a deselection reported meanwhile still
        // activates the element. If the focus cannot move, the edit goes on and the key is
        // returned as not handled.
        if (!focusable || !focusable->MoveFocus(direction, nullptr))
            return false;
        m_isEditing = false;
        return true;
    }
    case ACTION_BACKSPACE:
        // With ABC and the point at 2, index 1 is erased, leaving AC, and OnDeleteLeft takes the
        // point to 1. It measures the shortened text, so it must follow Erase.
        if (point > 0) {
            Erase(point - 1);
            m_extract.OnDeleteLeft();
        }
        return true;
    case ACTION_DELETE:
        // The insertion point keeps its index, so only the visible range needs fitting again.
        if (point < m_text.size()) {
            Erase(point);
            m_extract.Refresh();
        }
        return true;
    default: return raised;
    }
}

bool EditBox::OnMouseEnter(Element* pElement)
{
    // The base handler runs first and its answer is returned; the over state is set whatever that
    // answer is.
    const bool raised = Widget::OnMouseEnter(pElement);
    if (Focusable* focusable = AsFocusable(pElement))
        focusable->SetOver(true);
    return raised;
}

bool EditBox::OnMouseLeave(Element* pElement)
{
    const bool raised = Widget::OnMouseLeave(pElement);
    if (Focusable* focusable = AsFocusable(pElement))
        focusable->SetOver(false);
    return raised;
}

Text* EditBox::FindFieldText() const
{
    const Area* field = m_links[FIELD_LINK].GetArea();
    for (UInt32 i = 0; field && i < field->GetElementCount(); ++i) {
        Widget* widget = field->GetElement(i)->GetWidget();
        // Only the exact type counts, so widgets derived from Text are passed over. The
        // static_cast rests on this test, and the first match wins.
        if (widget && widget->IsExactType(WidgetType::TEXT))
            return static_cast<Text*>(widget);
    }
    return nullptr;
}

bool EditBox::OnMouseDown(Element* pElement, const MouseEvent* mouse)
{
    const bool raised = Widget::OnMouseDown(pElement, mouse);
    const Text* text = FindFieldText();
    // PlaceInsertPoint uses the font without checking it again.
    if (mouse && text && text->m_fontFamily && text->m_fontFamily->GetFont())
        PlaceInsertPoint(text, mouse->GetPoint());
    return raised;
}

void EditBox::PlaceInsertPoint(const Text* text, Point point)
{
    const Font* font = text->m_fontFamily->GetFont();
    const State* state = CheckedState();
    const State* textState = text->GetCurrentState();
    if (!state || !textState)
        return;
    // Also carries out a refit still pending, which would otherwise send the insertion point to
    // the end at the next draw and undo the click.
    m_extract.GetVisibleText(&m_visibleText);
    const Float32 scale = text->GetScale();
    const Float32 tracking = text->GetTrackingPx();
    // Undoes the box's own placement. The text's left edge and alignment offset are taken off
    // below, so that x counts from the start of the first visible character.
    state->InverseTransformPoint(&point);
    const Int16 textLeft = textState->IsKindOf(StateType::RECT_STATE)
                               ? static_cast<const RectState*>(textState)->GetRect().xMin
                               : Int16(0);
    const UInt32 count = m_visibleText.size();
    const Int32 alignOffset =
        text->GetTextAlignOffset(reinterpret_cast<const UInt16*>(m_visibleText.data()), count);
    const Float32 x = Float32(point.x - textLeft - alignOffset);
    UInt32 position = count;
    // A click up to half a space left of the text counts as on it: a space of 10 at scale 1 gives
    // -5. Further left, position keeps its starting value, the end of the visible part.
    const Float32 leftmost = std::trunc(-Float32(font->GetCharWidth(' ')) * scale * 0.5f);
    if (x >= leftmost && count > 0) {
        Float32 before = 0.0f;
        for (UInt32 i = 0; i < count; ++i) {
            const Float32 width = Float32(font->GetCharWidth(UInt16(m_visibleText[i])));
            // The point goes before the first character whose middle lies right of x. With widths
            // of 10, scale 1 and tracking 2 the middles are at 5, 17 and 29, so x = 12 gives 1, x
            // = 18 gives 2 and x = 40 gives 3.
            if (tracking * Float32(i) + before * scale + width * scale * 0.5f > x) {
                position = i;
                break;
            }
            before += width;
        }
    }
    m_extract.SetInsertPointFromOffset(UInt16(position));
}

bool EditBox::RefreshExtract(const Text* text)
{
    const bool hasFont = text->m_fontFamily != nullptr;
    const Font* font = hasFont ? text->m_fontFamily->GetFont() : nullptr;
    // Draw comes here each time, so a missing font is reported once; the flag is cleared when a
    // font is found, and a later loss is reported again.
    if (!font && !m_fontReported) {
        m_fontReported = true;
        KELST_ASSERT_AS(kEditboxSource, hasFont, "text->GetFontFamily() != 0");
        // Passes when the family itself is missing, so that only one of the two reports is raised.
        KELST_ASSERT_AS(kEditboxSource, !hasFont || font, "text->GetFontFamily()->GetFont() != 0");
    }
    if (font)
        m_fontReported = false;
    if (!font) {
        // What was measured with a font since gone is not kept.
        m_extract.ForgetFont();
        return false;
    }
    Quad quad;
    text->GetQuad(&quad);
    const Rect bounds = Rect::Bounding(quad);
    // Handed over on each draw ahead of GetVisibleText, which measures with these values. Bounds
    // from 10 to 110 give a width of 100.
    m_extract.SetWidth(bounds.xMax - bounds.xMin);
    m_extract.SetFont(font);
    m_extract.SetScale(text->GetScale());
    m_extract.SetAlignment(text->m_horizontalAlignment);
    m_extract.SetTracking(text->GetTrackingPx());
    return true;
}

void EditBox::Draw()
{
    Area* field = m_links[FIELD_LINK].GetArea();
    const State* state = CheckedState();
    MatrixStack* matrices = MatrixStack::Exists() ? MatrixStack::Get() : nullptr;
    DisplayStack* display = DisplayStack::Exists() ? DisplayStack::Get() : nullptr;
    if (!field || !state || !matrices || !display)
        return;
    const Text* text = FindFieldText();
    // Returns before anything is pushed, so the stacks stay balanced. The edit is closed here
    // without activation.
    if (text && !RefreshExtract(text)) {
        m_isEditing = false;
        return;
    }
    m_extract.GetVisibleText(&m_visibleText);
    field->SetTime(m_ownTime, false, false);

    const Placement placement = PlacementOf(*state);
    matrices->Push();
    matrices->Translate(placement.m_x, placement.m_y, 0.0f);
    placement.RotateAndScale(matrices);
    // Each push reports whether it took place, and only then does the matching pop run; an
    // unmatched pop would remove an entry of the caller. The pops go in reverse order.
    const bool masked = display->PushMaskMode();
    const bool colored = display->PushColor();
    if (colored)
        display->MultiplyColor(placement.m_color);
    const bool labelled = display->PushLabel();
    // The label holds the address of m_visibleText, so the string must stay unchanged until
    // PopLabel.
    if (labelled)
        display->SetLabel({&m_visibleText, nullptr, kNoOwner});
    field->Draw();
    if (labelled)
        display->PopLabel();
    if (colored)
        display->PopColor();
    if (masked)
        display->PopMaskMode();
    // Drawn once the field's label and color are popped but still inside the box's matrix, so the
    // caret moves and turns with the box.
    if (text)
        DrawCaret(text);
    matrices->Pop();
}

void EditBox::DrawCaret(const Text* text)
{
    Area* caret = m_links[CURSOR_LINK].GetArea();
    const State* textState = text->GetCurrentState();
    const State* state = CheckedState();
    // The stacks and the font are used unchecked: Draw has tested the stacks, and RefreshExtract
    // has found the font.
    MatrixStack* matrices = MatrixStack::Get();
    DisplayStack* display = DisplayStack::Get();
    if (!caret || !textState || !state)
        return;
    const Font* font = text->m_fontFamily->GetFont();
    const Float32 scale = text->GetScale();
    const Float32 tracking = text->GetTrackingPx();
    const UInt32 before = m_extract.GetInsertOffset();
    Float32 width = 0.0f;
    for (UInt32 i = 0; i < before && i < m_visibleText.size(); ++i)
        width += Float32(font->GetCharWidth(UInt16(m_visibleText[i])));
    const Int32 alignOffset = text->GetTextAlignOffset(reinterpret_cast<const UInt16*>(m_visibleText.data()),
                                                       m_visibleText.size());
    // Tracking counts only between characters, hence one gap fewer than characters before the
    // caret. Three characters of width 10 at scale 1.5, tracking 2 and offset 4 give 4 + 45 = 49,
    // plus 4 for two gaps, so 53.
    Float32 x = std::trunc(Float32(alignOffset) + width * scale);
    if (before > 0)
        x += std::trunc(tracking * Float32(before - 1));
    const Float32 y = std::trunc(Float32(font->GetNativeHeight()) * scale);

    // At the text element's corner, turned like it.
    const Placement textPlacement = PlacementOf(*textState);
    Rect textRect;
    if (textState->IsKindOf(StateType::RECT_STATE))
        textRect = static_cast<const RectState*>(textState)->GetRect();
    matrices->Push();
    // The order matters: to the text's corner, then the rotation, then x and y, which thus run
    // along the turned axes of the text.
    matrices->Translate(Float32(textRect.xMin), Float32(textRect.yMin), 0.0f);
    if (textPlacement.Rotates())
        matrices->Rotate(Float32(textPlacement.m_pivot.x), Float32(textPlacement.m_pivot.y), 0.0f,
                         textPlacement.m_angle);
    matrices->Push();
    matrices->Translate(x, y, 0.0f);
    const bool masked = display->PushMaskMode();
    const bool colored = display->PushColor();
    if (colored)
        display->MultiplyColor(state->GetStateProperties().m_color);
    caret->Draw();
    if (colored)
        display->PopColor();
    if (masked)
        display->PopMaskMode();
    matrices->Pop();
    matrices->Pop();
}

}  // namespace kelst
