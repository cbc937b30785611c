// The slider: a value within an integer range, four part areas laid out
// from it, and the keys and pointer moves that change it.
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/input.h"
#include "ExternLibs/kelst/Include/Common/kelst/keymapper.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"
#include "ExternLibs/kelst/common/src/pagewalk.h"
#include "ExternLibs/kelst/common/src/placement.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {

constexpr const char* kSliderSource = "slider";

// The slider actions of the host's key mapper.
enum SliderAction : Int32 {
    // The order matters: OnKeyDown scans from ACTION_UP to ACTION_FOOTER_END, treats values up to
    // ACTION_RIGHT as directions and hands those same numbers to MoveFocus.
    ACTION_UP = 0,
    ACTION_DOWN = 1,
    ACTION_LEFT = 2,
    ACTION_RIGHT = 3,
    ACTION_HEADER_END = 4,
    ACTION_FOOTER_END = 5,
    ACTION_VALIDATE = 6,
    ACTION_CANCEL = 7
};

// Without a key mapper no key is a slider action, and the key handlers fall back on the Widget
// result.
bool IsSliderAction(const KeyEvent* key, Int32 action)
{
    return KeyMapper::Exists() && KeyMapper::Get()->IsSliderAction(key, action);
}

Int16 Width(const Rect& rect)
{
    return TruncateToInt16(Float32(rect.xMax - rect.xMin));
}

Int16 Height(const Rect& rect)
{
    return TruncateToInt16(Float32(rect.yMax - rect.yMin));
}

// The rectangle of the size moved to (left, top).
Rect Placed(const Rect& size, Int32 left, Int32 top)
{
    // Rect takes its bounds as xMin, xMax, yMin, yMax, not as two corner points.
    return Rect{Int16(left), Int16(left + Width(size)), Int16(top), Int16(top + Height(size))};
}

// Indexed by link in Update, so the entries must follow the numeric order of the link constants.
constexpr const char* kStrategyAsserts[Slider::NB_LINKS] = {
    "m_headerLink.GetTimingStrategy() != 0", "m_footerLink.GetTimingStrategy() != 0",
    "m_knobLink.GetTimingStrategy() != 0", "m_trackLink.GetTimingStrategy() != 0"};

// A margin wider than any track is as wide as the widest: the sums it goes
// into stay within an Int32 whatever the file held.
Int32 ClampedMargin(Int32 margin)
{
    // A margin of 100000 becomes 32767, and twice that, as Layout subtracts it, is 65534.
    return margin > 0x7FFF ? 0x7FFF : margin < -0x8000 ? -0x8000 : margin;
}

}  // namespace

KELST_DEFINE_ACCEPT(Slider)
KELST_DEFINE_TYPE(Slider, Widget, WidgetType, WidgetType::SLIDER)
KELST_DEFINE_POOL(Slider)

Slider::~Slider()
{
    // Attached scrollables are told that the slider is going, so that they can let go of it.
    for (IScrollable* scrollable : m_scrollables)
        scrollable->ForgetScrollSlider();
}

// The properties go first because SetRange and SetValue refresh the end buttons, and which button
// belongs to which end depends on the direction. The range goes before the value, since SetRange
// may still clamp the old value. The list of scrollables is not copied; those attached here hear
// of the new value.
void Slider::CopyFrom(const EngineObject* from)
{
    Widget::CopyFrom(from);
    if (!from)
        return;
    const Slider* other = static_cast<const Slider*>(from);
    m_properties = other->m_properties;
    SetIntegerValues(other->IsIntegerValues());
    SetRange(other->m_min, other->m_max);
    SetValue(other->m_value);
}

void Slider::SetIntegerValues(bool integer)
{
    m_flags = UInt8(integer ? (m_flags | FLAG_INTEGER) : (m_flags & ~FLAG_INTEGER));
}

void Slider::SetSliderFlag(UInt8 flag, bool on)
{
    m_sliderFlags = UInt8(on ? (m_sliderFlags | flag) : (m_sliderFlags & ~flag));
}

// The header is the top or left part. Ascending, it raises the value on a vertical slider and
// lowers it on a horizontal one; any other direction swaps the two.
bool Slider::HeaderRaises() const
{
    const bool ascending = m_properties.m_direction == SliderProperties::ASCENDING;
    return IsVertical() == ascending;
}

