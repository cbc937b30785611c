/*
 * Runs what an action does to its target: jump an area to a frame, stop or resume it, push its
 * page, or pop a page from the engine's main stack. The three-argument Execute falls back to the
 * plain one, so a class overrides it only when it needs the element and keyframe it is given. Area
 * actions resolve their link on each run and do nothing when it yields no area.
 */
#include "ExternLibs/kelst/Include/Common/kelst/action.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/engine.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {

constexpr const char* kActionSource = "action";

// The main page stack, or null after the engine's report.
PageStack* MainPageStack()
{
    Engine* engine = Engine::Get();
    return engine ? engine->GetPageStack() : nullptr;
}

// The null test comes first because GetElementIndex asserts on a null element.
bool BelongsTo(const Element* element, const Area* area)
{
    return element && area->GetElementIndex(element) >= 0;
}

}  // namespace

void Action::Execute(Element*, UInt32, Int32)
{
    Execute();
}

void Action::Execute() {}

bool Action::IsKindOf(const ActionType&) const
{
    return false;
}

// A keyframe already on the target frame, say target 10 on a keyframe at frame 10, does not jump
// to itself: the area is stopped instead, and only if it holds the element. A null element or a
// negative index gives no keyframe and takes the plain jump.
void ActionGotoFrame::Execute(Element* element, UInt32, Int32 keyframeIdx)
{
    Area* area = GetAreaLink().GetArea();
    if (!area)
        return;
    const Keyframe* keyframe = element && keyframeIdx >= 0 ? element->GetKeyframe(UInt32(keyframeIdx)) : nullptr;
    if (keyframe && keyframe->GetFrameIdx() == UInt32(m_targetFrame)) {
        if (BelongsTo(element, area))
            area->SetPlaying(false, false);
        return;
    }
    Execute();
}

void ActionGotoFrame::Execute()
{
    // Frames become time here: a frame duration of 40 and target frame 5 give 200. Actions are
    // allowed to run on arrival.
    if (Area* area = GetAreaLink().GetArea())
        area->SetTime(UInt32(area->GetFrameDuration()) * UInt32(m_targetFrame), true, false);
}

void ActionStop::Execute()
{
    if (Area* area = GetAreaLink().GetArea())
        area->SetPlaying(false, false);
}

// Stops the linked area in any case, but sets the time only when the element is in that area.
// Actions stay off during that move.
void ActionStop::StopAt(Element* element, UInt32 time)
{
    Area* area = GetAreaLink().GetArea();
    if (!area)
        return;
    area->SetPlaying(false, false);
    if (BelongsTo(element, area))
        area->SetTime(time, false, false);
}

void ActionContinue::Execute()
{
    if (Area* area = GetAreaLink().GetArea())
        area->SetPlaying(true, false);
}

void ActionPushPage::Execute()
{
    Area* area = GetAreaLink().GetArea();
    if (!area)
        return;
    // Only a page can stand on a page stack.
    const bool isPage = area->GetType() == AreaType::PAGE;
    KELST_ASSERT_AS(kActionSource, isPage, "GetLink()->GetArea()->GetType() == AreaType::PAGE");
    PageStack* stack = MainPageStack();
    if (!isPage || !stack)
        return;
    // The cast is unchecked and relies on the type test above.
    Page* page = static_cast<Page*>(area);
    // A page the push refused or abandoned may be freed already (its
    // package unloaded by a page below that heard of the push).
    bool pushed = false;
    stack->Push(page, m_modal, m_layer, &pushed);
    if (pushed)
        page->SelectDefaultFocus();
}

void ActionPopPage::Execute()
{
    if (PageStack* stack = MainPageStack())
        stack->Pop(false, m_layer);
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
