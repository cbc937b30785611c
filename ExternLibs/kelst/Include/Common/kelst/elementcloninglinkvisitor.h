#pragma once
// Once an area's copy is complete, points the focus neighbours of its
// focusable elements at the copy's own elements with the same identifiers.
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

namespace kelst {

class ElementCloningLinkVisitor : public Visitor {
public:
    // Reports "newArea != 0" and "originalArea != 0".
    ElementCloningLinkVisitor(Area* newArea, const Area* originalArea);

    void UpdateNeighbors();

    // A direction without neighbour in the original is left as it is; a
    // neighbour the copy lacks is reported and its pointer not stored.
    void VisitFocusable(Focusable* focusable) override;
    void VisitPageFocusable(PageFocusable* pageFocusable) override;
    void VisitCheckable(Checkable* checkable) override;
    void VisitRadioable(Radioable* radioable) override;

private:
    Area* m_newArea;
    const Area* m_originalArea;
};

}  // namespace kelst
