// Widgets that show another area inside their element: placed, timed by
// the link's strategy, with per-instance labels and materials; the kinds
// that keep their own clock, show a focus state as a button segment, or
// embed a whole page.
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/keymapper.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"
#include "ExternLibs/kelst/common/src/areanesting.h"
#include "ExternLibs/kelst/common/src/pagewalk.h"
#include "ExternLibs/kelst/common/src/placement.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {

// Passed to the assertion macros as the source name of this code.
constexpr const char* kAreainstanceSource = "areainstance";

// The focus actions of the host's key mapper.
constexpr Int32 kActionValidate = 4;
constexpr Int32 kActionCancel = 5;

// Without a key mapper no key matches an action, so the key handlers below fall through to their
// ordinary result.
bool IsButtonAction(const KeyEvent* key, Int32 action)
{
    return KeyMapper::Exists() && KeyMapper::Get()->IsButtonAction(key, action);
}

// The direction a focus key stands for; -1 for another key.
Int32 FocusDirection(const KeyEvent* key)
{
    // Direction numbers double as the mapper's action numbers and are tried upwards from 0, so a
    // key bound to two directions gives the lower one.
    for (Int32 d = 0; d < Focusable::NB_DIRECTIONS; ++d)
        if (IsButtonAction(key, d))
            return d;
    return -1;
}

// Null when no display stack exists; callers must test the result before they push or pop.
DisplayStack* Display()
{
    return DisplayStack::Exists() ? DisplayStack::Get() : nullptr;
}

}  // namespace

// The base named for each class follows the C++ inheritance: AreaInstance, then
// AutonomousAreaInstance, from which PageInstance and ButtonInstance branch, then CheckBoxInstance
// and RadioButtonInstance.
KELST_DEFINE_ACCEPT(AreaInstance)
KELST_DEFINE_TYPE(AreaInstance, Widget, WidgetType, WidgetType::AREA_INSTANCE)
KELST_DEFINE_POOL(AreaInstance)
KELST_DEFINE_ACCEPT(AutonomousAreaInstance)
KELST_DEFINE_TYPE(AutonomousAreaInstance, AreaInstance, WidgetType, WidgetType::AUTONOMOUS_AREA_INSTANCE)
KELST_DEFINE_POOL(AutonomousAreaInstance)
KELST_DEFINE_ACCEPT(PageInstance)
KELST_DEFINE_TYPE(PageInstance, AutonomousAreaInstance, WidgetType, WidgetType::PAGE_INSTANCE)
KELST_DEFINE_POOL(PageInstance)
KELST_DEFINE_ACCEPT(ButtonInstance)
KELST_DEFINE_TYPE(ButtonInstance, AutonomousAreaInstance, WidgetType, WidgetType::BUTTON_INSTANCE)
KELST_DEFINE_POOL(ButtonInstance)
KELST_DEFINE_ACCEPT(CheckBoxInstance)
KELST_DEFINE_TYPE(CheckBoxInstance, ButtonInstance, WidgetType, WidgetType::CHECKBOX_INSTANCE)
KELST_DEFINE_POOL(CheckBoxInstance)
KELST_DEFINE_ACCEPT(RadioButtonInstance)
KELST_DEFINE_TYPE(RadioButtonInstance, CheckBoxInstance, WidgetType, WidgetType::RADIOBUTTON_INSTANCE)
KELST_DEFINE_POOL(RadioButtonInstance)

// ---- the plain instance ----

AreaInstance::~AreaInstance() = default;

// Copies the label, material and start offset. The per-element overrides and references and the
// shared label are not carried over, so the copy must be given its own. The cast is unchecked: the
// source has to be an AreaInstance.
void AreaInstance::CopyFrom(const EngineObject* from)
{
    Widget::CopyFrom(from);
    if (!from)
        return;
    const AreaInstance* other = static_cast<const AreaInstance*>(from);
    m_label = other->m_label;
    // The cache describes the text that was just replaced, so it starts afresh instead of being
    // copied.
    m_labelCache = FirstLineCache();
    m_material = other->m_material;
    m_keptMaterial = CopyKeptName(other->m_keptMaterial);
    m_startOffset = other->m_startOffset;
}

// Replaces the instance-wide text. The shared label has to be dropped as well, because FindLabel
// looks at it before m_label and the new text would stay hidden behind it.
void AreaInstance::SetOwnLabel(const WideString& text)
{
    m_label = text;
    m_labelCache = FirstLineCache();
    for (Int32& owner : m_ownLabelOwner)
        owner = -1;
    m_sharedLabel = nullptr;
}

