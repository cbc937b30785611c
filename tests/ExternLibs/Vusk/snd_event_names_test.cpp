// The event names of the loaded maps: the converter's AA tree, the event
// table files the writer makes (served through the map reader's scripted
// file hooks), and the names coming and going with their maps.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_names.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maps.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "ExternLibs/Vusk/support/snd_map_files.h"

#include "tools/lib/vusk_event_table_writer.h"
#include "trov/core/trov_hashes.h"
#include "tools/lib/vusk_maps_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace snd_project_test;
using KovaTools::VuskEventName;
using KovaTools::VuskEventTable;

using Node = CEventNameConverter::Node;

// The AA rules below a node; its number of nodes, or -1 when a rule breaks.
int CheckAA(const Node* pNode, const Node* pSentinel)
{
    // The sentinel stands in for a missing child, so it counts as no nodes and ends the recursion.
    if (pNode == pSentinel)
        return 0;
    const bool bLeaf = pNode->m_pLeft == pSentinel && pNode->m_pRight == pSentinel;
    // Levels: a leaf is on 1, a left child exactly one below its parent, a right child level with
    // it or one below, and a right grandchild strictly below. For a leaf to pass, the sentinel
    // must have level 0, and its own right link must be readable because the grandchild test
    // follows it.
    if ((bLeaf && pNode->m_ulLevel != 1) || pNode->m_pLeft->m_ulLevel + 1 != pNode->m_ulLevel ||
        pNode->m_pRight->m_ulLevel > pNode->m_ulLevel || pNode->m_pRight->m_ulLevel + 1 < pNode->m_ulLevel ||
        pNode->m_pRight->m_pRight->m_ulLevel >= pNode->m_ulLevel)
        return -1;
    // The comparisons are strict, so a hash repeated in a child fails as well as one on the wrong
    // side.
    if ((pNode->m_pLeft != pSentinel && pNode->m_pLeft->m_ulHash >= pNode->m_ulHash) ||
        (pNode->m_pRight != pSentinel && pNode->m_pRight->m_ulHash <= pNode->m_ulHash))
        return -1;
    const int left = CheckAA(pNode->m_pLeft, pSentinel);
    const int right = CheckAA(pNode->m_pRight, pSentinel);
    // A -1 from either side is passed up instead of being added in. A node with two leaves gives 1
    // + 1 + 1 = 3.
    return left < 0 || right < 0 ? -1 : left + right + 1;
}

TEST(SndEventNameTree, KeepsTheAARulesAndAnswersAsAMapThroughRandomChanges)
{
    // Declared before the converter so that it is destroyed after it, and the tree's nodes are
    // released while the scope still stands.
    snd_fake::SoundMemoryScope memory;
    CEventNameConverter converter;
    std::map<u32, u32> expected;
    // The fixed seed gives the same sequence of changes on every run, so a failure can be
    // repeated.
    std::mt19937 random(129);
    for (int i = 0; i < 10000; ++i) {
        // A small key range, so that removals and repeated hashes meet.
        const u32 ulHash = random() % 2000;
        // About a third of the steps remove, often a hash that is not in the tree; such a removal
        // must change nothing, as erase does in the map.
        if (random() % 3 == 0) {
            converter.Remove(ulHash);
            expected.erase(ulHash);
        } else {
            // Insert reports success for a hash already held but keeps the old id: after (7, 10)
            // and then (7, 25), Find still gives 10.
            ASSERT_TRUE(converter.Insert(ulHash, static_cast<u32>(i)));
            expected.emplace(ulHash, static_cast<u32>(i));  // the first id stays
        }
    }
    // A broken rule gives -1, which no size equals, so this one comparison checks both the shape
    // and the number of nodes.
    ASSERT_EQ(CheckAA(converter.Root(), converter.Sentinel()), static_cast<int>(expected.size()));
    for (u32 ulHash = 0; ulHash < 2000; ++ulHash) {
        u32 ulEditorId = 0;
        const auto it = expected.find(ulHash);
        // The whole key range is asked for, so hashes that were removed or never inserted must be
        // denied too.
        ASSERT_EQ(converter.Find(ulHash, &ulEditorId), it != expected.end()) << ulHash;
        if (it != expected.end()) {
            EXPECT_EQ(ulEditorId, it->second);
        }
    }
    // The map yields its hashes in ascending order, so each removal takes the smallest one left
    // and the tree has to rebalance from one side.
    for (const auto& [ulHash, ulEditorId] : std::map<u32, u32>(expected))
        converter.Remove(ulHash);
    EXPECT_TRUE(converter.IsEmpty());
}

