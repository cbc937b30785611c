#pragma once
// The drawable objects that elements own, one class per widget kind. The core
// calls the slots declared here; what each kind draws, lays out and does with
// input is the widgets' own.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/edittextextract.h"
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/keptname.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/propertyobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/textinfo.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Element;
struct DuplicatedArea;
class Focusable;
class Slider;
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
// them, named by identifier in the package and solved after the load. The
// slider knows its scrollables too and tells them its value.
class IScrollable {
public:
    // Leaves its slider.
    virtual ~IScrollable();
    virtual Id GetScrollSliderId() const;        // slot 1
    virtual void SetScrollSliderId(Id sliderId);  // slot 2
    virtual Focusable* GetScrollSlider() const;  // slot 3
    // Slot 4: a focusable whose widget is a slider, or null; another
    // element is reported ("slider->GetWidget()->IsKindOf(WidgetType::SLIDER)")
    // and not taken. The old slider forgets this scrollable, the new one
    // learns of it.
    virtual void SetScrollSlider(Focusable* slider);
    // Slot 5: the slider's new rounded value; nothing by default.
    virtual void OnScrollValue(Int32 value);
    // Slot 6: the slider's range back to 0 to 1000.
    virtual void ResetScrollRange();

    // The slider going away: forgotten without telling it.
    void ForgetScrollSlider() { m_slider = nullptr; }

protected:
    // The slider widget of the linked element, or null.
    Slider* GetSliderWidget() const;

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
    // A new own text: what was measured of the old one is forgotten.
    void SetText(const WideString& text);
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

    // A scroll bar's value is read when drawing. Without a scroll bar the
    // text scrolls back to its start.
    void SetScrollSlider(Focusable* slider) override;

    // The text drawn: the label the display stack holds for the current
    // level, else the string resource's, else the own.
    const WideString& GetSourceText() const;
    // The first-line cache that goes with that text (null: none).
    FirstLineCache* GetFirstLineCache() const;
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
    // The family's name while its package is away; null otherwise.
    KeptNamePtr m_keptFontFamily;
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

struct ListBoxProperties : PropertyObject {
    enum : UInt8 {
        LIST_WRAP = 1,
        // The slider's value is the current item (else the first visible).
        LIST_SLIDER_SELECTS = 2
    };

    // Item buttons shown at most.
    UInt8 m_visibleRows = 0;
    UInt8 m_listFlags = 0;
    // Between two item buttons along the item axis.
    Int8 m_spacing = 0;
    UInt32 m_headerTime = 0;
    UInt32 m_footerTime = 0;
    bool m_headerPlaying = true;
    bool m_footerPlaying = true;
};

// A column's text of one item.
struct ListCell {
    WideString m_text;
    Int32 m_owner[3] = {-1, -1, -1};
    Material* m_material = nullptr;
};

struct ListItem {
    KELST_LIBRARY_ALLOCATED
public:
    ~ListItem();