// Duplicates are not checked: FindLabel returns the first entry with the identifier, so a second
// override for the same element is stored but has no effect.
void AreaInstance::AddLabelOverride(Id elementId, const WideString& text)
{
    LabelOverride entry;
    entry.m_elementId = elementId;
    entry.m_text = text;
    m_labelOverrides.push_back(std::move(entry));
}

// Keeps the pointer and not the text, so the string must outlive this entry. A reference wins over
// an override for the same element and is handed out without a first-line cache.
void AreaInstance::AddLabelReference(Id elementId, const WideString* text, Element* owner)
{
    LabelReference entry;
    entry.m_elementId = elementId;
    entry.m_text = text;
    entry.m_owner = owner;
    m_labelReferences.push_back(entry);
}

// A null material is a valid override: the element then gets no material, even when the instance
// has one. As with labels, the first entry for an element wins.
void AreaInstance::AddMaterialOverride(Id elementId, Material* material)
{
    MaterialOverride entry;
    entry.m_elementId = elementId;
    entry.m_material = material;
    m_materialOverrides.push_back(entry);
}

// Looks from the most specific text to the most general: reference, override, shared label, own
// label. The result points into this instance's lists and members, so it must not be kept across a
// change to them.
DisplayLabel AreaInstance::FindLabel(Id elementId) const
{
    for (const LabelReference& reference : m_labelReferences)
        if (reference.m_elementId == elementId)
            return {reference.m_text, nullptr, reference.m_owner};
    for (LabelOverride& entry : m_labelOverrides)
        if (entry.m_elementId == elementId)
            return {&entry.m_text, &entry.m_cache, entry.m_owner};
    if (m_sharedLabel)
        return {&m_sharedLabel->m_text, &m_sharedLabel->m_cache, m_ownLabelOwner};
    // An empty own label counts as no label, and the caller gets an empty result.
    if (!m_label.empty())
        return {&m_label, &m_labelCache, m_ownLabelOwner};
    return {};
}

// Opens one label level and one material level for an element, and reports which of the two were
// really added. The result must go back to PopElementLabel, or the display's stacks end up uneven.
AreaInstance::PushedLevels AreaInstance::PushElementLabel(const Element* element) const
{
    PushedLevels pushed;
    DisplayStack* display = Display();
    if (!display)
        return pushed;
    pushed.m_label = display->PushLabel();
    pushed.m_material = display->PushMaterial();
    KELST_ASSERT(kAreainstanceSource, element);
    const Id elementId = element ? element->GetId() : Id();
    KELST_ASSERT(kAreainstanceSource, elementId.IsValid());
    // When the push failed, setting a label would overwrite the one of the level below, which
    // belongs to the surrounding area.
    if (pushed.m_label)
        display->SetLabel(FindLabel(elementId));
    if (pushed.m_material) {
        // Starts from the instance's own material, so an element without an override gets that
        // one. It is set even when null, which hides a material set further out.
        Material* material = m_material;
        for (const MaterialOverride& entry : m_materialOverrides)
            if (entry.m_elementId == elementId) {
                material = entry.m_material;
                break;
            }
        display->SetMaterial(material);
    }
    return pushed;
}

// Takes off only the levels that PushElementLabel reported, in the reverse order.
void AreaInstance::PopElementLabel(PushedLevels pushed)
{
    DisplayStack* display = Display();
    if (!display)
        return;
    if (pushed.m_material)
        display->PopMaterial();
    if (pushed.m_label)
        display->PopLabel();
}

// An instance without an area is normal and gives null quietly; an area without a strategy is
// reported. Callers treat both as nothing to do.
TimingStrategy* AreaInstance::CheckedStrategy() const
{
    if (!m_areaLink.GetArea())
        return nullptr;
    TimingStrategy* strategy = m_areaLink.GetTimingStrategy();
    KELST_ASSERT_AS(kAreainstanceSource, strategy != 0, "GetLink()->GetTimingStrategy() != 0");
    return strategy;
}

