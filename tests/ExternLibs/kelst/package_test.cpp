// Packages: display settings, areas, fonts and font families, and the order
// in which a package lets go of what it owns.
#include "ExternLibs/kelst/Include/Common/kelst/package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using kelst_test::CallLog;

// Each logs "<what> <name>" when destroyed.
class LoggingArea : public Area {
public:
    // The identifier is the hash of the name, so a test can look an area up with Id::Hash(name),
    // and two areas built with the same name share one identifier.
    LoggingArea(CallLog* log, const char* name) : m_log(log), m_name(name) { SetId(Id::Hash(name)); }
    ~LoggingArea() override { m_log->push_back("area " + m_name); }

private:
    CallLog* m_log;
    std::string m_name;
};

class LoggingMaterial : public Material {
public:
    explicit LoggingMaterial(CallLog* log) : m_log(log) { SetId(Id::Hash("material")); }
    ~LoggingMaterial() override { m_log->push_back("material"); }

private:
    CallLog* m_log;
};

class LoggingFontFamily : public FontFamily {
public:
    LoggingFontFamily(CallLog* log, const char* name) : m_log(log)
    {
        SetId(Id::Hash(name));
        SetName(name);
    }
    // A derived destructor runs before its base's, so the name held by FontFamily can still be
    // read here.
    ~LoggingFontFamily() override { m_log->push_back("family " + std::string(GetName().c_str())); }

private:
    CallLog* m_log;
};

// Load answers true without touching the key or the path, so no font data has to exist. The name
// is read when the font is destroyed, so a name set after construction is the one that gets
// logged.
class LoggingFont : public PixmapFont {
public:
    LoggingFont(CallLog* log, const char* name) : m_log(log) { SetName(name); }
    ~LoggingFont() override { m_log->push_back("font " + std::string(GetName().c_str())); }
    bool Load(const FileKey*, const char*, Package*) override { return true; }

private:
    CallLog* m_log;
};

class LoggingFontFactory : public FontFactory {
public:
    explicit LoggingFontFactory(CallLog* log) : m_log(log) {}
    Font* CreateFont(const FontType&) override { return new LoggingFont(m_log, ""); }

private:
    CallLog* m_log;
};

class LoggingStringTable : public StringTable {
public:
    explicit LoggingStringTable(CallLog* log) : m_log(log) {}
    ~LoggingStringTable() override { m_log->push_back("strings"); }

private:
    CallLog* m_log;
};

// The packages are locals of the test bodies and so are destroyed before these members. That order
// is needed: the logging destructors write to m_log through a raw pointer while a package goes
// away.
class KelstPackageTest : public ::testing::Test {
protected:
    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    CallLog m_log;
};