// The exact opposite of HeaderRaises: the track starts next to the header, so the minimum lies
// there just when the header lowers the value.
bool Slider::MinimumAtTrackStart() const
{
    const bool ascending = m_properties.m_direction == SliderProperties::ASCENDING;
    return IsVertical() != ascending;
}

bool Slider::CanIncrease() const
{
    return Compared(m_value) < Float32(m_max);
}

bool Slider::CanDecrease() const
{
    return Compared(m_value) > Float32(m_min);
}

// Refreshes an end button when its limit is reached now or was reached before the change; the
// caller must take both flags before changing anything. With a maximum of 10, going from 9 to 10
// disables the raising button and going from 10 to 9 enables it again, while 5 to 6 touches
// neither.
void Slider::RefreshEnds(bool wasBelowMax, bool wasAboveMin)
{
    const Int32 towardMax = HeaderRaises() ? HEADER_LINK : FOOTER_LINK;
    const Int32 towardMin = HeaderRaises() ? FOOTER_LINK : HEADER_LINK;
    if (!CanIncrease() || !wasBelowMax)
        RefreshPart(towardMax);
    if (!CanDecrease() || !wasAboveMin)
        RefreshPart(towardMin);
}

void Slider::SetRange(Int32 min, Int32 max)
{
    KELST_ASSERT(kSliderSource, min <= max);
    // A reversed range collapses onto its minimum: SetRange(5, 2) gives 5 to 5.
    if (max < min)
        max = min;
    // These are taken before the bounds change; afterwards they could no longer tell which buttons
    // were at a limit.
    const bool wasBelowMax = CanIncrease();
    const bool wasAboveMin = CanDecrease();
    const bool wasActive = IsActive();
    m_min = min;
    m_max = max;
    // A range of a single value leaves nothing to slide, so the slider goes inactive.
    SetSliderFlag(SLIDER_ACTIVE, max > min);
    // The new bounds must be stored by now, because SetValue judges the end buttons against them
    // and does not clamp by itself.
    if (m_value > Float32(max))
        SetValue(Float32(max));
    else if (m_value < Float32(min))
        SetValue(Float32(min));
    // Still needed after SetValue, which may not have run and which takes its own flags after the
    // bounds moved. With the value at 10 and the maximum raised from 10 to 20, this call is what
    // enables the raising button.
    RefreshEnds(wasBelowMax, wasAboveMin);
    if (wasActive != IsActive()) {
        RefreshPart(TRACK_LINK);
        RefreshPart(KNOB_LINK);
    }
}

// Stores the value as given, without clamping; callers keep it within the range. An equal value
// changes nothing and notifies nobody.
void Slider::SetValue(Float32 value)
{
    if (value == m_value)
        return;
    const bool wasBelowMax = CanIncrease();
    const bool wasAboveMin = CanDecrease();
    // Scrollables work with the rounded value. A small drag that leaves it the same still moves
    // the knob and refreshes the ends, but they are not called.
    const Int32 before = GetRoundedValue();
    m_value = value;
    RefreshEnds(wasBelowMax, wasAboveMin);
    const Int32 after = GetRoundedValue();
    if (after == before)
        return;
    // A scrollable may detach itself while it hears of the value.
    for (UInt32 i = 0; i < m_scrollables.size(); ++i)
        m_scrollables[i]->OnScrollValue(after);
}

void Slider::Increment()
{
    // The last step may be shorter than 1: from 9.5 with a maximum of 10 the value becomes 10, not
    // 10.5.
    SetValue(m_value + 1.0f > Float32(m_max) ? Float32(m_max) : m_value + 1.0f);
}

void Slider::Decrement()
{
    SetValue(m_value - 1.0f < Float32(m_min) ? Float32(m_min) : m_value - 1.0f);
}

// Null and already known scrollables are ignored, so one value change reaches a scrollable once
// and one Detach is enough to remove it.
void Slider::Attach(IScrollable* scrollable)
{
    if (!scrollable)
        return;
    for (IScrollable* known : m_scrollables)
        if (known == scrollable)
            return;
    m_scrollables.push_back(scrollable);
}

