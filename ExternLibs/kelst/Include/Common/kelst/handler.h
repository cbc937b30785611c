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

// The base of the host's event handlers; visitors see nothing of it.
class EventHandler : public Handler, public EngineObject {
    KELST_LIBRARY_ALLOCATED
public:
    explicit EventHandler(bool enabled = true) : Handler(enabled) {}
    virtual const EventHandlerType& GetType() const;        // slot 1
    virtual bool IsKindOf(const EventHandlerType& type) const;  // slot 2
    bool IsExactType(const EventHandlerType& type) const { return GetType() == type; }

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

    UInt32 GetActionCount(Int32 event) const;
    // Reports "m_actions[event]", "actionIndex >= 0" or
    // "actionIndex < int(m_actions[event]->size())" and answers null then.
    Action* GetAction(Int32 actionIndex, Int32 event) const;
    void ReserveActions(Int32 count, Int32 event);
    // Reports "action" without one. An event outside 0 to 11 reports
    // "event >= 0 && event < NB_EVENTS" and the action stays the caller's.
    void AddAction(Action* action, Int32 event);

private:
    ActionList* GetOrMakeEventList(Int32 event);

    ActionList* m_actions[NB_EVENTS] = {};
};

}  // namespace kelst
