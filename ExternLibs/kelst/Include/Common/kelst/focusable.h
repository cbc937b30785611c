#pragma once
// Elements that can hold a page's selection and take input: their five state
// flags, their four neighbours, their event handlers and the moves of the
// selection between neighbours; check boxes, radio groups and sub-pages
// shown as one focusable element.
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"

namespace kelst {

class Page;
class PageInstance;

class Focusable : public Element {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(ElementType)
    KELST_POOLED
public:
    enum Direction { UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3, NB_DIRECTIONS = 4 };
    // Directions 0 to 3, or this one: chosen by the mouse or the page.
    static constexpr Int32 DIRECTION_NONE = 4;
    static constexpr Int32 NB_STATES = 5;
    static bool IsDirection(Int32 direction) { return direction >= 0 && direction < NB_DIRECTIONS; }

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
    // Slot 17: a disabled element answers false; otherwise it is selected
    // and "SetFocus" raised, whose answer it gives.
    virtual bool SetFocus(Int32 direction, Focusable* previous, PageInstance* instance);
    // Slot 18: false when not selected; otherwise the selection is cleared
    // and "KillFocus" raised.
    virtual bool KillFocus();
    // Slots 19, 20: raise "Activate" or "Escape" on an enabled element;
    // false when disabled.
    virtual bool Activate();
    virtual bool Escape();

    // Offers the event to the handlers, last added first, skipping the
    // disabled ones; whether one handled it.
    bool Raise(const ElementEvent& event);
    bool Raise(EventId event) { return Raise(ElementEvent{event, this}); }

    // Hands the selection to the neighbour in `direction`, passing over
    // disabled ones; answers it, or null when the walk finds no enabled
    // element or comes back here.
    Focusable* MoveFocus(Int32 direction, PageInstance* instance);
    // The first enabled element from `start` on along the direction,
    // passing over disabled ones; null when the walk ends, reaches `stop`
    // or comes round again.
    static Focusable* FindEnabled(Focusable* start, Int32 direction, const Focusable* stop);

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

protected:
    enum : UInt8 { FLAG_DEFAULT = 1, FLAG_ENABLED = 2, FLAG_PRESSED = 4, FLAG_SELECTED = 8, FLAG_OVER = 16 };

    // The element's own flag, whatever the class answers for it.
    bool HasFlag(UInt8 flag) const { return (m_focusFlags & flag) != 0; }
    // Writes the flag and tells the widget.
    void ChangeFlag(UInt8 flag, bool on);
    void NotifyWidget();

private:
    // Writes the flag of an enabled element whose flag, as the class
    // answers it, differs.
    void ChangeFlagWhenEnabled(UInt8 flag, bool current, bool on);

    Id m_neighbourIds[NB_DIRECTIONS];
    Vector<RefPtr<EventHandler>> m_handlers;
    Focusable* m_neighbours[NB_DIRECTIONS] = {};
    UInt8 m_focusFlags = FLAG_ENABLED;
};

// A whole sub-page shown by the element's page instance. Each flag is its
// own AND some focusable element of the sub-page having it.
class PageFocusable : public Focusable {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(ElementType)
    KELST_POOLED
public:
    bool IsDefault() const override;
    bool IsEnabled() const override;
    bool IsPressed() const override;
    bool IsSelected() const override;
    bool IsOver() const override;
    // Selects the element itself, then one element of the sub-page: its
    // selection when the mouse or the page chose (direction 4), nothing
    // when a handler takes the entry, else the instance's entry element for
    // the direction (disabled ones passed over), else the default.
    bool SetFocus(Int32 direction, Focusable* previous, PageInstance* instance) override;
    // Unselects itself and every focusable element of the sub-page.
    bool KillFocus() override;
    // Slot 21: the enabled handlers' sub-page entry, first added first.
    virtual bool HandlersTakeFocus(PageInstance* instance, Focusable* previous);

    // The page the element's page instance shows, or null (reported).
    Page* GetSubPage() const;

private:
    bool AnyInSubPage(bool (Focusable::*query)() const) const;
};

class Checkable : public Focusable {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(ElementType)
    KELST_POOLED
public:
    static constexpr Int32 NB_STATES = 10;

    // Checked: 7 disabled, else 6 pressed, 9 over, 8 selected, 5.
    Int32 GetFocusState() const override;
    // Toggles the check of an enabled element, then raises "Activate".
    bool Activate() override;
    // Slot 21: the widget hears of a change.
    virtual void SetChecked(bool checked);
    bool IsChecked() const { return m_checked != 0; }

private:
    UInt8 m_checked = 0;
};

// Checked flags exclusive within the group its neighbour links join.
class Radioable : public Checkable {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(ElementType)
    KELST_POOLED
public:
    // Checks an enabled, unchecked element; nothing (and no event) else.
    bool Activate() override;
    // Checking unchecks every radio element reachable through neighbours
    // that are radio elements.
    void SetChecked(bool checked) override;
};

}  // namespace kelst
