/*
 * Moves one element along its sorted keyframes and draws it. SetTime and Update turn a time into a
 * keyframe index, write that keyframe's state or a blend with the next one into the widget, run
 * the actions that are due, then pass the time on to the widget. Draw relies on the index those
 * calls leave behind. The element owns its widget and keyframes, and holds its draw handlers by
 * reference count.
 */
#include "ExternLibs/kelst/Include/Common/kelst/element.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/common/src/ownedlists.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {
constexpr const char* kElementSource = "element";
}

KELST_DEFINE_ACCEPT(Element)
KELST_DEFINE_ROOT_TYPE(Element, ElementType, ElementType::ELEMENT)
KELST_DEFINE_POOL(Element)

Element::Element() : m_currentKeyframe(0), m_maskMode(0), m_reservedBits(0) {}

Element::~Element()
{
    delete m_widget;
    ClearDrawHandlers();
    DeleteListAndItems(m_keyframes);
}

// Plain values are copied here; the widget, keyframes and draw handlers are left alone, so a
// cloner has to build those itself.
void Element::CopyFrom(const EngineObject* from)
{
    const Element* element = static_cast<const Element*>(from);
    KELST_ASSERT(kElementSource, element != 0);
    if (!element)
        return;
    NamedObject::CopyFrom(element);
    m_currentKeyframe = element->m_currentKeyframe;
    m_maskMode = element->m_maskMode;
    m_flags = UInt8((m_flags & ~(FLAG_VISIBLE | FLAG_COPY_WITH_INSTANCE)) |
                    (element->m_flags & (FLAG_VISIBLE | FLAG_COPY_WITH_INSTANCE)));
}

// Takes ownership and deletes the old widget. The early return keeps a repeated call with the same
// pointer from deleting the widget it is about to store.
void Element::SetWidget(Widget* widget)
{
    if (widget == m_widget)
        return;
    delete m_widget;
    m_widget = widget;
}

WidgetType Element::GetWidgetType() const
{
    KELST_ASSERT(kElementSource, m_widget);
    return m_widget ? m_widget->GetType() : WidgetType(-1);
}

Keyframe* Element::FindKeyframe(UInt32 frameIdx) const
{
    if (m_keyframes)
        for (Keyframe* keyframe : *m_keyframes)
            if (keyframe->GetFrameIdx() == frameIdx)
                return keyframe;
    return nullptr;
}

void Element::ReserveKeyframes(Int32 n)
{
    if (n >= 1 && GetOrMakeList(m_keyframes))
        m_keyframes->reserve(UInt32(n));
}

// Inserts before the first larger frame index, which keeps the list sorted whatever the order of
// the calls. With frames 0, 10 and 20, adding 15 stops at 20 and inserts at position 2. An equal
// index trips the assertion, but the scan goes on and the new keyframe lands after the old one.
bool Element::AddKeyframe(Keyframe* keyframe)
{
    KELST_ASSERT(kElementSource, keyframe);
    if (!keyframe || !GetOrMakeList(m_keyframes))
        return false;
    Keyframe** it = m_keyframes->begin();
    for (; it != m_keyframes->end(); ++it) {
        if ((*it)->GetFrameIdx() > keyframe->GetFrameIdx())
            break;
        if ((*it)->GetFrameIdx() == keyframe->GetFrameIdx()) {
            KELST_ASSERT(kElementSource, (*it)->GetFrameIdx() != keyframe->GetFrameIdx());
        }
    }
    return m_keyframes->insert(UInt32(it - m_keyframes->begin()), keyframe);
}

// With no keyframe list, ApplyKeyframes returns before it writes the index, so this marker
// survives SetTime and Update.
void Element::SetStatic()
{
    KELST_ASSERT(kElementSource, !m_keyframes);
    m_currentKeyframe = STATIC_KEYFRAME;
}

void Element::AddDrawHandler(const RefPtr<DrawHandler>& handler)
{
    KELST_ASSERT(kElementSource, handler.GetPtr());
    if (!handler.GetPtr())
        return;
    if (!m_drawHandlers)
        m_drawHandlers = new Vector<RefPtr<DrawHandler>>;
    if (m_drawHandlers)
        m_drawHandlers->push_back(handler);
}

void Element::ClearDrawHandlers()
{
    delete m_drawHandlers;
    m_drawHandlers = nullptr;
}

// Finds the last keyframe that starts at or before time. Frames 0, 10 and 20 with a duration of 40
// start at 0, 400 and 800: time 500 stops at index 2 and gives 1, time 900 reaches the end and
// gives 2. A time before the first start gives -1.
Int32 Element::FindCurrentKeyframe(UInt32 time, UInt16 frameDuration) const
{
    if (!m_keyframes)
        return NO_KEYFRAME;
    const UInt32 count = m_keyframes->size();
    for (UInt32 i = 0; i < count; ++i)
        if ((*m_keyframes)[i]->GetFrameIdx() * UInt32(frameDuration) > time)
            return Int32(i) - 1;
    return Int32(count) - 1;
}

