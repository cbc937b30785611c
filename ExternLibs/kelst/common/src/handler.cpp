/*
 * Delivers element events to handlers and runs the actions attached to them. RaiseEvent walks an
 * element's handlers from the last to the first, and OnEvent turns the event number into a call of
 * the matching method. ActionEventHandler keeps a list of actions for each event number, made on
 * demand, and executes it when that event arrives. It owns the lists and their actions.
 */
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/common/src/ownedlists.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {
constexpr const char* kActioneventhandlerSource = "actioneventhandler";
}

bool DrawHandler::BeforeDraw(Element*)
{
    return false;
}

bool DrawHandler::AfterDraw(Element*)
{
    return false;
}

KELST_DEFINE_ROOT_TYPE(EventHandler, EventHandlerType, EventHandlerType::CLIENT_DEFINED)

bool EventHandler::OnSetFocus(Element*) { return false; }
// These defaults answer false, which RaiseEvent reads as not handled, so a derived handler
// overrides just the events it wants.
bool EventHandler::OnKillFocus(Element*) { return false; }
bool EventHandler::OnActivate(Element*) { return false; }
bool EventHandler::OnEscape(Element*) { return false; }
// Not reached through OnEvent: PageFocusable::HandlersTakeFocus calls it directly, and true there
// means the handler takes over the choice of focus.
bool EventHandler::OnEnterSubPage(PageInstance*, Element*, Widget*) { return false; }
bool EventHandler::OnKeyDown(Element*, const KeyEvent*) { return false; }
bool EventHandler::OnKeyUp(Element*, const KeyEvent*) { return false; }
bool EventHandler::OnMouseDown(Element*, const MouseEvent*) { return false; }
bool EventHandler::OnMouseUp(Element*, const MouseEvent*) { return false; }
bool EventHandler::OnMouseDblClick(Element*, UInt32) { return false; }
bool EventHandler::OnMouseMove(Element*, const MouseEvent*) { return false; }
bool EventHandler::OnMouseEnter(Element*) { return false; }
bool EventHandler::OnMouseLeave(Element*) { return false; }

bool EventHandler::OnEvent(const ElementEvent& event)
{
    Element* element = event.m_element;
    // Each case reads only the field that belongs to its kind of event, so the sender has to fill
    // m_key, m_mouse or m_value to match. A double click carries m_value and not m_mouse.
    switch (event.m_event) {
    case EVENT_SET_FOCUS: return OnSetFocus(element);
    case EVENT_KILL_FOCUS: return OnKillFocus(element);
    case EVENT_ACTIVATE: return OnActivate(element);
    case EVENT_ESCAPE: return OnEscape(element);
    case EVENT_KEY_DOWN: return OnKeyDown(element, event.m_key);
    case EVENT_KEY_UP: return OnKeyUp(element, event.m_key);
    case EVENT_MOUSE_DOWN: return OnMouseDown(element, event.m_mouse);
    case EVENT_MOUSE_UP: return OnMouseUp(element, event.m_mouse);
    case EVENT_MOUSE_DBLCLICK: return OnMouseDblClick(element, event.m_value);
    case EVENT_MOUSE_MOVE: return OnMouseMove(element, event.m_mouse);
    case EVENT_MOUSE_ENTER: return OnMouseEnter(element);
    case EVENT_MOUSE_LEAVE: return OnMouseLeave(element);
    // An unknown event number counts as not handled, and the walk goes on.
    default: return false;
    }
}

// True means that a handler stopped the event. False covers a null or non-focusable element, no
// taker, and an element that vanished during the walk, so after false a caller can't assume the
// element still exists.
bool RaiseEvent(Element* element, const ElementEvent& event)
{
    if (!element || !element->IsKindOf(ElementType::FOCUSABLE))
        return false;
    const Focusable* focusable = static_cast<const Focusable*>(element);
    // A handler may unload the element's package: the walk ends there.
    const Page::Watch watch(element);
    // The count is read once, so handlers appended during the walk are not asked. If some are
    // removed, GetEventHandler returns an empty reference for an index out of range, and the null
    // test skips it.
    for (UInt32 i = focusable->GetEventHandlerCount(); i > 0; --i) {
        // The reference keeps the handler alive should its actions drop it.
        const RefPtr<EventHandler> handler = focusable->GetEventHandler(Int32(i - 1));
        if (handler.GetPtr() && handler->IsEnabled() && handler->OnEvent(event))
            return true;
        // This has to precede the next step, which would read the element again.
        if (watch.Gone())
            return false;
    }
    return false;
}

// A host handler is nothing a visitor walks over.
void EventHandler::Accept(ConstVisitor&) const {}
void EventHandler::Accept(Visitor&) {}

