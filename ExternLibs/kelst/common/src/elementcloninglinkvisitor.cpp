/*
 * Gives the focusable elements of a copied area their neighbours. A neighbour pointer in the
 * original leads to an element of the original area, so each one is translated by id into its
 * counterpart in the new area. UpdateNeighbors must run once the new area holds all its elements,
 * because a neighbour may come later in the list than the element that points to it.
 */
#include "ExternLibs/kelst/Include/Common/kelst/elementcloninglinkvisitor.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/util.h"

namespace kelst {

namespace {
constexpr const char* kElementcloninglinkvisitorSource = "elementcloninglinkvisitor";
}

ElementCloningLinkVisitor::ElementCloningLinkVisitor(Area* newArea, const Area* originalArea)
    : m_newArea(newArea), m_originalArea(originalArea)
{
    KELST_ASSERT(kElementcloninglinkvisitorSource, newArea != 0);
    KELST_ASSERT(kElementcloninglinkvisitorSource, originalArea != 0);
}

void ElementCloningLinkVisitor::UpdateNeighbors()
{
    KELST_ASSERT(kElementcloninglinkvisitorSource, m_newArea != 0);
    if (!m_newArea || !m_originalArea)
        return;
    for (UInt32 i = 0; i < m_newArea->GetElementCount(); ++i)
        m_newArea->GetElement(i)->Accept(*this);
}

// The copy and its original are paired by id, so ids must match between the two areas. If the
// original's right neighbour has id 7, the copy gets the new area's element with id 7.
void ElementCloningLinkVisitor::VisitFocusable(Focusable* focusable)
{
    KELST_ASSERT(kElementcloninglinkvisitorSource, focusable != 0);
    if (!focusable)
        return;
    Element* originalElement = FindElement(m_originalArea, focusable->GetId());
    KELST_ASSERT(kElementcloninglinkvisitorSource, originalElement != 0);
    // The kind is tested before the cast, as an id match alone does not prove that the original is
    // focusable.
    if (!originalElement || !originalElement->IsKindOf(ElementType::FOCUSABLE))
        return;
    const Focusable* original = static_cast<const Focusable*>(originalElement);
    for (Int32 direction = 0; direction < Focusable::NB_DIRECTIONS; ++direction) {
        const Focusable* neighbor = original->GetNeighbour(direction);
        if (!neighbor)
            continue;
        Focusable* newNeighbor = FindFocusable(m_newArea, neighbor->GetId());
        KELST_ASSERT(kElementcloninglinkvisitorSource, newNeighbor != 0);
        // A neighbour with no counterpart leaves this direction as it was, and the other
        // directions are still handled.
        if (newNeighbor)
            focusable->SetNeighbour(direction, newNeighbor);
    }
}

void ElementCloningLinkVisitor::VisitPageFocusable(PageFocusable* pageFocusable)
{
    KELST_ASSERT(kElementcloninglinkvisitorSource, pageFocusable != 0);
    VisitFocusable(pageFocusable);
}

void ElementCloningLinkVisitor::VisitCheckable(Checkable* checkable)
{
    KELST_ASSERT(kElementcloninglinkvisitorSource, checkable != 0);
    VisitFocusable(checkable);
}

void ElementCloningLinkVisitor::VisitRadioable(Radioable* radioable)
{
    KELST_ASSERT(kElementcloninglinkvisitorSource, radioable != 0);
    VisitCheckable(radioable);
}

}  // namespace kelst
