#pragma once
// The duplication callback that only counts what building the copies would
// create, so that the pools can be grown before the real run.
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"

namespace kelst {

class InstanceCountVisitor;

class AreaCloningCountProcess : public DuplicateAreaProcessCallback {
public:
    // Reports "countVisitor != 0" without one; not owned.
    explicit AreaCloningCountProcess(InstanceCountVisitor* countVisitor);

    // Counts one area of the area's kind and goes on over the original.
    Area* BeginArea(Package* package, Area* area, AreaLinkVector* linksToUpdate) override;
    void FinishArea() override {}
    void ShareElement(Element*) override {}
    void CloneElement(Element* element) override;

private:
    InstanceCountVisitor* m_countVisitor;
};

}  // namespace kelst
