#pragma once
// Walks one area for its copy: each element is cloned or shared (by its
// clone flag), then the links of the cloned elements get copies of their
// own, nested inside the copy under construction.
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"

namespace kelst {

class DuplicateRecursiveVisitor : public WidgetVisitor {
public:
    // Reports "callback != 0" without one; not owned.
    explicit DuplicateRecursiveVisitor(DuplicateAreaProcessCallback* callback);

    // Copies the area for the links (all leading to it) and returns when the
    // copy and its nested copies are finished. A link leading back to an
    // area whose copy is under way is reported ("false") and left to its
    // original: copying it would never end.
    void DuplicateArea(Package* package, Area* area, AreaLinkVector* links);
    void SetCloneFocusables(bool cloneFocusables) { m_cloneFocusables = cloneFocusables; }
    bool GetCloneFocusables() const { return m_cloneFocusables; }

    void VisitElement(Element* element) override;
    void VisitFocusable(Focusable* focusable) override;
    void VisitAreaInstance(AreaInstance* areaInstance) override;
    void VisitEditBox(EditBox* editBox) override;
    void VisitAreaLink(AreaLink* areaLink) override;

private:
    struct LinksByArea {
        Area* m_area;
        AreaLinkVector* m_links;
    };

    // A nested walk sharing the callback and the areas under way.
    DuplicateRecursiveVisitor(DuplicateAreaProcessCallback* callback, Vector<const Area*>* areasInCopy);
    bool IsInCopy(const Area* area) const;
    void DuplicateNested(Package* package, Area* area, AreaLinkVector* links, bool cloneFocusables);
    void ClearLinksByArea();

    DuplicateAreaProcessCallback* m_callback;
    bool m_isInCollectionPass = false;
    bool m_cloneFocusables = false;
    // Ascending by area address.
    Vector<LinksByArea> m_linksByArea;
    Vector<const Area*> m_ownAreasInCopy;
    Vector<const Area*>* m_areasInCopy;
};

}  // namespace kelst