    WideString m_label;
    Int32 m_owner[3] = {-1, -1, -1};
    UInt32 m_userValue = 0;  // stored for the host, which reads it through GetItem
    Vector<ListCell> m_cells;
    UInt32 m_time = 0;
    bool m_playing = true;
    bool m_disabled = false;
    // The item's own copy of the item area, when the list gives each one.
    AreaLink* m_link = nullptr;
    // The copies made inside that copy (for its own duplicate links): they
    // go with it.
    Vector<DuplicatedArea> m_innerCopies;
    UInt32 m_segmentEnd = 0;
};

// A scrolling list of items the host builds at run time, one item area per
// visible row, with a header and a footer acting as previous and next.
class ListBox : public Widget, public IScrollable {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    enum Link { ITEM_LINK = 0, HEADER_LINK = 1, FOOTER_LINK = 2, NB_LINKS = 3 };
    // Parts besides the item indices.
    enum : Int16 { PART_NONE = -1, PART_HEADER = -2, PART_FOOTER = -3 };
    enum : UInt8 {
        BEHAVIOUR_INPUT = 1,
        // The current item shows SELECTED, while the list is selected or
        // always.
        BEHAVIOUR_SHOW_SELECTED = 2,
        BEHAVIOUR_SELECTED_ALWAYS = 4,
        BEHAVIOUR_CENTRED = 8,
        BEHAVIOUR_FOCUSED = 16,
        BEHAVIOUR_REFRESH_ENDS = 32,
        BEHAVIOUR_RIGHTWARD = 64,
        // Rows are selected whole: no current column.
        BEHAVIOUR_WHOLE_ROWS = 128
    };
    // The actions of the host's key mapper.
    enum Action : Int32 {
        ACTION_UP = 0,
        ACTION_DOWN = 1,
        ACTION_LEFT = 2,
        ACTION_RIGHT = 3,
        ACTION_HOME = 4,
        ACTION_END = 5,
        ACTION_VALIDATE = 6,
        ACTION_CANCEL = 7
    };
    static constexpr Int32 MAX_ITEMS = 0x7FFF;
    static constexpr Int32 MAX_COLUMNS = 0x7F;

    // Frees the items and their own copies.
    ~ListBox() override;

    // The widget's copy, spacing, list flags, rows, the rightward bit,
    // layout axis and string id.
    void CopyFrom(const EngineObject* from) override;
    void Draw() override;
    // The header, items and footer less the state's position.
    void GetRect(Rect* rect) const override;
    void Update(UInt32 time, UInt32 elapsed) override;
    bool OnKeyDown(Element* pElement, const KeyEvent* key) override;
    bool OnKeyUp(Element* pElement, const KeyEvent* key) override;
    bool OnMouseDown(Element* pElement, const MouseEvent* mouse) override;
    bool OnMouseUp(Element* pElement, const MouseEvent* mouse) override;
    bool OnMouseMove(Element* pElement, const MouseEvent* mouse) override;
    bool OnMouseLeave(Element* pElement) override;
    void OnFocusableChanged(Focusable* focusable) override;
    // On the current item's button; the widget's without one.
    void GetAnchorPoint(Point* point) const override;

    // The list learns of the new slider and resets its range.
    void SetScrollSlider(Focusable* slider) override;
    void OnScrollValue(Int32 value) override;
    // 0 to count - 1 when the slider selects, else 0 to count - rows.
    void ResetScrollRange() override;

    AreaLink& GetAreaLink(Int32 i) { return m_links[i]; }
    const AreaLink& GetAreaLink(Int32 i) const { return m_links[i]; }
    ListBoxProperties& GetProperties() { return m_properties; }
    const ListBoxProperties& GetProperties() const { return m_properties; }

    // The new item's index; -1 (reported) beyond MAX_ITEMS.
    Int32 AddItem(const WideString& label, UInt32 userValue);
    void Clear();
    // The column's index, the id appended when new; -1 (reported) for an
    // invalid id or beyond MAX_COLUMNS.
    Int32 AddColumn(Id elementId);
    Int32 AddColumnByName(const char* elementName);
    // An item or column out of range is reported and nothing is stored.
    bool SetCellText(Int32 itemIndex, Int32 columnIndex, const WideString& text);
    void SetItemDisabled(Int32 itemIndex, bool disabled);
    // -1 and disabled items are refused.
    bool SetCurrentItem(Int32 index, bool force, bool recentre);
    Int32 GetCurrentItem() const { return m_currentItem; }
    Int32 GetItemCount() const { return Int32(m_items.size()); }
    Int32 GetColumnCount() const { return Int32(m_columnIds.size()); }
    const ListItem* GetItem(Int32 index) const;
    Int32 GetFirstItem() const { return m_firstItem; }
    Int32 GetDrawCount() const { return m_drawCount; }
    Int32 GetCurrentColumn() const { return m_currentColumn; }
    bool SelectPrevious();
    bool SelectNext();
    bool SelectFirst();
    bool SelectLast();

