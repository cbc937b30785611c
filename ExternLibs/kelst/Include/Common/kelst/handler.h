#pragma once
// Shared handlers the host attaches to elements: draw handlers around an
// element's drawing and event handlers on focusable elements.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/refcounted.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Element;
class Focusable;
class PageInstance;
class Widget;
struct KeyEvent;
struct MouseEvent;

// The twelve events of a focusable element, in the order of their tag texts
// ("SetFocus" to "MouseLeave").
enum EventId : Int32 {
    EVENT_SET_FOCUS = 0,
    EVENT_KILL_FOCUS = 1,
    EVENT_ACTIVATE = 2,
    EVENT_ESCAPE = 3,
    EVENT_KEY_DOWN = 4,
    EVENT_KEY_UP = 5,
    EVENT_MOUSE_DOWN = 6,
    EVENT_MOUSE_UP = 7,
    EVENT_MOUSE_DBLCLICK = 8,
    EVENT_MOUSE_MOVE = 9,
    EVENT_MOUSE_ENTER = 10,
    EVENT_MOUSE_LEAVE = 11
};

// One raised event and its arguments; the key, the pointer event or the
// value as the event takes them.
struct ElementEvent {
    Int32 m_event;
    Element* m_element;
    const KeyEvent* m_key = nullptr;
    const MouseEvent* m_mouse = nullptr;
    UInt32 m_value = 0;
};

class Handler : public RefCounted {
public:
    bool IsEnabled() const { return m_enabled != 0; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }

protected:
    explicit Handler(bool enabled) : m_enabled(enabled ? 1 : 0) {}

private:
    UInt8 m_enabled;
};

// Called from the last added to the first; the first that answers true
// stops the walk.
class DrawHandler : public Handler {
public:
    explicit DrawHandler(bool enabled = true) : Handler(enabled) {}
    virtual bool BeforeDraw(Element* element);  // slot 1
    virtual bool AfterDraw(Element* element);   // slot 2
};

// The base of the host's event handlers; visitors see nothing of it. Every
// callback answers whether it handled the event, which stops the offering;
// the base handles none.
class EventHandler : public Handler, public EngineObject {
    KELST_LIBRARY_ALLOCATED
public:
    explicit EventHandler(bool enabled = true) : Handler(enabled) {}
    virtual const EventHandlerType& GetType() const;        // slot 1
    virtual bool IsKindOf(const EventHandlerType& type) const;  // slot 2
    bool IsExactType(const EventHandlerType& type) const { return GetType() == type; }

    virtual bool OnSetFocus(Element* element);   // slot 3
    virtual bool OnKillFocus(Element* element);  // slot 4
    virtual bool OnActivate(Element* element);   // slot 5
    virtual bool OnEscape(Element* element);     // slot 6
    // Slot 7: a sub-page element takes the selection by a direction; true
    // when the handler dealt with it and nothing inside is selected.
    virtual bool OnEnterSubPage(PageInstance* via, Element* previous, Widget* widget);
    virtual bool OnKeyDown(Element* element, const KeyEvent* key);          // slot 8
    virtual bool OnKeyUp(Element* element, const KeyEvent* key);            // slot 9
    virtual bool OnMouseDown(Element* element, const MouseEvent* mouse);    // slot 10
    virtual bool OnMouseUp(Element* element, const MouseEvent* mouse);      // slot 11
    virtual bool OnMouseDblClick(Element* element, UInt32 value);           // slot 12
    virtual bool OnMouseMove(Element* element, const MouseEvent* mouse);    // slot 13
    virtual bool OnMouseEnter(Element* element);                            // slot 14
    virtual bool OnMouseLeave(Element* element);                            // slot 15

    // The callback of the event's slot; an unknown event is handled by none.
    bool OnEvent(const ElementEvent& event);

    void Accept(ConstVisitor& visitor) const override;
    void Accept(Visitor& visitor) override;
};

// Runs the package's actions for each of the twelve events.
class ActionEventHandler : public EventHandler {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(EventHandlerType)
    KELST_POOLED
public:
    static constexpr Int32 NB_EVENTS = 12;

    explicit ActionEventHandler(bool enabled = true) : EventHandler(enabled) {}
    ~ActionEventHandler() override;

    // Each runs the event's actions in order and answers false, so the
    // handlers added before it and the widget still see the event.
    bool OnSetFocus(Element* element) override;
    bool OnKillFocus(Element* element) override;
    bool OnActivate(Element* element) override;
    bool OnEscape(Element* element) override;
    bool OnKeyDown(Element* element, const KeyEvent* key) override;
    bool OnKeyUp(Element* element, const KeyEvent* key) override;
    bool OnMouseDown(Element* element, const MouseEvent* mouse) override;
    bool OnMouseUp(Element* element, const MouseEvent* mouse) override;
    bool OnMouseDblClick(Element* element, UInt32 value) override;
    bool OnMouseMove(Element* element, const MouseEvent* mouse) override;
    bool OnMouseEnter(Element* element) override;
    bool OnMouseLeave(Element* element) override;

    UInt32 GetActionCount(Int32 event) const;
    // Reports "m_actions[event]", "actionIndex >= 0" or
    // "actionIndex < int(m_actions[event]->size())" and answers null then.
    Action* GetAction(Int32 actionIndex, Int32 event) const;
    void ReserveActions(Int32 count, Int32 event);
    // Reports "action" without one. An event outside 0 to 11 reports
    // "event >= 0 && event < NB_EVENTS" and the action stays the caller's,
    // as it does when the list cannot be had or grow (false).
    bool AddAction(Action* action, Int32 event);

private:
    ActionList* GetOrMakeEventList(Int32 event);
    bool RunActions(Int32 event);

    ActionList* m_actions[NB_EVENTS] = {};
};

// Offers the event to the focusable's handlers from the last added to the
// first, skipping the disabled ones; true when one handled it. An element
// that is no focusable has no handlers.
bool RaiseEvent(Element* element, const ElementEvent& event);

}  // namespace kelst
