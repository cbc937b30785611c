#pragma once
// The links that want a private copy of their area. Loading a package
// registers every link whose record asks for a copy; the copying itself is
// not part of the library yet: DuplicateAreas reports "false" and copies
// nothing, so those links keep leading to their originals.
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class AreaLink;
class Package;

class DuplicateAreaManager : public Singleton<DuplicateAreaManager> {
public:
    // Not owned; reports "areaLink != 0" without one.
    void RegisterAreaLink(AreaLink* areaLink);
    void ClearAreaLinks();
    UInt32 GetAreaLinkCount() const { return m_areaLinks.size(); }
    AreaLink* GetAreaLink(UInt32 i) const { return i < m_areaLinks.size() ? m_areaLinks[i] : nullptr; }
    void DuplicateAreas(Package* package, bool discardRecord);

private:
    Vector<AreaLink*> m_areaLinks;
};

}  // namespace kelst
