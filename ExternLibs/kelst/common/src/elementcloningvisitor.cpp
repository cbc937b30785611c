/*
 * Builds a deep copy of an element by visiting the original. Accept returns nothing, so the visits
 * talk through the m_cloned members: a caller either sets one as the destination to fill, as with
 * widgets, states and links, or clears it and picks up the object that the visit created, as with
 * keyframes, actions and event handlers. CloneElement drives the walk from widget to keyframes to
 * handlers. Links to the original's own area are turned towards the new area; neighbours of
 * focusable elements are not set here.
 */
#include "ExternLibs/kelst/Include/Common/kelst/elementcloningvisitor.h"

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace kelst {

namespace {
constexpr const char* kElementcloningvisitorSource = "elementcloningvisitor";
}

// The original area may be null, as only the new one is asserted. No link is redirected then,
// because the comparison in VisitAreaLink needs a target that is not null.
ElementCloningVisitor::ElementCloningVisitor(Area* newArea, const Area* originalArea)
    : m_newArea(newArea), m_originalArea(originalArea)
{
    KELST_ASSERT(kElementcloningvisitorSource, newArea != 0);
}

// The results of an earlier call are cleared first, so a visitor can be used again and a failed or
// null clone gives null rather than the previous element.
Element* ElementCloningVisitor::Clone(const Element* elementToClone)
{
    KELST_ASSERT(kElementcloningvisitorSource, elementToClone != 0);
    m_clonedElement = nullptr;
    m_clonedWidget = nullptr;
    m_clonedKeyframe = nullptr;
    m_clonedState = nullptr;
    m_clonedAction = nullptr;
    m_clonedLink = nullptr;
    m_clonedEventHandler = nullptr;
    if (elementToClone)
        elementToClone->Accept(*this);
    return m_clonedElement;
}

// --- Elements and keyframes -------------------------------------------------

void ElementCloningVisitor::CloneElement(const Element* element, bool focusable)
{
    const Widget* widget = element->GetWidget();
    Factory* factory = Factory::GetSingleton();
    // The factory picks the element class from the widget type, so an element without a widget
    // can't be cloned and the result stays null.
    Element* newElement = widget && factory ? factory->CreateElement(widget->GetType()) : nullptr;
    m_clonedElement = newElement;
    KELST_ASSERT(kElementcloningvisitorSource, m_clonedElement != 0);
    KELST_ASSERT(kElementcloningvisitorSource, newElement != 0);
    if (!newElement)
        return;
    newElement->CopyFrom(element);

    m_clonedWidget = newElement->GetWidget();
    // The destination has to be set before the visit, since CopyWidget writes into it. The
    // original's widget is known to exist here, because no new element would have been made
    // without it.
    if (m_clonedWidget)
        widget->Accept(*this);

    if (element->GetKeyframeCount() > 0)
        newElement->ReserveKeyframes(Int32(element->GetKeyframeCount()));
    for (UInt32 i = 0; i < element->GetKeyframeCount(); ++i) {
        // Cleared on each round: if the visit fails, a leftover pointer would add the previous
        // keyframe a second time, and the element would later delete it twice.
        m_clonedKeyframe = nullptr;
        element->GetKeyframe(i)->Accept(*this);
        KELST_ASSERT(kElementcloningvisitorSource, m_clonedKeyframe != 0);
        if (m_clonedKeyframe)
            newElement->AddKeyframe(m_clonedKeyframe);
    }

    if (!focusable)
        return;
    const Focusable* original = static_cast<const Focusable*>(element);
    for (UInt32 i = 0; i < original->GetEventHandlerCount(); ++i) {
        m_clonedEventHandler = nullptr;
        RefPtr<EventHandler> handler = original->GetEventHandler(Int32(i));
        if (handler.GetPtr())
            handler->Accept(*this);
        // The new handler is wrapped in a RefPtr here, which puts it under reference counting. The
        // cast needs the factory to make a focusable element for each widget type that focusable
        // originals carry.
        if (m_clonedEventHandler)
            static_cast<Focusable*>(newElement)->AddEventHandler(RefPtr<EventHandler>(m_clonedEventHandler));
    }
}

void ElementCloningVisitor::VisitElement(const Element* element)
{
    KELST_ASSERT(kElementcloningvisitorSource, element != 0);
    if (element)
        CloneElement(element, false);
}

void ElementCloningVisitor::VisitFocusable(const Focusable* focusable)
{
    KELST_ASSERT(kElementcloningvisitorSource, focusable != 0);
    if (focusable)
        CloneElement(focusable, true);
}

void ElementCloningVisitor::VisitPageFocusable(const PageFocusable* pageFocusable)
{
    KELST_ASSERT(kElementcloningvisitorSource, pageFocusable != 0);
    if (pageFocusable)
        CloneElement(pageFocusable, true);
}

void ElementCloningVisitor::VisitCheckable(const Checkable* checkable)
{
    KELST_ASSERT(kElementcloningvisitorSource, checkable != 0);
    if (checkable)
        CloneElement(checkable, true);
}

void ElementCloningVisitor::VisitRadioable(const Radioable* radioable)
{
    KELST_ASSERT(kElementcloningvisitorSource, radioable != 0);
    if (radioable)
        CloneElement(radioable, true);
}

void ElementCloningVisitor::VisitKeyframe(const Keyframe* keyframe)
{
    KELST_ASSERT(kElementcloningvisitorSource, keyframe != 0);
    KELST_ASSERT(kElementcloningvisitorSource, m_clonedElement != 0);
    if (!keyframe || !m_clonedElement)
        return;
    Factory* factory = Factory::GetSingleton();
    // The type comes from the cloned element so that the new keyframe's state is of the kind its
    // widget uses. That is why the element and its widget must exist before keyframes are visited.
    Keyframe* newKeyframe = factory ? factory->CreateKeyframe(m_clonedElement->GetWidgetType()) : nullptr;
    if (!newKeyframe)
        return;
    m_clonedKeyframe = newKeyframe;
    // AddKeyframe sorts by this index, so it has to be in place before CloneElement receives the
    // keyframe.
    newKeyframe->SetFrameIdx(keyframe->GetFrameIdx());
    newKeyframe->SetCurve(keyframe->GetCurve());
    // The state already exists inside the new keyframe and is filled in place, unlike the actions
    // below, which are created one by one.
    m_clonedState = newKeyframe->GetState();
    if (m_clonedState && keyframe->GetState())
        keyframe->GetState()->Accept(*this);

    const UInt32 actionCount = keyframe->GetActionCount();
    if (actionCount > 0)
        newKeyframe->ReserveActions(Int32(actionCount));
    for (UInt32 i = 0; i < actionCount; ++i) {
        // Without this reset, an action that could not be created would leave the previous one to
        // be added again.
        m_clonedAction = nullptr;
        const Action* originalAction = keyframe->GetAction(i);
        KELST_ASSERT(kElementcloningvisitorSource, originalAction != 0);
        if (!originalAction)
            continue;
        originalAction->Accept(*this);
        KELST_ASSERT(kElementcloningvisitorSource, m_clonedAction != 0);
        if (m_clonedAction)
            newKeyframe->AddAction(m_clonedAction);
    }
}

// --- Widgets --------------------------------------------------------------

bool ElementCloningVisitor::CopyWidget(const Widget* original, const char* text)
{
    // The text is the expression shown if the assertion fails, so each visit passes the name of
    // its own parameter.
    KELST_ASSERT_AS(kElementcloningvisitorSource, original != 0, text);
    KELST_ASSERT(kElementcloningvisitorSource, m_clonedWidget != 0);
    // The false result matters to the widgets with links, which would otherwise cast and use a
    // null destination.
    if (!original || !m_clonedWidget)
        return false;
    m_clonedWidget->CopyFrom(original);
    return true;
}

void ElementCloningVisitor::CloneLinkWithTarget(const AreaLink& original, AreaLink& clone)
{
    // A link with no target area is left as the widget copy made it. A link with one is copied
    // again through VisitAreaLink, which can redirect it.
    if (!original.GetArea())
        return;
    m_clonedLink = &clone;
    original.Accept(*this);
}

void ElementCloningVisitor::VisitText(const Text* text) { CopyWidget(text, "text != 0"); }
void ElementCloningVisitor::VisitRichText(const RichText* richText) { CopyWidget(richText, "richText != 0"); }
void ElementCloningVisitor::VisitImage(const Image* image) { CopyWidget(image, "image != 0"); }
void ElementCloningVisitor::VisitRectShape(const RectShape* rectShape) { CopyWidget(rectShape, "rectShape != 0"); }

void ElementCloningVisitor::VisitPlaceholder(const Placeholder* placeholder)
{
    CopyWidget(placeholder, "placeholder != 0");
}

void ElementCloningVisitor::VisitListBox(const ListBox* listBox)
{
    if (!CopyWidget(listBox, "listBox != 0"))
        return;
    // CopyWidget has just succeeded, so the destination is not null. It has the original's type
    // because the factory built the element from that type, which makes this cast valid. The edit
    // box and slider visits rely on the same thing.
    ListBox* newListBox = static_cast<ListBox*>(m_clonedWidget);
    // Links are paired by index, so link i of the original ends up as link i of the copy.
    for (Int32 i = 0; i < ListBox::NB_LINKS; ++i)
        CloneLinkWithTarget(listBox->GetAreaLink(i), newListBox->GetAreaLink(i));
}

void ElementCloningVisitor::VisitEditBox(const EditBox* editBox)
{
    if (!CopyWidget(editBox, "editBox != 0"))
        return;
    EditBox* newEditBox = static_cast<EditBox*>(m_clonedWidget);
    for (Int32 i = 0; i < EditBox::NB_LINKS; ++i)
        CloneLinkWithTarget(editBox->GetAreaLink(i), newEditBox->GetAreaLink(i));
}

void ElementCloningVisitor::VisitSlider(const Slider* slider)
{
    if (!CopyWidget(slider, "slider != 0"))
        return;
    Slider* newSlider = static_cast<Slider*>(m_clonedWidget);
    for (Int32 i = 0; i < Slider::NB_LINKS; ++i)
        CloneLinkWithTarget(slider->GetAreaLink(i), newSlider->GetAreaLink(i));
}

// Every instance kind arrives here: the clone widget is of the original's
// kind, so its copy is the kind's own.
void ElementCloningVisitor::VisitAreaInstance(const AreaInstance* areaInstance)
{
    if (!CopyWidget(areaInstance, "areaInstance != 0"))
        return;
    CloneLinkWithTarget(areaInstance->GetAreaLink(), static_cast<AreaInstance*>(m_clonedWidget)->GetAreaLink());
}

void ElementCloningVisitor::VisitAutonomousAreaInstance(const AutonomousAreaInstance* instance)
{
    VisitAreaInstance(instance);
}

// The more specific instance kinds pass the call up step by step until VisitAreaInstance does the
// copy, so a change there reaches them all.
void ElementCloningVisitor::VisitButtonInstance(const ButtonInstance* instance)
{
    VisitAutonomousAreaInstance(instance);
}

void ElementCloningVisitor::VisitCheckBoxInstance(const CheckBoxInstance* instance)
{
    VisitButtonInstance(instance);
}

void ElementCloningVisitor::VisitRadioButtonInstance(const RadioButtonInstance* instance)
{
    VisitCheckBoxInstance(instance);
}

void ElementCloningVisitor::VisitPageInstance(const PageInstance* instance)
{
    VisitAutonomousAreaInstance(instance);
}

// --- States -----------------------------------------------------------------

// Each state class copies its own values and its bases' (a rich text's
// commands included).
void ElementCloningVisitor::CopyState(const State* original, const char* text)
{
    KELST_ASSERT_AS(kElementcloningvisitorSource, original != 0, text);
    State* newState = m_clonedState;
    const State* originalState = original;
    KELST_ASSERT(kElementcloningvisitorSource, newState != 0);
    KELST_ASSERT(kElementcloningvisitorSource, originalState != 0);
    // The destination is the state that VisitKeyframe took from the new keyframe; the visit has
    // nothing to hand back.
    if (newState && originalState)
        newState->CopyFrom(originalState);
}

void ElementCloningVisitor::VisitState(const State* state) { CopyState(state, "state != 0"); }

void ElementCloningVisitor::VisitRotationState(const RotationState* rotationState)
{
    CopyState(rotationState, "rotationState != 0");
}

void ElementCloningVisitor::VisitPosState(const PosState* posState) { CopyState(posState, "posState != 0"); }

void ElementCloningVisitor::VisitScaleState(const ScaleState* scaleState)
{
    CopyState(scaleState, "scaleState != 0");
}

void ElementCloningVisitor::VisitRectState(const RectState* rectState) { CopyState(rectState, "rectState != 0"); }

void ElementCloningVisitor::VisitTextState(const TextState* textState) { CopyState(textState, "textState != 0"); }

void ElementCloningVisitor::VisitRichTextState(const RichTextState* richTextState)
{
    CopyState(richTextState, "richTextState != 0");
}

void ElementCloningVisitor::VisitImageState(const ImageState* imageState)
{
    CopyState(imageState, "imageState != 0");
}

void ElementCloningVisitor::VisitRectShapeState(const RectShapeState* rectShapeState)
{
    CopyState(rectShapeState, "rectShapeState != 0");
}

// --- Actions and handlers -----------------------------------------------------

Action* ElementCloningVisitor::CreateAction(const Action* original)
{
    // The new action is both stored for the loop that started the visit and returned for the visit
    // to fill. A null original also gives null, so the visits below can test the result alone
    // before they read from the original.
    KELST_ASSERT_AS(kElementcloningvisitorSource, original != 0, "action != 0");
    Factory* factory = Factory::GetSingleton();
    m_clonedAction = original && factory ? factory->CreateAction(original->GetType()) : nullptr;
    KELST_ASSERT(kElementcloningvisitorSource, m_clonedAction != 0);
    return m_clonedAction;
}

// Whether or not the original link has a target.
void ElementCloningVisitor::CloneActionLink(const ActionArea* original)
{
    // CreateAction makes a fresh action and copies nothing into it, so the link is copied even
    // without a target; a widget's link has been through CopyFrom by this point. The cast limits
    // this method to actions derived from ActionArea.
    m_clonedLink = &static_cast<ActionArea*>(m_clonedAction)->GetAreaLink();
    original->GetAreaLink().Accept(*this);
}

void ElementCloningVisitor::VisitActionGotoFrame(const ActionGotoFrame* action)
{
    ActionGotoFrame* newAction = static_cast<ActionGotoFrame*>(CreateAction(action));
    if (!newAction)
        return;
    // Fields are copied one by one in these visits, so a new field in an action class has to be
    // added to its visit too.
    newAction->m_targetFrame = action->m_targetFrame;
    CloneActionLink(action);
}

void ElementCloningVisitor::VisitActionContinue(const ActionContinue* action)
{
    if (CreateAction(action))
        CloneActionLink(action);
}

void ElementCloningVisitor::VisitActionStop(const ActionStop* action)
{
    if (CreateAction(action))
        CloneActionLink(action);
}

void ElementCloningVisitor::VisitActionPushPage(const ActionPushPage* action)
{
    ActionPushPage* newAction = static_cast<ActionPushPage*>(CreateAction(action));
    if (!newAction)
        return;
    newAction->m_modal = action->m_modal;
    newAction->m_layer = action->m_layer;
    CloneActionLink(action);
}

void ElementCloningVisitor::VisitActionPopPage(const ActionPopPage* action)
{
    // The layer is all that is carried over; no link is cloned for this action.
    ActionPopPage* newAction = static_cast<ActionPopPage*>(CreateAction(action));
    if (newAction)
        newAction->m_layer = action->m_layer;
}

void ElementCloningVisitor::VisitActionEventHandler(const ActionEventHandler* eventHandler)
{
    KELST_ASSERT(kElementcloningvisitorSource, eventHandler != 0);
    Factory* factory = Factory::GetSingleton();
    EventHandler* handler = eventHandler && factory ? factory->CreateEventHandler(eventHandler->GetType()) : nullptr;
    // The kind is tested before the cast because the factory returns the general handler type. The
    // member stays null on a mismatch, which CloneElement reads as no handler to add.
    m_clonedEventHandler = handler && handler->IsKindOf(EventHandlerType::ACTION)
                               ? static_cast<ActionEventHandler*>(handler)
                               : nullptr;
    KELST_ASSERT(kElementcloningvisitorSource, m_clonedEventHandler != 0);
    if (!m_clonedEventHandler) {
        // A handler of the wrong kind still has to be freed. This RefPtr takes it and releases it
        // when the block ends; for a null handler there is nothing to release.
        RefPtr<EventHandler> discard(handler);
        return;
    }
    // Actions are kept per event, so each is added under the event it came from and in its
    // original order. Reserving is skipped for an event without actions.
    for (Int32 event = 0; event < ActionEventHandler::NB_EVENTS; ++event) {
        const UInt32 count = eventHandler->GetActionCount(event);
        if (count > 0)
            m_clonedEventHandler->ReserveActions(Int32(count), event);
        for (UInt32 i = 0; i < count; ++i) {
            // Same rule as for keyframe actions: a null or failed action must not cause the
            // previous one to be added twice.
            m_clonedAction = nullptr;
            const Action* action = eventHandler->GetAction(Int32(i), event);
            if (action)
                action->Accept(*this);
            KELST_ASSERT(kElementcloningvisitorSource, m_clonedAction != 0);
            if (m_clonedAction)
                m_clonedEventHandler->AddAction(m_clonedAction, event);
        }
    }
}

// --- Links --------------------------------------------------------------------

void ElementCloningVisitor::VisitAreaLink(const AreaLink* areaLink)
{
    KELST_ASSERT(kElementcloningvisitorSource, areaLink != 0);
    KELST_ASSERT(kElementcloningvisitorSource, m_clonedLink != 0);
    if (!areaLink || !m_clonedLink)
        return;
    // The full copy comes first, as it would overwrite a redirected area. When area A is copied to
    // B, a link to A becomes a link to B, while a link to some other area C still leads to C.
    m_clonedLink->CopyFrom(areaLink);
    // A link of the element to its own area stays inside the copy.
    if (areaLink->GetArea() && areaLink->GetArea() == m_originalArea)
        m_clonedLink->SetArea(m_newArea);
    // A destination serves for one link. Clearing it means that a later visit without a new
    // destination stops at the test above instead of overwriting this link.
    m_clonedLink = nullptr;
}

}  // namespace kelst