KELST_DEFINE_ACCEPT(ActionEventHandler)
KELST_DEFINE_TYPE(ActionEventHandler, EventHandler, EventHandlerType, EventHandlerType::ACTION)
KELST_DEFINE_POOL(ActionEventHandler)

ActionEventHandler::~ActionEventHandler()
{
    for (ActionList*& list : m_actions)
        DeleteListAndItems(list);
}

// Asking for a valid event creates its list if there is none. GetActionCount looks without
// creating one.
ActionList* ActionEventHandler::GetOrMakeEventList(Int32 event)
{
    KELST_ASSERT(kActioneventhandlerSource, event >= 0 && event < NB_EVENTS);
    if (event < 0 || event >= NB_EVENTS)
        return nullptr;
    return GetOrMakeList(m_actions[event]);
}

// Quiet on purpose for a bad event or a missing list: InstanceCountVisitor asks about each event
// in turn and relies on 0 for those without actions.
UInt32 ActionEventHandler::GetActionCount(Int32 event) const
{
    if (event < 0 || event >= NB_EVENTS || !m_actions[event])
        return 0;
    return m_actions[event]->size();
}

Action* ActionEventHandler::GetAction(Int32 actionIndex, Int32 event) const
{
    KELST_ASSERT(kActioneventhandlerSource, event >= 0 && event < NB_EVENTS);
    if (event < 0 || event >= NB_EVENTS)
        return nullptr;
    // A missing list is reported here, so callers should check GetActionCount before asking for an
    // action.
    KELST_ASSERT(kActioneventhandlerSource, m_actions[event]);
    KELST_ASSERT(kActioneventhandlerSource, actionIndex >= 0);
    if (!m_actions[event] || actionIndex < 0)
        return nullptr;
    KELST_ASSERT(kActioneventhandlerSource, actionIndex < int(m_actions[event]->size()));
    return actionIndex < int(m_actions[event]->size()) ? (*m_actions[event])[UInt32(actionIndex)] : nullptr;
}

bool ActionEventHandler::RunActions(Int32 event)
{
    ActionList* list = m_actions[event];
    // An action may add to the list it runs from: index, never iterate.
    for (UInt32 i = 0; list && i < list->size(); ++i)
        (*list)[i]->Execute();
    // False lets the element's other handlers receive the same event.
    return false;
}

// The element and any key or mouse data are dropped in these overrides; actions run by event
// number alone.
bool ActionEventHandler::OnSetFocus(Element*) { return RunActions(EVENT_SET_FOCUS); }
bool ActionEventHandler::OnKillFocus(Element*) { return RunActions(EVENT_KILL_FOCUS); }
bool ActionEventHandler::OnActivate(Element*) { return RunActions(EVENT_ACTIVATE); }
bool ActionEventHandler::OnEscape(Element*) { return RunActions(EVENT_ESCAPE); }
bool ActionEventHandler::OnKeyDown(Element*, const KeyEvent*) { return RunActions(EVENT_KEY_DOWN); }
bool ActionEventHandler::OnKeyUp(Element*, const KeyEvent*) { return RunActions(EVENT_KEY_UP); }
bool ActionEventHandler::OnMouseDown(Element*, const MouseEvent*) { return RunActions(EVENT_MOUSE_DOWN); }
bool ActionEventHandler::OnMouseUp(Element*, const MouseEvent*) { return RunActions(EVENT_MOUSE_UP); }
bool ActionEventHandler::OnMouseDblClick(Element*, UInt32) { return RunActions(EVENT_MOUSE_DBLCLICK); }
bool ActionEventHandler::OnMouseMove(Element*, const MouseEvent*) { return RunActions(EVENT_MOUSE_MOVE); }
bool ActionEventHandler::OnMouseEnter(Element*) { return RunActions(EVENT_MOUSE_ENTER); }
bool ActionEventHandler::OnMouseLeave(Element*) { return RunActions(EVENT_MOUSE_LEAVE); }

void ActionEventHandler::ReserveActions(Int32 count, Int32 event)
{
    // A count below 1 returns before the list would be created.
    if (count < 1)
        return;
    if (ActionList* list = GetOrMakeEventList(event))
        list->reserve(UInt32(count));
}

// On true the handler owns the action and deletes it in its destructor. On false nothing was
// stored, and the action remains the caller's.
bool ActionEventHandler::AddAction(Action* action, Int32 event)
{
    KELST_ASSERT(kActioneventhandlerSource, action);
    if (!action)
        return false;
    ActionList* list = GetOrMakeEventList(event);
    return list && list->push_back(action);
}

}  // namespace kelst
