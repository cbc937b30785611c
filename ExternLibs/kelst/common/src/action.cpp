#include "ExternLibs/kelst/Include/Common/kelst/action.h"

#include "typedefinitions.h"

namespace kelst {

void Action::Execute(Element*, UInt32, Int32)
{
    Execute();
}

void Action::Execute() {}

bool Action::IsKindOf(const ActionType&) const
{
    return false;
}

KELST_DEFINE_POOL(ActionArea)
KELST_DEFINE_POOL(ActionList)

#define KELST_ACTION(Class, Base, value) \
    KELST_DEFINE_ACCEPT(Class)           \
    KELST_DEFINE_TYPE(Class, Base, ActionType, value) \
    KELST_DEFINE_POOL(Class)

KELST_ACTION(ActionGotoFrame, ActionArea, ActionType::GOTO_FRAME)
KELST_ACTION(ActionStop, ActionArea, ActionType::STOP)
KELST_ACTION(ActionContinue, ActionArea, ActionType::CONTINUE)
KELST_ACTION(ActionPushPage, ActionArea, ActionType::PUSH_PAGE)
KELST_ACTION(ActionPopPage, Action, ActionType::POP_PAGE)

}  // namespace kelst