void Slider::Detach(IScrollable* scrollable)
{
    // Attach refuses duplicates, so the first match is the sole one, and returning right after the
    // erase avoids going on with a shifted index.
    for (UInt32 i = 0; i < m_scrollables.size(); ++i)
        if (m_scrollables[i] == scrollable) {
            m_scrollables.erase(i);
            return;
        }
}

void Slider::ChangePart(Int32* slot, Int32 part)
{
    if (part == *slot)
        return;
    // The slot must hold the new part before either refresh, because RefreshPart asks PartState,
    // which reads the pressed and hovered slots. Part numbers are link numbers plus one, hence the
    // subtraction.
    const Int32 old = *slot;
    *slot = part;
    if (old != PART_NONE)
        RefreshPart(old - 1);
    if (part != PART_NONE)
        RefreshPart(part - 1);
}

void Slider::SetPressedPart(Int32 part)
{
    ChangePart(&m_pressedPart, part);
}

void Slider::SetHoveredPart(Int32 part)
{
    ChangePart(&m_hoveredPart, part);
}

// Picks the button state by precedence: disabled wins over pressed, pressed over hovered, and
// hovered over selected.
Int32 Slider::PartState(Int32 link) const
{
    constexpr Int32 ENABLED = 0, PRESSED = 1, DISABLED = 2, SELECTED = 3, OVER = 4;
    const Int32 part = link + 1;
    bool usable = IsActive();
    if (link == HEADER_LINK || link == FOOTER_LINK) {
        // True for the end that raises the value: the header when HeaderRaises, the footer when
        // not. An end is usable while the value can still go its way.
        const bool raises = (link == HEADER_LINK) == HeaderRaises();
        usable = usable && (raises ? CanIncrease() : CanDecrease());
    }
    if (!usable)
        return DISABLED;
    if (m_pressedPart == part)
        return PRESSED;
    if (m_hoveredPart == part)
        return OVER;
    // Selection of the focusable shows on the knob alone.
    if (link == KNOB_LINK && (m_sliderFlags & SLIDER_SELECTED))
        return SELECTED;
    return ENABLED;
}

void Slider::RefreshPart(Int32 link)
{
    if (link < 0 || link >= NB_LINKS)
        return;
    Area* area = m_links[link].GetArea();
    // Other kinds of area have no focus states to switch, so they are left as they are.
    if (!area || !area->IsKindOf(AreaType::BUTTON))
        return;
    Button* button = static_cast<Button*>(area);
    const TimingStrategy* strategy = m_links[link].GetTimingStrategy();
    button->SetFocusState(PartState(link), true, strategy && strategy->OwnsTime());
    // The button's time and playing flag are kept per part in the slider: Update advances these
    // copies, and Draw puts the time back on the area.
    m_partTimes[link] = button->GetTime();
    m_partPlaying[link] = button->IsPlaying();
}

