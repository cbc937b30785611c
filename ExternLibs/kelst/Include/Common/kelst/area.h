#pragma once
// Areas: a timeline that owns a list of elements, updates and draws them.
// Pages, buttons, check boxes and cursors are kinds of areas.
#include "ExternLibs/kelst/Include/Common/kelst/displayconfiguration.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/namedobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/propertyobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class AreaProperties : public PropertyObject {
public:
    // Milliseconds per frame.
    UInt16 m_frameDuration = 100;
    // Four zeros: no fixed rectangle.
    Rect m_fixedRect = {0, 100, 0, 100};
    // Of the owning package; null until the package adds the area.
    const DisplayConfiguration* m_config = nullptr;
};

class Area : public NamedObject {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
public:
    // How deep areas shown through other areas' links (instances, list
    // items, slider and edit-box parts, areas inside texts) are walked, the
    // outermost area counting as the first level. Each level below it takes
    // a mask, a label and a colour level of the display stack, which holds
    // DisplayStack::MAX_STACK (10), and the deepest widget one more colour
    // level of its own: at 8 every level still draws whole. An area past the
    // last level is not drawn, and its elements are not updated, timed or
    // measured (its own clock still runs). A load cuts every link that
    // closes a loop, the area commands of rich texts included, so only
    // links set after it meet this bound.
    static constexpr Int32 MAX_NESTING = 8;
    // The fastest frame rate a frame duration in milliseconds holds; a load
    // clamps a faster one to it (reported).
    static constexpr Int32 MAX_FRAME_RATE = 1000;

    Area();
    // Deletes every element.
    ~Area() override;

    // Identifier, visible bit, playing state (widgets told when it changes),
    // frame duration, time (no actions run) and fixed rectangle; never the
    // elements. A null area reports "from != 0".
    void CopyFrom(const EngineObject* from) override;  // slot 3
    // Tells every element's widget when the playing bit changes.
    virtual void SetPlaying(bool playing, bool propagate = false);  // slot 4
    // Advances the time while playing; the elements are updated either way.
    virtual void Update(UInt32 elapsed);                             // slot 5
    // Every element in document order while the area is visible.
    virtual void Draw();                                             // slot 6
    // Takes the element out keeping the others' order and answers it (not
    // deleted), or null when it is not there. Reports "element" for null.
    virtual Element* RemoveElement(Element* element);                // slot 7
    virtual const AreaType& GetType() const;                         // slot 8
    virtual bool IsKindOf(const AreaType& type) const;               // slot 9
    bool IsExactType(const AreaType& type) const { return GetType() == type; }

    // The area owns it from now on. Reports "element", an invalid identifier
    // or one already present ("!FindElement(element->GetId())") and adds it
    // all the same. False when the list cannot grow: the element stays the
    // caller's then.
    bool AddElement(Element* element);
    // The same without looking for the identifier among those present: for
    // a caller that checks a whole area at once (ReportDuplicateElementIds).
    bool AppendElement(Element* element);
    // The first with the identifier; reports "elementId.IsValid()".
    Element* FindElement(Id elementId) const;
    // -1 when it is not there.
    Int32 GetElementIndex(const Element* element) const;
    void ReserveElements(Int32 n);
    UInt32 GetElementCount() const { return m_elements.size(); }
    Element* GetElement(UInt32 i) const { return i < m_elements.size() ? m_elements[i] : nullptr; }

    bool IsVisible() const { return (m_flags & FLAG_VISIBLE) != 0; }
    void SetVisible(bool visible, bool applyToElements);
    bool IsPlaying() const { return (m_flags & FLAG_PLAYING) != 0; }
    UInt32 GetTime() const { return m_time; }
    // Moves every element to the time with the frame duration.
    void SetTime(UInt32 time, bool runActions, bool force = false);
    UInt16 GetFrameDuration() const { return m_properties.m_frameDuration; }
    void SetFrameDuration(UInt16 frameDuration) { m_properties.m_frameDuration = frameDuration; }

    // The fixed rectangle when there is one; otherwise the union of the
    // elements' quads (visible or not), starting from the origin or, when
    // asked, from an empty rectangle. The maxima always start at 0.
    Rect GetRect(bool startFromEmpty) const;
    bool HasNoFixedRect() const { return m_properties.m_fixedRect == Rect(); }
    const Rect& GetFixedRect() const { return m_properties.m_fixedRect; }
    void SetFixedRect(const Rect& rect) { m_properties.m_fixedRect = rect; }

    const DisplayConfiguration* GetConfig() const { return m_properties.m_config; }
    void SetConfig(const DisplayConfiguration* config) { m_properties.m_config = config; }

protected:
    // The playing bit alone: no element hears of it.
    void SetPlayingFlag(bool playing)
    {
        m_flags = UInt8(playing ? (m_flags | FLAG_PLAYING) : (m_flags & ~FLAG_PLAYING));
    }
    // The time alone: no element moves.
    void SetTimeOnly(UInt32 time) { m_time = time; }

private:
    enum : UInt8 { FLAG_VISIBLE = 1, FLAG_PLAYING = 2 };

    AreaProperties m_properties;
    Vector<Element*> m_elements;
    UInt8 m_flags = FLAG_VISIBLE | FLAG_PLAYING;
    UInt32 m_time = 0;
};

// An area whose timeline holds one segment per focus state: the segment of
// state s starts at frame m_timings[s] (times the frame duration) and ends
// where the next segment starts.
class Button : public Area {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(AreaType)
    KELST_POOLED
public:
    // Enabled, pressed, disabled, selected, over.
    static constexpr Int32 NB_STATES = 5;
    static constexpr Int32 MAX_TIMINGS = 10;

    // Frames 0, 10, 20, 30, 40.
    Button();

    // The area part, then every timing both buttons have.
    void CopyFrom(const EngineObject* from) override;
    // Starting plays the elements that have something to show in the
    // current segment; stopping with `propagate` stops every element.
    void SetPlaying(bool playing, bool propagate = false) override;

    // Moves the area to the start of the state's segment, moving every
    // element with force; with `restart`, a move to another time starts
    // playing from there. A state past the table is reported and refused.
    void SetFocusState(Int32 stateIndex, bool fireActions, bool restart);
    // The start of the first segment after `time`; `time` itself when none
    // follows.
    UInt32 GetNextStateTime(UInt32 time) const;

    Int32 GetTimingCount() const { return m_timingCount; }
    // The frame of a state; 0 past the table.
    Int32 GetTiming(Int32 stateIndex) const;
    void SetTiming(Int32 stateIndex, Int32 frame);

protected:
    // The check box's five checked states follow from 50 on.
    void AppendCheckedTimings();

private:
    UInt32 SegmentStart(Int32 stateIndex) const;

    Int32 m_timings[MAX_TIMINGS] = {};
    Int32 m_timingCount = 0;
};

// The five button states unchecked, then the five checked.
class CheckBox : public Button {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(AreaType)
    KELST_POOLED
public:
    CheckBox();
};

struct CursorProperties : PropertyObject {
    // Where the image is drawn from the pointer: minus its hot spot.
    Point m_offset;
};

// The area drawn as the mouse pointer.
class Cursor : public Area {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(AreaType)
    KELST_POOLED
public:
    // The area part and the offset.
    void CopyFrom(const EngineObject* from) override;
    // The area moved by the offset.
    void Draw() override;

    CursorProperties& GetProperties() { return m_cursorProperties; }
    const CursorProperties& GetProperties() const { return m_cursorProperties; }

private:
    CursorProperties m_cursorProperties;
};

}  // namespace kelst
