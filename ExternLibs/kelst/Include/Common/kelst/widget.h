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
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/textinfo.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Element;
class Focusable;
class FontFamily;
class Material;
class StringResource;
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

// A string laid out in a rectangle by its text commands: wrapped or cut
// with "..." on a copy (the own text never changes), aligned, clipped and
// scrolled by a linked slider.
class TextBase : public Widget, public IScrollable {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
public:
    enum : UInt8 {
        FLAG_WORD_WRAP = 1,
        FLAG_CLIP = 2,
        FLAG_ELLIPSIS = 4,
        // The widget's size is its text's extent, aligned about its origin.
        FLAG_QUAD_BY_ALIGNMENT = 8,
        // Results of the last drawing.
        FLAG_LAST_LINE_REACHED = 16,
        FLAG_TEXT_OVERFLOWS = 32
    };

    void Draw() override;
    // In origin mode the text's extent, else the widget's.
    void GetSize(Rect* size) const override;
    // The widget's copy, then the text, alignment, options, string id and
    // scroll bar.
    void CopyFrom(const EngineObject* from) override;

    // The string server's text for the reference replaces the own text,
    // which is cleared; a reference that names nothing keeps the own text.
    virtual void SetStringFromServer(Id tableId, Id stringId);
    // Keeps the left and top; right and bottom from the laid out text.
    virtual void GetTextExtent(Rect* rect) const;
    // The passes that change a copy of the text; the line count.
    UInt32 ApplyEllipsis(TextBuffer* text) const;
    UInt32 ApplyWordWrap(TextBuffer* text) const;
    // Lines into the record; the plain text may use its first-line cache.
    virtual void Measure(const UInt16* text, UInt32 length, TextInfo* info, bool useCache) const;
    virtual UInt32 GetCommandCount() const;
    // The command `index` for a text of `length` characters.
    virtual TextCommand* GetCommand(UInt32 index, UInt32 length) const;
    // Rectangle, scrolling, clipping and alignment (top with a scroll bar);
    // whether a scroll bar is linked.
    virtual bool SetupTextInfo(TextInfo* info) const;

    // The text drawn: the string resource's, else the own.
    const WideString& GetSourceText() const;
    const StringResource* GetStringResource() const { return m_stringResource; }
    Id GetStringId() const { return m_stringId; }
    void SetStringId(Id id) { m_stringId = id; }

    WideString m_text;
    // 0 left, 1 centre, 2 right, 3 justify.
    UInt8 m_horizontalAlignment = 0;
    // 0 top, 1 centre, 2 bottom.
    UInt8 m_verticalAlignment = 0;
    UInt8 m_textFlags = 0;

protected:
    // The state as a text state; null (reported) for another.
    const TextBaseState* CheckedTextState() const;

    mutable FirstLineCache m_firstLine;

private:
    // Word wrap or ellipsis over the text in a record of its own; the line
    // count.
    UInt32 RunPass(TextBuffer* text, bool wrap) const;

    StringResource* m_stringResource = nullptr;
    Id m_stringId;
};

// One style for the whole string, taken from its TextState.
class Text : public TextBase {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    // The layout values cached from the font family; -1 when it is unknown.
    static constexpr Int32 NB_FONT_VALUES = 3;

    // Nothing without a font.
    void Draw() override;
    void GetTextExtent(Rect* rect) const override;
    void CopyFrom(const EngineObject* from) override;
    void Measure(const UInt16* text, UInt32 length, TextInfo* info, bool useCache) const override;
    UInt32 GetCommandCount() const override { return 1; }
    // Its own string command, covering the whole text.
    TextCommand* GetCommand(UInt32 index, UInt32 length) const override;
    bool SetupTextInfo(TextInfo* info) const override;
    // From the state's font height and tracking, for the edit box's cursor.
    Float32 GetScale() const;
    Float32 GetTrackingPx() const;
    // Where a line of `length` characters starts under the widget's
    // horizontal alignment; 0 without a font.
    Int32 GetTextAlignOffset(const UInt16* text, UInt32 length) const;

    FontFamily* m_fontFamily = nullptr;
    Int16 m_fontValues[NB_FONT_VALUES] = {-1, -1, -1};
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
    TextDrawListener* m_drawListener = nullptr;

private:
    mutable TextStringTextCommand m_command;
};

// Formatted by the command list of its RichTextState.
class RichText : public TextBase {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    void Measure(const UInt16* text, UInt32 length, TextInfo* info, bool useCache) const override;
    UInt32 GetCommandCount() const override;
    TextCommand* GetCommand(UInt32 index, UInt32 length) const override;
    // The inline areas' timing.
    void Update(UInt32 time, UInt32 elapsed) override;

private:
    const RichTextState* CheckedRichState() const;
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
    // The bounds; a value outside them moves to the nearer one.
    void SetRange(Int32 min, Int32 max);
    Float32 GetValue() const { return m_value; }

    Int32 m_min = 0;
    Int32 m_max = 0;
    Float32 m_value = 0.0f;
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
