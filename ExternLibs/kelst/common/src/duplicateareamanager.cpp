#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"

namespace kelst {

namespace {
constexpr const char* kSource = "duplicateareamanager";
}

void DuplicateAreaManager::RegisterAreaLink(AreaLink* areaLink)
{
    KELST_ASSERT(kSource, areaLink != 0);
    if (areaLink)
        m_areaLinks.push_back(areaLink);
}

void DuplicateAreaManager::ClearAreaLinks()
{
    m_areaLinks.clear();
}

void DuplicateAreaManager::DuplicateAreas(Package*, bool)
{
    // Copying areas is not built: the registered links stay on their
    // originals, and the report says so when there are any.
    if (!m_areaLinks.empty())
        KELST_ASSERT(kSource, false);
}

}  // namespace kelst
