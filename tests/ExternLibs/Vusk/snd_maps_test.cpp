// Maps and submaps: the maps files the writer makes, served through scripted
// file hooks; the map mode started directly (a "MAP" project starts it in the
// atomic mode).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maps.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "ExternLibs/Vusk/snd_resource_fixture.h"
#include "ExternLibs/Vusk/support/snd_map_files.h"

#include "tools/lib/vusk_maps_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace snd_project_test;
using KovaTools::VuskMap;
using KovaTools::VuskMapsFile;
using KovaTools::VuskSubMap;

// The exact text expected by the rows of the bad-file table whose counts, offsets or sizes point
// outside their block or file. The test compares it whole, so a reworded message fails those rows
// together.
const char kCorrupted[] = "ERROR: Maps file is corrupted.";

// A one-track multitrack held in memory (memory kind 1), its track table at
// the start of the data area.
KovaTools::SoundResource MultitrackOf(u32 ulEditorId)
{
    return snd_resource_test::MultitrackOver(ulEditorId, 0, 1, 2, 22050, 100, 0, 64);
}

// The map fix "Common": a silence, and a multitrack its submap fix brings.
VuskMap Common()
{
    // A reference is a packed index that counts through both resource groups. The single silence
    // is 0, so the multitrack is 1, and SND_C_ulMapIndexFix marks it as an index into the map fix.
    // Id -1 makes the entry the submap fix, which comes in with the map itself, without a call to
    // change the submap.
    VuskMap map;
    map.fix = 1;
    map.id = 100;
    map.name = "Common";
    map.first = {KovaTools::VuskSilence(0x00010001, 1.0f)};
    const KovaTools::SoundResource multitrack = MultitrackOf(0x00020001);
    map.second = {multitrack};
    map.data = multitrack.data;
    map.subMaps = {{-1, {{SND_C_ulMapIndexFix | 1, 0}}, {{1, Bytes(200, 7)}}}};
    return map;
}

// "Forest": two events, two silences, two multitracks that submaps 5 and 6
// bring (5 with a sub-block of kind 2 beside), and submap 7 without a
// sub-block of the multitracks' kind.
VuskMap Forest()
{
    // The packed indexes used below follow from this order: the silences are 0 and 1, the
    // multitracks 2 and 3. Adding a resource to the first group would shift the numbers in the
    // submap lists and in the index tests.
    VuskMap map;
    map.id = 200;
    map.name = "Forest";
    map.events = {VuskEvent::Make(0x401, SND_E_Event_StopAll), VuskEvent::Make(0x402, SND_E_Event_StopAll)};
    map.first = {KovaTools::VuskSilence(0x00030001, 1.0f), KovaTools::VuskSilence(0x00030002, 2.0f)};
    const KovaTools::SoundResource multitrack = MultitrackOf(0x00040001);
    // The copy differs in its editor id alone. Both multitracks describe the same data area, so
    // the map needs to carry that area once.
    KovaTools::SoundResource second = multitrack;
    second.editorId = 0x00040002;
    map.second = {multitrack, second};
    map.data = multitrack.data;
    // Submap 5 refers to index 2, submaps 6 and 7 to index 3. The multitracks are of kind 1 and
    // submap 7 has a sub-block of kind 0 alone, so changing to it has to fail. The empty submap
    // fix is there for the bad-file rows to fill with something broken.
    map.subMaps = {{-1, {}, {}},
                   {5, {{2, 0}}, {{1, Bytes(300, 1)}, {2, Bytes(50, 2)}}},
                   {6, {{3, 16}}, {{1, Bytes(100, 3)}}},
                   {7, {{3, 0}}, {{0, Bytes(100, 4)}}}};
    return map;
}

// The order matters: the tests that alter the file reach "Forest" as maps[1].
VuskMapsFile Maps()
{
    VuskMapsFile file;
    file.maps = {Common(), Forest()};
    return file;
}

