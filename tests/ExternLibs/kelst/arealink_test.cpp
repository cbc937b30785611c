// Area links: the tags that name a target until it is solved, and the
// shared timing strategy a link follows.
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"

#include <gtest/gtest.h>

#include <memory>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

// Solves link tags against a current package and a bank of loaded ones, and checks how links keep
// their tags, flags and timing strategy. Both packages hold an area with identifier 5, so only the
// package name can tell the two apart. The strategies belong to a global manager: it has to be
// created before a link can take one, and each test that creates it also destroys it.
class KelstAreaLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_current.SetFileName("menus/current.pkg");
        m_loaded.SetFileName("menus/loaded.pkg");
        m_current.AttachArea(NewArea(5));
        m_loaded.AttachArea(NewArea(5));
        m_bank.push_back(&m_current);
        m_bank.push_back(&m_loaded);
    }

    static Area* NewArea(UInt32 id)
    {
        Area* area = new Area;
        area->SetId(Id(id));
        return area;
    }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    Package m_current;
    Package m_loaded;
    // Holds plain pointers to the two packages, and is destroyed before them because it is
    // declared after them.
    PackageBank m_bank;
};

TEST_F(KelstAreaLinkTest, TagsSolveToTheirPackageAndArea)
{
    struct Case {
        const char* m_name;
        const char* m_packageName;
        UInt32 m_areaId;
        bool m_solved;
        Package* m_package;
        UInt32 m_foundArea;  // the found area's identifier, 0 for none
    };
    // An empty package name means the current package, and area 0 means that no area is wanted,
    // which still counts as solved. Names match whatever their case and slash direction:
    // "MENUS\Current.pkg" finds "menus/current.pkg". When only the area is not found, the package
    // is still handed back with the false result.
    const Case cases[] = {
        {"the current package's area", "", 5, true, &m_current, 5},
        {"the current package named", "MENUS\\Current.pkg", 5, true, &m_current, 5},
        {"a loaded package only", "menus/loaded.pkg", 0, true, &m_loaded, 0},
        {"a loaded package's area", "menus/LOADED.pkg", 5, true, &m_loaded, 5},
        {"an area the package lacks", "menus/loaded.pkg", 6, false, &m_loaded, 0},
        {"a package not loaded", "menus/other.pkg", 5, false, nullptr, 0},
    };
    Package stale;
    for (const Case& c : cases) {
        AreaLinkTags tags;
        tags.GetPackageFileName()->SetFromName(c.m_packageName);
        tags.SetAreaId(Id(c.m_areaId));
        // Answers left from before are cleared.
        Package* package = &stale;
        Area* area = m_current.GetArea(0);
        EXPECT_EQ(tags.Solve(&m_current, m_bank, &package, &area), c.m_solved) << c.m_name;
        EXPECT_EQ(package, c.m_package) << c.m_name;
        EXPECT_EQ(area ? area->GetId().GetValue() : 0u, c.m_foundArea) << c.m_name;
        if (area) {
            // Both packages hold an area 5, so the identifier alone would not reveal an area taken
            // from the wrong one.
            EXPECT_EQ(area, c.m_package->GetAreaById(Id(c.m_foundArea))) << c.m_name;
        }
    }
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstAreaLinkTest, SetTargetNamesTheTargetInTheTagsAndCopyFromCopiesEverything)
{
    TimingStrategyManager::Create();
    AreaLink link;
    Area* target = m_loaded.GetArea(0);
    link.SetTarget(&m_loaded, target);
    EXPECT_EQ(link.GetLinkTags()->GetPackageFileName()->GetName(), "menus/loaded.pkg");
    EXPECT_EQ(link.GetLinkTags()->GetAreaId(), Id(5));
    link.SetFlags(AreaLink::FLAG_DUPLICATE | AreaLink::FLAG_CLONE_FOCUSABLES);
    link.SetTimingStrategy(TimingStrategyType::SYNC);

    AreaLink copy;
    copy.CopyFrom(&link);
    // The copy points to the same area and shares the same strategy object; neither is duplicated.
    EXPECT_EQ(copy.GetArea(), target);
    EXPECT_EQ(copy.GetPackage(), &m_loaded);
    // The two flags set above add up to 5.
    EXPECT_EQ(copy.GetFlags(), 5);
    EXPECT_EQ(copy.GetTimingStrategy(), link.GetTimingStrategy());
    EXPECT_EQ(copy.GetLinkTags()->GetPackageFileName()->GetName(), "menus/loaded.pkg");
    EXPECT_EQ(copy.GetLinkTags()->GetAreaId(), Id(5));

    // Targeting nothing empties the tags but keeps the tags object. DeleteLinkTags below removes
    // it.
    link.SetTarget(nullptr, nullptr);
    EXPECT_EQ(link.GetLinkTags()->GetPackageFileName()->GetName(), "");
    EXPECT_EQ(link.GetLinkTags()->GetAreaId(), Id());
    link.DeleteLinkTags();
    // The copy still has tags from before, so this shows that copying from a link without tags
    // drops them.
    copy.CopyFrom(&link);
    EXPECT_EQ(copy.GetLinkTags(), nullptr);
    EXPECT_TRUE(m_asserts.GetReports().empty());
    TimingStrategyManager::Destroy();
}

TEST_F(KelstAreaLinkTest, ALinkTakesTheSharedStrategyOfItsTypeAndNoneOutsideTheTable)
{
    TimingStrategyManager::Create();
    AreaLink link;
    ASSERT_NE(link.GetTimingStrategy(), nullptr);
    EXPECT_EQ(link.GetTimingStrategy()->GetType(), TimingStrategyType(TimingStrategyType::NO_TIME_CHANGE));
    AreaLink other;
    // The table holds types 0 to 3. Equal pointers from two links show that there is one strategy
    // object for each type.
    for (Int32 type = 0; type < 4; ++type) {
        link.SetTimingStrategy(TimingStrategyType(type));
        other.SetTimingStrategy(TimingStrategyType(type));
        ASSERT_NE(link.GetTimingStrategy(), nullptr);
        EXPECT_EQ(link.GetTimingStrategy()->GetType().GetValue(), type);
        EXPECT_EQ(link.GetTimingStrategy(), other.GetTimingStrategy());
    }
    EXPECT_TRUE(m_asserts.GetReports().empty());
    // 4 is the first type past the table, and -1 below lies before it. Both are reported and leave
    // the link with no strategy rather than its previous one.
    link.SetTimingStrategy(TimingStrategyType(4));
    EXPECT_EQ(link.GetTimingStrategy(), nullptr);
    EXPECT_FALSE(m_asserts.GetReports().empty());
    m_asserts.Clear();
    link.SetTimingStrategy(TimingStrategyType(-1));
    EXPECT_EQ(link.GetTimingStrategy(), nullptr);
    EXPECT_FALSE(m_asserts.GetReports().empty());
    TimingStrategyManager::Destroy();

    m_asserts.Clear();
    // Without a manager a new link has no strategy, and this is not reported.
    AreaLink early;
    EXPECT_EQ(early.GetTimingStrategy(), nullptr);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

}  // namespace
