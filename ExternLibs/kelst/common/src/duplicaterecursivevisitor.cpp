/*
 * Copies an area and, through the links inside the copy, the areas nested in it, leaving the
 * making of areas and elements to a callback. DuplicateArea walks the source first, so that the
 * callback clones or shares its elements, then walks the new area to collect links. A link that
 * wants its own copy is followed at once, while the others are grouped by target area and copied
 * once per group. Nested levels run in visitors of their own but share the list of areas in copy,
 * which stops cycles.
 */
#include "ExternLibs/kelst/Include/Common/kelst/duplicaterecursivevisitor.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace kelst {

namespace {
constexpr const char* kDuplicaterecursivevisitorSource = "duplicaterecursivevisitor";

bool WantsOwnCopy(const AreaLink* areaLink)
{
    return (areaLink->GetFlags() & (AreaLink::FLAG_DUPLICATE | AreaLink::FLAG_POINTS_TO_COPY)) ==
           AreaLink::FLAG_DUPLICATE;
}
}  // namespace

DuplicateRecursiveVisitor::DuplicateRecursiveVisitor(DuplicateAreaProcessCallback* callback)
    : m_callback(callback), m_areasInCopy(&m_ownAreasInCopy)
{
    KELST_ASSERT(kDuplicaterecursivevisitorSource, callback != 0);
}

// A nested visitor borrows the list of the visitor that started it, which must outlive it.
DuplicateRecursiveVisitor::DuplicateRecursiveVisitor(DuplicateAreaProcessCallback* callback,
                                                     Vector<const Area*>* areasInCopy)
    : m_callback(callback), m_areasInCopy(areasInCopy)
{
}

void DuplicateRecursiveVisitor::DuplicateArea(Package* package, Area* area, AreaLinkVector* links)
{
    KELST_ASSERT(kDuplicaterecursivevisitorSource, area != 0);
    if (!area || !m_callback || !links || links->empty())
        return;
    ClearLinksByArea();

    // A null result ends this level before anything is pushed and without FinishArea.
    Area* newArea = m_callback->BeginArea(package, area, links);
    if (!newArea)
        return;
    const UInt32 depth = m_areasInCopy->size();
    // Source and copy are both listed, so IsInCopy catches a link back to either. Two levels deep
    // the list holds four areas; the inner level cuts it back to 2, the outer one to 0.
    m_areasInCopy->push_back(area);
    m_areasInCopy->push_back(newArea);

    m_isInCollectionPass = false;
    area->Accept(*this);
    m_isInCollectionPass = true;
    newArea->Accept(*this);
    m_isInCollectionPass = false;

    for (LinksByArea& entry : m_linksByArea) {
        // Links in a group share one copy: three plain links to one area give a single call with
        // three entries. The first link's package stands for the group.
        DuplicateNested((*entry.m_links)[0]->GetPackage(), entry.m_area, entry.m_links, false);
    }
    ClearLinksByArea();
    while (m_areasInCopy->size() > depth)
        m_areasInCopy->erase(m_areasInCopy->size() - 1);
    m_callback->FinishArea();
}

void DuplicateRecursiveVisitor::DuplicateNested(Package* package, Area* area, AreaLinkVector* links,
                                                bool cloneFocusables)
{
    // A fresh visitor is needed because this one may be in the middle of its collection walk;
    // calling DuplicateArea on it would clear its groups and reset the pass flag.
    DuplicateRecursiveVisitor nested(m_callback, m_areasInCopy);
    nested.SetCloneFocusables(cloneFocusables);
    nested.DuplicateArea(package, area, links);
}

bool DuplicateRecursiveVisitor::IsInCopy(const Area* area) const
{
    for (const Area* inCopy : *m_areasInCopy)
        if (inCopy == area)
            return true;
    return false;
}

void DuplicateRecursiveVisitor::ClearLinksByArea()
{
    for (LinksByArea& entry : m_linksByArea)
        delete entry.m_links;
    m_linksByArea.clear();
}

void DuplicateRecursiveVisitor::VisitElement(Element* element)
{
    KELST_ASSERT(kDuplicaterecursivevisitorSource, element != 0);
    if (!element)
        return;
    // Marking comes before the test below, so a focusable is cloned on the first walk and has its
    // widget searched for links on the second.
    if (m_cloneFocusables && element->IsKindOf(ElementType::FOCUSABLE))
        element->SetCopiedWithInstance(true);
    if (element->IsCopiedWithInstance()) {
        if (!m_isInCollectionPass)
            m_callback->CloneElement(element);
        if (Widget* widget = element->GetWidget())
            widget->Accept(*this);
    } else if (!m_isInCollectionPass) {
        m_callback->ShareElement(element);
    }
}

void DuplicateRecursiveVisitor::VisitFocusable(Focusable* focusable)
{
    VisitElement(focusable);
}

void DuplicateRecursiveVisitor::VisitAreaInstance(AreaInstance* areaInstance)
{
    KELST_ASSERT(kDuplicaterecursivevisitorSource, areaInstance != 0);
    if (areaInstance && m_isInCollectionPass)
        areaInstance->GetAreaLink().Accept(*this);
}

void DuplicateRecursiveVisitor::VisitEditBox(EditBox* editBox)
{
    KELST_ASSERT(kDuplicaterecursivevisitorSource, editBox != 0);
    if (editBox && m_isInCollectionPass)
        editBox->GetAreaLink(EditBox::CURSOR_LINK).Accept(*this);
}

void DuplicateRecursiveVisitor::VisitAreaLink(AreaLink* areaLink)
{
    KELST_ASSERT(kDuplicaterecursivevisitorSource, areaLink != 0);
    KELST_ASSERT(kDuplicaterecursivevisitorSource, m_isInCollectionPass);
    if (!areaLink || !areaLink->GetArea())
        return;
    Area* area = areaLink->GetArea();
    // Following a link back to an area still being copied would recurse without end.
    if (IsInCopy(area)) {
        KELST_ASSERT(kDuplicaterecursivevisitorSource, false);
        return;
    }
    if (WantsOwnCopy(areaLink)) {
        AreaLinkVector links;
        links.push_back(areaLink);
        DuplicateNested(areaLink->GetPackage(), area, &links,
                        (areaLink->GetFlags() & AreaLink::FLAG_CLONE_FOCUSABLES) != 0);
        return;
    }
    UInt32 pos = 0;
    // Groups are sorted by area address. With groups at 10 and 30, a link to 20 goes in at
    // position 1, and a later link to 20 finds it there.
    while (pos < m_linksByArea.size() && m_linksByArea[pos].m_area < area)
        ++pos;
    if (pos == m_linksByArea.size() || m_linksByArea[pos].m_area != area) {
        AreaLinkVector* links = new AreaLinkVector;
        // If no group can be added, the link is dropped and the copy goes on. The vector is freed
        // here because ClearLinksByArea releases only inserted ones.
        if (!links || !m_linksByArea.insert(pos, LinksByArea{area, links})) {
            delete links;
            return;
        }
    }
    m_linksByArea[pos].m_links->push_back(areaLink);
}

}  // namespace kelst