// Gives each test a well-formed common maps file and a started map mode with no map loaded. The
// scripted files are a member, so they outlive TearDown and are still there while the map mode
// stops.
class SndMapsTest : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        m_Files.m_Files["MAPS.SM0"] = KovaTools::WriteVuskMapsFile(Maps());
        ASSERT_TRUE(SND_fn_bStartMapMode());
    }
    void TearDown() override
    {
        // Also reached when a test has stopped the mode itself, so a second stop has to be
        // harmless.
        SND_fn_bStopMapMode();
        // The localised test sets this to 1. Left there, a later test would look for MAPS.LM0 too,
        // and the check that this file is not opened would fail.
        SND_fn_vSetProjectValue(SND_C_ulProjLocalisedOffset, 0);
        ProjectFixture::TearDown();
    }

    // Answers a reference into the live slot, not a copy, so a half fetched once shows the effect
    // of later loads and unloads.
    static const SND_st_MapHalf& Half(bool bFix, bool bLocalised = false)
    {
        return SND_fn_pGetMapSlot(bFix)->m_aHalves[bLocalised ? 1 : 0];
    }
    // What an unloaded or refused half must look like: no map id and no pointer left to a block,
    // its resources or its sub-blocks.
    static void ExpectEmpty(const SND_st_MapHalf& rHalf)
    {
        EXPECT_EQ(rHalf.m_lMapId, SND_C_lNoMap);
        EXPECT_EQ(rHalf.m_pBlock, nullptr);
        EXPECT_EQ(rHalf.m_pResources, nullptr);
        EXPECT_EQ(rHalf.m_ppSubBlocks, nullptr);
        EXPECT_EQ(rHalf.m_ppFixSubBlocks, nullptr);
    }
    // Counts the opens recorded so far, closed ones included. Equal counts before and after a call
    // show that it did not go to the files.
    u32 Opens() const { return static_cast<u32>(m_Files.m_Opened.size()); }
    // A resource that is not found answers 0xDEAD, which keeps it apart from one that is there but
    // not loaded (0) and from a loaded one (1).
    static u32 Loaded(u32 ulEditorId)
    {
        const _tdstBlockResourceMem* pMem = SND_fn_pstGetMapResource(ulEditorId);
        return pMem ? pMem->m_ulLoaded : 0xDEADu;
    }

    snd_fake::MapFiles m_Files;
};

TEST(SndMapsFileNames, AreTheCommonAndTheLocalisedFile)
{
    char szName[16];
    SND_fn_vMakeMapsFileName(false, szName, sizeof szName);
    EXPECT_STREQ(szName, "MAPS.SM0");
    SND_fn_vMakeMapsFileName(true, szName, sizeof szName);
    EXPECT_STREQ(szName, "MAPS.LM0");
}

TEST_F(SndMapsTest, AMapLoadsIntoItsSlotAndThePackedIndexFindsItsBlocks)
{
    // The name is given in lower case on purpose: the lookup must find "Forest" whatever the case.
    ASSERT_TRUE(SND_fn_bLoadMapByName("forest"));
    const SND_st_MapHalf& rHalf = Half(false);
    EXPECT_EQ(rHalf.m_lMapId, 200);
    // Two silences and two multitracks; the two events are not counted.
    EXPECT_EQ(rHalf.m_ulResourceCount, 4u);
    EXPECT_EQ(Loaded(0x00030002), 1u);
    EXPECT_EQ(Loaded(0x00040001), 0u) << "its sample data comes with a submap";
    struct Case {
        u32 ulPacked;
        u32 ulEditorId;  // 0: none
    };
    // Index 4 is one past the last resource. The last two rows ask for the map fix and the
    // localised half, neither of which is loaded, so a valid low part does not help them.
    const Case cases[] = {
        {0, 0x00030001},        {1, 0x00030002},
        {2, 0x00040001},        {3, 0x00040002},
        {4, 0},                 {0xFFFFFFFEu, 0},
        {SND_C_ulMapIndexFix | 0, 0}, {SND_C_ulMapIndexLocalised | 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ulPacked);
        const _tdstBlockResourceMem* pMem = SND_fn_pstGetMapResourceByIndex(c.ulPacked);
        EXPECT_EQ(pMem ? pMem->m_ulEditorId : 0u, c.ulEditorId);
    }
    // The disk lookup wants the group flag to agree with the index: 3 is found with it, 1 is
    // refused with it and 2 without it. The index still counts from the first group, so the second
    // multitrack is 3 and not 1.
    EXPECT_EQ(SND_fn_pstGetMapDiskByIndex(SND_C_ulMapIndexSecondGroup | 3)->m_ulEditorId, 0x00040002u);
    EXPECT_EQ(SND_fn_pstGetMapDiskByIndex(SND_C_ulMapIndexSecondGroup | 4), nullptr);
    EXPECT_EQ(SND_fn_pstGetMapDiskByIndex(SND_C_ulMapIndexSecondGroup | 1), nullptr);
    EXPECT_EQ(SND_fn_pstGetMapDiskByIndex(1)->m_ulEditorId, 0x00030002u);
    EXPECT_EQ(SND_fn_pstGetMapDiskByIndex(2), nullptr);
    ASSERT_NE(SND_fn_pstFindMapEvent(0x402), nullptr);
    EXPECT_TRUE(SND_fn_hGetMapEventHandle(0x402).IsEmpty());

    // The loaded map again: no read.
    const u32 ulOpens = Opens();
    EXPECT_TRUE(SND_fn_bLoadMapByName("Forest"));
    EXPECT_EQ(Opens(), ulOpens);
    // Another regular map into the taken half is refused.
    const u8* pForest = SND_fn_pFindMapDescriptor("Forest", false);
    EXPECT_EQ(SND_fn_lLoadMap(pForest, false), 0);
    EXPECT_EQ(Texts(8).back(), "ERROR: Cannot load map, a map is already loaded.");
    EXPECT_TRUE(SND_fn_bUnloadCurrentMap());
    ExpectEmpty(rHalf);
    for (const std::string& name : m_Files.m_Opened)
        EXPECT_EQ(name.find("MAPS.LM0"), std::string::npos) << "a project that is not localised";
}