    Int32 GetPressedPart() const { return m_pressedPart; }
    Int32 GetHoveredPart() const { return m_hoveredPart; }
    void SetPressedPart(Int32 part);
    void SetHoveredPart(Int32 part);
    // An item index, PART_HEADER, PART_FOOTER or PART_NONE under the point.
    Int32 HitPart(Point point) const;

    UInt8 m_behaviour = BEHAVIOUR_INPUT | BEHAVIOUR_SHOW_SELECTED | BEHAVIOUR_REFRESH_ENDS | BEHAVIOUR_WHOLE_ROWS;
    // 0 header, items and footer downward; 1 rightward.
    UInt32 m_layoutAxis = 0;

private:
    bool HasBehaviour(UInt8 bit) const { return (m_behaviour & bit) != 0; }
    bool Duplicates() const { return (m_links[ITEM_LINK].GetFlags() & AreaLink::FLAG_DUPLICATE) != 0; }
    // The item's own copy of the item area, else the shared one.
    Area* ItemArea(Int32 index) const;
    Int32 ItemState(Int32 index) const;
    void RefreshItem(Int32 index);
    void RefreshEnd(Int32 link);
    void RefreshPart(Int32 part);
    // The first visible item for the current one; the slider follows
    // unless it selects.
    void AdjustView() const;
    void SetFirstItem(Int32 first) const;
    void Layout() const;
    // Sets the pressed or hovered part, refreshing the old and the new one.
    void ChangePart(Int32* slot, Int32 part);
    // Along the item axis.
    Int16 ItemExtent(const Rect& rect) const;
    Point ItemStep() const;
    void DrawEnd(Int32 link, const Point& origin);
    void DrawItem(Int32 index, Point at);
    // The focus move of a key the list does not take; whether it went.
    static bool MoveFocusFrom(Element* pElement, Int32 direction);
    // After a selection by key: the handlers hear of it.
    void Reselect(Element* pElement);
    // The item's own copy, its link let go of; false when it has none the
    // list is to remove. Whether its package still holds it is asked after,
    // by address (it may be gone already).
    bool TakeCopy(ListItem* item, DuplicatedArea* copy) const;
    void FreeItem(ListItem* item);
    // Every item with its copy; the list is left empty.
    void FreeItems();

    ListBoxProperties m_properties;
    AreaLink m_links[NB_LINKS];
    Vector<ListItem*> m_items;
    Vector<Id> m_columnIds;
    mutable Rect m_headerRect;
    mutable Rect m_itemsRect;
    mutable Rect m_footerRect;
    mutable Int32 m_drawCount = 0;
    mutable Int32 m_firstItem = 0;
    Int32 m_currentItem = PART_NONE;
    Int32 m_pressedPart = PART_NONE;
    Int32 m_hoveredPart = PART_NONE;
    Int8 m_currentColumn = -1;
    // A full list says so at the first add it refuses, not at every one;
    // a clear makes room and it may say so again.
    bool m_fullSaid = false;
};

struct SliderProperties : PropertyObject {
    enum : Int32 { ASCENDING = 0, DESCENDING = 1 };
    enum : Int32 { HORIZONTAL = 0, VERTICAL = 1 };

    Int32 m_direction = ASCENDING;
    // Pixels kept free at each end of the track.
    Int32 m_margin = 0;
    Int32 m_orientation = HORIZONTAL;
};

// A value within an integer range shown by four areas: a header and a
// footer button that step it, a track and a knob that moves along it. Each
// part shows its focus state through its button area.
class Slider : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    enum Link { HEADER_LINK = 0, FOOTER_LINK = 1, KNOB_LINK = 2, TRACK_LINK = 3, NB_LINKS = 4 };
    // The part numbers: a link's plus one.
    enum Part { PART_NONE = 0, PART_HEADER = 1, PART_FOOTER = 2, PART_KNOB = 3, PART_TRACK = 4 };

    // Its scrollables forget it.
    ~Slider() override;

