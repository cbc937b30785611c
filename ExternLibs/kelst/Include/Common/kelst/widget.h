#pragma once
// The drawable objects that elements own, one class per widget kind. The core
// calls the slots declared here; what each kind draws, lays out and does with
// input is the widgets' own.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Element;
class Focusable;
class State;
// The input records the host hands in (input.h).
struct KeyEvent;
struct MouseEvent;

// What an element hands its widget to blend two keyframe states: the
// position between them (0 at `from`), the curve towards `to`.
struct InterpolationInfo {
    Float32 m_position;
    UInt32 m_curve;
    const State* m_from;
    const State* m_to;
};

class Widget : public EngineObject {
public:
    ~Widget() override;  // deletes the current state

    // The current state, which the widget owns; a new one replaces (and
    // deletes) the old.
    State* GetCurrentState() const { return m_state; }
    void SetCurrentState(State* state);

    virtual void Draw();                                         // slot 4
    virtual const WidgetType& GetType() const = 0;              // slot 5
    virtual bool IsKindOf(const WidgetType& type) const;        // slot 6
    bool IsExactType(const WidgetType& type) const { return GetType() == type; }
    // Slot 8: the corners after the state's transform; none before the
    // widget kinds give themselves geometry.
    virtual void GetQuad(Quad* quad) const;
    // Slot 9: whether the packed point (x low half, y high half) lies in the
    // quad; a widget without geometry holds no point.
    virtual bool HitTest(const UInt32* point) const;
    virtual void SetPlaying(bool playing, bool propagate);      // slot 11
    virtual void Update(UInt32 time, UInt32 elapsed);           // slot 12
    virtual void SetTime(UInt32 time, bool force);              // slot 13
    virtual void Interpolate(const InterpolationInfo* info);    // slot 14
    // Slots 15 to 22 report "pElement" without an element; the base handles
    // no input.
    virtual bool OnKeyDown(Element* pElement, const KeyEvent* key);       // slot 15
    virtual bool OnKeyUp(Element* pElement, const KeyEvent* key);         // slot 16
    virtual bool OnMouseDown(Element* pElement, const MouseEvent* mouse);  // slot 17
    virtual bool OnMouseUp(Element* pElement, const MouseEvent* mouse);    // slot 18
    virtual bool OnMouseDblClick(Element* pElement, UInt32 value);        // slot 19
    virtual bool OnMouseMove(Element* pElement, const MouseEvent* mouse);  // slot 20
    virtual bool OnMouseEnter(Element* pElement);                         // slot 21
    virtual bool OnMouseLeave(Element* pElement);                         // slot 22
    virtual void OnFocusableChanged(Focusable* focusable);                // slot 23
    virtual bool CapturesMouse() const;                                   // slot 24

protected:
    Widget() = default;

private:
    State* m_state = nullptr;
};

// Second base of the scrollable widgets: the slider element that scrolls
// them, named by identifier in the package and solved after the load.
class IScrollable {
public:
    virtual ~IScrollable();
    virtual Id GetScrollSliderId() const;        // slot 1
    virtual void SetScrollSliderId(Id sliderId);  // slot 2
    virtual Focusable* GetScrollSlider() const;  // slot 3
    // Slot 4: a focusable whose widget is a slider, or null; another
    // element is reported ("slider->GetWidget()->IsKindOf(WidgetType::SLIDER)")
    // and not taken.
    virtual void SetScrollSlider(Focusable* slider);

private:
    Id m_sliderId;
    Focusable* m_slider = nullptr;
};

class TextBase : public Widget, public IScrollable {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
};

class Text : public TextBase {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
};

class RichText : public TextBase {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
};

class ListBox : public Widget, public IScrollable {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
};

class Slider : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    bool CapturesMouse() const override;
};

#define KELST_WIDGET(Class, Base)          \
    class Class : public Base {            \
        KELST_DECLARE_ACCEPT               \
        KELST_DECLARE_TYPE(WidgetType)     \
        KELST_POOLED                       \
    };

KELST_WIDGET(Image, Widget)
KELST_WIDGET(RectShape, Widget)
KELST_WIDGET(EditBox, Widget)
KELST_WIDGET(Placeholder, Widget)
// Shows another area through its link.
class AreaInstance : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    AreaLink& GetAreaLink() { return m_areaLink; }
    const AreaLink& GetAreaLink() const { return m_areaLink; }

private:
    AreaLink m_areaLink;
};

KELST_WIDGET(AutonomousAreaInstance, AreaInstance)
KELST_WIDGET(ButtonInstance, AutonomousAreaInstance)
KELST_WIDGET(PageInstance, AutonomousAreaInstance)
KELST_WIDGET(CheckBoxInstance, ButtonInstance)
KELST_WIDGET(RadioButtonInstance, CheckBoxInstance)

#undef KELST_WIDGET

}  // namespace kelst