TEST_F(SndMapsTest, TheMapFixHasItsOwnSlotAndStaysWhileACurrentMapIsLoaded)
{
    // "Fix" finds the map by its fix mark, as its own name is "Common"; both names lead to the
    // same slot.
    ASSERT_TRUE(SND_fn_bLoadMapByName("Fix"));
    EXPECT_EQ(Half(true).m_lMapId, 100);
    EXPECT_EQ(Half(true).m_ulSubMapFix, 1u);
    EXPECT_EQ(Loaded(0x00020001), 1u) << "the submap fix brings its multitrack";
    EXPECT_EQ(SND_fn_pstGetMapResourceByIndex(SND_C_ulMapIndexFix | 1)->m_ulEditorId, 0x00020001u);
    ASSERT_TRUE(SND_fn_bLoadMapByName("Forest"));
    EXPECT_FALSE(SND_fn_bUnloadMapFix());
    EXPECT_EQ(Texts(8).back(), "ERROR: Cannot unload Map Fix, Current Map must be unloaded first.");
    EXPECT_TRUE(SND_fn_bLoadMapByName("Common")) << "the map fix is already loaded";
    // The order is fixed: the current map goes first, and the same call that was refused above
    // then succeeds.
    EXPECT_TRUE(SND_fn_bUnloadCurrentMap());
    EXPECT_TRUE(SND_fn_bUnloadMapFix());
    ExpectEmpty(Half(true));
}

TEST_F(SndMapsTest, SubmapsBringTheSampleDataOfTheirResources)
{
    ASSERT_TRUE(SND_fn_bLoadMapByName("Forest"));
    ASSERT_TRUE(SND_fn_bChangeSubMap(5));
    const SND_st_MapHalf& rHalf = Half(false);
    EXPECT_EQ(rHalf.m_lSubMap, 5);
    EXPECT_EQ(Loaded(0x00040001), 1u);
    // The count stays at 2 although the second block is freed, so code that walks the list must
    // expect null entries. The block of kind 1 stays because the multitrack plays from it.
    ASSERT_EQ(rHalf.m_ulSubBlockCount, 2u);
    EXPECT_NE(rHalf.m_ppSubBlocks[0], nullptr);
    EXPECT_EQ(rHalf.m_ppSubBlocks[1], nullptr) << "kind 2 goes once the resources are loaded";

    const u32 ulOpens = Opens();
    EXPECT_TRUE(SND_fn_bChangeSubMap(5));
    EXPECT_EQ(Opens(), ulOpens) << "the same submap does nothing";
    // The change drops submap 5 before it brings 6, so the first multitrack loses its data as the
    // second gains its own.
    EXPECT_TRUE(SND_fn_bChangeSubMap(6));
    EXPECT_EQ(Loaded(0x00040001), 0u);
    EXPECT_EQ(Loaded(0x00040002), 1u);

    // The direct load does not replace anything. The submap fix came with the map, and 6 is still
    // in place, so both calls answer 0; it is the change function that unloads first.
    EXPECT_EQ(SND_fn_lLoadSubMap(SND_C_lSubMapFix, false, false), 0);
    EXPECT_EQ(Texts(8).back(), "ERROR: Submap fix of map already loaded.");
    EXPECT_EQ(SND_fn_lLoadSubMap(5, false, false), 0);
    EXPECT_EQ(Texts(8).back(), "ERROR: A SubMap is already loaded.");

    // A resource already gone when its submap goes.
    SND_fn_vUnLoadResBinarySnd(SND_fn_pstGetMapResource(0x00040002));
    EXPECT_FALSE(SND_fn_bUnloadSubMap(6, false, false));
    EXPECT_EQ(Texts(8).back(), "ERROR: Can't unload resource 2 from 4 group which is not loaded.");
    EXPECT_EQ(rHalf.m_lSubMap, SND_C_lNoMap);

    // Submap 7 exists but lacks the needed kind, and its block list must be given back on failure.
    // Submap 9 is not in the map at all, which gives a different message.
    EXPECT_FALSE(SND_fn_bChangeSubMap(7));
    EXPECT_EQ(Texts(8).back(), "ERROR: Cannot find SubBlock in SubMap list.");
    EXPECT_EQ(rHalf.m_ppSubBlocks, nullptr);
    EXPECT_FALSE(SND_fn_bChangeSubMap(9));
    EXPECT_EQ(Texts(8).back(), "ERROR: Cannot find SubMap.");
}