// Computes the part rectangles into m_partRects, in coordinates before the state's rotation and
// scale. They are not kept up to date by the setters, so methods that read them call Layout first.
void Slider::Layout() const
{
    const State* state = CheckedState();
    Point position;
    if (state)
        state->GetPosition(&position);
    Rect sizes[NB_LINKS];
    Int16 widest = 0;
    Int16 tallest = 0;
    for (Int32 link = 0; link < NB_LINKS; ++link) {
        const Area* area = m_links[link].GetArea();
        // A link without an area gets an empty size, and its neighbours close up.
        sizes[link] = area ? area->GetRect(false) : Rect();
        widest = Width(sizes[link]) > widest ? Width(sizes[link]) : widest;
        tallest = Height(sizes[link]) > tallest ? Height(sizes[link]) : tallest;
    }
    // The bounds may lie the whole Int32 apart.
    const std::int64_t range = std::int64_t(m_max) - m_min;
    // The m_reported bit keeps this assertion from firing again on later layouts.
    if (range < 0 && !(m_reported & REPORTED_RANGE)) {
        m_reported |= REPORTED_RANGE;
        KELST_ASSERT_AS(kSliderSource, false, "rangeSize >= 0");
    }
    const Int32 x = position.x;
    const Int32 y = position.y;
    const Int32 margin = ClampedMargin(m_properties.m_margin);
    Rect* rects = m_partRects;
    Int32 sliding = 0;
    // Header, track and footer are stacked along the axis and centred across it on the largest
    // part: with a widest part of 40, one of 30 starts 5 further in.
    if (IsVertical()) {
        const auto left = [&](Int32 link) { return x + (widest - Width(sizes[link])) / 2; };
        rects[HEADER_LINK] = Placed(sizes[HEADER_LINK], left(HEADER_LINK), y);
        rects[TRACK_LINK] = Placed(sizes[TRACK_LINK], left(TRACK_LINK), rects[HEADER_LINK].yMax);
        rects[FOOTER_LINK] = Placed(sizes[FOOTER_LINK], left(FOOTER_LINK), rects[TRACK_LINK].yMax);
        // The room the knob has to move in: a track of 200, a knob of 20 and margins of 5 leave
        // 200 - 20 - 10 = 170.
        sliding = Height(sizes[TRACK_LINK]) - Height(sizes[KNOB_LINK]) - 2 * margin;
    } else {
        const auto top = [&](Int32 link) { return y + (tallest - Height(sizes[link])) / 2; };
        rects[HEADER_LINK] = Placed(sizes[HEADER_LINK], x, top(HEADER_LINK));
        rects[TRACK_LINK] = Placed(sizes[TRACK_LINK], rects[HEADER_LINK].xMax, top(TRACK_LINK));
        rects[FOOTER_LINK] = Placed(sizes[FOOTER_LINK], rects[TRACK_LINK].xMax, top(FOOTER_LINK));
        sliding = Width(sizes[TRACK_LINK]) - Width(sizes[KNOB_LINK]) - 2 * margin;
        if (sliding < 0 && !(m_reported & REPORTED_SLIDING)) {
            m_reported |= REPORTED_SLIDING;
            KELST_ASSERT_AS(kSliderSource, false, "slidingAreaSize >= 0");
        }
    }
    Int32 offset = 0;
    if (range >= 1) {
        // The product is formed in 64 bits, since a wide range times the sliding length can exceed
        // an Int32. For the range 0 to 100, value 25 and sliding length 170, the offset is 4250 /
        // 100 = 42.
        if (IsIntegerValues())
            offset = Int32((std::int64_t(GetRoundedValue()) - m_min) * sliding / range);
        else {
            // Past either end (NaN included) the knob stays at that end.
            const Float32 share = (m_value - Float32(m_min)) / Float32(range);
            offset = share >= 0.0f && share <= 1.0f ? TruncateToInt32(share * Float32(sliding)) : share > 1.0f ? sliding : 0;
        }
    }
    // The knob's distance from the track's start.
    const Int32 along = margin + (MinimumAtTrackStart() ? offset : sliding - offset);
    // With that offset of 42, a margin of 5 and the minimum at the far end, the knob starts 5 +
    // 170 - 42 = 133 after the track's start. Across the axis it is centred like the other parts.
    if (IsVertical())
        rects[KNOB_LINK] = Placed(sizes[KNOB_LINK], x + (widest - Width(sizes[KNOB_LINK])) / 2,
                                  rects[TRACK_LINK].yMin + along);
    else
        rects[KNOB_LINK] = Placed(sizes[KNOB_LINK], rects[TRACK_LINK].xMin + along,
                                  y + (tallest - Height(sizes[KNOB_LINK])) / 2);
}

Rect Slider::GetPartRect(Int32 link) const
{
    if (link < 0 || link >= NB_LINKS)
        return Rect();
    Layout();
    return m_partRects[link];
}

