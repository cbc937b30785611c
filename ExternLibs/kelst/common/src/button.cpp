// The areas that show a focus state (buttons and check boxes) and the area
// drawn as the mouse pointer.
#include "ExternLibs/kelst/Include/Common/kelst/area.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/matrixstack.h"
#include "ExternLibs/kelst/common/src/areanesting.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {

constexpr const char* kButtonSource = "button";

// Whether something starting at `start` shows in the segment [begin, end);
// a last segment (end == begin) runs on without end.
bool InSegment(UInt32 start, UInt32 begin, UInt32 end)
{
    // With begin 100 and end 200, a start of 100 is inside and 200 belongs to the next segment;
    // with both at 200, any start from 200 on is inside.
    return begin <= start && (end == begin || start < end);
}

}  // namespace

KELST_DEFINE_ACCEPT(Button)
KELST_DEFINE_TYPE(Button, Area, AreaType, AreaType::BUTTON)
KELST_DEFINE_POOL(Button)
KELST_DEFINE_ACCEPT(CheckBox)
KELST_DEFINE_TYPE(CheckBox, Button, AreaType, AreaType::CHECKBOX)
KELST_DEFINE_POOL(CheckBox)
KELST_DEFINE_ACCEPT(Cursor)
KELST_DEFINE_TYPE(Cursor, Area, AreaType, AreaType::CURSOR)
KELST_DEFINE_POOL(Cursor)

Button::Button()
{
    // Default spacing of ten frames per state; AppendCheckedTimings uses the same formula, so a
    // check box's extra states carry on the sequence.
    for (Int32 s = 0; s < NB_STATES; ++s)
        m_timings[s] = 10 * s;
    // The array has room for MAX_TIMINGS entries, but only those below this count are valid, and
    // the index checks rely on it.
    m_timingCount = NB_STATES;
    KELST_ASSERT_AS(kButtonSource, m_timingCount == NB_STATES, "m_timings.size() == Focusable::NB_STATES");
}

// Fills from the current count upwards, so timings already present stay as they are and a second
// call changes nothing.
void Button::AppendCheckedTimings()
{
    for (Int32 s = m_timingCount; s < MAX_TIMINGS; ++s)
        m_timings[s] = 10 * s;
    m_timingCount = MAX_TIMINGS;
}

CheckBox::CheckBox()
{
    // The Button constructor has already run, so this only adds the states beyond NB_STATES.
    AppendCheckedTimings();
    KELST_ASSERT_AS(kButtonSource, GetTimingCount() == MAX_TIMINGS, "m_timings.size() == Checkable::NB_STATES");
}

Int32 Button::GetTiming(Int32 stateIndex) const
{
    // An invalid index reads as frame 0, which a caller cannot tell from a state that really
    // starts there.
    return stateIndex >= 0 && stateIndex < m_timingCount ? m_timings[stateIndex] : 0;
}

void Button::SetTiming(Int32 stateIndex, Int32 frame)
{
    if (stateIndex >= 0 && stateIndex < m_timingCount)
        m_timings[stateIndex] = frame;
}

// Converts a state's frame into time: frame 10 at a frame duration of 40 gives 400. The index is
// not checked here, so callers must pass one below m_timingCount.
UInt32 Button::SegmentStart(Int32 stateIndex) const
{
    return UInt32(GetFrameDuration()) * UInt32(m_timings[stateIndex]);
}

void Button::CopyFrom(const EngineObject* from)
{
    KELST_ASSERT(kButtonSource, from != 0);
    if (!from)
        return;
    Area::CopyFrom(from);
    // A copied check box keeps its package's checked states too.
    const Button* other = static_cast<const Button*>(from);
    // Copies only the timings both sides have. A check box copied from a plain button keeps its
    // own checked timings, and neither count changes.
    const Int32 count = other->m_timingCount < m_timingCount ? other->m_timingCount : m_timingCount;
    for (Int32 s = 0; s < count; ++s)
        m_timings[s] = other->m_timings[s];
}

