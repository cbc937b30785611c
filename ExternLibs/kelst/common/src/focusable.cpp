/*
 * Keeps the focus state of elements as flag bits and moves focus along directional neighbour
 * links. MoveFocus finds the next enabled neighbour, calls KillFocus on the old element and then
 * SetFocus on the new one, and both raise an event to the element's handlers. Checkable and
 * Radioable add a checked state that Activate changes. PageFocusable makes its flags depend on the
 * elements of the page its widget shows, and its queries share one global depth counter.
 */
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/common/src/pagewalk.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {
constexpr const char* kFocusableSource = "focusable";
}

Focusable::Focusable() = default;
Focusable::~Focusable() = default;

void Focusable::CopyFrom(const EngineObject* from)
{
    const Focusable* focusable = static_cast<const Focusable*>(from);
    KELST_ASSERT(kFocusableSource, focusable != 0);
    if (!focusable)
        return;
    Element::CopyFrom(focusable);
    SetDefault(focusable->IsDefault());
    // Enabled is copied before pressed, selected and over, because those setters do nothing on a
    // disabled element.
    SetEnabled(focusable->IsEnabled());
    SetPressed(focusable->IsPressed());
    SetSelected(focusable->IsSelected());
    SetOver(focusable->IsOver());
    for (Int32 d = 0; d < NB_DIRECTIONS; ++d) {
        m_neighbourIds[d] = focusable->m_neighbourIds[d];
        // The pointers are copied as they stand, so the copy links to the source's neighbours and
        // not to copies of them.
        m_neighbours[d] = focusable->m_neighbours[d];
    }
}

void Focusable::NotifyWidget()
{
    if (Widget* widget = GetWidget())
        widget->OnFocusableChanged(this);
}

// Notifies the widget even if the bit already had this value, and doesn't look at the enabled
// state. Callers that care about either test it first.
void Focusable::ChangeFlag(UInt8 flag, bool on)
{
    m_focusFlags = UInt8(on ? (m_focusFlags | flag) : (m_focusFlags & ~flag));
    NotifyWidget();
}

// The caller passes current from its getter, not from the raw bit. For a PageFocusable the getter
// also looks into the sub-page, so the bit may be set while current is false.
void Focusable::ChangeFlagWhenEnabled(UInt8 flag, bool current, bool on)
{
    if (current != on && IsEnabled())
        ChangeFlag(flag, on);
}

bool Focusable::IsDefault() const
{
    return HasFlag(FLAG_DEFAULT);
}

// Unlike the other flag setters, this one works on a disabled element and doesn't notify the
// widget.
void Focusable::SetDefault(bool isDefault)
{
    m_focusFlags = UInt8(isDefault ? (m_focusFlags | FLAG_DEFAULT) : (m_focusFlags & ~FLAG_DEFAULT));
}

bool Focusable::IsEnabled() const
{
    return HasFlag(FLAG_ENABLED);
}

void Focusable::SetEnabled(bool enabled)
{
    if (IsEnabled() == enabled)
        return;
    // Pressed and over are cleared here because their setters refuse changes once the element is
    // disabled, and the old bits would show again on enabling. Selected is kept. Clearing them
    // before ChangeFlag lets its one notification cover all the changes.
    if (!enabled)
        m_focusFlags = UInt8(m_focusFlags & ~(FLAG_PRESSED | FLAG_OVER));
    ChangeFlag(FLAG_ENABLED, enabled);
}

bool Focusable::IsPressed() const
{
    return HasFlag(FLAG_PRESSED);
}

void Focusable::SetPressed(bool pressed)
{
    ChangeFlagWhenEnabled(FLAG_PRESSED, IsPressed(), pressed);
}

bool Focusable::IsSelected() const
{
    return HasFlag(FLAG_SELECTED);
}

void Focusable::SetSelected(bool selected)
{
    ChangeFlagWhenEnabled(FLAG_SELECTED, IsSelected(), selected);
}

bool Focusable::IsOver() const
{
    return HasFlag(FLAG_OVER);
}

void Focusable::SetOver(bool over)
{
    ChangeFlagWhenEnabled(FLAG_OVER, IsOver(), over);
}

// The order of the tests ranks the states: disabled, pressed, over, selected, plain. An enabled
// element that is both over and selected gives 4, not 3.
Int32 Focusable::GetFocusState() const
{
    if (!IsEnabled())
        return 2;
    if (IsPressed())
        return 1;
    if (IsOver())
        return 4;
    return IsSelected() ? 3 : 0;
}