void Slider::Draw()
{
    Layout();
    // A pending refresh of the two end buttons is carried out once, ahead of the drawing, and then
    // cleared.
    if (m_sliderFlags & SLIDER_REFRESH) {
        RefreshPart(HEADER_LINK);
        RefreshPart(FOOTER_LINK);
        SetSliderFlag(SLIDER_REFRESH, false);
    }
    const State* state = CheckedState();
    MatrixStack* matrices = MatrixStack::Exists() ? MatrixStack::Get() : nullptr;
    DisplayStack* display = DisplayStack::Exists() ? DisplayStack::Get() : nullptr;
    // This check comes before the first push, so that an early return leaves both stacks balanced.
    if (!state || !matrices || !display)
        return;
    const Placement placement = PlacementOf(*state);
    matrices->Push();
    // The origin moves to the placement before rotation and scale, so that the parts turn and grow
    // together around it.
    matrices->Translate(placement.m_x, placement.m_y, 0.0f);
    placement.RotateAndScale(matrices);
    const bool colored = display->PushColor();
    if (colored)
        display->MultiplyColor(placement.m_color);
    // The knob comes last so that it lies over the track; an inactive slider shows none.
    static constexpr Int32 kOrder[NB_LINKS] = {HEADER_LINK, FOOTER_LINK, TRACK_LINK, KNOB_LINK};
    for (Int32 link : kOrder) {
        Area* area = m_links[link].GetArea();
        if (!area || (link == KNOB_LINK && !IsActive()))
            continue;
        area->SetTime(m_partTimes[link], false, false);
        matrices->Push();
        // Part rectangles already include the state's position, and the matrix has been moved
        // there too, so the placement is subtracted to count it once.
        matrices->Translate(Float32(m_partRects[link].xMin) - placement.m_x,
                            Float32(m_partRects[link].yMin) - placement.m_y, 0.0f);
        const bool masked = display->PushMaskMode();
        area->Draw();
        if (masked)
            display->PopMaskMode();
        matrices->Pop();
    }
    if (colored)
        display->PopColor();
    matrices->Pop();
}

void Slider::GetRect(Rect* box) const
{
    KELST_ASSERT(kSliderSource, box);
    if (!box)
        return;
    Layout();
    // The four rectangles are united in layout coordinates, and the box is then carried through
    // the state as a whole.
    Rect all = m_partRects[HEADER_LINK];
    all.Unite(m_partRects[TRACK_LINK]);
    all.Unite(m_partRects[FOOTER_LINK]);
    all.Unite(m_partRects[KNOB_LINK]);
    *box = FromLayout(CheckedState(), all);
}

void Slider::Update(UInt32 time, UInt32 elapsed)
{
    static constexpr Int32 kOrder[NB_LINKS] = {HEADER_LINK, TRACK_LINK, KNOB_LINK, FOOTER_LINK};
    for (Int32 link : kOrder) {
        TimingStrategy* strategy = m_links[link].GetTimingStrategy();
        // A link without a strategy is reported and its part stands still; the others go on.
        KELST_ASSERT_AS(kSliderSource, strategy != 0, kStrategyAsserts[link]);
        Area* area = m_links[link].GetArea();
        if (strategy && area)
            strategy->UpdateWithOwnTime(&m_partTimes[link], &m_partPlaying[link], area, time, elapsed);
    }
}

// Returns a part number, which is the link plus one, or PART_NONE when the slider is inactive or
// nothing is hit.
Int32 Slider::HitPart(Point point) const
{
    if (!IsActive())
        return PART_NONE;
    Layout();
    // The rectangles know nothing of rotation and scale, so the point is taken back to layout
    // coordinates before the test.
    const Point local = ToLayout(CheckedState(), point);
    // The knob is tested before the track it lies on; otherwise a press on it would count as a
    // track press and start no drag.
    static constexpr Int32 kOrder[NB_LINKS] = {HEADER_LINK, FOOTER_LINK, KNOB_LINK, TRACK_LINK};
    for (Int32 link : kOrder)
        if (m_links[link].GetArea() && m_partRects[link].Contains(local))
            return link + 1;
    return PART_NONE;
}

void Slider::DragTo(Point point)
{
    const State* state = CheckedState();
    KELST_ASSERT(kSliderSource, state);
    if (!state)
        return;
    Layout();
    const Point local = ToLayout(CheckedState(), point);
    const Rect& track = m_partRects[TRACK_LINK];
    const Rect& knob = m_partRects[KNOB_LINK];
    const Int32 start = IsVertical() ? track.yMin : track.xMin;
    const Int32 end = IsVertical() ? track.yMax : track.xMax;
    const Int32 p = IsVertical() ? local.y : local.x;
    // The knob's centre can come no closer to a track end than half its length plus the margin.
    // For a track from 0 to 200, a knob of 20 and a margin of 5, half is 15 and the span 170; a
    // pointer at 100 in the range 0 to 100 gives 85 * 100 / 170 = 50.
    const Int32 half = (IsVertical() ? Height(knob) : Width(knob)) / 2 + ClampedMargin(m_properties.m_margin);
    const Float32 range = Float32(std::int64_t(m_max) - m_min);
    const bool minAtStart = MinimumAtTrackStart();
    Float32 value;
    if (p < start + half) {
        value = Float32(minAtStart ? m_min : m_max);
    } else if (p > end - half) {
        value = Float32(minAtStart ? m_max : m_min);
    } else {
        // A knob as long as the track leaves one position: the start.
        const Int32 span = end - start - 2 * half;
        const Float32 t = span > 0 ? Float32(p - start - half) * range / Float32(span) : 0.0f;
        // With the maximum at the track's start the value counts down from it as the pointer moves
        // on.
        value = minAtStart ? Float32(m_min) + t : Float32(m_min) + range - t;
    }
    SetValue(value);
}

