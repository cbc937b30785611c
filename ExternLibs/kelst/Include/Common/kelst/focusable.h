#pragma once
// Elements that can hold a page's selection and take input: their five state
// flags, their four neighbours and their event handlers. How focus moves and
// which events they raise is the focus handling's own.
#include "ExternLibs/kelst/Include/Common/kelst/element.h"

namespace kelst {

class PageInstance;

class Focusable : public Element {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(ElementType)
    KELST_POOLED
public:
    enum Direction { UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3, NB_DIRECTIONS = 4 };

    Focusable();  // enabled only
    ~Focusable() override;

    // The element's copy, then the five flags through their setters, the
    // neighbour identifiers and pointers; a null one reports
    // "focusable != 0".
    void CopyFrom(const EngineObject* from) override;

    virtual bool IsDefault() const;               // slot 6
    virtual void SetDefault(bool isDefault);      // slot 7
    virtual bool IsEnabled() const;               // slot 8
    virtual void SetEnabled(bool enabled);        // slot 9
    virtual bool IsPressed() const;               // slot 10
    virtual void SetPressed(bool pressed);        // slot 11
    virtual bool IsSelected() const;              // slot 12
    virtual void SetSelected(bool selected);      // slot 13
    virtual bool IsOver() const;                  // slot 14
    virtual void SetOver(bool over);              // slot 15
    // Slot 16: 2 disabled, else 1 pressed, 4 over, 3 selected, 0 enabled.
    virtual Int32 GetFocusState() const;
    // Slot 17: a disabled element answers false; otherwise it is selected.
    // The answer is whether an event handler took the focus, and handlers
    // are offered the event by the focus handling.
    virtual bool SetFocus(Int32 direction, Focusable* previous, PageInstance* instance);
    // Slot 18: false when not selected; otherwise the selection is cleared.
    virtual bool KillFocus();

    Id GetNeighbourId(Int32 direction) const;
    void SetNeighbourId(Int32 direction, Id id);
    Focusable* GetNeighbour(Int32 direction) const;
    void SetNeighbour(Int32 direction, Focusable* neighbour);

    // Reports "handler.GetPtr()" without one.
    void AddEventHandler(const RefPtr<EventHandler>& handler);
    // Reports "i >= 0" or "i < int(m_handlers.size())" and answers null then.
    RefPtr<EventHandler> GetEventHandler(Int32 i) const;
    UInt32 GetEventHandlerCount() const { return m_handlers.size(); }
    void ClearEventHandlers() { m_handlers.clear(); }

private:
    enum : UInt8 { FLAG_DEFAULT = 1, FLAG_ENABLED = 2, FLAG_PRESSED = 4, FLAG_SELECTED = 8, FLAG_OVER = 16 };

    bool HasFlag(UInt8 flag) const { return (m_focusFlags & flag) != 0; }
    // Writes the flag and tells the widget.
    void ChangeFlag(UInt8 flag, bool on);
    // The same, only on an enabled element whose flag differs.
    void ChangeFlagWhenEnabled(UInt8 flag, bool on);
    static bool IsDirection(Int32 direction) { return direction >= 0 && direction < NB_DIRECTIONS; }

    Id m_neighbourIds[NB_DIRECTIONS];
    Vector<RefPtr<EventHandler>> m_handlers;
    Focusable* m_neighbours[NB_DIRECTIONS] = {};
    UInt8 m_focusFlags = FLAG_ENABLED;
};

#define KELST_FOCUSABLE(Class, Base)     \
    class Class : public Base {          \
        KELST_DECLARE_ACCEPT             \
        KELST_DECLARE_TYPE(ElementType)  \
        KELST_POOLED                     \
    };

KELST_FOCUSABLE(PageFocusable, Focusable)
KELST_FOCUSABLE(Checkable, Focusable)
KELST_FOCUSABLE(Radioable, Checkable)

#undef KELST_FOCUSABLE

}  // namespace kelst
