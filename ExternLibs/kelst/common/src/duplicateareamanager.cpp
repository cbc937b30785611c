#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/areacloningprocess.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicaterecursivevisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"

namespace kelst {

namespace {
constexpr const char* kDuplicateareamanagerSource = "duplicateareamanager";

bool IsHeldElsewhere(const Package* package, const Area* copy, const Element* element)
{
    for (UInt32 i = 0; i < package->GetAreaCount(); ++i) {
        const Area* area = package->GetArea(i);
        if (area != copy && area->GetElementIndex(element) >= 0)
            return true;
    }
    return false;
}
}  // namespace

DuplicateAreaProcessCallback::~DuplicateAreaProcessCallback() = default;

DuplicateAreaManager::~DuplicateAreaManager()
{
    for (Record& record : m_records)
        delete record.m_list;
}

void DuplicateAreaManager::RegisterAreaLink(AreaLink* areaLink)
{
    KELST_ASSERT(kDuplicateareamanagerSource, areaLink != 0);
    if (areaLink)
        m_areaLinks.push_back(areaLink);
}

void DuplicateAreaManager::UnregisterAreaLink(const AreaLink* areaLink)
{
    for (UInt32 i = m_areaLinks.size(); i > 0; --i)
        if (m_areaLinks[i - 1] == areaLink)
            m_areaLinks.erase(i - 1);
}

void DuplicateAreaManager::ClearAreaLinks()
{
    m_areaLinks.clear();
}

bool DuplicateAreaManager::DuplicateAreas(Package* package, bool discardRecord, DuplicatedAreaList* made)
{
    DuplicatedAreaList* list = new DuplicatedAreaList;
    bool complete = true;
    // A link destroyed while the copies are made leaves the list: the
    // count is read at every step.
    for (UInt32 i = 0; i < m_areaLinks.size(); ++i) {
        AreaLink* currentAreaLink = m_areaLinks[i];
        KELST_ASSERT(kDuplicateareamanagerSource, currentAreaLink != 0);
        if (!currentAreaLink)
            continue;
        Package* duplicationPackage = currentAreaLink->GetPackage();
        Area* duplicationArea = currentAreaLink->GetArea();
        KELST_ASSERT(kDuplicateareamanagerSource, duplicationPackage != 0);
        KELST_ASSERT(kDuplicateareamanagerSource, duplicationArea != 0);
        // Nothing to copy from.
        if (!duplicationPackage || !duplicationArea || !list)
            continue;
        AreaCloningProcess process(list);
        DuplicateRecursiveVisitor visitor(&process);
        visitor.SetCloneFocusables((currentAreaLink->GetFlags() & AreaLink::FLAG_CLONE_FOCUSABLES) != 0);
        AreaLinkVector links;
        links.push_back(currentAreaLink);
        visitor.DuplicateArea(duplicationPackage, duplicationArea, &links);
        complete = complete && !process.HasLostCopies();
    }
    for (AreaLink* areaLink : m_areaLinks)
        if (areaLink)
            areaLink->SetFlags(UInt8(areaLink->GetFlags() & ~AreaLink::FLAG_POINTS_TO_COPY));
    m_areaLinks.clear();

    for (UInt32 i = 0; made && complete && list && i < list->size(); ++i)
        complete = made->push_back((*list)[i]);
    const Int32 index = complete && !discardRecord && package ? FindRecord(package) : -1;
    if (!complete || (!discardRecord && package && index < 0 && !m_records.push_back(Record{package, list}))) {
        // Copies no record holds could never be removed, and a lost copy
        // leaves its links leading nowhere: every copy goes.
        if (list)
            for (const DuplicatedArea& copy : *list)
                RemoveDuplicate(copy.m_package, copy.m_area);
        delete list;
        return false;
    }
    if (discardRecord || !package) {
        delete list;
        return true;
    }
    if (index >= 0) {
        delete m_records[UInt32(index)].m_list;
        m_records[UInt32(index)].m_list = list;
    }
    return true;
}

void DuplicateAreaManager::RemoveDuplicates(Package* package)
{
    KELST_ASSERT(kDuplicateareamanagerSource, package != 0);
    const Int32 index = FindRecord(package);
    if (index < 0)
        return;
    DuplicatedAreaList* list = m_records[UInt32(index)].m_list;
    m_records.erase(UInt32(index));
    if (!list)
        return;
    RemoveDuplicates(list->begin(), list->size());
    delete list;
}

void DuplicateAreaManager::RemoveDuplicatesIn(Package* owner)
{
    KELST_ASSERT(kDuplicateareamanagerSource, owner != 0);
    DuplicatedAreaList going;
    for (Record& record : m_records) {
        DuplicatedAreaList* list = record.m_list;
        if (list && going.reserve(going.size() + list->size())) {
            // One pass: the list keeps the others in their order.
            UInt32 kept = 0;
            for (UInt32 i = 0; i < list->size(); ++i) {
                const DuplicatedArea copy = (*list)[i];
                if (copy.m_package != owner)
                    (*list)[kept++] = copy;
                else
                    going.push_back(copy);
            }
            while (list->size() > kept)
                list->erase(list->size() - 1);
            continue;
        }
        for (UInt32 i = 0; list && i < list->size();) {
            const DuplicatedArea copy = (*list)[i];
            if (copy.m_package != owner) {
                ++i;
                continue;
            }
            list->erase(i);
            if (!going.push_back(copy))
                RemoveDuplicate(copy.m_package, copy.m_area);
        }
    }
    RemoveDuplicates(going.begin(), going.size());
}

void DuplicateAreaManager::RemoveDuplicate(Package* package, Area* area)
{
    const DuplicatedArea copy{package, area};
    RemoveDuplicates(&copy, 1);
}

void DuplicateAreaManager::RemoveDuplicates(const DuplicatedArea* copies, UInt32 count)
{
    Departure departure;
    Vector<Area*> doomed;
    // The packages holding the copies, each once: without the engine's bank
    // they are the ones known to hold into them (page stacks and the host
    // hear of the departure either way).
    PackageBank owners;
    for (UInt32 c = 0; c < count; ++c) {
        bool listed = !copies[c].m_package;
        for (UInt32 i = owners.size(); i > 0 && !listed; --i)
            listed = owners[i - 1] == copies[c].m_package;
        if (!listed)
            owners.push_back(copies[c].m_package);
    }
    const PackageBank& bank = m_bank ? *m_bank : owners;

    // The copies by address, each once: a copy named twice goes once, and
    // the packages let go of all of them in one walk each.
    Vector<const Area*> going;
    Vector<UInt8> gone;
    bool sorted = going.reserve(count);
    for (UInt32 c = 0; sorted && c < count; ++c)
        if (copies[c].m_package && copies[c].m_area)
            going.push_back(copies[c].m_area);
    if (sorted) {
        std::sort(going.begin(), going.end(), std::less<const Area*>());
        const Area** last = std::unique(going.begin(), going.end());
        while (going.end() != last)
            going.erase(going.size() - 1);
        sorted = gone.reserve(going.size());
        for (UInt32 i = 0; sorted && i < going.size(); ++i)
            gone.push_back(0);
    }

    // How many areas of their package hold each element a copy cloned,
    // counted in one walk of the packages: an element a copy cloned is
    // deleted with it only when no other area of its package holds it.
    // Memory running out asks the package again for each element.
    Map<std::pair<const Package*, const Element*>, UInt32> holders;
    bool counted = sorted;
    try {
        for (UInt32 c = 0; counted && c < count; ++c)
            for (UInt32 i = 0; copies[c].m_package && copies[c].m_area && i < copies[c].m_area->GetElementCount(); ++i)
                if (copies[c].m_area->GetElement(i)->IsCopiedWithInstance())
                    holders[{copies[c].m_package, copies[c].m_area->GetElement(i)}] = 0;
        for (UInt32 p = 0; counted && !holders.empty() && p < owners.size(); ++p)
            for (UInt32 a = 0; a < owners[p]->GetAreaCount(); ++a) {
                const Area* area = owners[p]->GetArea(a);
                for (UInt32 i = 0; i < area->GetElementCount(); ++i) {
                    const auto held = holders.find({owners[p], area->GetElement(i)});
                    if (held != holders.end())
                        ++held->second;
                }
            }
    } catch (const std::bad_alloc&) {
        counted = false;
    }

    for (UInt32 c = 0; c < count; ++c) {
        Package* package = copies[c].m_package;
        Area* area = copies[c].m_area;
        KELST_ASSERT(kDuplicateareamanagerSource, package != 0);
        KELST_ASSERT(kDuplicateareamanagerSource, area != 0);
        if (!package || !area)
            continue;
        if (sorted) {
            const Area** at = std::lower_bound(going.begin(), going.end(), area, std::less<const Area*>());
            UInt8& once = gone[UInt32(at - going.begin())];
            if (once)
                continue;
            once = 1;
        } else if (departure.HoldsArea(area)) {
            continue;
        }
        // The copy's own holds no longer count as held elsewhere, nor do
        // those of the copies gone before it.
        if (counted && package->HoldsArea(area))
            for (UInt32 i = 0; i < area->GetElementCount(); ++i) {
                const auto held = holders.find({package, area->GetElement(i)});
                if (held != holders.end())
                    --held->second;
            }
        // The shared elements go back to being their original area's alone.
        // A clone flag set on an original after this copy shared it (a later
        // copy that clones focusables) does not make it the copy's: another
        // area of the package still holds it.
        for (UInt32 i = area->GetElementCount(); i > 0; --i) {
            Element* element = area->GetElement(i - 1);
            if (!element->IsCopiedWithInstance())
                area->RemoveElement(element);
            else if (counted ? holders.find({package, element})->second > 0 : IsHeldElsewhere(package, area, element))
                area->RemoveElement(element);
        }
        if (sorted ? doomed.push_back(area) : departure.AddArea(area) && doomed.push_back(area)) {
            if (!sorted)
                package->RemoveArea(area);
            continue;
        }
        // No room to gather it: it goes alone, now.
        package->RemoveArea(area);
        Departure alone;
        alone.AddArea(area);
        Release(bank, alone);
        delete area;
    }
    if (sorted) {
        for (Package* owner : owners)
            owner->RemoveAreas(going);
        Vector<const Area*> leaving;
        bool merged = leaving.reserve(doomed.size());
        for (UInt32 i = 0; merged && i < doomed.size(); ++i)
            leaving.push_back(doomed[i]);
        std::sort(leaving.begin(), leaving.end(), std::less<const Area*>());
        merged = merged && departure.AddSortedAreas(leaving);
        for (UInt32 i = 0; !merged && i < doomed.size(); ++i)
            if (!departure.AddArea(doomed[i])) {
                Departure alone;
                alone.AddArea(doomed[i]);
                Release(bank, alone);
                delete doomed[i];
                doomed[i] = nullptr;
            }
    }
    Release(bank, departure);
    for (Area* area : doomed)
        delete area;
}

void DuplicateAreaManager::Release(const PackageBank& bank, const Departure& departure)
{
    // Nothing the packages keep leads into a copy once it is deleted,
    // whoever made the link (another package may name "<id>_copy").
    m_cutLinks += ReleaseHoldersOf(bank, departure);
    for (Record& record : m_records) {
        DuplicatedAreaList* list = record.m_list;
        UInt32 kept = 0;
        for (UInt32 i = 0; list && i < list->size(); ++i)
            if (!departure.HoldsArea((*list)[i].m_area))
                (*list)[kept++] = (*list)[i];
        while (list && list->size() > kept)
            list->erase(list->size() - 1);
    }
}

void DuplicateAreaManager::RecordDuplicate(Package* package, Area* area)
{
    KELST_ASSERT(kDuplicateareamanagerSource, package != 0);
    KELST_ASSERT(kDuplicateareamanagerSource, area != 0);
    if (!package || !area)
        return;
    Int32 index = FindRecord(package);
    if (index < 0) {
        DuplicatedAreaList* list = new DuplicatedAreaList;
        if (!list || !m_records.push_back(Record{package, list})) {
            delete list;
            return;
        }
        index = Int32(m_records.size()) - 1;
    }
    m_records[UInt32(index)].m_list->push_back(DuplicatedArea{package, area});
}

const DuplicatedAreaList* DuplicateAreaManager::GetRecord(const Package* package) const
{
    const Int32 index = FindRecord(package);
    return index >= 0 ? m_records[UInt32(index)].m_list : nullptr;
}

bool DuplicateAreaManager::IsRecordedCopy(const Area* area) const
{
    for (const Record& record : m_records)
        for (UInt32 i = 0; area && record.m_list && i < record.m_list->size(); ++i)
            if ((*record.m_list)[i].m_area == area)
                return true;
    return false;
}

bool DuplicateAreaManager::GetRecordedCopies(Vector<const Area*>* copies) const
{
    UInt32 count = 0;
    for (const Record& record : m_records)
        count += record.m_list ? record.m_list->size() : 0;
    if (!copies->reserve(copies->size() + count))
        return false;
    for (const Record& record : m_records)
        for (UInt32 i = 0; record.m_list && i < record.m_list->size(); ++i)
            copies->push_back((*record.m_list)[i].m_area);
    std::sort(copies->begin(), copies->end(), std::less<const Area*>());
    return true;
}

Int32 DuplicateAreaManager::FindRecord(const Package* package) const
{
    for (UInt32 i = 0; i < m_records.size(); ++i)
        if (m_records[i].m_package == package)
            return Int32(i);
    return -1;
}

}  // namespace kelst