// The result says whether a handler stopped the event, not whether focus was taken: an enabled
// element without handlers becomes selected and still returns false. Focusing a selected element
// again raises the event again.
bool Focusable::SetFocus(Int32, Focusable*, PageInstance*)
{
    if (!IsEnabled())
        return false;
    ChangeFlag(FLAG_SELECTED, true);
    return Raise(EVENT_SET_FOCUS);
}

// Enabled isn't tested, so an element disabled while selected can still lose focus. The flag is
// cleared before the event, and handlers already see the element as unselected.
bool Focusable::KillFocus()
{
    if (!IsSelected())
        return false;
    ChangeFlag(FLAG_SELECTED, false);
    return Raise(EVENT_KILL_FOCUS);
}

bool Focusable::Activate()
{
    return IsEnabled() && Raise(EVENT_ACTIVATE);
}

bool Focusable::Escape()
{
    return IsEnabled() && Raise(EVENT_ESCAPE);
}

bool Focusable::Raise(const ElementEvent& event)
{
    // The event comes in const, so a copy is made to carry this element as the sender.
    ElementEvent own = event;
    own.m_element = this;
    return RaiseEvent(this, own);
}

// Follows one direction from start, which is itself a candidate, to the first enabled element.
// Null comes back when the chain ends, reaches stop or repeats.
Focusable* Focusable::FindEnabled(Focusable* start, Int32 direction, const Focusable* stop)
{
    // Disabled neighbours may close a ring that never comes back to the
    // start: each is passed over once.
    Vector<const Focusable*> passed;
    for (Focusable* next = start; next; next = next->GetNeighbour(direction)) {
        // MoveFocus passes the element that is losing focus as stop: coming round to it means that
        // nothing else on the ring can take over.
        if (next == stop)
            return nullptr;
        // If B and C are disabled and point at each other, passed holds both when B turns up
        // again, and the search ends.
        for (const Focusable* seen : passed)
            if (seen == next)
                return nullptr;
        if (next->IsEnabled())
            return next;
        passed.push_back(next);
    }
    return nullptr;
}

// The target is looked up first, so without one this element keeps its focus. Kill-focus handlers
// run before set-focus handlers. The target is returned whatever SetFocus answered, since that
// result only tells of event handling.
Focusable* Focusable::MoveFocus(Int32 direction, PageInstance* instance)
{
    if (!IsDirection(direction))
        return nullptr;
    Focusable* next = FindEnabled(m_neighbours[direction], direction, this);
    if (next) {
        KillFocus();
        next->SetFocus(direction, this, instance);
    }
    return next;
}

// An invalid direction quietly gives a default Id, whereas SetNeighbourId asserts on it.
Id Focusable::GetNeighbourId(Int32 direction) const
{
    return IsDirection(direction) ? m_neighbourIds[direction] : Id();
}

void Focusable::SetNeighbourId(Int32 direction, Id id)
{
    KELST_ASSERT(kFocusableSource, IsDirection(direction));
    if (IsDirection(direction))
        m_neighbourIds[direction] = id;
}

Focusable* Focusable::GetNeighbour(Int32 direction) const
{
    return IsDirection(direction) ? m_neighbours[direction] : nullptr;
}

void Focusable::SetNeighbour(Int32 direction, Focusable* neighbour)
{
    KELST_ASSERT(kFocusableSource, IsDirection(direction));
    if (IsDirection(direction))
        m_neighbours[direction] = neighbour;
}

// Order matters: RaiseEvent asks the handler added last first, while
// PageFocusable::HandlersTakeFocus starts with the one added first.
void Focusable::AddEventHandler(const RefPtr<EventHandler>& handler)
{
    KELST_ASSERT(kFocusableSource, handler.GetPtr());
    if (handler.GetPtr())
        m_handlers.push_back(handler);
}

RefPtr<EventHandler> Focusable::GetEventHandler(Int32 i) const
{
    KELST_ASSERT(kFocusableSource, i >= 0);
    KELST_ASSERT(kFocusableSource, i < int(m_handlers.size()));
    if (i < 0 || i >= int(m_handlers.size()))
        return RefPtr<EventHandler>();
    return m_handlers[UInt32(i)];
}

// ---- check boxes and radio groups ----

Int32 Checkable::GetFocusState() const
{
    const Int32 state = Focusable::GetFocusState();
    // Checked states form a second block after the plain ones, so a checked and pressed box gives
    // 1 + NB_STATES.
    return m_checked ? state + Focusable::NB_STATES : state;
}

// Works on a disabled element too, unlike SetPressed. Setting the value it already has sends no
// notification.
void Checkable::SetChecked(bool checked)
{
    if (IsChecked() == checked)
        return;
    m_checked = checked ? 1 : 0;
    NotifyWidget();
}

bool Checkable::Activate()
{
    if (!IsEnabled())
        return false;
    // The state flips before the event is raised, so handlers read the new value.
    SetChecked(!IsChecked());
    return Raise(EVENT_ACTIVATE);
}