// Finds the nearest state start strictly after the given time. Timings may be set in any order, so
// all are searched. With starts 0, 400 and 800, time 400 gives 800; time 800 has no later start
// and comes back unchanged, which InSegment takes as an open-ended segment.
UInt32 Button::GetNextStateTime(UInt32 time) const
{
    bool found = false;
    UInt32 next = time;
    for (Int32 s = 0; s < m_timingCount; ++s) {
        const UInt32 start = SegmentStart(s);
        if (start > time && (!found || start < next)) {
            next = start;
            found = true;
        }
    }
    return next;
}

void Button::SetFocusState(Int32 stateIndex, bool fireActions, bool restart)
{
    KELST_ASSERT(kButtonSource, stateIndex >= 0);
    KELST_ASSERT_AS(kButtonSource, stateIndex < m_timingCount, "stateIndex < int(m_timings.size())");
    if (stateIndex < 0 || stateIndex >= m_timingCount)
        return;
    const UInt32 time = SegmentStart(stateIndex);
    if (time != GetTime() && restart) {
        // The time must move first, because SetPlaying picks the widgets to start from the segment
        // that GetTime falls in.
        SetTimeOnly(time);
        Button::SetPlaying(true, true);
    }
    SetTime(time, fireActions, true);
}

// Stopping with propagation reaches the widget of every element, whereas starting reaches only
// widgets that show in the current state's segment.
void Button::SetPlaying(bool playing, bool propagate)
{
    if (!playing) {
        if (!propagate) {
            Area::SetPlaying(false, false);
            return;
        }
        SetPlayingFlag(false);
        const AreaNesting nesting;
        for (UInt32 i = 0; nesting.IsEntered() && i < GetElementCount(); ++i)
            if (Widget* widget = GetElement(i)->GetWidget())
                widget->SetPlaying(false, true);
        return;
    }
    if (IsPlaying())
        return;
    // Set before the walk, so a call that comes back to this button while its widgets start
    // returns at the check above.
    SetPlayingFlag(true);
    const AreaNesting nesting;
    if (!nesting.IsEntered())
        return;
    const UInt32 begin = GetTime();
    const UInt32 end = GetNextStateTime(begin);
    const UInt32 frameDuration = GetFrameDuration();
    for (UInt32 i = 0; i < GetElementCount(); ++i) {
        Element* element = GetElement(i);
        Widget* widget = element->GetWidget();
        if (!widget)
            continue;
        // Keyframes alone decide for an element that has them: one inside the segment is enough,
        // and the start offset is then not consulted.
        if (element->GetKeyframeCount() > 0) {
            for (UInt32 k = 0; k < element->GetKeyframeCount(); ++k) {
                const Keyframe* keyframe = element->GetKeyframe(k);
                if (keyframe && InSegment(frameDuration * keyframe->GetFrameIdx(), begin, end)) {
                    widget->SetPlaying(true, true);
                    break;
                }
            }
            continue;
        }
        const bool instance =
            widget->IsExactType(WidgetType::AREA_INSTANCE) || widget->IsExactType(WidgetType::AUTONOMOUS_AREA_INSTANCE);
        if (instance && InSegment(static_cast<AreaInstance*>(widget)->GetStartOffset(), begin, end)) {
            widget->SetPlaying(true, true);
            return;
        }
    }
}

// The source must be a Cursor, since the cast is unchecked. Of the cursor properties, only the
// offset is taken over here.
void Cursor::CopyFrom(const EngineObject* from)
{
    KELST_ASSERT(kButtonSource, from != 0);
    if (!from)
        return;
    Area::CopyFrom(from);
    m_cursorProperties.m_offset = static_cast<const Cursor*>(from)->m_cursorProperties.m_offset;
}

void Cursor::Draw()
{
    MatrixStack* matrices = MatrixStack::Exists() ? MatrixStack::Get() : nullptr;
    if (!matrices) {
        Area::Draw();
        return;
    }
    // Push and Pop bracket the shift so that the offset applies to this area alone and not to what
    // is drawn afterwards.
    matrices->Push();
    matrices->Translate(Float32(m_cursorProperties.m_offset.x), Float32(m_cursorProperties.m_offset.y), 0.0f);
    Area::Draw();
    matrices->Pop();
}

}  // namespace kelst
