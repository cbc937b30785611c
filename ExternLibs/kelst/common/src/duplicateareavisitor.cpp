/*
 * Walks elements, widgets, keyframes, actions and text commands to find links that ask for their
 * own copy of an area, and hands each such area to a DuplicateRecursiveVisitor. The other Visit
 * methods pass the walk on to what their object holds; the branches meet in VisitAreaLink, which
 * picks the links and starts the duplication. The recursive visitor is borrowed from the caller
 * and must outlive the walk. Its clone-focusables setting is shared state, changed for one link at
 * a time and put back afterwards.
 */
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareavisitor.h"

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicaterecursivevisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"

namespace kelst {

namespace {
constexpr const char* kDuplicateareavisitorSource = "duplicateareavisitor";
}

DuplicateAreaVisitor::DuplicateAreaVisitor(DuplicateRecursiveVisitor* recursiveVisitor)
    : m_recursiveVisitor(recursiveVisitor)
{
    KELST_ASSERT(kDuplicateareavisitorSource, recursiveVisitor != 0);
}

void DuplicateAreaVisitor::VisitElement(Element* element)
{
    KELST_ASSERT(kDuplicateareavisitorSource, element != 0);
    VisitWidgetAndKeyframes(element, kDuplicateareavisitorSource);
}

void DuplicateAreaVisitor::VisitFocusable(Focusable* focusable)
{
    VisitElement(focusable);
    // The RefPtr keeps a reference to the handler while its actions are walked. Null handlers are
    // skipped.
    for (UInt32 i = 0; focusable && i < focusable->GetEventHandlerCount(); ++i)
        if (RefPtr<EventHandler> handler = focusable->GetEventHandler(Int32(i)); handler.GetPtr())
            handler->Accept(*this);
}

void DuplicateAreaVisitor::VisitKeyframe(Keyframe* keyframe)
{
    if (!keyframe)
        return;
    // A keyframe may lack a state or hold empty action slots; both are passed over. When the state
    // is a rich text state, this is how the links in its commands are reached.
    if (keyframe->GetState())
        keyframe->GetState()->Accept(*this);
    for (UInt32 i = 0; i < keyframe->GetActionCount(); ++i)
        if (Action* action = keyframe->GetAction(i))
            action->Accept(*this);
}

void DuplicateAreaVisitor::VisitAreaInstance(AreaInstance* areaInstance)
{
    KELST_ASSERT(kDuplicateareavisitorSource, areaInstance != 0);
    if (areaInstance)
        areaInstance->GetAreaLink().Accept(*this);
}

void DuplicateAreaVisitor::VisitEditBox(EditBox* editBox)
{
    KELST_ASSERT(kDuplicateareavisitorSource, editBox != 0);
    if (!editBox)
        return;
    editBox->GetAreaLink(EditBox::FIELD_LINK).Accept(*this);
    editBox->GetAreaLink(EditBox::CURSOR_LINK).Accept(*this);
}

void DuplicateAreaVisitor::VisitListBox(ListBox* listBox)
{
    KELST_ASSERT(kDuplicateareavisitorSource, listBox != 0);
    if (!listBox)
        return;
    listBox->GetAreaLink(ListBox::HEADER_LINK).Accept(*this);
    listBox->GetAreaLink(ListBox::FOOTER_LINK).Accept(*this);
    listBox->GetAreaLink(ListBox::ITEM_LINK).Accept(*this);
}

// The reader registers the links of sliders, actions and area-instance text
// commands for duplication as well; counting them keeps the real run within
// the pools.
void DuplicateAreaVisitor::VisitSlider(Slider* slider)
{
    KELST_ASSERT(kDuplicateareavisitorSource, slider != 0);
    for (Int32 i = 0; slider && i < Slider::NB_LINKS; ++i)
        slider->GetAreaLink(i).Accept(*this);
}

void DuplicateAreaVisitor::VisitRichText(RichText* richText)
{
    // Only the state current at the time of the walk is entered here; states held by keyframes
    // come through VisitKeyframe.
    if (richText && richText->GetCurrentState())
        richText->GetCurrentState()->Accept(*this);
}

void DuplicateAreaVisitor::VisitRichTextState(RichTextState* state)
{
    for (UInt32 i = 0; state && i < state->GetCommandCount(); ++i)
        state->GetCommand(i)->Accept(*this);
}

void DuplicateAreaVisitor::VisitAreaInstanceTextCommand(AreaInstanceTextCommand* command)
{
    if (command)
        command->GetAreaLink().Accept(*this);
}

void DuplicateAreaVisitor::VisitActionGotoFrame(ActionGotoFrame* action) { VisitActionArea(action); }
void DuplicateAreaVisitor::VisitActionContinue(ActionContinue* action) { VisitActionArea(action); }
void DuplicateAreaVisitor::VisitActionStop(ActionStop* action) { VisitActionArea(action); }
void DuplicateAreaVisitor::VisitActionPushPage(ActionPushPage* action) { VisitActionArea(action); }

// The four actions above end here, since each has its target in the one link of ActionArea.
void DuplicateAreaVisitor::VisitActionArea(ActionArea* action)
{
    if (action)
        action->GetAreaLink().Accept(*this);
}

void DuplicateAreaVisitor::VisitActionEventHandler(ActionEventHandler* eventHandler)
{
    // GetAction takes the index first and the event second, the reverse of the loop order.
    for (Int32 event = 0; eventHandler && event < ActionEventHandler::NB_EVENTS; ++event)
        for (UInt32 i = 0; i < eventHandler->GetActionCount(event); ++i)
            if (Action* action = eventHandler->GetAction(Int32(i), event))
                action->Accept(*this);
}

void DuplicateAreaVisitor::VisitAreaLink(AreaLink* areaLink)
{
    KELST_ASSERT(kDuplicateareavisitorSource, areaLink != 0);
    // Both flags are masked out and compared with FLAG_DUPLICATE alone, so a link passes only when
    // it asks for a copy and does not point to one yet. With both flags set, or neither, it is
    // skipped.
    if (!areaLink || (areaLink->GetFlags() & (AreaLink::FLAG_DUPLICATE | AreaLink::FLAG_POINTS_TO_COPY)) !=
                         AreaLink::FLAG_DUPLICATE)
        return;
    KELST_ASSERT(kDuplicateareavisitorSource, m_recursiveVisitor != 0);
    if (!m_recursiveVisitor || !areaLink->GetPackage() || !areaLink->GetArea())
        return;
    // The setting belongs to the shared visitor, so it is saved, set from this link and restored
    // after the call. Otherwise one link's choice would leak into the next area.
    const bool saved = m_recursiveVisitor->GetCloneFocusables();
    m_recursiveVisitor->SetCloneFocusables((areaLink->GetFlags() & AreaLink::FLAG_CLONE_FOCUSABLES) != 0);
    // DuplicateArea returns at once on an empty list, so even a single link is passed in a vector.
    AreaLinkVector links;
    links.push_back(areaLink);
    m_recursiveVisitor->DuplicateArea(areaLink->GetPackage(), areaLink->GetArea(), &links);
    m_recursiveVisitor->SetCloneFocusables(saved);
}

}  // namespace kelst