bool Radioable::Activate()
{
    // A checked radio element refuses activation, so a user can't leave the group with none
    // checked this way, and no event is raised.
    if (!IsEnabled() || IsChecked())
        return false;
    SetChecked(true);
    return Raise(EVENT_ACTIVATE);
}

void Radioable::SetChecked(bool checked)
{
    // The group vector is both the work queue and the record of visited elements. With A, B and C
    // linked in a row, checking A finds B, then B finds A, already known, and C. Passing false
    // skips the walk and may leave none checked.
    if (checked) {
        // Every radio element reachable through radio neighbours, once each.
        Vector<Radioable*> group;
        group.push_back(this);
        for (UInt32 i = 0; i < group.size(); ++i) {
            for (Int32 d = 0; d < NB_DIRECTIONS; ++d) {
                Focusable* neighbour = group[i]->GetNeighbour(d);
                // The kind test has to come before the cast. Another kind of element also ends the
                // path, so radio elements linked only through it are not part of the group.
                if (!neighbour || !neighbour->IsKindOf(ElementType::RADIOABLE))
                    continue;
                Radioable* radio = static_cast<Radioable*>(neighbour);
                bool known = false;
                for (const Radioable* member : group)
                    known = known || member == radio;
                if (known)
                    continue;
                radio->Checkable::SetChecked(false);
                group.push_back(radio);
            }
        }
    }
    // This element is set last, after the others reached have been cleared.
    Checkable::SetChecked(checked);
}

// ---- sub-pages ----

Page* PageFocusable::GetSubPage() const
{
    Widget* widget = GetWidget();
    const bool isInstance = widget && widget->IsExactType(WidgetType::PAGE_INSTANCE);
    KELST_ASSERT_AS(kFocusableSource, isInstance, "GetWidget()->GetType() == WidgetType::PAGE_INSTANCE");
    if (!isInstance)
        return nullptr;
    Area* area = static_cast<PageInstance*>(widget)->GetAreaLink().GetArea();
    KELST_ASSERT(kFocusableSource, area != 0);
    const bool isPage = area && area->IsExactType(AreaType::PAGE);
    // A null area was reported by the assert above, so this one speaks up just for an area of the
    // wrong type.
    KELST_ASSERT_AS(kFocusableSource, !area || isPage, "area->GetType() == AreaType::PAGE");
    return isPage ? static_cast<Page*>(area) : nullptr;
}

namespace {

// The page a page focusable's instance shows, asked without a report: the
// flag queries run before the link is solved.
Page* QuietSubPage(const Element* element)
{
    Widget* widget = element->GetWidget();
    if (!widget || !widget->IsExactType(WidgetType::PAGE_INSTANCE))
        return nullptr;
    Area* area = static_cast<PageInstance*>(widget)->GetAreaLink().GetArea();
    return area && area->IsExactType(AreaType::PAGE) ? static_cast<Page*>(area) : nullptr;
}

// Depth of the flag queries through nested sub-pages: a page shown inside
// itself would otherwise ask itself without end.
Int32 g_subPageDepth = 0;
constexpr Int32 kMaxSubPageDepth = 16;

}  // namespace

// True as soon as one focusable element of the sub-page answers true. Without a page, or at the
// depth limit, the answer is false. The loop ends through its condition and not by a return, so
// that the depth counter is lowered again.
bool PageFocusable::AnyInSubPage(bool (Focusable::*query)() const) const
{
    const Page* page = QuietSubPage(this);
    if (!page || g_subPageDepth >= kMaxSubPageDepth)
        return false;
    ++g_subPageDepth;
    bool any = false;
    for (UInt32 i = 0; i < page->GetElementCount() && !any; ++i)
        if (const Focusable* focusable = AsFocusable(page->GetElement(i)))
            any = (focusable->*query)();
    --g_subPageDepth;
    return any;
}

bool PageFocusable::IsDefault() const
{
    return HasFlag(FLAG_DEFAULT) && AnyInSubPage(&Focusable::IsDefault);
}

// Needs the own bit and at least one enabled element inside. When all inner elements are disabled,
// FindEnabled passes over this one as well, although its own bit is still set.
bool PageFocusable::IsEnabled() const
{
    return HasFlag(FLAG_ENABLED) && AnyInSubPage(&Focusable::IsEnabled);
}

bool PageFocusable::IsPressed() const
{
    return HasFlag(FLAG_PRESSED) && AnyInSubPage(&Focusable::IsPressed);
}

bool PageFocusable::IsSelected() const
{
    return HasFlag(FLAG_SELECTED) && AnyInSubPage(&Focusable::IsSelected);
}

