#pragma once
// The drawable objects that elements own, one class per widget kind. The core
// calls the slots declared here; what each kind draws, lays out and does with
// input is the widgets' own.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Element;
class Focusable;
class FontFamily;
class Material;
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

// The values below are what a package gives each widget kind; how the kind
// draws and behaves with them is its own.
class TextBase : public Widget, public IScrollable {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
public:
    enum : UInt8 { FLAG_0 = 1, FLAG_1 = 2, FLAG_2 = 4, FLAG_QUAD_BY_ALIGNMENT = 8 };

    WideString m_text;
    // 0 left, 1 centre, 2 right, 3 justify.
    UInt8 m_horizontalAlignment = 0;
    // 0 top, 1 centre, 2 bottom.
    UInt8 m_verticalAlignment = 0;
    UInt8 m_textFlags = 0;
};

class Text : public TextBase {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    // The layout values cached from the font family; -1 when it is unknown.
    static constexpr Int32 NB_FONT_VALUES = 3;

    FontFamily* m_fontFamily = nullptr;
    Int16 m_fontValues[NB_FONT_VALUES] = {-1, -1, -1};
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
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
public:
    enum Link { ITEM_LINK = 0, HEADER_LINK = 1, FOOTER_LINK = 2, NB_LINKS = 3 };

    AreaLink& GetAreaLink(Int32 i) { return m_links[i]; }
    const AreaLink& GetAreaLink(Int32 i) const { return m_links[i]; }

    Int8 m_listValue = 0;
    bool m_listFlags[4] = {};
    UInt8 m_listByte = 0;
    Int32 m_listInteger = 0;

private:
    AreaLink m_links[NB_LINKS];
};

class Slider : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    enum Link { HEADER_LINK = 0, FOOTER_LINK = 1, KNOB_LINK = 2, TRACK_LINK = 3, NB_LINKS = 4 };

    bool CapturesMouse() const override;
    AreaLink& GetAreaLink(Int32 i) { return m_links[i]; }
    const AreaLink& GetAreaLink(Int32 i) const { return m_links[i]; }

    Int32 m_min = 0;
    Int32 m_max = 0;
    Int32 m_valueC = 0;
    Int32 m_valueD = 0;
    Int32 m_valueE = 0;
    // The value is rounded to whole numbers.
    bool m_wholeNumbers = false;

private:
    AreaLink m_links[NB_LINKS];
};

class Image : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    Material* m_material = nullptr;
    UInt8 m_effect = 0;
    // 0 wrap, 1 mirror, 2 clamp, 3 border.
    UInt8 m_addressingU = 0;
    UInt8 m_addressingV = 0;
};

class RectShape : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    UInt8 m_shapeFlags = 0;
    UInt8 m_shapeValue = 0;
};

class EditBox : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    enum Link { FIELD_LINK = 0, CURSOR_LINK = 1, NB_LINKS = 2 };

    AreaLink& GetAreaLink(Int32 i) { return m_links[i]; }
    const AreaLink& GetAreaLink(Int32 i) const { return m_links[i]; }

    // 0: no limit.
    UInt16 m_maxLength = 0;
    bool m_hasMaskCharacter = false;
    // Shown in place of every typed character when there is one.
    char16_t m_maskCharacter = 0;

private:
    AreaLink m_links[NB_LINKS];
};

#define KELST_WIDGET(Class, Base)          \
    class Class : public Base {            \
        KELST_DECLARE_ACCEPT               \
        KELST_DECLARE_TYPE(WidgetType)     \
        KELST_POOLED                       \
    };

KELST_WIDGET(Placeholder, Widget)
// Shows another area through its link.
class AreaInstance : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    AreaLink& GetAreaLink() { return m_areaLink; }
    const AreaLink& GetAreaLink() const { return m_areaLink; }

    WideString m_label;
    Material* m_material = nullptr;
    UInt32 m_instanceValue = 0;

private:
    AreaLink m_areaLink;
};

KELST_WIDGET(AutonomousAreaInstance, AreaInstance)
KELST_WIDGET(ButtonInstance, AutonomousAreaInstance)
KELST_WIDGET(CheckBoxInstance, ButtonInstance)
KELST_WIDGET(RadioButtonInstance, CheckBoxInstance)

// Four elements of the linked page named by identifier; the pointers are
// solved once the link's page is final.
class PageInstance : public AutonomousAreaInstance {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    static constexpr Int32 NB_ELEMENT_REFS = 4;

    Id m_elementIds[NB_ELEMENT_REFS];
    Element* m_elements[NB_ELEMENT_REFS] = {};
};

#undef KELST_WIDGET

}  // namespace kelst