VuskEventTable Table()
{
    VuskEventTable table;
    // Each entry serves a check: two names that differ only in case, a second id under the hash of
    // Wind, a map spelled in lower case but asked for as Forest, and a map without events.
    table.maps = {{"forest", {VuskEventName("Boom", 0x101), VuskEventName("boom", 0x102)}},
                  {"Common", {VuskEventName("Wind", 0x201), {Trov::CrcString("Wind"), 0x202}}},
                  {"Empty", {}}};
    return table;
}

// Serves the table above as .ET0 with event names switched on. The converter and the map mode
// outlive a single call, so TearDown clears them even when a failed ASSERT has left a test early.
class SndEventNamesTest : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        // With this value at 0, adding a map's names succeeds without reading a file.
        SND_fn_vSetProjectValue(SND_C_ulProjEventNamesOffset, 1);
        m_Files.m_Files[".ET0"] = KovaTools::WriteVuskEventTable(Table());
    }
    void TearDown() override
    {
        SND_fn_vDestroyEventNames();
        SND_fn_bStopMapMode();
        SND_fn_vSetProjectValue(SND_C_ulProjEventNamesOffset, 0);
        ProjectFixture::TearDown();
    }

    // File contents by name. Tests replace or clear them between calls to change what the next
    // read finds.
    snd_fake::MapFiles m_Files;
};

TEST(SndEventTableFileNames, AreThePrefixAndThePlatformExtension)
{
    // Made without the fixture, so no project is set up; the other tests serve their table under
    // this same name.
    char szName[16];
    SND_fn_vMakeEventTableFileName(szName, sizeof szName);
    EXPECT_STREQ(szName, ".ET0");
}

TEST_F(SndEventNamesTest, AMapsNamesAnswerTheirEditorIdsUntilItsNamesGo)
{
    ASSERT_TRUE(SND_fn_bAddMapEventNames("Forest")) << "map names are matched without regard to case";
    ASSERT_TRUE(SND_fn_bAddMapEventNames("Common"));
    EXPECT_EQ(SND_fn_ulFindEventNameInTables("Boom"), 0x101u);
    EXPECT_EQ(SND_fn_ulFindEventNameInTables("boom"), 0x102u) << "event names keep their case";
    EXPECT_EQ(SND_fn_ulFindEventNameInTables("Wind"), 0x201u) << "the first id of a hash stays";
    // A name that is not found answers all ones and leaves a report quoting it.
    EXPECT_EQ(SND_fn_ulFindEventNameInTables("Rain"), 0xFFFFFFFFu);
    EXPECT_EQ(Texts(8).back(), "ERROR: Cannot find the following event Rain in the *.et? table!");

    // A map without events is still a known map, so both calls succeed.
    ASSERT_TRUE(SND_fn_bAddMapEventNames("Empty"));
    ASSERT_TRUE(SND_fn_bRemoveMapEventNames("Empty"));
    ASSERT_TRUE(SND_fn_bRemoveMapEventNames("Forest"));
    EXPECT_EQ(SND_fn_ulFindEventNameInTables("Boom"), 0xFFFFFFFFu);
    // Taking out the names of Forest must leave those of Common in the shared converter.
    EXPECT_EQ(SND_fn_ulFindEventNameInTables("Wind"), 0x201u);
    ASSERT_TRUE(SND_fn_bRemoveMapEventNames("Common"));
    EXPECT_EQ(SND_fn_pGetEventNameConverter(), nullptr) << "the last names take the converter with them";
}

