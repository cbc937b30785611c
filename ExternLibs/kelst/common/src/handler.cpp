#include "ExternLibs/kelst/Include/Common/kelst/handler.h"

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ownedlists.h"
#include "typedefinitions.h"

namespace kelst {

namespace {
constexpr const char* kSource = "actioneventhandler";
}

bool DrawHandler::BeforeDraw(Element*)
{
    return false;
}

bool DrawHandler::AfterDraw(Element*)
{
    return false;
}

KELST_DEFINE_ROOT_TYPE(EventHandler, EventHandlerType, EventHandlerType::CLIENT_DEFINED)

// A host handler is nothing a visitor walks over.
void EventHandler::Accept(ConstVisitor&) const {}
void EventHandler::Accept(Visitor&) {}

KELST_DEFINE_ACCEPT(ActionEventHandler)
KELST_DEFINE_TYPE(ActionEventHandler, EventHandler, EventHandlerType, EventHandlerType::ACTION)
KELST_DEFINE_POOL(ActionEventHandler)

ActionEventHandler::~ActionEventHandler()
{
    for (ActionList*& list : m_actions)
        DeleteListAndItems(list);
}

ActionList* ActionEventHandler::GetOrMakeEventList(Int32 event)
{
    KELST_ASSERT(kSource, event >= 0 && event < NB_EVENTS);
    if (event < 0 || event >= NB_EVENTS)
        return nullptr;
    return GetOrMakeList(m_actions[event]);
}

UInt32 ActionEventHandler::GetActionCount(Int32 event) const
{
    if (event < 0 || event >= NB_EVENTS || !m_actions[event])
        return 0;
    return m_actions[event]->size();
}

Action* ActionEventHandler::GetAction(Int32 actionIndex, Int32 event) const
{
    KELST_ASSERT(kSource, event >= 0 && event < NB_EVENTS);
    if (event < 0 || event >= NB_EVENTS)
        return nullptr;
    KELST_ASSERT(kSource, m_actions[event]);
    KELST_ASSERT(kSource, actionIndex >= 0);
    if (!m_actions[event] || actionIndex < 0)
        return nullptr;
    KELST_ASSERT(kSource, actionIndex < int(m_actions[event]->size()));
    return actionIndex < int(m_actions[event]->size()) ? (*m_actions[event])[UInt32(actionIndex)] : nullptr;
}

void ActionEventHandler::ReserveActions(Int32 count, Int32 event)
{
    if (count < 1)
        return;
    if (ActionList* list = GetOrMakeEventList(event))
        list->reserve(UInt32(count));
}

void ActionEventHandler::AddAction(Action* action, Int32 event)
{
    KELST_ASSERT(kSource, action);
    if (!action)
        return;
    if (ActionList* list = GetOrMakeEventList(event))
        list->push_back(action);
}

}  // namespace kelst
