#pragma once
// The link from a widget, action or text command to the area it shows or
// acts on. A package names the target by its package's file name and the
// area's identifier (the tags); after the load the tags are solved into
// pointers and deleted.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Area;
class FileKey;
class TimingStrategy;

// Visited like an acceptor without being one.
class AreaLinkTags {
    KELST_LIBRARY_ALLOCATED
public:
    // Asks the FileFactory for the package file key; reports
    // "m_packageFileName != 0" when none is made.
    AreaLinkTags();
    AreaLinkTags(const AreaLinkTags&) = delete;
    AreaLinkTags& operator=(const AreaLinkTags&) = delete;
    virtual ~AreaLinkTags();                           // slot 0
    virtual void Accept(ConstVisitor& visitor) const;  // slot 1
    virtual void Accept(Visitor& visitor);             // slot 2

    // The other's file name and area identifier.
    void CopyFrom(const AreaLinkTags* from);

    FileKey* GetPackageFileName() const { return m_packageFileName; }
    // 0: the link names a package only.
    Id GetAreaId() const { return m_areaId; }
    void SetAreaId(Id areaId) { m_areaId = areaId; }

    // The package the file name designates (the current one when it names
    // no file or the current package's, else one of the bank) and its area of the
    // identifier. False when a file is named but not loaded, or the area is
    // not found; both answers may be null.
    bool Solve(Package* currentPackage, const PackageBank& packageBank, Package** package, Area** area) const;

private:
    FileKey* m_packageFileName = nullptr;
    Id m_areaId;
};

class AreaLink : public EngineObject {
    KELST_DECLARE_ACCEPT
public:
    enum : UInt8 {
        // The link gets a private copy of its area.
        FLAG_DUPLICATE = 1,
        FLAG_POINTS_TO_COPY = 2,
        FLAG_CLONE_FOCUSABLES = 4
    };

    // No target, new empty tags, the strategy of "no time change" when the
    // strategies exist.
    AreaLink();
    ~AreaLink() override;

    // The other link's strategy, target, package, tags and flags; a null
    // link reports "from != 0".
    void CopyFrom(const EngineObject* from) override;

    // The target; null until the link is solved.
    Area* GetArea() const { return m_area; }
    void SetArea(Area* area) { m_area = area; }
    Package* GetPackage() const { return m_package; }
    // Stores both and, while the link has tags, names them in the tags.
    void SetTarget(Package* package, Area* area);
    // Points nowhere, its tags naming what it pointed at so that a later
    // solve can find that package's area again. A link to a private copy
    // keeps no tags: a copy has no name a new load would give it.
    void Detach();

    // The shared strategy of the type; a type that has none leaves the link
    // without one (null), which its owners treat as no change of time.
    void SetTimingStrategy(const TimingStrategyType& type);
    TimingStrategy* GetTimingStrategy() const { return m_timingStrategy; }

    AreaLinkTags* GetLinkTags() const { return m_linkTags; }
    // The link solver is done with them.
    void DeleteLinkTags();

    UInt8 GetFlags() const { return m_flags; }
    void SetFlags(UInt8 flags) { m_flags = UInt8(flags & 7); }

private:
    TimingStrategy* m_timingStrategy = nullptr;
    Area* m_area = nullptr;
    Package* m_package = nullptr;
    AreaLinkTags* m_linkTags = nullptr;
    UInt8 m_flags = 0;
};

}  // namespace kelst