// Raises the activate event when the rounded value differs from the one the caller took before its
// action; smaller moves raise nothing.
void Slider::ActivateWhenChanged(Element* pElement, Int32 before)
{
    Focusable* focusable = AsFocusable(pElement);
    if (focusable && GetRoundedValue() != before)
        focusable->Raise(EVENT_ACTIVATE);
}

bool Slider::MoveFocusFrom(Element* pElement, Int32 direction)
{
    Focusable* focusable = AsFocusable(pElement);
    return focusable && focusable->MoveFocus(direction, nullptr) != nullptr;
}

bool Slider::OnKeyDown(Element* pElement, const KeyEvent* key)
{
    KELST_ASSERT_AS(kSliderSource, pElement != 0, "element != 0");
    if (!pElement)
        return false;
    const bool raised = Widget::OnKeyDown(pElement, key);
    Int32 action = -1;
    // The first action that matches wins. Validate and cancel are outside this scan and are
    // handled on key up.
    for (Int32 a = ACTION_UP; a <= ACTION_FOOTER_END && action < 0; ++a)
        if (IsSliderAction(key, a))
            action = a;
    // The Widget result counts just for keys that are no slider action; slider actions report
    // true, even when the focus found nowhere to go.
    if (action < 0)
        return raised;
    const Int32 before = GetRoundedValue();
    const bool ascending = m_properties.m_direction == SliderProperties::ASCENDING;
    // Along the slider's own axis a key steps the value toward the end it
    // points at while it can; otherwise the focus moves that way.
    const bool along = (action == ACTION_UP || action == ACTION_DOWN) == IsVertical();
    if (action <= ACTION_RIGHT) {
        // Up and right point at the end that is the maximum when ascending.
        const bool towardAscendingEnd = action == ACTION_UP || action == ACTION_RIGHT;
        const bool raises = towardAscendingEnd == ascending;
        // At a limit the key falls through to the focus: with the value at its maximum, the
        // raising key leaves the slider.
        if (along && raises && CanIncrease())
            Increment();
        else if (along && !raises && CanDecrease())
            Decrement();
        else
            MoveFocusFrom(pElement, action);
    } else {
        const bool headerEnd = action == ACTION_HEADER_END;
        // On an ascending vertical slider the header raises, so the header key jumps to the
        // maximum and the footer key to the minimum.
        SetValue(Float32(headerEnd == HeaderRaises() ? m_max : m_min));
    }
    // A key takes over from the pointer: pressed and hovered looks are dropped and a running drag
    // ends.
    SetPressedPart(PART_NONE);
    SetHoveredPart(PART_NONE);
    SetSliderFlag(SLIDER_DRAGGING, false);
    ActivateWhenChanged(pElement, before);
    return true;
}

bool Slider::OnKeyUp(Element* pElement, const KeyEvent* key)
{
    KELST_ASSERT_AS(kSliderSource, pElement != 0, "element != 0");
    const bool raised = Widget::OnKeyUp(pElement, key);
    Focusable* focusable = AsFocusable(pElement);
    if (IsSliderAction(key, ACTION_VALIDATE)) {
        // Validate activates even if the value has not changed, unlike the key and pointer moves.
        if (focusable)
            focusable->Raise(EVENT_ACTIVATE);
        return true;
    }
    if (IsSliderAction(key, ACTION_CANCEL)) {
        if (focusable)
            focusable->Raise(EVENT_ESCAPE);
        return true;
    }
    return raised;
}