TEST_F(SndEventNamesTest, MissingFilesAreReported)
{
    m_Files.m_Files.clear();
    EXPECT_FALSE(SND_fn_bAddMapEventNames("Forest"));
    EXPECT_EQ(Texts(12).back(), "Event table file name is invalid ! Cannot find the following file : .ET0");
    m_Files.m_Files[".ET0"] = KovaTools::WriteVuskEventTable(Table());
    ASSERT_TRUE(SND_fn_bAddMapEventNames("Forest"));
    // Removal reads the table again to learn which names to take out, so it fails once the file is
    // gone.
    m_Files.m_Files.clear();
    EXPECT_FALSE(SND_fn_bRemoveMapEventNames("Forest"));
    EXPECT_EQ(Texts(12).back(), "ERROR: .ET0 is missing. We need it to work correctly");
}

TEST_F(SndEventNamesTest, NamesAreOnlyReadWhenTheProjectHasThem)
{
    SND_fn_vSetProjectValue(SND_C_ulProjEventNamesOffset, 0);
    // With no file to serve, success shows that none was needed.
    m_Files.m_Files.clear();
    EXPECT_TRUE(SND_fn_bAddMapEventNames("Forest"));
    EXPECT_EQ(SND_fn_pGetEventNameConverter(), nullptr);
}

TEST_F(SndEventNamesTest, DamagedTablesAreMissingMapsAndInsertNothing)
{
    struct Case {
        const char* szName;
        std::function<void(VuskEventTable&)> change;
    };
    // Each change damages one field. The offset 0xFFFFFFF0 wraps to 0 when 0x10 is added, and
    // 0x20000000 entries of eight bytes, a hash and an id, come to 2^32, which is 0 in 32 bits;
    // bounds checks must not be fooled by either sum.
    const Case cases[] = {
        {"a directory past the file", [](VuskEventTable& t) { t.directorySize = 0x10000; }},
        {"a name past the directory", [](VuskEventTable& t) { t.maps[0].nameLength = 0xFFFF; }},
        {"a list past the file", [](VuskEventTable& t) { t.maps[0].listOffset = 0xFFFFFFF0u; }},
        {"a count past the file", [](VuskEventTable& t) { t.maps[0].eventCount = 0x20000000; }},
        {"a file cut in its lists", [](VuskEventTable& t) { t.cutAt = 60; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // A fresh table each round keeps the damage of one case out of the next.
        VuskEventTable table = Table();
        c.change(table);
        m_Files.m_Files[".ET0"] = KovaTools::WriteVuskEventTable(table);
        EXPECT_FALSE(SND_fn_bAddMapEventNames("Forest"));
        // No converter means the table was refused before any of its names went in.
        EXPECT_EQ(SND_fn_pGetEventNameConverter(), nullptr);
    }
}

TEST_F(SndEventNamesTest, MapsBringAndTakeTheirNames)
{
    KovaTools::VuskMap forest;
    forest.name = "Forest";
    forest.id = 200;
    KovaTools::VuskMap fix;
    fix.fix = 1;
    fix.name = "Common";
    fix.id = 100;
    KovaTools::VuskMapsFile maps;
    maps.maps = {fix, forest};
    m_Files.m_Files["MAPS.SM0"] = KovaTools::WriteVuskMapsFile(maps);
    ASSERT_TRUE(SND_fn_bStartMapMode());
    // The map marked as fix is loaded by the name Fix, yet it brings the names the table lists
    // under Common.
    ASSERT_TRUE(SND_fn_bLoadMapByName("Fix"));
    ASSERT_TRUE(SND_fn_bLoadMapByName("Forest"));
    EXPECT_EQ(SND_fn_ulGetEditorIdFromSoundEventName("Wind"), 0x201u);
    EXPECT_EQ(SND_fn_ulGetEditorIdFromSoundEventName("Boom"), 0x101u);
    // Only the names of Forest go here; the converter stays until the fix map is unloaded too.
    ASSERT_TRUE(SND_fn_bUnloadCurrentMap());
    EXPECT_EQ(SND_fn_ulFindEventNameInTables("Boom"), 0xFFFFFFFFu);
    ASSERT_TRUE(SND_fn_bUnloadMapFix());
    EXPECT_EQ(SND_fn_pGetEventNameConverter(), nullptr);
}

}  // namespace
