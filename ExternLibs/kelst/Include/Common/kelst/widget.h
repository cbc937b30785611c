#pragma once
// The drawable objects that elements own, one class per widget kind. The core
// calls the slots declared here; what each kind draws, lays out and does with
// input is the widgets' own.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/propertyobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Element;
class Focusable;
class FontFamily;
class Material;
// The input records the host hands in (input.h).
struct KeyEvent;
struct MouseEvent;

// The blend mode an image's drop shadow is always drawn with.
constexpr UInt8 BLEND_ONLY_ALPHA = 22;

class Widget : public EngineObject {
public:
    ~Widget() override;  // deletes the current state

    // The current state, which the widget owns; a new one replaces (and
    // deletes) the old. Every reader reports "m_state != 0" without one and
    // then does nothing.
    State* GetCurrentState() const { return m_state; }
    void SetCurrentState(State* state);

    // Slot 3: the other widget's state into this one's; reports "from"
    // without a widget.
    void CopyFrom(const EngineObject* from) override;
    virtual void Draw();                                         // slot 4
    virtual const WidgetType& GetType() const = 0;              // slot 5
    virtual bool IsKindOf(const WidgetType& type) const;        // slot 6
    bool IsExactType(const WidgetType& type) const { return GetType() == type; }
    // Slot 7: {0, width, 0, height} of a rectangle state; a scale state's is
    // GetRect; empty otherwise.
    virtual void GetSize(Rect* size) const;
    // Slot 8: the size's corners top-left, top-right, bottom-left,
    // bottom-right through the state's transform.
    virtual void GetQuad(Quad* quad) const;
    // Slot 9: whether the packed point (x low half, y high half), moved into
    // the widget's local coordinates, lies in the size, edges included.
    virtual bool HitTest(const UInt32* point) const;
    // Slot 10: the rectangle state's rectangle; another state reports
    // "GetCurrentState()->IsKindOf(StateType::RECT_STATE)" and answers an
    // empty one.
    virtual void GetRect(Rect* rect) const;
    virtual void SetPlaying(bool playing, bool propagate);      // slot 11
    virtual void Update(UInt32 time, UInt32 elapsed);           // slot 12
    virtual void SetTime(UInt32 time, bool force);              // slot 13
    // Slot 14: blends the state.
    virtual void Interpolate(const InterpolationInfo* info);
    // Slots 15 to 22 raise events 4 to 11 on the element's handlers and
    // answer whether one handled it; without an element they report
    // "pElement" and answer false.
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
    // Slot 25: centred on the quad's bounds, a quarter of their height
    // above the bottom.
    virtual void GetAnchorPoint(Point* point) const;

protected:
    Widget() = default;
    // The state, or null after reporting "m_state != 0".
    State* CheckedState() const;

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

struct ImageProperties : PropertyObject {
    UInt8 m_blendMode = 0;  // "Normal"
    // "Wrap" 0, "Mirror" 1, "Clamp" 2, "Border" 3.
    UInt8 m_uAddressing : 4 = 0;
    UInt8 m_vAddressing : 4 = 0;
    Material* m_material = nullptr;  // not owned
};

// A textured quad, its state an ImageState.
class Image : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    // The state, then the blend mode, addressing and material.
    void CopyFrom(const EngineObject* from) override;
    // The display stack's material, else the image's own; with neither, or
    // without a texture or an image state, nothing. A shadow offset other
    // than (0, 0) draws the shadow first.
    void Draw() override;
    // The material's size with the actual-size flag, else the rectangle's.
    void GetSize(Rect* size) const override;
    // {0, width, 0, height} of the material's source rectangle; empty
    // without a material.
    void GetRect(Rect* rect) const override;
    // Keyframe states with the actual-size flag blend as the material's
    // size at their own top-left corner.
    void Interpolate(const InterpolationInfo* info) override;

    ImageProperties& GetProperties() { return m_properties; }
    const ImageProperties& GetProperties() const { return m_properties; }
    Material* GetMaterial() const { return m_properties.m_material; }
    void SetMaterial(Material* material) { m_properties.m_material = material; }

    // Where the quad's top-left corner samples the material's texture and
    // how far the quad spans it (negative when flipped): the state's scales
    // and offsets over the material's rectangle.
    struct TextureSpan {
        Float32 m_u, m_v, m_du, m_dv;
    };
    static TextureSpan GetTextureSpan(const ImageStateProperties& image, const Material& material);

protected:
    // One quad of `rect` with `material`, `blendMode` and the four vertex
    // colours, through the host renderer.
    void DrawQuad(const Rect& rect, Material* material, UInt8 blendMode, const UInt32 colors[4]) const;

private:
    const ImageState* GetImageState() const;

    ImageProperties m_properties;
};

struct RectShapeProperties : PropertyObject {
    enum : UInt8 { FLAG_BORDER = 1, FLAG_FILL = 2 };

    UInt8 m_blendMode = 0;
    UInt8 m_flags = FLAG_BORDER;
};

// A rectangle filled with the state's colour and framed by four border
// strips; its state a RectShapeState.
class RectShape : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    void CopyFrom(const EngineObject* from) override;
    void Draw() override;

    RectShapeProperties& GetProperties() { return m_properties; }
    const RectShapeProperties& GetProperties() const { return m_properties; }

private:
    RectShapeProperties m_properties;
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
