/*
 * Ties a link's resolved package and area to the names they were read with, and to the strategy
 * that times the area. Solve turns the names into objects using the current package or the bank,
 * SetTarget writes names back from live objects, and Detach cuts the objects while keeping the
 * names where they are still of use. Each link owns its tags, and the tags own their file key.
 */
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"

#include <new>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/util.h"

namespace kelst {

namespace {
constexpr const char* kArealinkSource = "arealink";
}

AreaLinkTags::AreaLinkTags()
{
    // Without a file factory the key stays null, so the other methods test it before use.
    if (FileFactory::Exists())
        m_packageFileName = FileFactory::Get()->CreateFileKey(FILE_KIND_PACKAGE);
    KELST_ASSERT(kArealinkSource, m_packageFileName != 0);
}

AreaLinkTags::~AreaLinkTags()
{
    delete m_packageFileName;
}

KELST_DEFINE_ACCEPT(AreaLinkTags)

void AreaLinkTags::CopyFrom(const AreaLinkTags* from)
{
    KELST_ASSERT(kArealinkSource, from != 0);
    if (!from)
        return;
    // The name is copied into the existing key and not the pointer, because each destructor
    // deletes its own key.
    if (m_packageFileName && from->m_packageFileName)
        m_packageFileName->SetFromName(from->m_packageFileName->GetName().c_str());
    m_areaId = from->m_areaId;
}

// Success does not promise an area: a link without an area identifier succeeds with a null area.
// It fails when a named package is not found or the area is not in the package; in the latter case
// the package found is still returned.
bool AreaLinkTags::Solve(Package* currentPackage, const PackageBank& packageBank, Package** package,
                         Area** area) const
{
    *package = nullptr;
    *area = nullptr;
    if (!m_packageFileName)
        return false;
    // A link without a package name points into the package it was read
    // with.
    const bool named = !m_packageFileName->GetName().empty();
    const FileKey* currentFile = currentPackage ? currentPackage->GetFileName() : nullptr;
    // A link that names the current package's own file is answered without searching the bank.
    if (!named || (currentFile && m_packageFileName->IsSameFile(currentFile->GetName().c_str())))
        *package = currentPackage;
    else
        *package = FindPackageByFileName(packageBank, m_packageFileName);
    if (named && !*package)
        return false;
    if (!m_areaId.IsValid())
        return true;
    *area = *package ? (*package)->GetAreaById(m_areaId) : nullptr;
    return *area != nullptr;
}

KELST_DEFINE_ACCEPT(AreaLink)

AreaLink::AreaLink() : m_linkTags(new AreaLinkTags)
{
    // Links made before the strategies exist (host objects built early)
    // start without one, which means no change of time.
    if (TimingStrategyManager::Exists())
        m_timingStrategy = TimingStrategyManager::Get()->GetStrategy(TimingStrategyType::NO_TIME_CHANGE);
}

AreaLink::~AreaLink()
{
    // A link whose owner goes while a load has it registered (a static
    // element's keyframe, a damaged body) must not be copied from later.
    if (DuplicateAreaManager::Exists() && DuplicateAreaManager::Get()->GetAreaLinkCount() != 0)
        DuplicateAreaManager::Get()->UnregisterAreaLink(this);
    delete m_linkTags;
}

void AreaLink::CopyFrom(const EngineObject* from)
{
    const AreaLink* link = static_cast<const AreaLink*>(from);
    KELST_ASSERT(kArealinkSource, from != 0);
    if (!link)
        return;
    m_timingStrategy = link->m_timingStrategy;
    m_area = link->m_area;
    m_package = link->m_package;
    if (link->m_linkTags) {
        if (!m_linkTags)
            m_linkTags = new AreaLinkTags;
        if (m_linkTags)
            m_linkTags->CopyFrom(link->m_linkTags);
    } else {
        DeleteLinkTags();
    }
    // Only the three lowest flag bits follow the source. Own flags 0x0A and source flags 0x05 give
    // 0x0D.
    m_flags = UInt8((m_flags & ~7) | (link->m_flags & 7));
}

// Sets the objects and brings the names in line with them. A null package leaves an empty file
// name, which Solve later reads as the current package.
void AreaLink::SetTarget(Package* package, Area* area)
{
    m_package = package;
    m_area = area;
    if (!m_linkTags)
        return;
    if (FileKey* fileName = m_linkTags->GetPackageFileName()) {
        const FileKey* packageFile = package ? package->GetFileName() : nullptr;
        fileName->SetFromName(packageFile ? packageFile->GetName().c_str() : "");
    }
    m_linkTags->SetAreaId(area ? area->GetId() : Id());
}

void AreaLink::Detach()
{
    // Links to duplicated areas keep no names, and neither do links without a package.
    const bool named = !(m_flags & FLAG_DUPLICATE) && m_package;
    try {
        if (named && !m_linkTags)
            m_linkTags = new AreaLinkTags;
    } catch (const std::bad_alloc&) {
        // Without room for the names the link is cut all the same.
        m_linkTags = nullptr;
    }
    if (named && m_linkTags) {
        // The names are taken from the live package and area, so this must come before the
        // pointers are cleared.
        SetTarget(m_package, m_area);
    } else {
        DeleteLinkTags();
    }
    m_package = nullptr;
    m_area = nullptr;
}

void AreaLink::SetTimingStrategy(const TimingStrategyType& type)
{
    TimingStrategyManager* manager = TimingStrategyManager::Get();
    KELST_ASSERT_AS(kArealinkSource, manager && manager->IsAvailable(), "TimingStrategyManager::S()->IsAvailable()");
    // Without a manager the link is left with no strategy at all; its former one is not kept.
    m_timingStrategy = manager ? manager->GetStrategy(type) : nullptr;
}

void AreaLink::DeleteLinkTags()
{
    delete m_linkTags;
    m_linkTags = nullptr;
}

}  // namespace kelst
