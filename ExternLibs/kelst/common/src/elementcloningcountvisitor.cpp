/*
 * Tallies the objects that cloning an element would make, by walking the element the way
 * ElementCloningVisitor does. Each object is sent to the count visitor, which does the counting,
 * while this visitor handles the descent: from element to widget, keyframes and event handlers,
 * and from those to states, actions and text commands. The two walks have to stay in step, so an
 * object newly created by the cloner needs a matching visit here.
 */
#include "ExternLibs/kelst/Include/Common/kelst/elementcloningcountvisitor.h"

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/instancecountvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"

namespace kelst {

namespace {
constexpr const char* kElementcloningcountvisitorSource = "elementcloningcountvisitor";
}

ElementCloningCountVisitor::ElementCloningCountVisitor(InstanceCountVisitor* countVisitor)
    : m_countVisitor(countVisitor)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, countVisitor != 0);
}

// An object that has parts accepts this visitor, which counts it and goes on to the parts; the
// element itself goes straight to the count visitor, since accepting this one again would lead
// back here without end.
void ElementCloningCountVisitor::CountElement(Element* element, bool focusable)
{
    if (!element || !m_countVisitor)
        return;
    element->Accept(*m_countVisitor);
    if (Widget* widget = element->GetWidget())
        widget->Accept(*this);
    if (element->GetKeyframeCount() > 0) {
        // The list that holds the keyframes is an allocation of its own with no visit to count it,
        // so it is added by hand. It is left out for an element without keyframes because the
        // cloner reserves no list then.
        m_countVisitor->AddCount(InstanceCountVisitor::KEYFRAME_LIST_COUNT, 1);
        for (UInt32 i = 0; i < element->GetKeyframeCount(); ++i)
            element->GetKeyframe(i)->Accept(*this);
    }
    if (!focusable)
        return;
    // The cast holds because the callers that pass true are the visits for focusable kinds;
    // VisitElement passes false.
    Focusable* original = static_cast<Focusable*>(element);
    // The RefPtr keeps the handler alive for the length of its visit, and empty slots are passed
    // over.
    for (UInt32 i = 0; i < original->GetEventHandlerCount(); ++i)
        if (RefPtr<EventHandler> handler = original->GetEventHandler(Int32(i)); handler.GetPtr())
            handler->Accept(*this);
}

void ElementCloningCountVisitor::VisitElement(Element* element)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, element != 0);
    CountElement(element, false);
}

void ElementCloningCountVisitor::VisitFocusable(Focusable* focusable)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, focusable != 0);
    CountElement(focusable, true);
}

void ElementCloningCountVisitor::VisitPageFocusable(PageFocusable* pageFocusable)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, pageFocusable != 0);
    CountElement(pageFocusable, true);
}

void ElementCloningCountVisitor::VisitCheckable(Checkable* checkable)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, checkable != 0);
    CountElement(checkable, true);
}

void ElementCloningCountVisitor::VisitRadioable(Radioable* radioable)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, radioable != 0);
    CountElement(radioable, true);
}

// Counts the keyframe, then its state and its actions. A keyframe with a state and two actions
// sends four objects to the count visitor, plus the commands if the state is a rich text one.
void ElementCloningCountVisitor::VisitKeyframe(Keyframe* keyframe)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, keyframe != 0);
    if (!keyframe || !m_countVisitor)
        return;
    keyframe->Accept(*m_countVisitor);
    if (keyframe->GetState())
        keyframe->GetState()->Accept(*this);
    for (UInt32 i = 0; i < keyframe->GetActionCount(); ++i)
        if (Action* action = keyframe->GetAction(i))
            action->Accept(*this);
}

// The links a clone copies lead where the original's do: they make nothing.
void ElementCloningCountVisitor::CountWidget(Widget* widget)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, widget != 0);
    if (!widget || !m_countVisitor)
        return;
    widget->Accept(*m_countVisitor);
    KELST_ASSERT(kElementcloningcountvisitorSource, widget->GetCurrentState() != 0);
    // A widget carries a current state apart from those in the keyframes, so it is counted once
    // more here for each widget.
    if (State* state = widget->GetCurrentState())
        state->Accept(*this);
}

// Expands to one visit method for each class in the widget list, all with the same body. A widget
// class missing from that list gets no visit from here.
#define KELST_COUNT_WIDGET_VISIT(Class) \
    void ElementCloningCountVisitor::Visit##Class(Class* widget) { CountWidget(widget); }
KELST_CLONED_WIDGETS(KELST_COUNT_WIDGET_VISIT)
#undef KELST_COUNT_WIDGET_VISIT

void ElementCloningCountVisitor::CountState(State* state)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, state != 0);
    if (state && m_countVisitor)
        state->Accept(*m_countVisitor);
}

// These state kinds hold nothing further to count, so each is one object.
void ElementCloningCountVisitor::VisitState(State* state) { CountState(state); }
void ElementCloningCountVisitor::VisitRotationState(RotationState* state) { CountState(state); }
void ElementCloningCountVisitor::VisitPosState(PosState* state) { CountState(state); }
void ElementCloningCountVisitor::VisitScaleState(ScaleState* state) { CountState(state); }
void ElementCloningCountVisitor::VisitRectState(RectState* state) { CountState(state); }
void ElementCloningCountVisitor::VisitTextState(TextState* state) { CountState(state); }
void ElementCloningCountVisitor::VisitImageState(ImageState* state) { CountState(state); }
void ElementCloningCountVisitor::VisitRectShapeState(RectShapeState* state) { CountState(state); }

// The commands are separate objects owned through the state: three commands give four counts. The
// loop repeats the null tests because CountState returns nothing to tell that it gave up.
void ElementCloningCountVisitor::VisitRichTextState(RichTextState* state)
{
    CountState(state);
    for (UInt32 i = 0; state && m_countVisitor && i < state->GetCommandCount(); ++i)
        state->GetCommand(i)->Accept(*m_countVisitor);
}

void ElementCloningCountVisitor::CountAction(Action* action)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, action != 0);
    if (action && m_countVisitor)
        action->Accept(*m_countVisitor);
}

// Simple actions count as one object each, and their links add nothing.
void ElementCloningCountVisitor::VisitActionGotoFrame(ActionGotoFrame* action) { CountAction(action); }
void ElementCloningCountVisitor::VisitActionContinue(ActionContinue* action) { CountAction(action); }
void ElementCloningCountVisitor::VisitActionStop(ActionStop* action) { CountAction(action); }
void ElementCloningCountVisitor::VisitActionPushPage(ActionPushPage* action) { CountAction(action); }
void ElementCloningCountVisitor::VisitActionPopPage(ActionPopPage* action) { CountAction(action); }

// Counts the handler and then the actions of each event in turn. Two actions on one event and one
// on another give four counts in all. The actions accept this visitor, so they end up in
// CountAction like those of a keyframe.
void ElementCloningCountVisitor::VisitActionEventHandler(ActionEventHandler* eventHandler)
{
    KELST_ASSERT(kElementcloningcountvisitorSource, eventHandler != 0);
    if (!eventHandler || !m_countVisitor)
        return;
    eventHandler->Accept(*m_countVisitor);
    for (Int32 event = 0; event < ActionEventHandler::NB_EVENTS; ++event)
        for (UInt32 i = 0; i < eventHandler->GetActionCount(event); ++i)
            if (Action* action = eventHandler->GetAction(Int32(i), event))
                action->Accept(*this);
}

}  // namespace kelst