void AreaInstance::Draw()
{
    Area* area = m_areaLink.GetArea();
    const State* state = area ? CheckedState() : nullptr;
    DisplayStack* display = Display();
    // Holds one nesting level until the method returns, so areas that show each other stop drawing
    // at the limit. The matrix and display levels are opened only after this test, which leaves
    // nothing to undo on the early return.
    const AreaNesting nesting;
    if (!state || !display || !nesting.IsEntered())
        return;
    Placement placement = PlacementOf(*state);
    // The fixed rectangle's top-left corner lands on the position.
    if (!area->HasNoFixedRect()) {
        // With position 100, scale 2 and a rectangle starting at 10, the origin moves to 80. The
        // area's point 10 is then drawn at 80 + 2 * 10 = 100.
        placement.m_x -= placement.m_scaleX * Float32(area->GetFixedRect().xMin);
        placement.m_y -= placement.m_scaleY * Float32(area->GetFixedRect().yMin);
    }
    MatrixStack* matrices = MatrixStack::Exists() ? MatrixStack::Get() : nullptr;
    // A shift too small to see counts as none, and with no rotation or scale either the matrix
    // level is skipped altogether.
    const bool translates = std::fabs(placement.m_x) > FLOAT_EPSILON || std::fabs(placement.m_y) > FLOAT_EPSILON;
    const bool transforms = matrices && (translates || placement.Rotates() || placement.Scales());
    if (transforms) {
        matrices->Push();
        if (translates)
            matrices->Translate(placement.m_x, placement.m_y, 0.0f);
        placement.RotateAndScale(matrices);
    }
    const bool masked = display->PushMaskMode();
    // Opaque white would change nothing, so no level is opened for it. If the push fails the
    // colour is not multiplied either, since that would tint the level of the surrounding area.
    const bool colored = placement.m_color != 0xFFFFFFFFu && display->PushColor();
    if (colored)
        display->MultiplyColor(placement.m_color);
    // An element's drawing may change the list: the count is read each step.
    for (UInt32 i = 0; i < area->GetElementCount(); ++i) {
        Element* element = area->GetElement(i);
        // Each element gets its own levels, so a label or material chosen for one does not reach
        // the next.
        const PushedLevels pushed = PushElementLabel(element);
        element->Draw();
        PopElementLabel(pushed);
    }
    // The levels are closed in the reverse order of their opening, and only those that were
    // opened.
    if (colored)
        display->PopColor();
    if (masked)
        display->PopMaskMode();
    if (transforms)
        matrices->Pop();
}

// Gives the area's extent without the instance's own placement. A fixed rectangle is moved to the
// origin: xMin 10 and xMax 110 give 0 to 100. Without one, the bounds of the visible elements are
// united. With no area, the caller's rectangle is left as it was.
void AreaInstance::GetRect(Rect* rect) const
{
    KELST_ASSERT(kAreainstanceSource, rect);
    Area* area = m_areaLink.GetArea();
    if (!rect || !area)
        return;
    if (!area->HasNoFixedRect()) {
        const Rect& fixed = area->GetFixedRect();
        *rect = Rect{0, Int16(fixed.xMax - fixed.xMin), 0, Int16(fixed.yMax - fixed.yMin)};
        return;
    }
    *rect = Rect();
    const AreaNesting nesting;
    // Past the nesting limit the loop does not start and the rectangle stays empty.
    for (UInt32 i = 0; nesting.IsEntered() && i < area->GetElementCount(); ++i) {
        const Element* element = area->GetElement(i);
        const Widget* widget = element->GetWidget();
        if (!element->IsVisible() || !widget)
            continue;
        // The element is measured under the same label and material that Draw gives it, so the
        // size fits what will be shown.
        const PushedLevels pushed = PushElementLabel(element);
        Quad quad;
        widget->GetQuad(&quad);
        PopElementLabel(pushed);
        rect->Unite(Rect::Bounding(quad));
    }
}

// The plain instance has no clock of its own: it passes the request to the area through the link's
// strategy and ignores the second argument.
void AreaInstance::SetPlaying(bool playing, bool)
{
    if (TimingStrategy* strategy = CheckedStrategy())
        strategy->SetPlaying(m_areaLink.GetArea(), playing);
}

void AreaInstance::Update(UInt32 time, UInt32 elapsed)
{
    if (TimingStrategy* strategy = CheckedStrategy())
        strategy->Update(m_areaLink.GetArea(), time, elapsed);
}

// The area's time starts when the host reaches the offset: with offset 500, host time 700 sets
// 200. Earlier times are ignored, as the unsigned difference would wrap to a huge value.
void AreaInstance::SetTime(UInt32 time, bool force)
{
    if (time < m_startOffset)
        return;
    if (TimingStrategy* strategy = CheckedStrategy())
        strategy->SetTime(m_areaLink.GetArea(), time - m_startOffset, force);
}

// ---- the instance with its own clock ----

