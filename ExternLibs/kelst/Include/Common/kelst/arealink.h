#pragma once
// The link from a widget, action or text command to the area it shows or
// acts on, and the tags naming a link's target in another package.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"

namespace kelst {

class Area;

class AreaLink : public EngineObject {
    KELST_DECLARE_ACCEPT
public:
    // The target; null until the link is solved.
    Area* GetArea() const { return m_area; }
    void SetArea(Area* area) { m_area = area; }

private:
    Area* m_area = nullptr;
};

// Visited like an acceptor without being one.
class AreaLinkTags {
    KELST_LIBRARY_ALLOCATED
public:
    virtual ~AreaLinkTags();                         // slot 0
    virtual void Accept(ConstVisitor& visitor) const;  // slot 1
    virtual void Accept(Visitor& visitor);             // slot 2
};

}  // namespace kelst
