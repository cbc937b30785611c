// A page's focus and the routing of keys and pointer events through its
// handlers, the pages its page instances show and its elements' widgets.
#include "ExternLibs/kelst/Include/Common/kelst/page.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/common/src/pagewalk.h"

namespace kelst {

namespace {
constexpr const char* kPagefocusSource = "pagefocus";
constexpr const char* kLinkedPage = "area->IsExactType(AreaType::PAGE)";
}  // namespace

Page* Page::LinkedPage(const AreaInstance* instance, const char* text) const
{
    Area* area = instance->GetAreaLink().GetArea();
    const bool isPage = area && area->IsExactType(AreaType::PAGE);
    KELST_ASSERT_AS(kPagefocusSource, isPage, text);
    if (!isPage)
        return nullptr;
    Page* linked = static_cast<Page*>(area);
    // A page shown inside itself would be walked without end.
    KELST_ASSERT(kPagefocusSource, linked->m_routing == 0);
    return linked->m_routing == 0 ? linked : nullptr;
}

// Selecting a page instance also makes the page it shows choose its default. That choice comes
// through here again, so pages nested deeper are set as well.
void Page::SetSelectedElement(Element* element)
{
    m_pSelectedElement = element;
    if (AreaInstance* instance = AsPageInstance(element))
        if (Page* linked = LinkedPage(instance, kLinkedPage))
            linked->SelectDefaultFocus();
}

void Page::ChangeSelection(Element* element)
{
    if (Focusable* old = AsFocusable(m_pSelectedElement))
        old->KillFocus();
    if (Focusable* focusable = AsFocusable(element))
        Select(focusable);
    m_pSelectedElement = element;
}

void Page::UnselectFocusablesBut(const Element* kept, bool onlySelected)
{
    for (UInt32 i = 0; i < GetElementCount(); ++i) {
        Focusable* focusable = AsFocusable(GetElement(i));
        if (focusable && focusable != kept && (!onlySelected || focusable->IsSelected()))
            focusable->KillFocus();
    }
}

// Selects the first enabled focusable marked as default or, without one, the first enabled. Of A,
// B and C, all enabled, with B and C marked, B wins; with none marked, A does.
void Page::SelectDefaultFocus()
{
    RoutingScope scope(this);
    SetSelectedElement(nullptr);
    bool defaultChosen = false;
    Focusable* firstEnabled = nullptr;
    for (UInt32 i = 0; i < GetElementCount(); ++i) {
        Focusable* focusable = AsFocusable(GetElement(i));
        if (!focusable || !focusable->IsEnabled())
            continue;
        if (focusable->IsDefault() && !defaultChosen) {
            SetSelectedElement(focusable);
            defaultChosen = true;
        }
        if (!firstEnabled)
            firstEnabled = focusable;
    }
    if (!defaultChosen && firstEnabled)
        SetSelectedElement(firstEnabled);
    if (!m_pSelectedElement)
        return;
    // The others lose the focus before the new one gets it, so that two don't hold it at once.
    UnselectFocusablesBut(m_pSelectedElement, true);
    if (Focusable* selected = AsFocusable(m_pSelectedElement))
        Select(selected);
}

// Widgets may move the focus themselves, so the selection is read back from the elements, taking
// the first selected focusable. If there is none, the remembered element stays, unlike in
// RefreshSelection.
void Page::UpdateSelection()
{
    Focusable* found = nullptr;
    for (UInt32 i = 0; i < GetElementCount() && !found; ++i) {
        Focusable* focusable = AsFocusable(GetElement(i));
        if (focusable && focusable->IsSelected())
            found = focusable;
    }
    if (!found)
        return;
    const Focusable* current = AsFocusable(m_pSelectedElement);
    KELST_ASSERT_AS(kPagefocusSource, !(m_pSelectedElement && m_pSelectedElement != found && current && current->IsSelected()),
                    "!(m_pSelectedElement && m_pSelectedElement != focusable && m_pSelectedElement->IsSelected())");
    m_pSelectedElement = found;
}

// Rebuilds the selection from what holds the focus, here and in linked pages; the last match wins
// and no match clears it. The answer tells an outer page whether to remember the instance that
// shows this one.
bool Page::RefreshSelection()
{
    RoutingScope scope(this);
    // Cover may have taken the focus from the selected element. Searching now would forget that
    // element, and Uncover would have nothing to select again.
    if (IsCovered())
        return true;
    Element* remembered = nullptr;
    for (UInt32 i = 0; i < GetElementCount(); ++i) {
        Element* element = GetElement(i);
        if (AreaInstance* instance = AsPageInstance(element)) {
            Page* linked = LinkedPage(instance, "area->GetType() == AreaType::PAGE");
            if (linked && linked->RefreshSelection())
                remembered = element;
        } else if (Focusable* focusable = AsFocusable(element); focusable && focusable->IsSelected()) {
            remembered = element;
        }
    }
    m_pSelectedElement = remembered;
    return remembered != nullptr;
}

bool Page::HasVisibleFocusable() const
{
    for (UInt32 i = 0; i < GetElementCount(); ++i)
        if (AsFocusable(GetElement(i)) && GetElement(i)->IsVisible())
            return true;
    return false;
}

bool Page::KeyDown(const KeyEvent& key, bool outermost)
{
    return RouteKey(key, outermost, false);
}

bool Page::KeyUp(const KeyEvent& key, bool outermost)
{
    return RouteKey(key, outermost, true);
}

// Offers a key to the page's handlers, then to each linked page that has a selection, even after
// one consumed it, then to the page's own selected widget. Linked pages get outermost false, so
// the selection is refreshed once, from the outermost page, after all of them are done.
bool Page::RouteKey(const KeyEvent& key, bool outermost, bool keyUp)
{
    RoutingScope scope(this);
    WalkHandlers(keyUp ? &PageHandler::OnKeyUp : &PageHandler::OnKeyDown, &key);
    if (scope.Gone())
        return false;
    bool consumed = false;
    for (UInt32 i = 0; i < GetElementCount(); ++i) {
        AreaInstance* instance = AsPageInstance(GetElement(i));
        Page* linked = instance ? LinkedPage(instance, kLinkedPage) : nullptr;
        if (linked && linked->GetSelectedElement() &&
            (keyUp ? linked->KeyUp(key, false) : linked->KeyDown(key, false)))
            consumed = true;
        if (scope.Gone())
            return consumed;
    }
    if (Element* selected = m_pSelectedElement) {
        Widget* widget = selected->GetWidget();
        const Focusable* focusable = AsFocusable(selected);
        // A key up reaches even a disabled focusable and its answer replaces
        // the linked pages'.
        if (keyUp && widget)
            consumed = widget->OnKeyUp(selected, &key);
        else if (!keyUp && widget && !consumed && !(focusable && !focusable->IsEnabled()))
            consumed = widget->OnKeyDown(selected, &key);
        // The element's handlers may have unloaded this page.
        if (scope.Gone())
            return consumed;
        UpdateSelection();
    }
    if (outermost)
        RefreshSelection();
    return consumed;
}

// Walks the elements from last to first, so a later one wins over an earlier one at the same
// point. The walk goes on after a hit: pages shown by the remaining instances still get the event,
// but with found set, which skips their own hit tests. With elements 0 to 2 and a hit on 2, a page
// shown by 0 still hears of the event, yet no element in it is hit.
template <class Route>
Element* Page::FindElementUnder(const MouseEvent& event, bool& found, bool skipUnlinked, Route route)
{
    Element* hit = nullptr;
    const Watch watch(this);
    for (UInt32 i = GetElementCount(); i > 0; --i) {
        // Routing into a linked page may have changed this page's list.
        if (i > GetElementCount())
            continue;
        Element* element = GetElement(i - 1);
        if (AreaInstance* instance = AsPageInstance(element)) {
            // MouseMove asks for this, so an instance whose link has no area is passed over
            // without LinkedPage's assertion.
            if (skipUnlinked && !instance->GetAreaLink().GetArea())
                continue;
            Page* linked = LinkedPage(instance, kLinkedPage);
            if (!linked)
                continue;
            // A copy, since the point is carried into the instance's own coordinates for the
            // linked page, while this page's other elements are still tested against the original
            // point.
            MouseEvent local = event;
            const State* state = instance->GetCurrentState();
            KELST_ASSERT_AS(kPagefocusSource, state != 0, "m_state != 0");
            if (state) {
                Point point = local.GetPoint();
                state->InverseTransformPoint(&point);
                local.SetPoint(point);
            }
            const bool routed = route(linked, local, found);
            if (watch.Gone())
                return nullptr;
            // With found already set, a linked page can still answer true for an element that
            // captured the mouse; that doesn't replace the earlier hit.
            if (routed && !found) {
                found = true;
                hit = element;
            }
        } else if (!found) {
            const Widget* widget = element->GetWidget();
            if (AsFocusable(element) && element->IsVisible() && widget && widget->HitTest(&event.m_point)) {
                found = true;
                hit = element;
            }
        }
    }
    return hit;
}

// Asked again after each press or release an element took, so the capture lasts only while the
// widget claims it. Until then MouseUp and MouseMove go straight to the element without a hit
// test.
void Page::DecideCapture(Element* pElement)
{
    KELST_ASSERT(kPagefocusSource, pElement);
    const Widget* widget = pElement ? pElement->GetWidget() : nullptr;
    m_pCapturedElement = widget && widget->CapturesMouse() ? pElement : nullptr;
}

bool Page::MouseDown(const MouseEvent& event, bool outermost, bool found)
{
    RoutingScope scope(this);
    WalkHandlers(&PageHandler::OnMouseDown, &event);
    if (scope.Gone())
        return false;
    // A capturing element takes the press wherever the pointer is. Setting found keeps the walk
    // below from hitting anything else, though linked pages still hear of the press.
    m_pPressedElement = m_pCapturedElement;
    if (m_pCapturedElement)
        found = true;
    Element* hit = FindElementUnder(event, found, false, [](Page* linked, const MouseEvent& local, bool linkedFound) {
        return linked->MouseDown(local, false, linkedFound);
    });
    if (scope.Gone())
        return false;
    if (hit) {
        m_pPressedElement = hit;
        UnselectFocusablesBut(hit, false);
    }
    bool consumed = false;
    if (Element* pressed = m_pPressedElement) {
        Widget* widget = pressed->GetWidget();
        // After a widget answers true, the page only reads back where the focus went. Otherwise
        // the page itself moves the selection to the pressed element.
        if (widget && widget->OnMouseDown(pressed, &event)) {
            UpdateSelection();
        } else {
            Focusable* selected = AsFocusable(m_pSelectedElement);
            if (selected && selected != pressed)
                selected->KillFocus();
            // Stored, not chosen again: a linked page keeps the selection
            // the press gave it.
            m_pSelectedElement = pressed;
            Focusable* focusable = AsFocusable(pressed);
            if (focusable && !AsPageInstance(pressed))
                Select(focusable);
        }
        DecideCapture(pressed);
        // Consumed even if the widget declined the press, which keeps it from the pages lower on
        // the stack.
        consumed = true;
    }
    if (outermost)
        RefreshSelection();
    return consumed;
}

bool Page::MouseUp(const MouseEvent& event, bool outermost, bool found)
{
    RoutingScope scope(this);
    WalkHandlers(&PageHandler::OnMouseUp, &event);
    if (scope.Gone())
        return false;
    // A capturing element gets the release even outside its bounds, and linked pages aren't walked
    // then. Without a capture the hit must be the element pressed: down on A and up on B reaches
    // neither widget.
    Element* released = m_pCapturedElement;
    if (!released) {
        Element* hit = FindElementUnder(event, found, false, [](Page* linked, const MouseEvent& local, bool linkedFound) {
            return linked->MouseUp(local, false, linkedFound);
        });
        if (scope.Gone())
            return false;
        // A release over another element than the pressed one does nothing.
        if (hit == m_pPressedElement)
            released = hit;
    }
    bool consumed = false;
    if (released) {
        if (Widget* widget = released->GetWidget())
            widget->OnMouseUp(released, &event);
        UpdateSelection();
        DecideCapture(released);
        consumed = true;
    }
    if (outermost)
        RefreshSelection();
    m_pPressedElement = nullptr;
    return consumed;
}

bool Page::MouseMove(const MouseEvent& event, bool found)
{
    RoutingScope scope(this);
    WalkHandlers(&PageHandler::OnMouseMove, &event);
    if (scope.Gone())
        return false;
    // Answered before any hit test, so the hover stays as it was while an element captures the
    // mouse.
    if (Element* captured = m_pCapturedElement) {
        if (Widget* widget = captured->GetWidget())
            widget->OnMouseMove(captured, &event);
        return true;
    }
    Element* hit = FindElementUnder(event, found, true, [](Page* linked, const MouseEvent& local, bool linkedFound) {
        return linked->MouseMove(local, linkedFound);
    });
    if (scope.Gone())
        return false;
    // If an outer page already has its hit, found arrives set and hit stays null here, so a linked
    // page ends its hover too.
    if (hit != m_pHoverElement) {
        // The old element hears of the leave before the new one hears of the enter; the new one
        // then gets this same move as well.
        EndHover();
        m_pHoverElement = hit;
        if (Widget* widget = hit ? hit->GetWidget() : nullptr)
            widget->OnMouseEnter(hit);
    }
    if (!hit)
        return false;
    if (Widget* widget = hit->GetWidget())
        widget->OnMouseMove(hit, &event);
    return true;
}

}  // namespace kelst