bool PageFocusable::IsOver() const
{
    return HasFlag(FLAG_OVER) && AnyInSubPage(&Focusable::IsOver);
}

bool PageFocusable::SetFocus(Int32 direction, Focusable* previous, PageInstance* instance)
{
    const bool enabled = IsEnabled();
    KELST_ASSERT(kFocusableSource, IsEnabled());
    Page* page = GetSubPage();
    if (!enabled || !page)
        return false;
    // The cast holds because GetSubPage returns a page only if the widget is exactly a page
    // instance.
    PageInstance* own = static_cast<PageInstance*>(GetWidget());
    SetSelected(true);
    // SetSelected stays silent when the element already counts as selected, so the widget is told
    // here in either case.
    NotifyWidget();

    Focusable* chosen = nullptr;
    if (direction == DIRECTION_NONE) {
        // Without a direction, focus returns to the element the page remembers, which may be none.
        chosen = AsFocusable(page->GetSelectedElement());
    } else if (!HandlersTakeFocus(instance, previous)) {
        // With a direction, the instance's entry element for it is tried first, moving on past
        // disabled ones. This branch is skipped when a handler takes the focus; chosen then stays
        // null and the page's selection is left as the handler set it.
        Element* entry = IsDirection(direction) ? own->m_elements[direction] : nullptr;
        chosen = FindEnabled(AsFocusable(entry), direction, nullptr);
        // Next comes the first enabled default element, and failing that, the loop below takes the
        // first enabled one.
        for (UInt32 i = 0; i < page->GetElementCount() && !chosen; ++i) {
            Focusable* focusable = AsFocusable(page->GetElement(i));
            if (focusable && focusable->IsEnabled() && focusable->IsDefault())
                chosen = focusable;
        }
        for (UInt32 i = 0; i < page->GetElementCount() && !chosen; ++i) {
            Focusable* focusable = AsFocusable(page->GetElement(i));
            if (focusable && focusable->IsEnabled())
                chosen = focusable;
        }
    }
    if (chosen) {
        // SetSelected is used instead of SetFocus, so the inner element raises no event of its
        // own; this element raises it for the whole sub-page.
        chosen->SetSelected(true);
        page->SetSelectedElement(chosen);
    }
    return Raise(EVENT_SET_FOCUS);
}

bool PageFocusable::KillFocus()
{
    // The own flag, even while nothing inside is selected: it must not
    // come back with the next selection inside.
    if (HasFlag(FLAG_SELECTED)) {
        ChangeFlag(FLAG_SELECTED, false);
        NotifyWidget();
    }
    // Inner elements that are selected raise their own kill-focus events before this one's. The
    // page's selected element isn't reset here, which lets SetFocus without a direction find it
    // later.
    if (Page* page = QuietSubPage(this))
        for (UInt32 i = 0; i < page->GetElementCount(); ++i)
            if (Focusable* focusable = AsFocusable(page->GetElement(i)))
                focusable->KillFocus();
    // Raised even if this element was not selected, unlike in Focusable::KillFocus.
    return Raise(EVENT_KILL_FOCUS);
}

// The first enabled handler to answer true from OnEnterSubPage ends the search, and SetFocus then
// leaves the choice of inner element to it.
bool PageFocusable::HandlersTakeFocus(PageInstance* instance, Focusable* previous)
{
    for (UInt32 i = 0; i < GetEventHandlerCount(); ++i) {
        const RefPtr<EventHandler> handler = GetEventHandler(Int32(i));
        KELST_ASSERT_AS(kFocusableSource, handler.GetPtr(), "GetEventHandler(i) != 0");
        if (handler.GetPtr() && handler->IsEnabled() && handler->OnEnterSubPage(instance, previous, GetWidget()))
            return true;
    }
    return false;
}

KELST_DEFINE_ACCEPT(Focusable)
KELST_DEFINE_TYPE(Focusable, Element, ElementType, ElementType::FOCUSABLE)
KELST_DEFINE_POOL(Focusable)
KELST_DEFINE_ACCEPT(PageFocusable)
KELST_DEFINE_TYPE(PageFocusable, Focusable, ElementType, ElementType::PAGE_FOCUSABLE)
KELST_DEFINE_POOL(PageFocusable)
KELST_DEFINE_ACCEPT(Checkable)
KELST_DEFINE_TYPE(Checkable, Focusable, ElementType, ElementType::CHECKABLE)
KELST_DEFINE_POOL(Checkable)
KELST_DEFINE_ACCEPT(Radioable)
KELST_DEFINE_TYPE(Radioable, Checkable, ElementType, ElementType::RADIOABLE)
KELST_DEFINE_POOL(Radioable)

}  // namespace kelst