void AutonomousAreaInstance::ShowOwnTime() const
{
    // An area holds one current time, although several instances may show it. This instance's time
    // is therefore put into the area just before each use.
    Area* area = GetAreaLink().GetArea();
    if (!area)
        return;
    const TimingStrategy* strategy = GetAreaLink().GetTimingStrategy();
    KELST_ASSERT_AS(kAreainstanceSource, strategy != 0, "GetLink()->GetTimingStrategy() != 0");
    // An event-triggered area keeps the time it already has. A missing strategy is reported, but
    // the area is still set to the instance's time.
    if (!strategy || !strategy->IsExactType(TimingStrategyType::EVENT_TRIGGERED))
        area->SetTime(m_ownTime, false, false);
}

void AutonomousAreaInstance::Draw()
{
    ShowOwnTime();
    AreaInstance::Draw();
}

// Measuring needs the instance's time as much as drawing does: another instance of the same area
// may have left it at a different moment.
void AutonomousAreaInstance::GetSize(Rect* size) const
{
    ShowOwnTime();
    AreaInstance::GetSize(size);
}

void AutonomousAreaInstance::GetQuad(Quad* quad) const
{
    ShowOwnTime();
    AreaInstance::GetQuad(quad);
}

// Reaches the area only for an event-triggered strategy, and only when the caller asks for
// propagation. Otherwise the call changes nothing, not even m_ownPlaying.
void AutonomousAreaInstance::SetPlaying(bool playing, bool propagate)
{
    Area* area = GetAreaLink().GetArea();
    TimingStrategy* strategy = GetAreaLink().GetTimingStrategy();
    if (area && propagate && strategy && strategy->IsExactType(TimingStrategyType::EVENT_TRIGGERED))
        strategy->SetPlaying(area, playing);
}

void AutonomousAreaInstance::Update(UInt32 time, UInt32 elapsed)
{
    TimingStrategy* strategy = GetAreaLink().GetTimingStrategy();
    KELST_ASSERT_AS(kAreainstanceSource, strategy, "GetLink()->GetTimingStrategy()");
    // The strategy receives the addresses of this instance's clock and playing flag, so it can
    // advance them in place.
    if (Area* area = GetAreaLink().GetArea(); area && strategy)
        strategy->UpdateWithOwnTime(&m_ownTime, &m_ownPlaying, area, time, elapsed);
}

// ---- buttons, check boxes and radio buttons ----

void ButtonInstance::OnFocusableChanged(Focusable* focusable)
{
    KELST_ASSERT(kAreainstanceSource, focusable != 0);
    Area* area = GetAreaLink().GetArea();
    if (!focusable || !area || !area->IsKindOf(AreaType::BUTTON))
        return;
    Button* button = static_cast<Button*>(area);
    const TimingStrategy* strategy = GetAreaLink().GetTimingStrategy();
    // The button picks the segment for the new focus state first. Its time, the segment's end and
    // the playing flag are read afterwards, so that the instance's own clock starts in the new
    // segment.
    button->SetFocusState(focusable->GetFocusState(), true, strategy && strategy->OwnsTime());
    m_ownTime = button->GetTime();
    m_segmentEnd = button->GetNextStateTime(m_ownTime);
    m_ownPlaying = button->IsPlaying();
}

// Decides whether this step reaches the end of the segment before the base class hands the clock
// to the strategy. With own time 900, end 1000 and 100 elapsed, playing is switched off; with 50
// elapsed it goes on. The sum is made in 64 bits so that it cannot wrap.
void ButtonInstance::Update(UInt32 time, UInt32 elapsed)
{
    if (m_ownPlaying) {
        Area* area = GetAreaLink().GetArea();
        // An end of 0 means it has not been looked up yet, as when no focus change has come.
        if (m_segmentEnd == 0 && area && area->IsKindOf(AreaType::BUTTON))
            m_segmentEnd = static_cast<Button*>(area)->GetNextStateTime(m_ownTime);
        // The segment plays up to the next one's start and stops there.
        if (m_ownTime < m_segmentEnd && UInt64(m_segmentEnd) <= UInt64(m_ownTime) + elapsed)
            m_ownPlaying = false;
    }
    AutonomousAreaInstance::Update(time, elapsed);
}

// The host's time does not move a button: its clock is set by focus changes in OnFocusableChanged
// and advanced by Update.
void ButtonInstance::SetTime(UInt32, bool) {}