    // The widget's copy, then margin, direction, integer flag, range, value
    // and orientation; never the links or the scrollables.
    void CopyFrom(const EngineObject* from) override;
    void Draw() override;
    // The parts' union, less the state's position.
    void GetRect(Rect* box) const override;
    void Update(UInt32 time, UInt32 elapsed) override;
    bool OnKeyDown(Element* pElement, const KeyEvent* key) override;
    bool OnKeyUp(Element* pElement, const KeyEvent* key) override;
    bool OnMouseDown(Element* pElement, const MouseEvent* mouse) override;
    bool OnMouseUp(Element* pElement, const MouseEvent* mouse) override;
    bool OnMouseMove(Element* pElement, const MouseEvent* mouse) override;
    bool OnMouseLeave(Element* pElement) override;
    void OnFocusableChanged(Focusable* focusable) override;
    // While the knob is dragged.
    bool CapturesMouse() const override;
    // The knob's centre, a quarter of its height above its bottom.
    void GetAnchorPoint(Point* point) const override;

    AreaLink& GetAreaLink(Int32 i) { return m_links[i]; }
    const AreaLink& GetAreaLink(Int32 i) const { return m_links[i]; }
    SliderProperties& GetProperties() { return m_properties; }
    const SliderProperties& GetProperties() const { return m_properties; }

    // Reports "min <= max" (and takes max as min then). An empty range
    // deactivates the slider; a value outside moves to the nearer bound.
    void SetRange(Int32 min, Int32 max);
    Int32 GetMin() const { return m_min; }
    Int32 GetMax() const { return m_max; }
    // Scrollables hear of a change of the rounded value.
    void SetValue(Float32 value);
    void SetValueInt(Int32 value) { SetValue(Float32(value)); }
    Float32 GetValue() const { return m_value; }
    // The value + 0.5, truncated.
    Int32 GetRoundedValue() const { return Round(m_value); }
    void Increment();
    void Decrement();
    bool CanIncrease() const;
    bool CanDecrease() const;
    bool IsIntegerValues() const { return (m_flags & FLAG_INTEGER) != 0; }
    void SetIntegerValues(bool integer);
    // Enabled with a range that is not empty.
    bool IsActive() const { return (m_sliderFlags & SLIDER_ACTIVE) != 0; }
    bool IsDragging() const { return (m_sliderFlags & SLIDER_DRAGGING) != 0; }

    // No duplicates; not owned.
    void Attach(IScrollable* scrollable);
    void Detach(IScrollable* scrollable);
    UInt32 GetScrollableCount() const { return m_scrollables.size(); }

    Int32 GetPressedPart() const { return m_pressedPart; }
    Int32 GetHoveredPart() const { return m_hoveredPart; }
    void SetPressedPart(Int32 part);
    void SetHoveredPart(Int32 part);
    // The part under a point in the outer coordinates; none while inactive.
    Int32 HitPart(Point point) const;
    // The value the knob's centre at the point stands for, clamped.
    void DragTo(Point point);
    // Laid out at the state's position.
    Rect GetPartRect(Int32 link) const;

private:
    enum : UInt8 { FLAG_INTEGER = 1 };
    enum : UInt8 { SLIDER_SELECTED = 1, SLIDER_ACTIVE = 2, SLIDER_DRAGGING = 4, SLIDER_REFRESH = 8 };
    // The layout's reports, each said once for the slider: it is laid out
    // every frame.
    enum : UInt8 { REPORTED_RANGE = 1, REPORTED_SLIDING = 2 };