TEST_F(KelstPackageTest, ANewPackageIs640By480AtTheOriginAndHasAPackageFileKey)
{
    Package package;
    EXPECT_EQ(package.GetDisplayWidth(), 640);
    EXPECT_EQ(package.GetDisplayHeight(), 480);
    EXPECT_EQ(package.GetDisplayOffsetX(), 0);
    EXPECT_EQ(package.GetDisplayOffsetY(), 0);
    // Constructing the package asked the file factory for exactly one key, before any file name
    // was set. SetFileName then fills that key in.
    EXPECT_EQ(m_files.m_keyKinds, (std::vector<Int32>{FILE_KIND_PACKAGE}));
    package.SetFileName("menus/main.pkg");
    EXPECT_EQ(package.GetFileName()->GetName(), "menus/main.pkg");
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstPackageTest, AttachedAreasShareThePackagesDisplayAndRemovingOneItDoesNotHoldChangesNothing)
{
    Package package;
    Area* a = new LoggingArea(&m_log, "a");
    Area* b = new LoggingArea(&m_log, "b");
    Area* c = new LoggingArea(&m_log, "c");
    package.AttachArea(a);
    package.AttachArea(b);
    package.AttachArea(c);
    EXPECT_EQ(b->GetConfig(), &package);
    EXPECT_EQ(package.GetAreaById(Id::Hash("c")), c);
    // Indexes start at zero and follow the order of attachment, so c is at 2 here and moves down
    // to 1 once b is taken out.
    EXPECT_EQ(package.GetAreaIndex(c), 2);

    EXPECT_EQ(package.RemoveArea(b), b);
    EXPECT_EQ(b->GetConfig(), nullptr);
    EXPECT_EQ(package.GetAreaIndex(c), 1);
    EXPECT_EQ(package.GetAreaIndex(b), -1);

    // b gets a different configuration before the second removal, so that a RemoveArea which
    // cleared the pointer of an area it does not hold would be noticed.
    kelst_test::FixedDisplayConfiguration other(320, 200, 0, 0);
    b->SetConfig(&other);
    EXPECT_EQ(package.RemoveArea(b), nullptr);
    EXPECT_EQ(b->GetConfig(), &other);
    // Removing an area hands it back to the caller, so the test deletes b itself. The package
    // still holds a and c and deletes them when it ends.
    delete b;
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstPackageTest, AnAreaOfAnIdentifierAlreadyPresentIsReportedAddedAndFoundSecond)
{
    Package package;
    Area* first = new LoggingArea(&m_log, "same");
    Area* second = new LoggingArea(&m_log, "same");
    package.AttachArea(first);
    package.AttachArea(second);
    // The report does not stop the attach. Both areas are counted, and the lookup keeps answering
    // the earlier one.
    EXPECT_TRUE(m_asserts.Has("!GetAreaById(area->GetId())"));
    EXPECT_EQ(package.GetAreaCount(), 2u);
    EXPECT_EQ(package.GetAreaById(Id::Hash("same")), first);
}

// Areas attached in order, some of an identifier held before (as hostile
// packages and copies' names can make them), then some taken out one by one
// or together: each identifier finds the first of it the package still
// holds, in the package's order.
struct AreaLookupCase {
    const char* name;
    std::vector<const char*> attached;
    std::vector<UInt32> removedOneByOne;  // indexes into attached
    // These too are indexes into attached. They pick from the test's own list of areas, not from
    // the package, so earlier removals do not shift them.
    std::vector<UInt32> removedTogether;
};

class KelstPackageLookupTest : public ::testing::TestWithParam<AreaLookupCase> {
protected:
    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    CallLog m_log;
};

