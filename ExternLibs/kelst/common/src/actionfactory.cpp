// The factory of keyframe actions: one kind of action per action type read
// from a package, so that a loader never names the action classes itself.
#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"

namespace kelst {

namespace {
constexpr const char* kActionfactorySource = "actionfactory";
}

ActionFactory::~ActionFactory() = default;

Action* ActionFactory::CreateAction(const ActionType& type)
{
    switch (type.GetValue()) {
    case ActionType::GOTO_FRAME: return CreateActionGotoFrame();
    case ActionType::STOP: return CreateActionStop();
    case ActionType::CONTINUE: return CreateActionContinue();
    case ActionType::PUSH_PAGE: return CreateActionPushPage();
    case ActionType::POP_PAGE: return CreateActionPopPage();
    default: KELST_ASSERT(kActionfactorySource, false); return nullptr;
    }
}

Action* ActionFactory::CreateActionGotoFrame() { return new ActionGotoFrame; }
Action* ActionFactory::CreateActionContinue() { return new ActionContinue; }
Action* ActionFactory::CreateActionStop() { return new ActionStop; }
Action* ActionFactory::CreateActionPushPage() { return new ActionPushPage; }
Action* ActionFactory::CreateActionPopPage() { return new ActionPopPage; }

}  // namespace kelst