    static Int32 Round(Float32 value) { return TruncateToInt32(value + 0.5f); }
    // The value as the bounds are compared with it.
    Float32 Compared(Float32 value) const { return IsIntegerValues() ? Float32(Round(value)) : value; }
    // Whether the header's end is the maximum's.
    bool HeaderRaises() const;
    bool IsVertical() const { return m_properties.m_orientation == SliderProperties::VERTICAL; }
    // Whether the minimum lies at the track's start (top or left).
    bool MinimumAtTrackStart() const;
    void SetSliderFlag(UInt8 flag, bool on);
    // The part's focus state on its button area.
    void RefreshPart(Int32 link);
    // The part that moves the value toward the bound, then the other.
    void RefreshEnds(bool wasBelowMax, bool wasAboveMin);
    Int32 PartState(Int32 link) const;
    void Layout() const;
    // Sets the pressed or hovered part, refreshing the old and the new one.
    void ChangePart(Int32* slot, Int32 part);
    // Raises "Activate" on the element when the rounded value moved.
    void ActivateWhenChanged(Element* pElement, Int32 before);
    // Moves the focus from the element; whether it went somewhere.
    static bool MoveFocusFrom(Element* pElement, Int32 direction);

    SliderProperties m_properties;
    UInt8 m_flags = 0;
    UInt32 m_partTimes[NB_LINKS] = {};
    AreaLink m_links[NB_LINKS];
    Vector<IScrollable*> m_scrollables;
    Int32 m_min = 0;
    Int32 m_max = 10;
    Float32 m_value = 0.0f;
    Int32 m_pressedPart = PART_NONE;
    Int32 m_hoveredPart = PART_NONE;
    mutable Rect m_partRects[NB_LINKS] = {};
    mutable UInt8 m_reported = 0;
    bool m_partPlaying[NB_LINKS] = {true, true, true, true};
    UInt8 m_sliderFlags = SLIDER_ACTIVE | SLIDER_REFRESH;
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
    // A material set here replaces whatever a departed package's was.
    void SetMaterial(Material* material)
    {
        m_properties.m_material = material;
        m_keptMaterial.reset();
    }
    // The name of the material while its package is away; null otherwise.
    KeptNamePtr& GetKeptMaterial() { return m_keptMaterial; }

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
    KeptNamePtr m_keptMaterial;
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

// A single line of text edited in place: a field area (a button area
// whose text element shows the visible part) and a caret area drawn at the
// insertion point. Editing starts with the selection and ends with
// validation, cancellation or the selection's loss.
class EditBox : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    enum Link { FIELD_LINK = 0, CURSOR_LINK = 1, NB_LINKS = 2 };
    // The actions of the host's key mapper.
    enum Action : Int32 {
        ACTION_CHARACTER = 0,
        ACTION_VALIDATE = 1,
        ACTION_CANCEL = 2,
        ACTION_LEFT = 3,
        ACTION_RIGHT = 4,
        ACTION_UP = 5,
        ACTION_DOWN = 6,
        ACTION_HOME = 7,
        ACTION_END = 8,
        ACTION_BACKSPACE = 9,
        ACTION_DELETE = 10,
        NB_ACTIONS = 11
    };
    // Texts reach at most one character less.
    static constexpr UInt32 MAX_TEXT = 0xFFFF;

    EditBox();

    // The widget's copy, the maximum length and the mask (not the text).
    void CopyFrom(const EngineObject* from) override;
    // The field with the visible part as its text's label, then the caret.
    // A field text without a font is reported: nothing is drawn and editing
    // stops.
    void Draw() override;
    // The field area's rectangle; empty without one.
    void GetRect(Rect* rect) const override;
    void Update(UInt32 time, UInt32 elapsed) override;
    // Key up, mouse up and moves only raise their events (the base's).
    bool OnKeyDown(Element* pElement, const KeyEvent* key) override;
    // Places the insertion point under the pointer.
    bool OnMouseDown(Element* pElement, const MouseEvent* mouse) override;
    bool OnMouseEnter(Element* pElement) override;
    bool OnMouseLeave(Element* pElement) override;
    // Shows the focus state on the field and the caret while selected;
    // the selection begins editing and its loss validates.
    void OnFocusableChanged(Focusable* focusable) override;

    AreaLink& GetAreaLink(Int32 i) { return m_links[i]; }
    const AreaLink& GetAreaLink(Int32 i) const { return m_links[i]; }

