#pragma once
// Private copies of the areas that duplicate-flagged links show. Loading a
// package registers every link whose record asks for a copy; right after
// the load each such link is moved to a fresh copy of its area, added to the
// package that owns the original and named after it ("%u_copy"). The copies
// are recorded under the package whose load made them, so that unloading
// that package removes them again.
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class Area;
class Departure;
class AreaLink;
class Element;
class Package;

// A copy and the package that owns it.
struct DuplicatedArea {
    Package* m_package;
    Area* m_area;
};

class DuplicatedAreaList : public Vector<DuplicatedArea> {
    KELST_LIBRARY_ALLOCATED
};

typedef Vector<AreaLink*> AreaLinkVector;

// What the duplication walk reports as it meets an area and its elements.
class DuplicateAreaProcessCallback {
public:
    virtual ~DuplicateAreaProcessCallback();
    // Slot 1: the area the walk goes on with (the copy, or for counting the
    // original itself).
    virtual Area* BeginArea(Package* package, Area* area, AreaLinkVector* linksToUpdate) = 0;
    virtual void FinishArea() = 0;                   // slot 2
    virtual void ShareElement(Element* element) = 0;  // slot 3
    virtual void CloneElement(Element* element) = 0;  // slot 4
};

class DuplicateAreaManager : public Singleton<DuplicateAreaManager> {
public:
    ~DuplicateAreaManager();  // deletes the record's lists, never the copies

    // Not owned; reports "areaLink != 0" without one.
    void RegisterAreaLink(AreaLink* areaLink);
    // Forgets every registration of the link: a link that goes away before
    // the copies are made leaves nothing behind to copy from.
    void UnregisterAreaLink(const AreaLink* areaLink);
    void ClearAreaLinks();
    UInt32 GetAreaLinkCount() const { return m_areaLinks.size(); }
    AreaLink* GetAreaLink(UInt32 i) const { return i < m_areaLinks.size() ? m_areaLinks[i] : nullptr; }
    // Copies the target of every registered link, in registration order,
    // then clears their "points to a copy" bit and forgets them. The copies
    // are recorded under `package` (replacing what it had) unless
    // `discardRecord`. A link without target package or area is reported
    // and left alone. False when memory ran out for the record: the copies
    // are removed again (the links that pointed to them are the caller's to
    // drop with their package).
    // `made`, when given, gets every copy made (inner ones too); no room
    // for them is memory running out as for the record.
    bool DuplicateAreas(Package* package, bool discardRecord, DuplicatedAreaList* made = nullptr);
    // Removes and deletes every copy recorded under the package, inner
    // copies first; nothing for a package without record.
    void RemoveDuplicates(Package* package);
    // Removes and deletes every recorded copy that lives in the package,
    // whichever load made it: a package going away must not take copies
    // with it that another record still names, nor delete the elements they
    // share with their originals.
    void RemoveDuplicatesIn(Package* owner);
    // Takes the copy out of its package and deletes it; its shared elements
    // stay in their original area. No record names it any more, and every
    // package of the bank lets go of it first (ReleaseHoldersOf): the links
    // into it are cut and counted, its page leaves every page stack.
    void RemoveDuplicate(Package* package, Area* area);
    // The same for many at once, in order, with one walk of the bank.
    void RemoveDuplicates(const DuplicatedArea* copies, UInt32 count);
    // The packages whose holders a removal releases: the engine's bank;
    // until it sets one, the packages holding the copies (page stacks and
    // the host's departure hook hear of a removal either way).
    void SetPackageBank(const PackageBank* bank) { m_bank = bank; }
    // The references into removed copies cut since the last call.
    Int32 TakeCutLinksCount()
    {
        const Int32 cut = m_cutLinks;
        m_cutLinks = 0;
        return cut;
    }
    // Gives back a count taken by one who reports only its own part.
    void AddCutLinksCount(Int32 cut) { m_cutLinks += cut; }
    // Records a copy made after the load (a list item's) under the package
    // that holds it, so that the package removes it before its areas go.
    void RecordDuplicate(Package* package, Area* area);
    // Null when the package made no copies.
    const DuplicatedAreaList* GetRecord(const Package* package) const;
    // Whether a record names the area as a copy; one walk of the records.
    bool IsRecordedCopy(const Area* area) const;
    // Every recorded copy, sorted by address; false when memory ran out.
    bool GetRecordedCopies(Vector<const Area*>* copies) const;

private:
    struct Record {
        Package* m_package;
        DuplicatedAreaList* m_list;
    };

    Int32 FindRecord(const Package* package) const;
    // The bank lets go of what departs, and no record names it any more.
    void Release(const PackageBank& bank, const Departure& departure);

    AreaLinkVector m_areaLinks;
    Vector<Record> m_records;
    const PackageBank* m_bank = nullptr;
    Int32 m_cutLinks = 0;
};

}  // namespace kelst