// In OneByOneThenTogether the names are x, y, x, y, x. Taking out 0, then 1 and 2, leaves the y at
// 3 and the x at 4, and those two are what the lookups must now find.
TEST_P(KelstPackageLookupTest, EachIdentifierFindsTheFirstAreaOfItStillHeld)
{
    const AreaLookupCase& c = GetParam();
    Package package;
    std::vector<Area*> areas;
    for (const char* name : c.attached) {
        areas.push_back(new LoggingArea(&m_log, name));
        ASSERT_TRUE(package.AttachArea(areas.back()));
    }
    // Areas taken out belong to the test. They are gathered here to be checked and deleted once
    // the lookups are done, whichever way they were removed.
    std::vector<Area*> gone;
    for (UInt32 i : c.removedOneByOne)
        gone.push_back(package.RemoveArea(areas[i]));
    // RemoveAreas takes pointers to const areas, which is why the cast further down is needed
    // before the test can delete them.
    Vector<const Area*> together;
    for (UInt32 i : c.removedTogether)
        together.push_back(areas[i]);
    // The list is handed over sorted by address. std::less is used because it gives a total order
    // over pointers to unrelated objects, which the built-in comparison does not promise.
    std::sort(together.begin(), together.end(), std::less<const Area*>());
    package.RemoveAreas(together);
    for (const Area* area : together)
        gone.push_back(const_cast<Area*>(area));

    // The expected answer comes from a plain scan of what the package still holds, independent of
    // its lookup by identifier. It stays null when no area of that name is left, as for x in
    // AllOfItTogether. A repeated name is simply checked again.
    for (const char* name : c.attached) {
        const Area* first = nullptr;
        for (UInt32 i = 0; i < package.GetAreaCount() && !first; ++i)
            if (package.GetArea(i)->GetId() == Id::Hash(name))
                first = package.GetArea(i);
        EXPECT_EQ(package.GetAreaById(Id::Hash(name)), first) << name;
    }
    // Both ways of removing must have cleared the configuration, or the area would still point at
    // the package.
    for (Area* area : gone) {
        EXPECT_EQ(area->GetConfig(), nullptr);
        delete area;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Removals, KelstPackageLookupTest,
    ::testing::Values(AreaLookupCase{"FirstOfTwoOneByOne", {"a", "x", "b", "x"}, {1}, {}},
                      AreaLookupCase{"SecondOfTwoOneByOne", {"x", "a", "x"}, {2}, {}},
                      AreaLookupCase{"FirstTwoOfThreeTogether", {"x", "x", "a", "x"}, {}, {0, 1}},
                      AreaLookupCase{"FirstAndAnotherTogether", {"x", "b", "x", "c"}, {}, {0, 1, 3}},
                      AreaLookupCase{"AllOfItTogether", {"x", "a", "x"}, {}, {0, 2}},
                      AreaLookupCase{"OneByOneThenTogether", {"x", "y", "x", "y", "x"}, {0}, {1, 2}}),
    [](const ::testing::TestParamInfo<AreaLookupCase>& info) { return std::string(info.param.name); });

// No room to note a new identifier refuses the attach as no room for the
// area does: the area stays the caller's and the package is as it was.
TEST_F(KelstPackageTest, AnAttachWithoutRoomForItsIdentifierLeavesThePackageAsItWas)
{
    // Declared outside the block so that it outlives the package and can be asked afterwards what
    // is still allocated.
    kelst_test::CountingAllocator memory;
    {
        Package package;
        Area* held = new LoggingArea(&m_log, "held");
        ASSERT_TRUE(package.AttachArea(held));
        Area* refused = new LoggingArea(&m_log, "refused");
        // Each round lets the attach get one allocation further before memory is refused, until it
        // succeeds. Every point of failure inside AttachArea is thus tried in turn. The same area
        // is offered again each time, which works because a refused attach leaves it with the
        // caller.
        for (long n = 0;; ++n) {
            memory.RefuseFrom(n);
            const bool attached = package.AttachArea(refused);
            // Allocation is restored before the checks, so that they do not run while memory is
            // being refused.
            memory.Disarm();
            if (attached) {
                // Success at zero would mean that the attach needed no memory, and the loop would
                // have tested no failure at all.
                EXPECT_GT(n, 0);
                break;
            }
            EXPECT_EQ(refused->GetConfig(), nullptr) << n;
            EXPECT_EQ(package.GetAreaCount(), 1u) << n;
            EXPECT_EQ(package.GetAreaById(Id::Hash("refused")), nullptr) << n;
            EXPECT_EQ(package.GetAreaById(Id::Hash("held")), held) << n;
        }
        EXPECT_EQ(package.GetAreaById(Id::Hash("refused")), refused);
        EXPECT_EQ(package.GetAreaCount(), 2u);
    }
    // Asked after the package has gone, so anything left over by a refused attach would show up in
    // the count.
    EXPECT_EQ(memory.GetLiveCount(), 0u);
}

TEST_F(KelstPackageTest, FontsAreFoundByExactNameAndExternalFontsIgnoringCase)
{
    Package package;
    Font* stored = new LoggingFont(&m_log, "stored");
    EXPECT_TRUE(package.AddFont("TITLE", stored));
    EXPECT_EQ(package.FindFont("TITLE"), stored);
    EXPECT_EQ(package.FindFont("Title"), nullptr);

    Font* external = new LoggingFont(&m_log, "TITLE");
    package.AddExternalFont(external);
    // Both fonts answer to TITLE here, and the package's own font wins over the external one.
    EXPECT_EQ(package.FindFontOrExternal("TITLE"), stored);
    Package other;
    other.AddExternalFont(external);
    // This package has no font of its own, so the search falls through to the external fonts,
    // where Title matches TITLE. FindFont does not look there and answers null for the same name.
    EXPECT_EQ(other.FindFontOrExternal("Title"), external);
    EXPECT_EQ(other.FindFont("Title"), nullptr);
    EXPECT_EQ(other.FindFontOrExternal("Subtitle"), nullptr);
}

TEST_F(KelstPackageTest, AFontUnderANameAlreadyPresentIsNeitherStoredNorDeleted)
{
    // Created outside the block so that it outlives the package. If the package had kept or
    // deleted it, the log after the block would also name it.
    Font* newer = new LoggingFont(&m_log, "newer");
    {
        Package package;
        Font* older = new LoggingFont(&m_log, "older");
        ASSERT_TRUE(package.AddFont("Body", older));
        EXPECT_FALSE(package.AddFont("Body", newer));
        EXPECT_EQ(package.FindFont("Body"), older);
        EXPECT_TRUE(m_log.empty());
    }
    EXPECT_EQ(m_log, (CallLog{"font older"}));
    // The refused font was left with the caller, who has to delete it.
    delete newer;
}

TEST_F(KelstPackageTest, FontFamiliesAreFoundByIdentifierAndByExactName)
{
    Package package;
    FontFamily* sans = new LoggingFontFamily(&m_log, "Sans");
    FontFamily* serif = new LoggingFontFamily(&m_log, "Serif");
    package.AddFontFamily(sans);
    package.AddFontFamily(serif);
    EXPECT_EQ(package.GetFontFamilyCount(), 2);
    EXPECT_EQ(package.GetFontFamily(1), serif);
    EXPECT_EQ(package.FindFontFamily(Id::Hash("Sans")), sans);
    EXPECT_EQ(package.FindFontFamily("Serif"), serif);
    EXPECT_EQ(package.FindFontFamily("serif"), nullptr);
    EXPECT_TRUE(m_asserts.GetReports().empty());

    // With two families the valid indexes are 0 and 1, so 2 is the first one past the end. It is
    // reported and answered with null.
    EXPECT_EQ(package.GetFontFamily(2), nullptr);
    EXPECT_TRUE(m_asserts.Has("fontFamilyIndex >= 0 && fontFamilyIndex < Int32(m_fontFamilies.size())"));
    package.AddFontFamily(new LoggingFontFamily(&m_log, "Sans"));
    EXPECT_TRUE(m_asserts.Has("FindFontFamily(fontFamily->GetId()) == 0"));
    // The second Sans is reported, and the identifier still finds the family added first.
    EXPECT_EQ(package.FindFontFamily(Id::Hash("Sans")), sans);
}

TEST_F(KelstPackageTest, DestructionLetsGoOfWhatItOwnsInOrder)
{
    // The file store writes to the same log as the destructors, so the release of the file key can
    // be placed among them.
    m_files.m_store.m_log = &m_log;
    // The server has to exist before the package and outlast it, because the package gives its
    // shared font back while it is being destroyed.
    FontServer::Create();
    FontServer::Get()->SetFontFactory(new LoggingFontFactory(&m_log));
    {
        Package package;
        package.SetFileName("main.pkg");
        package.AttachArea(new LoggingArea(&m_log, "page"));
        package.AddMaterial(new LoggingMaterial(&m_log));
        package.AddFontFamily(new LoggingFontFamily(&m_log, "Sans"));
        package.AddExternalFont(FontServer::Get()->GetSharedFont("shared", "shared.fnt", FontType::PIXMAP, &package));
        package.AddFont("own", new LoggingFont(&m_log, "own"));
        package.SetStringTable(new LoggingStringTable(&m_log));
        // Drops whatever the set-up logged, so that the comparison covers the destruction alone.
        m_log.clear();
    }
    // The shared font is destroyed at this point because the package was its last user. The file
    // key goes last, after everything the package held.
    EXPECT_EQ(m_log, (CallLog{"area page", "material", "family Sans", "font shared", "font own", "strings",
                              "key main.pkg"}));
    EXPECT_EQ(FontServer::Get()->GetSharedFontCount(), 0u);
    FontServer::Destroy();
}

}  // namespace