    // Cut to the maximum length; a text of MAX_TEXT characters or more is
    // reported ("str.size() < KELST_MAX_UINT16") and refused.
    void SetText(const WideString& text);
    const WideString& GetText() const { return m_text; }
    // 0: the text shows itself.
    void SetMaskCharacter(char16_t mask);
    char16_t GetMaskCharacter() const { return m_maskCharacter; }
    // What the field shows: the text or its mask.
    const WideString& GetDisplayedText() const { return m_maskCharacter ? m_maskedText : m_text; }
    void BeginEdit();
    bool IsEditing() const { return m_isEditing; }
    const EditTextExtract& GetExtract() const { return m_extract; }
    // The font going away: nothing is measured until the next refresh.
    void ForgetExtractFont() { m_extract.ForgetFont(); }

    // 0: no limit.
    UInt16 m_maxLength = 0;

private:
    // The field area's first text element's widget, or null.
    Text* FindFieldText() const;
    // The extract measured with the field text; false (reported) when the
    // text has no font.
    bool RefreshExtract(const Text* text);
    void PlaceInsertPoint(const Text* text, Point point);
    void Insert(char16_t character);
    void Erase(UInt32 index);
    void DrawCaret(const Text* text);

    EditTextExtract m_extract;
    UInt32 m_ownTime = 0;
    bool m_ownPlaying = true;
    UInt32 m_segmentEnd = 0;
    AreaLink m_links[NB_LINKS];
    WideString m_text;
    WideString m_backupText;
    WideString m_maskedText;
    // The visible part, the label the field text draws.
    WideString m_visibleText;
    char16_t m_maskCharacter = 0;
    bool m_isEditing = false;
    // The field text's missing font was said: each draw asks again, and it
    // is said once until a font is found.
    bool m_fontReported = false;
};

#define KELST_WIDGET(Class, Base)          \
    class Class : public Base {            \
        KELST_DECLARE_ACCEPT               \
        KELST_DECLARE_TYPE(WidgetType)     \
        KELST_POOLED                       \
    };

KELST_WIDGET(Placeholder, Widget)

// A text given to one element of the linked area, with its first-line
// cache and the owner the display stack hands on.
struct LabelOverride {
    Id m_elementId;
    WideString m_text;
    FirstLineCache m_cache;
    Int32 m_owner[3] = {-1, -1, -1};
};

// A text owned elsewhere, given to one element of the linked area.
struct LabelReference {
    Id m_elementId;
    const WideString* m_text = nullptr;
    Element* m_owner = nullptr;
};

struct MaterialOverride {
    Id m_elementId;
    Material* m_material = nullptr;
};

// A label shared by every element that has no own.
struct SharedLabel {
    WideString m_text;
    FirstLineCache m_cache;
};

// Shows another area through its link, placed by its own scale state and
// timed by the link's strategy; its labels and materials stand in for the
// linked area's elements' own while it draws them.
class AreaInstance : public Widget {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    ~AreaInstance() override;

    // The state, label, default material and start offset.
    void CopyFrom(const EngineObject* from) override;
    void Draw() override;
    // {0, width, 0, height} of the fixed rectangle, else the union of the
    // visible elements' quads with their labels; untouched without an area.
    void GetRect(Rect* rect) const override;
    void SetPlaying(bool playing, bool propagate) override;
    void Update(UInt32 time, UInt32 elapsed) override;
    // Nothing before the start offset.
    void SetTime(UInt32 time, bool force) override;

    AreaLink& GetAreaLink() { return m_areaLink; }
    const AreaLink& GetAreaLink() const { return m_areaLink; }
    UInt32 GetStartOffset() const { return m_startOffset; }

    // The instance's own label becomes the text, owned by no element and
    // shared with no one, so every element of the linked area without an
    // override or reference of its own shows it.
    void SetOwnLabel(const WideString& text);
    void AddLabelOverride(Id elementId, const WideString& text);
    void AddLabelReference(Id elementId, const WideString* text, Element* owner);
    void SetSharedLabel(SharedLabel* label) { m_sharedLabel = label; }
    void AddMaterialOverride(Id elementId, Material* material);

