// The walk after a duplication: a page instance's element references are
// found again by id in its page, and those not found are counted.
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"

namespace kelst {

namespace {
constexpr const char* kPostduplicationlinksolvervisitorSource = "postduplicationlinksolvervisitor";
}

// The walk finds references inside each instance's own page, so the package
// is only asked for: a walk started without one is a caller's fault.
PostDuplicationLinkSolverVisitor::PostDuplicationLinkSolverVisitor(Package* currentPackage)
{
    KELST_ASSERT(kPostduplicationlinksolvervisitorSource, currentPackage);
    (void)currentPackage;
}

void PostDuplicationLinkSolverVisitor::VisitElement(Element* element)
{
    VisitWidgetAndKeyframes(element, kPostduplicationlinksolvervisitorSource);
}

void PostDuplicationLinkSolverVisitor::VisitFocusable(Focusable* focusable) { VisitElement(focusable); }

void PostDuplicationLinkSolverVisitor::VisitPageInstance(PageInstance* instance)
{
    VisitAutonomousAreaInstance(instance);
    Area* area = instance->GetAreaLink().GetArea();
    if (!area)
        return;
    KELST_ASSERT(kPostduplicationlinksolvervisitorSource, area->GetType() == AreaType::PAGE);
    for (Int32 i = 0; i < PageInstance::NB_ELEMENT_REFS; ++i) {
        if (!instance->m_elementIds[i].IsValid())
            continue;
        instance->m_elements[i] = area->FindElement(instance->m_elementIds[i]);
        if (!instance->m_elements[i])
            ++m_unresolvedLinks;
    }
}

}  // namespace kelst