TEST_F(SndMapsTest, NoMapNoSubmapChange)
{
    EXPECT_FALSE(SND_fn_bChangeSubMap(5));
    EXPECT_EQ(Texts(8).back(), "No map is currenlty loaded; cannot change SubMap.");
}

TEST_F(SndMapsTest, BadMapsFilesAreRefusedAndLeaveNothing)
{
    // Each row spoils one thing in an otherwise good file. Values such as 0xFFFFFFF0 lie just
    // below 2^32: a 32-bit sum with 16 comes to 0 and would look as if it fitted, so they catch a
    // bounds check that wraps.
    struct Case {
        const char* szName;
        std::function<void(VuskMapsFile&)> change;
        const char* szText;
    };
    const Case cases[] = {
        {"another version", [](VuskMapsFile& f) { f.version = 27 << 16; },
         "ERROR: Invalid Maps BigFile version number."},
        {"a descriptor count past the file", [](VuskMapsFile& f) { f.descriptorCount = 0x10000000; }, kCorrupted},
        {"a map that is not there", [](VuskMapsFile& f) { f.maps[1].name = "Desert"; },
         "ERROR: Cannot load map, can't find map in Maps BigFile."},
        {"an event count past the block", [](VuskMapsFile& f) { f.maps[1].eventCount = 0x028F5C29; }, kCorrupted},
        {"a second group past the block", [](VuskMapsFile& f) { f.maps[1].secondCount = 0x02000000; }, kCorrupted},
        {"a data size past the block", [](VuskMapsFile& f) { f.maps[1].dataSize = 0xFFFFFFF0u; }, kCorrupted},
        {"a submap count past the block", [](VuskMapsFile& f) { f.maps[1].subMapCount = 0x0CCCCCCD; }, kCorrupted},
        {"a block size past the file", [](VuskMapsFile& f) { f.maps[1].blockSize = 0x7FFFFFFF; }, kCorrupted},
        {"a submap list past its table", [](VuskMapsFile& f) { f.maps[1].subMaps[0].referencesOffset = 0xFFFFFFF8u; },
         kCorrupted},
        {"a sub-block read past its allocation",
         [](VuskMapsFile& f) {
             // Entry 0 is the submap fix, which loads together with the map. The bad sub-block is
             // therefore met by the load by name, with no submap change needed.
             f.maps[1].subMaps[0].subBlocks = {{1, Bytes(8, 1)}};
             // The block allocates 8 bytes and asks for 64 to be read into it.
             f.maps[1].subMaps[0].subBlocks[0].readSize = 64;
         },
         kCorrupted},
        {"a sub-block past the file",
         [](VuskMapsFile& f) {
             f.maps[1].subMaps[0].subBlocks = {{1, Bytes(8, 1)}};
             f.maps[1].subMaps[0].subBlocks[0].fileOffset = 0xFFFFFFF0u;
         },
         kCorrupted},
        {"a file cut in its descriptors", [](VuskMapsFile& f) { f.cutAt = 40; }, kCorrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ASSERT_TRUE(SND_fn_bStartMapMode());
        VuskMapsFile file = Maps();
        c.change(file);
        // The file is swapped after the mode has started, and the fault is still reported by the
        // load: the descriptors are read then, not at the start.
        m_Files.m_Files["MAPS.SM0"] = KovaTools::WriteVuskMapsFile(file);
        const size_t mark = Mark();
        EXPECT_FALSE(SND_fn_bLoadMapByName("Forest"));
        // The mark limits the check to this load. The first report must name the cause, since
        // others may follow it.
        const auto reported = Since(mark, 8);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported[0].m_Text, c.szText);
        ExpectEmpty(Half(false));
        // A refused load must also close what it opened.
        EXPECT_EQ(m_Files.OpenCount(), 0u);
    }
    m_Files.m_Files.clear();
    ASSERT_TRUE(SND_fn_bStartMapMode());
    EXPECT_FALSE(SND_fn_bLoadMapByName("Forest"));
    EXPECT_EQ(Texts(8).back(), "ERROR: Cannot load map, can't find map in Maps BigFile.");
    // The report before the last one is compared by its beginning alone, as rfind from position 0
    // does, because the rest of the text varies.
    EXPECT_EQ(Texts(8)[Texts(8).size() - 2].rfind("ERROR: Cannot open maps file ", 0), 0u);
}