    // Pushes a label and a material level for the element and fills them;
    // what was pushed is popped by PopElementLabel.
    struct PushedLevels {
        bool m_label = false;
        bool m_material = false;
    };
    PushedLevels PushElementLabel(const Element* element) const;
    static void PopElementLabel(PushedLevels pushed);

    WideString m_label;
    mutable FirstLineCache m_labelCache;
    // The default material; null for none.
    Material* m_material = nullptr;
    // Its name while its package is away; null otherwise.
    KeptNamePtr m_keptMaterial;
    // The outer time at which the instance's time 0 lies.
    UInt32 m_startOffset = 0;

protected:
    // The linked area with its strategy; null when either is missing.
    TimingStrategy* CheckedStrategy() const;

private:
    // The element's label: reference, override, shared label, own label.
    DisplayLabel FindLabel(Id elementId) const;

    AreaLink m_areaLink;
    Int32 m_ownLabelOwner[3] = {-1, -1, -1};
    mutable Vector<LabelOverride> m_labelOverrides;
    Vector<LabelReference> m_labelReferences;
    SharedLabel* m_sharedLabel = nullptr;
    Vector<MaterialOverride> m_materialOverrides;
};

// Keeps a clock of its own, so that one area shown by several instances is
// drawn at each instance's time.
class AutonomousAreaInstance : public AreaInstance {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    void Draw() override;
    void GetSize(Rect* size) const override;
    void GetQuad(Quad* quad) const override;
    // Only an event-triggered link follows the outer area's playing.
    void SetPlaying(bool playing, bool propagate) override;
    void Update(UInt32 time, UInt32 elapsed) override;

    UInt32 m_ownTime = 0;
    bool m_ownPlaying = true;

protected:
    // The linked area brought to the own time first.
    void ShowOwnTime() const;
};

// Shows its element's focus state as a segment of a button area and takes
// focus keys and presses as a button.
class ButtonInstance : public AutonomousAreaInstance {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    // Stops the segment once the own time reaches the next one.
    void Update(UInt32 time, UInt32 elapsed) override;
    void SetTime(UInt32 time, bool force) override;
    bool OnKeyDown(Element* pElement, const KeyEvent* key) override;
    bool OnKeyUp(Element* pElement, const KeyEvent* key) override;
    bool OnMouseDown(Element* pElement, const MouseEvent* mouse) override;
    bool OnMouseUp(Element* pElement, const MouseEvent* mouse) override;
    bool OnMouseEnter(Element* pElement) override;
    bool OnMouseLeave(Element* pElement) override;
    void OnFocusableChanged(Focusable* focusable) override;

    // Off: the events are raised and nothing else happens.
    bool m_buttonBehaviour = true;
    // 0: to be computed.
    UInt32 m_segmentEnd = 0;
};

KELST_WIDGET(CheckBoxInstance, ButtonInstance)
KELST_WIDGET(RadioButtonInstance, CheckBoxInstance)

// Embeds a whole page as a focusable sub-page; four of its elements take
// the selection when it comes in from above, below, the left or the right.
class PageInstance : public AutonomousAreaInstance {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(WidgetType)
    KELST_POOLED
public:
    static constexpr Int32 NB_ELEMENT_REFS = 4;

    // The link gets a private copy of the page, its focusables marked.
    PageInstance();
    // The instance's copy and the entries.
    void CopyFrom(const EngineObject* from) override;
    // The focus keys move from the page focusable to its neighbours.
    bool OnKeyDown(Element* pElement, const KeyEvent* key) override;

    Id m_elementIds[NB_ELEMENT_REFS];
    Element* m_elements[NB_ELEMENT_REFS] = {};
};

#undef KELST_WIDGET

}  // namespace kelst
