/*
 * Copies areas by way of a stack of copies in progress. BeginArea pushes a new area and turns the
 * given links to it, ShareElement and CloneElement fill the one on top, and FinishArea completes,
 * attaches, records and pops it. Nested copies therefore finish innermost first, and each
 * BeginArea that returned an area needs one FinishArea. Running out of memory for a copy or its
 * record sets m_lostCopies.
 */
#include "ExternLibs/kelst/Include/Common/kelst/areacloningprocess.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/elementcloninglinkvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/elementcloningvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/util.h"

namespace kelst {

namespace {
constexpr const char* kAreacloningprocessSource = "areacloningprocess";
}

AreaCloningProcess::AreaCloningProcess(DuplicatedAreaList* output) : m_output(output) {}

AreaCloningProcess::~AreaCloningProcess() = default;

Area* AreaCloningProcess::BeginArea(Package* package, Area* area, AreaLinkVector* linksToUpdate)
{
    KELST_ASSERT(kAreacloningprocessSource, area != 0);
    KELST_ASSERT(kAreacloningprocessSource, !linksToUpdate->empty());
    if (!area || !linksToUpdate || linksToUpdate->empty())
        return nullptr;
    Factory* factory = Factory::GetSingleton();
    Area* newArea = factory ? factory->CreateArea(area->GetType()) : nullptr;
    KELST_ASSERT(kAreacloningprocessSource, newArea != 0);
    if (!newArea)
        return nullptr;
    // Brings over the area's state only; the elements follow one by one while this copy is on top
    // of the stack.
    newArea->CopyFrom(area);
    // The name is built from the original's identifier: 42 gives "42_copy".
    SetUniqueAreaName(newArea, package, Format("%u_copy", area->GetId().GetValue()));

    // Held before any link leads to it: a copy that cannot be held goes
    // with no link left pointing into it, and the copying counts as lost.
    if (!m_newAreas.push_back(NewArea{package, newArea, area, linksToUpdate})) {
        KELST_ASSERT_AS(kAreacloningprocessSource, false, "out of memory");
        m_lostCopies = true;
        delete newArea;
        return nullptr;
    }
    // Each link keeps its own package and changes only its area. The flag marking it as pointing
    // to a copy waits until FinishArea.
    for (AreaLink* areaLink : *linksToUpdate) {
        KELST_ASSERT(kAreacloningprocessSource, areaLink->GetArea() == area);
        areaLink->SetTarget(areaLink->GetPackage(), newArea);
    }
    return newArea;
}

// The result points into m_newAreas, so it must not be kept across a BeginArea, whose push may
// move the entries.
AreaCloningProcess::NewArea* AreaCloningProcess::Top()
{
    KELST_ASSERT_AS(kAreacloningprocessSource, !m_newAreas.empty(), "m_newAreas.rbegin() != m_newAreas.rend()");
    return m_newAreas.empty() ? nullptr : &m_newAreas.back();
}

void AreaCloningProcess::FinishArea()
{
    NewArea* top = Top();
    if (!top)
        return;
    // Needs the finished element list, so this runs only after the last ShareElement or
    // CloneElement for this area.
    ElementCloningLinkVisitor linkVisitor(top->m_newArea, top->m_originalArea);
    linkVisitor.UpdateNeighbors();
    ResolveScrollLinks(top->m_newArea);
    if (top->m_package)
        top->m_package->AttachArea(top->m_newArea);
    // The flag is added to those already set, leaving the others as they were.
    for (AreaLink* areaLink : *top->m_linksToUpdate)
        areaLink->SetFlags(UInt8(areaLink->GetFlags() | AreaLink::FLAG_POINTS_TO_COPY));
    // Without an output list no record is asked for, and the copy simply stays attached.
    if (m_output && !m_output->push_back(DuplicatedArea{top->m_package, top->m_newArea})) {
        // A copy no record holds could never be removed: it goes now.
        m_lostCopies = true;
        if (top->m_package && DuplicateAreaManager::Exists()) {
            DuplicateAreaManager::Get()->RemoveDuplicate(top->m_package, top->m_newArea);
        } else {
            // Detached before the delete, so that the package does not keep a pointer to a freed
            // area.
            if (top->m_package)
                top->m_package->RemoveArea(top->m_newArea);
            delete top->m_newArea;
        }
    }
    // Popped last, because top points at this very entry.
    m_newAreas.erase(m_newAreas.size() - 1);
}

void AreaCloningProcess::ShareElement(Element* element)
{
    KELST_ASSERT(kAreacloningprocessSource, element != 0);
    NewArea* top = Top();
    Area* area = top ? top->m_newArea : nullptr;
    KELST_ASSERT(kAreacloningprocessSource, area != 0);
    // A copy holds the original's elements in its order: the identifiers
    // were checked when the original was read.
    if (element && area)
        area->AppendElement(element);
}

void AreaCloningProcess::CloneElement(Element* element)
{
    KELST_ASSERT(kAreacloningprocessSource, element != 0);
    NewArea* top = Top();
    if (!element || !top)
        return;
    ElementCloningVisitor cloner(top->m_newArea, top->m_originalArea);
    // A clone the area could not take has no other owner, so it is deleted here.
    if (Element* clone = cloner.Clone(element); clone && !top->m_newArea->AppendElement(clone))
        delete clone;
}

}  // namespace kelst