TEST_F(SndMapsTest, ALocalisedProjectReadsBothFilesAndReloadsItsMapsOnALanguageChange)
{
    VuskMapsFile localised = Maps();
    // The localised "Forest" gets a silence of its own, so a resource found by 0x00050001 can have
    // come from the localised file alone.
    localised.maps[1].first = {KovaTools::VuskSilence(0x00050001, 1.0f)};
    m_Files.m_Files["MAPS.LM0"] = KovaTools::WriteVuskMapsFile(localised);
    SND_fn_vSetProjectValue(SND_C_ulProjLocalisedOffset, 1);
    ASSERT_TRUE(SND_fn_bLoadMapByName("Fix"));
    ASSERT_TRUE(SND_fn_bLoadMapByName("Forest"));
    // One change moves both halves of the current map to submap 5.
    ASSERT_TRUE(SND_fn_bChangeSubMap(5));
    EXPECT_EQ(Half(false, true).m_lMapId, 200);
    EXPECT_EQ(Half(false, true).m_lSubMap, 5);
    EXPECT_EQ(Loaded(0x00050001), 1u);
    EXPECT_EQ(SND_fn_pstGetMapResourceByIndex(SND_C_ulMapIndexLocalised | 0)->m_ulEditorId, 0x00050001u);
    // Kept to compare after the reload: the files are read again, but into the same memory, and
    // the submaps that were in place come back without a new request.
    const u8* pBlock = Half(false, true).m_pBlock;
    const u32 ulOpens = Opens();

    SND_fn_vReloadMaps();
    EXPECT_GT(Opens(), ulOpens);
    EXPECT_EQ(Half(false, true).m_pBlock, pBlock) << "the block is kept for the reload";
    EXPECT_EQ(Half(false).m_lSubMap, 5);
    EXPECT_EQ(Half(false, true).m_lSubMap, 5);
    EXPECT_EQ(Half(true).m_ulSubMapFix, 1u);
    EXPECT_EQ(Loaded(0x00040001), 1u);
    EXPECT_STREQ(SND_fn_pGetMapSlot(false)->m_szName, "Forest");
}

TEST_F(SndMapsTest, AMapProjectStartsTheMapModeInTheAtomicMode)
{
    // SetUp has already started the mode. Stopping it first makes the later check prove that the
    // project started it.
    SND_fn_bStopMapMode();
    StartMixer();
    VuskProject project;
    project.mode = "MAP";
    ASSERT_EQ(StartProject(project), SND_C_hrOk);
    EXPECT_EQ(Texts(8).back(), "Configuration allows only atomic loading mode");
    EXPECT_EQ(SND_fn_lGetProjectDataLoadMode(), SND_C_lLoadModeAtomic);
    EXPECT_TRUE(SND_fn_bIsMapModeInitialised());
    EXPECT_TRUE(SND_fn_bLoadMapByName("Forest"));
    // Ending the data load stops the map mode and takes the loaded map with it; nothing here
    // unloads "Forest" by hand.
    EXPECT_TRUE(SND_fn_bDesInitDataLoadSnd());
    EXPECT_FALSE(SND_fn_bIsMapModeInitialised());
    ExpectEmpty(Half(false));
}

}  // namespace
