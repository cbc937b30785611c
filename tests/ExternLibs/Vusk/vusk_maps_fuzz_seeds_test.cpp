// The seeds of the maps file's fuzz target (fuzz/corpus/vusk_maps_fuzz):
// maps files the writer makes, whole and damaged. The test checks that the
// saved seeds are these (with KOVA_WRITE_FUZZ_SEEDS set it writes them again)
// and loads "Forest" from each with its submap 5: the whole ones load, the
// damaged ones are refused.
#include "tests/fuzz_seeds.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maps.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "ExternLibs/Vusk/support/snd_map_files.h"

#include "tools/lib/vusk_maps_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace KovaTools;
using namespace snd_project_test;

// Map 0 is the fix map and map 1 is Forest, the one the test loads. Forest has a submap -1 with
// one sub-block and a submap 5 with two.
VuskMapsFile Whole()
{
    VuskMap fix;
    fix.fix = 1;
    fix.id = 100;
    fix.name = "Common";
    fix.first = {VuskSilence(0x00010001, 1.0f)};
    VuskMap forest;
    forest.id = 200;
    forest.name = "Forest";
    forest.events = {VuskEvent::Make(0x401, 3)};
    forest.first = {VuskSilence(0x00030001, 1.0f)};
    forest.second = {VuskSilence(0x00040001, 2.0f)};
    forest.data = Bytes(16, 0);
    forest.subMaps = {{-1, {}, {{0, Bytes(40, 1)}}}, {5, {{1, 0}}, {{1, Bytes(64, 2)}, {2, Bytes(32, 3)}}}};
    VuskMapsFile file;
    file.maps = {fix, forest};
    return file;
}

struct Seed {
    VuskMapsFile file;
    bool bLoads;
};

// The version, the descriptor count and the cut concern the file as a whole; the other damage is
// done to maps[1], since the test loads Forest and not Common.
std::vector<Seed> Seeds()
{
    std::vector<Seed> seeds;
    seeds.push_back({Whole(), true});
    VuskMapsFile version = Whole();
    version.version = 27 << 16;
    seeds.push_back({version, false});
    VuskMapsFile descriptors = Whole();
    descriptors.descriptorCount = 0x10000000;
    seeds.push_back({descriptors, false});
    VuskMapsFile events = Whole();
    // At 100 bytes an event this count comes to 4294967300 bytes, which is 4 in 32 bits, so a
    // product kept in 32 bits would look small enough.
    events.maps[1].eventCount = 0x028F5C29;
    seeds.push_back({events, false});
    VuskMapsFile data = Whole();
    data.maps[1].dataSize = 0xFFFFFFF0u;
    seeds.push_back({data, false});
    VuskMapsFile subMaps = Whole();
    subMaps.maps[1].subMapCount = 0x0CCCCCCD;
    seeds.push_back({subMaps, false});
    VuskMapsFile read = Whole();
    // The sub-block holds 40 bytes and claims 4096. It belongs to submap -1, and the test expects
    // loading Forest to fail already, before submap 5 is asked for.
    read.maps[1].subMaps[0].subBlocks[0].readSize = 4096;
    seeds.push_back({read, false});
    VuskMapsFile cut = Whole();
    cut.cutAt = 200;
    seeds.push_back({cut, false});
    return seeds;
}

class VuskMapsFuzzSeeds : public ProjectFixture {};

TEST_F(VuskMapsFuzzSeeds, SavedSeedsAreTheWritersAndLoadOrAreRefused)
{
    const std::vector<Seed> seeds = Seeds();
    std::vector<Bytes> files;
    for (const Seed& seed : seeds)
        files.push_back(WriteVuskMapsFile(seed.file));
    kova_test::ExpectSavedSeeds(files, "vusk_maps_fuzz", "SM0");
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        // Made anew for each seed and declared before map mode starts, so that the files are still
        // there when map mode stops at the end of the round.
        snd_fake::MapFiles mapFiles;
        mapFiles.m_Files["MAPS.SM0"] = files[i];
        // Map mode must start on the damaged files as well; their damage shows only when the map
        // is loaded.
        ASSERT_TRUE(SND_fn_bStartMapMode());
        EXPECT_EQ(SND_fn_bLoadMapByName("Forest"), seeds[i].bLoads);
        if (seeds[i].bLoads) {
            EXPECT_TRUE(SND_fn_bChangeSubMap(5));
            // Index 1 is the one resource of Forest's second list; 0x00030001 of the first list is
            // not what is found here.
            EXPECT_EQ(SND_fn_pstGetMapResourceByIndex(1)->m_ulEditorId, 0x00040001u);
        }
        // Stopping also follows a refused load, so the next seed starts from nothing, and the
        // count below shows that no file stayed open.
        SND_fn_bStopMapMode();
        EXPECT_EQ(mapFiles.OpenCount(), 0u);
    }
}

}  // namespace
