/*
 * Tallies keyframes, action event handlers and non-empty action lists in m_counts as they are
 * visited.
 */
#include "ExternLibs/kelst/Include/Common/kelst/instancecountvisitor.h"

#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"

namespace kelst {

void InstanceCountVisitor::VisitKeyframe(const Keyframe* keyframe)
{
    ++m_counts[KEYFRAME_COUNT];
    if (keyframe && keyframe->GetActionCount() > 0)
        ++m_counts[ACTION_LIST_COUNT];
}

void InstanceCountVisitor::VisitActionEventHandler(const ActionEventHandler* eventHandler)
{
    ++m_counts[ACTION_EVENT_HANDLER_COUNT];
    // A handler with actions for two events adds two lists. A list that exists but is empty is not
    // counted.
    for (Int32 event = 0; eventHandler && event < ActionEventHandler::NB_EVENTS; ++event)
        if (eventHandler->GetActionCount(event) > 0)
            ++m_counts[ACTION_LIST_COUNT];
}

}  // namespace kelst
