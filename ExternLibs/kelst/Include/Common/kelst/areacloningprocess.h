#pragma once
// The duplication callback that builds the copies.
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"

namespace kelst {

class AreaCloningProcess : public DuplicateAreaProcessCallback {
public:
    // Each finished copy is appended to the list (not owned).
    explicit AreaCloningProcess(DuplicatedAreaList* output);
    ~AreaCloningProcess() override;

    // A new area of the original's type, copied from it and named uniquely
    // in the package after the original's identifier; the links move to it.
    Area* BeginArea(Package* package, Area* area, AreaLinkVector* linksToUpdate) override;
    // Re-targets focus neighbours and scroll bars inside the copy, adds it to
    // its package and marks its links as leading to a copy.
    void FinishArea() override;
    void ShareElement(Element* element) override;
    void CloneElement(Element* element) override;

    // A finished copy the list could not take for want of memory was
    // removed again: the links moved to it lead nowhere.
    bool HasLostCopies() const { return m_lostCopies; }

private:
    struct NewArea {
        Package* m_package;
        Area* m_newArea;
        Area* m_originalArea;
        AreaLinkVector* m_linksToUpdate;
    };

    NewArea* Top();

    Vector<NewArea> m_newAreas;
    DuplicatedAreaList* m_output;
    bool m_lostCopies = false;
};

}  // namespace kelst