bool ButtonInstance::OnKeyDown(Element* pElement, const KeyEvent* key)
{
    KELST_ASSERT_AS(kAreainstanceSource, pElement != 0, "element != 0");
    if (!pElement)
        return false;
    // The element's handlers may unload its package, this instance with it.
    const Page::Watch watch(pElement);
    const bool raised = Widget::OnKeyDown(pElement, key);
    // The watch must be asked first: if the element is gone, this instance may be gone too and its
    // members cannot be read.
    if (watch.Gone() || !m_buttonBehaviour)
        return raised;
    const Int32 direction = FocusDirection(key);
    Focusable* focusable = AsFocusable(pElement);
    if (direction < 0 || !focusable)
        return raised;
    // For a direction key the answer is whether the focus moved; what the handlers returned no
    // longer counts.
    return focusable->MoveFocus(direction, nullptr) != nullptr;
}

// Validate and cancel act on release and are reported as handled. Another key only clears the
// pressed state and keeps the answer of the element's handlers.
bool ButtonInstance::OnKeyUp(Element* pElement, const KeyEvent* key)
{
    const bool raised = Widget::OnKeyUp(pElement, key);
    Focusable* focusable = AsFocusable(pElement);
    if (!m_buttonBehaviour || !focusable)
        return raised;
    if (IsButtonAction(key, kActionValidate)) {
        focusable->Activate();
        return true;
    }
    if (IsButtonAction(key, kActionCancel)) {
        focusable->Escape();
        return true;
    }
    focusable->SetPressed(false);
    return raised;
}

// The element's handlers run first, but their answer is dropped: the result depends only on
// whether the instance behaves as a button.
bool ButtonInstance::OnMouseDown(Element* pElement, const MouseEvent* mouse)
{
    Widget::OnMouseDown(pElement, mouse);
    Focusable* focusable = AsFocusable(pElement);
    if (m_buttonBehaviour && focusable)
        focusable->SetPressed(true);
    return !m_buttonBehaviour;
}

bool ButtonInstance::OnMouseUp(Element* pElement, const MouseEvent* mouse)
{
    Widget::OnMouseUp(pElement, mouse);
    Focusable* focusable = AsFocusable(pElement);
    if (m_buttonBehaviour && focusable) {
        // The pressed state is cleared before the activation, so whatever the activation runs
        // finds the button released.
        focusable->SetPressed(false);
        focusable->Activate();
    }
    return !m_buttonBehaviour;
}

// The hover state is recorded whether or not the instance behaves as a button; only the return
// value depends on that.
bool ButtonInstance::OnMouseEnter(Element* pElement)
{
    Widget::OnMouseEnter(pElement);
    if (Focusable* focusable = AsFocusable(pElement))
        focusable->SetOver(true);
    return !m_buttonBehaviour;
}

bool ButtonInstance::OnMouseLeave(Element* pElement)
{
    Widget::OnMouseLeave(pElement);
    if (Focusable* focusable = AsFocusable(pElement)) {
        focusable->SetOver(false);
        // A press that slides off the element ends here, so the button does not stay pressed when
        // the release happens elsewhere.
        focusable->SetPressed(false);
    }
    return !m_buttonBehaviour;
}

// ---- sub-pages ----

PageInstance::PageInstance()
{
    // Asks for a copy of the page, focusable elements included. The flags are added to those
    // already set. They do not register the link for copying by themselves: the loader does that
    // when the file's own duplicate field is set.
    AreaLink& link = GetAreaLink();
    link.SetFlags(UInt8(link.GetFlags() | AreaLink::FLAG_DUPLICATE | AreaLink::FLAG_CLONE_FOCUSABLES));
}

void PageInstance::CopyFrom(const EngineObject* from)
{
    AutonomousAreaInstance::CopyFrom(from);
    if (!from)
        return;
    const PageInstance* other = static_cast<const PageInstance*>(from);
    // Identifiers and resolved elements are copied together, so each slot of the copy stays
    // consistent with its identifier.
    for (Int32 i = 0; i < NB_ELEMENT_REFS; ++i) {
        m_elementIds[i] = other->m_elementIds[i];
        m_elements[i] = other->m_elements[i];
    }
}

// Unlike ButtonInstance::OnKeyDown, the element's own key handlers are not run here. The instance
// passes itself to MoveFocus, and the key counts as handled only when the focus moved.
bool PageInstance::OnKeyDown(Element* pElement, const KeyEvent* key)
{
    KELST_ASSERT_AS(kAreainstanceSource, pElement != 0, "element != 0");
    Focusable* focusable = AsFocusable(pElement);
    const Int32 direction = FocusDirection(key);
    if (!focusable || direction < 0)
        return false;
    return focusable->MoveFocus(direction, this) != nullptr;
}

}  // namespace kelst