bool Slider::OnMouseDown(Element* pElement, const MouseEvent* mouse)
{
    Widget::OnMouseDown(pElement, mouse);
    if (!pElement || !mouse)
        return false;
    // Taken before any step or jump, so that the whole press raises at most one activation.
    const Int32 before = GetRoundedValue();
    const Int32 part = HitPart(mouse->GetPoint());
    SetPressedPart(part);
    SetHoveredPart(part);
    if (part == PART_HEADER || part == PART_FOOTER) {
        if ((part == PART_HEADER) == HeaderRaises())
            Increment();
        else
            Decrement();
    } else if (part == PART_KNOB || part == PART_TRACK) {
        // Pressing the track makes the value jump to the pointer but starts no drag; later moves
        // change the value only after a press on the knob.
        SetSliderFlag(SLIDER_DRAGGING, part == PART_KNOB);
        DragTo(mouse->GetPoint());
    }
    ActivateWhenChanged(pElement, before);
    return false;
}

bool Slider::OnMouseUp(Element* pElement, const MouseEvent* mouse)
{
    Widget::OnMouseUp(pElement, mouse);
    if (!pElement || !mouse)
        return false;
    SetPressedPart(PART_NONE);
    // The release point decides the hovered part anew, as the pointer may have left the pressed
    // one.
    SetHoveredPart(HitPart(mouse->GetPoint()));
    SetSliderFlag(SLIDER_DRAGGING, false);
    return false;
}

bool Slider::OnMouseMove(Element* pElement, const MouseEvent* mouse)
{
    Widget::OnMouseMove(pElement, mouse);
    if (!pElement || !mouse)
        return false;
    // During a drag the pressed and hovered parts are left alone, so the knob keeps its pressed
    // look when the pointer strays from it.
    if (IsDragging()) {
        const Int32 before = GetRoundedValue();
        DragTo(mouse->GetPoint());
        ActivateWhenChanged(pElement, before);
        return false;
    }
    const Int32 hovered = HitPart(mouse->GetPoint());
    SetHoveredPart(hovered);
    // Sliding off a pressed part cancels the press, and coming back does not restore it.
    if (m_pressedPart != hovered)
        SetPressedPart(PART_NONE);
    return false;
}

bool Slider::OnMouseLeave(Element* pElement)
{
    Widget::OnMouseLeave(pElement);
    if (!pElement)
        return false;
    // The dragging flag is left set here, so a drag outlasts the pointer leaving; CapturesMouse
    // goes on reporting it until a release, a slider key or a new press on another part.
    SetPressedPart(PART_NONE);
    SetHoveredPart(PART_NONE);
    return false;
}

void Slider::OnFocusableChanged(Focusable* focusable)
{
    KELST_ASSERT_AS(kSliderSource, focusable, "pFocusable");
    if (!focusable)
        return;
    const bool wasSelected = (m_sliderFlags & SLIDER_SELECTED) != 0;
    const bool wasActive = IsActive();
    SetSliderFlag(SLIDER_SELECTED, focusable->IsSelected());
    // Active takes both an enabled focusable and a range of more than one value. The difference is
    // taken in 64 bits because the bounds may lie the whole Int32 apart.
    SetSliderFlag(SLIDER_ACTIVE, focusable->IsEnabled() && std::int64_t(m_max) - m_min > 0);
    bool knobDone = false;
    if (wasSelected != ((m_sliderFlags & SLIDER_SELECTED) != 0)) {
        RefreshPart(KNOB_LINK);
        // Both flags are already final at the first refresh, so a second one for the knob would
        // add nothing.
        knobDone = true;
    }
    if (wasActive != IsActive()) {
        RefreshPart(TRACK_LINK);
        if (!knobDone)
            RefreshPart(KNOB_LINK);
    }
}

bool Slider::CapturesMouse() const
{
    return IsDragging();
}

void Slider::GetAnchorPoint(Point* point) const
{
    if (!point)
        return;
    Layout();
    const Rect& knob = m_partRects[KNOB_LINK];
    // The anchor is the knob's middle across and a quarter of its height above its bottom: xMin
    // 10, width 20, yMax 50 and height 40 give (20, 40).
    point->x = Int16(knob.xMin + Width(knob) / 2);
    point->y = Int16(knob.yMax - Height(knob) / 4);
}

}  // namespace kelst