// Returns false only when an action made this element go away; the caller must then leave without
// touching a member.
bool Element::ApplyKeyframes(UInt32 time, UInt32 elapsed, UInt16 frameDuration, bool runActions)
{
    if (!m_keyframes)
        return true;
    // The stored index has 12 bits; the lists are indexed with the full one.
    const Int32 k = FindCurrentKeyframe(time, frameDuration);
    m_currentKeyframe = k;
    if (k == NO_KEYFRAME)
        return true;
    KELST_ASSERT(kElementSource, m_currentKeyframe < int(m_keyframes->size()));
    const Keyframe* current = (*m_keyframes)[UInt32(k)];
    const Keyframe* next = k + 1 < Int32(m_keyframes->size()) ? (*m_keyframes)[UInt32(k + 1)] : nullptr;
    if (m_widget) {
        if (next && (next->GetCurve() != 0 || next->GetState()->RequiresInterpolation())) {
            const UInt32 s0 = current->GetFrameIdx() * UInt32(frameDuration);
            const UInt32 s1 = next->GetFrameIdx() * UInt32(frameDuration);
            InterpolationInfo info;
            // The current start is at or before time and the next one is after it, so the divisor
            // is above zero. Starts 400 and 800 at time 500 give 100 / 400 = 0.25.
            info.m_position = Float32(time - s0) / Float32(s1 - s0);
            info.m_curve = next->GetCurve();
            info.m_from = current->GetState();
            info.m_to = next->GetState();
            m_widget->Interpolate(&info);
        } else {
            State* state = m_widget->GetCurrentState();
            KELST_ASSERT_AS(kElementSource, state != 0, "m_state != 0");
            if (state)
                state->CopyFrom(current->GetState());
        }
    }
    return !runActions || RunKeyframeActions(time, elapsed, frameDuration);
}

bool Element::RunKeyframeActions(UInt32 time, UInt32 elapsed, UInt16 frameDuration)
{
    if (!m_keyframes)
        return true;
    const Int32 remembered = m_currentKeyframe;
    const Int32 count = Int32(m_keyframes->size());
    Int32 firstKeyframe = -1;
    Int32 lastKeyframe = -1;
    for (Int32 i = 0; i < count; ++i) {
        const UInt32 start = (*m_keyframes)[UInt32(i)]->GetFrameIdx() * UInt32(frameDuration);
        // A step leaves out its lower end so that neighbouring steps don't run a keyframe twice:
        // time 500 with elapsed 100 takes a start at 500 but not one at 400. With elapsed 0 the
        // start must match exactly.
        const bool selected = elapsed == 0 ? start == time : (time - elapsed < start && start <= time);
        if (!selected)
            continue;
        if (firstKeyframe < 0)
            firstKeyframe = i;
        lastKeyframe = i;
        if (elapsed == 0)
            break;
    }
    if (firstKeyframe < 0)
        return true;
    KELST_ASSERT(kElementSource, firstKeyframe >= 0 && firstKeyframe < (Int32)m_keyframes->size());
    KELST_ASSERT(kElementSource, lastKeyframe >= 0 && lastKeyframe < (Int32)m_keyframes->size());
    // The starts are sorted, so the selected keyframes are one run.
    const Page::Watch watch(this);
    for (Int32 i = firstKeyframe; i <= lastKeyframe; ++i) {
        Keyframe* keyframe = (*m_keyframes)[UInt32(i)];
        const UInt32 start = keyframe->GetFrameIdx() * UInt32(frameDuration);
        for (UInt32 a = 0; a < keyframe->GetActionCount(); ++a) {
            keyframe->GetAction(a)->Execute(this, start, i);
            // An action can destroy this element, so this test has to come before the next read of
            // a member or keyframe.
            if (watch.Gone())
                return false;
        }
        // An action that moved the element to another keyframe makes the rest of the run stale, so
        // it is dropped once this keyframe's own actions are done.
        if (m_currentKeyframe != remembered)
            return true;
    }
    return true;
}

void Element::SetTime(UInt32 time, UInt16 frameDuration, bool runActions, bool force)
{
    if (!IsVisible())
        return;
    if (!ApplyKeyframes(time, 0, frameDuration, runActions))
        return;
    if (m_widget)
        m_widget->SetTime(time, force);
}

void Element::Update(UInt32 time, UInt32 elapsed, UInt16 frameDuration, bool playing)
{
    if (!IsVisible())
        return;
    if (!ApplyKeyframes(time, elapsed, frameDuration, playing))
        return;
    if (m_widget)
        m_widget->Update(time, elapsed);
}

// Later handlers are asked first. A handler that returns true ends this walk, not the drawing.
void Element::WalkDrawHandlers(bool (DrawHandler::*call)(Element*))
{
    for (UInt32 i = GetDrawHandlerCount(); i > 0; --i) {
        DrawHandler* handler = (*m_drawHandlers)[i - 1].GetPtr();
        if (handler->IsEnabled() && (handler->*call)(this))
            return;
    }
}

void Element::Draw()
{
    if (!IsVisible() || m_currentKeyframe == NO_KEYFRAME)
        return;
    DisplayStack* displayStack = DisplayStack::Get();
    if (!displayStack)
        return;
    displayStack->SetMaskMode(m_maskMode);
    WalkDrawHandlers(&DrawHandler::BeforeDraw);
    // The colour is read after the BeforeDraw walk, so a change made there counts. Its top eight
    // bits must not be zero: 0x80FFFFFF draws, 0x00FFFFFF does not. The AfterDraw walk follows in
    // both cases.
    if (m_widget && (displayStack->GetColor() >> 24) > 0)
        m_widget->Draw();
    WalkDrawHandlers(&DrawHandler::AfterDraw);
}

}  // namespace kelst
