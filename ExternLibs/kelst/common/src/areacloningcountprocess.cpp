/*
 * Sends the areas and elements of a planned copy to a count visitor, without making an area or
 * redirecting a link.
 */
#include "ExternLibs/kelst/Include/Common/kelst/areacloningcountprocess.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/elementcloningcountvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/instancecountvisitor.h"

namespace kelst {

namespace {
constexpr const char* kAreacloningcountprocessSource = "areacloningcountprocess";
}

// The visitor is kept by pointer and used in later calls; with null, both methods below do no
// counting.
AreaCloningCountProcess::AreaCloningCountProcess(InstanceCountVisitor* countVisitor) : m_countVisitor(countVisitor)
{
    KELST_ASSERT(kAreacloningcountprocessSource, countVisitor != 0);
}

// Hands back the area it was given, as there is no copy to return.
Area* AreaCloningCountProcess::BeginArea(Package*, Area* area, AreaLinkVector*)
{
    if (area && m_countVisitor)
        area->Accept(*m_countVisitor);
    return area;
}

void AreaCloningCountProcess::CloneElement(Element* element)
{
    KELST_ASSERT(kAreacloningcountprocessSource, element != 0);
    if (!element || !m_countVisitor)
        return;
    // The wrapper lasts for one element, while the count visitor behind it is shared by all calls.
    ElementCloningCountVisitor counter(m_countVisitor);
    element->Accept(counter);
}

}  // namespace kelst
